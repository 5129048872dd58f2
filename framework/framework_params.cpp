#include "framework/framework_params.h"

namespace framework_params {

const std::vector<Declaration>& Table() {
    // Never destroyed: a host may still create instances while its process exits.
    static const auto* table = new std::vector<Declaration>{
        // name           group             option  min  max   default labels                        index
        {"Motion_Mode", Group::Motion, true, 0, 0, 0, {"No Motion", "Motion"}, 0},
        {"Motion", Group::Motion, false, 0, 1, 1, {}, 0},
        {"Motion_Sens", Group::Motion, false, 0, 1, 0.6f, {}, 0},
        {"Motion_Decay", Group::Motion, false, 0, 0.99f, 0.92f, {}, 0},
        {"Studio_3D", Group::Studio3D, false, 0, 1, 0, {}, 0},
        {"Debris", Group::Always, false, 0, 1, 0.35f, {}, 0},
        {"Collide", Group::Always, false, 0, 1, 1, {}, 0},
        {"Ground", Group::Always, false, 0, 1, 1, {}, 0},
        {"Material", Group::Always, true, 0, 0, 0,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"},
         0},
        {"Edge_Smooth", Group::Always, false, 0, 1, 0.8f, {}, 0},
        {"Inertia", Group::Always, false, 0, 2, 1, {}, 0},
        {"Scope", Group::Always, true, 0, 0, 0, {"Full Frame", "Person"}, -1},
        {"Mask_Source", Group::Always, true, 0, 0, 0, {"Alpha (VeyAlpha)", "Luma Key"}, -1},
        {"Luma_Key", Group::Always, false, 0, 1, 0.12f, {}, 0},
        {"Render_Scale", Group::Always, true, 0, 0, 0, {"Auto", "Full", "75%", "50%"}, 0},
    };
    return *table;
}

int ScopeDefault(int maskPreset) { return maskPreset == 2 ? 0 : 1; }
int MaskSourceDefault(int maskPreset) { return maskPreset == 1 ? 1 : 0; }

}  // namespace framework_params
