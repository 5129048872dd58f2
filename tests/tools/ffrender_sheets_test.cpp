// The sheets ffrender draws: sweeps over values and moments, crops, the size cells are rendered
// at, the background behind them, wrapped labels and the check for values that look the same.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>

#include "ffrender_run.h"
#include "tools/ffrender/cli.h"
#include "tools/ffrender/font.h"
#include "tools/ffrender/pixels.h"
#include "tools/ffrender/png_io.h"
#include "tools/ffrender/sheet.h"
#include "tools/ffrender/sweep.h"

namespace {

using namespace ffrender;
using testtools::RunFfrender;
using testtools::RunResult;

using Rgb = std::array<int, 3>;

// Tests sheets at two levels: first by calling the option parser, label wrapping, cell layout,
// render size and Sheet directly, then by running ffrender and inspecting its exit code, its
// printed text and the PNG it wrote. The run tests share the SheetRuns fixture, whose helpers
// write small flat-coloured inputs into a scratch directory, read a sheet back and search it for
// an exact colour. A cell is therefore located by the colour it must contain, not by fixed
// coordinates, and each input colour has to stay distinct after the gain is applied. Where a sheet
// is read back, the exit code is asserted first.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The parser takes an argc/argv pair, so the program name has to stand in front; without it the
// first option would sit in the place of argv[0]. The vector is passed by value, so the insert
// leaves the caller's list alone and the table test below can still print its own arguments after
// the call.
bool Parse(std::vector<const char*> args, Options* o, std::string* error) {
    args.insert(args.begin(), "ffrender");
    return ParseCommandLine(static_cast<int>(args.size()), args.data(), o, error);
}

// --- the command line -------------------------------------------------------------------

TEST(SheetOptions, ReadMomentsCropAndDistinct) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--sweep", "Gain", "--moments", "30, 10,20", "--crop", "0.25,0.1,0.5,0.9", "--distinct", "1.5",
                       "--out", "s.png"},
                      &o, &error))
        << error;
    // The frames were typed as 30, 10, 20 with a blank after one comma; they come back sorted, so
    // the order on the command line does not decide the order of the columns.
    EXPECT_EQ(o.moments, (std::vector<int>{10, 20, 30}));
    EXPECT_DOUBLE_EQ(o.crop.x, 0.25);
    EXPECT_DOUBLE_EQ(o.crop.y, 0.1);
    EXPECT_DOUBLE_EQ(o.crop.w, 0.5);
    // This crop ends exactly on the bottom edge (0.1 + 0.9 = 1), so it must still count as inside
    // the output. The height is compared with a small slack because sums and differences at that
    // edge may round.
    EXPECT_NEAR(o.crop.h, 0.9, 1e-12);
    EXPECT_DOUBLE_EQ(o.distinct, 1.5);
    EXPECT_EQ(o.background, Background::kBlack) << "sheets are drawn on black unless asked otherwise";
}

TEST(SheetOptions, RefuseWhatCannotBeDrawn) {
    // The rows without --out show that a malformed value is reported by its own option, ahead of
    // complaints about the command line as a whole. For the crops, 0.6 + 0.5 = 1.1 runs past the
    // right edge and a width of 0 leaves nothing to show. The last rows hold well-formed values
    // that fail because of the options around them.
    const struct {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{"--moments", "1,x"}, "--moments wants frame numbers"},
        {{"--moments", "-1"}, "--moments wants frame numbers"},
        {{"--moments", "3,,4"}, "--moments wants frame numbers"},
        {{"--moments", "4,2,4"}, "names a frame twice"},
        {{"--moments", "1,2,3,4,5,6,7,8,9"}, "at most 8 frames"},
        {{"--crop", "0.1,0.1,0.5"}, "--crop wants X,Y,W,H"},
        {{"--crop", "0.1,0.1,0.5,0.5,0.1"}, "--crop wants X,Y,W,H"},
        {{"--crop", "0.6,0,0.5,1"}, "is not inside the output"},
        {{"--crop", "0,0,0,1"}, "is not inside the output"},
        {{"--distinct", "0"}, "--distinct wants a mean difference"},
        {{"--distinct", "300"}, "--distinct wants a mean difference"},
        {{"--moments", "5", "--out", "o"}, "they need --sweep"},
        {{"--crop", "0,0,0.5,0.5", "--out", "o"}, "they need --sweep"},
        {{"--sweep", "A", "--sweep", "B", "--moments", "5", "--out", "o"}, "--moments goes with one --sweep"},
        {{"--sweep", "A", "--frames", "9", "--moments", "5", "--out", "o"}, "leave out --frames"},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error;
        // Printing args[1] relies on each row having at least two arguments; a row with a lone
        // option would read past the end of its vector.
        EXPECT_FALSE(Parse(c.args, &o, &error)) << c.args[0] << " " << c.args[1];
        EXPECT_TRUE(Contains(error, c.message)) << error;
    }
}

