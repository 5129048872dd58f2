// The body physics stage: optical flow of the soft mask gives the body velocity, and a damped
// spring driven by it gives an inertial displacement that lags and overshoots. For very large
// outputs the displacement is also low-passed once per frame into the inertia field.
#pragma once

#include "framework/gl/stage_program.h"
#include "pipeline/frame_context.h"
#include "framework/gl/render_target.h"

class BodyPhysics {
public:
    bool CompilePhysicsProgram();
    bool CompileInertiaProgram();
    // The physics and spring pairs (cleared) and, with `inertiaField`, the inertia field.
    bool PrepareField(int width, int height, bool inertiaField);
    // The tracked signal's differences once per texel, then one pass writing both halves of
    // the state (spring and physics field) through two render targets.
    void Run(const FrameContext& frame, const RenderTarget& field, float inertia);
    void RunInertiaLowPass(const FrameContext& frame);
    void Release();

    TargetPair& physics() { return physics_; }
    RenderTarget& inertiaField() { return inertiaField_; }

private:
    void FlowSignalPass(const FrameContext& frame, const RenderTarget& field);
    void PhysicsPass(const FrameContext& frame, const RenderTarget& field, float inertia);

    struct PhysicsUniforms {
        GLint fieldTexel = -1, dt = -1, warm = -1, inertia = -1, signalPad = -1;
    };
    struct FlowSignalUniforms {
        GLint fieldTexel = -1, signalPad = -1;
    };
    struct InertiaUniforms {
        GLint aspYX = -1;
    };

    StageProgram<PhysicsUniforms> physicsProgram_;
    TargetPair physics_;
    RenderTarget inertiaField_;
    StageProgram<InertiaUniforms> inertiaProgram_;
    TargetPair spring_;  // shares physics_.index: both pairs flip together
    StageProgram<FlowSignalUniforms> flowSignalProgram_;
    RenderTarget flowSignal_;  // RGBA32F: the tracked signal's differences, once per texel
    int warmup_ = 0;
};
