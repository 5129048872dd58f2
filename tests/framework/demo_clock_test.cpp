// The demo clock, which slaves `time` to the host's clock. FX_DEMO_CLOCK is read once per
// process, so this executable sets it in main before anything can read it.
#include <cstdlib>
#include <ostream>
#include <string>

#include "pipeline/probe_effect.h"

namespace {

using probe::Picture;
using probe::PipelineTest;

// Renders one or two frames at chosen host times and checks that time() and deltaTime() follow
// from those times alone. One group covers the wrap of time(), the other the limits on the
// difference between two frames. Both rely on main having set the environment variable, and SetUp
// stops a test if the clock is not on, before a probe is created.
class DemoClockTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(FXBase::DemoClockEnabled());
        ASSERT_TRUE(probe_.Create(probe::kFieldBody, 32, 18));
    }
    probe::Probe& probe_ = MakeProbe();
    const Picture picture_ = Picture::Solid(32, 18, 100, 100, 100, 255);
};

struct HostTimeCase {
    const char* name;
    double hostTime;
    float time;
};
void PrintTo(const HostTimeCase& c, std::ostream* os) { *os << c.name; }

class DemoClockTimeTest : public DemoClockTest, public ::testing::WithParamInterface<HostTimeCase> {};

TEST_P(DemoClockTimeTest, TimeIsHostTimeModulo4096) {
    ASSERT_TRUE(probe_.Frame(picture_, GetParam().hostTime));
    // Exact comparison works because these times are multiples of a quarter, which a float holds
    // without rounding.
    EXPECT_EQ(probe_.effect().time(), GetParam().time);
    EXPECT_EQ(probe_.effect().frame(), 1);
}

// The remainder keeps the sign of the host time: 5000.5 - 4096 = 904.5, but -1.5 stays -1.5 and
// does not become 4094.5.
INSTANTIATE_TEST_SUITE_P(HostTimes, DemoClockTimeTest,
                         ::testing::Values(HostTimeCase{"below", 100.25, 100.25f},
                                           HostTimeCase{"wrapped", 5000.5, 904.5f}, HostTimeCase{"period", 4096.0, 0.f},
                                           HostTimeCase{"negativeKeepsSign", -1.5, -1.5f},
                                           HostTimeCase{"noTimeFromHost", 0.0, 0.f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

struct DeltaCase {
    const char* name;
    double step;
    float deltaTime;
};
void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

class DemoClockDeltaTest : public DemoClockTest, public ::testing::WithParamInterface<DeltaCase> {};

TEST_P(DemoClockDeltaTest, DeltaIsClampedAndNeverNegative) {
    const double t0 = 50.0;
    ASSERT_TRUE(probe_.Frame(picture_, t0));
    ASSERT_TRUE(probe_.Frame(picture_, t0 + GetParam().step));
    // Floats near 50 are about 4e-6 apart, so a difference of two such times cannot match 1/60
    // more closely than that.
    EXPECT_NEAR(probe_.effect().deltaTime(), GetParam().deltaTime, 1e-5f);
}

// The delta is held between 0 and 0.25: a pause of 2 s gives 0.25 and a step back of 1 s gives 0.
INSTANTIATE_TEST_SUITE_P(Steps, DemoClockDeltaTest,
                         ::testing::Values(DeltaCase{"fps60", 1.0 / 60.0, 1.f / 60.f},
                                           DeltaCase{"quarterSecond", 0.25, 0.25f}, DeltaCase{"pause", 2.0, 0.25f},
                                           DeltaCase{"constant", 0.0, 0.f}, DeltaCase{"backwards", -1.0, 0.f}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace

// The last argument of setenv replaces a value inherited from the shell, so the tests do not
// depend on how they were started.
int main(int argc, char** argv) {
    // Any value switches the demo clock on, the empty one included.
    setenv("FX_DEMO_CLOCK", "", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
