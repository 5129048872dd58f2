// Hosts that are legal but unkind: extreme viewports, inputs larger than their picture,
// sizes that change every frame, parameter values no control would send, and clocks that
// stop, jump or run backwards. Every frame either renders valid premultiplied colour into a
// float framebuffer (where NaN and overflow stay visible) or, where allowed, fails cleanly;
// the plugin raises no GL error and keeps working afterwards.
#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "robustness/robustness_support.h"

namespace {

using robustness::FeatureSet;
using robustness::FeatureSets;
using robustness::FloatTarget;
using testsupport::PluginTest;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// True when every error in `errors` (TakeGLErrors text) is an out-of-memory report: the one
// error an allocation the driver cannot satisfy may leave behind.
bool OnlyOutOfMemory(const std::string& errors) {
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line.find("OUT_OF_MEMORY") == std::string::npos && line.find("0x505") == std::string::npos) return false;
    }
    return true;
}

// The fields are 480 texels wide at any size and as tall as the plugin viewport's aspect
// makes them, and on a software driver they set the cost of a frame; where a test is not
// about the plugin viewport it gives a wide one, so its fields are 480 x 16.
constexpr ffgl::FFUInt32 kWideW = 480, kWideH = 16;

class HostileHostTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (HasFatalFailure()) return;
        robustness::EnableDebugOutput();
        // Holds the context's programs, so the instances a test makes and drops one after
        // another share them instead of compiling each anew.
        keeper_ = MakeInstance(16, 16);
        ASSERT_TRUE(keeper_);
    }
    void TearDown() override {
        keeper_.reset();
        out_.Release();
        PluginTest::TearDown();
    }

    std::unique_ptr<host::Instance> Wide() { return host::Instance::Create(*plugin_, {0, 0, kWideW, kWideH}); }

    void UploadFigure(int w, int h, int hw = 0, int hh = 0) {
        const auto picture = testsupport::KeyedFigure(w, h, 0.5f, 0.35f, 0.22f, 0.3f);
        ASSERT_TRUE(input_.Upload(picture.data(), w, h, hw, hh));
    }

    void MakeTarget(int w, int h) {
        out_.Release();
        ASSERT_TRUE(out_.Create(w, h));
    }

    // One frame into the float target with `viewport` as the host's GL viewport.
    bool Frame(host::Instance& instance, ffgl::ViewportStruct viewport) {
        return instance.Process(input_, out_.AsHostTarget(), viewport);
    }

    // The part of the host viewport that lies inside the target.
    std::vector<float> ReadViewport(ffgl::ViewportStruct v, int* width) const {
        const int x0 = std::min<int>(static_cast<int>(v.x), out_.width);
        const int y0 = std::min<int>(static_cast<int>(v.y), out_.height);
        const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(v.x) + v.width, out_.width));
        const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(v.y) + v.height, out_.height));
        *width = std::max(1, x1 - x0);
        return out_.Read(x0, y0, x1 - x0, y1 - y0);
    }

    // A frame that must render: success, no GL error, valid colour inside the viewport.
    void ExpectGoodFrame(host::Instance& instance, ffgl::ViewportStruct viewport, const std::string& what) {
        EXPECT_TRUE(Frame(instance, viewport)) << what;
        EXPECT_EQ(testsupport::TakeGLErrors(), "") << what;
        int w = 0;
        const auto pixels = ReadViewport(viewport, &w);
        EXPECT_EQ(robustness::FirstInvalidPixel(pixels, w), "") << what;
    }

    FloatTarget out_;
    std::unique_ptr<host::Instance> keeper_;
};

// --- viewports -----------------------------------------------------------------------------

constexpr int kDriverMaximum = 0;  // stands for GL_MAX_VIEWPORT_DIMS in the table below

struct ViewportCase {
    const char* name;
    int targetW, targetH;
    int hostW, hostH;      // GL viewport at the processing call
    int pluginW, pluginH;  // viewport given at instantiation
    bool mayFail;          // a size the driver may refuse: failure allowed, a crash never
    const char* const* featureSets;
};

// Small sizes go through every output path; the input stage and mask options do not depend
// on the viewport and are left to the other suites.
const char* const kPathSets[] = {"defaults", "scaled output", "debris output", "everything", nullptr};
// At the maximum the effect pass at the render size dominates; the cheap direct path and the
// default automatic scale are what a host at that size gets.
const char* const kLargeSets[] = {"direct output", "defaults", nullptr};
// Only the field size depends on the plugin viewport, so every path stays affordable.
const char* const kFieldSets[] = {"defaults", "everything", nullptr};

