// The mask field: the keyed subject reduced to a 480-texel-wide RGBA16F field (r mask, g soft
// blur, b wide blur, a premultiplied luminance), smoothed over time; and the optional
// full-resolution input edge-smoothing stage that runs ahead of it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ffgl/scoped.h"
#include "framework/fx_base.h"
#include "framework/glsl/texts.h"

namespace {

constexpr float kFullFrameMaskMode = 2.f;
constexpr float kSmoothingThreshold = 0.001f;  // Edge_Smooth at or below this: no smoothing

// Texture units of the mask field passes.
constexpr GLuint kUnitCurrent = 0;
constexpr GLuint kUnitPrevious = 1;

}  // namespace

int FXBase::FieldHeightFor(unsigned viewportWidth, unsigned viewportHeight) {
    const double w = std::max(1.0, static_cast<double>(viewportWidth));
    const double h = std::max(1.0, static_cast<double>(viewportHeight));
    // std::round rounds half away from zero; the upper bound only keeps absurd sizes in an int.
    const double rounded = std::round(h * static_cast<double>(kFieldWidth) / w);
    return static_cast<int>(std::clamp(rounded, 16.0, static_cast<double>(std::numeric_limits<int>::max())));
}

bool FXBase::AllocateTarget(RenderTarget& target, int width, int height, GLenum format, bool clear) {
    target.Release();
    if (!target.Create(width, height, format)) return false;
    if (clear) target.Clear();
    return true;
}

bool FXBase::AllocatePair(TargetPair& pair, int width, int height, GLenum format, bool clear) {
    if (AllocateTarget(pair.member[0], width, height, format, clear) &&
        AllocateTarget(pair.member[1], width, height, format, clear))
        return true;
    // Half a pair would let a pass draw through a member without a framebuffer.
    pair.Release();
    return false;
}

bool FXBase::PrepareFieldTargets(int fieldWidth, int fieldHeight) {
    if (storedFieldWidth_ == fieldWidth && storedFieldHeight_ == fieldHeight && maskWorkA_.HasFramebuffer() &&
        maskWorkB_.HasFramebuffer())
        return true;

    // The size is stored only once the whole group exists, so a partial failure is retried whole.
    storedFieldWidth_ = 0;
    storedFieldHeight_ = 0;
    if (!AllocateTarget(maskWorkA_, fieldWidth, fieldHeight, GL_RGBA16F, false) ||
        !AllocateTarget(maskWorkB_, fieldWidth, fieldHeight, GL_RGBA16F, false) ||
        !AllocatePair(smoothedField_, fieldWidth, fieldHeight, GL_RGBA16F, false))
        return false;
    fieldWarmup_ = 2;
    if (motionEnabled_ && !AllocateMotionTargets(fieldWidth, fieldHeight)) return false;
    if (!AllocatePhysicsTargets(fieldWidth, fieldHeight)) return false;
    storedFieldWidth_ = fieldWidth;
    storedFieldHeight_ = fieldHeight;
    return true;
}

void FXBase::InputEdgeSmoothingStage(FrameContext& frame) {
    const bool person = frame.scope >= 0.5f;
    const bool smooth = frame.edgeSmooth > kSmoothingThreshold;
    if (!(person && smooth) && !frame.reveal) {
        stageActive_ = false;
        revealActive_ = false;
        return;
    }
    if (!stageActive_) {
        inputWarmup_ = 2;
        revealWarmup_ = 2;
    }
    if (frame.reveal && !revealActive_) revealWarmup_ = 2;
    stageActive_ = true;
    revealActive_ = frame.reveal;

    int width = std::max(1, static_cast<int>(frame.input.HardwareWidth));
    int height = std::max(1, static_cast<int>(frame.input.HardwareHeight));
    if (frame.renderScale < 0.999f) {
        width = std::min(width, frame.renderWidth);
        height = std::min(height, frame.renderHeight);
    }
    if (!EnsureInputStageTargets(width, height)) return;

    // A reveal failure only drops the reveal pass, never the smoothing.
    const bool revealReady = frame.reveal && EnsureRevealResources(width, height);
    InputSmoothingPass(frame, width, height);
    frame.frameInput = smoothedInput_.newest().texture();
    if (revealReady) MotionRevealPass(frame, width, height);
}

bool FXBase::EnsureInputStageTargets(int width, int height) {
    if (width == inputStageWidth_ && height == inputStageHeight_ && smoothedInput_.member[0].HasFramebuffer())
        return true;
    // The reveal history lives on the same texel grid and restarts with the input pair.
    revealHistory_.Release();
    inputStageWidth_ = 0;
    inputStageHeight_ = 0;
    inputWarmup_ = 2;
    revealWarmup_ = 2;
    if (!AllocatePair(smoothedInput_, width, height, GL_RGBA8, true)) return false;
    inputStageWidth_ = width;
    inputStageHeight_ = height;
    return true;
}