// --- labels -------------------------------------------------------------------------------

TEST(WrapText, BreaksAtBlanksAndSplitsOnlyWordsWiderThanALine) {
    // With width 130 a line holds (65 + 1) / 6 = 11 characters, exactly "Mask Source". With 70 it
    // holds 6, so "Decay 0.5" has to break again, and with 46 it holds 4, so the ten letters are
    // split 4, 4, 2. A run of blanks collapses to one, and empty text still gives one empty line
    // rather than no lines.
    const struct {
        const char* text;
        int width;  // at scale 2: a line holds (width / 2 + 1) / 6 characters
        std::vector<std::string> lines;
    } cases[] = {
        {"Hue 0.25", 240, {"Hue 0.25"}},
        {"Mask Source Luma Key", 130, {"Mask Source", "Luma Key"}},
        {"Motion Decay 0.5", 70, {"Motion", "Decay", "0.5"}},
        {"Abcdefghij", 46, {"Abcd", "efgh", "ij"}},
        {"A  B", 240, {"A B"}},
        {"", 240, {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WrapText(c.text, 2, c.width), c.lines) << c.text;
        // A line may exceed the width only when it is down to a single character, since that
        // cannot be split further; hence the larger of the two limits.
        for (const std::string& line : WrapText(c.text, 2, c.width))
            EXPECT_LE(TextWidth(line, 2), std::max(c.width, TextWidth(line.substr(0, 1), 2))) << line;
    }
}

// --- layout, sizes and the near-identical check ---------------------------------------------

TEST(SweepLayout, PutsValuesAcrossOrDownAndMomentsAcross) {
    // Cells are numbered row by row. Nine values in six columns put the last one in row 1, column
    // 2, which is 1 × 6 + 2 = 8; in the 3 × 2 grid it is 1 × 3 + 2 = 5; four values at three
    // moments give 3 × 3 + 2 = 11.
    const struct {
        size_t first, second, moments;
        int columns;
        int cellOfLast;  // the cell of the last value (of both sweeps) at the last moment
    } cases[] = {
        {5, 1, 1, 5, 4},   // one row of values
        {9, 1, 1, 6, 8},   // wrapped after six
        {3, 2, 1, 3, 5},   // a grid: the first sweep across
        {4, 1, 3, 3, 11},  // values down, moments across
    };
    for (const auto& c : cases) {
        const SweepLayout layout(c.first, c.second, c.moments);
        EXPECT_EQ(layout.Columns(), c.columns) << c.first << "x" << c.second << "x" << c.moments;
        EXPECT_EQ(layout.Cell(c.first - 1, c.second - 1, c.moments - 1), c.cellOfLast);
        // The count ends right after the last used cell, so nine wrapped values make 9 cells, not
        // the 12 that two full rows would hold.
        EXPECT_EQ(layout.Cells(), c.cellOfLast + 1);
    }
    const SweepLayout strip(4, 1, 3);
    EXPECT_EQ(strip.Cell(1, 0, 0), 3) << "the second value starts the second row";
}

TEST(FindCloseValues, NamesNeighboursThatLookTheSameAtEveryMoment) {
    // Values 0 and 1 differ only at the second moment; 1 and 2 not at all; in the grid's
    // second sweep every step is clear.
    const SweepLayout strip(3, 1, 2);
    // The keys are ordered pairs of cells at the same moment. The lookup below uses at(), which
    // throws for a pair that is not listed, so comparing values 0 and 2, cells of different
    // moments or a pair in reverse order would fail the test.
    std::map<std::pair<int, int>, double> differences = {
        {{strip.Cell(0, 0, 0), strip.Cell(1, 0, 0)}, 0.1},
        {{strip.Cell(0, 0, 1), strip.Cell(1, 0, 1)}, 5.0},
        {{strip.Cell(1, 0, 0), strip.Cell(2, 0, 0)}, 0.2},
        {{strip.Cell(1, 0, 1), strip.Cell(2, 0, 1)}, 0.3},
    };
    auto difference = [&](int a, int b) { return differences.at({a, b}); };
    const std::vector<CloseValues> close = FindCloseValues(strip, difference, 1.0);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].first[0], 1u);
    EXPECT_EQ(close[0].first[1], 2u);
    // The pair is judged by its largest difference over the moments: 0.3 out of 0.2 and 0.3, which
    // is under the limit of 1. Values 0 and 1 escape because their 5.0 at the second moment
    // outweighs the 0.1 at the first.
    EXPECT_DOUBLE_EQ(close[0].difference, 0.3);

    // The four cells are 0, 1 in the upper row and 2, 3 in the lower. Steps across differ by 1 in
    // cell number and look identical here, while steps down differ by 2 and are clear. Cells 1 and
    // 2 also differ by 1 but are not neighbours, so a third pair would show that the row end was
    // ignored.
    const SweepLayout grid(2, 2, 1);
    auto sameAcross = [&](int a, int b) { return b - a == 1 ? 0.0 : 9.0; };
    const std::vector<CloseValues> across = FindCloseValues(grid, sameAcross, 1.0);
    ASSERT_EQ(across.size(), 2u) << "one close pair in each row of the grid";
    // Each side of a pair holds two indices, the first sweep's and then the second sweep's; this
    // one is the lower right value.
    EXPECT_EQ(across[1].second[0], 1u);
    EXPECT_EQ(across[1].second[1], 1u);
}

