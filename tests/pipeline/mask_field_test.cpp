// The mask field as an effect reads it through field(): its size, the three mask sources, the
// blurs, the temporal smoothing with its warm-up, and the input edge-smoothing stage.
#include <GL/glew.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>

#include "pipeline/probe_effect.h"
#include "support/gl_fixture.h"

namespace {

using probe::Picture;
using probe::PipelineTest;
using probe::Texel;

constexpr int kW = 480, kH = 270;  // the field size of a 16:9 viewport: one output pixel per texel
constexpr double kFrame = 1.0 / 60.0;
constexpr float kHalfTolerance = 2e-3f;  // RGBA16F keeps about three decimal digits

float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

struct FieldSizeCase {
    unsigned width, height;
    int fieldHeight;
};
void PrintTo(const FieldSizeCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class FieldHeightTest : public ::testing::TestWithParam<FieldSizeCase> {};

TEST_P(FieldHeightTest, FollowsTheViewportAspect) {
    EXPECT_EQ(FXBase::FieldHeightFor(GetParam().width, GetParam().height), GetParam().fieldHeight);
}

INSTANTIATE_TEST_SUITE_P(Viewports, FieldHeightTest,
                         ::testing::Values(FieldSizeCase{1920, 1080, 270}, FieldSizeCase{1280, 720, 270},
                                           FieldSizeCase{1080, 1920, 853}, FieldSizeCase{4096, 64, 16},
                                           FieldSizeCase{960, 541, 271},  // 270.5 rounds away from zero
                                           FieldSizeCase{1920, 0, 16}, FieldSizeCase{0, 1080, 518400},
                                           FieldSizeCase{0, 0, 480}));

class MaskFieldTest : public PipelineTest {
protected:
    // A probe with no smoothing and no inertia ride, unless a test turns them on.
    static ::testing::AssertionResult Open(probe::Probe& p, const char* body = probe::kFieldBody, int width = kW,
                                           int height = kH) {
        ::testing::AssertionResult created = p.Create(body, width, height);
        if (!created) return created;
        p.SetParam("Inertia", 0.f);
        p.SetParam("Edge_Smooth", 0.f);
        return ::testing::AssertionSuccess();
    }
};

TEST_F(MaskFieldTest, EffectSeesTheFieldOfItsViewport) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, probe::kFieldBody, 1920, 1080));
    p.SetHostViewport(64, 36);
    ASSERT_TRUE(p.Frame(Picture::Solid(64, 36, 255, 255, 255, 255), 0.0));
    EXPECT_EQ(p.effect().fieldHeight(), 270);
}

struct MaskCase {
    const char* name;
    float scope;       // 0 "Full Frame", 1 "Person"
    float maskSource;  // 0 alpha, 1 luma key
    std::uint8_t r, g, b, a;
    float mask;  // expected r (and g, b on a uniform picture)
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class MaskSourceTest : public MaskFieldTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskSourceTest, UniformPictureGivesItsMask) {
    const MaskCase& c = GetParam();
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    p.SetParam("Scope", c.scope);
    p.SetParam("Mask_Source", c.maskSource);
    p.SetParam("Luma_Key", 0.12f);
    ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, c.r, c.g, c.b, c.a), 0.0));
    const float lumaTimesAlpha = Luma(c.r / 255.f, c.g / 255.f, c.b / 255.f);  // premultiplied already
    for (const auto& uv : {std::pair{0.5f, 0.5f}, std::pair{0.01f, 0.99f}}) {
        const Texel t = p.AtUV(uv.first, uv.second);
        EXPECT_NEAR(t[0], c.mask, 0.02f);
        EXPECT_NEAR(t[1], c.mask, 0.02f);
        EXPECT_NEAR(t[2], c.mask, 0.02f);
        EXPECT_NEAR(t[3], c.a > 0 ? lumaTimesAlpha : 0.f, kHalfTolerance);
    }
}

