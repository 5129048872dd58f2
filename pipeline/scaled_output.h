// The scaled output stage: for very large outputs the effect pass draws into a shared target
// at the render size, and the upscale pass stretches it over the host viewport. The upscale
// program is compiled on first use behind a failure latch.
#pragma once

#include "framework/gl/render_target.h"
#include "framework/gl/stage_program.h"
#include "pipeline/stage.h"

class ScaledOutput : public Stage {
public:
    void DeclarePrograms(ProgramTable& table) const override;
    bool Compile() override { return true; }  // on first use, by Prepare
    // The program and the shared target at the render size; false means direct output.
    bool Prepare(int width, int height) override;
    RenderTarget* target() const { return target_.target(); }
    // With the host framebuffer bound and the host viewport set.
    void Run(FrameContext& frame) override;
    void Release() override;

private:
    StageProgram<NoUniforms> program_;
    SharedTargetRef target_;
    bool failed_ = false;
    diagnostics::FailureLatch failures_;
};