TEST(SweepRenderSize, IsTheCellSizeOrGrowsSoTheCropFillsACell) {
    // The shown part is fitted into a 240 × 240 box. For 640 × 360 the factor is 240 / 640, giving
    // 240 × 135. With a crop the factor comes from the cropped part but applies to the whole
    // frame: half of 64 × 32 is 32 × 32, which needs 7.5, so the render is 480 × 240.
    const struct {
        int width, height;
        CropRect crop;
        int renderWidth, renderHeight;
    } cases[] = {
        {640, 360, {}, 240, 135},
        {360, 640, {}, 135, 240},
        {100, 50, {}, 100, 50},                        // never above the input's own size
        {640, 360, {0.25, 0.0, 0.25, 0.5}, 853, 480},  // the crop's 160x180 fills 213x240
        {64, 32, {0.5, 0.0, 0.5, 1.0}, 480, 240},      // even above the input's size
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        SweepRenderSize(c.width, c.height, c.crop, &w, &h);
        EXPECT_EQ(w, c.renderWidth) << c.width << "x" << c.height << " crop " << c.crop.w;
        EXPECT_EQ(h, c.renderHeight) << c.width << "x" << c.height << " crop " << c.crop.w;
    }
    // The fractions scale by the frame's own size: 0.25 × 64 = 16, 0.5 × 36 = 18, 0.5 × 64 = 32.
    const PixelRect p = CropPixels({0.25, 0.5, 0.5, 0.5}, 64, 36);
    EXPECT_EQ(std::vector<int>({p.x, p.y, p.w, p.h}), std::vector<int>({16, 18, 32, 18}));
}

