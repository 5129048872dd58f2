// The frame driver: the analysis stages at field resolution, then the effect pass at the
// render size into one of the output paths, then the host's state put back as it was. One
// frame is a sequence of stage calls; the stages bind through the frame's state shadow, read
// what they need from the frame context and publish their results there. What ties stages
// together beyond that (the input stage's warm-up restarts and reveal history, the physics
// clock of a new field group) lives here, in InputEdgeSmoothingStage and PrepareFieldGroup.
#include <algorithm>
#include <cmath>
#include <limits>

#include "debris/materials.h"
#include "diagnostics/pass_timer.h"
#include "framework/fx_base.h"
#include "framework/gl/stage_program.h"

namespace {

// Texture units of the effect program.
constexpr GLint kUnitInput = 0;
constexpr GLint kUnitMaskField = 1;
constexpr GLint kUnitMotionField = 3;
constexpr GLint kUnitPhysField = 5;
constexpr GLint kUnitRevealField = 6;
constexpr GLint kUnitInertiaField = 15;

constexpr float kDefaultSens = 0.6f;
constexpr float kDefaultDecay = 0.92f;

}  // namespace

int FXBase::FieldHeightFor(unsigned viewportWidth, unsigned viewportHeight) {
    const double w = std::max(1.0, static_cast<double>(viewportWidth));
    const double h = std::max(1.0, static_cast<double>(viewportHeight));
    // std::round rounds half away from zero; the upper bound only keeps absurd sizes in an int.
    const double rounded = std::round(h * static_cast<double>(kFieldWidth) / w);
    return static_cast<int>(std::clamp(rounded, 16.0, static_cast<double>(std::numeric_limits<int>::max())));
}

bool FXBase::ResolveEffectProgram() {
    using U = EffectUniforms;
    for (int v = 0; v < EffectVariantCount(); ++v) {
        ShaderProgram& program = EffectProgram(v);
        const std::string source = EffectFragmentSource(v);
        const char* name = "effect";
        if (!uniforms::Resolve(program, effectUniforms_[v],
                               {{&U::maxUV, "maxUV"},
                                {&U::fieldTexel, "fieldTexel"},
                                {&U::resolution, "resolution"},
                                {&U::beatClock, "beatClock"},
                                {&U::fxInertiaPre, "fxInertiaPre"}},
                               source, name))
            return false;
        effectSamplesMotion_[v] = motionEnabled_ && program.LookUp("motionField") >= 0;
        // The motion and inertia samplers are pointed at their units only when the feature
        // exists; the reveal sampler always, so it never aliases the input.
        if (!uniforms::SetSamplerUnits(program,
                                       {{"inputTexture", kUnitInput},
                                        {"maskField", kUnitMaskField},
                                        {"physField", kUnitPhysField},
                                        {"revealField", kUnitRevealField}},
                                       source, name) ||
            (motionEnabled_ && !uniforms::SetSamplerUnits(program, {{"motionField", kUnitMotionField}}, source, name)) ||
            (genericInertia_ &&
             !uniforms::SetSamplerUnits(program, {{"inertiaField", kUnitInertiaField}}, source, name)))
            return false;
    }
    return true;
}

