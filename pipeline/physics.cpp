/*
 * Advances a body state per texel with feedback between frames. Run draws the flow signal from the
 * mask field and the previous spring state, then one pass reads the newest physics and spring
 * members and writes the next ones. Both pairs flip afterwards, so newest() is this frame's result
 * when it is published and when the optional low-pass samples it. Prepare has to succeed before
 * Run, since it joins the two pairs into shared framebuffers and lines up their indices.
 */
#include "pipeline/physics.h"

#include <algorithm>

#include "diagnostics/log/log_output.h"
#include "framework/gl/scoped.h"
#include "framework/glsl/texts.h"

namespace {

// Texture units of the physics passes.
constexpr GLint kUnitField = 0;
constexpr GLint kUnitPhysics = 1;
constexpr GLint kUnitSpring = 2;
constexpr GLint kUnitSignal = 3;
// The flow window reaches three texels out, plus one for the linear filter.
constexpr int kSignalPad = 4;

// One pass writes both halves of the physics state: each spring member's framebuffer also
// carries the physics member of the same index as its second colour attachment.
bool AttachPhysicsMember(const RenderTarget& spring, const RenderTarget& physics) {
    ffgl::ScopedFramebuffer bind(spring.framebuffer());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, physics.texture(), 0);
    // The draw-buffer list is stored in the framebuffer object, so setting it once here serves
    // every later physics pass. Without it only attachment 0 would be written and the physics
    // texture would keep its old content.
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

const PassProgramText kFlowSignalProgram{"flow_signal", kFlowSignalFS};
const PassProgramText kPhysicsProgram{"physics", kPhysicsFS};
const PassProgramText kInertiaProgram{"inertia_lowpass", kInertiaFS};

}  // namespace

void BodyPhysics::DeclarePrograms(ProgramTable& table) const {
    for (const PassProgramText& p : {kFlowSignalProgram, kPhysicsProgram, kInertiaProgram})
        DeclarePassProgram(table, p);
}

bool BodyPhysics::Compile() {
    using U = PhysicsUniforms;
    using F = FlowSignalUniforms;
    // The chain stops at the first program that fails, and the low-pass counts as a success when
    // the inertia field is off. Samplers get fixed units here, so the passes only bind textures.
    // The low-pass reads physTex from unit 0, not kUnitPhysics, and RunInertiaLowPass has to match
    // that.
    return flowSignalProgram_.Compile(kFlowSignalProgram,
                                      {{&F::fieldTexel, "fieldTexel"}, {&F::signalPad, "signalPad"}},
                                      {{"fieldTex", kUnitField}, {"physVTex", kUnitSpring}}) &&
           physicsProgram_.Compile(kPhysicsProgram,
                                   {{&U::fieldTexel, "fieldTexel"},
                                    {&U::dt, "dt"},
                                    {&U::warm, "warm"},
                                    {&U::inertia, "inertia"},
                                    {&U::signalPad, "signalPad"}},
                                   {{"fieldTex", kUnitField},
                                    {"physTex", kUnitPhysics},
                                    {"physVTex", kUnitSpring},
                                    {"signalTex", kUnitSignal}}) &&
           (!withInertiaField_ || inertiaProgram_.Compile(kInertiaProgram, {{&InertiaUniforms::aspYX, "aspYX"}},
                                                          {{"physTex", kUnitField}}));
}

bool BodyPhysics::Prepare(int width, int height) {
    // Cleared, so the first real frame sees no velocity from an uninitialised texture.
    if (!AllocatePair(physics_, "physics", width, height, GL_RGBA16F, true, failures_) ||
        !AllocatePair(spring_, "spring", width, height, GL_RGBA16F, true, failures_))
        return false;
    // Spring framebuffer i writes physics texture i, so equal indices let the pass read the newest
    // of both pairs and write the next of both. With differing indices it would sample the physics
    // texture it is drawing into, which is undefined in GL.
    spring_.index = physics_.index;
    if (!AttachPhysicsMember(spring_.member[0], physics_.member[0]) ||
        !AttachPhysicsMember(spring_.member[1], physics_.member[1])) {
        failures_.Fail(diagnostics::Failure::PhysicsFramebuffer);
        return false;
    }
    failures_.Clear(diagnostics::Failure::PhysicsFramebuffer);
    // The pad goes on all four sides: a 128 x 48 field gets a 136 x 56 signal target.
    if (!AllocateTarget(flowSignal_, "flow signal", width + 2 * kSignalPad, height + 2 * kSignalPad, GL_RGBA32F,
                        false, failures_))
        return false;
    // Not cleared: it is read only on frames whose low-pass pass has just written it.
    if (withInertiaField_ && !AllocateTarget(inertiaField_, "inertia field", width, height, GL_RGBA16F, false, failures_))
        return false;
    failures_.Clear(diagnostics::Failure::TargetAllocation);
    warmup_ = kWarmupFrames;
    return true;
}

