/*
 * Stretches a shared render-size target over the host viewport with one textured draw. Prepare
 * readies the program and acquires the target, and the effect pass has to fill target() before Run
 * samples it.
 */
#include "pipeline/scaled_output.h"

#include "diagnostics/log/log_output.h"
#include "framework/glsl/texts.h"

namespace {
constexpr GLint kUnitSource = 0;
const PassProgramText kUpscaleProgram{"upscale", kUpscaleFS};
}  // namespace

void ScaledOutput::DeclarePrograms(ProgramTable& table) const { DeclarePassProgram(table, kUpscaleProgram); }

bool ScaledOutput::Prepare(int width, int height) {
    // After one failed compile, failed_ keeps later frames from compiling and reporting again;
    // Release clears it, so the next Prepare tries once more.
    if (!program_.IsReady() && !failed_ && !program_.Compile(kUpscaleProgram, {}, {{"src", kUnitSource}})) {
        failed_ = true;
        failures_.Fail(diagnostics::Failure::ScaledOutputOff);
    }
    // A failed set-up falls back to direct output at the full host size for this frame.
    return program_.IsReady() && TargetRegistry::Acquire(target_, width, height, failures_);
}

void ScaledOutput::Run(FrameContext& frame) {
    RenderTarget* target = target_.target();
    if (!target) return;
    frame.gl->UseProgram(program_.program());
    frame.gl->BindTexture(kUnitSource, target->texture());
    frame.Draw("upscale");
}

void ScaledOutput::Release() {
    program_.Release();
    TargetRegistry::Release(target_);
    failed_ = false;
    failures_.Clear(diagnostics::Failure::ScaledOutputOff);
}
