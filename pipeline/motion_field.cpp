/*
 * Maintains two temporal results: a motion field at field resolution, updated from the input by
 * Run, and a reveal history at a size the caller chooses, updated by RunReveal from two successive
 * smoothed inputs. Each has its own target pair and warm-up count. The field is set up by Compile
 * and Prepare; the reveal part is built on demand by PrepareReveal, which must return true before
 * RunReveal is called.
 */
#include "pipeline/motion_field.h"

#include "diagnostics/log/failures.h"
#include "diagnostics/log/log_output.h"
#include "framework/glsl/texts.h"

namespace {

// Texture units of the motion passes.
constexpr GLint kUnitCurrent = 0;
constexpr GLint kUnitPrevious = 1;
constexpr GLint kUnitHistory = 2;

const PassProgramText kFieldProgram{"motion_field", kMotionFieldFS};
const PassProgramText kDetectProgram{"motion_detect", kMotionDetectFS};

}  // namespace

void MotionField::DeclarePrograms(ProgramTable& table) const {
    DeclarePassProgram(table, kFieldProgram);
    DeclarePassProgram(table, kDetectProgram);
}

bool MotionField::Compile() {
    using U = FieldUniforms;
    // The detect program is left out, so its failure costs only the reveal and not the whole
    // stage.
    return fieldProgram_.Compile(
        kFieldProgram,
        {{&U::maxUV, "maxUV"}, {&U::fieldTexel, "fieldTexel"}, {&U::sens, "sens"}, {&U::decay, "decay"},
         {&U::warm, "warm"}},
        {{"inputTexture", kUnitCurrent}, {"prevTex", kUnitPrevious}});
}

bool MotionField::Prepare(int width, int height) {
    // Cleared, so a fresh field never shows motion it did not see.
    if (!AllocatePair(field_, "motion field", width, height, GL_RGBA16F, true, failures_)) return false;
    failures_.Clear(diagnostics::Failure::TargetAllocation);
    fieldWarmup_ = kWarmupFrames;
    return true;
}

void MotionField::Run(FrameContext& frame) {
    // Nothing samples the field this frame: it idles, and starts afresh once sampled again.
    if (!frame.motionSampled) {
        // Refilled on every idle frame, so after a pause of any length the next two draws send
        // warm 0 and the outdated history is not taken for the previous frame.
        fieldWarmup_ = kWarmupFrames;
        // Tells later stages that there is no field to bind, instead of handing them an old one.
        frame.motionField = 0;
        return;
    }
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(field_.next().framebuffer());
    frame.FieldViewport();
    gl.UseProgram(fieldProgram_.program());
    gl.BindTexture(kUnitCurrent, frame.frameInput);
    gl.BindTexture(kUnitPrevious, field_.newest().texture());
    const FieldUniforms& u = fieldProgram_.u;
    gl.Uniform(u.maxUV, frame.maxUV[0], frame.maxUV[1]);
    gl.Uniform(u.fieldTexel, frame.FieldTexelX(), frame.FieldTexelY());
    gl.Uniform(u.sens, frame.motionSens);
    gl.Uniform(u.decay, frame.motionDecay);
    gl.Uniform(u.warm, fieldWarmup_ > 0 ? 0.f : 1.f);
    frame.Draw("motion field");
    field_.Flip();
    if (fieldWarmup_ > 0) --fieldWarmup_;
    // Read after the flip, when newest() is the texture just drawn.
    frame.motionField = field_.newest().texture();
}

bool MotionField::PrepareReveal(int width, int height) {
    // A failed compile is remembered, so it is not repeated each frame; Release resets it.
    if (detectFailed_) return false;
    if (!detectProgram_.IsReady()) {
        using U = DetectUniforms;
        if (!detectProgram_.Compile(kDetectProgram,
                                    {{&U::texel, "texel"}, {&U::thr, "thr"}, {&U::decay, "decay"}, {&U::warm, "warm"}},
                                    {{"curTex", kUnitCurrent}, {"prevTex", kUnitPrevious}, {"histTex", kUnitHistory}})) {
            detectFailed_ = true;
            failures_.Fail(diagnostics::Failure::RevealOff);
            return false;
        }
    }
    const RenderTarget& first = revealHistory_.member[0];
    // Both members are checked, but the size of the first stands for the pair, as they are
    // allocated together.
    if (first.HasFramebuffer() && revealHistory_.member[1].HasFramebuffer() && first.width() == width &&
        first.height() == height)
        return true;
    // Set before allocating, so new textures start with a full warm-up, and so does a retry after
    // a failure.
    revealWarmup_ = kWarmupFrames;
    if (!AllocatePair(revealHistory_, "reveal history", width, height, GL_RGBA8, true, failures_)) return false;
    failures_.Clear(diagnostics::Failure::TargetAllocation);
    return true;
}

void MotionField::RunReveal(const FrameContext& frame, TargetPair& smoothedInput, bool inputWarm, int width,
                            int height, float threshold, float decay) {
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(revealHistory_.next().framebuffer());
    gl.Viewport(0, 0, width, height);
    gl.UseProgram(detectProgram_.program());
    gl.BindTexture(kUnitCurrent, smoothedInput.newest().texture());
    // Input smoothing must already have run and flipped in this frame. Then newest() is the
    // current smoothed input, and next(), the member to be overwritten next, still holds the one
    // before it.
    gl.BindTexture(kUnitPrevious, smoothedInput.next().texture());
    gl.BindTexture(kUnitHistory, revealHistory_.newest().texture());
    const DetectUniforms& u = detectProgram_.u;
    gl.Uniform(u.texel, 1.f / static_cast<float>(width), 1.f / static_cast<float>(height));
    gl.Uniform(u.thr, threshold);
    gl.Uniform(u.decay, decay);
    // Both histories have to be ready. If the input pair was just reallocated while revealWarmup_
    // is 0, warm stays 0, because the older input is not yet a usable frame to compare with.
    gl.Uniform(u.warm, revealWarmup_ <= 0 && inputWarm ? 1.f : 0.f);
    frame.Draw("motion reveal");
    revealHistory_.Flip();
    if (revealWarmup_ > 0) --revealWarmup_;
}

void MotionField::Release() {
    fieldProgram_.Release();
    field_.Release();
    detectProgram_.Release();
    revealHistory_.Release();
    // Lets PrepareReveal try the compile again after a release, and clearing the latch lets a new
    // failure be reported.
    detectFailed_ = false;
    failures_.Clear(diagnostics::Failure::RevealOff);
}
