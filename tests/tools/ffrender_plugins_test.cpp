// ffrender with plugins other than a well-behaved build of ours: a third-party plugin on the
// system's shared GLEW, a plugin that answers nonsense, and which plugin runs without --plugin.
// Then the inputs it must explain: files without pictures, damaged files, uneven frame times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "ffrender_run.h"
#include "tools/ffrender/hints.h"
#include "tools/ffrender/png_io.h"
#include "tools/ffrender/subprocess.h"

namespace {

using ffrender::ParamSetting;
using ffrender::SettingHints;
using testtools::RunFfrender;
using testtools::RunResult;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest builds a new fixture object for each test, so every test gets its own scratch folder
// and fixed names such as "out" cannot clash between tests.
class FfrenderPlugins : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.Path(name); }

    // Decodes the PNG and returns one pixel as R, G, B, A. A value-returning function cannot use
    // ASSERT, so a failed read is recorded by EXPECT and the empty image yields four zeros instead
    // of being indexed.
    std::array<int, 4> Pixel(const std::string& png, int x, int y) const {
        ffrender::Image image;
        std::string error;
        EXPECT_TRUE(ffrender::ReadPng(png, &image, &error)) << error;
        if (image.rgba.empty()) return {};
        // Rows are stored one after another, four bytes a pixel: in an 8 pixel wide image, pixel
        // (3, 2) starts at byte (2 * 8 + 3) * 4 = 76. The position is not checked, so callers must
        // pass one inside the image.
        const std::uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    testtools::ScratchDir dir_;
};

// The raw plugin built on the shared libGLEW crashes in its first GL call unless the host has
// initialised that GLEW in its context.
TEST_F(FfrenderPlugins, RendersAThirdPartyPluginOnTheSharedGlew) {
    // Listing comes first and is asserted, so a plugin that cannot even be loaded is reported here
    // with its own standard error rather than as a missing PNG below.
    const RunResult list = RunFfrender({"--plugin", RAW_GLEW_PLUGIN, "--list"});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "Parameters (5)")) << list.out;

    // An exit code of 0 alone would not show that the plugin drew anything, so one pixel of a
    // written frame is compared as well, exactly and without tolerance.
    const RunResult r =
        RunFfrender({"--plugin", RAW_GLEW_PLUGIN, "--frames", "2", "--size", "8x6", "--out", Path("out"), "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Pixel(Path("out/frame_0001.png"), 3, 2), (std::array<int, 4>{255, 128, 64, 255}));
}

// RAW_NONSENSE makes the raw plugin answer one request as a broken build once did.
class EnvironmentVariable {
public:
    // The variable is set in the test process and reaches ffrender because child processes inherit
    // the environment. Only the pointer to the name is kept, so the name must outlive this object;
    // a string literal does.
    EnvironmentVariable(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~EnvironmentVariable() { unsetenv(name_); }

private:
    const char* name_;
};

// Each kind of nonsense is tried in a listing run and in a rendering run, and both must stop with
// the same message, so the check on the answers cannot live in just one of the two modes.
TEST_F(FfrenderPlugins, NonsenseAnswersEndTheRunWithTheRequestAndTheAnswer) {
    // Each message is matched as a part of standard error. It has to carry the request number and
    // the answer itself, so rewording the messages in ffrender means changing this table too.
    const struct {
        const char* nonsense;
        const char* message;
    } cases[] = {
        {"parameters", "the plugin answered 1800000000 parameters (request 4); at most 1024 are sane"},
        {"elements", "the plugin answered 1800000000 elements for parameter 3 (request 31); at most 4096 are sane"},
        {"name", "the plugin answered no name for parameter 2 (request 5)"},
        {"label", "the plugin answered no label for element 1 of parameter 3 (request 35)"},
        {"default", "the plugin answered the default nan for parameter 4 (request 6)"},
        {"range", "the plugin answered the range -inf .. 4 for parameter 4 (request 41)"},
    };
    for (const auto& c : cases) {
        // Scoped to one pass of the loop: both modes below run with the variable set, and it is
        // removed before the next case sets its own value.
        const EnvironmentVariable nonsense("RAW_NONSENSE", c.nonsense);
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{"--list"}, std::vector<std::string>{"--discard", "--size", "8x8"}}) {
            std::vector<std::string> args = {"--plugin", RAW_FILL_PLUGIN};
            args.insert(args.end(), mode.begin(), mode.end());
            const RunResult r = RunFfrender(args);
            // Exactly 1 is required, not just any failure: a crash would come back as -1 or as the
            // shell's 128 plus the signal number, so 1 shows that ffrender ended the run itself.
            EXPECT_EQ(r.code, 1) << c.nonsense << " " << mode[0] << "\n" << r.err;
            EXPECT_TRUE(Contains(r.err, c.message)) << c.message << " in:\n" << r.err;
        }
    }
}

