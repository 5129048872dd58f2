// FXBase: the effect framework. An effect declares its own parameters and hands over one
// shader body; FXBase adds the framework parameters, assembles the effect program, owns
// every GL object of the frame pipeline and runs the pipeline once per frame.
#pragma once

#include <string>

#include "diagnostics/perf_log.h"
#include "ffgl/plugin.h"
#include "framework/shader_program.h"
#include "pipeline/frame_state.h"
#include "pipeline/render_target.h"

// Values the frame driver derives once per frame and hands to the passes.
struct FrameContext {
    ffgl::TextureStruct input{};    // input 0 of the processing structure
    float maxUV[2] = {1.f, 1.f};    // visible part of the input texture
    int fieldWidth = 480;
    int fieldHeight = 16;
    GLint hostViewport[4] = {0, 0, 0, 0};  // x, y, width, height at entry
    float renderScale = 1.f;
    int renderWidth = 16;
    int renderHeight = 16;
    bool bigOutputs = false;
    // Parameters read for the analysis passes.
    float maskSource = 0.f;
    float scope = 0.f;
    float lumaKey = 0.12f;
    float edgeSmooth = 0.f;
    float motionMode = 0.f;
    float motion = 0.f;
    float smoothK = 0.f;    // pow(0.9 × Edge_Smooth, 60 × previous frame step)
    bool reveal = false;    // motion reveal condition of this frame
    GLuint frameInput = 0;  // the texture every input-reading pass binds as inputTexture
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

    // Every framework program as the GL compiler receives it (name, vertex, fragment), for
    // dump-programs and the independent compiler check.
    struct ProgramText {
        const char* name;
        const char* vertex;
        const char* fragment;
    };
    static const ProgramText* FrameworkPrograms(size_t* count);

    // === debris: read-only views for diagnostics and tests ===
    const RenderTarget* debrisLayerTarget() const { return debrisLayer_.target(); }
    // Stage 0..3 of the newest debris state, and the atlas copy holding the newest tiles.
    const RenderTarget& debrisStateTarget(int stage) const { return debrisState_[debrisCopy_][stage]; }
    const RenderTarget& debrisAtlasTarget() const { return debrisAtlas_[debrisCopy_]; }
    int debrisFrameCounter() const { return debrisFrameCounter_; }
    float debrisClock() const { return debrisClock_; }
    bool debrisSetupFailed() const { return debrisSetupFailed_; }
    // Replaces the fragment text of one debris program (0 simulation, 1 atlas, 2 draw; null:
    // the built-in text) for the next compile, so tests can reach the compile latch.
    void OverrideDebrisFragment(int program, const char* text) { debrisFragmentOverride_[program] = text; }
    // === end of debris views ===

protected:
    // Steps of a host request.
    ffgl::FFUInt32 Init() override;
    ffgl::FFUInt32 Render(const ffgl::ProcessOpenGLStruct* data) override;
    void Clean() override;
    void UpdateTime() override;

    // Hooks for derived effects.
    virtual void BeforeMainDraw() {}
    virtual void AfterMainDraw() {}
    virtual void AfterFieldPasses() {}

    // Read-only views of the pipeline's newest results, for derived effects and tests.
    const RenderTarget& maskFieldTarget() { return smoothedField_.newest(); }
    const RenderTarget& motionFieldTarget() { return motionField_.newest(); }
    const RenderTarget& physicsFieldTarget() { return physics_.newest(); }
    const RenderTarget& revealFieldTarget() { return revealHistory_.newest(); }
    const RenderTarget& inertiaFieldTarget() const { return inertiaField_; }
    int fieldHeight() const { return storedFieldHeight_; }

private:
    // --- frame driver (pipeline/frame_driver.cpp) ---
    void EffectPass(const FrameContext& frame, bool offscreen);
    void UpscalePass(const FrameContext& frame);
    // Compiles the upscale program on first use and takes the shared scaled target.
    bool PrepareScaledOutput(const FrameContext& frame);
    // Binds `target` and the viewport (0, 0, size), draws the quad with `program` current.
    void DrawQuad() const { quad_.Draw(); }

    // --- mask field (pipeline/mask_field.cpp) ---
    bool PrepareFieldTargets(int fieldWidth, int fieldHeight);
    void InputEdgeSmoothingStage(FrameContext& frame);
    void MaskFieldPasses(const FrameContext& frame);

    // --- motion (pipeline/motion_field.cpp) ---
    bool AllocateMotionTargets(int fieldWidth, int fieldHeight);
    bool EnsureRevealResources(int width, int height);
    void MotionRevealPass(const FrameContext& frame, int width, int height);
    void MotionFieldPass(const FrameContext& frame);
    float MotionDecay() const;

