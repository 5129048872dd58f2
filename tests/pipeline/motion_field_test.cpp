// Both motion detectors as an effect sees them: motionAt() for the field-resolution motion
// field, revealField for the motion reveal history, and the reveal blend of the effect output.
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

constexpr int kW = 480, kH = 270;
constexpr double kFrame = 1.0 / 60.0;
// Reveal on with the least Motion that counts, so the reveal blend moves the probe's output
// towards the input by at most 0.0011.
constexpr float kRevealProbeMotion = 0.0011f;
constexpr float kRevealTolerance = 0.0015f;

constexpr float kFigureY = 0.5f, kFigureRx = 0.1f, kFigureRy = 0.25f;
Picture FigureAt(float cx) { return Picture::Figure(kW, kH, cx, kFigureY, kFigureRx, kFigureRy); }
Picture Grey(int level) {
    const auto g = static_cast<std::uint8_t>(level);
    return Picture::Solid(kW, kH, g, g, g, 255);
}

enum class Detector { MotionField, Reveal };

class MotionTest : public PipelineTest {
protected:
    static ::testing::AssertionResult Open(probe::Probe& p, Detector detector) {
        ::testing::AssertionResult created =
            p.Create(detector == Detector::MotionField ? probe::kMotionBody : probe::kRevealBody, kW, kH);
        if (!created) return created;
        p.SetParam("Inertia", 0.f);
        p.SetParam("Edge_Smooth", 0.f);
        if (detector == Detector::Reveal) {
            p.SetParam("Motion_Mode", 1.f);
            p.SetParam("Motion", kRevealProbeMotion);
        }
        return ::testing::AssertionSuccess();
    }

    // Runs the same pictures through both detectors; `check` sees each probe after each frame.
    template <typename Check>
    void RunBoth(const std::vector<Picture>& pictures, Check check) {
        for (Detector d : {Detector::MotionField, Detector::Reveal}) {
            SCOPED_TRACE(d == Detector::MotionField ? "motion field" : "motion reveal");
            probe::Probe& p = MakeProbe();
            ASSERT_TRUE(Open(p, d));
            for (size_t i = 0; i < pictures.size(); ++i) {
                ASSERT_TRUE(p.Frame(pictures[i], static_cast<double>(i) * kFrame));
                check(p, static_cast<int>(i));
            }
        }
    }
};

// "No Motion" mode leaves the motion field running: the motion field probe runs in that mode.
TEST_F(MotionTest, StaticPictureStaysAtZero) {
    RunBoth(std::vector<Picture>(8, FigureAt(0.4f)), [](probe::Probe& p, int) {
        EXPECT_LE(p.MaxAbs(0), kRevealTolerance);
        EXPECT_LE(p.MaxAbs(1), kRevealTolerance);
    });
}

// The figure holds still for the warm-up, then moves 0.01 uv (4.8 pixels) to the right: the
// strip between the old and the new right edge is moving; the middle of the figure is not.
TEST_F(MotionTest, MovingEdgeIsDetectedByBothDetectors) {
    std::vector<Picture> pictures(4, FigureAt(0.4f));
    pictures.push_back(FigureAt(0.41f));
    RunBoth(pictures, [](probe::Probe& p, int frame) {
        if (frame < 4) return;
        const Texel edge = p.AtUV(0.405f + kFigureRx, kFigureY);
        EXPECT_NEAR(edge[1], 1.f, kRevealTolerance) << "raw motion at the leading edge";
        EXPECT_NEAR(edge[0], 1.f, kRevealTolerance) << "history at the leading edge";
        const Texel middle = p.AtUV(0.41f, kFigureY);
        EXPECT_LE(std::fabs(middle[1]), kRevealTolerance);
        EXPECT_LE(std::fabs(p.AtUV(0.05f, 0.95f)[0]), kRevealTolerance);
    });
}

