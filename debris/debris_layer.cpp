/*
 * Moves a fixed set of pieces on the GPU and draws them over the effect's picture, with the piece
 * state kept in textures from one frame to the next. Prepare must have returned true before Run:
 * it compiles the programs, takes the shared layer and creates two copies of the state and the
 * atlas. Run reads the copy named by copy_, writes the other one, flips copy_ and draws from the
 * new data. Failures come in two grades: a program that does not compile switches the layer off
 * until Release, while a missing tile texture only makes the draw visit every piece.
 */
#include "debris/debris_layer.h"

#include <cmath>
#include <string>

#include "diagnostics/log/log_output.h"
#include "framework/gl/scoped.h"
#include "framework/glsl/texts.h"

namespace {

// Both the width of the state targets and the viewport that updates them, so a simulation pass
// covers the whole 96 × 1 texture.
constexpr int kPieces = 96;
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;

// Texture units of the simulation program.
constexpr GLint kSimLayer = 0, kSimS0 = 1, kSimS1 = 2, kSimS2 = 3, kSimPhys = 4, kSimField = 5, kSimMotion = 6,
                kSimS3 = 7;
// Texture units of the atlas program.
constexpr GLint kAtlasLayer = 0, kAtlasPrev = 1, kAtlasS0 = 2, kAtlasS2 = 3;
// Texture units of the draw program.
constexpr GLint kDrawLayer = 0, kDrawAtlas = 1, kDrawS0 = 2, kDrawTiles = 6;
// Pixels per side of a binning tile: small enough that a tile holds few pieces, large enough
// that the binning pass costs little.
constexpr int kTileSize = 16;

const PassProgramText kSimProgram{"debris_sim", kDebrisSimFS};
const PassProgramText kAtlasProgram{"debris_atlas", kDebrisAtlasFS};
// This text is never compiled as it stands: WithShape adds a shape definition first, and the
// vertex text is kDebrisTileVS.
const PassProgramText kDrawProgram{"debris_draw", kDebrisDrawFS};
const PassProgramText kBinProgram{"debris_bin", kDebrisBinFS};
const PassProgramText kCopyProgram{"debris_copy", kDebrisCopyFS};

// Decides which draw programs exist. CompileDrawPrograms and DrawProgramsReady must both ask here:
// if the second expected a shape that the first skips, Prepare would find the set unready on every
// call and compile it again.
bool ShapeUsed(int shape) {
    for (const debris::MaterialPreset& preset : debris::kMaterialPresets)
        if (preset.mShape == shape) return true;
    return false;
}

// The draw text with its shape fixed: the definition goes right after the version line.
std::string WithShape(const char* fragment, int shape) {
    std::string text = fragment;
    // GLSL allows only comments and white space before the version directive, so the definition
    // cannot go in front. For shape 3 the inserted line reads #define DEBRIS_SHAPE 3.
    const size_t line = text.find('\n');
    text.insert(line == std::string::npos ? text.size() : line + 1,
                "#define DEBRIS_SHAPE " + std::to_string(shape) + "\n");
    return text;
}

}  // namespace

void DebrisLayer::DeclarePrograms(ProgramTable& table) const {
    DeclarePassProgram(table, kSimProgram);
    DeclarePassProgram(table, kAtlasProgram);
    DeclarePassProgram(table, kBinProgram);
    DeclarePassProgram(table, kCopyProgram);
    // Every shape, those no material uses today included: the table says what could compile.
    for (int shape = 0; shape < kShapes; ++shape)
        table.push_back({std::string(kDrawProgram.name) + "_shape" + std::to_string(shape), kDebrisTileVS,
                         WithShape(kDrawProgram.fragment, shape)});
}

// --- resources ------------------------------------------------------------------------------