// A 4 × 2 frame, premultiplied GL rows (bottom to top): left half red, right half half-transparent.
std::vector<std::uint8_t> TwoHalves() {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // The blue is already multiplied by its alpha, so over black it must appear as exactly
            // 64; scaling it by 128 / 255 once more would give about 32. Both rows are alike, so
            // the row flip cannot affect these checks.
            const std::array<std::uint8_t, 4> p =
                x < 2 ? std::array<std::uint8_t, 4>{200, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 64, 128};
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    return rgba;
}

TEST(Sheet, ShowsTheCropOverItsBackgroundAndMeasuresDifferences) {
    const std::vector<std::uint8_t> frame = TwoHalves();
    // An empty crop rectangle means the whole frame, hence a width of 4. The second crop starts at
    // column 2, so its first pixel comes from the half-transparent side.
    const struct {
        PixelRect crop;
        Background background;
        int thumbWidth;
        Rgb firstPixel;
    } cases[] = {
        {{}, Background::kBlack, 4, {200, 0, 0}},
        {{2, 0, 2, 2}, Background::kBlack, 2, {0, 0, 64}},
    };
    for (const auto& c : cases) {
        Sheet sheet;
        sheet.Begin(4, 2, 2, 2, c.background, c.crop);
        EXPECT_EQ(sheet.thumbWidth(), c.thumbWidth);
        sheet.Add(0, frame.data(), {"A"});
        sheet.Add(1, frame.data(), {"B"});
        EXPECT_DOUBLE_EQ(sheet.Difference(0, 1), 0.0);
        testtools::ScratchDir dir;
        std::string error;
        ASSERT_TRUE(sheet.Write(dir.Path("s.png"), "", &error)) << error;
        Image image;
        ASSERT_TRUE(ReadPng(dir.Path("s.png"), &image, &error)) << error;
        // The first cell's picture starts 8 pixels down and 8 across, and the image read back has
        // 4 bytes per pixel.
        const std::uint8_t* p = &image.rgba[(8 * static_cast<size_t>(image.width) + 8) * 4];  // past the margin
        EXPECT_EQ((Rgb{p[0], p[1], p[2]}), c.firstPixel) << c.crop.w;
    }
    Sheet sheet;
    sheet.Begin(4, 2, 2, 2, Background::kBlack);
    std::vector<std::uint8_t> black(frame.size(), 0);
    sheet.Add(0, frame.data(), {});
    sheet.Add(1, black.data(), {});
    // Half the pixels differ by 200 in red, the other half by 64 in blue: (200 + 64) × 4 / 24.
    EXPECT_DOUBLE_EQ(sheet.Difference(0, 1), 44.0);
}

// --- ffrender runs ----------------------------------------------------------------------------

class SheetRuns : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.Path(name); }

    // The colour depends on x alone, so the rows are identical and a picture can be split only
    // into vertical bands. Alpha is stored as given, without multiplying the colour by it. A
    // failed ASSERT returns from this helper but not from the test that called it.
    void WriteSolid(const std::string& path, int w, int h, const std::function<Rgb(int x)>& colour,
                    int alpha = 255) const {
        std::vector<std::uint8_t> rgba;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                for (int v : colour(x)) rgba.push_back(static_cast<std::uint8_t>(v));
                rgba.push_back(static_cast<std::uint8_t>(alpha));
            }
        std::string error;
        ASSERT_TRUE(WritePng(path, rgba.data(), w, h, 4, &error)) << error;
    }

    // EXPECT is used because gtest's ASSERT macros need a function that returns void.
    Image Read(const std::string& path) const {
        Image image;
        std::string error;
        EXPECT_TRUE(ReadPng(path, &image, &error)) << error;
        return image;
    }

    // The top-left pixel of the first picture with exactly this colour, or (-1, -1).
    static std::pair<int, int> Find(const Image& image, const Rgb& colour) {
        // Rows are scanned from the top and left to right, so the first match is a picture's
        // top-left corner. The match is exact, which suits flat colours; a blended or rounded
        // pixel would be missed.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
                if (p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2]) return {x, y};
            }
        return {-1, -1};
    }

    testtools::ScratchDir dir_;
};