TEST_F(FfrenderPlugins, WithoutPluginUsesTheOneBesideItElseTheBuildsOwnAndSaysWhich) {
    // In the build tree nothing is beside ffrender: the build's own plugin, named as such.
    const RunResult own = RunFfrender({"--list"});
    ASSERT_EQ(own.code, 0) << own.err;
    // The expected text runs up to the line break, so the listing must name the full path and mark
    // its origin, with nothing after it on that line.
    EXPECT_TRUE(Contains(own.out, std::string("file         ") + VEY_PLUGIN_PATH + " (the build's own)\n")) << own.out;

    // A copy of ffrender with another plugin beside it renders that one.
    namespace fs = std::filesystem;
    // The executable itself is copied because the lookup goes by the folder it lies in; the
    // scratch folder then holds just this copy and the plugin placed next to it.
    fs::copy_file(FFRENDER_PATH, Path("ffrender"));
    // The raw plugin is stored under the name that ffrender looks for. File name and content
    // therefore disagree on purpose, which lets the checks below tell the path found from the
    // library loaded.
    fs::copy_file(RAW_FILL_PLUGIN, Path("VeyDezuvur.so"));
    // RunFfrender would start the executable in the build tree, so the copy is started by its own
    // path.
    const RunResult beside =
        testtools::RunExecutable(Path("ffrender"), {"--discard", "--frames", "1", "--size", "8x8"});
    ASSERT_EQ(beside.code, 0) << beside.err;
    // Standard output proves which path was chosen, while the plugin's own name on standard error
    // proves that the copied library is the one that rendered.
    EXPECT_TRUE(Contains(beside.out, "; plugin: " + Path("VeyDezuvur.so") + "\n")) << beside.out;
    EXPECT_TRUE(Contains(beside.err, "through Raw Fill")) << beside.err;
}

// --- inputs that cannot be rendered as they are, where ffmpeg is installed ----------------

