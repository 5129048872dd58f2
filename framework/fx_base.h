// FXBase: the effect framework. An effect declares its own parameters and hands over one
// shader body; FXBase adds the framework parameters, assembles the effect program, holds one
// of each stage (the stages own their programs and targets) and runs them once per frame.
#pragma once

#include <string>
#include <vector>

#include "debris/debris_layer.h"
#include "diagnostics/perf_log.h"
#include "ffgl/plugin.h"
#include "framework/gl/frame_state.h"
#include "framework/gl/program_table.h"
#include "framework/gl/render_target.h"
#include "framework/gl/shader_program.h"
#include "pipeline/frame_context.h"
#include "pipeline/mask_field.h"
#include "pipeline/motion_field.h"
#include "pipeline/physics.h"
#include "pipeline/scaled_output.h"
#include "pipeline/stage.h"

// A parameter resolved once, when the effect is set up; reading it is a load. Unbound when
// the parameter's group was left out of this effect, and then reads as the fallback.
class ParamHandle {
public:
    ParamHandle() = default;
    explicit ParamHandle(const ffgl::Param* param) : param_(param) {}
    float value(float fallback = 0.f) const { return param_ ? param_->value() : fallback; }

    const ffgl::Param* param_ = nullptr;
};

class FXBase : public ffgl::Plugin {
public:
    static constexpr int kFieldWidth = 480;
    static constexpr double kBigOutputPixels = 4000000.0;

    FXBase();
    ~FXBase() override;

    // Called once by the effect's constructor after its own parameters are declared.
    void SetupEffect(const std::string& shaderBody, int make3D, int autoMaterial, int maskPreset);

    int autoMaterial() const { return autoMaterial_; }
    bool motionEnabled() const { return motionEnabled_; }
    bool motionReveal() const { return motionReveal_; }
    bool genericInertia() const { return genericInertia_; }
    float frameStep() const { return frameStep_; }
    double physicsClock() const { return physicsClock_; }
    float barCounter() const { return barCounter_; }

    // Render scale from the Render_Scale option index and the host viewport size.
    static float RenderScaleFor(float renderScaleOption, int viewportWidth, int viewportHeight);
    // Render size: max(16, round(size × scale)) on each axis.
    static void RenderSizeFor(int viewportWidth, int viewportHeight, float scale, int* width, int* height);
    // Field height for a plugin viewport: max(16, round(480 × h / w)), zero sides taken as 1.
    static int FieldHeightFor(unsigned viewportWidth, unsigned viewportHeight);
    static bool DemoClockEnabled();

    // Every program this effect can compile, as the GL compiler receives it: the effect
    // program's variants, then each stage's declarations. Needs no GL context.
    ProgramTable Programs() const;

    // === debris: read-only views for diagnostics and tests ===
    const RenderTarget* debrisLayerTarget() const { return debris_.layer(); }
    // Stage 0..3 of the newest debris state, and the atlas copy holding the newest tiles.
    const RenderTarget& debrisStateTarget(int stage) const { return debris_.stateTarget(stage); }
    const RenderTarget& debrisAtlasTarget() const { return debris_.atlasTarget(); }
    int debrisFrameCounter() const { return debris_.frameCounter(); }
    float debrisClock() const { return debris_.clock(); }
    bool debrisSetupFailed() const { return debris_.setupFailed(); }
    // Replaces the fragment text of one debris program (0 simulation, 1 atlas, 2 draw; null:
    // the built-in text) for the next compile, so tests can reach the compile latch.
    void OverrideDebrisFragment(int program, const char* text) { debris_.OverrideFragment(program, text); }
    // === end of debris views ===

protected:
    // Steps of a host request.
    ffgl::FFUInt32 Init() override;
    ffgl::FFUInt32 Render(const ffgl::ProcessOpenGLStruct* data) override;
    void Clean() override;
    void UpdateTime() override;
    int ChooseEffectVariant() const override;

    // Hooks for derived effects.
    virtual void BeforeMainDraw() {}
    virtual void AfterMainDraw() {}
    virtual void AfterFieldPasses() {}

