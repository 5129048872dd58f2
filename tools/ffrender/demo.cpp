/*
 * Draws a walking figure from nothing but the time and the frame size. DrawDemoFrame clears the
 * picture, PoseAt turns the time into a list of capsules in pixel coordinates with y upwards, and
 * DrawCapsule composites them in list order. No state passes from one call to the next, so frames
 * can be drawn in any order.
 */
#include "tools/ffrender/demo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ffrender {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
// Angle 0 points straight down, and a positive angle turns towards larger x.
Vec Down(double angle) { return {std::sin(angle), -std::cos(angle)}; }

struct Colour {
    double r, g, b;
};

// Proportions in figure heights and the walk's timing.
struct Body {
    double figureHeight = 0.78;  // of the frame height
    double groundLift = 0.05;    // feet above the bottom edge, of the frame height
    double stepsPerSecond = 1.1;
    double crossingSeconds = 7.0;  // one trip across and back
    double travel = 0.32;          // of the frame width, either side of the centre
    double hipHeight = 0.47, spine = 0.30, headLift = 0.11, headRadius = 0.075;
    double thigh = 0.24, shin = 0.24, upperArm = 0.15, forearm = 0.14;
    double legRadius = 0.055, armRadius = 0.036, torsoRadius = 0.1, neckRadius = 0.04;
    double hipSpread = 0.035, shoulderDrop = 0.045, shoulderSpread = 0.085, armSpread = 0.18;
    double legSwing = 0.45, armSwing = 0.5, elbowBend = 0.45, wavePeriod = 4.0;
};
const Body kBody;

const Colour kSkin = {0.92, 0.72, 0.58};
const Colour kShirt = {0.86, 0.26, 0.30};
const Colour kTrousers = {0.20, 0.30, 0.66};
constexpr double kFarSide = 0.72;  // limbs on the far side are in shade

// One round-ended stroke of the figure, drawn in list order (back to front).
struct Capsule {
    Vec a, b;
    double radius;
    Colour colour;
};

struct Pose {
    // PoseAt adds 11 parts: two for each of four limbs, then torso, neck and head. Add does not
    // check the capacity, so a figure with more than 13 parts needs a larger array.
    Capsule parts[13];
    int count = 0;
    void Add(Vec a, Vec b, double radius, Colour c, double shade = 1.0) {
        parts[count++] = {a, b, radius, {c.r * shade, c.g * shade, c.b * shade}};
    }
};

double Smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A wave of the near arm for the second half of every few seconds.
double Wave(double t) {
    const double cycle = std::fmod(t, kBody.wavePeriod) / kBody.wavePeriod;
    // With the period of 4 s the arm rises from 2.0 to 2.4 s, stays up until 3.6 s and is down
    // again at 4.0 s; at 2.2 s the result is 0.5.
    return Smoothstep(0.5, 0.6, cycle) * (1.0 - Smoothstep(0.9, 1.0, cycle));
}

void AddLeg(Pose* pose, Vec hip, double phase, double side, double u, double shade) {
    // The sign of side puts the two legs in opposite swing.
    const double swing = side * kBody.legSwing * std::sin(phase);
    // The bend stays between 0 and 0.5 radians, so the knee never folds the wrong way.
    const double bend = 0.25 + 0.25 * std::sin(phase * side + 1.2);
    const Vec knee = hip + Down(swing) * (kBody.thigh * u);
    const Vec foot = knee + Down(swing - bend) * (kBody.shin * u);
    pose->Add(hip, knee, kBody.legRadius * u, kTrousers, shade);
    pose->Add(knee, foot, kBody.legRadius * 0.85 * u, kTrousers, shade);
}

void AddArm(Pose* pose, Vec shoulder, double phase, double side, double wave, double u, double shade) {
    // The minus sign swings each arm against the leg of its side. As wave goes to 1 the walking
    // swing fades out and the near arm reaches 0.18 + 2.6 = 2.78 radians, almost straight up.
    const double swing = -side * kBody.armSwing * std::sin(phase) * (1.0 - wave) + side * kBody.armSpread + wave * 2.6;
    const Vec elbow = shoulder + Down(swing) * (kBody.upperArm * u);
    const Vec hand = elbow + Down(swing + kBody.elbowBend + wave * 0.6 * std::sin(phase * 3.0)) * (kBody.forearm * u);
    pose->Add(shoulder, elbow, kBody.armRadius * u, kShirt, shade);
    pose->Add(elbow, hand, kBody.armRadius * 0.9 * u, kSkin, shade);
}

