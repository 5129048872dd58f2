// The Dezuvur look end to end, through the plugin's ABI as a host drives it.
#include <cmath>
#include <cstdlib>

#include "support/gl_fixture.h"

namespace {

using testsupport::PluginTest;

// Each test creates a plugin instance of this size, sets parameters by name, renders a still
// picture for a few frames and judges the last frame's bytes. The fixture owns the instance. Set
// and Settle are the way in, and At and ExpectValidPremultiplied read the result. Row 0 is the
// bottom of the picture, so a larger y is higher up. Set has to come before the Settle call it
// should affect, and the instance carries its state from one Settle to the next.
constexpr int W = 320, H = 180;

struct Pixel {
    // Held as int so that a failure message prints numbers, where a std::uint8_t would print as a
    // character.
    int r, g, b, a;
};

Pixel At(const std::vector<std::uint8_t>& p, int x, int y) {
    const std::uint8_t* q = &p[(static_cast<size_t>(y) * W + x) * 4];
    return {q[0], q[1], q[2], q[3]};
}

// A keyed picture: an opaque band along the bottom up to `top` (uv), transparent above.
std::vector<std::uint8_t> Band(float top) {
    std::vector<std::uint8_t> p(static_cast<size_t>(W) * H * 4, 0);
    for (int y = 0; y < H; ++y) {
        // Tests the pixel's centre: with top = 0.35, row 62 gives 62.5 / 180 = 0.347 and is
        // filled, row 63 gives 0.353 and stays transparent.
        if ((static_cast<float>(y) + 0.5f) / static_cast<float>(H) > top) continue;
        for (int x = 0; x < W; ++x) {
            std::uint8_t* q = &p[(static_cast<size_t>(y) * W + x) * 4];
            q[0] = 180;
            q[1] = 140;
            q[2] = 100;
            q[3] = 255;
        }
    }
    return p;
}

void ExpectValidPremultiplied(const std::vector<std::uint8_t>& p) {
    int bad = 0;
    for (size_t i = 0; i < p.size(); i += 4)
        if (p[i] > p[i + 3] || p[i + 1] > p[i + 3] || p[i + 2] > p[i + 3]) ++bad;
    EXPECT_EQ(bad, 0) << "pixels with colour above their alpha";
}

class ColumnsTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // A failed ASSERT in the base returns only from the base's SetUp, so it has to be asked
        // about here before an instance is made.
        if (HasFatalFailure()) return;
        instance_ = MakeInstance(W, H);
        ASSERT_TRUE(instance_);
    }
    void TearDown() override {
        // The instance goes first, while what the base set up still exists.
        instance_.reset();
        PluginTest::TearDown();
    }
    void Set(const char* name, float value) {
        const int i = ParamIndex(name);
        // Checked before the cast below, which would turn a negative index into a huge unsigned
        // one. A failed ASSERT leaves only this helper; the test itself runs on.
        ASSERT_GE(i, 0) << name;
        ASSERT_TRUE(instance_->SetParam(static_cast<unsigned>(i), value)) << name;
    }
    // Renders `frames` frames of a still picture and returns the last one.
    std::vector<std::uint8_t> Settle(const std::vector<std::uint8_t>& picture, int frames) {
        std::vector<std::uint8_t> out;
        for (int f = 0; f < frames; ++f) {
            // Every call starts again at 1.0, so a second Settle on the same instance takes the
            // host's time backwards, for example from 1.067 to 1.0 after five frames.
            instance_->SetTime(1.0 + f / 60.0);
            out = RenderOnce(*instance_, picture, W, H);
        }
        return out;
    }
    std::unique_ptr<host::Instance> instance_;
};

TEST_F(ColumnsTest, DefaultsDimAnOpaquePicture) {
    const auto picture = testsupport::SolidPicture(W, H, 200, 100, 40, 255);
    const auto out = Settle(picture, 3);
    ExpectValidPremultiplied(out);
    int off = 0;
    for (int y = 0; y < H; y += 7) {
        for (int x = 0; x < W; x += 7) {
            const Pixel p = At(out, x, y);
            // The colours may be off by 2 for rounding: 200 × 0.45 = 90, 100 × 0.45 = 45, 40 ×
            // 0.45 = 18. Alpha must be exact, as dimming may not make an opaque picture
            // transparent.
            const bool ok = std::abs(p.r - 90) <= 2 && std::abs(p.g - 45) <= 2 && std::abs(p.b - 18) <= 2 &&
                            p.a == 255;
            off += ok ? 0 : 1;
        }
    }
    EXPECT_EQ(off, 0) << "expected (90, 45, 18, 255) = input × 0.45, e.g. centre is " << At(out, W / 2, H / 2).r
                      << "," << At(out, W / 2, H / 2).g << "," << At(out, W / 2, H / 2).b << ","
                      << At(out, W / 2, H / 2).a;
}

TEST_F(ColumnsTest, MixZeroGivesTheInput) {
    Set("Mix", 0.f);
    Set("Scope", 1.f);
    const auto picture = Band(0.35f);
    const auto out = Settle(picture, 4);
    ExpectValidPremultiplied(out);
    int off = 0;
    // Compares single channels, alpha included, so a column left standing above the band would
    // count too.
    for (size_t i = 0; i < out.size(); ++i) off += std::abs(int(out[i]) - int(picture[i])) > 2 ? 1 : 0;
    EXPECT_EQ(off, 0);
}