// Luma_Key 0.12 keys the straight colour between 0.08 and 0.16.
INSTANTIATE_TEST_SUITE_P(Sources, MaskSourceTest,
                         ::testing::Values(MaskCase{"alphaOpaque", 1, 0, 200, 100, 50, 255, 1.f},
                                           MaskCase{"alphaHalf", 1, 0, 100, 50, 25, 128, 128 / 255.f},
                                           MaskCase{"alphaTransparent", 1, 0, 0, 0, 0, 0, 0.f},
                                           MaskCase{"fullFrameOpaque", 0, 0, 200, 100, 50, 255, 1.f},
                                           MaskCase{"fullFrameTransparent", 0, 1, 0, 0, 0, 0, 1.f},
                                           MaskCase{"lumaBelowLowEdge", 1, 1, 20, 20, 20, 255, 0.f},   // luma 0.078
                                           MaskCase{"lumaAtKey", 1, 1, 31, 31, 31, 255, 0.527f},       // luma 0.122
                                           MaskCase{"lumaAboveHighEdge", 1, 1, 41, 41, 41, 255, 1.f},  // luma 0.161
                                           MaskCase{"lumaOfStraightColour", 1, 1, 21, 21, 21, 128,
                                                    1.f},  // straight 0.164
                                           MaskCase{"lumaTransparent", 1, 1, 0, 0, 0, 0, 0.f},
                                           MaskCase{"lumaInvisibleColour", 1, 1, 255, 255, 255, 0, 0.f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(MaskFieldTest, FullFrameKeepsLuminanceWhereTheMaskIsOne) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    p.SetParam("Scope", 0.f);
    ASSERT_TRUE(p.Frame(Picture::Figure(kW, kH, 0.5f, 0.5f, 0.2f, 0.3f), 0.0));
    const Texel inside = p.AtUV(0.5f, 0.5f), outside = p.AtUV(0.05f, 0.5f);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(inside[ch], 1.f, kHalfTolerance);
        EXPECT_NEAR(outside[ch], 1.f, kHalfTolerance);
    }
    EXPECT_NEAR(inside[3], Luma(0.8f, 0.6f, 0.45f), 0.01f);
    EXPECT_NEAR(outside[3], 0.f, kHalfTolerance);
}

// The left half is opaque. The soft blur reaches about 4 texels past the edge, the wide one
// about 20, and both are symmetric around it.
TEST_F(MaskFieldTest, SoftAndWideBlursSpreadTheEdge) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    Picture half = Picture::Solid(kW, kH, 0, 0, 0, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW / 2; ++x) half.Set(x, y, 255, 255, 255, 255);
    ASSERT_TRUE(p.Frame(half, 0.0));
    const int y = kH / 2, edge = kW / 2;  // texels 0 .. edge − 1 are covered

    // The 2x2 supersample straddles the edge pixel by a quarter texel on either side.
    EXPECT_NEAR(p.At(edge - 2, y)[0], 1.f, kHalfTolerance);
    EXPECT_NEAR(p.At(edge - 1, y)[0], 0.875f, kHalfTolerance);
    EXPECT_NEAR(p.At(edge, y)[0], 0.125f, kHalfTolerance);
    EXPECT_NEAR(p.At(edge + 1, y)[0], 0.f, kHalfTolerance);
    for (int d = 0; d < 8; ++d) {
        const Texel in = p.At(edge - 1 - d, y), out = p.At(edge + d, y);
        EXPECT_NEAR(in[1] + out[1], 1.f, 0.01f) << d;
        EXPECT_NEAR(in[2] + out[2], 1.f, 0.01f) << d;
    }
    EXPECT_NEAR(p.At(edge, y)[1], 0.401f, 0.005f);
    EXPECT_NEAR(p.At(edge + 6, y)[2], 0.262f, 0.005f);
    EXPECT_LT(p.At(edge + 6, y)[1], 1e-3f);
    EXPECT_LT(p.At(edge + 40, y)[2], 0.01f);
    // Along the edge nothing changes, so the vertical pass leaves the horizontal blur as it is.
    EXPECT_NEAR(p.At(edge + 3, 10)[2], p.At(edge + 3, y)[2], kHalfTolerance);
}

// A grey picture whose luma moves in Full Frame scope (no input stage): channel a of the field
// after one step from `from` to `to`, as a fraction of the step.
struct SmoothingCase {
    const char* name;
    float edgeSmooth;
    std::uint8_t from, to;
    float fraction;
};
void PrintTo(const SmoothingCase& c, std::ostream* os) { *os << c.name; }

class FieldSmoothingTest : public MaskFieldTest, public ::testing::WithParamInterface<SmoothingCase> {};