Pose PoseAt(double t, int w, int h) {
    // One figure height in pixels, 280.8 for a frame 360 high; it scales every body length, while
    // the path across depends on the width.
    const double u = kBody.figureHeight * h;
    const double phase = 2.0 * kPi * kBody.stepsPerSecond * t;
    const double x = w * (0.5 + kBody.travel * std::sin(2.0 * kPi * t / kBody.crossingSeconds));
    const double ground = kBody.groundLift * h;
    // The doubled phase lifts the hip twice per swing cycle, highest when the legs pass each
    // other.
    const Vec hip = {x, ground + (kBody.hipHeight + 0.012 * std::cos(2.0 * phase)) * u};
    const Vec neck = hip + Vec{0.02 * u * std::sin(phase), kBody.spine * u};
    const Vec shoulder = neck + Vec{0.0, -kBody.shoulderDrop * u};
    const Vec chest = neck + Vec{0.0, -kBody.torsoRadius * 0.5 * u};
    const Vec head = neck + Vec{0.0, kBody.headLift * u};

    Pose pose;
    // The order sets what hides what: far limbs first, then the near leg, torso, neck and head,
    // with the near arm on top. Only the near arm is given the wave.
    AddLeg(&pose, hip + Vec{-kBody.hipSpread * u, 0.0}, phase, -1.0, u, kFarSide);
    AddArm(&pose, shoulder + Vec{-kBody.shoulderSpread * u, 0.0}, phase, -1.0, 0.0, u, kFarSide);
    AddLeg(&pose, hip + Vec{kBody.hipSpread * u, 0.0}, phase, 1.0, u, 1.0);
    pose.Add(hip, chest, kBody.torsoRadius * u, kShirt);
    pose.Add(neck, head, kBody.neckRadius * u, kSkin);
    // Equal end points make the capsule a disc.
    pose.Add(head, head, kBody.headRadius * u, kSkin);
    AddArm(&pose, shoulder + Vec{kBody.shoulderSpread * u, 0.0}, phase, 1.0, Wave(t), u, 1.0);
    return pose;
}

double SegmentDistance(Vec p, Vec a, Vec b) {
    const double bx = b.x - a.x, by = b.y - a.y, px = p.x - a.x, py = p.y - a.y;
    const double len2 = bx * bx + by * by;
    // Clamping to the segment measures from the nearer end beyond it, which makes the ends round.
    // A zero-length segment takes s = 0 to avoid dividing by zero.
    const double s = len2 > 0.0 ? std::clamp((px * bx + py * by) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(px - bx * s, py - by * s);
}

// Composites one capsule over the picture, one pixel of anti-aliasing at its edge and a
// light from above so the figure has some relief in luminance too.
void DrawCapsule(const Capsule& c, double lightBottom, double lightTop, int w, int h, std::uint8_t* rgba) {
    // The box has a pixel of margin for the soft edge and is clipped to the picture; a capsule
    // wholly outside leaves the loops empty.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min(c.a.x, c.b.x) - c.radius - 1)));
    const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max(c.a.x, c.b.x) + c.radius + 1)));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(c.a.y, c.b.y) - c.radius - 1)));
    const int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max(c.a.y, c.b.y) + c.radius + 1)));
    for (int y = y0; y <= y1; ++y) {
        const double light = 0.75 + 0.25 * Smoothstep(lightBottom, lightTop, y + 0.5);
        std::uint8_t* row = rgba + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        for (int x = x0; x <= x1; ++x) {
            const double d = SegmentDistance({x + 0.5, y + 0.5}, c.a, c.b);
            // Full cover up to half a pixel inside the radius, 0.5 exactly on it, none from half a
            // pixel outside.
            const double cover = std::clamp(c.radius - d + 0.5, 0.0, 1.0);
            if (cover <= 0.0) continue;
            std::uint8_t* p = row + 4 * x;
            const double keep = 1.0 - cover;
            // The colour is multiplied by its cover, so the same source-over sum serves colour and
            // alpha and the picture stays premultiplied.
            const double src[4] = {c.colour.r * light * cover, c.colour.g * light * cover, c.colour.b * light * cover,
                                   cover};
            for (int k = 0; k < 4; ++k)
                p[k] = static_cast<std::uint8_t>(std::lround(std::min(1.0, src[k] + p[k] / 255.0 * keep) * 255.0));
        }
    }
}

}  // namespace

void DrawDemoFrame(double seconds, int w, int h, std::uint8_t* rgba) {
    // The capsules blend with what is already there, so the buffer must start out transparent.
    std::memset(rgba, 0, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    const Pose pose = PoseAt(seconds, w, h);
    // Every capsule shares these light limits, so the shading runs smoothly across the joints.
    const double bottom = kBody.groundLift * h, top = bottom + kBody.figureHeight * h;
    for (int i = 0; i < pose.count; ++i) DrawCapsule(pose.parts[i], bottom, top, w, h, rgba);
}

}  // namespace ffrender
