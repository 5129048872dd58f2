// The material presets as data, the choice of the preset row for a Material value, and the
// values derived from the debris controls.
#include "debris/materials.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "effects/columns/orba_columns.h"

namespace {

using debris::MaterialPreset;

// The presets laid out field by field (one column per material, Fragment first), the other
// way round from the table under test, so a slip in either shows.
struct FieldRow {
    const char* name;
    float MaterialPreset::*member;
    float values[debris::kMaterialCount];
};

// clang-format off
const FieldRow kExpected[] = {
    {"mG",        &MaterialPreset::mG,        {0.03f, 4.9f, 4.9f, 4.9f, 4.9f, -0.9f, 0.f, 2.2f, 4.9f, 3.f}},
    {"mTau",      &MaterialPreset::mTau,      {0.3f, 2.5f, 0.09f, 1.5f, 0.9f, 0.45f, 0.35f, 0.7f, 0.22f, 0.6f}},
    {"mInherit",  &MaterialPreset::mInherit,  {2.f, 1.2f, 1.4f, 1.3f, 0.9f, 0.8f, 0.7f, 1.6f, 1.1f, 1.f}},
    {"mPop",      &MaterialPreset::mPop,      {0.13f, 0.35f, 0.2f, 0.45f, 0.15f, 0.1f, 0.08f, 0.3f, 0.15f, 0.12f}},
    {"mSpin",     &MaterialPreset::mSpin,     {3.5f, 6.f, 1.5f, 0.f, 0.f, 0.8f, 0.f, 0.f, 0.f, 0.f}},
    {"mFlutA",    &MaterialPreset::mFlutA,    {0.f, 0.f, 0.28f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}},
    {"mFlutW",    &MaterialPreset::mFlutW,    {0.f, 0.f, 5.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}},
    {"mStretch",  &MaterialPreset::mStretch,  {0.f, 0.f, 0.f, 0.12f, 0.25f, 0.f, 0.f, 0.35f, 0.05f, 0.f}},
    {"mExpand",   &MaterialPreset::mExpand,   {0.f, 0.f, 0.f, 0.f, 0.f, 2.2f, 0.f, 0.f, 0.f, 0.f}},
    {"mTwinkle",  &MaterialPreset::mTwinkle,  {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.3f, 0.f, 0.f}},
    {"mAdditive", &MaterialPreset::mAdditive, {0.f, 0.f, 0.f, 0.f, 0.f, 0.5f, 1.f, 1.f, 0.f, 0.f}},
    {"mLife",     &MaterialPreset::mLife,     {1.8f, 2.2f, 3.f, 1.4f, 1.6f, 2.f, 1.f, 0.9f, 1.6f, 1.2f}},
    {"mSizeMin",  &MaterialPreset::mSizeMin,  {0.012f, 0.012f, 0.016f, 0.004f, 0.008f, 0.02f, 0.006f, 0.004f, 0.003f, 0.008f}},
    {"mSizeMax",  &MaterialPreset::mSizeMax,  {0.034f, 0.03f, 0.032f, 0.012f, 0.022f, 0.045f, 0.016f, 0.01f, 0.007f, 0.02f}},
    {"mSpawn",    &MaterialPreset::mSpawn,    {1.f, 1.f, 1.f, 2.2f, 1.f, 1.2f, 1.6f, 2.f, 3.f, 1.2f}},
    {"mDrip",     &MaterialPreset::mDrip,     {0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f}},
    {"mQuant",    &MaterialPreset::mQuant,    {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f}},
    {"mTurb",     &MaterialPreset::mTurb,     {0.f, 0.f, 0.f, 0.f, 0.f, 0.25f, 0.05f, 0.f, 0.02f, 0.f}},
    {"mSizeBy",   &MaterialPreset::mSizeBy,   {0.3f, 1.f, 0.5f, -1.f, -0.5f, 1.f, 0.f, -0.3f, 0.f, 0.5f}},
    {"mRest",     &MaterialPreset::mRest,     {0.25f, 0.45f, 0.1f, 0.05f, 0.f, 0.f, 0.f, 0.5f, 0.2f, 0.3f}},
    {"mFric",     &MaterialPreset::mFric,     {0.4f, 0.3f, 0.6f, 0.25f, 0.9f, 0.05f, 0.f, 0.2f, 0.5f, 0.3f}},
    {"mCollide",  &MaterialPreset::mCollide,  {1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 0.f, 1.f, 1.f, 1.f}},
};
const int kExpectedShape[debris::kMaterialCount] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
// clang-format on

TEST(MaterialPresets, EveryFieldOfEveryRowHasItsValue) {
    for (const FieldRow& field : kExpected) {
        for (int row = 0; row < debris::kMaterialCount; ++row) {
            EXPECT_EQ(debris::kMaterialPresets[row].*field.member, field.values[row]) << field.name << " row " << row;
        }
    }
    for (int row = 0; row < debris::kMaterialCount; ++row)
        EXPECT_EQ(debris::kMaterialPresets[row].mShape, kExpectedShape[row]) << "row " << row;
}

// Each field reaches exactly the programs that use it; mCollide goes scaled by Collide and
// mShape as an integer, so neither is in the float field list.
TEST(MaterialPresets, FieldsReachTheProgramsThatUseThem) {
    const std::set<std::string> sim = {"mG",       "mTau",   "mInherit", "mPop",  "mSpin",   "mLife", "mSizeMin",
                                       "mSizeMax", "mSpawn", "mDrip",    "mTurb", "mSizeBy", "mRest", "mFric"};
    const std::set<std::string> draw = {"mLife",     "mStretch", "mExpand", "mTwinkle",
                                        "mAdditive", "mQuant",   "mFlutA",  "mFlutW"};
    std::set<std::string> seenSim, seenDraw;
    for (size_t i = 0; i < debris::kPresetFieldCount; ++i) {
        const debris::PresetField& f = debris::kPresetFields[i];
        if (f.sim) seenSim.insert(f.name);
        if (f.draw) seenDraw.insert(f.name);
        // The name sent is the name of the member read.
        bool found = false;
        for (const FieldRow& row : kExpected)
            found = found || (std::string(row.name) == f.name && row.member == f.member);
        EXPECT_TRUE(found) << f.name;
    }
    EXPECT_EQ(seenSim, sim);
    EXPECT_EQ(seenDraw, draw);
}

TEST(MaterialRow, OptionValueChoosesTheRow) {
    struct Case {
        float material;
        int autoMaterial;
        int row;
    } cases[] = {
        {0.f, 9, -1},                  // "None": no debris
        {0.49f, 9, -1},                // nearest integer 0
        {1.f, 9, 9},                   // "Auto" stands for autoMaterial
        {1.f, 3, 3},    {0.5f, 4, 4},  // halves away from zero: index 1
        {1.5f, 4, 0},                  // index 2, "Fragment"
        {12.f, 0, 9},                  // past the last label: clamped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(debris::MaterialRowFor(c.material, c.autoMaterial), c.row)
            << "Material " << c.material << ", autoMaterial " << c.autoMaterial;
    }
    // Each label from "Fragment" (2) to "Digital" (11) picks its own row, whatever Auto means.
    for (int label = 2; label <= 11; ++label)
        EXPECT_EQ(debris::MaterialRowFor(static_cast<float>(label), 5), label - 2);
}

TEST(MaterialRow, AutoInTheColumnsEffectIsDigital) {
    const ORBA_Columns effect;  // construction makes no GL call
    const int row = debris::MaterialRowFor(1.f, effect.autoMaterial());
    ASSERT_EQ(row, 9);
    EXPECT_EQ(debris::kMaterialPresets[row].mShape, 8);
    EXPECT_EQ(debris::kMaterialPresets[row].mQuant, 1.f);
}

TEST(ControlValues, CollideScalesTheMaterialsCollisionAndGroundPassesUnchanged) {
    struct Case {
        const char* name;
        int row;
        float collide, ground;
        float mCollide, mFloor;
    } cases[] = {
        {"Solid, Collide 0.5", 1, 0.5f, 1.f, 0.5f, 1.f},
        {"Solid, Collide 0", 1, 0.f, 1.f, 0.f, 1.f},
        {"Light never collides", 6, 1.f, 1.f, 0.f, 1.f},
        {"Ground 0.5", 0, 1.f, 0.5f, 1.f, 0.5f},
    };
    for (const Case& c : cases) {
        const auto v = debris::DeriveControlValues(debris::kMaterialPresets[c.row], 0.35f, c.collide, c.ground, 1.5f);
        EXPECT_FLOAT_EQ(v.mCollide, c.mCollide) << c.name;
        EXPECT_FLOAT_EQ(v.mFloor, c.mFloor) << c.name;
        EXPECT_FLOAT_EQ(v.amount, 0.35f) << c.name;
        EXPECT_FLOAT_EQ(v.inertia, 1.5f) << c.name;
    }
}

}  // namespace
