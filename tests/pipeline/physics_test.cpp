// Body physics as an effect reads it: bodyVel() and inertiaD() of a keyed figure that moves
// and stops, the spring's drive by Inertia, and the inertia low-pass of very large outputs.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/probe_effect.h"

namespace {

using probe::Picture;
using probe::PipelineTest;
using probe::Texel;

// A wide, low field (480 × 64) keeps the physics passes cheap where only horizontal motion
// matters. The figure is a disc of 24 texels radius, round in texels, whatever the field height.
constexpr int kW = 480, kH = 64;
constexpr double kFrame = 1.0 / 60.0;
constexpr float kRadius = 24.f;
constexpr float kRx = kRadius / kW;
constexpr int kHold = 4;  // still frames before the figure moves: the warm-up is over

// The figure's path: still at (x, y), moving at (vx, vy) uv per second for `moving` frames,
// then still for `after` frames.
struct Path {
    float x, y, vx, vy;
    int moving, after;
    int frames() const { return kHold + moving + after; }
};

class PhysicsTest : public PipelineTest {
protected:
    // Per frame: the mean of (bodyVel, inertiaD) over the output pixels well inside the figure;
    // over the whole run: the largest |bodyVel| and |inertiaD| component anywhere.
    struct Run {
        std::vector<Texel> mean;
        float maxVelocity = 0.f;
        float maxDisplacement = 0.f;
    };

    static ::testing::AssertionResult Open(probe::Probe& p, int width = kW, int height = kH) {
        return p.Create(probe::kPhysicsBody, width, height);
    }

    // Pictures match the probe's output, which has the field's size.
    static Run Follow(probe::Probe& p, const Path& path) {
        const int height = p.outputHeight();
        Run run;
        float cx = path.x, cy = path.y;
        for (int i = 0; i < path.frames(); ++i) {
            if (i >= kHold && i < kHold + path.moving) {
                cx += path.vx * static_cast<float>(kFrame);
                cy += path.vy * static_cast<float>(kFrame);
            }
            EXPECT_TRUE(p.Frame(Picture::Figure(kW, height, cx, cy, kRx, kRadius / static_cast<float>(height)), i * kFrame));
            run.mean.push_back(MeanInside(p, cx, cy));
            run.maxVelocity = std::max({run.maxVelocity, p.MaxAbs(0), p.MaxAbs(1)});
            run.maxDisplacement = std::max({run.maxDisplacement, p.MaxAbs(2), p.MaxAbs(3)});
        }
        return run;
    }

