/*
 * Runs the mask passes through two work targets and blends the result into a two-member history.
 * Run draws the mask into workA_, blurs it into workB_ and back into workA_, then smooths workA_
 * against the previous field and publishes the newest member through the frame. Input smoothing
 * keeps its own pair, size and warm-up count, and needs PrepareInputStage to succeed before
 * RunInputSmoothing. In both pairs a pass samples newest(), draws into next() and then flips, so
 * it never reads the texture it writes.
 */
#include "pipeline/mask_field.h"

#include "framework/glsl/texts.h"

namespace {

constexpr float kFullFrameMaskMode = 2.f;

// Texture units of the mask field passes.
constexpr GLint kUnitCurrent = 0;
constexpr GLint kUnitPrevious = 1;

const PassProgramText kMaskProgram{"mask", kMaskFS};
const PassProgramText kBlurProgram{"blur", kBlurFS};
const PassProgramText kFlatBlurProgram{"flat_blur", kFieldFlatFS};
const PassProgramText kInputSmoothProgram{"input_smooth", kInputSmoothFS};
const PassProgramText kFieldSmoothProgram{"field_smooth", kFieldSmoothFS};

}  // namespace

// Declares the same five texts that Compile builds; a program added to one belongs in the other.
void MaskField::DeclarePrograms(ProgramTable& table) const {
    for (const PassProgramText& p : {kMaskProgram, kBlurProgram, kFlatBlurProgram, kInputSmoothProgram, kFieldSmoothProgram})
        DeclarePassProgram(table, p);
}

bool MaskField::Compile() {
    using M = MaskUniforms;
    using B = BlurUniforms;
    using S = SmoothUniforms;
    // The chain stops at the first program that fails, leaving those after it uncompiled. Sampler
    // units are fixed here, which is why the passes bind textures but set no sampler uniforms.
    return maskProgram_.Compile(kMaskProgram,
                                {{&M::maxUV, "maxUV"},
                                 {&M::fieldTexel, "fieldTexel"},
                                 {&M::maskMode, "maskMode"},
                                 {&M::lumaKey, "lumaKey"}},
                                {{"inputTexture", kUnitCurrent}}) &&
           blurProgram_.Compile(kBlurProgram, {{&B::dir, "dir"}, {&B::passIndex, "passIndex"}},
                                {{"src", kUnitCurrent}}) &&
           flatBlurProgram_.Compile(kFlatBlurProgram, {}, {{"src", kUnitCurrent}}) &&
           inputSmoothProgram_.Compile(kInputSmoothProgram,
                                       {{&S::maxUV, "maxUV"}, {&S::amin, "amin"}, {&S::warm, "warm"}},
                                       {{"inputTexture", kUnitCurrent}, {"prevTex", kUnitPrevious}}) &&
           fieldSmoothProgram_.Compile(kFieldSmoothProgram, {{&S::amin, "amin"}, {&S::warm, "warm"}},
                                       {{"curTex", kUnitCurrent}, {"prevTex", kUnitPrevious}});
}

bool MaskField::Prepare(int width, int height) {
    // None of these targets is cleared. The work targets are fully drawn before they are sampled,
    // and the smoothed pair is covered by the warm-up set below.
    if (!AllocateTarget(workA_, "mask work A", width, height, GL_RGBA16F, false, failures_) ||
        !AllocateTarget(workB_, "mask work B", width, height, GL_RGBA16F, false, failures_) ||
        !AllocatePair(smoothedField_, "smoothed field", width, height, GL_RGBA16F, false, failures_))
        return false;
    // Reached only once all the allocations have succeeded, so a later failure can be reported
    // again.
    failures_.Clear(diagnostics::Failure::TargetAllocation);
    // The warm-up equals the number of members in the pair: after two draws, neither member holds
    // undefined contents.
    fieldWarmup_ = kWarmupFrames;
    return true;
}

MaskField::InputStage MaskField::PrepareInputStage(int width, int height) {
    // Kept leaves the history and its warm-up count alone, so an unchanged size does not restart
    // the smoothing.
    if (width == inputStageWidth_ && height == inputStageHeight_ && smoothedInput_.member[0].HasFramebuffer())
        return InputStage::Kept;
    // The size is forgotten before allocating and recorded only on success. If a change from
    // 1920x1080 to 1280x720 fails, the next call for 1280x720 finds 0x0 and tries again instead of
    // answering Kept.
    inputStageWidth_ = 0;
    inputStageHeight_ = 0;
    inputWarmup_ = kWarmupFrames;
    if (!AllocatePair(smoothedInput_, "smoothed input", width, height, GL_RGBA8, true, failures_))
        return InputStage::Failed;
    failures_.Clear(diagnostics::Failure::TargetAllocation);
    inputStageWidth_ = width;
    inputStageHeight_ = height;
    return InputStage::Reallocated;
}