bool DebrisLayer::Prepare(int width, int height) {
    // A size without area is refused before anything is compiled and without setting the latch, so
    // a later call with a real size can still succeed.
    if (width <= 0 || height <= 0) return false;
    if (!simProgram_.IsReady() || !atlasProgram_.IsReady() || !DrawProgramsReady() || !binProgram_.IsReady() ||
        !copyProgram_.IsReady()) {
        // setupFailed_ is tested first, so texts that did not compile are not tried again on each
        // frame; Release clears it.
        if (setupFailed_ || !CompilePrograms()) return false;
    }
    if (!TargetRegistry::Acquire(layer_, width, height, failures_)) return false;
    // One target can speak for all ten because CreateTargets leaves either the full set or none.
    const bool haveTargets = state_[0][0].HasFramebuffer();
    if (width == layerWidth_ && height == layerHeight_ && haveTargets) return true;
    // A failed allocation leaves setupFailed_ alone, unlike a failed compile, so the next call
    // tries again.
    if (!haveTargets && !CreateTargets()) return false;
    failures_.Clear(diagnostics::Failure::TargetAllocation);
    // On a resize with the targets present only these numbers change: state and atlas do not
    // depend on the render size, so the pieces live on. Run takes the aspect ratio from them.
    layerWidth_ = width;
    layerHeight_ = height;
    return true;
}

bool DebrisLayer::DrawProgramsReady() const {
    for (int shape = 0; shape < kShapes; ++shape)
        if (ShapeUsed(shape) && !drawProgram_[shape].IsReady()) return false;
    return true;
}

// Builds one program per used shape from the same fragment text. Each keeps its own uniform
// locations, since the linker may place or drop uniforms differently for each shape. The first
// failure ends the loop with earlier shapes still compiled; CompilePrograms then releases them.
bool DebrisLayer::CompileDrawPrograms(const char* fragment) {
    using D = DrawUniforms;
    for (int shape = 0; shape < kShapes; ++shape) {
        if (!ShapeUsed(shape)) continue;
        const std::string text = WithShape(fragment, shape);
        if (!drawProgram_[shape].Compile(kDrawProgram.name, kDebrisTileVS, text.c_str(),
                                         {{&D::lastDt, "lastDt"},
                                          {&D::aspect, "aspect"},
                                          {&D::ptime, "ptime"},
                                          {&D::mShape, "mShape"},
                                          {&D::viewOrigin, "viewOrigin"},
                                          {&D::viewSize, "viewSize"},
                                          {&D::tileSize, "tileSize"},
                                          {&D::tilesX, "tilesX"},
                                          {&D::allPieces, "allPieces"}},
                                         {{"fxTex", kDrawLayer},
                                          {"atlasTex", kDrawAtlas},
                                          {"s0Tex", kDrawS0 + 0},
                                          {"s1Tex", kDrawS0 + 1},
                                          {"s2Tex", kDrawS0 + 2},
                                          {"s3Tex", kDrawS0 + 3},
                                          {"tileTex", kDrawTiles}}))
            return false;
    }
    return true;
}