class FfrenderClips : public FfrenderPlugins {
protected:
    // Skipping in SetUp keeps the test body from running at all. Both tools are required: the
    // clips are made with ffmpeg, and some of the expected messages quote ffprobe.
    void SetUp() override {
        if (ffrender::FindOnPath("ffmpeg").empty() || ffrender::FindOnPath("ffprobe").empty())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Runs ffmpeg with `arguments` writing `name` in the scratch folder.
    std::string Make(const std::string& name, const std::string& arguments) const {
        // The arguments go to the shell unquoted so that they split into words and may carry their
        // own quotes; only the output path is quoted here. With "-v error" a successful run prints
        // nothing.
        const std::string command = "ffmpeg -v error -y " + arguments + " '" + Path(name) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Path(name);
    }
    // The first `fraction` of a file's bytes, as a copy cut short.
    std::string Cut(const std::string& from, const std::string& name, double fraction) const {
        // The size is rounded down to whole bytes: half of 10001 bytes keeps 5000. The copy throws
        // if the target already exists, so each cut in a test needs its own name.
        const auto size = std::filesystem::file_size(from);
        std::filesystem::copy_file(from, Path(name));
        std::filesystem::resize_file(Path(name), static_cast<std::uintmax_t>(static_cast<double>(size) * fraction));
        return Path(name);
    }
    // Renders without writing frames. With --quiet, what is left on standard error is what
    // ffrender has to say about the input, which is what the tests below compare.
    RunResult Render(const std::string& input, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"--plugin", RAW_FILL_PLUGIN, "--input", input, "--discard", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunFfrender(args);
    }
};

TEST_F(FfrenderClips, SaysWhyAFileGivesNoPictures) {
    // The 60 frames asked for here are the number the "of the 60 frames" message below must
    // repeat, so the two have to change together.
    const std::string clip = "-f lavfi -i testsrc=size=32x32:rate=30 -frames:v 60 -c:v libx264 -pix_fmt yuv420p";
    // The mp4 muxer puts the index (the moov atom) behind the picture data unless +faststart moves
    // it to the front. A file cut short therefore loses its index in the first clip, but only
    // pictures in the second.
    const std::string indexLast = Make("index_last.mp4", clip);
    const std::string indexFirst = Make("index_first.mp4", clip + " -movflags +faststart");
    // The messages are split into parts where the text between them, such as the number of frames
    // decoded or the byte offset, depends on the encoder. Every part must be present.
    const struct {
        const char* what;
        std::string input;
        std::vector<const char*> messages;
    } cases[] = {
        {"audio only",
         Make("tone.m4a", "-f lavfi -i sine=d=0.5 -c:a aac"),
         {"tone.m4a has no video stream (only audio)"}},
        {"cut before its index",
         Cut(indexLast, "cut_index_last.mp4", 0.5),
         {"cut_index_last.mp4 is damaged or unreadable: ffprobe stops at \"moov atom not found\""}},
        {"cut after its index",
         Cut(indexFirst, "cut_index_first.mp4", 0.6),
         {"cut_index_first.mp4 is damaged or cut short: ffmpeg decoded ", " of the 60 frames its header declares",
          "; ffprobe stops at \"stream 0, offset 0x"}},
    };
    for (const auto& c : cases) {
        const RunResult r = Render(c.input);
        EXPECT_EQ(r.code, 1) << c.what << "\n" << r.err;
        for (const char* m : c.messages) EXPECT_TRUE(Contains(r.err, m)) << c.what << ": " << m << " in:\n" << r.err;
        // The general message about an unknown kind of file must not appear when the specific
        // reason is known.
        EXPECT_FALSE(Contains(r.err, "neither a PNG image nor a video")) << c.what << "\n" << r.err;
    }
    // The whole file renders every frame without a word.
    const RunResult whole = Render(indexFirst);
    EXPECT_EQ(whole.code, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
}

TEST_F(FfrenderClips, SaysAVariableFrameRateClipIsRenderedAtItsAverageRate) {
    // Ten frames 1/30 s apart, then ten 3/30 s apart: 20 frames in 34/30 s.
    const std::string uneven = Make("uneven.mp4",
                                    "-f lavfi -i testsrc=size=32x32:rate=30 -frames:v 20 "
                                    "-vf \"setpts='(N+gte(N,10)*(N-10)*2)/30/TB'\" -fps_mode vfr -c:v libx264 "
                                    "-pix_fmt yuv420p");
    const std::string even =
        Make("even.mp4", "-f lavfi -i testsrc=size=32x32:rate=30 -frames:v 20 -c:v libx264 -pix_fmt yuv420p");
    // The note gives the rate really used: 20 / (34/30) = 17.6471 when none is asked for, or the
    // value of --fps. An explicit rate does not silence it, and an even clip must not trigger it.
    const struct {
        std::string input;
        std::vector<std::string> extra;
        const char* note;  // null: none
    } cases[] = {
        {uneven, {}, "uneven.mp4 has a variable frame rate: its frames are rendered one after another at 17.6471 fps"},
        {uneven, {"--fps", "24"}, "rendered one after another at 24 fps (host time = frame / 24)"},
        {even, {}, nullptr},
    };
    for (const auto& c : cases) {
        const RunResult r = Render(c.input, c.extra);
        // An uneven clip is still rendered: the note is information, so the exit code stays 0.
        ASSERT_EQ(r.code, 0) << r.err;
        if (c.note)
            EXPECT_TRUE(Contains(r.err, "ffrender: note: ") && Contains(r.err, c.note)) << c.note << " in:\n" << r.err;
        else
            EXPECT_FALSE(Contains(r.err, "variable frame rate")) << r.err;
    }
}

// --- the luma key hint ----------------------------------------------------------------------

std::vector<host::ParamInfo> KeyedParams() {
    // The defaults already select "Person" and "Luma Key" (option 1 of each), so the hint can
    // apply with no settings at all. The indexes 20 to 22 differ from the positions 0 to 2, so
    // code that mixes the two up fails here.
    std::vector<host::ParamInfo> params(3);
    params[0] = {20, "Scope", "Scope", ffgl::kParamOption, 1.f, 0.f, 1.f, {"Full Frame", "Person"}};
    params[1] = {21, "Mask_Source", "Mask Source", ffgl::kParamOption, 1.f, 0.f, 1.f, {"Alpha (VeyAlpha)", "Luma Key"}};
    params[2] = {22, "Luma_Key", "Luma Key", ffgl::kParamStandard, 0.12f, 0.f, 1.f, {}};
    return params;
}

// An opaque frame of grey pixels at the given levels.
std::vector<std::uint8_t> GreyFrame(const std::vector<int>& levels) {
    std::vector<std::uint8_t> rgba;
    for (int level : levels) {
        // Levels must lie in 0 to 255, as the cast wraps anything else. With equal red, green and
        // blue, the brightness of a pixel is simply level / 255.
        const auto v = static_cast<std::uint8_t>(level);
        rgba.insert(rgba.end(), {v, v, v, 255});
    }
    return rgba;
}

// Ten pixels, `dark` of them black, the others at grey 200.
std::vector<std::uint8_t> MostlyBright(int dark) {
    // Grey 200 is about 0.78 on the scale of the key, so it lies above the keys 0.1 and 0.12 and
    // below 0.9. `dark` must not exceed 10.
    std::vector<int> levels(10, 200);
    for (int i = 0; i < dark; ++i) levels[static_cast<size_t>(i)] = 0;
    return GreyFrame(levels);
}

// SettingHints may return hints on other matters too; keeping those that begin with "Luma Key "
// stops unrelated hints from breaking the counts below.
std::vector<std::string> LumaKeyHints(const std::vector<std::string>& hints) {
    std::vector<std::string> found;
    for (const std::string& h : hints)
        if (h.rfind("Luma Key ", 0) == 0) found.push_back(h);
    return found;
}

TEST(LumaKeyHint, AsksToRaiseALumaKeyThatLetsMostOfTheFrameThrough) {
    // Each setting is a parameter index and a value: {21, 0} picks "Alpha" and {20, 0} picks "Full
    // Frame", either of which replaces a default that the hint depends on.
    const ParamSetting lowKey{22, 0.1f}, highKey{22, 0.9f}, alpha{21, 0.f}, fullFrame{20, 0.f};
    // The cases pin the limit from both sides: a share of 90% gives the hint and 80% does not. The
    // last three leave the frame and the low key as in the first case and change one condition
    // each.
    const struct {
        const char* what;
        std::vector<std::uint8_t> frame;
        std::vector<ParamSetting> settings;
        std::vector<unsigned> swept;
        const char* hint;  // null: no luma key hint
    } cases[] = {
        {"every pixel above the key", MostlyBright(0), {lowKey}, {}, "Luma Key 0.10 lets 100% of the first frame"},
        {"9 of 10 above the key", MostlyBright(1), {lowKey}, {}, "Luma Key 0.10 lets 90% of the first frame"},
        {"the default key", MostlyBright(0), {}, {}, "Luma Key 0.12 lets 100%"},
        {"8 of 10 is not most", MostlyBright(2), {lowKey}, {}, nullptr},
        {"raised above the background", MostlyBright(0), {highKey}, {}, nullptr},
        {"Mask Source Alpha", MostlyBright(0), {lowKey, alpha}, {}, nullptr},
        {"Scope Full Frame", MostlyBright(0), {lowKey, fullFrame}, {}, nullptr},
        {"Luma Key swept", MostlyBright(0), {lowKey}, {22}, nullptr},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> hints =
            LumaKeyHints(SettingHints(KeyedParams(), c.settings, c.swept, true, &c.frame));
        if (!c.hint) {
            EXPECT_EQ(hints, std::vector<std::string>{}) << c.what;
            continue;
        }
        // Asserted because hints[0] is read next; it also rules out the same hint being given
        // twice.
        ASSERT_EQ(hints.size(), 1u) << c.what;
        EXPECT_TRUE(Contains(hints[0], c.hint)) << c.what << ": " << hints[0];
        EXPECT_TRUE(Contains(hints[0], "raise it, e.g. --param \"Luma Key=")) << hints[0];
    }
    // Without the first frame there is nothing to measure.
    EXPECT_EQ(LumaKeyHints(SettingHints(KeyedParams(), {lowKey}, {}, true)), std::vector<std::string>{});
}

TEST(LumaKeyHint, SuggestsAKeyThatLetsTheBrightestPartThrough) {
    const std::vector<std::uint8_t> ramp = GreyFrame({0, 25, 50, 75, 100, 125, 150, 175, 200, 225});
    // The brightest 0.4 of ten pixels are the levels 150 to 225, so the key has to fall between
    // 125/255 = 0.49 and 150/255 = 0.59. The share is measured again instead of fixing the key,
    // since any value in that gap is right.
    EXPECT_FLOAT_EQ(ffrender::LumaKeyedShare(ramp, ffrender::LumaKeyForShare(ramp, 0.4f)), 0.4f);
    EXPECT_FLOAT_EQ(ffrender::LumaKeyedShare(ramp, 0.f), 0.9f);  // black is not above any key
    // Transparent pixels never pass, whatever the key.
    EXPECT_EQ(ffrender::LumaKeyedShare({255, 255, 255, 0}, 0.f), 0.f);
}

}  // namespace
