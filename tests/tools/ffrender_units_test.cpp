// ffrender's parts on their own: pixel conversions, PNG files, parameter settings, the
// command line, the contact sheet plan and the demo performer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ffrender_run.h"
#include "tools/ffrender/cli.h"
#include "tools/ffrender/contact.h"
#include "tools/ffrender/demo.h"
#include "tools/ffrender/hints.h"
#include "tools/ffrender/params.h"
#include "tools/ffrender/pixels.h"
#include "tools/ffrender/png_io.h"
#include "tools/ffrender/sweep.h"

namespace {

using namespace ffrender;

// --- pixels -------------------------------------------------------------------------------

TEST(Pixels, PremultiplyAndBackRoundToNearest) {
    // Each row gives the straight input, its premultiplied form and the way back. For 128 at alpha
    // 128 the product is 128 × 128 / 255 = 64.25, stored as 64; the way back gives 64 × 255 / 128
    // = 127.5, rounded up to 128. At alpha 0 the colour is lost, so the third column is zero
    // instead of the input.
    const struct {
        std::uint8_t straight[4], premultiplied[4], back[4];
    } cases[] = {
        {{200, 100, 50, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {{255, 128, 0, 128}, {128, 64, 0, 128}, {255, 128, 0, 128}},
        {{255, 255, 255, 1}, {1, 1, 1, 1}, {255, 255, 255, 1}},
        {{90, 60, 30, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // no coverage, no colour
    };
    for (const auto& c : cases) {
        std::uint8_t p[4], s[4];
        PremultiplyPixel(c.straight, p);
        EXPECT_EQ(std::vector<int>(p, p + 4), std::vector<int>(c.premultiplied, c.premultiplied + 4));
        // The input is the result just computed, not the table's middle column, so the last column
        // describes the two conversions as a chain.
        UnpremultiplyPixel(p, s);
        EXPECT_EQ(std::vector<int>(s, s + 4), std::vector<int>(c.back, c.back + 4));
    }
}

// Every straight colour survives premultiplication and back within the precision its alpha leaves.
TEST(Pixels, StraightColourSurvivesARoundTrip) {
    // Alpha starts at 1 because at 0 no colour comes back. The steps of 7 and 3 thin out the
    // 65,536 combinations while still reaching both ends of the colour range, 0 and 255.
    for (int a = 1; a < 256; a += 7)
        for (int c = 0; c < 256; c += 3) {
            // One pass tests a rising, a falling and a half-speed channel under the same alpha, so
            // a mix-up between channels would show as well.
            const std::uint8_t straight[4] = {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c / 2),
                                              std::uint8_t(a)};
            std::uint8_t p[4], s[4];
            PremultiplyPixel(straight, p);
            UnpremultiplyPixel(p, s);
            // Premultiplying rounds by at most half a level, and dividing by alpha magnifies that
            // error by 255 / a; the second rounding adds up to another 0.5. At a = 1 this allows
            // 128 levels, at a = 127 about 1.5.
            const double tolerance = 255.0 / (2.0 * a) + 0.5;
            // ASSERT stops at the first bad value instead of printing thousands of failures.
            for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(s[k] - straight[k]), tolerance) << "a=" << a << " c=" << c;
            ASSERT_EQ(s[3], a);
        }
}

TEST(Pixels, FileAndGlRowOrdersAreFlipped) {
    // Two rows, top red opaque and bottom half-transparent white (straight).
    const std::uint8_t file[] = {255, 0, 0, 255, 255, 255, 255, 128};
    std::uint8_t gl[8], back[8];
    PremultiplyFlip(file, 1, 2, gl);
    // GL rows start at the bottom, so the white pixel comes first, with 255 × 128 / 255 = 128 in
    // each channel. Its way back is exact (128 × 255 / 128 = 255), which is why the file bytes can
    // be compared for equality below.
    EXPECT_EQ(std::vector<int>(gl, gl + 8), (std::vector<int>{128, 128, 128, 128, 255, 0, 0, 255}));
    UnpremultiplyFlip(gl, 1, 2, back);
    EXPECT_EQ(std::vector<int>(back, back + 8), std::vector<int>(file, file + 8));
}

TEST(Pixels, CompositeShowsTheBackgroundThroughTransparency) {
    // GL rows: bottom pixel transparent, top pixel half-covered premultiplied grey.
    const std::uint8_t gl[] = {0, 0, 0, 0, 100, 100, 100, 128};
    std::uint8_t rgb[6];
    CompositeFlip(gl, 1, 2, Background::kBlack, rgb);
    // The output has three bytes per pixel and starts with the top row, so the second GL pixel
    // comes out first. Its colour is already premultiplied and stays 100 over black.
    EXPECT_EQ(std::vector<int>(rgb, rgb + 6), (std::vector<int>{100, 100, 100, 0, 0, 0}));
    CompositeFlip(gl, 1, 2, Background::kChecker, rgb);
    std::uint8_t checker[3];
    // Background coordinates follow the output, counted from the top: the transparent pixel is the
    // lower one, hence y = 1, and it must show the checker unchanged.
    BackgroundAt(Background::kChecker, 0, 1, checker);
    EXPECT_EQ(rgb[3], checker[0]);
    // The upper pixel covers 128 / 255, so 127 / 255 of the background is added to its 100. The
    // checker value was taken one row lower, which works because both pixels lie in the same
    // square. The tolerance of 1 leaves the rounding open.
    EXPECT_NEAR(rgb[0], 100 + checker[0] * 127 / 255.0, 1.0);
}

TEST(Pixels, CheckerAlternates) {
    std::uint8_t a[3], b[3], c[3];
    BackgroundAt(Background::kChecker, 0, 0, a);
    BackgroundAt(Background::kChecker, 16, 0, b);
    BackgroundAt(Background::kChecker, 16, 16, c);
    // Moving 16 pixels along one axis changes the shade, and moving 16 along both changes it
    // twice, back to the first.
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[0], c[0]);
}

// --- PNG ----------------------------------------------------------------------------------

class PngFiles : public ::testing::Test {
protected:
    testtools::ScratchDir dir_;
};

TEST_F(PngFiles, StraightRgbaIsWrittenAndReadLosslessly) {
    // Several pixels have colour above their alpha, such as 255 at alpha 10, which cannot occur in
    // premultiplied data. Getting them back unchanged shows that the file keeps straight colour
    // and that neither direction multiplies or clamps it.
    std::vector<std::uint8_t> pixels = {0, 0, 0, 0,   255, 128, 1, 10, 200, 100, 50, 255,
                                        3, 4, 5, 128, 9,   9,   9, 9,  7,   7,   7,  77};
    std::string error;
    ASSERT_TRUE(WritePng(dir_.Path("a.png"), pixels.data(), 3, 2, 4, &error)) << error;
    EXPECT_TRUE(HasPngSignature(dir_.Path("a.png")));
    Image image;
    ASSERT_TRUE(ReadPng(dir_.Path("a.png"), &image, &error)) << error;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgba, pixels);
}

TEST_F(PngFiles, RgbWithoutAlphaReadsAsOpaque) {
    // Two pixels of three bytes go in; the reader returns four bytes per pixel whatever the file
    // holds, filling the absent alpha with 255.
    const std::uint8_t rgb[] = {10, 20, 30, 40, 50, 60};
    std::string error;
    ASSERT_TRUE(WritePng(dir_.Path("rgb.png"), rgb, 2, 1, 3, &error)) << error;
    Image image;
    ASSERT_TRUE(ReadPng(dir_.Path("rgb.png"), &image, &error)) << error;
    EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
}

TEST_F(PngFiles, RefusesFilesThatAreNotWholePngs) {
    testtools::WriteTextFile(dir_.Path("text.png"), "just some text");
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 77);
    std::string error;
    ASSERT_TRUE(WritePng(dir_.Path("whole.png"), pixels.data(), 16, 16, 4, &error));
    std::string bytes;
    {
        FILE* f = std::fopen(dir_.Path("whole.png").c_str(), "rb");
        char buffer[4096];
        size_t n = std::fread(buffer, 1, sizeof buffer, f);
        std::fclose(f);
        // Half the file still contains the eight-byte PNG signature but not the whole image. That
        // separates the quick signature check, which accepts cut.png, from ReadPng, which must
        // refuse it.
        bytes.assign(buffer, n / 2);
    }
    testtools::WriteTextFile(dir_.Path("cut.png"), bytes);

