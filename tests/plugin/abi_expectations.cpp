// What the two plugins the host suite drives should answer, as a host lists them.
#include "plugin/abi_host_suite.h"

namespace abisuite {

namespace {
// Type codes the suite compares with the answer to request 15. A kRange row has no labels, so its
// expected element count is 0.
constexpr std::uint32_t kRange = 10;
// In these tables the maximum of an option row is its last label's index: twelve materials give
// the range 0 to 11. A new label has to raise the maximum too.
constexpr std::uint32_t kOption = 11;
}  // namespace

// The position of a row is the parameter index the suite sends, so the order is part of the
// expectation. Mix is row 8, counted from 0, and is the identity parameter: a row inserted above
// it must move that 8 as well.
const ExpectedPlugin& VeyDezuvur() {
    // Capability pairs hold a code and the expected answer; 12345 checks that a code outside the
    // usual ones answers 0.
    static const ExpectedPlugin plugin = {
        2, 1, "RX9K", "Vey Dezuvur", 0, 1, 0,
        {{5, 1}, {10, 1}, {11, 1}, {16, 0}, {0, 0}, {12345, 0}},
        {
            {"Dezuvur", "Dezuvur", "Columns", kRange, 60, 10, 200, {}},
            {"Height", "Height", "Columns", kRange, 0.8f, 0, 1, {}},
            {"Hue", "Hue", "Columns", kRange, 0.66f, 0, 1, {}},
            {"Glow", "Glow", "Columns", kRange, 0.6f, 0, 1, {}},
            {"Rim", "Rim", "Columns", kRange, 0.6f, 0, 1, {}},
            {"Speed", "Speed", "Columns", kRange, 1, 0, 4, {}},
            {"Dim", "Dim", "Columns", kRange, 0.55f, 0, 1, {}},
            {"Volume_3D", "Volume 3D", "Columns", kRange, 0, 0, 1, {}},
            {"Mix", "Mix", "Columns", kRange, 1, 0, 1, {}},
            {"Motion_Mode", "Motion Mode", "Motion", kOption, 0, 0, 1, {"No Motion", "Motion"}},
            {"Motion", "Motion", "Motion", kRange, 1, 0, 1, {}},
            {"Motion_Sens", "Motion Sens", "Motion", kRange, 0.6f, 0, 1, {}},
            {"Motion_Decay", "Motion Decay", "Motion", kRange, 0.92f, 0, 0.99f, {}},
            {"Studio_3D", "Studio 3D", "3D Look", kRange, 0, 0, 1, {}},
            {"Debris", "Debris", "Debris", kRange, 0.35f, 0, 1, {}},
            {"Collide", "Collide", "Debris", kRange, 1, 0, 1, {}},
            {"Ground", "Ground", "Debris", kRange, 1, 0, 1, {}},
            {"Material", "Material", "Debris", kOption, 0, 0, 11,
             {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
              "Sand Dust", "Digital"}},
            {"Edge_Smooth", "Edge Smooth", "Subject", kRange, 0.8f, 0, 1, {}},
            {"Inertia", "Inertia", "Subject", kRange, 1, 0, 2, {}},
            {"Scope", "Scope", "Subject", kOption, 0, 0, 1, {"Full Frame", "Person"}},
            {"Mask_Source", "Mask Source", "Subject", kOption, 0, 0, 1, {"Alpha (VeyAlpha)", "Luma Key"}},
            {"Luma_Key", "Luma Key", "Subject", kRange, 0.12f, 0, 1, {}},
            {"Render_Scale", "Render Scale", "Output", kOption, 0, 0, 3, {"Auto", "Full", "75%", "50%"}},
        },
        160, 90,
        8, 0.f,  // Mix 0
    };
    return plugin;
}

const ExpectedPlugin& RawFillPlugin() {
    // Row 3 set to 2 selects "Copy", which must return the input unchanged. The thumbnail size 0 ×
    // 0 tells the suite to expect request 42 to fail. Mode and Gain have empty groups, and Gain's
    // display name differs from its name, so mixing up the two text requests shows.
    static const ExpectedPlugin plugin = {
        2, 1, "TRAW", "Raw Fill", 0, 1, 2,
        {{5, 1}, {10, 1}, {11, 1}, {16, 0}},
        {
            {"Fill_Red", "Fill Red", "Fill Colour", kRange, 1, 0, 1, {}},
            {"Fill_Green", "Fill Green", "Fill Colour", kRange, 0.5f, 0, 1, {}},
            {"Fill_Blue", "Fill Blue", "Fill Colour", kRange, 0.25f, 0, 1, {}},
            {"Mode", "Mode", "", kOption, 0, 0, 2, {"Fill", "Invert", "Copy"}},
            {"Gain", "Output Gain", "", kRange, 1, 0, 4, {}},
        },
        0, 0,
        3, 2.f,  // Mode "Copy"
    };
    return plugin;
}

}  // namespace abisuite
