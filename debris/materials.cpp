/*
 * Holds the material table and turns control values into what the debris passes consume. A
 * Material value is first mapped to a row of kMaterialPresets, and that row then supplies both the
 * uniforms listed in kPresetFields and the collision factor for DeriveControlValues. Rows are
 * filled by position, so their order has to match the option order and their columns the member
 * order of MaterialPreset. kPresetFields reaches members through float pointers, which is why the
 * integer mShape is not in it. Nothing here keeps state between calls.
 */
#include "debris/materials.h"

#include <algorithm>
#include <cmath>

namespace debris {

// clang-format off
const MaterialPreset kMaterialPresets[kMaterialCount] = {
    //   mG   mTau  mInh  mPop  mSpin mFlA  mFlW mStr  mExp mTw  mAdd mLife mSzMin mSzMax mSpawn mDrip mQ mTurb shape mSzBy mRest mFric mColl
    {0.03f, 0.3f,  2.0f, 0.13f, 3.5f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.8f, 0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.0f,  0, 0.3f,  0.25f, 0.4f,  1.0f},  // Fragment
    {4.9f,  2.5f,  1.2f, 0.35f, 6.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 2.2f, 0.012f, 0.03f,  1.0f, 0.0f, 0.0f, 0.0f,  1, 1.0f,  0.45f, 0.3f,  1.0f},  // Solid
    {4.9f,  0.09f, 1.4f, 0.2f,  1.5f, 0.28f, 5.0f, 0.0f,  0.0f, 0.0f, 0.0f, 3.0f, 0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.0f,  2, 0.5f,  0.1f,  0.6f,  1.0f},  // Leaf Paper
    {4.9f,  1.5f,  1.3f, 0.45f, 0.0f, 0.0f,  0.0f, 0.12f, 0.0f, 0.0f, 0.0f, 1.4f, 0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.0f,  3, -1.0f, 0.05f, 0.25f, 1.0f},  // Water
    {4.9f,  0.9f,  0.9f, 0.15f, 0.0f, 0.0f,  0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 1.6f, 0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f,  3, -0.5f, 0.0f,  0.9f,  1.0f},  // Viscous
    {-0.9f, 0.45f, 0.8f, 0.1f,  0.8f, 0.0f,  0.0f, 0.0f,  2.2f, 0.0f, 0.5f, 2.0f, 0.02f,  0.045f, 1.2f, 0.0f, 0.0f, 0.25f, 4, 1.0f,  0.0f,  0.05f, 1.0f},  // Gas Fire
    {0.0f,  0.35f, 0.7f, 0.08f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 1.0f, 1.0f, 1.0f, 0.006f, 0.016f, 1.6f, 0.0f, 0.0f, 0.05f, 5, 0.0f,  0.0f,  0.0f,  0.0f},  // Light
    {2.2f,  0.7f,  1.6f, 0.3f,  0.0f, 0.0f,  0.0f, 0.35f, 0.0f, 0.3f, 1.0f, 0.9f, 0.004f, 0.01f,  2.0f, 0.0f, 0.0f, 0.0f,  6, -0.3f, 0.5f,  0.2f,  1.0f},  // Sparks
    {4.9f,  0.22f, 1.1f, 0.15f, 0.0f, 0.0f,  0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 1.6f, 0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.02f, 7, 0.0f,  0.2f,  0.5f,  1.0f},  // Sand Dust
    {3.0f,  0.6f,  1.0f, 0.12f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.2f, 0.008f, 0.02f,  1.2f, 0.0f, 1.0f, 0.0f,  8, 0.5f,  0.3f,  0.3f,  1.0f},  // Digital
};

// mCollide is not listed: the simulation receives it scaled by Collide.
const PresetField kPresetFields[] = {
    // name        member                        sim    draw
    {"mG",       &MaterialPreset::mG,       true,  false},
    {"mTau",     &MaterialPreset::mTau,     true,  false},
    {"mInherit", &MaterialPreset::mInherit, true,  false},
    {"mPop",     &MaterialPreset::mPop,     true,  false},
    {"mSpin",    &MaterialPreset::mSpin,    true,  false},
    {"mFlutA",   &MaterialPreset::mFlutA,   false, true},
    {"mFlutW",   &MaterialPreset::mFlutW,   false, true},
    {"mStretch", &MaterialPreset::mStretch, false, true},
    {"mExpand",  &MaterialPreset::mExpand,  false, true},
    {"mTwinkle", &MaterialPreset::mTwinkle, false, true},
    {"mAdditive",&MaterialPreset::mAdditive,false, true},
    {"mLife",    &MaterialPreset::mLife,    true,  true},
    {"mSizeMin", &MaterialPreset::mSizeMin, true,  false},
    {"mSizeMax", &MaterialPreset::mSizeMax, true,  false},
    {"mSpawn",   &MaterialPreset::mSpawn,   true,  false},
    {"mDrip",    &MaterialPreset::mDrip,    true,  false},
    {"mQuant",   &MaterialPreset::mQuant,   false, true},
    {"mTurb",    &MaterialPreset::mTurb,    true,  false},
    {"mSizeBy",  &MaterialPreset::mSizeBy,  true,  false},
    {"mRest",    &MaterialPreset::mRest,    true,  false},
    {"mFric",    &MaterialPreset::mFric,    true,  false},
};
// clang-format on
const size_t kPresetFieldCount = sizeof kPresetFields / sizeof kPresetFields[0];

// Callers treat a negative result as "do not run", so -1 must come from the None option alone.
int MaterialRowFor(float materialValue, int autoMaterial) {
    // 0.4 gives 0, while 0.5 already gives 1 and so selects Auto.
    const long index = std::lround(materialValue);  // halves away from zero
    // This has to return before the clamp, which would turn -1 into row 0.
    if (index == 0) return -1;
    // Options 0 and 1 are None and Auto, so the table starts at option 2: a value of 5 gives row
    // 3.
    const long row = index == 1 ? autoMaterial : index - 2;
    // Bounds both paths: option 12 gives 10 and becomes 9, and an autoMaterial of -1 becomes row
    // 0, so Auto never yields -1.
    return static_cast<int>(std::clamp(row, 0L, static_cast<long>(kMaterialCount - 1)));
}

// With collide 0.5, the row whose mCollide is 0 gets 0, and the rows with 1 get 0.5.
ControlValues DeriveControlValues(const MaterialPreset& preset, float debrisAmount, float collide, float ground,
                                  float inertia) {
    // Filled by position in the member order of ControlValues, which differs from the parameter
    // order; as all four are floats, a swap would compile unnoticed.
    return {debrisAmount, inertia, collide * preset.mCollide, ground};
}

}  // namespace debris