bool DebrisLayer::CompilePrograms() {
    // Slots 0, 1 and 2 are the simulation, atlas and draw texts, the numbers OverrideFragment
    // takes. Only the override's pointer is stored, so its text must stay alive until this runs,
    // and one set after the programs are ready has no effect before a Release.
    const char* const builtIn[3] = {kSimProgram.fragment, kAtlasProgram.fragment, kDrawProgram.fragment};
    const char* fragment[3];
    for (int p = 0; p < 3; ++p) fragment[p] = fragmentOverride_[p] ? fragmentOverride_[p] : builtIn[p];
    using S = SimUniforms;
    using A = AtlasUniforms;
    using B = BinUniforms;
    using C = CopyUniforms;
    // The chain stops at the first failure. ResolvePresetFields comes last because it looks up
    // locations in linked programs; it gets the chosen texts, overrides included.
    const bool ok =
        simProgram_.Compile(kSimProgram.name, fragment[0],
                            {{&S::useMotion, "useMotion"},
                             {&S::dt, "dt"},
                             {&S::amount, "amount"},
                             {&S::inertia, "inertia"},
                             {&S::seed, "seed"},
                             {&S::stage, "stage"},
                             {&S::aspect, "aspect"},
                             {&S::mCollide, "mCollide"},
                             {&S::mFloor, "mFloor"}},
                            {{"fxTex", kSimLayer},
                             {"s0Tex", kSimS0},
                             {"s1Tex", kSimS1},
                             {"s2Tex", kSimS2},
                             {"physTex", kSimPhys},
                             {"fieldTex", kSimField},
                             {"motionTex", kSimMotion},
                             {"s3Tex", kSimS3}}) &&
        atlasProgram_.Compile(
            kAtlasProgram.name, fragment[1], {{&A::aspect, "aspect"}},
            {{"fxTex", kAtlasLayer}, {"prevAtlas", kAtlasPrev}, {"s0Tex", kAtlasS0}, {"s2Tex", kAtlasS2}}) &&
        CompileDrawPrograms(fragment[2]) &&
        binProgram_.Compile(kBinProgram,
                            {{&B::lastDt, "lastDt"},
                             {&B::aspect, "aspect"},
                             {&B::mStretch, "mStretch"},
                             {&B::mExpand, "mExpand"},
                             {&B::mFlutA, "mFlutA"},
                             {&B::viewSize, "viewSize"},
                             {&B::tileSize, "tileSize"}},
                            {{"s0Tex", kDrawS0 + 0},
                             {"s1Tex", kDrawS0 + 1},
                             {"s2Tex", kDrawS0 + 2},
                             {"s3Tex", kDrawS0 + 3}}) &&
        copyProgram_.Compile(kCopyProgram, {{&C::viewOrigin, "viewOrigin"}, {&C::viewSize, "viewSize"}},
                             {{"fxTex", kDrawLayer}}) &&
        ResolvePresetFields(fragment[0], fragment[2]);
    if (ok) return true;
    // The programs that did compile go too, so no partial set stays behind the latch.
    simProgram_.Release();
    atlasProgram_.Release();
    for (auto& program : drawProgram_) program.Release();
    binProgram_.Release();
    copyProgram_.Release();
    setupFailed_ = true;
    failures_.Fail(diagnostics::Failure::DebrisOff);
    return false;
}

bool DebrisLayer::ResolvePresetFields(const char* simFragment, const char* drawFragment) {
    constexpr size_t kSlots = sizeof simPreset_ / sizeof simPreset_[0];
    // The location arrays have 32 slots each; a longer table would write past their end, so it
    // counts as a setup failure.
    if (debris::kPresetFieldCount > kSlots) return false;
    const std::string simSource = simFragment, drawSource = drawFragment;
    for (size_t f = 0; f < debris::kPresetFieldCount; ++f) {
        const debris::PresetField& field = debris::kPresetFields[f];
        simPreset_[f] = field.sim ? simProgram_.program().LookUp(field.name) : -1;
        // A location of -1 alone is no error, since the linker drops uniforms a program does not
        // use. It becomes one when the text does not even mention the name, which means that table
        // and shader disagree.
        if (field.sim && simPreset_[f] < 0 && !uniforms::SourceMentions(simSource, field.name))
            return uniforms::ReportUnknownName(kSimProgram.name, field.name);
        for (int shape = 0; shape < kShapes; ++shape) {
            drawPreset_[shape][f] =
                field.draw && drawProgram_[shape].IsReady() ? drawProgram_[shape].program().LookUp(field.name) : -1;
        }
        // The draw text is checked by name alone: a field can be active in one shape's program and
        // dropped from another's, so a missing location in a single shape proves nothing.
        if (field.draw && !uniforms::SourceMentions(drawSource, field.name))
            return uniforms::ReportUnknownName(kDrawProgram.name, field.name);
    }
    return true;
}

// Entry f of locations must belong to entry f of kPresetFields. A field the program does not take
// has -1 there, which OpenGL ignores in a uniform call.
void DebrisLayer::SendPresetFields(FrameState& gl, const debris::MaterialPreset& preset, const GLint* locations) const {
    for (size_t f = 0; f < debris::kPresetFieldCount; ++f)
        gl.Uniform(locations[f], preset.*(debris::kPresetFields[f].member));
}