ffgl::FFUInt32 FXBase::Render(const ffgl::ProcessOpenGLStruct* data) {
    // The input first: nothing is read or bound for a frame without one.
    if (!CheckInput(data)) return ffgl::kFail;
    FrameContext frame;
    frame.input = *data->inputTextures[0];
    frame.maxUV[0] = static_cast<float>(frame.input.Width) / static_cast<float>(frame.input.HardwareWidth);
    frame.maxUV[1] = static_cast<float>(frame.input.Height) / static_cast<float>(frame.input.HardwareHeight);
    frame.frameInput = frame.input.Handle;
    frame.gl = &frameState_;
    frame.quad = quad_.vertexArray();
    frame.frameStep = frameStep_;
    frameState_.Begin(ActiveEffectProgram().program());

    // The field targets at the field size of the plugin viewport.
    frame.fieldWidth = kFieldWidth;
    frame.fieldHeight = FieldHeightFor(viewport_.width, viewport_.height);
    if (!PrepareFieldGroup(frame.fieldWidth, frame.fieldHeight)) {
        frameState_.End();
        return ffgl::kFail;
    }

    // What the mask pass keys on.
    frame.maskSource = params_.maskSource.value();
    frame.scope = params_.scope.value();
    frame.lumaKey = params_.lumaKey.value(0.12f);

    // The host viewport, and the render scale and size it asks for.
    std::copy(frameState_.hostViewport(), frameState_.hostViewport() + 4, frame.hostViewport);
    const int hostW = frame.hostViewport[2], hostH = frame.hostViewport[3];
    perf_.Begin();
    frame.renderScale = RenderScaleFor(params_.renderScale.value(), hostW, hostH);
    RenderSizeFor(hostW, hostH, frame.renderScale, &frame.renderWidth, &frame.renderHeight);
    frame.bigOutputs =
        genericInertia_ &&
        static_cast<double>(frame.renderWidth) * static_cast<double>(frame.renderHeight) > kBigOutputPixels;

    // The stabilisation span of the timing lines starts here.
    diagnostics::SegmentMark(diagnostics::kSegmentStab);

    // The smoothing rate for this frame step, and whether the motion reveal runs.
    frame.edgeSmooth = params_.edgeSmooth.value();
    frame.smoothK = static_cast<float>(
        std::pow(static_cast<double>(0.9f * frame.edgeSmooth), static_cast<double>(60.0f * frameStep_)));
    if (motionReveal_) {
        frame.motionMode = params_.motionMode.value();
        frame.motion = params_.motion.value();
    }
    frame.reveal = motionReveal_ && frame.motionMode > 0.5f && frame.motion > 0.001f;
    frame.motionSens = params_.motionSens.value(kDefaultSens);
    frame.motionDecay = MotionDecay();  // at the previous frame's step, as the smoothing rate
    frame.inertia = params_.inertia.value();
    const bool debrisWanted = ReadDebrisControls(frame);
    frame.motionSampled = debrisWanted || effectSamplesMotion_[ActiveEffectVariant()];

    // The analysis stages at field resolution; the physics runs at this frame's step, which
    // nothing before it reads.
    InputEdgeSmoothingStage(frame);
    UpdateFrameStep();
    frame.frameStep = frameStep_;
    diagnostics::SegmentMark(diagnostics::kSegmentFields);
    for (Stage* stage : fieldStages_) stage->Run(frame);

    // Back to the host's framebuffer and viewport for the hooks and the output.
    frameState_.BindHostFramebuffer();
    frameState_.HostViewport();
    AfterFieldPasses();
    // Spans kept so the timing lines stay comparable across effects; nothing runs in them.
    diagnostics::SegmentMark(diagnostics::kSegmentHist);
    diagnostics::SegmentMark(diagnostics::kSegmentPre);
    diagnostics::SegmentMark(diagnostics::kSegmentState);

    // Output path: debris layer, scaled target or the host framebuffer; effect pass.
    diagnostics::SegmentMark(diagnostics::kSegmentMain);
    const bool debris = debrisWanted && debris_.Prepare(frame.renderWidth, frame.renderHeight);
    const bool scaled = !debris && frame.renderScale < 0.999f && scaled_.Prepare(frame.renderWidth, frame.renderHeight);
    if (debris || scaled) {
        RenderTarget& target = debris ? *debris_.layer() : *scaled_.target();
        frameState_.BindFramebuffer(target.framebuffer());
        frameState_.Viewport(0, 0, frame.renderWidth, frame.renderHeight);
        frameState_.ClearTransparent();
        EffectPass(frame, true);
        frameState_.BindHostFramebuffer();
    } else {
        EffectPass(frame, false);
    }

    // The upscale of the scaled target over the host viewport.
    diagnostics::SegmentMark(diagnostics::kSegmentBlit);
    frameState_.HostViewport();
    if (scaled) scaled_.Run(frame);

    // The debris passes, drawing into the host framebuffer.
    diagnostics::SegmentMark(diagnostics::kSegmentDebris);
    if (debris) debris_.Run(frame);

    // Timing lines, then the host's state back as it was.
    diagnostics::PassTimeReport();
    perf_.End(hostW, hostH, frame.renderScale);
    frameState_.End();
    return ffgl::kSuccess;
}

bool FXBase::PrepareFieldGroup(int fieldWidth, int fieldHeight) {
    if (storedFieldWidth_ == fieldWidth && storedFieldHeight_ == fieldHeight && mask_.HasField()) return true;
    // The size is stored only once the whole group exists, so a partial failure is retried whole.
    storedFieldWidth_ = 0;
    storedFieldHeight_ = 0;
    for (Stage* stage : fieldStages_)
        if (!stage->Prepare(fieldWidth, fieldHeight)) return false;
    // A new physics state starts from a nominal frame step.
    physicsClock_ = -1.0;
    storedFieldWidth_ = fieldWidth;
    storedFieldHeight_ = fieldHeight;
    return true;
}