    // Read-only views of the pipeline's newest results, for derived effects and tests.
    const RenderTarget& maskFieldTarget() { return mask_.smoothedField().newest(); }
    // The motion field is current on frames where the effect program or the debris samples it.
    const RenderTarget& motionFieldTarget() { return motion_.field().newest(); }
    const RenderTarget& physicsFieldTarget() { return physics_.physics().newest(); }
    const RenderTarget& revealFieldTarget() { return motion_.revealHistory().newest(); }
    const RenderTarget& inertiaFieldTarget() { return physics_.inertiaField(); }
    int fieldHeight() const { return storedFieldHeight_; }
    // The frame's binding shadow: a hook that binds anything binds it through here, or puts
    // back what it changed, so the passes after it can trust the shadow.
    FrameState& frameState() { return frameState_; }

private:
    // --- frame driver (framework/frame_driver.cpp) ---
    bool PrepareFieldGroup(int fieldWidth, int fieldHeight);
    void InputEdgeSmoothingStage(FrameContext& frame);
    float MotionDecay() const;
    void EffectPass(const FrameContext& frame, bool offscreen);
    // Fills the frame's debris controls; whether the debris layer is asked for: Material not
    // "None" and Debris above the threshold. It runs when its resources are ready as well.
    bool ReadDebrisControls(FrameContext& frame);
    bool ResolveEffectProgram();

    // --- clock (framework/clock.cpp) ---
    void UpdateFrameStep();
    float UpdateBeatClock();

    // setup results and stage flags
    int autoMaterial_ = 0;
    bool motionEnabled_ = false;
    bool stageActive_ = false;
    bool revealActive_ = false;

    // scaled output: upscale program, its latch and the shared scaled target
    ScaledOutput scaled_;

    // performance log
    diagnostics::PerfLog perf_;

    bool motionReveal_ = false;

    // motion field and motion reveal: programs, pairs, warm-up counters, the detection latch
    MotionField motion_;

    // physics: programs, the physics and spring pairs, the inertia field, the warm-up counter
    BodyPhysics physics_;
    bool genericInertia_ = false;
    double physicsClock_ = -1.0;

    // debris: programs, the shared layer, state and atlas targets, clock, counters, latch
    DebrisLayer debris_;

    // Every stage, for the program table and the release; the field group (mask, motion when
    // the framework detects it, physics), prepared together at the field size and run in this
    // order; the output stages, prepared at the render size when a frame takes their path.
    std::vector<Stage*> allStages_;
    std::vector<Stage*> fieldStages_;
    std::vector<Stage*> outputStages_;

    // frame step
    float frameStep_ = 1.f / 60.f;

    // mask field with the input and field smoothing: programs, targets, warm-up counters
    MaskField mask_;

    // beat
    float barCounter_ = 0.f;
    float lastBarPhase_ = 0.f;

    // field size
    int storedFieldWidth_ = 0, storedFieldHeight_ = 0;

    // the GL state while a frame runs
    FrameState frameState_;

    // Parameters the frame reads, resolved by SetupEffect.
    struct FrameParams {
        ParamHandle maskSource, scope, lumaKey, renderScale, edgeSmooth, motionMode, motion, motionSens,
            motionDecay, inertia, material, debris, collide, ground, studio3D, volume3D;
    };
    FrameParams params_;
    // A parameter name the frame reads that SetupEffect could not resolve; Init fails with it.
    std::string setupError_;

    // Uniform locations of the effect program, resolved by Init.
    struct EffectUniforms {
        GLint maxUV = -1, fieldTexel = -1, resolution = -1, beatClock = -1, fxInertiaPre = -1;
    };
    EffectUniforms effectUniforms_[kMaxEffectVariants];
    // Whether each variant samples the motion field; the field idles on frames nothing samples.
    bool effectSamplesMotion_[kMaxEffectVariants] = {};

    // What each effect program variant leaves out: the inertia ride, the 3D look (studio 3D,
    // relief and volume), the mask lookups. Variant 0 leaves out nothing.
    enum Omit : unsigned { kOmitRide = 1u, kOmitLook = 2u, kOmitMask = 4u, kOmitAll = 7u };
    unsigned variantOmits_[kMaxEffectVariants] = {};
};
