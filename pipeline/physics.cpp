#include "pipeline/physics.h"

#include <algorithm>

#include "framework/glsl/texts.h"

namespace {

// Texture units of the physics passes.
constexpr GLint kUnitField = 0;
constexpr GLint kUnitPhysics = 1;
constexpr GLint kUnitSpring = 2;

}  // namespace

bool BodyPhysics::CompilePhysicsProgram() {
    using U = PhysicsUniforms;
    return physicsProgram_.Compile("physics", kPhysicsFS,
                                   {{&U::fieldTexel, "fieldTexel"},
                                    {&U::dt, "dt"},
                                    {&U::warm, "warm"},
                                    {&U::inertia, "inertia"},
                                    {&U::stage, "stage"}},
                                   {{"fieldTex", kUnitField}, {"physTex", kUnitPhysics}, {"physVTex", kUnitSpring}});
}

bool BodyPhysics::CompileInertiaProgram() {
    return inertiaProgram_.Compile("inertia_lowpass", kInertiaFS, {{&InertiaUniforms::aspYX, "aspYX"}},
                                   {{"physTex", kUnitField}});
}

bool BodyPhysics::PrepareField(int width, int height, bool inertiaField) {
    // Cleared, so the first real frame sees no velocity from an uninitialised texture.
    if (!AllocatePair(physics_, "physics", width, height, GL_RGBA16F, true) ||
        !AllocatePair(spring_, "spring", width, height, GL_RGBA16F, true))
        return false;
    spring_.index = physics_.index;
    // Not cleared: it is read only on frames whose low-pass pass has just written it.
    if (inertiaField && !AllocateTarget(inertiaField_, "inertia field", width, height, GL_RGBA16F, false))
        return false;
    warmup_ = 2;
    return true;
}

void BodyPhysics::Run(const FrameContext& frame, const RenderTarget& field, float inertia) {
    Stage(frame, field, 0.f, spring_.next(), inertia);
    Stage(frame, field, 1.f, physics_.next(), inertia);
    physics_.Flip();
    spring_.Flip();
    if (warmup_ > 0) --warmup_;
}

void BodyPhysics::Stage(const FrameContext& frame, const RenderTarget& field, float stage, RenderTarget& target,
                        float inertia) {
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(target.framebuffer());
    frame.FieldViewport();
    gl.UseProgram(physicsProgram_.id());
    gl.BindTexture(kUnitField, field.texture());
    gl.BindTexture(kUnitPhysics, physics_.newest().texture());
    gl.BindTexture(kUnitSpring, spring_.newest().texture());
    const PhysicsUniforms& u = physicsProgram_.u;
    SetUniform(u.fieldTexel, frame.FieldTexelX(), frame.FieldTexelY());
    SetUniform(u.dt, frame.frameStep);
    SetUniform(u.warm, warmup_ > 0 ? 0.f : 1.f);
    SetUniform(u.inertia, inertia);
    SetUniform(u.stage, stage);
    frame.Draw("physics");
}

void BodyPhysics::RunInertiaLowPass(const FrameContext& frame) {
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(inertiaField_.framebuffer());
    frame.FieldViewport();
    gl.UseProgram(inertiaProgram_.id());
    gl.BindTexture(kUnitField, physics_.newest().texture());
    const float viewportWidth = static_cast<float>(std::max(1, frame.hostViewport[2]));
    SetUniform(inertiaProgram_.u.aspYX, static_cast<float>(frame.hostViewport[3]) / viewportWidth);
    frame.Draw("inertia low-pass");
}

void BodyPhysics::Release() {
    physicsProgram_.Release();
    physics_.Release();
    inertiaField_.Release();
    spring_.Release();
    inertiaProgram_.Release();
}
