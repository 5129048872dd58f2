// The debris sequence of a frame: four simulation passes (one per state stage), the atlas
// pass, the flip of the current copy, and the draw pass into the host framebuffer.
#include <cmath>

#include "debris/materials.h"
#include "ffgl/scoped.h"
#include "framework/fx_base.h"

namespace {

// debris_resources.cpp creates the targets from constants of its own with these same values. They
// must change together: a smaller viewport here would leave part of a texture with old contents.
constexpr int kPieces = 96;
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;
// The array references in the passes bind to rows of exactly this length, so a count that differs
// from the member's does not compile.
constexpr int kStages = 4;

// Texture units of the simulation program.
constexpr GLuint kSimLayer = 0, kSimS0 = 1, kSimS1 = 2, kSimS2 = 3, kSimPhys = 4, kSimField = 5, kSimMotion = 6,
                 kSimS3 = 7;
// Texture units of the atlas program.
constexpr GLuint kAtlasLayer = 0, kAtlasPrev = 1, kAtlasS0 = 2, kAtlasS2 = 3;
// Texture units of the draw program.
constexpr GLuint kDrawLayer = 0, kDrawAtlas = 1, kDrawS0 = 2;

// Walks the preset table and sets by name the fields flagged for this program. mShape cannot be
// among them, since the table holds float members only; the draw pass sends that int itself.
void SendPresetFields(ShaderProgram& program, const debris::MaterialPreset& preset, bool sim) {
    for (size_t f = 0; f < debris::kPresetFieldCount; ++f) {
        const debris::PresetField& field = debris::kPresetFields[f];
        if (sim ? field.sim : field.draw) program.SetFloat(field.name, preset.*field.member);
    }
}

}  // namespace

// Needs DebrisRuns to have returned true for this frame, since the passes use the programs, layer
// and targets it prepares. The draw pass binds no framebuffer: it draws into the one in force once
// the scoped bindings of the earlier passes have ended.
void FXBase::DebrisSequence(const FrameContext& frame) {
    const float aspect = debrisLayerHeight_ < 1
                             ? 1.7778f
                             : static_cast<float>(debrisLayerWidth_) / static_cast<float>(debrisLayerHeight_);
    const int row = debris::MaterialRowFor(ParamValue("Material"), autoMaterial_);
    if (row < 0) return;  // DebrisRuns has said no already; kept for a caller out of order
    // Counter and clock move only after the row check, so a frame without a material does not
    // advance them.
    ++debrisFrameCounter_;
    // The sequence starts again after 9973 frames: frame 9972 gives about 6164, and frame 9973 has
    // remainder 0 and gives 1.
    const float seed = static_cast<float>(debrisFrameCounter_ % 9973) * 0.61803f + 1.f;
    debrisClock_ = std::fmod(debrisClock_ + frameStep_, 4096.f);
    for (int stage = 0; stage < kStages; ++stage) DebrisSimPass(stage, row, aspect, seed);
    DebrisAtlasPass(aspect);
    // With debrisCopy_ at 1 the passes above have written copy 0; from here on that is the copy
    // the draw reads, and the next frame's simulation too.
    debrisCopy_ = 1 - debrisCopy_;
    DebrisDrawPass(frame, row, aspect);
}

// Updates one stage for all pieces from the four stages of the old copy. That copy stays untouched
// until the flip, so the result does not depend on which stage runs first.
void FXBase::DebrisSimPass(int stage, int row, float aspect, float seed) {
    const debris::MaterialPreset& preset = debris::kMaterialPresets[row];
    const auto controls = debris::DeriveControlValues(preset, ParamValue("Debris"), ParamValue("Collide", 1.f),
                                                      ParamValue("Ground", 1.f), ParamValue("Inertia", 1.f));
    RenderTarget(&current)[kStages] = debrisState_[debrisCopy_];
    // The scoped objects need names: a named one lives to the end of the function, past DrawQuad,
    // while an unnamed one would be destroyed at its own semicolon.
    ffgl::ScopedFramebuffer bind(debrisState_[1 - debrisCopy_][stage].framebuffer());
    ffgl::ScopedViewport viewport(0, 0, kPieces, 1);
    ScopedProgram use(debrisSimProgram_);
    ffgl::ScopedTexture layer(kSimLayer, debrisLayer_.target()->texture());
    ffgl::ScopedTexture s0(kSimS0, current[0].texture());
    ffgl::ScopedTexture s1(kSimS1, current[1].texture());
    ffgl::ScopedTexture s2(kSimS2, current[2].texture());
    ffgl::ScopedTexture phys(kSimPhys, physics_.newest().texture());
    ffgl::ScopedTexture field(kSimField, smoothedField_.newest().texture());
    // Without a motion field the mask field stands in; useMotion = 0 keeps it unread.
    ffgl::ScopedTexture motion(kSimMotion,
                               motionEnabled_ ? motionField_.newest().texture() : smoothedField_.newest().texture());
    ffgl::ScopedTexture s3(kSimS3, current[3].texture());
    ShaderProgram& p = debrisSimProgram_;
    p.SetInt("fxTex", static_cast<int>(kSimLayer));
    p.SetInt("s0Tex", static_cast<int>(kSimS0));
    p.SetInt("s1Tex", static_cast<int>(kSimS1));
    p.SetInt("s2Tex", static_cast<int>(kSimS2));
    p.SetInt("physTex", static_cast<int>(kSimPhys));
    p.SetInt("fieldTex", static_cast<int>(kSimField));
    p.SetInt("motionTex", static_cast<int>(kSimMotion));
    p.SetInt("s3Tex", static_cast<int>(kSimS3));
    p.SetFloat("useMotion", motionEnabled_ ? 1.f : 0.f);
    p.SetFloat("dt", frameStep_);
    p.SetFloat("amount", controls.amount);
    p.SetFloat("inertia", controls.inertia);
    p.SetFloat("seed", seed);
    p.SetFloat("stage", static_cast<float>(stage));
    p.SetFloat("aspect", aspect);
    SendPresetFields(p, preset, true);
    // Must follow SendPresetFields: should the table also send mCollide, the later call wins, and
    // the Collide control has to be part of the value.
    p.SetFloat("mCollide", controls.mCollide);
    p.SetFloat("mFloor", controls.mFloor);
    DrawQuad();
}

