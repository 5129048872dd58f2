// The free-running clock, the frame step that paces smoothing and physics, and the bar
// counter behind beatClock. The demo clock has its own executable (demo_clock_test.cpp).
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/probe_effect.h"

namespace {

using probe::Picture;
using probe::PipelineTest;

// Drives a small probe effect with chosen host times and beat phases, then checks the clocks it
// derives from them. There are three separate results: time() runs on its own, frameStep() follows
// the host within limits, and the bar count grows when the phase falls far enough. The first two
// are read from the effect object, while the beat clock is read back from the rendered picture.
// Each test gets a new probe, so counts start from nothing, and the order of the frames within a
// test is what is being tested.
class ClockTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(probe_.Create(probe::kBeatBody, 32, 18));
    }
    probe::Probe& probe_ = MakeProbe();
    const Picture picture_ = Picture::Solid(32, 18, 100, 100, 100, 255);
};

TEST_F(ClockTest, FreeRunningClockCountsFramesFromConstruction) {
    // With the variable set, time would follow the host, which stays at 0.0 here, and the checks
    // below would not hold.
    if (std::getenv("FX_DEMO_CLOCK")) GTEST_SKIP() << "FX_DEMO_CLOCK is set for this process";
    ASSERT_TRUE(probe_.Frame(picture_, 0.0));
    FXBase& fx = probe_.effect();
    EXPECT_EQ(fx.frame(), 1);
    EXPECT_GT(fx.time(), 0.f);
    // The first delta is the whole time since the instance was constructed.
    EXPECT_EQ(fx.deltaTime(), fx.time());

    const float first = fx.time();
    ASSERT_TRUE(probe_.Frame(picture_, 0.0));
    EXPECT_EQ(fx.frame(), 2);
    // Equal is allowed, since two quick frames may get the same float time.
    EXPECT_GE(fx.time(), first);
    EXPECT_EQ(fx.deltaTime(), fx.time() - first);
}

struct FrameStepCase {
    const char* name;
    // In seconds; zero and negative values are valid cases.
    double hostStep;  // between the two frames
    float expected;
};
void PrintTo(const FrameStepCase& c, std::ostream* os) { *os << c.name; }

class FrameStepTest : public ClockTest, public ::testing::WithParamInterface<FrameStepCase> {};

TEST_P(FrameStepTest, FollowsHostTimeWithinLimits) {
    const FrameStepCase& c = GetParam();
    // Well above zero, so that even the backwards case, at 97, is still a positive host time.
    const double t0 = 100.0;
    ASSERT_TRUE(probe_.Frame(picture_, t0));
    // The first frame after the targets were allocated has no previous time.
    EXPECT_FLOAT_EQ(probe_.effect().frameStep(), 1.f / 60.f);
    ASSERT_TRUE(probe_.Frame(picture_, t0 + c.hostStep));
    EXPECT_FLOAT_EQ(probe_.effect().frameStep(), c.expected);
    // The physics clock takes the host's time as it is, even where the step is limited: after the
    // 0.2 s pause it reads 100.2, though the step was only 1/15.
    EXPECT_EQ(probe_.effect().physicsClock(), t0 + c.hostStep);
}

// Steps are held between 1/240 and 1/15 s: 0.002 is raised to 0.00417 and 0.2 is cut to 0.0667,
// while fps240 and fps15 sit on the limits. A step of zero or less is not clamped to the minimum
// but replaced by the nominal 1/60.
INSTANTIATE_TEST_SUITE_P(Steps, FrameStepTest,
                         ::testing::Values(FrameStepCase{"fps500", 1.0 / 500.0, 0.004166667f},
                                           FrameStepCase{"fps240", 1.0 / 240.0, static_cast<float>(1.0 / 240.0)},
                                           FrameStepCase{"fps50", 0.02, 0.02f},
                                           FrameStepCase{"fps15", 1.0 / 15.0, static_cast<float>(1.0 / 15.0)},
                                           FrameStepCase{"pause", 0.2, 0.06666667f},
                                           FrameStepCase{"constant", 0.0, 1.f / 60.f},
                                           FrameStepCase{"backwards", -3.0, 1.f / 60.f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(ClockTest, HostWithoutTimeStepsByOneSixtieth) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(probe_.Frame(picture_, 0.0));
        // The first frame has no previous time and the later ones see a step of zero; both give
        // the nominal step.
        EXPECT_FLOAT_EQ(probe_.effect().frameStep(), 1.f / 60.f);
    }
}

TEST_F(ClockTest, ReallocatedFieldStartsWithNominalStep) {
    ASSERT_TRUE(probe_.Frame(picture_, 10.0));
    ASSERT_TRUE(probe_.Frame(picture_, 10.05));
    EXPECT_FLOAT_EQ(probe_.effect().frameStep(), 0.05f);
    // A new aspect ratio reallocates the field group, which forgets the previous time.
    probe_.effect().Resize({0, 0, 32, 32});
    // The host's step is 0.05 again, so a remembered previous time would show up as 0.05 instead
    // of 1/60.
    ASSERT_TRUE(probe_.Frame(picture_, 10.10));
    EXPECT_FLOAT_EQ(probe_.effect().frameStep(), 1.f / 60.f);
}

struct BeatCase {
    const char* name;
    // One phase per frame, paired by index with the expected beatClock, so both lists need the
    // same length.
    std::vector<float> phases;
    std::vector<float> beatClock;
};
void PrintTo(const BeatCase& c, std::ostream* os) { *os << c.name; }

class BeatClockTest : public ClockTest, public ::testing::WithParamInterface<BeatCase> {};

TEST_P(BeatClockTest, CountsBarWrapsSeenOnProcessedFrames) {
    const BeatCase& c = GetParam();
    for (size_t i = 0; i < c.phases.size(); ++i) {
        probe_.effect().SetBeatInfo(120.f, c.phases[i]);
        ASSERT_TRUE(probe_.Frame(picture_, 1.0 + static_cast<double>(i) / 60.0));
        // The probe's first channel carries beatClock, which goes above 1, so it is compared as an
        // unclamped float.
        EXPECT_FLOAT_EQ(probe_.AtUV(0.5f, 0.5f)[0], c.beatClock[i]) << "frame " << i;
    }
}

// The expected value is bars counted plus phase. A fall from 0.6 to 0.2 is no new bar, one from
// 0.6 to 0.05 is, so the limit lies between 0.4 and 0.55. In twoBars, 0.8 to 0.1 gives 1 + 0.1 and
// 0.7 to 0.0 gives 2 + 0.
INSTANTIATE_TEST_SUITE_P(Phases, BeatClockTest,
                         ::testing::Values(BeatCase{"wrap", {0.9f, 0.95f, 0.02f}, {0.9f, 0.95f, 1.02f}},
                                           BeatCase{"dropNotAWrap", {0.6f, 0.2f}, {0.6f, 0.2f}},
                                           BeatCase{"dropIsAWrap", {0.6f, 0.05f}, {0.6f, 1.05f}},
                                           BeatCase{"twoBars", {0.8f, 0.1f, 0.7f, 0.0f}, {0.8f, 1.1f, 1.7f, 2.0f}},
                                           BeatCase{"noBeatInfo", {0.f, 0.f}, {0.f, 0.f}}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
