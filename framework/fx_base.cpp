#include "framework/fx_base.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "framework/framework_params.h"
#include "framework/glsl/texts.h"
#include "framework/shader_assembly.h"

namespace {

const FXBase::ProgramText kFrameworkPrograms[] = {
    {"mask", kPassThroughVS, kMaskFS},
    {"blur", kPassThroughVS, kBlurFS},
    {"motion_field", kPassThroughVS, kMotionFieldFS},
    {"physics", kPassThroughVS, kPhysicsFS},
    {"input_smooth", kPassThroughVS, kInputSmoothFS},
    {"field_smooth", kPassThroughVS, kFieldSmoothFS},
    {"inertia_lowpass", kPassThroughVS, kInertiaFS},
    {"motion_detect", kPassThroughVS, kMotionDetectFS},
    {"upscale", kPassThroughVS, kUpscaleFS},
    {"debris_sim", kPassThroughVS, kDebrisSimFS},
    {"debris_atlas", kPassThroughVS, kDebrisAtlasFS},
    {"debris_draw", kPassThroughVS, kDebrisDrawFS},
};

std::string DisplayNameOf(const std::string& name) {
    std::string display = name;
    std::replace(display.begin(), display.end(), '_', ' ');
    return display;
}

}  // namespace

FXBase::FXBase() {
    SetMinInputs(1);
    SetMaxInputs(1);
}

FXBase::~FXBase() = default;

const FXBase::ProgramText* FXBase::FrameworkPrograms(size_t* count) {
    *count = sizeof kFrameworkPrograms / sizeof kFrameworkPrograms[0];
    return kFrameworkPrograms;
}

void FXBase::SetupEffect(const std::string& shaderBody, int make3D, int autoMaterial, int maskPreset) {
    autoMaterial_ = std::clamp(autoMaterial, 0, 9);

    const bool ownMotion = FindParam("Motion_Sens") != nullptr;
    motionEnabled_ = !ownMotion;
    motionReveal_ = !ownMotion;
    genericInertia_ = assembly::UsesGenericInertia(shaderBody);

    // Only the effect's own controls are declared at this point; those without a panel group
    // are listed under the effect's.
    for (size_t i = 0; i < ParamCount(); ++i)
        if (ParamAt(i)->group().empty()) ParamAt(i)->setGroup(framework_params::kEffectSection);
    using framework_params::Group;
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
}

ffgl::FFUInt32 FXBase::Init() {
    struct Step {
        ShaderProgram* program;
        const char* fragment;
        bool needed;
    };
    const Step steps[] = {
        {&maskProgram_, kMaskFS, true},
        {&blurProgram_, kBlurFS, true},
        {&motionFieldProgram_, kMotionFieldFS, motionEnabled_},
        {&physicsProgram_, kPhysicsFS, true},
        {&inputSmoothProgram_, kInputSmoothFS, true},
        {&fieldSmoothProgram_, kFieldSmoothFS, true},
        {&inertiaProgram_, kInertiaFS, genericInertia_},
    };
    for (const Step& step : steps) {
        if (step.needed && !step.program->Compile(kPassThroughVS, nullptr, step.fragment)) return ffgl::kFail;
    }
    return ffgl::kSuccess;
}

void FXBase::Clean() {
    maskProgram_.Release();
    blurProgram_.Release();
    maskWorkA_.Release();
    maskWorkB_.Release();

    motionFieldProgram_.Release();
    motionField_.Release();
    physicsProgram_.Release();
    debrisSimProgram_.Release();
    inputSmoothProgram_.Release();
    fieldSmoothProgram_.Release();
    motionDetectProgram_.Release();

    smoothedInput_.Release();
    smoothedField_.Release();
    revealHistory_.Release();
    inputStageWidth_ = 0;
    inputStageHeight_ = 0;

    debrisDrawProgram_.Release();
    TargetRegistry::Release(debrisLayer_);
    upscaleProgram_.Release();
    TargetRegistry::Release(scaledTarget_);
    scaledWidth_ = 0;
    scaledHeight_ = 0;

    perf_.Teardown();

    stageActive_ = false;
    revealActive_ = false;

    debrisAtlasProgram_.Release();
    ReleaseDebrisTargets();
    debrisLayerWidth_ = 0;
    debrisLayerHeight_ = 0;

    physics_.Release();
    inertiaField_.Release();
    spring_.Release();
    inertiaProgram_.Release();

    upscaleFailed_ = false;
    storedFieldWidth_ = 0;
    debrisSetupFailed_ = false;
    motionDetectFailed_ = false;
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