TEST_P(FieldSmoothingTest, SmallChangesAreLowPassedLargeOnesPass) {
    const SmoothingCase& c = GetParam();
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    p.SetParam("Scope", 0.f);
    p.SetParam("Edge_Smooth", c.edgeSmooth);
    double t = 0.0;
    for (int i = 0; i < 4; ++i, t += kFrame)
        ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, c.from, c.from, c.from, 255), t));
    const float before = p.AtUV(0.5f, 0.5f)[3];
    EXPECT_NEAR(before, c.from / 255.f, kHalfTolerance);
    ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, c.to, c.to, c.to, 255), t));
    const float step = (c.to - c.from) / 255.f;
    EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[3], before + c.fraction * step, kHalfTolerance);
}

// At 60 frames per second and Edge_Smooth 0.8 the previous value keeps 0.72 per frame.
INSTANTIATE_TEST_SUITE_P(Changes, FieldSmoothingTest,
                         ::testing::Values(SmoothingCase{"slowDrift", 0.8f, 100, 113, 0.28f},
                                           SmoothingCase{"slowDriftDown", 0.8f, 113, 100, 0.28f},
                                           SmoothingCase{"fullStrength", 1.0f, 100, 113, 0.1f},
                                           SmoothingCase{"stepPassesAtOnce", 0.8f, 40, 142, 1.f},
                                           SmoothingCase{"noSmoothing", 0.f, 100, 113, 1.f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(MaskFieldTest, SmoothingRateFollowsTheFrameStep) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    p.SetParam("Scope", 0.f);
    p.SetParam("Edge_Smooth", 0.8f);
    double t = 0.0;
    for (int i = 0; i < 4; ++i, t += 1.0 / 30.0) ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 100, 100, 100, 255), t));
    ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 113, 113, 113, 255), t));
    // 30 frames per second: the previous value keeps 0.72² per frame.
    const float expected = (100.f + (1.f - 0.72f * 0.72f) * 13.f) / 255.f;
    EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[3], expected, kHalfTolerance);
}

TEST_F(MaskFieldTest, PersonCoverageStepReachesTheFieldAtOnce) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    p.SetParam("Edge_Smooth", 0.8f);  // with the input stage running as well
    double t = 0.0;
    for (int i = 0; i < 4; ++i, t += kFrame) ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 0, 0, 0, 0), t));
    EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[0], 0.f, kHalfTolerance);
    ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 200, 150, 100, 255), t));
    EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[0], 1.f, kHalfTolerance);
}

// Drifting luma from the first frame on: frames 1 and 2 after an allocation show the values of
// their own picture, smoothing starts with frame 3. An aspect change reallocates and starts over.
TEST_F(MaskFieldTest, FirstTwoFramesAfterAllocationAreUnsmoothed) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p));
    p.SetParam("Scope", 0.f);
    p.SetParam("Edge_Smooth", 0.8f);
    double t = 0.0;
    std::uint8_t level = 60;
    // The field's luma and the picture's after one more step of the drift.
    const auto frame = [&] {
        level += 13;
        t += kFrame;
        EXPECT_TRUE(p.Frame(Picture::Solid(kW, kH, level, level, level, 255), t));
        return std::pair{p.AtUV(0.5f, 0.5f)[3], level / 255.f};
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first allocation" : "after an aspect change");
        for (int i = 0; i < 2; ++i) {
            const auto [seen, picture] = frame();
            EXPECT_NEAR(seen, picture, kHalfTolerance) << "frame " << i + 1;
        }
        const auto [seen, picture] = frame();
        EXPECT_LT(seen, picture - 0.02f) << "frame 3";
        p.effect().Resize({0, 0, 400, 400});
        p.SetHostViewport(400, 400);
    }
}

// What the effect reads as its input: the host input, or the alpha-smoothed input when the
// input edge-smoothing stage runs. One alpha step of 13/255 after the warm-up, as a fraction.
struct InputStageCase {
    const char* name;
    float scope, edgeSmooth, motionMode;
    float fraction;
};
void PrintTo(const InputStageCase& c, std::ostream* os) { *os << c.name; }

class InputStageTest : public MaskFieldTest, public ::testing::WithParamInterface<InputStageCase> {};