const ViewportCase kViewportCases[] = {
    {"OneByOne", 1, 1, 1, 1, 1, 1, false, kPathSets},
    {"SixteenBySixteen", 16, 16, 16, 16, 16, 16, false, kPathSets},
    {"OneByOneOutputOfABigPlugin", 1, 1, 1, 1, 1920, 1080, false, kPathSets},
    {"HostViewportAtTheDriverMaximum", 64, 64, kDriverMaximum, kDriverMaximum, kDriverMaximum, kDriverMaximum, true,
     kLargeSets},
    {"PluginViewportAtTheDriverMaximum", 32, 32, 32, 32, kDriverMaximum, kDriverMaximum, true, kFieldSets},
    {"TallPluginViewportAtTheDriverMaximum", 32, 32, 32, 32, 1, kDriverMaximum, true, kFieldSets},
    {"WidePluginViewportAtTheDriverMaximum", 32, 32, 32, 32, kDriverMaximum, 1, true, kFieldSets},
};

void PrintTo(const ViewportCase& c, std::ostream* os) { *os << c.name; }

class ViewportExtremesTest : public HostileHostTest, public ::testing::WithParamInterface<ViewportCase> {};

TEST_P(ViewportExtremesTest, RendersOrFailsCleanlyAndRecovers) {
    const ViewportCase& c = GetParam();
    GLint maxDims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxDims);
    auto side = [&](int v, int axis) { return static_cast<ffgl::FFUInt32>(v == kDriverMaximum ? maxDims[axis] : v); };
    const ffgl::ViewportStruct host{0, 0, side(c.hostW, 0), side(c.hostH, 1)};
    const ffgl::ViewportStruct plugin{0, 0, side(c.pluginW, 0), side(c.pluginH, 1)};
    UploadFigure(48, 32);
    MakeTarget(c.targetW, c.targetH);

    for (const char* const* setName = c.featureSets; *setName; ++setName) {
        const auto& sets = FeatureSets();
        const auto set = std::find_if(sets.begin(), sets.end(),
                                      [&](const FeatureSet& s) { return std::string(s.name) == *setName; });
        ASSERT_NE(set, sets.end()) << *setName;
        SCOPED_TRACE(set->name);
        auto instance = host::Instance::Create(*plugin_, plugin);
        ASSERT_TRUE(instance);
        ASSERT_TRUE(robustness::Apply(*instance, params_, *set));
        for (int frame = 0; frame < 3; ++frame) {
            instance->SetTime(frame / 60.0);
            const std::string what = "frame " + std::to_string(frame);
            const bool rendered = Frame(*instance, host);
            const std::string errors = testsupport::TakeGLErrors();
            if (rendered || !c.mayFail) {
                EXPECT_TRUE(rendered) << what;
                EXPECT_EQ(errors, "") << what;
            } else {
                EXPECT_TRUE(OnlyOutOfMemory(errors)) << what << ": a refused frame left\n" << errors;
            }
            int w = 0;
            const auto pixels = ReadViewport(host, &w);
            EXPECT_EQ(robustness::FirstInvalidPixel(pixels, w), "") << what;
        }
        // Back to an ordinary size, the same instance renders again.
        ASSERT_TRUE(instance->Resize({0, 0, 16, 16}));
        ExpectGoodFrame(*instance, {0, 0, 1, 1}, "after the extreme size");
        instance.reset();
        EXPECT_EQ(testsupport::TakeGLErrors(), "") << "destroying the instance";
    }
}

INSTANTIATE_TEST_SUITE_P(Viewports, ViewportExtremesTest, ::testing::ValuesIn(kViewportCases),
                         [](const ::testing::TestParamInfo<ViewportCase>& info) { return info.param.name; });

// --- input larger than its picture ----------------------------------------------------------

class FeatureSetTest : public HostileHostTest, public ::testing::WithParamInterface<FeatureSet> {};

std::string SetName(const ::testing::TestParamInfo<FeatureSet>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
}

