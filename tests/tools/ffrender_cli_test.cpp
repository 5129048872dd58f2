// ffrender as a user runs it: the executable, its exit codes, messages and files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "ffrender_run.h"
#include "tools/ffrender/pixels.h"
#include "tools/ffrender/png_io.h"
#include "tools/ffrender/subprocess.h"

namespace {

using testtools::RunFfrender;
using testtools::RunResult;

using Pixel = std::array<int, 4>;

// Runs the ffrender executable as a child process and judges it from outside, by its exit code,
// its two output streams and the files it leaves. A test typically writes an input into the
// fixture's scratch folder, starts a run through RunFfrender or the Raw wrapper, checks the code
// and text, then decodes the frames and compares single pixels. Raw renders into one shared folder
// with --overwrite, so a test that renders twice has to read the first result before starting the
// second run. The video tests at the end use a derived fixture that skips them unless both ffmpeg
// tools are found.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest builds a new fixture object for each test, so tests do not share dir_. The cases
// looped over inside one test do share it, and files from an earlier case are still there for the
// next.
class Ffrender : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.Path(name); }

    // Writes a straight-alpha PNG whose pixels come from `colour(x, y)`.
    void WritePicture(const std::string& path, int w, int h, const std::function<Pixel(int, int)>& colour) const {
        // Rows go top to bottom with four bytes per pixel, so pixel (x, y) starts at (y * w + x) *
        // 4, the same layout At reads back.
        std::vector<std::uint8_t> rgba;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int v : colour(x, y)) rgba.push_back(static_cast<std::uint8_t>(v));
        std::string error;
        // ASSERT_TRUE expands to a plain return, which is why this helper is void. A failure
        // leaves only WritePicture; the calling test is marked failed but keeps running.
        ASSERT_TRUE(ffrender::WritePng(path, rgba.data(), w, h, 4, &error)) << error;
    }

    ffrender::Image Read(const std::string& path) const {
        ffrender::Image image;
        std::string error;
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT's
        // bare return. After a failure the caller gets the image in whatever state ReadPng left
        // it.
        EXPECT_TRUE(ffrender::ReadPng(path, &image, &error)) << error;
        return image;
    }

    static Pixel At(const ffrender::Image& image, int x, int y) {
        // In a picture 16 wide, (3, 2) is at (2 * 16 + 3) * 4 = byte 140. There is no bounds
        // check, so x and y must lie inside the image; the cast makes the arithmetic run in
        // size_t.
        const std::uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // Renders with the raw test plugin into Path("out"), replacing the render of an earlier case.
    RunResult Raw(std::vector<std::string> args) const {
        // args is taken by value, so inserting in front leaves the caller's list alone. Without
        // --overwrite, a second render into a folder that already holds frames is refused.
        args.insert(args.begin(), {"--plugin", RAW_FILL_PLUGIN, "--out", Path("out"), "--overwrite"});
        return RunFfrender(args);
    }

    // The file name is fixed, so a second call within one test replaces the picture of the first.
    std::string Solid(const Pixel& colour) const {
        const std::string path = Path("solid.png");
        WritePicture(path, 8, 8, [&](int, int) { return colour; });
        return path;
    }

    testtools::ScratchDir dir_;
};

// Code 2 means the command line itself is wrong, as opposed to the 1 of a run that fails. Messages
// are matched as substrings, so the text around them is free to change.
TEST_F(Ffrender, UsageErrorsExitWithTwo) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--frames", "0"}, "--frames wants a whole number"},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--plugin", RAW_FILL_PLUGIN}, "nothing to write"},
        {{"--plugin", RAW_FILL_PLUGIN, "--discard", "--param", "Fill_Rad=1"},
         "unknown parameter \"Fill_Rad\"; closest: Fill_Red"},
        {{"--plugin", RAW_FILL_PLUGIN, "--discard", "--param", "Mode=Blend"}, "its labels are: Fill, Invert, Copy"},
        {{"--plugin", RAW_FILL_PLUGIN, "--discard", "--preset", Path("bad.txt")}, "bad.txt:1: expected NAME=VALUE"},
        {{"--plugin", RAW_FILL_PLUGIN, "--sweep", "Fill_Rad", "--out", Path("s.png")}, "closest: Fill_Red"},
        {{"--plugin", RAW_FILL_PLUGIN, "--sweep", "Mode:3", "--out", Path("s.png")}, "an option sweep has no :N"},
    };
    // The line has no equals sign, which is what the expected "bad.txt:1" complains about. The
    // table above holds only the path, so writing the file now, before the loop, is early enough.
    testtools::WriteTextFile(Path("bad.txt"), "Gain 2\n");
    for (const auto& c : cases) {
        const RunResult r = RunFfrender(c.args);
        EXPECT_EQ(r.code, 2) << c.args[0] << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
}

