// Whether the debris layer runs in a frame, and the resources it needs: three programs
// compiled on first use behind a failure latch, the shared debris layer at the render size,
// and the state and atlas targets, which do not depend on the render size.
#include "debris/materials.h"
#include "ffgl/scoped.h"
#include "framework/fx_base.h"
#include "framework/glsl/texts.h"

namespace {

constexpr int kPieces = 96;
constexpr int kAtlasWidth = 384, kAtlasHeight = 256;

}  // namespace

bool FXBase::DebrisRuns(const FrameContext& frame) {
    if (debris::MaterialRowFor(ParamValue("Material"), autoMaterial_) < 0) return false;
    if (!(ParamValue("Debris") > debris::kDebrisThreshold)) return false;
    return DebrisResourceCheck(frame.renderWidth, frame.renderHeight);
}

bool FXBase::DebrisResourceCheck(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (!debrisSimProgram_.IsReady() || !debrisAtlasProgram_.IsReady() || !debrisDrawProgram_.IsReady()) {
        if (debrisSetupFailed_ || !CompileDebrisPrograms()) return false;
    }
    if (!TargetRegistry::Acquire(debrisLayer_, width, height)) return false;
    const bool haveTargets = debrisState_[0][0].HasFramebuffer();
    if (width == debrisLayerWidth_ && height == debrisLayerHeight_ && haveTargets) return true;
    if (!haveTargets && !CreateDebrisTargets()) return false;
    debrisLayerWidth_ = width;
    debrisLayerHeight_ = height;
    return true;
}

bool FXBase::CompileDebrisPrograms() {
    const char* const builtIn[3] = {kDebrisSimFS, kDebrisAtlasFS, kDebrisDrawFS};
    ShaderProgram* programs[3] = {&debrisSimProgram_, &debrisAtlasProgram_, &debrisDrawProgram_};
    for (int p = 0; p < 3; ++p) {
        const char* fragment = debrisFragmentOverride_[p] ? debrisFragmentOverride_[p] : builtIn[p];
        if (programs[p]->Compile(kPassThroughVS, nullptr, fragment)) continue;
        for (ShaderProgram* program : programs) program->Release();
        debrisSetupFailed_ = true;
        return false;
    }
    return true;
}

bool FXBase::CreateDebrisTargets() {
    // Copy 0 first, then copy 1; within a copy the four stages, then the atlas.
    for (int copy = 0; copy < 2; ++copy) {
        for (RenderTarget& stage : debrisState_[copy]) {
            if (!stage.Create(kPieces, 1, GL_RGBA32F)) {
                ReleaseDebrisTargets();  // all ten or none: a partial set is never used
                return false;
            }
        }
        if (!debrisAtlas_[copy].Create(kAtlasWidth, kAtlasHeight, GL_RGBA8)) {
            ReleaseDebrisTargets();
            return false;
        }
    }
    // Every piece starts dead and every tile transparent.
    for (int copy = 0; copy < 2; ++copy) {
        for (RenderTarget& stage : debrisState_[copy]) {
            ffgl::ScopedViewport viewport(0, 0, kPieces, 1);
            stage.Clear();
        }
        ffgl::ScopedViewport viewport(0, 0, kAtlasWidth, kAtlasHeight);
        debrisAtlas_[copy].Clear();
    }
    return true;
}

void FXBase::ReleaseDebrisTargets() {
    for (auto& copy : debrisState_) {
        for (RenderTarget& stage : copy) stage.Release();
    }
    for (RenderTarget& atlas : debrisAtlas_) atlas.Release();
}