// With Person scope the columns stand on the keyed band: one bar per column in a row above
// it, nothing far above the tallest possible column, nothing beside the subject.
TEST_F(ColumnsTest, PersonScopeRaisesOneBarPerColumnAboveTheSubject) {
    Set("Scope", 1.f);
    Set("Dezuvur", 10.f);
    Set("Height", 1.f);
    Set("Speed", 0.f);
    const float top = 0.35f;
    const auto out = Settle(Band(top), 4);
    ExpectValidPremultiplied(out);

    // A row in the middle of a segment (fract(y × 10 × 0.6) = 0.5), above the band.
    const int row = static_cast<int>(std::lround(2.5f / 6.f * H));
    // The row is 75, clear of the band's last row 62. A run is an unbroken stretch of pixels with
    // alpha above 80.
    int runs = 0;
    bool inRun = false;
    std::vector<float> centres;
    int runStart = 0;
    for (int x = 0; x < W; ++x) {
        const bool lit = At(out, x, row).a > 80;
        if (lit && !inRun) runStart = x;
        // Here x is the first unlit pixel, so the run ends at x - 1: lit pixels 4 to 27 give 31 /
        // 2 / 320 = 0.048, near the first column's expected 0.05.
        if (!lit && inRun) centres.push_back(static_cast<float>(runStart + x - 1) / 2.f / static_cast<float>(W));
        if (lit && !inRun) ++runs;
        inRun = lit;
    }
    // A run that touches the right edge meets no unlit pixel, so it is closed here.
    if (inRun) centres.push_back(static_cast<float>(runStart + W - 1) / 2.f / static_cast<float>(W));
    // Must stop the test on a mismatch: each run adds one centre, and the loop below indexes ten
    // of them.
    ASSERT_EQ(runs, 10);
    for (int c = 0; c < 10; ++c) EXPECT_NEAR(centres[c], (static_cast<float>(c) + 0.5f) / 10.f, 0.02f) << "column " << c;
}

// Columns stand on the figure and reach at most Height × 1.1 above it.
TEST_F(ColumnsTest, ColumnsStayAboveAKeyedFigureNotBelowOrBeside) {
    Set("Scope", 1.f);
    Set("Speed", 0.f);
    Set("Height", 0.2f);  // columns between 0.033 and 0.22 picture heights
    const auto figure = testsupport::KeyedFigure(W, H, 0.5f, 0.5f, 0.1f, 0.2f);
    const auto out = Settle(figure, 4);
    ExpectValidPremultiplied(out);
    int above = 0;
    // The figure's top is at 0.5 + 0.2 = 0.7, and even the shortest column would reach 0.733, so
    // these rows lie within reach of every column height.
    for (int y = static_cast<int>(0.705f * H); y < static_cast<int>(0.73f * H); ++y)
        for (int x = static_cast<int>(0.45f * W); x < static_cast<int>(0.55f * W); ++x) above += At(out, x, y).a > 80;
    EXPECT_GT(above, 0) << "no columns above the figure";
    for (int y = 0; y < static_cast<int>(0.25f * H); ++y)
        for (int x = 0; x < W; x += 3) ASSERT_EQ(At(out, x, y).a, 0) << "below the figure at " << x << "," << y;
    // The tallest column ends at 0.7 + 0.22 = 0.92, which leaves a margin below 0.95.
    for (int y = static_cast<int>(0.95f * H); y < H; ++y)
        for (int x = 0; x < W; x += 3) ASSERT_EQ(At(out, x, y).a, 0) << "too far above at " << x << "," << y;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < static_cast<int>(0.3f * W); x += 3) {
            ASSERT_EQ(At(out, x, y).a, 0) << "left of the figure at " << x << "," << y;
            // Mirrors x about the picture's middle, so x = 0 also checks pixel 319.
            ASSERT_EQ(At(out, W - 1 - x, y).a, 0) << "right of the figure at " << W - 1 - x << "," << y;
        }
    }
}

// The volume and studio looks are off at 0.001 and change the picture above it.
TEST_F(ColumnsTest, VolumeAndStudioLooksSwitchAboveTheirThreshold) {
    Set("Scope", 1.f);
    Set("Speed", 0.f);
    const auto figure = testsupport::KeyedFigure(W, H, 0.5f, 0.45f, 0.2f, 0.3f);
    const auto plain = Settle(figure, 5);
    for (const char* look : {"Volume_3D", "Studio_3D"}) {
        SCOPED_TRACE(look);
        Set(look, 0.001f);
        // Exact equality although the two pictures were rendered at different times; Speed is 0 so
        // that time does not move the columns.
        EXPECT_EQ(Settle(figure, 1), plain);
        Set(look, 0.6f);
        const auto shaded = Settle(figure, 1);
        ExpectValidPremultiplied(shaded);
        int changed = 0;
        for (size_t i = 0; i < shaded.size(); ++i) changed += std::abs(int(shaded[i]) - int(plain[i])) > 3;
        // Counts channel values, not pixels: more than 576 of the 230400 must differ by over 3.
        EXPECT_GT(changed, W * H / 100);
        // Back to zero so that the next look is compared with the plain picture on its own.
        Set(look, 0.f);
    }
}

}  // namespace