// Magenta at full saturation: the effect's own colours never go there (columns and rim are
// at most 70% saturated around Hue, set to green below).
bool IsLoudMagenta(const float* p) {
    if (p[3] < 0.05f) return false;
    const float r = p[0] / p[3], g = p[1] / p[3], b = p[2] / p[3];
    return r > 0.6f && b > 0.6f && g < 0.15f * std::min(r, b);
}

TEST_P(FeatureSetTest, TexelsOutsideThePictureNeverShow) {
    const int W = 40, H = 24, HW = 64, HH = 64;
    const auto magenta = testsupport::SolidPicture(HW, HH, 255, 0, 255, 255);
    ASSERT_TRUE(input_.Upload(magenta.data(), HW, HH));
    UploadFigure(W, H, HW, HH);
    MakeTarget(W, H);
    auto instance = MakeInstance(W, H);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(robustness::Apply(*instance, params_, GetParam()));
    ASSERT_TRUE(robustness::Apply(*instance, params_, {"green columns, undimmed", {{"Hue", 0.3f}, {"Dim", 0.f}}}));
    for (int frame = 0; frame < 4; ++frame) {
        instance->SetTime(frame / 60.0);
        ExpectGoodFrame(*instance, {0, 0, W, H}, "frame " + std::to_string(frame));
        const auto pixels = out_.Read();
        int loud = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) loud += IsLoudMagenta(&pixels[i]) ? 1 : 0;
        EXPECT_EQ(loud, 0) << "frame " << frame << ": pixels showing the texels outside the picture";
    }
}

// --- sizes changing every frame --------------------------------------------------------------

struct SizeVariation {
    const char* name;
    bool input, hostViewport, pluginViewport;
};

const SizeVariation kSizeVariations[] = {
    {"InputSize", true, false, false},
    {"HostViewport", false, true, false},
    {"PluginViewport", false, false, true},
    {"AllAtOnce", true, true, true},
};

void PrintTo(const SizeVariation& v, std::ostream* os) { *os << v.name; }

class SizeChangeTest : public HostileHostTest, public ::testing::WithParamInterface<SizeVariation> {};