void FXBase::DebrisAtlasPass(float aspect) {
    // Runs before the flip: the "other" copies hold the state just written.
    const int written = 1 - debrisCopy_;
    ffgl::ScopedFramebuffer bind(debrisAtlas_[written].framebuffer());
    ffgl::ScopedViewport viewport(0, 0, kAtlasWidth, kAtlasHeight);
    ScopedProgram use(debrisAtlasProgram_);
    ffgl::ScopedTexture layer(kAtlasLayer, debrisLayer_.target()->texture());
    // The previous atlas is an input to the new one, so it has to be the copy that is not bound as
    // the render target.
    ffgl::ScopedTexture prev(kAtlasPrev, debrisAtlas_[debrisCopy_].texture());
    ffgl::ScopedTexture s0(kAtlasS0, debrisState_[written][0].texture());
    ffgl::ScopedTexture s2(kAtlasS2, debrisState_[written][2].texture());
    ShaderProgram& p = debrisAtlasProgram_;
    p.SetInt("fxTex", static_cast<int>(kAtlasLayer));
    p.SetInt("prevAtlas", static_cast<int>(kAtlasPrev));
    p.SetInt("s0Tex", static_cast<int>(kAtlasS0));
    p.SetInt("s2Tex", static_cast<int>(kAtlasS2));
    p.SetFloat("aspect", aspect);
    DrawQuad();
}

void FXBase::DebrisDrawPass(const FrameContext& frame, int row, float aspect) {
    const debris::MaterialPreset& preset = debris::kMaterialPresets[row];
    // Valid only after the flip, when debrisCopy_ names the copy just written; before it, the draw
    // would show the frame before.
    const RenderTarget(&state)[kStages] = debrisState_[debrisCopy_];
    // Takes the origin as well as the size, so a host viewport that does not start at 0, 0 is
    // kept.
    ffgl::ScopedViewport viewport(frame.hostViewport[0], frame.hostViewport[1], frame.hostViewport[2],
                                  frame.hostViewport[3]);
    ScopedProgram use(debrisDrawProgram_);
    ffgl::ScopedTexture layer(kDrawLayer, debrisLayer_.target()->texture());
    ffgl::ScopedTexture atlas(kDrawAtlas, debrisAtlas_[debrisCopy_].texture());
    ffgl::ScopedTexture s0(kDrawS0 + 0, state[0].texture());
    ffgl::ScopedTexture s1(kDrawS0 + 1, state[1].texture());
    ffgl::ScopedTexture s2(kDrawS0 + 2, state[2].texture());
    ffgl::ScopedTexture s3(kDrawS0 + 3, state[3].texture());
    ShaderProgram& p = debrisDrawProgram_;
    p.SetInt("fxTex", static_cast<int>(kDrawLayer));
    p.SetInt("atlasTex", static_cast<int>(kDrawAtlas));
    p.SetInt("s0Tex", static_cast<int>(kDrawS0 + 0));
    p.SetInt("s1Tex", static_cast<int>(kDrawS0 + 1));
    p.SetInt("s2Tex", static_cast<int>(kDrawS0 + 2));
    p.SetInt("s3Tex", static_cast<int>(kDrawS0 + 3));
    p.SetFloat("lastDt", frameStep_);
    p.SetFloat("aspect", aspect);
    p.SetFloat("ptime", debrisClock_);
    SendPresetFields(p, preset, false);
    p.SetInt("mShape", preset.mShape);
    DrawQuad();
}
