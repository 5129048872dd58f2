// The body physics stage: optical flow of the soft mask gives the body velocity, and a damped
// spring driven by it gives an inertial displacement that lags and overshoots. For very large
// outputs the displacement is also low-passed once per frame into the inertia field.
#pragma once

#include "framework/gl/render_target.h"
#include "framework/gl/stage_program.h"
#include "pipeline/stage.h"

class BodyPhysics : public Stage {
public:
    // Whether the effect rides the inertia: then the low-pass program and the inertia field
    // exist. Set before the GL initialisation.
    void SetInertiaField(bool on) { withInertiaField_ = on; }

    void DeclarePrograms(ProgramTable& table) const override;
    bool Compile() override;
    // The physics and spring pairs (cleared) and, with the inertia ride, the inertia field.
    bool Prepare(int width, int height) override;
    // Reads the mask field: the tracked signal's differences once per texel, then one pass
    // writing both halves of the state (spring and physics field) through two render targets;
    // for very large outputs the low-pass into the inertia field. Publishes the physics field.
    void Run(FrameContext& frame) override;
    void Release() override;

    TargetPair& physics() { return physics_; }
    RenderTarget& inertiaField() { return inertiaField_; }

private:
    void RunInertiaLowPass(const FrameContext& frame);
    // Each kind of failure of this stage said once, again only after it cleared.
    diagnostics::FailureLatch failures_;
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
    bool withInertiaField_ = false;
};
