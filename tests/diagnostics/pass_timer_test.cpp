// The pass timer: the switch read at load time, the 30-frame cadence of its line on standard
// error, the line format, and the sums starting afresh after each line.
#include "diagnostics/pass_timer.h"

#include <GL/glew.h>

#include <cstdio>
#include <regex>
#include <string>

#include "diagnostics_support.h"

namespace {

using diagtest::CapturedStream;

// --- the switch, as a freshly loaded library sees it ----------------------------------------

struct LoadCase {
    const char* name;
    const char* environment;  // prefix of the probe's command line
    const char* expected;     // "<at load> <after flipping the variable>"
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class PassTimesSwitchTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(PassTimesSwitchTest, IsReadOnceWhenTheLibraryLoads) {
    const std::string command = std::string(GetParam().environment) + " '" PASS_TIMES_PROBE_PATH "'";
    std::FILE* probe = popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr) << command;
    char output[64] = {};
    const size_t n = std::fread(output, 1, sizeof output - 1, probe);
    ASSERT_EQ(pclose(probe), 0) << command;
    EXPECT_EQ(std::string(output, n), std::string(GetParam().expected) + "\n") << command;
}

INSTANTIATE_TEST_SUITE_P(Environments, PassTimesSwitchTest,
                         ::testing::Values(LoadCase{"unsetStaysOffWhenSetLater", "env -u FX_PASS_TIMES", "0 0"},
                                           LoadCase{"setStaysOnWhenUnsetLater", "env FX_PASS_TIMES=1", "1 1"},
                                           LoadCase{"emptyValueCounts", "env FX_PASS_TIMES=", "1 1"},
                                           LoadCase{"zeroValueCounts", "env FX_PASS_TIMES=0", "1 1"}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// --- the timer on a context ----------------------------------------------------------------

class PassTimerTest : public diagtest::SharedContextTest {
protected:
    void SetUp() override {
        SharedContextTest::SetUp();
        if (HasFatalFailure()) return;
        diagnostics::SetPassTimesEnabledForTesting(true);
        ASSERT_TRUE(target_.Create(64, 64));
    }
    void TearDown() override {
        diagnostics::SetPassTimesEnabledForTesting(false);
        target_.Release();
        SharedContextTest::TearDown();
    }

    // One frame as the frame driver marks it, with some GPU work in the fields and main spans.
    void MarkedFrame() {
        diagnostics::SegmentMark(0);
        diagnostics::SegmentMark(1);
        target_.Clear();
        for (int k = 2; k <= 5; ++k) diagnostics::SegmentMark(k);
        target_.Clear();
        diagnostics::SegmentMark(6);
        diagnostics::SegmentMark(7);
        diagnostics::PassTimeReport();
    }
    void MarkedFrames(int n) {
        for (int i = 0; i < n; ++i) MarkedFrame();
    }

    // A colour target to give the spans something to measure.
    struct Target {
        GLuint framebuffer = 0, texture = 0;
        bool Create(int w, int h) {
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glBindTexture(GL_TEXTURE_2D, 0);
            glGenFramebuffers(1, &framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return complete;
        }
        void Clear() const {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        void Release() {
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &texture);
            framebuffer = texture = 0;
        }
    };
    Target target_;
};

const std::regex kPassLine(
    R"(passes ms: stab (\d+\.\d{3}) fields (\d+\.\d{3}) hist (\d+\.\d{3}) pre (\d+\.\d{3}) state (\d+\.\d{3}) )"
    R"(main (\d+\.\d{3}) blit (\d+\.\d{3}) debris (\d+\.\d{3})\n)");

TEST_F(PassTimerTest, FirstLineFollowsThe30thRenderedFrame) {
    CapturedStream before(stderr);
    MarkedFrames(29);
    EXPECT_EQ(before.Take(), "");

    CapturedStream thirtieth(stderr);
    MarkedFrame();
    const std::string line = thirtieth.Take();
    EXPECT_TRUE(std::regex_match(line, kPassLine)) << line;
}

TEST_F(PassTimerTest, SumsStartAfreshAndUnmarkedSpansAddNothing) {
    // Results join the sums when the GPU has them, never by waiting: once it has finished the
    // 29 marked frames, the 30th frame's report gathers them all into the first line.
    MarkedFrames(29);
    glFinish();
    {
        CapturedStream first(stderr);
        diagnostics::PassTimeReport();
        EXPECT_TRUE(std::regex_match(first.Take(), kPassLine));
    }
    CapturedStream captured(stderr);
    for (int i = 0; i < 30; ++i) diagnostics::PassTimeReport();
    EXPECT_EQ(captured.Take(),
              "passes ms: stab 0.000 fields 0.000 hist 0.000 pre 0.000 state 0.000 main 0.000 blit 0.000 "
              "debris 0.000\n");
}

TEST_F(PassTimerTest, WhenOffMakesNoQueriesAndPrintsNothing) {
    diagnostics::SetPassTimesEnabledForTesting(false);
    const int queries = diagtest::LiveQueries();
    CapturedStream captured(stderr);
    MarkedFrames(60);
    EXPECT_EQ(captured.Take(), "");
    EXPECT_EQ(diagtest::LiveQueries(), queries);
}

}  // namespace
