// The framework's common controls, added after every effect's own, as one table.
#pragma once

#include <vector>

namespace framework_params {

enum class Group { Motion, Studio3D, Always };

struct Declaration {
    const char* name;
    const char* section;  // the host panel's group the control is listed under
    Group group;
    bool isOption;
    float min, max, defaultValue;      // ranges
    std::vector<const char*> labels;   // options
    int defaultIndex;                  // options; Scope and Mask_Source follow maskPreset
};

const std::vector<Declaration>& Table();

// The host panel's group of the effect's own controls, listed before the framework's.
constexpr const char* kEffectSection = "Effect";

// Defaults chosen by SetupEffect's maskPreset argument.
int ScopeDefault(int maskPreset);       // 2: "Full Frame" (0), else "Person" (1)
int MaskSourceDefault(int maskPreset);  // 1: "Luma Key" (1), else "Alpha (VeyAlpha)" (0)

}  // namespace framework_params
