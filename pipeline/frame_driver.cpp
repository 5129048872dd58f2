// The frame driver: the analysis passes at field resolution, then the effect pass at the
// render size into one of the output paths, then the host's state put back as it was.
#include <cmath>
#include <optional>

#include "diagnostics/pass_timer.h"
#include "ffgl/scoped.h"
#include "framework/fx_base.h"
#include "framework/glsl/texts.h"

namespace {

// Texture units of the effect program.
constexpr GLuint kUnitInput = 0;
constexpr GLuint kUnitMaskField = 1;
constexpr GLuint kUnitMotionField = 3;
constexpr GLuint kUnitPhysField = 5;
constexpr GLuint kUnitRevealField = 6;
constexpr GLuint kUnitInertiaField = 15;

// Binds a texture on a unit only when the feature is on; unbinds on leaving when it did.
struct OptionalTexture {
    OptionalTexture(bool bind, GLuint unit, GLuint texture) {
        if (bind) scoped.emplace(unit, texture);
    }
    std::optional<ffgl::ScopedTexture> scoped;
};

// Clears the bound framebuffer to (0, 0, 0, 0), keeping the host's clear colour.
void ClearToTransparent() {
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
}

}  // namespace

ffgl::FFUInt32 FXBase::Render(const ffgl::ProcessOpenGLStruct* data) {
    // 1. Input.
    if (!data || data->numInputTextures < 1 || !data->inputTextures || !data->inputTextures[0]) return ffgl::kFail;
    FrameContext frame;
    frame.input = *data->inputTextures[0];
    if (frame.input.Handle == 0 || frame.input.Width == 0 || frame.input.Height == 0) return ffgl::kFail;
    frame.maxUV[0] = static_cast<float>(frame.input.Width) / static_cast<float>(frame.input.HardwareWidth);
    frame.maxUV[1] = static_cast<float>(frame.input.Height) / static_cast<float>(frame.input.HardwareHeight);
    frame.frameInput = frame.input.Handle;
    frameState_.Begin();

    // 2. Field targets.
    frame.fieldWidth = kFieldWidth;
    frame.fieldHeight = FieldHeightFor(viewport_.width, viewport_.height);
    if (!PrepareFieldTargets(frame.fieldWidth, frame.fieldHeight)) {
        frameState_.End();
        return ffgl::kFail;
    }

    // 3. Mask parameters.
    frame.maskSource = ParamValue("Mask_Source");
    frame.scope = ParamValue("Scope");
    frame.lumaKey = ParamValue("Luma_Key", 0.12f);

    // 4. Host viewport, render scale and size.
    for (int i = 0; i < 4; ++i) frame.hostViewport[i] = frameState_.hostViewport()[i];
    const int hostW = frame.hostViewport[2], hostH = frame.hostViewport[3];
    perf_.Begin();
    frame.renderScale = RenderScaleFor(ParamValue("Render_Scale"), hostW, hostH);
    RenderSizeFor(hostW, hostH, frame.renderScale, &frame.renderWidth, &frame.renderHeight);
    frame.bigOutputs =
        genericInertia_ &&
        static_cast<double>(frame.renderWidth) * static_cast<double>(frame.renderHeight) > kBigOutputPixels;

    // 5.
    diagnostics::SegmentMark(diagnostics::kSegmentStab);

    // 6. Smoothing rate and the reveal condition.
    frame.edgeSmooth = ParamValue("Edge_Smooth");
    frame.smoothK = static_cast<float>(
        std::pow(static_cast<double>(0.9f * frame.edgeSmooth), static_cast<double>(60.0f * frameStep_)));
    if (motionReveal_) {
        frame.motionMode = ParamValue("Motion_Mode");
        frame.motion = ParamValue("Motion");
    }
    frame.reveal = motionReveal_ && frame.motionMode > 0.5f && frame.motion > 0.001f;

    // 7-11. Analysis passes.
    InputEdgeSmoothingStage(frame);
    diagnostics::SegmentMark(diagnostics::kSegmentFields);
    MaskFieldPasses(frame);
    if (motionEnabled_) MotionFieldPass(frame);
    UpdateFrameStep();
    PhysicsPasses(frame);
    if (frame.bigOutputs && ParamValue("Inertia") > 0.f && inertiaField_.HasFramebuffer()) InertiaLowPassPass(frame);

    // 12. Back to the host viewport for the hooks and the output.
    glViewport(frame.hostViewport[0], frame.hostViewport[1], hostW, hostH);
    AfterFieldPasses();
    // 13. Spans kept so the timing lines stay comparable across effects; nothing runs in them.
    diagnostics::SegmentMark(diagnostics::kSegmentHist);
    diagnostics::SegmentMark(diagnostics::kSegmentPre);
    diagnostics::SegmentMark(diagnostics::kSegmentState);

    // 14-15. Output path: debris layer, scaled target or the host framebuffer; effect pass.
    diagnostics::SegmentMark(diagnostics::kSegmentMain);
    const bool debris = DebrisRuns(frame);
    const bool scaled = !debris && frame.renderScale < 0.999f && PrepareScaledOutput(frame);
    if (debris || scaled) {
        RenderTarget& target = debris ? *debrisLayer_.target() : *scaledTarget_.target();
        ffgl::ScopedFramebuffer bind(target.framebuffer());  // 16. host framebuffer back on exit
        glViewport(0, 0, frame.renderWidth, frame.renderHeight);
        ClearToTransparent();
        EffectPass(frame, true);
    } else {
        EffectPass(frame, false);
    }

    // 17. Upscale.
    diagnostics::SegmentMark(diagnostics::kSegmentBlit);
    glViewport(frame.hostViewport[0], frame.hostViewport[1], hostW, hostH);
    if (scaled) UpscalePass(frame);

    // 18. Debris.
    diagnostics::SegmentMark(diagnostics::kSegmentDebris);
    if (debris) DebrisSequence(frame);

    // 19.
    diagnostics::PassTimeReport();
    perf_.End(hostW, hostH, frame.renderScale);
    frameState_.End();
    return ffgl::kSuccess;
}

