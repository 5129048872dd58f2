#include "framework/fx_base.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "diagnostics/log/failures.h"
#include "diagnostics/log/log_output.h"
#include "ffgl/dispatcher.h"
#include "framework/framework_params.h"
#include "framework/glsl/texts.h"
#include "framework/shader_assembly.h"

namespace {

using framework_params::Group;

bool Declared(const char* name, framework_params::Group group) {
    for (const auto& d : framework_params::Table())
        if (d.group == group && std::string(d.name) == name) return true;
    return false;
}

std::string DisplayNameOf(const std::string& name) {
    std::string display = name;
    std::replace(display.begin(), display.end(), '_', ' ');
    return display;
}

}  // namespace

FXBase::FXBase()
    : allStages_{&mask_, &motion_, &physics_, &scaled_, &debris_},
      fieldStages_{&mask_, &physics_},
      outputStages_{&scaled_, &debris_} {
    perf_.SetPluginName(ffgl::RegisteredPluginName());
    SetMinInputs(1);
    SetMaxInputs(1);
}

FXBase::~FXBase() = default;

ProgramTable FXBase::Programs() const {
    ProgramTable table;
    for (int v = 0; v < EffectVariantCount(); ++v)
        table.push_back({v == 0 ? "effect" : "effect_variant" + std::to_string(v), EffectVertexSource(),
                         EffectFragmentSource(v)});
    for (const Stage* stage : allStages_) stage->DeclarePrograms(table);
    return table;
}

void FXBase::SetupEffect(const std::string& shaderBody, int make3D, int autoMaterial, int maskPreset) {
    autoMaterial_ = std::clamp(autoMaterial, 0, 9);

    const bool ownMotion = FindParam("Motion_Sens") != nullptr;
    motionEnabled_ = !ownMotion;
    motionReveal_ = !ownMotion;
    genericInertia_ = assembly::UsesGenericInertia(shaderBody);
    physics_.SetInertiaField(genericInertia_);
    fieldStages_ = {&mask_};
    if (motionEnabled_) fieldStages_.push_back(&motion_);
    fieldStages_.push_back(&physics_);

    // Only the effect's own controls are declared at this point; those without a panel group
    // are listed under the effect's.
    for (size_t i = 0; i < ParamCount(); ++i)
        if (ParamAt(i)->group().empty()) ParamAt(i)->setGroup(framework_params::kEffectSection);
    for (const auto& decl : framework_params::Table()) {
        if (decl.group == Group::Motion && ownMotion) continue;
        if (decl.group == Group::Studio3D && make3D == 0) continue;
        std::unique_ptr<ffgl::Param> param;
        if (!decl.isOption) {
            param = ffgl::ParamRange::Create(decl.name, decl.defaultValue, decl.min, decl.max);
        } else {
            int index = decl.defaultIndex;
            if (std::string(decl.name) == "Scope") index = framework_params::ScopeDefault(maskPreset);
            if (std::string(decl.name) == "Mask_Source") index = framework_params::MaskSourceDefault(maskPreset);
            param = ffgl::ParamOption::Create(decl.name, {decl.labels.begin(), decl.labels.end()}, index);
        }
        param->setGroup(decl.section);
        AddParam(std::move(param));
    }
    for (size_t i = 0; i < ParamCount(); ++i) ParamAt(i)->setDisplayName(DisplayNameOf(ParamAt(i)->name()));

    SetFragmentShaderCode(
        assembly::AssembleFragmentCode(shaderBody, genericInertia_, make3D != 0, motionReveal_));
    // Variants without the work a frame's controls can leave idle, so an idle feature costs
    // nothing even where a uniform branch still runs both sides (software rasterisers): one for
    // each combination of what this effect can leave out. The volume shading is part of the look
    // only for an effect that declares its Volume_3D control; the mask lookups are idle under
    // Scope "Full Frame", where every point is the subject.
    const bool volume = FindParam("Volume_3D") != nullptr;
    std::vector<std::string> variants;
    int count = 1;
    for (unsigned omit = 1; omit <= kOmitAll; ++omit) {
        if ((omit & kOmitRide) && !genericInertia_) continue;
        if ((omit & kOmitLook) && make3D == 0 && !volume) continue;
        const bool ride = genericInertia_ && !(omit & kOmitRide);
        const bool look = make3D != 0 && !(omit & kOmitLook);
        std::string code = assembly::AssembleFragmentCode(shaderBody, ride, look, motionReveal_);
        if ((omit & kOmitLook) && volume) code = "#define FX_VOLUME_OFF 1\n" + code;
        if (omit & kOmitMask) code = "#define FX_FULL_FRAME 1\n" + code;
        variants.push_back(std::move(code));
        variantOmits_[count++] = omit;
    }
    SetFragmentShaderVariants(std::move(variants));

    // Every name the frame reads is one of the table's; a parameter of a group this effect
    // left out stays unbound and reads as its fallback.
    auto handle = [&](const char* name) {
        const auto& table = framework_params::Table();
        const bool declared = std::any_of(table.begin(), table.end(),
                                          [&](const framework_params::Declaration& d) { return std::string(d.name) == name; });
        const ffgl::Param* param = FindParam(name);
        if (!declared || (!param && Declared(name, Group::Always))) {
            if (setupError_.empty()) setupError_ = std::string("unknown parameter name \"") + name + "\"";
        }
        return ParamHandle(param);
    };
    FrameParams& p = params_;
    p.maskSource = handle("Mask_Source");
    p.scope = handle("Scope");
    p.lumaKey = handle("Luma_Key");
    p.renderScale = handle("Render_Scale");
    p.edgeSmooth = handle("Edge_Smooth");
    p.motionMode = handle("Motion_Mode");
    p.motion = handle("Motion");
    p.motionSens = handle("Motion_Sens");
    p.motionDecay = handle("Motion_Decay");
    p.inertia = handle("Inertia");
    p.material = handle("Material");
    p.debris = handle("Debris");
    p.collide = handle("Collide");
    p.ground = handle("Ground");
    if (make3D != 0) p.studio3D = handle("Studio_3D");
    p.volume3D = ParamHandle(FindParam("Volume_3D"));
}