TEST_P(SizeChangeTest, SizesChangeEveryFrame) {
    const SizeVariation& v = GetParam();
    const int T = 64;
    MakeTarget(T, T);
    for (const FeatureSet* set : {&FeatureSets().front(), &robustness::Everything()}) {
        SCOPED_TRACE(set->name);
        robustness::Random random(0x5EED0000u + static_cast<unsigned>(v.input + 2 * v.hostViewport));
        UploadFigure(32, 32);
        auto instance = Wide();
        ASSERT_TRUE(instance);
        ASSERT_TRUE(robustness::Apply(*instance, params_, *set));
        ffgl::ViewportStruct host{0, 0, 32, 32};
        for (int frame = 0; frame < 16; ++frame) {
            if (v.input) {
                const int w = random.Between(1, 48), h = random.Between(1, 48);
                UploadFigure(w, h, w + random.Between(0, 16), h + random.Between(0, 16));
            }
            if (v.hostViewport) {
                const int w = random.Between(1, T), h = random.Between(1, T);
                host = {static_cast<ffgl::FFUInt32>(random.Between(0, T - w)),
                        static_cast<ffgl::FFUInt32>(random.Between(0, T - h)), static_cast<ffgl::FFUInt32>(w),
                        static_cast<ffgl::FFUInt32>(h)};
            }
            if (v.pluginViewport) {
                // Any width, and an aspect that keeps the fields at most 240 rows; the extreme
                // aspects are ViewportExtremesTest's.
                const int w = random.Between(1, 4096);
                ASSERT_TRUE(instance->Resize({0, 0, static_cast<ffgl::FFUInt32>(w),
                                              static_cast<ffgl::FFUInt32>(random.Between(1, std::max(1, w / 2)))}));
            }
            instance->SetTime(frame / 60.0);
            ExpectGoodFrame(*instance, host, "frame " + std::to_string(frame));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeChangeTest, ::testing::ValuesIn(kSizeVariations),
                         [](const ::testing::TestParamInfo<SizeVariation>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Features, FeatureSetTest, ::testing::ValuesIn(FeatureSets()), SetName);

// --- parameter values no control would send ------------------------------------------------

TEST_F(HostileHostTest, ParameterValuesNoControlWouldSend) {
    const float hostile[] = {kNaN, kInf, -kInf, FLT_MAX, -FLT_MAX, 1e30f, -1e30f,     -1.f,
                             1e9f, -7.f, 2.5f,  -0.f,    1e-40f,   0.5f,  1e7f + 0.5f};
    const int n = static_cast<int>(sizeof hostile / sizeof hostile[0]);
    const int W = 32, H = 24;
    UploadFigure(W, H);
    MakeTarget(W, H);
    auto instance = Wide();
    ASSERT_TRUE(instance);
    ASSERT_TRUE(robustness::Apply(*instance, params_, robustness::Everything()));
    // Every parameter meets every value, on a different frame for each parameter.
    for (int frame = 0; frame < 2 * n; ++frame) {
        for (const host::ParamInfo& p : params_) instance->SetParam(p.index, hostile[(p.index + frame) % n]);
        for (const host::ParamInfo& p : params_) {
            const float v = instance->GetParam(p.index);
            EXPECT_TRUE(std::isfinite(v) && v >= p.min && v <= p.max)
                << p.name << " holds " << v << " after frame " << frame;
            if (p.type == ffgl::kParamOption) {
                EXPECT_EQ(v, std::round(v)) << p.name;
            }
        }
        instance->SetTime(frame / 60.0);
        ExpectGoodFrame(*instance, {0, 0, W, H}, "frame " + std::to_string(frame));
    }
}

// --- clocks --------------------------------------------------------------------------------

struct ClockStep {
    std::optional<double> time;
    std::optional<float> bpm, phase;
};

struct ClockCase {
    const char* name;
    ClockStep (*step)(int frame);
};

const ClockCase kClockCases[] = {
    {"NoTimeOrBeatCalls", [](int) { return ClockStep{}; }},
    {"TimeRunsBackwards",
     [](int f) {
         return ClockStep{100.0 - f / 60.0, 120.f, 1.f - (f % 30) / 30.f};
     }},
    {"TimeFrozen",
     [](int) {
         return ClockStep{42.0, 120.f, 0.25f};
     }},
    {"TimeJumpsBothWays",
     [](int f) {
         const double t[] = {0.0, 1e6, 5.0, -1e6, 1e15, 3.0};
         return ClockStep{t[f % 6], 128.f, (f % 4) / 4.f};
     }},
    {"NonFiniteTime",
     [](int f) {
         const double t[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1.0};
         return ClockStep{t[f % 4], std::nullopt, std::nullopt};
     }},
    {"OddTempoAndPhase",
     [](int f) {
         const float bpm[] = {0.f, -120.f, 1e9f, 30.f, 1e-30f};
         const float phase[] = {0.9f, 0.5f, 0.1f, 1.5f, -0.5f, 7.f};
         return ClockStep{f / 60.0, bpm[f % 5], phase[f % 6]};
     }},
    {"NonFiniteBeat",
     [](int f) {
         const float v[] = {kNaN, kInf, -kInf, 0.5f};
         return ClockStep{f / 60.0, v[f % 4], v[(f + 1) % 4]};
     }},
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockTest : public HostileHostTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTest, FramesStayValidAndRecover) {
    const int W = 32, H = 32;
    UploadFigure(W, H);
    MakeTarget(W, H);
    auto instance = Wide();
    ASSERT_TRUE(instance);
    ASSERT_TRUE(robustness::Apply(*instance, params_, robustness::Everything()));
    for (int frame = 0; frame < 24; ++frame) {
        const ClockStep s = GetParam().step(frame);
        if (s.time) instance->SetTime(*s.time);
        if (s.bpm && s.phase) instance->SetBeat(*s.bpm, *s.phase);
        ExpectGoodFrame(*instance, {0, 0, W, H}, "frame " + std::to_string(frame));
    }
    // A sane clock afterwards: nothing the odd clock left in the temporal state may keep the
    // picture blank (the opaque figure keeps the output at least as opaque as the input).
    for (int frame = 0; frame < 10; ++frame) {
        instance->SetTime(1000.0 + frame / 60.0);
        instance->SetBeat(120.f, (frame % 30) / 30.f);
        ExpectGoodFrame(*instance, {0, 0, W, H}, "recovery frame " + std::to_string(frame));
    }
    EXPECT_GT(robustness::MaxAlpha(out_.Read()), 0.5f) << "the picture stayed blank after the clock recovered";
}

INSTANTIATE_TEST_SUITE_P(Clocks, ClockTest, ::testing::ValuesIn(kClockCases),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

}  // namespace