    static Texel MeanInside(const probe::Probe& p, float cx, float cy) {
        const float ry = kRadius / static_cast<float>(p.outputHeight());
        Texel sum = {0.f, 0.f, 0.f, 0.f};
        int n = 0;
        for (int y = 0; y < p.outputHeight(); ++y) {
            for (int x = 0; x < p.outputWidth(); ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(p.outputWidth()),
                            v = (static_cast<float>(y) + 0.5f) / static_cast<float>(p.outputHeight());
                if (std::hypot((u - cx) / kRx, (v - cy) / ry) > 0.8f) continue;
                const Texel t = p.At(x, y);
                for (int ch = 0; ch < 4; ++ch) sum[ch] += t[ch];
                ++n;
            }
        }
        for (float& s : sum) s /= static_cast<float>(std::max(n, 1));
        return sum;
    }
};

struct VelocityCase {
    const char* name;
    int fieldHeight;
    Path path;
};
void PrintTo(const VelocityCase& c, std::ostream* os) { *os << c.name; }

class BodyVelocityTest : public PhysicsTest, public ::testing::WithParamInterface<VelocityCase> {};

// After about half a second of steady motion the body inside the figure moves with it: each
// component has the sign of the motion and roughly its size. (The regularised flow solve
// underestimates motion along the field's short side, in uv units, more than along its long one.)
TEST_P(BodyVelocityTest, FollowsTheFigureInside) {
    const Path& path = GetParam().path;
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, kW, GetParam().fieldHeight));
    const Run run = Follow(p, path);
    const Texel v = run.mean.back();
    const float speed = std::hypot(path.vx, path.vy);
    const float expected[2] = {path.vx, path.vy};
    for (int axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis == 0 ? "x" : "y");
        if (expected[axis] == 0.f) {
            EXPECT_LT(std::fabs(v[axis]), 0.05f * speed);
            continue;
        }
        const float ratio = v[axis] / expected[axis];
        EXPECT_GT(ratio, 0.4f);
        EXPECT_LT(ratio, 1.25f);
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, BodyVelocityTest,
                         ::testing::Values(VelocityCase{"right", kH, {0.3f, 0.5f, 0.3f, 0.f, 30, 0}},
                                           VelocityCase{"left", kH, {0.7f, 0.5f, -0.3f, 0.f, 30, 0}},
                                           VelocityCase{"up", 270, {0.5f, 0.25f, 0.f, 0.3f, 40, 0}},
                                           VelocityCase{"downLeft", 270, {0.6f, 0.7f, -0.2f, -0.2f, 40, 0}}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The inertial displacement of a figure that moves right and stops: it lags (points left) while
// the figure speeds up, swings past zero when it stops, and settles in a decaying oscillation
// of about 1.5 Hz.
TEST_F(PhysicsTest, DisplacementLagsOvershootsAndSettles) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    const Path path{0.3f, 0.5f, 0.3f, 0.f, 40, 120};
    const Run run = Follow(p, path);
    const auto dx = [&](int i) { return run.mean[static_cast<size_t>(i)][2]; };
    const int stop = kHold + path.moving;

    float lag = 0.f;
    for (int i = kHold; i < stop; ++i) lag = std::min(lag, dx(i));
    EXPECT_LT(lag, -0.01f) << "lag while speeding up";
    EXPECT_LT(dx(stop - 1), 0.f);

    // First swing after the stop, then the trough and the next crest of the oscillation.
    int crest = stop;
    for (int i = stop; i < stop + 30; ++i) crest = dx(i) > dx(crest) ? i : crest;
    int trough = crest;
    for (int i = crest; i < crest + 45; ++i) trough = dx(i) < dx(trough) ? i : trough;
    int crest2 = trough;
    for (int i = trough; i < trough + 45; ++i) crest2 = dx(i) > dx(crest2) ? i : crest2;
    EXPECT_GT(dx(crest), 0.01f) << "overshoot past zero after the stop";
    EXPECT_GT(dx(crest2) - dx(trough), 0.001f) << "a second swing";
    EXPECT_LT(dx(crest2) - dx(trough), 0.5f * (dx(crest) - dx(trough))) << "the swing decays";
    const double period = (crest2 - crest) * kFrame;
    EXPECT_GT(period, 0.5);
    EXPECT_LT(period, 0.8);
    EXPECT_LT(std::fabs(dx(path.frames() - 1)), 0.1f * dx(crest)) << "settled";

    for (const Texel& m : run.mean) EXPECT_LT(std::fabs(m[3]), 1e-3f) << "no vertical displacement";
}

struct InertiaCase {
    const char* name;
    float inertia;
    bool driven;
};
void PrintTo(const InertiaCase& c, std::ostream* os) { *os << c.name; }

class InertiaDriveTest : public PhysicsTest, public ::testing::WithParamInterface<InertiaCase> {};

TEST_P(InertiaDriveTest, InertiaDrivesTheSpringNotTheVelocity) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    p.SetParam("Inertia", GetParam().inertia);
    const Run run = Follow(p, {0.3f, 0.5f, 0.3f, 0.f, 20, 10});
    EXPECT_GT(run.maxVelocity, 0.2f);
    if (GetParam().driven) {
        EXPECT_GT(run.maxDisplacement, 0.01f);
    } else {
        EXPECT_EQ(run.maxDisplacement, 0.f);
    }
}

