// The debris layer stage: 96 pieces simulated and drawn on the GPU. The effect pass draws into
// the shared layer at the render size; then four simulation passes (one per state stage), the
// atlas pass, the flip of the current copy, binning and the draw pass into the host framebuffer. Its
// programs are compiled on first use behind one failure latch. Before the draw, a binning pass
// marks per screen tile the pieces that can reach it; the effect's picture is copied into the
// host framebuffer and the draw then shades only the tiles that hold a piece, each pixel
// visiting only that tile's pieces.
#pragma once

#include "debris/materials.h"
#include "framework/gl/render_target.h"
#include "framework/gl/stage_program.h"
#include "pipeline/stage.h"

class DebrisLayer : public Stage {
public:
    static constexpr int kStages = 4;

    // The simulation, atlas, binning and copy programs and one draw program per piece shape.
    void DeclarePrograms(ProgramTable& table) const override;
    bool Compile() override { return true; }  // on first use, by Prepare
    // The resource check: programs, the shared layer at this size, the state and atlas targets.
    bool Prepare(int width, int height) override;
    RenderTarget* layer() const { return layer_.target(); }
    // After the effect pass, with the host framebuffer bound: simulation, atlas, draw. Reads
    // the frame's debris controls and the mask, motion and physics fields.
    void Run(FrameContext& frame) override;
    void Release() override;

    const RenderTarget& stateTarget(int stage) const { return state_[copy_][stage]; }
    const RenderTarget& atlasTarget() const { return atlas_[copy_]; }
    int frameCounter() const { return frameCounter_; }
    float clock() const { return clock_; }
    bool setupFailed() const { return setupFailed_; }
    void OverrideFragment(int program, const char* text) { fragmentOverride_[program] = text; }

private:
    // What the simulation reads from the rest of the frame.
    struct Inputs {
        int row = 0;  // material preset row
        float amount = 0.f, collide = 1.f, ground = 1.f, inertia = 1.f;
        GLuint physics = 0, field = 0, motion = 0;
        bool useMotion = false;
    };

    bool CompilePrograms();
    bool CompileDrawPrograms(const char* fragment);
    bool CreateTargets();
    void ReleaseTargets();
    void SimPass(const FrameContext& frame, const Inputs& in, int stage, float aspect, float seed);
    void AtlasPass(const FrameContext& frame, float aspect);
    void DrawPass(const FrameContext& frame, int row, float aspect);
    // Fills tiles_ (tilesX × tilesY) for the draw; false when the draw must visit every piece.
    bool BinPass(const FrameContext& frame, int row, float aspect, int tilesX, int tilesY);

    struct SimUniforms {
        GLint useMotion = -1, dt = -1, amount = -1, inertia = -1, seed = -1, stage = -1, aspect = -1, mCollide = -1,
              mFloor = -1;
    };
    struct AtlasUniforms {
        GLint aspect = -1;
    };
    struct DrawUniforms {
        GLint lastDt = -1, aspect = -1, ptime = -1, mShape = -1, viewOrigin = -1, viewSize = -1, tileSize = -1,
              tilesX = -1, allPieces = -1;
    };
    struct CopyUniforms {
        GLint viewOrigin = -1, viewSize = -1;
    };
    struct BinUniforms {
        GLint lastDt = -1, aspect = -1, mStretch = -1, mExpand = -1, mFlutA = -1, viewSize = -1, tileSize = -1;
    };
    // Per preset field: its location in the simulation and in the draw program (-1: not sent).
    bool ResolvePresetFields(const char* simFragment, const char* drawFragment);
    void SendPresetFields(FrameState& gl, const debris::MaterialPreset& preset, const GLint* locations) const;

    StageProgram<SimUniforms> simProgram_;
    // One draw program per piece shape a material uses: a shape chosen by a uniform would run
    // every shape's code under a lane mask on software rasterisers.
    static constexpr int kShapes = 9;
    StageProgram<DrawUniforms> drawProgram_[kShapes];
    StageProgram<AtlasUniforms> atlasProgram_;
    StageProgram<BinUniforms> binProgram_;
    StageProgram<CopyUniforms> copyProgram_;
    RenderTarget tiles_;  // per screen tile of the draw, a bit for each piece that can reach it
    GLint simPreset_[32] = {};
    GLint drawPreset_[kShapes][32] = {};
    bool DrawProgramsReady() const;
    SharedTargetRef layer_;
    RenderTarget state_[2][kStages];  // [copy][stage], 96 × 1 RGBA32F
    RenderTarget atlas_[2];           // [copy], 384 × 256 RGBA8
    float clock_ = 0.f;
    int frameCounter_ = 0;
    int copy_ = 0;  // the copy holding the newest state and atlas
    int layerWidth_ = 0, layerHeight_ = 0;
    bool setupFailed_ = false;
    diagnostics::FailureLatch failures_;
    const char* fragmentOverride_[3] = {nullptr, nullptr, nullptr};
};
