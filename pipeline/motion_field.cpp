// Picture motion, detected twice: the field-resolution motion field (r history, g raw motion,
// b luminance) that effects and debris read, and the motion reveal history at the input stage
// resolution that lets the effect show only where the picture moves.
#include <algorithm>
#include <cmath>

#include "ffgl/scoped.h"
#include "framework/fx_base.h"
#include "framework/glsl/texts.h"

namespace {

// Texture units of the motion passes.
constexpr GLuint kUnitCurrent = 0;
constexpr GLuint kUnitPrevious = 1;
constexpr GLuint kUnitHistory = 2;

constexpr float kDefaultSens = 0.6f;
constexpr float kDefaultDecay = 0.92f;

}  // namespace

bool FXBase::AllocateMotionTargets(int fieldWidth, int fieldHeight) {
    // Cleared, so a fresh field never shows motion it did not see.
    if (!AllocatePair(motionField_, fieldWidth, fieldHeight, GL_RGBA16F, true)) return false;
    motionWarmup_ = 2;
    return true;
}

float FXBase::MotionDecay() const {
    const float decay = std::clamp(ParamValue("Motion_Decay", kDefaultDecay), 0.f, 0.999f);
    return static_cast<float>(std::pow(static_cast<double>(decay), static_cast<double>(60.f * frameStep_)));
}

bool FXBase::EnsureRevealResources(int width, int height) {
    if (motionDetectFailed_) return false;
    if (!motionDetectProgram_.IsReady() && !motionDetectProgram_.Compile(kPassThroughVS, nullptr, kMotionDetectFS)) {
        motionDetectFailed_ = true;
        return false;
    }
    const RenderTarget& first = revealHistory_.member[0];
    if (first.HasFramebuffer() && revealHistory_.member[1].HasFramebuffer() && first.width() == width &&
        first.height() == height)
        return true;
    revealWarmup_ = 2;
    return AllocatePair(revealHistory_, width, height, GL_RGBA8, true);
}

void FXBase::MotionRevealPass(const FrameContext&, int width, int height) {
    RenderTarget& target = revealHistory_.next();
    ffgl::ScopedFramebuffer bind(target.framebuffer());
    ffgl::ScopedViewport viewport(0, 0, width, height);
    ScopedProgram use(motionDetectProgram_);
    // The smoothing pass has just flipped: newest is this frame, next the previous one.
    ffgl::ScopedTexture current(kUnitCurrent, smoothedInput_.newest().texture());
    ffgl::ScopedTexture previous(kUnitPrevious, smoothedInput_.next().texture());
    ffgl::ScopedTexture history(kUnitHistory, revealHistory_.newest().texture());
    ShaderProgram& p = motionDetectProgram_;
    p.SetInt("curTex", static_cast<int>(kUnitCurrent));
    p.SetInt("prevTex", static_cast<int>(kUnitPrevious));
    p.SetInt("histTex", static_cast<int>(kUnitHistory));
    p.SetVec2("texel", 1.f / static_cast<float>(width), 1.f / static_cast<float>(height));
    p.SetFloat("thr", 0.14f - 0.11f * ParamValue("Motion_Sens", kDefaultSens));
    p.SetFloat("decay", MotionDecay());
    p.SetFloat("warm", revealWarmup_ <= 0 && inputWarmup_ <= 0 ? 1.f : 0.f);
    DrawQuad();
    revealHistory_.Flip();
    if (revealWarmup_ > 0) --revealWarmup_;
}

void FXBase::MotionFieldPass(const FrameContext& frame) {
    RenderTarget& target = motionField_.next();
    ffgl::ScopedFramebuffer bind(target.framebuffer());
    ffgl::ScopedViewport viewport(0, 0, frame.fieldWidth, frame.fieldHeight);
    ScopedProgram use(motionFieldProgram_);
    ffgl::ScopedTexture input(kUnitCurrent, frame.frameInput);
    ffgl::ScopedTexture previous(kUnitPrevious, motionField_.newest().texture());
    ShaderProgram& p = motionFieldProgram_;
    p.SetInt("inputTexture", static_cast<int>(kUnitCurrent));
    p.SetInt("prevTex", static_cast<int>(kUnitPrevious));
    p.SetVec2("maxUV", frame.maxUV[0], frame.maxUV[1]);
    p.SetVec2("fieldTexel", 1.f / static_cast<float>(frame.fieldWidth), 1.f / static_cast<float>(frame.fieldHeight));
    p.SetFloat("sens", ParamValue("Motion_Sens", kDefaultSens));
    p.SetFloat("decay", MotionDecay());
    p.SetFloat("warm", motionWarmup_ > 0 ? 0.f : 1.f);
    DrawQuad();
    motionField_.Flip();
    if (motionWarmup_ > 0) --motionWarmup_;
}