bool DebrisLayer::CreateTargets() {
    // Copy 0 first, then copy 1; within a copy the four stages, then the atlas.
    for (int copy = 0; copy < 2; ++copy) {
        for (RenderTarget& stage : state_[copy]) {
            if (!AllocateTarget(stage, "debris state", kPieces, 1, GL_RGBA32F, false, failures_)) {
                ReleaseTargets();  // all ten or none: a partial set is never used
                return false;
            }
        }
        if (!AllocateTarget(atlas_[copy], "debris atlas", kAtlasWidth, kAtlasHeight, GL_RGBA8, false, failures_)) {
            ReleaseTargets();
            return false;
        }
    }
    // Every piece starts dead and every tile transparent.
    for (int copy = 0; copy < 2; ++copy) {
        // New texture storage has no defined contents, and the first frame reads one copy as the
        // state before it. copy_ keeps its value across a Release, so that can be either copy and
        // both are cleared.
        for (RenderTarget& stage : state_[copy]) stage.Clear();
        atlas_[copy].Clear();
    }
    return true;
}

// CreateTargets also calls this on a partial set, so some of the targets may never have been
// created.
void DebrisLayer::ReleaseTargets() {
    for (auto& copy : state_) {
        for (RenderTarget& stage : copy) stage.Release();
    }
    for (RenderTarget& atlas : atlas_) atlas.Release();
    tiles_.Release();
}

// Gives back what Prepare acquired and lifts the latch, so the next Prepare starts over. The
// override texts, clock_, frameCounter_ and copy_ keep their values.
void DebrisLayer::Release() {
    simProgram_.Release();
    for (auto& program : drawProgram_) program.Release();
    TargetRegistry::Release(layer_);
    atlasProgram_.Release();
    binProgram_.Release();
    copyProgram_.Release();
    ReleaseTargets();
    layerWidth_ = 0;
    layerHeight_ = 0;
    setupFailed_ = false;
    failures_.Clear(diagnostics::Failure::DebrisOff);
}

// --- passes ---------------------------------------------------------------------------------

void DebrisLayer::Run(FrameContext& frame) {
    // The row goes straight into kMaterialPresets as an index, so Run needs one in 0..9 and not
    // the -1 of "None". maskField must point to a target, since its texture is read here.
    Inputs in;
    in.row = frame.debris.row;
    in.amount = frame.debris.amount;
    in.collide = frame.debris.collide;
    in.ground = frame.debris.ground;
    in.inertia = frame.debris.inertia;
    in.physics = frame.physicsField;
    in.field = frame.maskField->texture();
    in.useMotion = frame.motionField != 0;
    in.motion = in.useMotion ? frame.motionField : in.field;
    const float aspect =
        layerHeight_ < 1 ? 1.7778f : static_cast<float>(layerWidth_) / static_cast<float>(layerHeight_);
    ++frameCounter_;
    // Frame 1 gives 1.61803 and frame 2 gives 2.23606. The remainder keeps the seed between 1 and
    // about 6164 however long the layer runs, so the float does not lose its fraction. The four
    // stages of a frame share one seed.
    const float seed = static_cast<float>(frameCounter_ % 9973) * 0.61803f + 1.f;
    // Wrapping keeps the clock small enough for a float to take up short frame steps: 4095.99 plus
    // 0.02 gives about 0.01.
    clock_ = std::fmod(clock_ + frame.frameStep, 4096.f);
    for (int stage = 0; stage < kStages; ++stage) SimPass(frame, in, stage, aspect, seed);
    AtlasPass(frame, aspect);
    // The flip belongs between these two passes: AtlasPass finds the new state under 1 - copy_,
    // DrawPass under copy_. With copy_ at 0 the stages write copy 1, the atlas pass reads it as 1
    // - 0, and the draw reads it as copy 1.
    copy_ = 1 - copy_;
    DrawPass(frame, in.row, aspect);
}