// A uniform grey picture changes by `delta` grey levels after the warm-up; raw motion there.
struct ThresholdCase {
    const char* name;
    Detector detector;
    float sens;
    int delta;
    float raw;
};
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class ThresholdTest : public MotionTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ThresholdTest, LuminanceChangeCountsAboveTheThreshold) {
    const ThresholdCase& c = GetParam();
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, c.detector));
    p.SetParam("Motion_Sens", c.sens);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(p.Frame(Grey(100), i * kFrame));
    ASSERT_TRUE(p.Frame(Grey(100 + c.delta), 4 * kFrame));
    EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[1], c.raw, kRevealTolerance);
}

// Motion field: sens 0 counts from 0.14 to 0.37, sens 1 from 0.012 to 0.05.
// Reveal: a texel changes from 0.14 at sens 0 and from 0.03 at sens 1.
INSTANTIATE_TEST_SUITE_P(
    Sens, ThresholdTest,
    ::testing::Values(ThresholdCase{"fieldSens0Below", Detector::MotionField, 0.f, 33, 0.f},  // 0.129
                      ThresholdCase{"fieldSens0Full", Detector::MotionField, 0.f, 102, 1.f},  // 0.400
                      ThresholdCase{"fieldSens1Below", Detector::MotionField, 1.f, 2, 0.f},   // 0.008
                      ThresholdCase{"fieldSens1Full", Detector::MotionField, 1.f, 16, 1.f},   // 0.063
                      ThresholdCase{"revealSens0Below", Detector::Reveal, 0.f, 33, 0.f},      // 0.129
                      ThresholdCase{"revealSens0Above", Detector::Reveal, 0.f, 39, 1.f},      // 0.153
                      ThresholdCase{"revealSens1Below", Detector::Reveal, 1.f, 5, 0.f},       // 0.020
                      ThresholdCase{"revealSens1Above", Detector::Reveal, 1.f, 11, 1.f}),     // 0.043
    [](const auto& case_info) { return std::string(case_info.param.name); });

// One frame of change, then stillness: the history fades by Motion_Decay per 1/60 s.
struct DecayCase {
    const char* name;
    Detector detector;
    double frameTime;
    float motionDecay;
    float perFrame;
};
void PrintTo(const DecayCase& c, std::ostream* os) { *os << c.name; }

class DecayTest : public MotionTest, public ::testing::WithParamInterface<DecayCase> {};

