// The performance log: its line, its switch (variable and marker file, looked at every 3 s),
// the folder it writes to, its 5 s windows and what a window reports. The clock, the
// environment and the documents folder are the test's own; every folder is a temporary one.
#include "diagnostics/perf_log.h"
#include "diagnostics/pass_timer.h"

#include <GL/glew.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "diagnostics_support.h"
#include "ffgl/dispatcher.h"

namespace {

namespace fs = std::filesystem;
using diagnostics::PerfLine;
using diagnostics::PerfLog;
using diagnostics::PerfWindow;

// --- the line ------------------------------------------------------------------------------

struct LineCase {
    const char* name;
    PerfLine line;
    const char* expected;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class PerfLineFormatTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(PerfLineFormatTest, MatchesTheLogFormat) {
    EXPECT_EQ(diagnostics::FormatPerfLine(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PerfLineFormatTest,
    ::testing::Values(
        LineCase{"scaledWithGpu",
                 {"2025-03-14 21:07:45", "Vey Dezuvur", 1920, 1080, 75.0, 59.9, 4.12, 6.5, 1.87, 3.25},
                 "2025-03-14 21:07:45  Vey Dezuvur        1920x1080  scale  75%   59.9 fps  gpu   4.12 ms (max   6.50)"
                 "  cpu  1.87 ms (max  3.25)\n"},
        LineCase{"noGpuSample",
                 {"2025-03-14 21:07:50", "Vey Dezuvur", 1280, 720, 100.0, 60.0, -1.0, 0.0, 0.5, 0.9},
                 "2025-03-14 21:07:50  Vey Dezuvur        1280x720   scale 100%   60.0 fps  gpu  -1.00 ms (max   0.00)"
                 "  cpu  0.50 ms (max  0.90)\n"},
        LineCase{"nameCutAt16",
                 {"2025-03-14 21:07:55", "A Much Longer Effect Name", 16, 16, 50.0, 1234.5, 12.345, 100.0, 20.0, 150.0},
                 "2025-03-14 21:07:55  A Much Longer Ef     16x16    scale  50%  1234.5 fps  gpu  12.35 ms (max 100.00)"
                 "  cpu 20.00 ms (max 150.00)\n"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// --- the window's figures --------------------------------------------------------------------

struct WindowCase {
    const char* name;
    PerfWindow window;
    double now;
    double fps, gpuMean, gpuMax, cpuMean, cpuMax;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class SummariseWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SummariseWindowTest, GivesRatesAndMeans) {
    const WindowCase& c = GetParam();
    const PerfLine line = diagnostics::SummariseWindow(c.window, c.now);
    EXPECT_DOUBLE_EQ(line.framesPerSecond, c.fps);
    EXPECT_DOUBLE_EQ(line.gpuMeanMs, c.gpuMean);
    EXPECT_DOUBLE_EQ(line.gpuMaxMs, c.gpuMax);
    EXPECT_DOUBLE_EQ(line.cpuMeanMs, c.cpuMean);
    EXPECT_DOUBLE_EQ(line.cpuMaxMs, c.cpuMax);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SummariseWindowTest,
    ::testing::Values(
        // start, cpu total, cpu max, gpu total, gpu max, cpu frames, gpu samples
        WindowCase{"typical", {100.0, 600.0, 4.0, 150.0, 2.5, 300, 100}, 105.0, 60.0, 1.5, 2.5, 2.0, 4.0},
        WindowCase{"noGpuSampleReadsMinusOne", {100.0, 20.0, 2.0, 0.0, 0.0, 10, 0}, 105.0, 2.0, -1.0, 0.0, 2.0, 2.0},
        WindowCase{"elapsedHasAFloor", {100.0, 3.0, 1.0, 0.0, 0.0, 3, 0}, 100.0, 3000.0, -1.0, 0.0, 1.0, 1.0},
        WindowCase{"noFrames", {100.0, 0.0, 0.0, 0.0, 0.0, 0, 0}, 105.0, 0.0, -1.0, 0.0, 0.0, 0.0}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// --- the outside world, as the log sees it -----------------------------------------------------

struct World {
    double now = 0.0;
    std::map<std::string, std::string> environment;
    std::string documents;
    int documentsQueries = 0;
};
World world;

diagnostics::PerfServices TestServices() {
    return {[] { return world.now; },
            [](const char* name, std::string* value) {
                const auto it = world.environment.find(name);
                if (it == world.environment.end()) return false;
                if (value) *value = it->second;
                return true;
            },
            [] {
                ++world.documentsQueries;
                return world.documents;
            }};
}

// A temporary tree standing in for the user's folders, and the services pointed at it.
class PerfWorldTest : public diagtest::SharedContextTest {
protected:
    static void SetUpTestSuite() {
        static const ffgl::PluginRegistration registration{
            {2, 1, {'R', 'X', '9', 'K'}, "Vey Dezuvur", 0}, 1, 0, "", "", nullptr, nullptr};
        ffgl::RegisterPlugin(registration);
    }

    void SetUp() override {
        SharedContextTest::SetUp();
        if (HasFatalFailure()) return;
        std::string pattern = (fs::temp_directory_path() / "vey-perf-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root_ = pattern;
        world = World();
        world.now = 100.0;
        diagnostics::SetPerfServicesForTesting(TestServices());
        // As FXBase does for each instance: the log cannot ask the dispatcher itself.
        log_.SetPluginName(ffgl::RegisteredPluginName());
        other_.SetPluginName(ffgl::RegisteredPluginName());
    }
    void TearDown() override {
        log_.Teardown();
        other_.Teardown();
        diagnostics::SetPerfServicesForTesting(diagnostics::DefaultPerfServices());
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        SharedContextTest::TearDown();
    }

    // The documents folder and the three profile variables, each a folder under the root;
    // the profile folder's name is not ASCII. Returns the four candidates in order.
    std::vector<fs::path> UseAllFolders(bool create = true) {
        world.documents = (root_ / "Docs").string();
        world.environment["OneDrive"] = (root_ / "OneDrive").string();
        world.environment["USERPROFILE"] = (root_ /
                                            "Pr\xC3\xB3"
                                            "file")
                                               .string();
        world.environment["PUBLIC"] = (root_ / "Public").string();
        std::vector<fs::path> candidates = {root_ / "Docs" / "Veyra", root_ / "OneDrive" / "Documents" / "Veyra",
                                            root_ /
                                                "Pr\xC3\xB3"
                                                "file" /
                                                "Documents" / "Veyra",
                                            root_ / "Public" / "Documents" / "Veyra"};
        if (create)
            for (const auto& c : candidates) fs::create_directories(c);
        return candidates;
    }
    static void Touch(const fs::path& file) { std::ofstream(file).put('\n'); }

    // Frames of `log` every `period` seconds from now until `until`, each taking `cpu` seconds.
    static void RunFrames(PerfLog& log, double until, double period = 0.017, double cpu = 0.003, int width = 1920,
                          int height = 1080, float scale = 1.f) {
        const double start = world.now;
        for (int i = 0; start + i * period < until; ++i) {
            world.now = start + i * period;
            log.Begin();
            world.now += cpu;
            log.End(width, height, scale);
            glFinish();  // a host waiting for each frame: its timestamps are ready by the next one
        }
        world.now = until;
    }

    static std::vector<std::string> Lines(const fs::path& file) {
        std::vector<std::string> lines;
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The line without its 19-character time stamp, which must look like one.
    static std::string Untimed(const std::string& line) {
        static const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
        EXPECT_TRUE(line.size() > 19 && std::regex_match(line.substr(0, 19), stamp)) << line;
        return line.size() > 19 ? line.substr(19) : line;
    }

    fs::path root_;
    PerfLog log_;
    PerfLog other_;
};

// --- candidate folders -------------------------------------------------------------------------

TEST_F(PerfWorldTest, CandidatesAreDocumentsThenOneDriveUserProfileAndPublic) {
    const auto expected = UseAllFolders(false);
    const auto& candidates = diagnostics::PerfCandidateFolders();
    ASSERT_EQ(candidates.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(candidates[i], expected[i].string() + "/");
}

TEST_F(PerfWorldTest, DocumentsFolderIsAskedForOnceEvenWhenUnknown) {
    world.documents.clear();
    EXPECT_TRUE(diagnostics::PerfCandidateFolders().empty());
    world.environment["PUBLIC"] = (root_ / "Public").string();
    world.documents = (root_ / "Docs").string();
    const auto& candidates = diagnostics::PerfCandidateFolders();
    ASSERT_EQ(candidates.size(), 1u) << "the documents folder is not asked again";
    EXPECT_EQ(candidates[0], (root_ / "Public" / "Documents" / "Veyra").string() + "/");
    EXPECT_EQ(world.documentsQueries, 1);
}

// --- which folder gets the lines -----------------------------------------------------------------

constexpr int kNone = -1;
struct FolderCase {
    const char* name;
    bool perfVariable;
    std::vector<int> markers;  // candidates holding "perf_on"
    int written;               // the candidate that gets perf.log, or kNone
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class PerfFolderTest : public PerfWorldTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(PerfFolderTest, LinesGoToTheChosenFolderOnly) {
    const FolderCase& c = GetParam();
    const auto candidates = UseAllFolders();
    if (c.perfVariable) world.environment["FX_PERF"] = "";
    for (int m : c.markers) Touch(candidates[static_cast<size_t>(m)] / "perf_on");
    RunFrames(log_, 105.5);
    for (size_t i = 0; i < candidates.size(); ++i) {
        const size_t expected = static_cast<int>(i) == c.written ? 1 : 0;
        EXPECT_EQ(Lines(candidates[i] / "perf.log").size(), expected) << candidates[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, PerfFolderTest,
                         ::testing::Values(FolderCase{"offByDefault", false, {}, kNone},
                                           FolderCase{"variableAloneUsesFirstCandidate", true, {}, 0},
                                           FolderCase{"variableAndMarkerInUserProfileOnly", true, {2}, 2},
                                           FolderCase{"markerAloneSwitchesOn", false, {1}, 1},
                                           FolderCase{"firstMarkerInOrderWins", false, {3, 2}, 2}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(PerfWorldTest, MissingFolderDropsTheLineAndMeasuringGoesOn) {
    const auto candidates = UseAllFolders();
    fs::remove(candidates[0]);
    world.environment["FX_PERF"] = "1";
    RunFrames(log_, 105.5);
    EXPECT_TRUE(log_.on());
    for (const auto& c : candidates) EXPECT_FALSE(fs::exists(c / "perf.log")) << c;

    fs::create_directories(candidates[0]);
    RunFrames(log_, 110.5);
    EXPECT_EQ(Lines(candidates[0] / "perf.log").size(), 1u);
}

TEST_F(PerfWorldTest, WithoutCandidatesTheVariableWritesToTheCurrentDirectory) {
    world.environment["FX_PERF"] = "1";
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    RunFrames(log_, 105.5);
    fs::current_path(previous);
    EXPECT_EQ(Lines(root_ / "perf.log").size(), 1u);
}

// --- the marker switches the log on and off while the host runs ---------------------------------

TEST_F(PerfWorldTest, MarkerSwitchesOnWithin3SecondsAndOffAfterDeletion) {
    const fs::path folder = UseAllFolders()[1];
    RunFrames(log_, 101.0);
    EXPECT_FALSE(log_.on());

    Touch(folder / "perf_on");
    RunFrames(log_, 104.0);
    EXPECT_TRUE(log_.on()) << "on within 3 s of the marker";
    RunFrames(log_, 109.5);
    EXPECT_EQ(Lines(folder / "perf.log").size(), 1u) << "the first line follows 5 s after switching on";

    fs::remove(folder / "perf_on");
    RunFrames(log_, 112.5);
    EXPECT_FALSE(log_.on()) << "off within 3 s of deleting the marker";
    RunFrames(log_, 125.0);
    EXPECT_EQ(Lines(folder / "perf.log").size(), 1u) << "the open window is never written";
}

// A second instance's first check shares a scan made less than 3 s earlier, unless the shared
// next scan time lies more than 10 s ahead (the clock went back).
struct SharedScanCase {
    const char* name;
    double secondStart;
    bool secondOn;
};
void PrintTo(const SharedScanCase& c, std::ostream* os) { *os << c.name; }

class PerfSharedScanTest : public PerfWorldTest, public ::testing::WithParamInterface<SharedScanCase> {};

TEST_P(PerfSharedScanTest, SecondInstanceSeesTheRecentScan) {
    const fs::path folder = UseAllFolders()[0];
    log_.Begin();  // scans at 100 and finds nothing
    EXPECT_FALSE(log_.on());
    Touch(folder / "perf_on");
    world.now = GetParam().secondStart;
    other_.Begin();
    EXPECT_EQ(other_.on(), GetParam().secondOn);
}

INSTANTIATE_TEST_SUITE_P(Scans, PerfSharedScanTest,
                         ::testing::Values(SharedScanCase{"withinThreeSeconds", 101.0, false},
                                           SharedScanCase{"threeSecondsLater", 103.0, true},
                                           SharedScanCase{"clockWentBackLittle", 95.0, false},
                                           SharedScanCase{"clockWentBackFar", 90.0, true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// --- windows and their figures ------------------------------------------------------------------

TEST_F(PerfWorldTest, LineFollowsTheFirstFrameEndingAtOrAfterTheFiveSecondMark) {
    const fs::path folder = UseAllFolders()[0];
    world.environment["FX_PERF"] = "1";
    // Frames begin every 17 ms and take 3 ms. Window 1: frames 0..294 (the last ends at
    // 105.001), elapsed 5.001 s. Window 2 starts at that frame's end and closes with frame 589
    // (ends at 110.016): 295 frames in 5.015 s.
    RunFrames(log_, 111.0, 0.017, 0.003, 1920, 1080, 0.75f);
    const auto lines = Lines(folder / "perf.log");
    ASSERT_EQ(lines.size(), 2u);
    // Pairs complete and are read back in later frames: the GPU figures are measured ones.
    const std::regex gpu(R"(  gpu +\d+\.\d{2} ms \(max +\d+\.\d{2}\)  )");
    const char* fps[] = {"   59.0 fps", "   58.8 fps"};
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = Untimed(lines[i]);
        EXPECT_EQ(line.rfind("  Vey Dezuvur        1920x1080  scale  75%" + std::string(fps[i]), 0), 0u) << line;
        EXPECT_TRUE(std::regex_search(line, gpu)) << line;
        EXPECT_NE(line.find("  cpu  3.00 ms (max  3.00)"), std::string::npos) << line;
    }
}

TEST_F(PerfWorldTest, WindowWithoutGpuSampleReadsMinusOne) {
    const fs::path folder = UseAllFolders()[0];
    world.environment["FX_PERF"] = "1";
    // One frame lasting the whole window: its timestamps are read back only in a later frame.
    log_.Begin();
    world.now = 105.0;
    log_.End(1280, 720, 1.f);
    const auto lines = Lines(folder / "perf.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Untimed(lines[0]),
              "  Vey Dezuvur        1280x720   scale 100%    0.2 fps  gpu  -1.00 ms (max   0.00)"
              "  cpu 5000.00 ms (max 5000.00)");
}

TEST_F(PerfWorldTest, TwoInstancesAppendTheirOwnLinesToOneFile) {
    const fs::path folder = UseAllFolders()[0];
    world.environment["FX_PERF"] = "1";
    for (double t = 100.0; t < 105.5; t += 0.02) {
        world.now = t;
        log_.Begin();
        world.now = t + 0.002;
        log_.End(1920, 1080, 1.f);
        other_.Begin();
        world.now = t + 0.003;
        other_.End(1280, 720, 0.5f);
    }
    const auto lines = Lines(folder / "perf.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("1920x1080  scale 100%"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("cpu  2.00 ms (max  2.00)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("1280x720   scale  50%"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("cpu  1.00 ms (max  1.00)"), std::string::npos) << lines[1];
}

// --- teardown -----------------------------------------------------------------------------------

TEST_F(PerfWorldTest, TeardownDeletesQueriesAndLoggingResumesAtTheNextCheck) {
    const fs::path folder = UseAllFolders()[0];
    world.environment["FX_PERF"] = "1";
    const int queries = diagtest::LiveQueries();
    RunFrames(log_, 101.0);
    EXPECT_EQ(diagtest::LiveQueries(), queries + 8);

    log_.Teardown();
    EXPECT_EQ(diagtest::LiveQueries(), queries);
    EXPECT_FALSE(log_.on());
    RunFrames(log_, 102.9);
    EXPECT_FALSE(log_.on()) << "off until the next check";
    EXPECT_EQ(diagtest::LiveQueries(), queries);

    RunFrames(log_, 103.1);
    EXPECT_TRUE(log_.on());
    RunFrames(log_, 107.9);
    EXPECT_FALSE(fs::exists(folder / "perf.log")) << "a fresh window started at 103";
    RunFrames(log_, 108.1);
    EXPECT_EQ(Lines(folder / "perf.log").size(), 1u);
}

// --- the render thread's share ------------------------------------------------------------

TEST_F(PerfWorldTest, SteadyFramesAllocateNothingWithTheLogAndThePassTimerOn) {
    const fs::path folder = UseAllFolders()[2];
    Touch(folder / "perf_on");
    diagnostics::SetPassTimesEnabledForTesting(true);
    diagtest::CapturedStream passLines(stderr);
    // Frames as the frame driver brackets them, at 60 per second of the test clock.
    auto frames = [this](double until) {
        for (; world.now < until; world.now += 1.0 / 60.0) {
            log_.Begin();
            for (int k = 0; k < diagnostics::kPassSegmentCount; ++k) diagnostics::SegmentMark(k);
            diagnostics::PassTimeReport();
            log_.End(1280, 720, 1.f);
        }
    };
    // The first seconds find the marker, build the candidate folders and write a line.
    frames(106.0);
    const long before = diagtest::HeapAllocations();
    // Then three switch checks, a line and the pass timer's lines on standard error.
    frames(115.0);
    const long made = diagtest::HeapAllocations() - before;
    diagnostics::SetPassTimesEnabledForTesting(false);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(Lines(folder / "perf.log").size(), 2u);
    EXPECT_NE(passLines.Take().find("passes ms: "), std::string::npos);
}

}  // namespace