void DebrisLayer::SimPass(const FrameContext& frame, const Inputs& in, int stage, float aspect, float seed) {
    const debris::MaterialPreset& preset = debris::kMaterialPresets[in.row];
    const auto controls = debris::DeriveControlValues(preset, in.amount, in.collide, in.ground, in.inertia);
    // Each stage reads the old copy, so stage 2 sees last frame's stage 0 and not the one written
    // moments ago. Sampling a texture while rendering into it is undefined in OpenGL; the second
    // copy prevents that.
    RenderTarget(&current)[kStages] = state_[copy_];
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(state_[1 - copy_][stage].framebuffer());
    gl.Viewport(0, 0, kPieces, 1);
    gl.UseProgram(simProgram_.program());
    gl.BindTexture(kSimLayer, layer_.target()->texture());
    gl.BindTexture(kSimS0, current[0].texture());
    gl.BindTexture(kSimS1, current[1].texture());
    gl.BindTexture(kSimS2, current[2].texture());
    gl.BindTexture(kSimPhys, in.physics);
    gl.BindTexture(kSimField, in.field);
    // Without a motion field the mask field stands in; useMotion = 0 keeps it unread.
    gl.BindTexture(kSimMotion, in.useMotion ? in.motion : in.field);
    gl.BindTexture(kSimS3, current[3].texture());
    const SimUniforms& u = simProgram_.u;
    gl.Uniform(u.useMotion, in.useMotion ? 1.f : 0.f);
    gl.Uniform(u.dt, frame.frameStep);
    gl.Uniform(u.amount, controls.amount);
    gl.Uniform(u.inertia, controls.inertia);
    gl.Uniform(u.seed, seed);
    gl.Uniform(u.stage, static_cast<float>(stage));
    gl.Uniform(u.aspect, aspect);
    SendPresetFields(gl, preset, simPreset_);
    // Sent after the preset fields, so that the product of the Collide control and the preset's
    // value stands even if the table also sends mCollide.
    gl.Uniform(u.mCollide, controls.mCollide);
    gl.Uniform(u.mFloor, controls.mFloor);
    frame.Draw("debris simulation");
}

void DebrisLayer::AtlasPass(const FrameContext& frame, float aspect) {
    // Runs before the flip: the "other" copies hold the state just written.
    const int written = 1 - copy_;
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(atlas_[written].framebuffer());
    gl.Viewport(0, 0, kAtlasWidth, kAtlasHeight);
    gl.UseProgram(atlasProgram_.program());
    gl.BindTexture(kAtlasLayer, layer_.target()->texture());
    gl.BindTexture(kAtlasPrev, atlas_[copy_].texture());
    gl.BindTexture(kAtlasS0, state_[written][0].texture());
    gl.BindTexture(kAtlasS2, state_[written][2].texture());
    gl.Uniform(atlasProgram_.u.aspect, aspect);
    frame.Draw("debris atlas");
}

bool DebrisLayer::BinPass(const FrameContext& frame, int row, float aspect, int tilesX, int tilesY) {
    // The texture is remade when the tile counts change, not at each new size: widths 1905 to 1920
    // all give 120 tiles. After a failure the next frame tries again.
    if ((tiles_.width() != tilesX || tiles_.height() != tilesY || !tiles_.HasFramebuffer()) &&
        !AllocateTarget(tiles_, "debris tiles", tilesX, tilesY, GL_RGBA32F, false, failures_,
                        diagnostics::Failure::TileAllocation))
        return false;
    failures_.Clear(diagnostics::Failure::TileAllocation);
    const debris::MaterialPreset& preset = debris::kMaterialPresets[row];
    const RenderTarget(&state)[kStages] = state_[copy_];
    FrameState& gl = *frame.gl;
    gl.BindFramebuffer(tiles_.framebuffer());
    gl.Viewport(0, 0, tilesX, tilesY);
    gl.UseProgram(binProgram_.program());
    for (int s = 0; s < kStages; ++s) gl.BindTexture(kDrawS0 + s, state[s].texture());
    const BinUniforms& u = binProgram_.u;
    gl.Uniform(u.lastDt, frame.frameStep);
    gl.Uniform(u.aspect, aspect);
    gl.Uniform(u.mStretch, preset.mStretch);
    gl.Uniform(u.mExpand, preset.mExpand);
    gl.Uniform(u.mFlutA, preset.mFlutA);
    // The true size in pixels, not the tile count times 16: for a height of 1080, 68 tiles span
    // 1088 pixels and the last row sticks out by 8.
    gl.Uniform(u.viewSize, static_cast<float>(frame.hostViewport[2]), static_cast<float>(frame.hostViewport[3]));
    gl.Uniform(u.tileSize, static_cast<float>(kTileSize));
    frame.Draw("debris binning");
    return true;
}