TEST_P(DecayTest, HistoryFadesByMotionDecay) {
    const DecayCase& c = GetParam();
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, c.detector));
    p.SetParam("Motion_Decay", c.motionDecay);
    double t = 0.0;
    for (int i = 0; i < 4; ++i, t += c.frameTime) ASSERT_TRUE(p.Frame(Grey(60), t));
    ASSERT_TRUE(p.Frame(Grey(200), t));
    EXPECT_NEAR(p.AtUV(0.5f, 0.5f)[0], 1.f, kRevealTolerance);
    float expected = 1.f;
    for (int i = 0; i < 3; ++i) {
        t += c.frameTime;
        ASSERT_TRUE(p.Frame(Grey(200), t));
        expected *= c.perFrame;
        const Texel seen = p.AtUV(0.5f, 0.5f);
        EXPECT_NEAR(seen[0], expected, 0.004f) << "still frame " << i + 1;  // the reveal history is 8-bit
        EXPECT_NEAR(seen[1], 0.f, kRevealTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, DecayTest,
    ::testing::Values(DecayCase{"field60fps", Detector::MotionField, 1.0 / 60.0, 0.92f, 0.92f},
                      DecayCase{"field30fps", Detector::MotionField, 1.0 / 30.0, 0.92f, 0.92f * 0.92f},
                      DecayCase{"fieldHalf", Detector::MotionField, 1.0 / 60.0, 0.5f, 0.5f},
                      DecayCase{"reveal60fps", Detector::Reveal, 1.0 / 60.0, 0.92f, 0.92f},
                      DecayCase{"reveal30fps", Detector::Reveal, 1.0 / 30.0, 0.92f, 0.92f * 0.92f}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// A block of changed pixels in a still grey picture: reveal motion needs at least three changed
// texels among the nine around one; a single pixel, or two, never count.
struct BlockCase {
    const char* name;
    int width, height;
    float raw;  // largest raw reveal motion
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class ChangedBlockTest : public MotionTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(ChangedBlockTest, IsolatedChangesAreNotRevealed) {
    const BlockCase& c = GetParam();
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, Detector::Reveal));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(p.Frame(Grey(100), i * kFrame));
    Picture changed = Grey(100);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) changed.Set(200 + x, 100 + y, 255, 255, 255, 255);
    ASSERT_TRUE(p.Frame(changed, 4 * kFrame));
    EXPECT_NEAR(p.MaxAbs(1), c.raw, 0.01f);
    if (c.raw == 0.f) {
        EXPECT_LE(p.MaxAbs(0), kRevealTolerance) << "no history either";
    }
}

// 2x2: at most four changed texels around one, smoothstep(2.5, 5, 4) = 0.648.
INSTANTIATE_TEST_SUITE_P(Blocks, ChangedBlockTest,
                         ::testing::Values(BlockCase{"onePixel", 1, 1, 0.f}, BlockCase{"twoPixels", 2, 1, 0.f},
                                           BlockCase{"twoByTwo", 2, 2, 0.648f}, BlockCase{"threeByThree", 3, 3, 1.f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A new hardware size of the input reallocates the input stage: the reveal history restarts
// from zero and detects nothing during a fresh two-frame warm-up.
TEST_F(MotionTest, RevealRestartsWhenTheInputSizeChanges) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, Detector::Reveal));
    int frame = 0;
    float cx = 0.3f;
    const auto moveOn = [&] {
        cx += 0.01f;
        return p.Frame(FigureAt(cx), frame++ * kFrame);
    };
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(moveOn());
    EXPECT_GT(p.MaxAbs(0), 0.9f);

    p.SetInputHardwareSize(512, 288);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(moveOn());
        EXPECT_LE(p.MaxAbs(0), kRevealTolerance) << "warm-up frame " << i + 1;
    }
    ASSERT_TRUE(moveOn());
    EXPECT_GT(p.MaxAbs(1), 0.9f);
}

// Reveal switched off and on again while the edge-smoothing stage keeps running: the detector
// warms up again before it counts motion, although its history is still there.
TEST_F(MotionTest, RevealSwitchedOnAgainWarmsUp) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(Open(p, Detector::Reveal));
    p.SetParam("Edge_Smooth", 0.8f);
    int frame = 0;
    float cx = 0.3f;
    const auto moveOn = [&] {
        cx += 0.01f;
        return p.Frame(FigureAt(cx), frame++ * kFrame);
    };
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(moveOn());
    EXPECT_GT(p.MaxAbs(1), 0.9f);
    p.SetParam("Motion_Mode", 0.f);
    ASSERT_TRUE(moveOn());
    p.SetParam("Motion_Mode", 1.f);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(moveOn());
        EXPECT_LE(p.MaxAbs(1), kRevealTolerance) << "warm-up frame " << i + 1;
    }
    ASSERT_TRUE(moveOn());
    EXPECT_GT(p.MaxAbs(1), 0.9f);
}

// The reveal blend over an effect that paints everything blue: where the picture is still, the
// input shows through by the share Motion; where it moves, the effect shows.
struct RevealBlendCase {
    const char* name;
    float motionMode, motion;
    float stillBlend;  // share of the effect where nothing moves
};
void PrintTo(const RevealBlendCase& c, std::ostream* os) { *os << c.name; }

class RevealBlendTest : public MotionTest, public ::testing::WithParamInterface<RevealBlendCase> {};