float FXBase::MotionDecay() const {
    const float decay = std::clamp(params_.motionDecay.value(kDefaultDecay), 0.f, 0.999f);
    return static_cast<float>(std::pow(static_cast<double>(decay), static_cast<double>(60.f * frameStep_)));
}

void FXBase::InputEdgeSmoothingStage(FrameContext& frame) {
    const bool person = !frame.FullFrame();
    const bool smooth = frame.edgeSmooth > MaskField::kSmoothingThreshold;
    if (!(person && smooth) && !frame.reveal) {
        stageActive_ = false;
        revealActive_ = false;
        return;
    }
    if (!stageActive_) {
        mask_.RestartInputWarmup();
        motion_.RestartRevealWarmup();
    }
    if (frame.reveal && !revealActive_) motion_.RestartRevealWarmup();
    stageActive_ = true;
    revealActive_ = frame.reveal;

    int width = std::max(1, static_cast<int>(frame.input.HardwareWidth));
    int height = std::max(1, static_cast<int>(frame.input.HardwareHeight));
    if (frame.renderScale < 0.999f) {
        width = std::min(width, frame.renderWidth);
        height = std::min(height, frame.renderHeight);
    }
    const MaskField::InputStage stage = mask_.PrepareInputStage(width, height);
    if (stage != MaskField::InputStage::Kept) motion_.ReleaseRevealHistory();
    if (stage == MaskField::InputStage::Failed) return;

    // A reveal failure only drops the reveal pass, never the smoothing.
    const bool revealReady = frame.reveal && motion_.PrepareReveal(width, height);
    mask_.RunInputSmoothing(frame, width, height);
    frame.frameInput = mask_.smoothedInput().newest().texture();
    if (revealReady) {
        const float threshold = 0.14f - 0.11f * frame.motionSens;
        motion_.RunReveal(frame, mask_.smoothedInput(), mask_.inputWarm(), width, height, threshold,
                          frame.motionDecay);
    }
}

bool FXBase::ReadDebrisControls(FrameContext& frame) {
    FrameContext::DebrisControls& d = frame.debris;
    d.row = debris::MaterialRowFor(params_.material.value(), autoMaterial_);
    if (d.row < 0) return false;
    d.amount = params_.debris.value();
    if (!(d.amount > debris::kDebrisThreshold)) return false;
    d.collide = params_.collide.value(1.f);
    d.ground = params_.ground.value(1.f);
    d.inertia = params_.inertia.value(1.f);
    return true;
}

void FXBase::EffectPass(const FrameContext& frame, bool offscreen) {
    FrameState& gl = frameState_;
    const EffectUniforms& u = effectUniforms_[ActiveEffectVariant()];
    gl.UseProgram(ActiveEffectProgram());
    gl.BindTexture(kUnitInput, frame.frameInput);
    gl.Uniform(u.maxUV, frame.maxUV[0], frame.maxUV[1]);
    gl.Uniform(u.fieldTexel, frame.FieldTexelX(), frame.FieldTexelY());
    if (offscreen) gl.Uniform(u.resolution, static_cast<float>(frame.renderWidth), static_cast<float>(frame.renderHeight));
    gl.BindTexture(kUnitMaskField, frame.maskField->texture());
    gl.Uniform(u.beatClock, UpdateBeatClock());
    // A feature that is off leaves its unit empty, as a host's fresh context would have it.
    gl.BindTexture(kUnitMotionField, frame.motionField);
    gl.BindTexture(kUnitPhysField, frame.physicsField);
    const bool inertiaPre = genericInertia_ && frame.bigOutputs;
    gl.BindTexture(kUnitInertiaField, inertiaPre ? physics_.inertiaField().texture() : 0);
    if (genericInertia_) gl.Uniform(u.fxInertiaPre, inertiaPre ? 1.f : 0.f);
    const RenderTarget& revealNewest = motion_.revealHistory().newest();
    const bool reveal = motionReveal_ && revealNewest.HasFramebuffer();
    gl.BindTexture(kUnitRevealField, reveal ? revealNewest.texture() : 0);

    BeforeMainDraw();
    frame.Draw("effect");
    AfterMainDraw();
}
