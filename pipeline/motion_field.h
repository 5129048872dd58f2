// The motion stage: picture motion detected twice. The field-resolution motion field (r
// history, g raw motion, b luminance) that effects and debris read, and the motion reveal
// history at the input stage resolution that lets the effect show only where the picture
// moves. The reveal's program is compiled on first use behind a failure latch.
#pragma once

#include "framework/gl/render_target.h"
#include "framework/gl/stage_program.h"
#include "pipeline/stage.h"

// As a stage it is the motion field; the reveal is run by the input stage's orchestration.
class MotionField : public Stage {
public:
    void DeclarePrograms(ProgramTable& table) const override;
    bool Compile() override;  // the field program; the detection program compiles on first use
    // The motion field pair at the field size, cleared.
    bool Prepare(int width, int height) override;
    // Publishes the motion field; idles on frames where nothing samples it.
    void Run(FrameContext& frame) override;

    // The detection program (first use; latched on failure) and the history at this size.
    bool PrepareReveal(int width, int height);
    void RestartRevealWarmup() { revealWarmup_ = kWarmupFrames; }
    // The history lives on the input stage's texel grid and restarts with it.
    void ReleaseRevealHistory() {
        revealHistory_.Release();
        revealWarmup_ = kWarmupFrames;
    }
    // `smoothedInput` has just flipped: newest is this frame, next the previous one.
    void RunReveal(const FrameContext& frame, TargetPair& smoothedInput, bool inputWarm, int width, int height,
                   float threshold, float decay);
    void Release() override;

    TargetPair& field() { return field_; }
    TargetPair& revealHistory() { return revealHistory_; }
    bool detectFailed() const { return detectFailed_; }

private:
    // Each kind of failure of this stage said once, again only after it cleared.
    diagnostics::FailureLatch failures_;
    struct FieldUniforms {
        GLint maxUV = -1, fieldTexel = -1, sens = -1, decay = -1, warm = -1;
    };
    struct DetectUniforms {
        GLint texel = -1, thr = -1, decay = -1, warm = -1;
    };

    StageProgram<FieldUniforms> fieldProgram_;
    TargetPair field_;
    int fieldWarmup_ = 0;
    bool detectFailed_ = false;
    StageProgram<DetectUniforms> detectProgram_;
    TargetPair revealHistory_;
    int revealWarmup_ = kWarmupFrames;
};