void BodyPhysics::Run(FrameContext& frame) {
    const RenderTarget& field = *frame.maskField;
    // Has to precede PhysicsPass, which samples this signal, and the flips, since it reads the
    // previous frame's spring state.
    FlowSignalPass(frame, field);
    PhysicsPass(frame, field, frame.inertia);
    physics_.Flip();
    spring_.Flip();
    // Counted down after the pass: from a count of 2, two runs draw with warm at 0 and the third
    // with 1.
    if (warmup_ > 0) --warmup_;
    frame.physicsField = physics_.newest().texture();
    // The low-pass program and its target both depend on withInertiaField_, so the framebuffer
    // check also skips the pass when its program was not compiled.
    if (frame.bigOutputs && frame.inertia > 0.f && inertiaField_.HasFramebuffer()) RunInertiaLowPass(frame);
}

void BodyPhysics::FlowSignalPass(const FrameContext& frame, const RenderTarget& field) {
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(flowSignal_.framebuffer());
    gl.Viewport(0, 0, flowSignal_.width(), flowSignal_.height());
    gl.UseProgram(flowSignalProgram_.program());
    gl.BindTexture(kUnitField, field.texture());
    gl.BindTexture(kUnitSpring, spring_.newest().texture());
    const FlowSignalUniforms& u = flowSignalProgram_.u;
    gl.Uniform(u.fieldTexel, frame.FieldTexelX(), frame.FieldTexelY());
    gl.Uniform(u.signalPad, static_cast<float>(kSignalPad));
    frame.Draw("flow signal");
}

void BodyPhysics::PhysicsPass(const FrameContext& frame, const RenderTarget& field, float inertia) {
    FrameState& gl = *frame.gl;
    // The spring member's framebuffer writes the physics member of the same index as well.
    gl.BindFramebuffer(spring_.next().framebuffer());
    frame.FieldViewport();
    gl.UseProgram(physicsProgram_.program());
    gl.BindTexture(kUnitField, field.texture());
    gl.BindTexture(kUnitPhysics, physics_.newest().texture());
    gl.BindTexture(kUnitSpring, spring_.newest().texture());
    gl.BindTexture(kUnitSignal, flowSignal_.texture());
    const PhysicsUniforms& u = physicsProgram_.u;
    gl.Uniform(u.fieldTexel, frame.FieldTexelX(), frame.FieldTexelY());
    gl.Uniform(u.dt, frame.frameStep);
    gl.Uniform(u.warm, warmup_ > 0 ? 0.f : 1.f);
    gl.Uniform(u.inertia, inertia);
    gl.Uniform(u.signalPad, static_cast<float>(kSignalPad));
    frame.Draw("physics");
}

void BodyPhysics::RunInertiaLowPass(const FrameContext& frame) {
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(inertiaField_.framebuffer());
    frame.FieldViewport();
    gl.UseProgram(inertiaProgram_.program());
    gl.BindTexture(kUnitField, physics_.newest().texture());
    // Height over width, so a 1920 x 1080 viewport gives 0.5625. The floor of 1 prevents a
    // division by a zero width.
    const float viewportWidth = static_cast<float>(std::max(1, frame.hostViewport[2]));
    gl.Uniform(inertiaProgram_.u.aspYX, static_cast<float>(frame.hostViewport[3]) / viewportWidth);
    frame.Draw("inertia low-pass");
}

void BodyPhysics::Release() {
    physicsProgram_.Release();
    physics_.Release();
    inertiaField_.Release();
    spring_.Release();
    inertiaProgram_.Release();
    flowSignalProgram_.Release();
    flowSignal_.Release();
}