bool FXBase::PrepareScaledOutput(const FrameContext& frame) {
    if (!upscaleProgram_.IsReady() && !upscaleFailed_ && !upscaleProgram_.Compile(kPassThroughVS, nullptr, kUpscaleFS))
        upscaleFailed_ = true;
    const bool ready =
        upscaleProgram_.IsReady() && TargetRegistry::Acquire(scaledTarget_, frame.renderWidth, frame.renderHeight);
    // A failed set-up falls back to direct output at the full host size for this frame.
    scaledWidth_ = ready ? frame.renderWidth : 0;
    scaledHeight_ = ready ? frame.renderHeight : 0;
    return ready;
}

void FXBase::EffectPass(const FrameContext& frame, bool offscreen) {
    ScopedProgram use(effectProgram_);
    ShaderProgram& p = effectProgram_;
    ffgl::ScopedTexture input(kUnitInput, frame.frameInput);
    p.SetInt("inputTexture", static_cast<int>(kUnitInput));
    p.SetVec2("maxUV", frame.maxUV[0], frame.maxUV[1]);
    p.SetVec2("fieldTexel", 1.f / static_cast<float>(frame.fieldWidth), 1.f / static_cast<float>(frame.fieldHeight));
    if (offscreen)
        p.SetVec2("resolution", static_cast<float>(frame.renderWidth), static_cast<float>(frame.renderHeight));
    ffgl::ScopedTexture mask(kUnitMaskField, smoothedField_.newest().texture());
    p.SetInt("maskField", static_cast<int>(kUnitMaskField));
    p.SetFloat("beatClock", UpdateBeatClock());

    OptionalTexture motion(motionEnabled_, kUnitMotionField, motionField_.newest().texture());
    if (motionEnabled_) p.SetInt("motionField", static_cast<int>(kUnitMotionField));
    ffgl::ScopedTexture phys(kUnitPhysField, physics_.newest().texture());
    p.SetInt("physField", static_cast<int>(kUnitPhysField));

    const bool inertiaPre = genericInertia_ && frame.bigOutputs;
    OptionalTexture inertia(inertiaPre, kUnitInertiaField, inertiaField_.texture());
    if (genericInertia_) {
        // Pointed at its unit even when nothing is bound there, so it never aliases the input.
        p.SetInt("inertiaField", static_cast<int>(kUnitInertiaField));
        p.SetFloat("fxInertiaPre", inertiaPre ? 1.f : 0.f);
    }
    const bool reveal = motionReveal_ && revealHistory_.newest().HasFramebuffer();
    OptionalTexture revealTex(reveal, kUnitRevealField, revealHistory_.newest().texture());
    p.SetInt("revealField", static_cast<int>(kUnitRevealField));

    BeforeMainDraw();
    DrawQuad();
    AfterMainDraw();
}

void FXBase::UpscalePass(const FrameContext&) {
    RenderTarget* target = scaledTarget_.target();
    if (!target) return;
    ScopedProgram use(upscaleProgram_);
    ffgl::ScopedTexture src(0, target->texture());
    upscaleProgram_.SetInt("src", 0);
    DrawQuad();
}