void MaskField::RunInputSmoothing(const FrameContext& frame, int width, int height) {
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(smoothedInput_.next().framebuffer());
    gl.Viewport(0, 0, width, height);
    gl.UseProgram(inputSmoothProgram_.program());
    // Reads the host's texture directly, not frame.frameInput, which is what the later
    // input-reading passes bind.
    gl.BindTexture(kUnitCurrent, frame.input.Handle);
    gl.BindTexture(kUnitPrevious, smoothedInput_.newest().texture());
    const SmoothUniforms& u = inputSmoothProgram_.u;
    gl.Uniform(u.maxUV, frame.maxUV[0], frame.maxUV[1]);
    // smoothK already accounts for the frame step. With Edge_Smooth 0.5 it is 0.45 at 1/60 s,
    // giving amin 0.55; at 1/30 s it is 0.45 squared, about 0.20, giving about 0.80.
    gl.Uniform(u.amin, 1.f - frame.smoothK);
    gl.Uniform(u.warm, inputWarmup_ > 0 ? 0.f : 1.f);
    frame.Draw("input smoothing");
    smoothedInput_.Flip();
    // Counted down after the draw: from 2, two runs send warm 0 and the third sends 1. inputWarm()
    // is already true after the second run, when both members have been drawn.
    if (inputWarmup_ > 0) --inputWarmup_;
}

void MaskField::Run(FrameContext& frame) {
    MaskPass(frame);
    BlurPass(frame, workA_, workB_, true);
    BlurPass(frame, workB_, workA_, false);
    FieldSmoothingPass(frame);
    // Taken after FieldSmoothingPass has flipped the pair, so it points at the field drawn in this
    // frame. Before the flip it would be the previous one.
    frame.maskField = &smoothedField_.newest();
}

void MaskField::MaskPass(const FrameContext& frame) {
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(workA_.framebuffer());
    frame.FieldViewport();
    gl.UseProgram(maskProgram_.program());
    gl.BindTexture(kUnitCurrent, frame.frameInput);
    const MaskUniforms& u = maskProgram_.u;
    gl.Uniform(u.maxUV, frame.maxUV[0], frame.maxUV[1]);
    gl.Uniform(u.fieldTexel, frame.FieldTexelX(), frame.FieldTexelY());
    // Full frame overrides Mask_Source, whatever its value.
    gl.Uniform(u.maskMode, frame.FullFrame() ? kFullFrameMaskMode : frame.maskSource);
    gl.Uniform(u.lumaKey, frame.lumaKey);
    frame.Draw("mask");
}

// src and dst must be different targets, since sampling the texture being drawn to is undefined in
// GL. Run calls this twice with the work targets swapped, so the result ends in workA_, where
// FieldSmoothingPass expects it.
void MaskField::BlurPass(const FrameContext& frame, const RenderTarget& src, RenderTarget& dst, bool horizontal) {
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(dst.framebuffer());
    frame.FieldViewport();
    // Under full frame the mask is 1 everywhere and so is every blur of it.
    if (frame.FullFrame()) {
        // The cheaper program still draws into dst, so both calls move the data along as the real
        // blur does and later passes need no special case.
        gl.UseProgram(flatBlurProgram_.program());
        gl.BindTexture(kUnitCurrent, src.texture());
        frame.Draw("flat blur");
        return;
    }
    gl.UseProgram(blurProgram_.program());
    gl.BindTexture(kUnitCurrent, src.texture());
    const BlurUniforms& u = blurProgram_.u;
    if (horizontal) {
        // One texel along the blur axis, in texture coordinates: a field 480 wide gives (1/480,
        // 0), and a height of 270 gives (0, 1/270) for the second pass.
        gl.Uniform(u.dir, frame.FieldTexelX(), 0.f);
    } else {
        gl.Uniform(u.dir, 0.f, frame.FieldTexelY());
    }
    gl.Uniform(u.passIndex, horizontal ? 0.f : 1.f);
    frame.Draw("blur");
}

void MaskField::FieldSmoothingPass(const FrameContext& frame) {
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(smoothedField_.next().framebuffer());
    frame.FieldViewport();
    gl.UseProgram(fieldSmoothProgram_.program());
    gl.BindTexture(kUnitCurrent, workA_.texture());
    gl.BindTexture(kUnitPrevious, smoothedField_.newest().texture());
    const SmoothUniforms& u = fieldSmoothProgram_.u;
    // At or below the threshold amin is exactly 1, independent of the frame step. The formula
    // alone would not ensure that: pow(0, 0) is 1, so a zero step with Edge_Smooth at 0 would give
    // amin 0.
    gl.Uniform(u.amin, frame.edgeSmooth > kSmoothingThreshold ? 1.f - frame.smoothK : 1.f);
    gl.Uniform(u.warm, fieldWarmup_ > 0 ? 0.f : 1.f);
    frame.Draw("field smoothing");
    smoothedField_.Flip();
    if (fieldWarmup_ > 0) --fieldWarmup_;
}

void MaskField::Release() {
    maskProgram_.Release();
    blurProgram_.Release();
    flatBlurProgram_.Release();
    workA_.Release();
    workB_.Release();
    inputSmoothProgram_.Release();
    fieldSmoothProgram_.Release();
    smoothedInput_.Release();
    smoothedField_.Release();
    // With the size back at 0x0, the next PrepareInputStage for a real size allocates the pair
    // again.
    inputStageWidth_ = 0;
    inputStageHeight_ = 0;
}