// Each value's render is shown at every moment: values down, moments across.
TEST_F(SheetRuns, SweepsValuesOverMoments) {
    ASSERT_EQ(std::system(("mkdir -p " + Path("frames")).c_str()), 0);
    // Gain 0.5 turns 200 into 100 and gain 1 leaves it, so the channel tells the frame and the
    // level tells the value.
    const Rgb colours[] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    for (int i = 0; i < 3; ++i)
        WriteSolid(Path("frames/f" + std::to_string(i) + ".png"), 8, 8, [&](int) { return colours[i]; });
    const RunResult r = RunFfrender({"--plugin", RAW_FILL_PLUGIN, "--input", Path("frames"), "--param", "Mode=Copy",
                                     "--sweep", "Gain=0.5..1:2", "--moments", "2,0", "--out", Path("m.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "swept 2 values at 8x8, frames 0,2 each")) << r.out;
    const Image sheet = Read(Path("m.png"));
    const auto halfRed = Find(sheet, {100, 0, 0}), halfBlue = Find(sheet, {0, 0, 100}), red = Find(sheet, {200, 0, 0}),
               blue = Find(sheet, {0, 0, 200});
    // Find answers -1 for a missing colour. Without this check two missing pictures would compare
    // as sharing a row.
    ASSERT_GE(std::min({halfRed.first, halfBlue.first, red.first, blue.first}), 0);
    EXPECT_EQ(halfRed.second, halfBlue.second) << "one value's moments share a row";
    EXPECT_LT(halfRed.first, halfBlue.first) << "frame 0 left of frame 2";
    EXPECT_LT(halfRed.second, red.second) << "the second value below the first";
    EXPECT_EQ(red.first, halfRed.first);
    EXPECT_EQ(Find(sheet, {0, 100, 0}).first, -1) << "frame 1 is not a moment";

    // Three frames cover moments 0 to 2, so frame 5 is never reached; the run fails even though
    // moment 1 exists.
    const RunResult late = RunFfrender({"--plugin", RAW_FILL_PLUGIN, "--input", Path("frames"), "--sweep", "Gain:2",
                                        "--moments", "1,5", "--out", Path("late.png")});
    EXPECT_EQ(late.code, 1);
    EXPECT_TRUE(Contains(late.err, "the input ended after 3 frames; give --moments below frame 3")) << late.err;
}

TEST_F(SheetRuns, RendersEachCellAtTheSizeItIsShownUnlessToldOtherwise) {
    WriteSolid(Path("wide.png"), 480, 240, [](int) { return Rgb{10, 20, 30}; });
    WriteSolid(Path("small.png"), 64, 32, [](int) { return Rgb{10, 20, 30}; });
    const struct {
        std::vector<std::string> args;
        const char* size;
    } cases[] = {
        {{}, "at 240x135"},  // the demo is drawn at the cell size
        {{"--input", Path("wide.png")}, "at 240x120"},
        {{"--input", Path("small.png")}, "at 64x32"},
        {{"--input", Path("small.png"), "--crop", "0.5,0,0.5,1"}, "at 480x240"},
        {{"--input", Path("wide.png"), "--size", "48x24"}, "at 48x24"},
    };
    for (const auto& c : cases) {
        // The cases write to one path in turn, so the later ones need --overwrite.
        std::vector<std::string> args = {"--plugin", RAW_FILL_PLUGIN, "--frames", "1", "--sweep", "Gain:2",
                                         "--out",    Path("s.png"),   "--overwrite"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunFfrender(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, c.size)) << r.out;
    }
}

TEST_F(SheetRuns, ShowsOnlyTheCroppedPartOfEachCell) {
    // The crop keeps the blue half, which the two gains show as 100 and 200.
    WriteSolid(Path("halves.png"), 16, 8, [](int x) { return x < 8 ? Rgb{200, 0, 0} : Rgb{0, 0, 200}; });
    const RunResult r = RunFfrender({"--plugin", RAW_FILL_PLUGIN, "--input", Path("halves.png"), "--param", "Mode=Copy",
                                     "--frames", "1", "--sweep", "Gain=0.5..1:2", "--crop", "0.5,0,0.5,1", "--out",
                                     Path("c.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    const Image sheet = Read(Path("c.png"));
    EXPECT_GE(Find(sheet, {0, 0, 200}).first, 0);
    EXPECT_GE(Find(sheet, {0, 0, 100}).first, 0);
    EXPECT_EQ(Find(sheet, {200, 0, 0}).first, -1) << "the left half is cropped away";
}

// A transparent input shows the background: black unless checker is asked for.
TEST_F(SheetRuns, DrawsContactAndSweepSheetsOnBlackByDefault) {
    WriteSolid(Path("clear.png"), 32, 32, [](int) { return Rgb{0, 0, 0}; }, 0);
    std::uint8_t checker[3];
    BackgroundAt(Background::kChecker, 0, 0, checker);
    const struct {
        std::vector<std::string> args;
        std::string sheet;
        int grey;
    } cases[] = {
        {{"--out", Path("contact")}, Path("contact/contact.png"), 0},
        {{"--out", Path("checker"), "--background", "checker"}, Path("checker/contact.png"), checker[0]},
        {{"--sweep", "Gain:2", "--out", Path("sweep.png")}, Path("sweep.png"), 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--plugin", RAW_FILL_PLUGIN, "--input", Path("clear.png"),
                                         "--param",  "Mode=Copy",     "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunFfrender(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Image sheet = Read(c.sheet);
        const auto shown = Find(sheet, {c.grey, c.grey, c.grey});
        // Besides ruling out -1, the limit of 8 means that the first match lies beyond the left
        // margin, inside a cell rather than in the sheet's own surround.
        EXPECT_GE(shown.first, 8) << "the cell shows the background: " << c.sheet;
        if (c.grey == 0) {
            EXPECT_EQ(Find(sheet, {checker[0], checker[0], checker[0]}).first, -1) << c.sheet;
        }
    }
}

TEST_F(SheetRuns, FailsNamingTheSheetAndValuesThatLookTheSame) {
    // The limit of 2 is a mean over the colour channels. Steps of 0.002 are about half an 8-bit
    // level (0.002 × 255 = 0.51), far below it, while steps of 0.5 are about 127 levels of red, a
    // mean near 42 over three channels.
    const std::vector<std::string> base = {"--plugin", RAW_FILL_PLUGIN, "--size", "16x8", "--frames", "1",
                                           "--distinct", "2"};
    std::vector<std::string> same = base, clear = base;
    same.insert(same.end(), {"--sweep", "Fill_Red=0..0.004:3", "--out", Path("same.png")});
    clear.insert(clear.end(), {"--sweep", "Fill_Red=0..1:3", "--out", Path("clear.png")});
    const RunResult r = RunFfrender(same);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, Path("same.png") + ": \"Fill Red 0\" and \"Fill Red 0.002\" look nearly the same"))
        << r.err;
    // The second pair is expected in the same run, so the check must not stop at the first one it
    // finds.
    EXPECT_TRUE(Contains(r.err, "\"Fill Red 0.002\" and \"Fill Red 0.004\"")) << r.err;
    EXPECT_TRUE(testtools::FileExists(Path("same.png"))) << "the sheet is written to be looked at";
    const RunResult ok = RunFfrender(clear);
    EXPECT_EQ(ok.code, 0) << ok.err;
}

}  // namespace
