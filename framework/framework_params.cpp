/*
 * Supplies the rows that SetupEffect walks in order to create the framework's controls, skipping
 * the groups an effect leaves out. The two option rows with index -1 take their starting choice
 * from the functions at the end instead.
 */
#include "framework/framework_params.h"

namespace framework_params {

// The first call builds the rows and later calls share them. SetupEffect finds controls by these
// exact names, so renaming a row here alone leaves a setup error that makes Init fail.
const std::vector<Declaration>& Table() {
    // Never destroyed: a host may still create instances while its process exits.
    static const auto* table = new std::vector<Declaration>{
        // name, host panel group, added when, option  min  max   default labels                        index
        {"Motion_Mode", "Motion", Group::Motion, true, 0, 0, 0, {"No Motion", "Motion"}, 0},
        {"Motion", "Motion", Group::Motion, false, 0, 1, 1, {}, 0},
        {"Motion_Sens", "Motion", Group::Motion, false, 0, 1, 0.6f, {}, 0},
        {"Motion_Decay", "Motion", Group::Motion, false, 0, 0.99f, 0.92f, {}, 0},
        {"Studio_3D", "3D Look", Group::Studio3D, false, 0, 1, 0, {}, 0},
        {"Debris", "Debris", Group::Always, false, 0, 1, 0.35f, {}, 0},
        {"Collide", "Debris", Group::Always, false, 0, 1, 1, {}, 0},
        {"Ground", "Debris", Group::Always, false, 0, 1, 1, {}, 0},
        {"Material", "Debris", Group::Always, true, 0, 0, 0,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"},
         0},
        {"Edge_Smooth", "Subject", Group::Always, false, 0, 1, 0.8f, {}, 0},
        {"Inertia", "Subject", Group::Always, false, 0, 2, 1, {}, 0},
        {"Scope", "Subject", Group::Always, true, 0, 0, 0, {"Full Frame", "Person"}, -1},
        {"Mask_Source", "Subject", Group::Always, true, 0, 0, 0, {"Alpha (VeyAlpha)", "Luma Key"}, -1},
        {"Luma_Key", "Subject", Group::Always, false, 0, 1, 0.12f, {}, 0},
        {"Render_Scale", "Output", Group::Always, true, 0, 0, 0, {"Auto", "Full", "75%", "50%"}, 0},
    };
    return *table;
}

// Preset 1 still gives 1 here, so luma keying starts on the person scope.
int ScopeDefault(int maskPreset) { return maskPreset == 2 ? 0 : 1; }
// Preset 2 gives 0, as does any value other than 1.
int MaskSourceDefault(int maskPreset) { return maskPreset == 1 ? 1 : 0; }

}  // namespace framework_params