    EXPECT_FALSE(HasPngSignature(dir_.Path("text.png")));
    EXPECT_TRUE(HasPngSignature(dir_.Path("cut.png")));
    // The three names fail for different reasons: no PNG signature, data that ends early, and no
    // file at all.
    for (const char* name : {"text.png", "cut.png", "missing.png"}) {
        Image image;
        // The string is shared by the cases, so a message left from the one before must not pass
        // for this one's.
        error.clear();
        EXPECT_FALSE(ReadPng(dir_.Path(name), &image, &error)) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

// --- parameters ---------------------------------------------------------------------------

std::vector<host::ParamInfo> SampleParams() {
    // The fields are index, name, display name, type, default, lowest and highest value, and
    // option labels. Gain and "Output Gain" differ in more than the underscore, so the tests can
    // tell which of the two names was matched.
    std::vector<host::ParamInfo> params(4);
    params[0] = {0, "Fill_Red", "Fill Red", ffgl::kParamStandard, 1.f, 0.f, 1.f, {}};
    // The label "1.0" stands at index 2 on purpose: read as a number it would mean index 1, so the
    // result reveals whether labels are tried before numbers.
    params[1] = {1, "Mode", "Mode", ffgl::kParamOption, 0.f, 0.f, 3.f, {"Fill", "Invert", "1.0", "Copy"}};
    params[2] = {2, "Gain", "Output Gain", ffgl::kParamStandard, 1.f, 0.f, 4.f, {}};
    params[3] = {3, "Fill_Green", "Fill Green", ffgl::kParamStandard, 0.5f, 0.f, 1.f, {}};
    return params;
}

TEST(ResolveParam, AcceptsNamesDisplayNamesNumbersAndLabels) {
    // Both kinds of name and the option labels match without regard to case. "Mode=2" names no
    // label and falls back to the index, while "Mode=1.0" finds the label at index 2 and never
    // gets to be read as the number 1.
    const struct {
        const char* name;
        const char* value;
        unsigned index;
        float expected;
    } cases[] = {
        {"Fill_Red", "0.25", 0, 0.25f}, {"Fill Red", "1", 0, 1.f},
        {"fill red", "0", 0, 0.f},      {"Output Gain", "3.5", 2, 3.5f},
        {"gain", "2", 2, 2.f},          {"Mode", "invert", 1, 1.f},
        {"mode", "COPY", 1, 3.f},       {"Mode", "2", 1, 2.f},
        {"Mode", "1.0", 1, 2.f},  // a label wins over an index
    };
    for (const auto& c : cases) {
        ParamSetting s;
        std::string warning, error;
        ASSERT_TRUE(ResolveParam(SampleParams(), {c.name, c.value}, &s, &warning, &error))
            << c.name << "=" << c.value << ": " << error;
        EXPECT_EQ(s.index, c.index) << c.name;
        EXPECT_FLOAT_EQ(s.value, c.expected) << c.name << "=" << c.value;
        // The strings are fresh for each case, so an empty warning shows that an ordinary in-range
        // setting is accepted silently.
        EXPECT_EQ(warning, "") << c.name;
    }
}

TEST(ResolveParam, ClampsOutOfRangeNumbersWithAWarning) {
    const struct {
        const char* value;
        float expected;
    } cases[] = {{"9", 4.f}, {"-1", 0.f}};
    // Gain runs from 0 to 4, so 9 becomes 4 and -1 becomes 0. The call still succeeds; the caller
    // learns of the change only from the warning.
    for (const auto& c : cases) {
        ParamSetting s;
        std::string warning, error;
        ASSERT_TRUE(ResolveParam(SampleParams(), {"Gain", c.value}, &s, &warning, &error)) << error;
        EXPECT_FLOAT_EQ(s.value, c.expected);
        EXPECT_NE(warning.find("outside 0 .. 4"), std::string::npos) << warning;
    }
}

TEST(ResolveParam, ExplainsWhatIsWrong) {
    // "Mode=7" is refused, unlike an out-of-range Gain, which is clamped: the nearest option would
    // be an unrelated choice. The suggestions are ordered by closeness, with Fill_Red, one letter
    // away, ahead of Fill_Green.
    const struct {
        const char* name;
        const char* value;
        const char* message;
    } cases[] = {
        {"Fill_Rad", "1", "unknown parameter \"Fill_Rad\"; closest: Fill_Red, Fill_Green"},
        {"Mode", "Blend", "its labels are: Fill, Invert, 1.0, Copy"},
        {"Mode", "7", "its labels are"},
        {"Gain", "loud", "Gain wants a number in 0 .. 4"},
    };
    for (const auto& c : cases) {
        ParamSetting s;
        std::string warning, error;
        EXPECT_FALSE(ResolveParam(SampleParams(), {c.name, c.value}, &s, &warning, &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(ReadPresetFile, ReadsPairsAndSkipsCommentsAndBlankLines) {
    testtools::ScratchDir dir;
    // The text mixes a comment, an empty line, blanks around the equals sign, an indented line and
    // a Windows line end. Outer blanks and the carriage return must go, but the blank inside "Fill
    // Red" belongs to the name.
    testtools::WriteTextFile(dir.Path("p.txt"), "# a look\n\nFill Red = 0.5\n  Mode=Copy\r\n");
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string error;
    ASSERT_TRUE(ReadPresetFile(dir.Path("p.txt"), &pairs, &error)) << error;
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"Fill Red", "0.5"}, {"Mode", "Copy"}}));

    // A line that is not NAME=VALUE is the user's text at fault (usage); a missing file is not.
    testtools::WriteTextFile(dir.Path("bad.txt"), "Mode=Copy\nGain 2\n");
    // The exit code is an optional last argument; the call above leaves it out.
    int code = 0;
    EXPECT_FALSE(ReadPresetFile(dir.Path("bad.txt"), &pairs, &error, &code));
    // The message gives the line within the file, counted from 1: the first line is valid and the
    // second is the faulty one.
    EXPECT_NE(error.find("bad.txt:2: expected NAME=VALUE"), std::string::npos) << error;
    EXPECT_EQ(code, kExitUsage);
    EXPECT_FALSE(ReadPresetFile(dir.Path("none.txt"), &pairs, &error, &code));
    EXPECT_EQ(code, kExitFailure);
}

// --- command line -------------------------------------------------------------------------

bool Parse(std::vector<const char*> args, Options* o, std::string* error) {
    // The parser expects argv's shape, with the program name ahead of the options. The vector is a
    // copy, so the caller's list stays as written.
    args.insert(args.begin(), "ffrender");
    return ParseCommandLine(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(CommandLine, ReadsEveryOption) {
    Options o;
    std::string error;
    // Both spellings, "--name value" and "--name=value", appear here. In "--param=Mode=Copy" only
    // the first equals sign ends the option name; the rest is left for NAME=VALUE. The line also
    // joins --sweep with --video, which the refusal table below rejects, yet this one, which has
    // --list too, must parse.
    ASSERT_TRUE(Parse({"--plugin",
                       "p.so",
                       "--input=clip.mov",
                       "--frames",
                       "12",
                       "--fps",
                       "25",
                       "--bpm=128",
                       "--size",
                       "320x180",
                       "--param",
                       "Fill Red=0.5",
                       "--param=Mode=Copy",
                       "--preset",
                       "a.txt",
                       "--out",
                       "out",
                       "--video",
                       "v.gif",
                       "--background",
                       "checker",
                       "--quiet",
                       "--sweep",
                       "Gain=0..2:3",
                       "--sweep=Mode",
                       "--list"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.plugin, "p.so");
    EXPECT_EQ(o.input, "clip.mov");
    EXPECT_EQ(o.frames, 12);
    EXPECT_DOUBLE_EQ(o.fps, 25.0);
    EXPECT_DOUBLE_EQ(o.bpm, 128.0);
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 180);
    // A repeated --param adds to the list instead of replacing it, and the order is kept. That
    // order matters because a later setting of the same parameter wins.
    EXPECT_EQ(o.params, (std::vector<std::pair<std::string, std::string>>{{"Fill Red", "0.5"}, {"Mode", "Copy"}}));
    EXPECT_EQ(o.presets, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(o.outDir, "out");
    EXPECT_EQ(o.video, "v.gif");
    EXPECT_EQ(o.background, Background::kChecker);
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.list);
    ASSERT_EQ(o.sweeps.size(), 2u);
    EXPECT_EQ(o.sweeps[0].name, "Gain");
    EXPECT_EQ(o.sweeps[1].name, "Mode");
}

TEST(CommandLine, RefusesBadArguments) {
    // The early rows fail on a single option's value, the later ones on a combination. "--input
    // clip.mov" is valid by itself but leaves nothing to write. "Hue" and "hue" count as one
    // parameter, as names are compared without regard to case, and a count of 1 is refused because
    // a sweep needs two ends.
    const struct {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "0"}, "--frames wants a whole number"},
        {{"--frames", "2.5"}, "--frames wants a whole number"},
        {{"--fps", "-3"}, "--fps wants a frame rate above 0"},
        {{"--bpm", "fast"}, "--bpm wants a tempo"},
        {{"--size", "640"}, "--size wants WIDTHxHEIGHT"},
        {{"--size", "0x10"}, "--size wants WIDTHxHEIGHT"},
        {{"--param", "Gain"}, "--param wants NAME=VALUE"},
        {{"--param", "Gain="}, "--param wants NAME=VALUE"},
        {{"--video", "clip.avi"}, "--video writes .mp4 (H.264) or .gif"},
        {{"--background", "pink"}, "--background is black or checker"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--colour", "red"}, "unknown option \"--colour\""},
        {{"clip.mov"}, "unknown option \"clip.mov\""},
        {{"--input", "clip.mov"}, "nothing to write: give --out DIR"},
        {{"--discard", "--out", "o"}, "--discard writes nothing"},
        {{"--out", "frames.png"}, "--out is a folder for the frames"},
        {{"--sweep", "Hue", "--video", "v.mp4", "--out", "o"}, "--video cannot go with it"},
        {{"--sweep", "Hue"}, "--sweep needs --out FILE.png"},
        {{"--sweep", "Hue", "--sweep", "hue", "--out", "o"}, "name the same parameter"},
        {{"--sweep", "A", "--sweep", "B", "--sweep", "C", "--out", "o"}, "at most two --sweep"},
        {{"--sweep", "Hue=0..1:1", "--out", "o"}, "2 to 16 values, not 1"},
        {{"--serve", "--sweep", "Hue"}, "--serve shows one live picture"},
        {{"--serve", "--discard"}, "--serve shows one live picture"},
        {{"--serve", "--out", "page.png"}, "names a .png file"},
        {{"--serve", "--listen", "8642"}, "--listen wants ADDRESS:PORT"},
        {{"--listen", "127.0.0.1:8642", "--out", "o"}, "--listen goes with --serve"},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, &o, &error)) << c.args[0];
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(CommandLine, ReadsSweeps) {
    // The ends stay text because the parser does not know the parameter's type: "75%" or "No
    // Motion" may be option labels, which ResolveSweep looks up later. A count of 0 means that
    // none was given. The split is at the double dot, so the leading dot of ".25" survives, and
    // blanks around each part are dropped.
    const struct {
        const char* text;
        SweepSpec expected;
    } cases[] = {
        {"Hue", {"Hue", "", "", 0}},
        {"Hue:7", {"Hue", "", "", 7}},
        {"Hue=0..1", {"Hue", "0", "1", 0}},
        {"Gain = -1 .. 0.5 :3", {"Gain", "-1", "0.5", 3}},
        {"Hue=.25..1", {"Hue", ".25", "1", 0}},
        {"Motion Mode=No Motion..Motion", {"Motion Mode", "No Motion", "Motion", 0}},
        {"Render Scale=75%..Full", {"Render Scale", "75%", "Full", 0}},
    };
    for (const auto& c : cases) {
        SweepSpec spec;
        std::string error;
        ASSERT_TRUE(ParseSweep(c.text, &spec, &error)) << c.text << ": " << error;
        EXPECT_EQ(spec.name, c.expected.name) << c.text;
        EXPECT_EQ(spec.from, c.expected.from) << c.text;
        EXPECT_EQ(spec.to, c.expected.to) << c.text;
        EXPECT_EQ(spec.count, c.expected.count) << c.text;
    }
    // In order, these have no name at all, no name before the equals sign, no double dot, no first
    // end, no second end, a count that is not a number, and a count above the limit of 16.
    for (const char* bad : {"", "=0..1", "Hue=0-1", "Hue=..1", "Hue=0..", "Hue=0..1:x", "Hue:17"}) {
        SweepSpec spec;
        std::string error;
        EXPECT_FALSE(ParseSweep(bad, &spec, &error)) << bad;
        EXPECT_NE(error.find("--sweep"), std::string::npos) << error;
    }
}

// --- sweeps and hints ---------------------------------------------------------------------

TEST(ResolveSweep, SpacesNumbersEvenlyAndWalksOptionLabels) {
    // A sweep without ends covers the whole range, here 0 to 4 in five values, so the step is 4 /
    // (5 - 1) = 1. From 1 down to 0 in four values the step is -1/3, labelled with three decimals
    // at most. Options advance one index at a time, downwards when the first end is the higher,
    // and an end may be a label or an index. Labels carry the display name, however the parameter
    // was named.
    const struct {
        SweepSpec spec;
        std::vector<float> values;
        std::vector<std::string> labels;
    } cases[] = {
        {{"Gain", "", "", 0}, {0, 1, 2, 3, 4}, {"Output Gain 0", "Output Gain 1", "Output Gain 2", "Output Gain 3",
                                                "Output Gain 4"}},
        {{"fill red", "0", "1", 3}, {0.f, 0.5f, 1.f}, {"Fill Red 0", "Fill Red 0.5", "Fill Red 1"}},
        {{"Fill_Red", "1", "0", 4}, {1.f, 2.f / 3, 1.f / 3, 0.f}, {"Fill Red 1", "Fill Red 0.667", "Fill Red 0.333",
                                                                   "Fill Red 0"}},
        {{"Mode", "", "", 0}, {0, 1, 2, 3}, {"Mode Fill", "Mode Invert", "Mode 1.0", "Mode Copy"}},
        {{"Mode", "invert", "1.0", 0}, {1, 2}, {"Mode Invert", "Mode 1.0"}},
        {{"Mode", "Copy", "0", 0}, {3, 2, 1, 0}, {"Mode Copy", "Mode 1.0", "Mode Invert", "Mode Fill"}},
    };
    for (const auto& c : cases) {
        SweepAxis axis;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(ResolveSweep(SampleParams(), c.spec, &axis, &warnings, &error)) << c.spec.name << ": " << error;
        // The sizes must agree before the loop below indexes both lists.
        ASSERT_EQ(axis.values.size(), c.values.size()) << c.spec.name;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_FLOAT_EQ(axis.values[i], c.values[i]) << c.spec.name;
        EXPECT_EQ(axis.labels, c.labels);
        EXPECT_EQ(warnings, std::vector<std::string>{});
    }
}

TEST(ResolveSweep, ClampsEndsOutsideTheRangeWithAWarning) {
    SweepAxis axis;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(ResolveSweep(SampleParams(), {"Gain", "-1", "9", 2}, &axis, &warnings, &error)) << error;
    // The ends are clamped before the values are spaced out, so with two values the sweep is just
    // 0 and 4.
    EXPECT_EQ(axis.values, (std::vector<float>{0.f, 4.f}));
    // Each end gives its own warning, the first end's before the second's, so the entry checked
    // below is the one about 9.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[1].find("Gain=9 is outside 0 .. 4"), std::string::npos) << warnings[1];
}

TEST(ResolveSweep, ExplainsWhatIsWrong) {
    // "Copy" and "copy" name the same option, so that sweep would have a single value. The
    // messages for an unknown name, label or number are the ones a plain setting gets. A count is
    // refused for options because their number of steps already follows from the two ends.
    const struct {
        SweepSpec spec;
        const char* message;
    } cases[] = {
        {{"Fill_Rad", "", "", 0}, "unknown parameter \"Fill_Rad\"; closest: Fill_Red"},
        {{"Mode", "", "", 3}, "an option sweep has no :N"},
        {{"Mode", "Fill", "Blend", 0}, "its labels are: Fill, Invert, 1.0, Copy"},
        {{"Mode", "Copy", "copy", 0}, "has one value"},
        {{"Gain", "soft", "loud", 0}, "Gain wants a number in 0 .. 4"},
    };
    for (const auto& c : cases) {
        SweepAxis axis;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_FALSE(ResolveSweep(SampleParams(), c.spec, &axis, &warnings, &error)) << c.spec.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// The framework's controls as this effect declares them, at host indices of their own.
std::vector<host::ParamInfo> FrameworkParams() {
    std::vector<host::ParamInfo> params(4);
    // The first field is the host index, not the position in the vector. The settings and swept
    // lists below use 14, 17, 20 and 21, so a lookup by position would run past these four
    // entries.
    params[0] = {14, "Debris", "Debris", ffgl::kParamStandard, 0.35f, 0.f, 1.f, {}};
    params[1] = {17, "Material", "Material", ffgl::kParamOption, 0.f, 0.f, 2.f, {"None", "Auto", "Fragment"}};
    params[2] = {20, "Scope", "Scope", ffgl::kParamOption, 0.f, 0.f, 1.f, {"Full Frame", "Person"}};
    params[3] = {21, "Mask_Source", "Mask Source", ffgl::kParamOption, 0.f, 0.f, 1.f, {"Alpha (VeyAlpha)", "Luma Key"}};
    return params;
}

TEST(SettingHints, NameTheSettingsThatHideTheColumnsOrTheDebris) {
    // Each setting is a host index and a value; for an option the value is the label's index, so
    // {20, 1} means Scope=Person and {17, 1} means Material=Auto.
    const ParamSetting person{20, 1.f}, luma{21, 1.f}, debris{14, 0.5f}, noDebris{14, 0.f}, autoMaterial{17, 1.f};
    // Parameters without a setting count at their defaults, so the first two rows have Scope at
    // Full Frame. Sweeping Scope or Mask Source silences the advice about the mask, because the
    // sheet shows the alternatives anyway. Debris gets a hint only if it was set above 0 or swept:
    // its default of 0.35 draws none, although Material is None there too.
    const struct {
        const char* what;
        std::vector<ParamSetting> settings;
        std::vector<unsigned> swept;
        bool opaque;
        std::vector<const char*> hints;  // one part of each expected hint, in order
    } cases[] = {
        {"defaults, keyed input", {}, {}, false, {"Scope is Full Frame"}},
        {"defaults, opaque input", {}, {}, true, {"Mask Source=Luma Key\" for this opaque input"}},
        {"Person, keyed input", {person}, {}, false, {}},
        {"Person, opaque input", {person}, {}, true, {"the input has no transparency"}},
        {"Person and Luma Key, opaque input", {person, luma}, {}, true, {}},
        {"Scope swept", {}, {20}, true, {}},
        {"Mask Source swept", {person}, {21}, true, {}},
        {"a later setting wins", {person, {20, 0.f}}, {}, false, {"Scope is Full Frame"}},
        {"Debris set, Material None", {person, debris}, {}, false, {"Debris does nothing while Material is None"}},
        {"Debris swept, Material None", {person}, {14}, false, {"Debris does nothing"}},
        {"Debris set, Material Auto", {person, debris, autoMaterial}, {}, false, {}},
        {"Debris set to 0", {person, noDebris}, {}, false, {}},
        {"Debris left at its default", {person}, {}, false, {}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> hints = SettingHints(FrameworkParams(), c.settings, c.swept, c.opaque);
        // The count is checked first because the loop indexes the expected list by the actual
        // hints; an unexpected first hint is printed with the failure.
        ASSERT_EQ(hints.size(), c.hints.size()) << c.what << (hints.empty() ? "" : ": " + hints[0]);
        for (size_t i = 0; i < hints.size(); ++i)
            EXPECT_NE(hints[i].find(c.hints[i]), std::string::npos) << c.what << ": " << hints[i];
    }
    // Another plugin's parameters get no advice meant for this effect.
    EXPECT_EQ(SettingHints(SampleParams(), {}, {}, true), std::vector<std::string>{});
}

TEST(SettingHints, AnInputIsOpaqueOnlyWhenEveryPixelIs) {
    // The fourth byte of each pixel decides, and 254 is already not opaque. The transparent pixel
    // is tried both last and first, so looking at one end of the data is not enough.
    EXPECT_TRUE(IsOpaque({1, 2, 3, 255, 4, 5, 6, 255}));
    EXPECT_FALSE(IsOpaque({1, 2, 3, 255, 4, 5, 6, 254}));
    EXPECT_FALSE(IsOpaque({0, 0, 0, 0, 4, 5, 6, 255}));
}

// --- contact sheet and demo ---------------------------------------------------------------

TEST(ContactSheet, PlansEvenlySpacedFramesIncludingFirstAndLast) {
    // The sheet holds at most 12 frames. With 100 frames the step is 99 / 11 = 9 and with 23 it is
    // 22 / 11 = 2, so frame 0 and the last frame are both included. Short runs show each frame
    // once, and no frames give an empty plan.
    const struct {
        int frames;
        std::vector<int> planned;
    } cases[] = {
        {0, {}},
        {1, {0}},
        {3, {0, 1, 2}},
        {23, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}},
        {100, {0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 99}},
    };
    for (const auto& c : cases) EXPECT_EQ(ContactSheet::PlanFrames(c.frames), c.planned) << c.frames;
}

// What Measure gathers from one RGBA frame: counts of fully and partly covered pixels, the
// alpha-weighted horizontal centre, and two flags that start true and are cleared by the first
// pixel that breaks them.
struct Coverage {
    int opaque = 0, partial = 0;
    double centreX = 0.0;
    bool cornersClear = true;
    bool premultiplied = true;  // no colour channel above alpha
};

// Goes through the pixels once. The centre is the sum of x times alpha divided by the sum of
// alpha, so a half-covered edge pixel pulls half as hard as a solid one and small movements are
// not lost to whole-pixel steps.
Coverage Measure(const std::vector<std::uint8_t>& rgba, int w, int h) {
    Coverage c;
    double weight = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            c.opaque += p[3] == 255;
            c.partial += p[3] > 0 && p[3] < 255;
            c.centreX += x * p[3];
            weight += p[3];
            for (int k = 0; k < 3; ++k)
                if (p[k] > p[3]) c.premultiplied = false;
        }
    // In a fully transparent frame the weight is 0; dividing by 1 instead leaves the centre at 0
    // and avoids a NaN, with which the comparisons in the test would be meaningless.
    c.centreX /= weight > 0 ? weight : 1.0;
    // Only the alpha of the four corners is read, a cheap sign that the figure stands on
    // transparency and not on a filled background.
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
        if (rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] != 0) c.cornersClear = false;
    return c;
}

TEST(Demo, DrawsAnAntiAliasedFigureOnTransparencyThatWalks) {
    // A quarter of the demo's size in each direction leaves a sixteenth of the pixels to draw. The
    // limits below are therefore fractions of w and h, apart from the count of partly covered
    // pixels.
    const int w = kDemoWidth / 4, h = kDemoHeight / 4;
    std::vector<std::uint8_t> a(w * h * 4), b(w * h * 4), again(w * h * 4);
    DrawDemoFrame(0.0, w, h, a.data());
    DrawDemoFrame(1.0, w, h, b.data());
    // Time 0 is drawn again after time 1, so state carried over from one frame to the next would
    // make the two buffers differ.
    DrawDemoFrame(0.0, w, h, again.data());
    EXPECT_EQ(a, again) << "the demo must be deterministic";
    const Coverage first = Measure(a, w, h), later = Measure(b, w, h);
    EXPECT_TRUE(first.cornersClear);
    EXPECT_TRUE(first.premultiplied);
    // The solid part must fill between 5% and 50% of the frame, which rules out both an almost
    // empty picture and one covered by a background.
    EXPECT_GT(first.opaque, w * h / 20);
    EXPECT_LT(first.opaque, w * h / 2);
    EXPECT_GT(first.partial, 20) << "edges are anti-aliased";
    // The centre has to shift by more than 5% of the width between times 0 and 1. The absolute
    // value leaves the direction of the walk open.
    EXPECT_GT(std::abs(later.centreX - first.centreX), w / 20.0) << "the performer moves across";
}

}  // namespace