void FXBase::InputSmoothingPass(const FrameContext& frame, int width, int height) {
    RenderTarget& target = smoothedInput_.next();
    ffgl::ScopedFramebuffer bind(target.framebuffer());
    ffgl::ScopedViewport viewport(0, 0, width, height);
    ScopedProgram use(inputSmoothProgram_);
    ffgl::ScopedTexture current(kUnitCurrent, frame.input.Handle);
    ffgl::ScopedTexture previous(kUnitPrevious, smoothedInput_.newest().texture());
    inputSmoothProgram_.SetInt("inputTexture", static_cast<int>(kUnitCurrent));
    inputSmoothProgram_.SetInt("prevTex", static_cast<int>(kUnitPrevious));
    inputSmoothProgram_.SetVec2("maxUV", frame.maxUV[0], frame.maxUV[1]);
    inputSmoothProgram_.SetFloat("amin", 1.f - frame.smoothK);
    inputSmoothProgram_.SetFloat("warm", inputWarmup_ > 0 ? 0.f : 1.f);
    DrawQuad();
    smoothedInput_.Flip();
    if (inputWarmup_ > 0) --inputWarmup_;
}

void FXBase::MaskFieldPasses(const FrameContext& frame) {
    MaskPass(frame);
    BlurPass(frame, maskWorkA_, maskWorkB_, true);
    BlurPass(frame, maskWorkB_, maskWorkA_, false);
    FieldSmoothingPass(frame);
}

void FXBase::MaskPass(const FrameContext& frame) {
    ffgl::ScopedFramebuffer bind(maskWorkA_.framebuffer());
    ffgl::ScopedViewport viewport(0, 0, frame.fieldWidth, frame.fieldHeight);
    ScopedProgram use(maskProgram_);
    ffgl::ScopedTexture input(kUnitCurrent, frame.frameInput);
    maskProgram_.SetInt("inputTexture", static_cast<int>(kUnitCurrent));
    maskProgram_.SetVec2("maxUV", frame.maxUV[0], frame.maxUV[1]);
    maskProgram_.SetVec2("fieldTexel", 1.f / static_cast<float>(frame.fieldWidth),
                         1.f / static_cast<float>(frame.fieldHeight));
    maskProgram_.SetFloat("maskMode", frame.scope < 0.5f ? kFullFrameMaskMode : frame.maskSource);
    maskProgram_.SetFloat("lumaKey", frame.lumaKey);
    DrawQuad();
}

void FXBase::BlurPass(const FrameContext& frame, const RenderTarget& src, RenderTarget& dst, bool horizontal) {
    ffgl::ScopedFramebuffer bind(dst.framebuffer());
    ffgl::ScopedViewport viewport(0, 0, frame.fieldWidth, frame.fieldHeight);
    ScopedProgram use(blurProgram_);
    ffgl::ScopedTexture source(kUnitCurrent, src.texture());
    blurProgram_.SetInt("src", static_cast<int>(kUnitCurrent));
    if (horizontal) {
        blurProgram_.SetVec2("dir", 1.f / static_cast<float>(frame.fieldWidth), 0.f);
    } else {
        blurProgram_.SetVec2("dir", 0.f, 1.f / static_cast<float>(frame.fieldHeight));
    }
    blurProgram_.SetFloat("passIndex", horizontal ? 0.f : 1.f);
    DrawQuad();
}

void FXBase::FieldSmoothingPass(const FrameContext& frame) {
    RenderTarget& target = smoothedField_.next();
    ffgl::ScopedFramebuffer bind(target.framebuffer());
    ffgl::ScopedViewport viewport(0, 0, frame.fieldWidth, frame.fieldHeight);
    ScopedProgram use(fieldSmoothProgram_);
    ffgl::ScopedTexture current(kUnitCurrent, maskWorkA_.texture());
    ffgl::ScopedTexture previous(kUnitPrevious, smoothedField_.newest().texture());
    fieldSmoothProgram_.SetInt("curTex", static_cast<int>(kUnitCurrent));
    fieldSmoothProgram_.SetInt("prevTex", static_cast<int>(kUnitPrevious));
    fieldSmoothProgram_.SetFloat("amin", frame.edgeSmooth > kSmoothingThreshold ? 1.f - frame.smoothK : 1.f);
    fieldSmoothProgram_.SetFloat("warm", fieldWarmup_ > 0 ? 0.f : 1.f);
    DrawQuad();
    smoothedField_.Flip();
    if (fieldWarmup_ > 0) --fieldWarmup_;
}