TEST_P(InputStageTest, EffectSeesTheFrameInput) {
    const InputStageCase& c = GetParam();
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, probe::kInputBody));
    p.SetParam("Scope", c.scope);
    p.SetParam("Edge_Smooth", c.edgeSmooth);
    p.SetParam("Motion_Mode", c.motionMode);
    double t = 0.0;
    for (int i = 0; i < 4; ++i, t += kFrame) ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 64, 64, 64, 128), t));
    EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[3], 128 / 255.f, 1e-3f);
    ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 72, 72, 72, 141), t));
    const Texel seen = p.AtUV(0.5f, 0.5f);
    // The smoothed pair is 8-bit: allow one step of rounding.
    EXPECT_NEAR(seen[3], (128.f + c.fraction * 13.f) / 255.f, 1.01f / 255.f);
    // Only alpha is smoothed; the colour stays the current frame's straight colour.
    EXPECT_NEAR(seen[0] / seen[3], 72.f / 141.f, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(Stage, InputStageTest,
                         ::testing::Values(InputStageCase{"personSmoothed", 1, 0.8f, 0, 0.28f},
                                           InputStageCase{"fullFrameNoStage", 0, 0.8f, 0, 1.f},
                                           InputStageCase{"noEdgeSmoothNoStage", 1, 0.f, 0, 1.f},
                                           InputStageCase{"revealOnlyPassesAlpha", 1, 0.f, 1, 1.f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Switching the stage back on restarts its warm-up: the first two frames show the host's alpha,
// not a blend with what the stage held when it stopped.
TEST_F(MaskFieldTest, SwitchingTheStageOnRestartsItsWarmUp) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, probe::kInputBody));
    p.SetParam("Edge_Smooth", 0.8f);
    double t = 0.0;
    for (int i = 0; i < 4; ++i, t += kFrame) ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 64, 64, 64, 128), t));
    p.SetParam("Scope", 0.f);  // "Full Frame": the stage stops
    for (int i = 0; i < 2; ++i, t += kFrame) ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 100, 100, 100, 200), t));
    p.SetParam("Scope", 1.f);
    for (int i = 0; i < 2; ++i, t += kFrame) {
        ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 100, 100, 100, 200), t));
        EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[3], 200 / 255.f, 0.5f / 255.f) << "frame " << i + 1 << " after switching on";
    }
}

// Where the current alpha has faded out, the previous frame's colour fills the fading edge.
TEST_F(MaskFieldTest, FadingEdgeKeepsThePreviousColour) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, probe::kInputBody));
    p.SetParam("Edge_Smooth", 1.f);
    double t = 0.0;
    for (int i = 0; i < 4; ++i, t += kFrame) ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 0, 0, 60, 60), t));
    ASSERT_TRUE(p.Frame(Picture::Solid(kW, kH, 0, 0, 0, 0), t));
    const Texel seen = p.AtUV(0.5f, 0.5f);
    // |Δalpha| 0.235 adds smoothstep(0.1, 0.45, 0.235) = 0.333 to amin 0.1: 34 of the 60 remain.
    EXPECT_NEAR(seen[3], 34.f / 255.f, 1.5f / 255.f);
    EXPECT_NEAR(seen[2], seen[3], 1.5f / 255.f);
    EXPECT_NEAR(seen[0], 0.f, 1e-3f);
}

// Viewport 1 × 40 asks for a field 19200 texels high, more than a texture can have: the frame
// fails and draws nothing; the next frame at a sound size allocates the whole group afresh.
TEST_F(MaskFieldTest, FailedFieldAllocationFailsTheFrameAndIsRetried) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (FXBase::FieldHeightFor(1, 40) <= maxSize) GTEST_SKIP() << "the GL allows textures of " << maxSize;
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, probe::kFieldBody, 1, 40));
    p.SetHostViewport(32, 18);
    const Picture picture = Picture::Solid(32, 18, 255, 255, 255, 255);
    EXPECT_EQ(p.FrameRaw(picture, 0.0), ffgl::kFail);
    testsupport::TakeGLErrors();  // the refused texture size is reported by GL, as expected
    EXPECT_EQ(p.AtUV(0.5f, 0.5f)[0], -1.f) << "a failed frame draws nothing";

    p.effect().Resize({0, 0, 32, 18});
    ASSERT_TRUE(p.Frame(picture, kFrame));
    EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[0], 1.f, kHalfTolerance);
}

}  // namespace