TEST_P(RevealBlendTest, EffectShowsWhereThePictureMoves) {
    const RevealBlendCase& c = GetParam();
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(p.Create(probe::kSolidBlueBody, kW, kH));
    p.SetParam("Inertia", 0.f);
    p.SetParam("Motion_Mode", c.motionMode);
    p.SetParam("Motion", c.motion);
    const Picture still = FigureAt(0.4f);
    const Texel figure = still.At(static_cast<int>(0.4f * kW), kH / 2);
    const auto expectBlend = [&](Texel seen, Texel input, float blend, const char* where) {
        const Texel blue = {0.f, 0.f, 1.f, 1.f};
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(seen[ch], input[ch] + (blue[ch] - input[ch]) * blend, 0.01f) << where << " channel " << ch;
    };
    const Texel transparent = {0.f, 0.f, 0.f, 0.f};

    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(p.Frame(still, i * kFrame));
        expectBlend(p.AtUV(0.4f, kFigureY), figure, c.stillBlend, "still figure");
        expectBlend(p.AtUV(0.05f, 0.95f), transparent, c.stillBlend, "still background");
    }
    ASSERT_TRUE(p.Frame(FigureAt(0.42f), 5 * kFrame));
    expectBlend(p.AtUV(0.41f + kFigureRx, kFigureY), figure, 1.f, "moving edge");
    expectBlend(p.AtUV(0.41f, kFigureY), figure, c.stillBlend, "middle of the moving figure");
    expectBlend(p.AtUV(0.05f, 0.95f), transparent, c.stillBlend, "background");
}

INSTANTIATE_TEST_SUITE_P(Modes, RevealBlendTest,
                         ::testing::Values(RevealBlendCase{"motionMode", 1, 1.f, 0.f},
                                           RevealBlendCase{"halfMotion", 1, 0.5f, 0.5f},
                                           RevealBlendCase{"noMotionMode", 0, 1.f, 1.f},
                                           RevealBlendCase{"tinyMotionIsOff", 1, 0.0005f, 1.f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The motion field runs only on frames where something samples it: an effect that never reads
// it leaves it idle until the debris, which does, is switched on; it then starts afresh, with
// no trail of what moved while it idled.
TEST_F(MotionTest, IdlesWhileNothingSamplesItAndRestartsFresh) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(p.Create(probe::kFieldBody, kW, kH));
    auto historyPeak = [&p] {
        const RenderTarget& field = p.effect().motionFieldTarget();
        std::vector<float> texels(static_cast<size_t>(field.width()) * static_cast<size_t>(field.height()) * 4);
        glBindTexture(GL_TEXTURE_2D, field.texture());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        float peak = 0.f;
        for (size_t i = 0; i < texels.size(); i += 4) peak = std::max(peak, texels[i]);
        return peak;
    };
    auto setDebris = [&p](bool on) {
        p.SetParam("Material", on ? 1.f : 0.f);  // "Auto" or "None"
        p.SetParam("Debris", on ? 1.f : 0.f);
    };
    int frame = 0;
    auto run = [&](float cx, int frames) {
        for (int i = 0; i < frames; ++i, ++frame) ASSERT_TRUE(p.Frame(FigureAt(cx), frame * kFrame));
    };

    run(0.3f, 4);
    run(0.4f, 1);
    EXPECT_EQ(historyPeak(), 0.f) << "a moving figure was detected with nothing sampling the field";

    setDebris(true);
    run(0.4f, 3);
    run(0.45f, 1);
    const float seen = historyPeak();
    EXPECT_GT(seen, 0.9f) << "the debris samples the field: the move is detected";

    setDebris(false);
    run(0.2f, 3);
    EXPECT_EQ(historyPeak(), seen) << "idle frames leave the field as it was";

    setDebris(true);
    run(0.6f, 1);
    EXPECT_EQ(historyPeak(), 0.f) << "the restarted field shows motion it did not see";
}

}  // namespace