int FXBase::ChooseEffectVariant() const {
    // The thresholds are the ones the program's own branches use to skip the same work.
    unsigned idle = 0;
    if (params_.inertia.value(1.f) <= 0.f) idle |= kOmitRide;
    if (params_.studio3D.value() <= 0.001f && params_.volume3D.value() <= 0.001f) idle |= kOmitLook;
    if (params_.scope.value() < 0.5f) idle |= kOmitMask;
    int best = 0;
    unsigned bestOmits = 0;
    for (int v = 1; v < EffectVariantCount(); ++v) {
        const unsigned omits = variantOmits_[v];
        if ((omits & ~idle) == 0 && omits > bestOmits) {
            best = v;
            bestOmits = omits;
        }
    }
    return best;
}

ffgl::FFUInt32 FXBase::Init() {
    if (!setupError_.empty()) {
        diagnostics::Report(diagnostics::Failure::EffectSetUp, {setupError_});
        return ffgl::kFail;
    }
    // Each stage's always-needed programs in frame order; the first failure stops Init.
    for (const auto* group : {&fieldStages_, &outputStages_})
        for (Stage* stage : *group)
            if (!stage->Compile()) return ffgl::kFail;
    return ResolveEffectProgram() ? ffgl::kSuccess : ffgl::kFail;
}

void FXBase::Clean() {
    for (Stage* stage : allStages_) stage->Release();
    perf_.Teardown();
    stageActive_ = false;
    revealActive_ = false;
    storedFieldWidth_ = 0;  // the next frame reallocates the field group
}

float FXBase::RenderScaleFor(float renderScaleOption, int viewportWidth, int viewportHeight) {
    switch (static_cast<int>(std::lround(renderScaleOption))) {
        case 1: return 1.0f;
        case 2: return 0.75f;
        case 3: return 0.5f;
        default: break;
    }
    const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
    if (pixels > 1.0) {
        const double s = std::sqrt(8294400.0 / pixels);
        if (s < 0.92) return static_cast<float>(s);
    }
    return 1.0f;
}

void FXBase::RenderSizeFor(int viewportWidth, int viewportHeight, float scale, int* width, int* height) {
    // Products in single precision, rounded half away from zero.
    const float w = static_cast<float>(viewportWidth) * scale;
    const float h = static_cast<float>(viewportHeight) * scale;
    *width = std::max(16, static_cast<int>(std::lround(w)));
    *height = std::max(16, static_cast<int>(std::lround(h)));
}
