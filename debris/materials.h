// What the debris pieces are made of: ten presets of 23 numbers that drive both the
// simulation and the drawing, the choice of the preset for a frame and the values derived
// from the debris controls.
#pragma once

#include <cstddef>

namespace debris {

struct MaterialPreset {
    float mG;         // gravity of a new piece; 0 <= mG < 0.5 means floating pieces
    float mTau;       // air-drag time constant (s) of a middle-sized piece
    float mInherit;   // share of the body's velocity a new piece takes over
    float mPop;       // outward pop speed along the silhouette normal
    float mSpin;      // spin and flip rate scale (rad/s)
    float mFlutA;     // flutter amplitude
    float mFlutW;     // flutter angular frequency (rad/s)
    float mStretch;   // stretch of drops and sparks per unit of speed
    float mExpand;    // growth over the piece's life
    float mTwinkle;   // share of twinkling brightness
    float mAdditive;  // share drawn as emitted glow (clouds)
    float mLife;      // mean lifetime (s)
    float mSizeMin;   // smallest typical half-width (frame heights)
    float mSizeMax;   // largest typical half-width
    float mSpawn;     // spawn-rate factor
    float mDrip;      // > 0: still undersides drip
    float mQuant;     // > 0.5: positions snap to a grid
    float mTurb;      // turbulence strength
    int mShape;       // shape code 0..8
    float mSizeBy;    // how size follows the violence of the motion
    float mRest;      // restitution of bounces
    float mFric;      // friction at contacts and on the floor
    float mCollide;   // collision strength; 0 turns body, floor and walls off
};

constexpr int kMaterialCount = 10;
extern const MaterialPreset kMaterialPresets[kMaterialCount];

// A float field of the preset and the programs that receive it under its name.
struct PresetField {
    const char* name;
    float MaterialPreset::*member;
    bool sim;
    bool draw;
};
extern const PresetField kPresetFields[];
extern const size_t kPresetFieldCount;

// The preset row for a Material option value: -1 for "None", autoMaterial for "Auto",
// the label's row otherwise; always within 0..9 when not -1.
int MaterialRowFor(float materialValue, int autoMaterial);

// The Debris amount below which (inclusive) the layer does not run.
constexpr float kDebrisThreshold = 0.001f;

// Values of the debris controls handed to the simulation beside the preset's own fields.
struct ControlValues {
    float amount;    // Debris
    float inertia;   // Inertia
    float mCollide;  // Collide × the preset's mCollide
    float mFloor;    // Ground, unchanged
};
ControlValues DeriveControlValues(const MaterialPreset& preset, float debrisAmount, float collide, float ground,
                                  float inertia);

}  // namespace debris
