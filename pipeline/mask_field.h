// The mask field stage: the keyed subject reduced to a 480-texel-wide RGBA16F field (r mask,
// g soft blur, b wide blur, a premultiplied luminance), smoothed over time; and the optional
// full-resolution input edge-smoothing pass that runs ahead of it.
#pragma once

#include "framework/gl/render_target.h"
#include "framework/gl/stage_program.h"
#include "pipeline/stage.h"

class MaskField : public Stage {
public:
    // Edge_Smooth at or below this: no input edge smoothing.
    static constexpr float kSmoothingThreshold = 0.001f;

    void DeclarePrograms(ProgramTable& table) const override;
    // The four programs every frame needs: mask, blur, input smoothing, field smoothing.
    bool Compile() override;
    // The work targets and the smoothed field pair at the field size.
    bool Prepare(int width, int height) override;
    bool HasField() const { return workA_.HasFramebuffer() && workB_.HasFramebuffer(); }

    enum class InputStage { Failed, Kept, Reallocated };
    // The smoothed input pair at the input stage size, reallocated (cleared) when it changes.
    InputStage PrepareInputStage(int width, int height);
    void RestartInputWarmup() { inputWarmup_ = kWarmupFrames; }
    void RunInputSmoothing(const FrameContext& frame, int width, int height);
    // Mask pass, horizontal and vertical blur, field smoothing; publishes the smoothed field.
    void Run(FrameContext& frame) override;
    void Release() override;

    TargetPair& smoothedField() { return smoothedField_; }
    TargetPair& smoothedInput() { return smoothedInput_; }
    bool inputWarm() const { return inputWarmup_ <= 0; }

private:
    // Each kind of failure of this stage said once, again only after it cleared.
    diagnostics::FailureLatch failures_;
    void MaskPass(const FrameContext& frame);
    void BlurPass(const FrameContext& frame, const RenderTarget& src, RenderTarget& dst, bool horizontal);
    void FieldSmoothingPass(const FrameContext& frame);

    struct MaskUniforms {
        GLint maxUV = -1, fieldTexel = -1, maskMode = -1, lumaKey = -1;
    };
    struct BlurUniforms {
        GLint dir = -1, passIndex = -1;
    };
    struct SmoothUniforms {
        GLint maxUV = -1, amin = -1, warm = -1;
    };

    StageProgram<MaskUniforms> maskProgram_;
    StageProgram<BlurUniforms> blurProgram_;
    StageProgram<NoUniforms> flatBlurProgram_;
    StageProgram<SmoothUniforms> inputSmoothProgram_;
    StageProgram<SmoothUniforms> fieldSmoothProgram_;
    TargetPair smoothedInput_;
    TargetPair smoothedField_;
    int inputStageWidth_ = 0, inputStageHeight_ = 0;
    int inputWarmup_ = kWarmupFrames;
    int fieldWarmup_ = kWarmupFrames;
    RenderTarget workA_;
    RenderTarget workB_;
};