void DebrisLayer::DrawPass(const FrameContext& frame, int row, float aspect) {
    // Rounds up so that a partial tile at the edge is covered: 1920 × 1080 gives 1935 / 16 = 120
    // and 1095 / 16 = 68. A zero width or height gives 0 tiles, and the pass ends before it
    // touches the host framebuffer.
    const int tilesX = (frame.hostViewport[2] + kTileSize - 1) / kTileSize;
    const int tilesY = (frame.hostViewport[3] + kTileSize - 1) / kTileSize;
    if (tilesX < 1 || tilesY < 1) return;
    const bool binned = BinPass(frame, row, aspect, tilesX, tilesY);
    const debris::MaterialPreset& preset = debris::kMaterialPresets[row];
    const RenderTarget(&state)[kStages] = state_[copy_];
    const float origin[2] = {static_cast<float>(frame.hostViewport[0]), static_cast<float>(frame.hostViewport[1])};
    const float size[2] = {static_cast<float>(frame.hostViewport[2]), static_cast<float>(frame.hostViewport[3])};
    FrameState& gl = *frame.gl;
    // BinPass may have bound its own framebuffer and a viewport of one pixel per tile, so the
    // host's must come back before the copy.
    gl.BindHostFramebuffer();
    gl.HostViewport();

    // The effect's picture everywhere; the draw below overwrites only the tiles with a piece.
    gl.UseProgram(copyProgram_.program());
    gl.BindTexture(kDrawLayer, layer_.target()->texture());
    gl.Uniform(copyProgram_.u.viewOrigin, origin[0], origin[1]);
    gl.Uniform(copyProgram_.u.viewSize, size[0], size[1]);
    frame.Draw("debris copy");

    const int shape = preset.mShape >= 0 && preset.mShape < kShapes ? preset.mShape : 0;
    auto& program = drawProgram_[shape];
    gl.UseProgram(program.program());
    // Unit 0 still holds the layer from the copy, and this program's fxTex reads the same unit, so
    // only the other textures are bound.
    gl.BindTexture(kDrawAtlas, atlas_[copy_].texture());
    // Repeated although BinPass uses the same units, because it returns before binding them when
    // the tile texture cannot be allocated.
    for (int s = 0; s < kStages; ++s) gl.BindTexture(kDrawS0 + s, state[s].texture());
    gl.BindTexture(kDrawTiles, binned ? tiles_.texture() : 0);
    const DrawUniforms& u = program.u;
    gl.Uniform(u.lastDt, frame.frameStep);
    gl.Uniform(u.aspect, aspect);
    gl.Uniform(u.ptime, clock_);
    SendPresetFields(gl, preset, drawPreset_[shape]);
    gl.UniformInt(u.mShape, preset.mShape);
    gl.Uniform(u.viewOrigin, origin[0], origin[1]);
    gl.Uniform(u.viewSize, size[0], size[1]);
    gl.Uniform(u.tileSize, static_cast<float>(kTileSize));
    gl.UniformInt(u.tilesX, tilesX);
    gl.Uniform(u.allPieces, binned ? 0.f : 1.f);
    // One quad instance per tile: 120 × 68 = 8160 at 1920 × 1080.
    gl.DrawQuadInstances(frame.quad, tilesX * tilesY, "debris draw");
}