TEST_F(Ffrender, FailuresExitWithOneAndSayWhatIsWrong) {
    // Serves two cases: as an input that is neither picture nor video, and as a plugin that cannot
    // be loaded.
    testtools::WriteTextFile(Path("notes.txt"), "not a picture");
    const struct {
        std::vector<std::string> args;
        // A list of fragments, because a message can have variable text such as a path between its
        // fixed parts; each fragment is looked for on its own and their order is not checked.
        std::vector<const char*> messages;
    } cases[] = {
        {{"--plugin", RAW_FILL_PLUGIN, "--input", Path("missing.png")}, {"does not exist"}},
        {{"--plugin", RAW_FILL_PLUGIN, "--input", Path("notes.txt")}, {"neither a PNG image nor a video"}},
        {{"--plugin", RAW_FILL_PLUGIN, "--preset", Path("missing.txt")}, {"cannot read the preset"}},
        {{"--plugin", Path("missing.so")}, {"the plugin", "does not exist"}},
        {{"--plugin", Path("notes.txt")}, {"cannot load", "FFGL 2.x plugin"}},
        {{"--plugin", NOT_A_PLUGIN}, {"exports no plugMain"}},
        {{"--plugin", RAW_V1_PLUGIN}, {"is not an FFGL 2.x plugin: it reports FFGL API 1.1"}},
        {{"--plugin", RAW_BROKEN_PLUGIN},
         {"could not create an instance at 8x8", "Fragment Shader error", "undefinedColour"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The rest of the command is made valid so that only the fault in the row can end the run.
        // Without --discard there would be nothing to write, a usage error with code 2. The size
        // also supplies the "8x8" that the broken plugin's message is expected to name.
        args.insert(args.end(), {"--frames", "1", "--size", "8x8", "--discard"});
        const RunResult r = RunFfrender(args);
        EXPECT_EQ(r.code, 1) << c.args[1] << "\n" << r.err;
        for (const char* m : c.messages) EXPECT_TRUE(Contains(r.err, m)) << m << " in:\n" << r.err;
    }
}

TEST_F(Ffrender, NamesTheFfmpegPackageWhenVideoIsWantedWithoutIt) {
    // The file has to exist, or the run would stop at "does not exist" before ffmpeg is wanted.
    // Its content does not matter here.
    testtools::WriteTextFile(Path("clip.mov"), "pretend video");
    const std::string emptyPath = dir_.Path();  // a PATH with no ffmpeg on it
    const std::vector<std::string> cases[] = {
        {"--video", Path("out.mp4")},
        {"--input", Path("clip.mov"), "--discard"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {"--plugin", RAW_FILL_PLUGIN, "--frames", "1", "--size", "8x8"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The second argument is the PATH the child sees, so the test works the same on a machine
        // that has ffmpeg installed.
        const RunResult r = RunFfrender(args, emptyPath);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "install the ffmpeg package")) << r.err;
    }
}

TEST_F(Ffrender, ListsThePluginAndItsParametersAsAHostShowsThem) {
    const RunResult r = RunFfrender({"--plugin", RAW_FILL_PLUGIN, "--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Whole lines with their padding and newline, so a changed column width fails here. Five
    // parameters are announced but only rows 0, 3 and 4 are compared.
    const char* lines[] = {
        "Raw Fill (TRAW)\n",
        "  type         effect\n",
        "  FFGL API     2.1\n",
        "  version      1.2\n",
        "Parameters (5)\n",
        "  #  name        display name  kind    range / labels      default\n",
        "  0  Fill_Red    Fill Red      range   0 .. 1              1\n",
        "  3  Mode        Mode          option  Fill, Invert, Copy  Fill\n",
        "  4  Gain        Output Gain   range   0 .. 4              1\n",
    };
    for (const char* line : lines) EXPECT_TRUE(Contains(r.out, line)) << line << "in:\n" << r.out;
}

TEST_F(Ffrender, SetsParametersByNameDisplayNameAndLabel) {
    // The expected colours follow from the defaults and the input. A gain of 0.5 halves 255, 128,
    // 64 to 127.5, 64, 32; Invert turns the input's 100, 150, 200 into 155, 105, 55. Mode=1 gives
    // the same as Mode=invert because the labels Fill, Invert, Copy count from 0. Names and labels
    // are also given in the wrong case on purpose, as they must match regardless.
    const struct {
        std::vector<std::string> params;
        Pixel expected;
    } cases[] = {
        {{}, {255, 128, 64, 255}},  // the plugin's defaults
        {{"Fill Red=0", "fill_green=1", "FILL BLUE=0"}, {0, 255, 0, 255}},
        {{"Output Gain=0.5"}, {128, 64, 32, 255}},
        {{"mode=COPY"}, {100, 150, 200, 255}},
        {{"Mode=invert"}, {155, 105, 55, 255}},
        {{"Mode=1"}, {155, 105, 55, 255}},
    };
    // The colour differs from the plugin's default fill, so Fill, Copy and Invert each give a
    // result that cannot be mistaken for another.
    const std::string input = Solid({100, 150, 200, 255});
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--input", input, "--frames", "1"};
        for (const std::string& p : c.params) args.insert(args.end(), {"--param", p});
        const RunResult r = Raw(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Pixel got = At(Read(Path("out/frame_0000.png")), 3, 3);
        // One step of slack, since a value such as 127.5 may be stored as 127 or 128. Alpha is
        // compared too.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], 1) << (c.params.empty() ? "" : c.params[0]);
    }
}

TEST_F(Ffrender, ReadsPresetsAndLetsTheCommandLineOverrideThem) {
    // Mixes the display name "Fill Red" with plain names such as Fill_Green, and starts with a #
    // line that must be skipped.
    testtools::WriteTextFile(Path("look.txt"), "# red, halved\nFill Red=1\nFill_Green=0\nFill_Blue=0\nGain=0.5\n");
    const RunResult r = Raw({"--frames", "1", "--size", "8x8", "--preset", Path("look.txt"), "--param", "Gain=1"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Pixel got = At(Read(Path("out/frame_0000.png")), 0, 0);
    // Red at 255 proves that Gain=1 from the command line won; the preset's 0.5 would have left
    // about 128.
    EXPECT_EQ(got, (Pixel{255, 0, 0, 255}));
}

TEST_F(Ffrender, ClampsAnOutOfRangeValueWithAWarning) {
    const RunResult r = Raw({"--frames", "1", "--size", "8x8", "--param", "Gain=9", "--param", "Fill_Red=0.25"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "warning: Gain=9 is outside 0 .. 4; using 4")) << r.err;
    // A red of 0.25 times the clamped gain of 4 is exactly 1, so 255. Had the value been dropped
    // in favour of the default gain of 1, red would be about 64.
    EXPECT_NEAR(At(Read(Path("out/frame_0000.png")), 0, 0)[0], 255, 1);
}

// Straight alpha in the file, premultiplied on the way in, straight again on the way out:
// a copy gives the picture back, and an inversion (a − colour, which only makes sense on
// premultiplied colour) gives 1 − colour in straight terms.
TEST_F(Ffrender, KeepsStraightAlphaThroughThePremultipliedHost) {
    const std::string input = Path("alpha.png");
    // Column 0 is fully transparent yet can carry colour; elsewhere alpha runs from 8 + 16 + 0 =
    // 24 to 8 + 240 + 3 = 251, so no pixel is opaque and no value leaves the byte range.
    auto colour = [](int x, int y) {
        return Pixel{(x * 37) % 256, (y * 59 + 20) % 256, (x * y * 13) % 256, x == 0 ? 0 : 8 + x * 16 + y};
    };
    WritePicture(input, 16, 4, colour);
    ASSERT_EQ(Raw({"--input", input, "--frames", "1", "--param", "Mode=Copy"}).code, 0);
    // Has to be read before the next run, which replaces this same file.
    const ffrender::Image copy = Read(Path("out/frame_0000.png"));
    ASSERT_EQ(Raw({"--input", input, "--frames", "1", "--param", "Mode=Invert"}).code, 0);
    const ffrender::Image inverted = Read(Path("out/frame_0000.png"));
    ASSERT_EQ(copy.width, 16);
    ASSERT_EQ(copy.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            const Pixel in = colour(x, y), out = At(copy, x, y), inv = At(inverted, x, y);
            ASSERT_EQ(out[3], in[3]);
            ASSERT_EQ(inv[3], in[3]);
            // Premultiplying by zero alpha wipes the colour, so it cannot come back. Input (0, 79,
            // 0, 0) at x = 0, y = 1 is therefore expected as four zeros.
            if (in[3] == 0) {
                EXPECT_EQ(out, (Pixel{0, 0, 0, 0}));
                continue;
            }
            // One step in premultiplied colour is worth 255 / alpha steps in straight colour. At
            // alpha 24 that allows 10.6 + 1 = 11.6, at alpha 251 only about 2.
            const double tolerance = 255.0 / in[3] + 1.0;  // two roundings at this alpha
            for (int k = 0; k < 3; ++k) {
                EXPECT_LE(std::abs(out[k] - in[k]), tolerance) << x << "," << y;
                EXPECT_LE(std::abs(inv[k] - (255 - in[k])), tolerance) << x << "," << y;
            }
        }
}

TEST_F(Ffrender, RendersAFolderOfFramesInNameOrder) {
    ASSERT_EQ(system(("mkdir -p " + Path("frames")).c_str()), 0);
    // Written in the order b, a, c, so frames taken in order of creation would come out wrong.
    // c.PNG shows that an upper-case extension counts, and its alpha of 128 that a
    // half-transparent frame survives.
    const std::pair<const char*, Pixel> files[] = {
        {"b.png", {0, 255, 0, 255}}, {"a.png", {255, 0, 0, 255}}, {"c.PNG", {0, 0, 255, 128}}};
    for (const auto& [name, colour] : files)
        WritePicture(Path("frames/") + name, 4, 4, [&](int, int) { return colour; });
    testtools::WriteTextFile(Path("frames/readme.txt"), "ignored");
    // The contact sheet of an earlier render into this folder is no frame.
    WritePicture(Path("frames/contact.png"), 9, 9, [](int, int) { return Pixel{9, 9, 9, 255}; });
    const RunResult r = Raw({"--input", Path("frames"), "--param", "Mode=Copy"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(At(Read(Path("out/frame_0000.png")), 1, 1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(At(Read(Path("out/frame_0001.png")), 1, 1), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(At(Read(Path("out/frame_0002.png")), 1, 1), (Pixel{0, 0, 255, 128}));
    // No --frames was given, so the folder sets the length. A fourth frame would mean that
    // readme.txt or contact.png had been taken for one.
    EXPECT_FALSE(testtools::FileExists(Path("out/frame_0003.png")));
}

TEST_F(Ffrender, RendersTheDemoIntoNumberedFramesAndAContactSheet) {
    // With no --input the demo is the source, and Copy passes its transparency through to the
    // checks below.
    const RunResult r = Raw({"--frames", "3", "--size", "64x36", "--param", "Mode=Copy"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* name : {"out/frame_0000.png", "out/frame_0001.png", "out/frame_0002.png"}) {
        const ffrender::Image frame = Read(Path(name));
        ASSERT_EQ(frame.width, 64) << name;
        ASSERT_EQ(frame.height, 36) << name;
        EXPECT_EQ(At(frame, 0, 0)[3], 0) << "transparent background in " << name;
        int opaque = 0;
        // Starts at 3 and steps by 4 to visit only the alpha bytes; each comparison adds 1 or 0.
        // More than 50 of the 64 * 36 = 2304 pixels must be fully opaque.
        for (size_t i = 3; i < frame.rgba.size(); i += 4) opaque += frame.rgba[i] == 255;
        EXPECT_GT(opaque, 50) << "the performer in " << name;
    }
    EXPECT_FALSE(testtools::FileExists(Path("out/frame_0003.png")));
    const ffrender::Image contact = Read(Path("out/contact.png"));
    // Three frames side by side take 192 pixels, so the sheet must be wider than the bare frames
    // and, below, taller than one. The exact layout is left open.
    EXPECT_GT(contact.width, 3 * 64);
    EXPECT_GT(contact.height, 36);
    // Not a terminal: plain progress lines, then a summary.
    EXPECT_TRUE(Contains(r.err, "frame 3/3")) << r.err;
    EXPECT_TRUE(Contains(r.out, "rendered 3 frames at 64x36")) << r.out;
}

TEST_F(Ffrender, QuietPrintsNothing) {
    const RunResult r = Raw({"--frames", "2", "--size", "8x8", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A normal run puts its summary on out and its progress on err, so both streams have to be
    // checked.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(Ffrender, AFailingFrameStopsTheRenderAndKeepsEarlierFrames) {
    // Does not go through Raw, which would name the other plugin.
    const RunResult r =
        RunFfrender({"--plugin", RAW_FAILING_PLUGIN, "--out", Path("out"), "--frames", "5", "--size", "8x8"});
    EXPECT_EQ(r.code, 1);
    // Failures number frames from 0, like the files: frame 2 is the third one, and 0000 and 0001
    // remain. Progress lines count from 1 instead, as in "frame 3/3".
    EXPECT_TRUE(Contains(r.err, "frame 2 failed")) << r.err;
    EXPECT_TRUE(testtools::FileExists(Path("out/frame_0000.png")));
    EXPECT_TRUE(testtools::FileExists(Path("out/frame_0001.png")));
    EXPECT_FALSE(testtools::FileExists(Path("out/frame_0002.png")));
}

TEST_F(Ffrender, AnInputFrameOfTheWrongSizeStopsTheRender) {
    ASSERT_EQ(system(("mkdir -p " + Path("frames")).c_str()), 0);
    // The first file by name sets the size for the render. The second is frame 1, counted from 0,
    // so frame 0 is already written when the mismatch stops the run.
    WritePicture(Path("frames/1.png"), 4, 4, [](int, int) { return Pixel{1, 2, 3, 255}; });
    WritePicture(Path("frames/2.png"), 5, 4, [](int, int) { return Pixel{1, 2, 3, 255}; });
    const RunResult r = Raw({"--input", Path("frames")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "frame 1: ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "is 5x4 but the folder's first frame is 4x4")) << r.err;
    EXPECT_TRUE(testtools::FileExists(Path("out/frame_0000.png")));
}

// Every output is checked before the plugin renders: a bad path costs no frame, and the
// frames of the other output are not written either.
TEST_F(Ffrender, RefusesAnUnwritableOutputBeforeTheFirstFrame) {
    // A path below a plain file cannot be created by anyone, root included, so these cases run for
    // every user.
    testtools::WriteTextFile(Path("file"), "a file where a folder should be");
    ASSERT_EQ(system(("mkdir -p " + Path("folder.mp4") + " " + Path("locked")).c_str()), 0);
    // Mode 555 takes away write permission, so an ordinary user can enter the folder but create
    // nothing in it.
    ASSERT_EQ(system(("chmod 555 " + Path("locked")).c_str()), 0);
    const bool root = geteuid() == 0;  // permissions do not stop root
    const struct {
        std::vector<std::string> args;
        const char* message;
        bool skipAsRoot;
    } cases[] = {
        {{"--out", Path("file")}, "is a file, not a folder", false},
        {{"--out", Path("file/frames")}, "cannot create the folder", false},
        {{"--out", Path("locked/frames")}, "cannot create the folder", true},
        {{"--out", Path("locked")}, "cannot write the frames in", true},
        {{"--video", Path("file/clip.mp4")}, "cannot write the video", false},
        {{"--video", Path("folder.mp4")}, "it is a folder", false},
        {{"--video", Path("locked/clip.mp4")}, "cannot write the video in", true},
        {{"--sweep", "Gain", "--out", Path("file/sweep.png")}, "cannot write the sheet", false},
        {{"--sweep", "Gain", "--out", Path("locked/sweep.png")}, "cannot write the sheet in", true},
    };
    // A stand-in ffmpeg that would leave its mark if it were ever started.
    const std::string bin = Path("bin");
    ASSERT_EQ(system(("mkdir -p " + bin).c_str()), 0);
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
        // Each script reports on stderr and fails, so a start would show up as "started" in the
        // run's error text. The execute bit set next is needed for it to be run as a command.
        testtools::WriteTextFile(bin + "/" + tool, "#!/bin/sh\necho started >&2\nexit 1\n");
        ASSERT_EQ(system(("chmod +x " + bin + "/" + tool).c_str()), 0);
    }
    for (const auto& c : cases) {
        if (c.skipAsRoot && root) continue;
        // Built without Raw, whose own --out would compete with the path under test.
        std::vector<std::string> args = {"--plugin", RAW_FILL_PLUGIN, "--frames", "3", "--size", "8x8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A video case gets a second, usable output, so the last check can tell whether frames
        // were written although the video path is bad.
        if (c.args[0] == "--video") args.insert(args.end(), {"--out", Path("frames")});
        // The folder of scripts comes first on the PATH, so they are found ahead of any real
        // ffmpeg in the system folders.
        const RunResult r = RunFfrender(args, bin + ":/usr/bin:/bin");
        EXPECT_EQ(r.code, 1) << c.args[1] << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << c.message << " in:\n" << r.err;
        // Relies on progress being printed, which is why the command has no --quiet.
        EXPECT_FALSE(Contains(r.err, "frame 1/")) << "a frame was rendered first:\n" << r.err;
        EXPECT_FALSE(Contains(r.err, "started")) << "ffmpeg was started:\n" << r.err;
        EXPECT_FALSE(testtools::FileExists(Path("frames/frame_0000.png"))) << c.args[1];
    }
}

// What ffmpeg said when it stopped, not what the pipe said.
TEST_F(Ffrender, ShowsFfmpegsOwnErrorWhenItStops) {
    const std::string bin = Path("bin");
    ASSERT_EQ(system(("mkdir -p " + bin).c_str()), 0);
    testtools::WriteTextFile(bin + "/ffprobe", "#!/bin/sh\nexit 1\n");
    // Exits without reading its input, so the pipe closes while ffrender may still be writing
    // frames to it.
    testtools::WriteTextFile(bin + "/ffmpeg", "#!/bin/sh\necho 'clip.mp4: No space left on device' >&2\nexit 1\n");
    ASSERT_EQ(system(("chmod +x " + bin + "/ffmpeg " + bin + "/ffprobe").c_str()), 0);
    // Small frames fit in the pipe and reach the end; large ones meet the closed pipe.
    for (const char* size : {"8x8", "640x360"}) {
        const RunResult r = RunFfrender(
            {"--plugin", RAW_FILL_PLUGIN, "--frames", "20", "--size", size, "--video", Path("clip.mp4")},
            bin + ":/usr/bin:/bin");
        EXPECT_EQ(r.code, 1) << size;
        EXPECT_TRUE(Contains(r.err, "No space left on device")) << size << ":\n" << r.err;
        // Writing to a pipe whose reader has gone fails with this text, which would hide the real
        // reason from the user.
        EXPECT_FALSE(Contains(r.err, "Broken pipe")) << size << ":\n" << r.err;
    }
}

// Sweep sheets: each value's cell shows its render, in order across, the second sweep down.
TEST_F(Ffrender, SweepsAParameterIntoOneLabelledSheet) {
    // Scans row by row from the top and returns the first pixel whose red, green and blue match
    // exactly; alpha is ignored. The result is (-1, -1) when the colour is absent.
    auto find = [](const ffrender::Image& image, const Pixel& colour) {
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const Pixel p = At(image, x, y);
                if (p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2]) return std::make_pair(x, y);
            }
        return std::make_pair(-1, -1);
    };
    // Three values from 0 to 1 are 0, 0.5 and 1, so red becomes 0, 128 and 255 while green and
    // blue stay at their defaults of 128 and 64.
    const RunResult row = RunFfrender({"--plugin", RAW_FILL_PLUGIN, "--frames", "2", "--size", "16x8", "--sweep",
                                       "Fill_Red=0..1:3", "--out", Path("row.png")});
    ASSERT_EQ(row.code, 0) << row.err;
    EXPECT_TRUE(Contains(row.out, "swept 3 values at 16x8")) << row.out;
    const ffrender::Image sheet = Read(Path("row.png"));
    const auto dark = find(sheet, {0, 128, 64, 255}), half = find(sheet, {128, 128, 64, 255}),
               full = find(sheet, {255, 128, 64, 255});
    // Checking only the first is enough: the two comparisons below force the others to be larger,
    // so a colour that was not found, at -1, fails there.
    ASSERT_GE(dark.first, 0);
    EXPECT_LT(dark.first, half.first);
    EXPECT_LT(half.first, full.first);
    EXPECT_EQ(dark.second, full.second);

    // Two values for each of two sweeps make four cells, and with blue at 0 they are black, red,
    // green and yellow. The --out path has no .png ending, so it names a folder and the sheet
    // inside is called sweep.png.
    const RunResult grid =
        RunFfrender({"--plugin", RAW_FILL_PLUGIN, "--frames", "2", "--size", "16x8", "--sweep", "Fill_Red=0..1:2",
                     "--sweep", "Fill Green=0..1:2", "--param", "Fill_Blue=0", "--out", Path("grid")});
    ASSERT_EQ(grid.code, 0) << grid.err;
    const ffrender::Image cells = Read(Path("grid/sweep.png"));
    const auto a = find(cells, {0, 0, 0, 255}), b = find(cells, {255, 0, 0, 255}), c = find(cells, {0, 255, 0, 255}),
               d = find(cells, {255, 255, 0, 255});
    // The smallest x is -1 if any of the four colours is missing, so one check covers them all
    // before positions are compared.
    ASSERT_GE(std::min({a.first, b.first, c.first, d.first}), 0);
    // The first sweep, red, runs across: black to red moves right in the same row. The second,
    // green, runs down: black to green stays in the column.
    EXPECT_LT(a.first, b.first);
    EXPECT_EQ(a.first, c.first);
    EXPECT_LT(a.second, c.second);
    EXPECT_EQ(b.second, a.second);
    // Yellow has both values at their maximum, so it must sit in red's column and green's row.
    EXPECT_EQ(d, std::make_pair(b.first, c.second));
}

// Our own plugin, found beside the executable without --plugin.
TEST_F(Ffrender, FindsAndRendersTheBuiltPluginByDefault) {
    // Not run through Raw, which would pass --plugin and defeat the search.
    const RunResult r = RunFfrender({"--frames", "2", "--size", "64x36", "--out", Path("out")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "Vey Dezuvur")) << r.err;
    EXPECT_EQ(Read(Path("out/frame_0001.png")).width, 64);
}

// The defaults suit a host's compositions; a first render with them is told what to change.
TEST_F(Ffrender, HintsAtTheSettingsThatShowTheColumnsOnThisInput) {
    const std::string opaque = Path("opaque.png");
    // Columns 13 to 19 are bright on a dark ground and alpha is 255 throughout, so only brightness
    // can separate the figure from the background.
    WritePicture(opaque, 32, 18, [](int x, int) { return x > 12 && x < 20 ? Pixel{220, 200, 180, 255} : Pixel{8, 8, 8, 255}; });
    // The three cases with the picture follow a user taking the advice: both settings are
    // suggested, then with Scope set only the missing transparency is mentioned, then with both
    // set nothing. The demo needs just the Scope setting.
    const struct {
        std::vector<std::string> args;
        const char* hint;  // nullptr: none
    } cases[] = {
        {{}, "hint: Scope is Full Frame"},
        {{"--input", opaque}, "--param Scope=Person --param \"Mask Source=Luma Key\" for this opaque input"},
        {{"--input", opaque, "--param", "Scope=Person"}, "hint: the input has no transparency"},
        {{"--input", opaque, "--param", "Scope=Person", "--param", "Mask Source=Luma Key"}, nullptr},
        {{"--param", "Scope=Person"}, nullptr},
        {{"--param", "Scope=Person", "--quiet"}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--frames", "1", "--size", "32x18", "--discard"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunFfrender(args);
        ASSERT_EQ(r.code, 0) << r.err;
        // Where no hint is expected, the check is for the bare prefix, so a hint with different
        // wording fails as well.
        if (c.hint)
            EXPECT_TRUE(Contains(r.err, c.hint)) << c.hint << " in:\n" << r.err;
        else
            EXPECT_FALSE(Contains(r.err, "hint:")) << r.err;
    }
}

// --- video, where ffmpeg is installed -----------------------------------------------------

class FfrenderVideo : public Ffrender {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running. Both tools are required, since Probe
    // calls ffprobe itself.
    void SetUp() override {
        if (ffrender::FindOnPath("ffmpeg").empty() || ffrender::FindOnPath("ffprobe").empty())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    std::string Probe(const std::string& path, const std::string& entries) const {
        std::string out, error;
        // -count_frames makes ffprobe decode the stream and count, instead of trusting the
        // container's header. The output format leaves bare values, one per line. The call's
        // result is not checked; a failed probe shows up as text that does not match.
        ffrender::RunCapture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                              entries, "-of", "default=noprint_wrappers=1:nokey=1", path},
                             &out, &error);
        return out;
    }
};

TEST_F(FfrenderVideo, WritesH264AndGif) {
    // H.264 needs an even size: an odd one is padded, and the user is told so.
    const struct {
        const char* file;
        const char* size;
        const char* probed;
        // Whether the message about padding is expected. 63x35 grows by one each way to 64x36 for
        // H.264, an even size is left alone, and GIF keeps the odd size.
        bool note;
    } cases[] = {
        {"clip.mp4", "63x35", "h264\n64\n36\n4\n", true},
        {"even.mp4", "64x36", "h264\n64\n36\n4\n", false},
        {"clip.gif", "63x35", "gif\n63\n35\n4\n", false},
    };
    for (const auto& c : cases) {
        const RunResult r = RunFfrender(
            {"--plugin", RAW_FILL_PLUGIN, "--frames", "4", "--size", c.size, "--video", Path(c.file), "--quiet"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Probe(Path(c.file), "stream=codec_name,width,height,nb_read_frames"), c.probed) << c.file;
        // The run is --quiet, so this also shows that the padding note is printed even then.
        EXPECT_EQ(Contains(r.err, "will be 64x36, not 63x35"), c.note) << r.err;
    }
}

// Keyed clips in the formats VJs use keep their alpha on the way in.
TEST_F(FfrenderVideo, KeepsTheAlphaOfKeyedVideo) {
    ASSERT_EQ(system(("mkdir -p " + Path("keyed")).c_str()), 0);
    // Numbered from 0 without a gap, as the %d pattern given to ffmpeg below needs. Three frames
    // make frame_0002 the last one.
    for (int i = 0; i < 3; ++i)
        WritePicture(Path("keyed/f" + std::to_string(i) + ".png"), 32, 32, [](int x, int y) {
            // A square of 16x16, from 8 to 23 each way: the pixel (16, 16) read below lies inside
            // it and (1, 1) well outside.
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            return inside ? Pixel{200, 120, 40, 255} : Pixel{0, 0, 0, 0};
        });
    const struct {
        const char* file;
        std::vector<std::string> codec;
    } cases[] = {
        {"keyed.mov", {"-c:v", "qtrle"}},
        {"keyed.webm", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-lossless", "1"}},
        {"keyed_prores.mov", {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}},
    };
    for (const auto& c : cases) {
        std::string command = "ffmpeg -v error -y -framerate 30 -i '" + Path("keyed/f%d.png") + "'";
        for (const std::string& a : c.codec) command += " " + a;
        command += " '" + Path(c.file) + "'";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        const RunResult r = Raw({"--input", Path(c.file), "--param", "Mode=Copy", "--quiet"});
        ASSERT_EQ(r.code, 0) << c.file << "\n" << r.err;
        const ffrender::Image frame = Read(Path("out/frame_0002.png"));
        EXPECT_EQ(At(frame, 1, 1)[3], 0) << c.file;
        EXPECT_EQ(At(frame, 16, 16)[3], 255) << c.file;
        // Colour gets 8 steps of slack because two of the formats store YUV, and the conversion
        // there and back rounds. Alpha at these two points must be exact.
        EXPECT_NEAR(At(frame, 16, 16)[0], 200, 8) << c.file;
    }
}

}  // namespace
