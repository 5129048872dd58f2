// The scaled output stage: for very large outputs the effect pass draws into a shared target
// at the render size, and the upscale pass stretches it over the host viewport. The upscale
// program is compiled on first use behind a failure latch.
#pragma once

#include "framework/gl/stage_program.h"
#include "pipeline/frame_context.h"
#include "framework/gl/render_target.h"

class ScaledOutput {
public:
    // The program and the shared target at the render size; false means direct output.
    bool Prepare(int width, int height);
    RenderTarget* target() const { return target_.target(); }
    // With the host framebuffer bound and the host viewport set.
    void Run(const FrameContext& frame);
    void Release();
    bool failed() const { return failed_; }

private:
    struct Uniforms {};
    StageProgram<Uniforms> program_;
    SharedTargetRef target_;
    int width_ = 0, height_ = 0;
    bool failed_ = false;
};