    // --- physics (pipeline/physics.cpp) ---
    bool AllocatePhysicsTargets(int fieldWidth, int fieldHeight);
    void PhysicsPasses(const FrameContext& frame);
    void InertiaLowPassPass(const FrameContext& frame);

    // --- debris (debris/*.cpp) ---
    // Whether the debris layer runs this frame: Material not "None", Debris above the
    // threshold and the resources ready at the render size.
    bool DebrisRuns(const FrameContext& frame);
    bool DebrisResourceCheck(int width, int height);
    bool CompileDebrisPrograms();
    bool CreateDebrisTargets();
    void ReleaseDebrisTargets();
    // After the effect pass, with the host framebuffer bound: simulation, atlas, draw.
    void DebrisSequence(const FrameContext& frame);
    void DebrisSimPass(int stage, int row, float aspect, float seed);
    void DebrisAtlasPass(float aspect);
    void DebrisDrawPass(const FrameContext& frame, int row, float aspect);

    // --- clock (pipeline/clock.cpp) ---
    void UpdateFrameStep();
    float UpdateBeatClock();

    // setup results and stage flags
    int autoMaterial_ = 0;
    bool motionEnabled_ = false;
    bool stageActive_ = false;
    bool revealActive_ = false;

    // scaled output
    ShaderProgram upscaleProgram_;
    SharedTargetRef scaledTarget_;
    int scaledWidth_ = 0, scaledHeight_ = 0;

    // performance log
    diagnostics::PerfLog perf_;

    bool motionReveal_ = false;

    // motion field
    ShaderProgram motionFieldProgram_;
    TargetPair motionField_;
    int motionWarmup_ = 0;

    // physics
    ShaderProgram physicsProgram_;
    TargetPair physics_;
    RenderTarget inertiaField_;
    ShaderProgram inertiaProgram_;
    bool genericInertia_ = false;
    TargetPair spring_;  // shares physics_.index: both pairs flip together
    int physicsWarmup_ = 0;
    double physicsClock_ = -1.0;

    // compile latches
    bool debrisSetupFailed_ = false;
    bool motionDetectFailed_ = false;
    bool upscaleFailed_ = false;

    // debris
    ShaderProgram debrisSimProgram_;
    ShaderProgram debrisDrawProgram_;
    SharedTargetRef debrisLayer_;
    RenderTarget debrisState_[2][4];  // [copy][stage], 96 × 1 RGBA32F
    RenderTarget debrisAtlas_[2];     // [copy], 384 × 256 RGBA8
    float debrisClock_ = 0.f;
    ShaderProgram debrisAtlasProgram_;
    int debrisFrameCounter_ = 0;
    int debrisCopy_ = 0;  // the copy holding the newest state and atlas
    int debrisLayerWidth_ = 0, debrisLayerHeight_ = 0;
    const char* debrisFragmentOverride_[3] = {nullptr, nullptr, nullptr};

    // frame step
    float frameStep_ = 1.f / 60.f;

    // input and field smoothing
    ShaderProgram inputSmoothProgram_;
    ShaderProgram fieldSmoothProgram_;
    TargetPair smoothedInput_;
    TargetPair smoothedField_;
    int inputStageWidth_ = 0, inputStageHeight_ = 0;
    int inputWarmup_ = 2;
    int fieldWarmup_ = 2;

    // motion reveal
    ShaderProgram motionDetectProgram_;
    TargetPair revealHistory_;
    int revealWarmup_ = 2;

    // mask field
    ShaderProgram maskProgram_;
    ShaderProgram blurProgram_;
    RenderTarget maskWorkA_;
    RenderTarget maskWorkB_;

    // beat
    float barCounter_ = 0.f;
    float lastBarPhase_ = 0.f;

    // field size
    int storedFieldWidth_ = 0, storedFieldHeight_ = 0;

    // the host's GL state while a frame runs
    FrameState frameState_;

    // === analysis pass helpers (pipeline/mask_field.cpp, motion_field.cpp, physics.cpp) ===
    // Releases `target` and creates it anew, cleared to 0 when `clear`; false on failure.
    static bool AllocateTarget(RenderTarget& target, int width, int height, GLenum format, bool clear);
    // Both members or neither: a failure releases the pair.
    static bool AllocatePair(TargetPair& pair, int width, int height, GLenum format, bool clear);
    bool EnsureInputStageTargets(int width, int height);
    void InputSmoothingPass(const FrameContext& frame, int width, int height);
    void MaskPass(const FrameContext& frame);
    void BlurPass(const FrameContext& frame, const RenderTarget& src, RenderTarget& dst, bool horizontal);
    void FieldSmoothingPass(const FrameContext& frame);
    void PhysicsStage(const FrameContext& frame, float stage, RenderTarget& target);
    // === end of analysis pass helpers ===
};
