// Body physics: optical flow of the soft mask gives the body velocity, and a damped spring
// driven by it gives an inertial displacement that lags and overshoots. For very large
// outputs the displacement is also low-passed once per frame into the inertia field.
#include <algorithm>

#include "ffgl/scoped.h"
#include "framework/fx_base.h"

namespace {

// Texture units of the physics passes.
constexpr GLuint kUnitField = 0;
constexpr GLuint kUnitPhysics = 1;
constexpr GLuint kUnitSpring = 2;

}  // namespace

bool FXBase::AllocatePhysicsTargets(int fieldWidth, int fieldHeight) {
    // Cleared, so the first real frame sees no velocity from an uninitialised texture.
    if (!AllocatePair(physics_, fieldWidth, fieldHeight, GL_RGBA16F, true) ||
        !AllocatePair(spring_, fieldWidth, fieldHeight, GL_RGBA16F, true))
        return false;
    spring_.index = physics_.index;
    // Not cleared: it is read only on frames whose low-pass pass has just written it.
    if (genericInertia_ && !AllocateTarget(inertiaField_, fieldWidth, fieldHeight, GL_RGBA16F, false)) return false;
    physicsWarmup_ = 2;
    physicsClock_ = -1.0;
    return true;
}

void FXBase::PhysicsPasses(const FrameContext& frame) {
    // Both stages read the same inputs and each stores its half of the result.
    PhysicsStage(frame, 0.f, spring_.next());
    PhysicsStage(frame, 1.f, physics_.next());
    physics_.Flip();
    spring_.Flip();
    if (physicsWarmup_ > 0) --physicsWarmup_;
}

void FXBase::PhysicsStage(const FrameContext& frame, float stage, RenderTarget& target) {
    ffgl::ScopedFramebuffer bind(target.framebuffer());
    ffgl::ScopedViewport viewport(0, 0, frame.fieldWidth, frame.fieldHeight);
    ScopedProgram use(physicsProgram_);
    ffgl::ScopedTexture field(kUnitField, smoothedField_.newest().texture());
    ffgl::ScopedTexture physics(kUnitPhysics, physics_.newest().texture());
    ffgl::ScopedTexture spring(kUnitSpring, spring_.newest().texture());
    ShaderProgram& p = physicsProgram_;
    p.SetInt("fieldTex", static_cast<int>(kUnitField));
    p.SetInt("physTex", static_cast<int>(kUnitPhysics));
    p.SetInt("physVTex", static_cast<int>(kUnitSpring));
    p.SetVec2("fieldTexel", 1.f / static_cast<float>(frame.fieldWidth), 1.f / static_cast<float>(frame.fieldHeight));
    p.SetFloat("dt", frameStep_);
    p.SetFloat("warm", physicsWarmup_ > 0 ? 0.f : 1.f);
    p.SetFloat("inertia", ParamValue("Inertia"));
    p.SetFloat("stage", stage);
    DrawQuad();
}

void FXBase::InertiaLowPassPass(const FrameContext& frame) {
    ffgl::ScopedFramebuffer bind(inertiaField_.framebuffer());
    ffgl::ScopedViewport viewport(0, 0, frame.fieldWidth, frame.fieldHeight);
    ScopedProgram use(inertiaProgram_);
    ffgl::ScopedTexture physics(kUnitField, physics_.newest().texture());
    inertiaProgram_.SetInt("physTex", static_cast<int>(kUnitField));
    const float viewportWidth = static_cast<float>(std::max(1, frame.hostViewport[2]));
    inertiaProgram_.SetFloat("aspYX", static_cast<float>(frame.hostViewport[3]) / viewportWidth);
    DrawQuad();
}