INSTANTIATE_TEST_SUITE_P(Drive, InertiaDriveTest,
                         ::testing::Values(InertiaCase{"off", 0.f, false}, InertiaCase{"default", 1.f, true},
                                           InertiaCase{"double", 2.f, true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(PhysicsTest, StillFigureIsAtRest) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    const Run run = Follow(p, {0.5f, 0.5f, 0.f, 0.f, 0, 8});
    EXPECT_EQ(run.maxVelocity, 0.f);
    EXPECT_EQ(run.maxDisplacement, 0.f);
}

// A new viewport aspect reallocates the physics field: two frames without velocity or
// displacement, then tracking resumes.
TEST_F(PhysicsTest, AspectChangeRestartsTheWarmUp) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    const Path path{0.3f, 0.5f, 0.3f, 0.f, 30, 0};
    ASSERT_GT(Follow(p, path).maxDisplacement, 0.f);

    constexpr int kNewHeight = 48;
    p.effect().Resize({0, 0, kW, kNewHeight});
    p.SetHostViewport(kW, kNewHeight);
    float cx = path.x + path.vx * static_cast<float>(path.moving * kFrame);
    for (int i = 0; i < 3; ++i) {
        cx += path.vx * static_cast<float>(kFrame);
        const Picture picture = Picture::Figure(kW, kNewHeight, cx, 0.5f, kRx, kRadius / kNewHeight);
        ASSERT_TRUE(p.Frame(picture, (path.frames() + i) * kFrame));
        const float velocity = std::max(p.MaxAbs(0), p.MaxAbs(1));
        const float displacement = std::max(p.MaxAbs(2), p.MaxAbs(3));
        if (i < 2) {
            EXPECT_EQ(velocity, 0.f) << "frame " << i + 1 << " after the change";
            EXPECT_EQ(displacement, 0.f) << "frame " << i + 1 << " after the change";
        } else {
            EXPECT_GT(velocity, 0.f) << "tracking again";
        }
    }
}

// The inertia low-pass runs once per frame for outputs above 4,000,000 pixels (strictly); the
// effect learns it from fxInertiaPre. A viewport with a negative origin puts a small output
// in its middle, so the size costs nothing.
struct BigOutputCase {
    int width, height;
    float inertiaPre;
};
void PrintTo(const BigOutputCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class BigOutputTest : public PhysicsTest, public ::testing::WithParamInterface<BigOutputCase> {};

TEST_P(BigOutputTest, PrecomputesTheLowPassAbove4Megapixels) {
    const BigOutputCase& c = GetParam();
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(p.Create(probe::kDisplacedBody, c.width, c.height));
    p.SetParam("Render_Scale", 1.f);  // "Full"
    p.SetHostViewport(c.width, c.height, 8, 8, 4 - c.width / 2, 4 - c.height / 2);
    ASSERT_TRUE(p.Frame(Picture::Figure(kW, kH, 0.5f, 0.5f, kRx, kRadius / kH), 0.0));
    EXPECT_EQ(p.At(4, 4)[2], c.inertiaPre);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BigOutputTest,
                         ::testing::Values(BigOutputCase{1920, 1080, 0.f}, BigOutputCase{2000, 2000, 0.f},
                                           BigOutputCase{2001, 2000, 1.f}, BigOutputCase{4000, 1000, 0.f},
                                           BigOutputCase{4001, 1000, 1.f}, BigOutputCase{3840, 2160, 1.f}));

// The same moving figure through two instances with the same field (480 × 120) that differ
// only in output size: at 2400 × 600 the effect low-passes the displacement itself, at
// 4320 × 1080 it reads the precomputed field. Both outputs are compared at field texel centres,
// where the precomputed field is read without interpolation: output pixel 5i + 2 of the first
// and 9i + 4 of the second lie on the centre of texel i.
TEST_F(PhysicsTest, PrecomputedLowPassMatchesTheInlineOne) {
    constexpr int kFieldW = 480, kFieldH = 120;
    constexpr int kFirstX = 228, kFirstY = 54, kTexelsX = 25, kTexelsY = 12;  // around the centre
    struct Output {
        int scale, width, height;  // pixels per texel, host viewport
    } outputs[2] = {{5, 2400, 600}, {9, 4320, 1080}};
    probe::Probe* probes[2] = {&MakeProbe(), &MakeProbe()};
    for (int k = 0; k < 2; ++k) {
        const Output& o = outputs[k];
        ASSERT_TRUE(probes[k]->Create(probe::kDisplacedBody, 2400, 600));
        probes[k]->SetParam("Render_Scale", 1.f);  // "Full"
        probes[k]->SetHostViewport(o.width, o.height, o.scale * kTexelsX, o.scale * kTexelsY, -o.scale * kFirstX,
                                   -o.scale * kFirstY);
    }
    const auto at = [&](int k, int i, int j) {
        const int s = outputs[k].scale;
        return probes[k]->At(s * i + s / 2, s * j + s / 2);
    };

    float largest = 0.f;
    float cx = 0.4f;
    for (int frame = 0; frame < 36; ++frame) {
        if (frame >= kHold) cx += 0.3f * static_cast<float>(kFrame);
        const Picture picture = Picture::Figure(kFieldW, kFieldH, cx, 0.5f, 0.05f, 0.2f);
        for (probe::Probe* p : probes) ASSERT_TRUE(p->Frame(picture, frame * kFrame));
        ASSERT_EQ(at(0, 0, 0)[2], 0.f) << "inline";
        ASSERT_EQ(at(1, 0, 0)[2], 1.f) << "precomputed";
        float difference = 0.f;
        for (int j = 0; j < kTexelsY; ++j) {
            for (int i = 0; i < kTexelsX; ++i) {
                const Texel a = at(0, i, j), b = at(1, i, j);
                largest = std::max({largest, std::fabs(a[0]), std::fabs(a[1])});
                difference = std::max({difference, std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1])});
            }
        }
        EXPECT_LT(difference, 1e-4f) << "frame " << frame;
    }
    EXPECT_GT(largest, 0.003f) << "the figure displaced the picture";
}

}  // namespace
