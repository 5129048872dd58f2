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
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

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
                         [](const ::testing::TestParamInfo<ViewportCase>& case_info) { return case_info.param.name; });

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
                         [](const ::testing::TestParamInfo<SizeVariation>& case_info) { return case_info.param.name; });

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
         return ClockStep{100.0 - f / 60.0, 120.f, 1.f - static_cast<float>(f % 30) / 30.f};
     }},
    {"TimeFrozen",
     [](int) {
         return ClockStep{42.0, 120.f, 0.25f};
     }},
    {"TimeJumpsBothWays",
     [](int f) {
         const double t[] = {0.0, 1e6, 5.0, -1e6, 1e15, 3.0};
         return ClockStep{t[f % 6], 128.f, static_cast<float>(f % 4) / 4.f};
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
        instance->SetBeat(120.f, static_cast<float>(frame % 30) / 30.f);
        ExpectGoodFrame(*instance, {0, 0, W, H}, "recovery frame " + std::to_string(frame));
    }
    EXPECT_GT(robustness::MaxAlpha(out_.Read()), 0.5f) << "the picture stayed blank after the clock recovered";
}

INSTANTIATE_TEST_SUITE_P(Clocks, ClockTest, ::testing::ValuesIn(kClockCases),
                         [](const ::testing::TestParamInfo<ClockCase>& case_info) { return case_info.param.name; });

// --- no current context ----------------------------------------------------------------------

TEST_F(HostileHostTest, DeinstantiateWithoutACurrentContextCallsNoGLAndSaysWhatIsLeft) {
    auto instance = Wide();
    ASSERT_TRUE(instance);
    // 50% of 40 x 40: a shared scaled target of 20 x 20 that only this instance holds.
    const int renderScale = host::Plugin::FindParam(params_, "Render_Scale");
    ASSERT_GE(renderScale, 0);
    ASSERT_TRUE(instance->SetParam(static_cast<unsigned>(renderScale), 3.f));
    UploadFigure(40, 40);
    MakeTarget(40, 40);
    ExpectGoodFrame(*instance, {0, 0, 40, 40}, "before");
    const ffgl::FFInstanceID id = instance->id();

    host::GLContext::ReleaseCurrent();
    ::testing::internal::CaptureStdout();
    const ffgl::FFMixed answer = plugin_->Call(ffgl::kDeinstantiateGL, 0, id);
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(context_->MakeCurrent());
    instance.reset();  // asks again for a handle that is gone: refused, harmlessly
    EXPECT_EQ(answer.UIntValue, ffgl::kSuccess);
    EXPECT_NE(log.find("Shared render target 20x20 left undeleted: its GL context is not current"),
              std::string::npos)
        << log;
    EXPECT_EQ(testsupport::TakeGLErrors(), "");
    // The plugin goes on working in the context.
    auto next = Wide();
    ASSERT_TRUE(next);
    ExpectGoodFrame(*next, {0, 0, 40, 40}, "a new instance afterwards");
}

// --- GL state hosts leave behind ------------------------------------------------------------

// The host state a frame could be fooled by, read the way a host would check it.
struct HostGLState {
    GLint drawFramebuffer = 0, readFramebuffer = 0, viewport[4] = {}, program = 0, activeTexture = 0;
    GLint vertexArray = 0, unpackBuffer = 0, polygonMode[2] = {}, blendEquation[2] = {}, blendFunc[4] = {};
    GLint cullFaceMode = 0, depthFunc = 0, stencilFunc = 0, scissorBox[4] = {};
    GLfloat clearColor[4] = {};
    GLboolean colorMask[4] = {}, enabled[8] = {};

    static HostGLState Take() {
        static const GLenum kCaps[] = {GL_BLEND,        GL_CULL_FACE,        GL_SCISSOR_TEST,   GL_DEPTH_TEST,
                                       GL_STENCIL_TEST, GL_FRAMEBUFFER_SRGB, GL_COLOR_LOGIC_OP, GL_RASTERIZER_DISCARD};
        HostGLState s;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpackBuffer);
        glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquation[0]);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blendEquation[1]);
        glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendFunc[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &s.blendFunc[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendFunc[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendFunc[3]);
        glGetIntegerv(GL_CULL_FACE_MODE, &s.cullFaceMode);
        glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
        glGetIntegerv(GL_STENCIL_FUNC, &s.stencilFunc);
        glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor);
        glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask);
        for (size_t i = 0; i < sizeof kCaps / sizeof kCaps[0]; ++i) s.enabled[i] = glIsEnabled(kCaps[i]);
        return s;
    }
    bool operator==(const HostGLState& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
static_assert(std::is_trivially_copyable_v<HostGLState>, "compared bytewise");

// GL's defaults for everything a case below changes.
void DefaultGLState() {
    for (GLenum cap : {GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_FRAMEBUFFER_SRGB,
                       GL_COLOR_LOGIC_OP, GL_RASTERIZER_DISCARD})
        glDisable(cap);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glCullFace(GL_BACK);
    glDepthFunc(GL_LESS);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glClearColor(0.f, 0.f, 0.f, 0.f);
}

struct HostStateCase {
    const char* name;
    void (*apply)(GLuint unpackBuffer);
};

void Blend(GLuint) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
}
void BlendReverseSubtract(GLuint) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
}
void CullEverything(GLuint) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
}
void CullBackFaces(GLuint) { glEnable(GL_CULL_FACE); }
void Scissor(GLuint) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(2, 3, 5, 4);
}
void NoAlphaWrites(GLuint) { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); }
void DepthNever(GLuint) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_NEVER);
}
void StencilNever(GLuint) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NEVER, 1, 0xFF);
}
void SRGBWrites(GLuint) { glEnable(GL_FRAMEBUFFER_SRGB); }
void UnpackBuffer(GLuint buffer) { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer); }
void Wireframe(GLuint) { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }
void LogicOp(GLuint) {
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_INVERT);
}
void OddClearColour(GLuint) { glClearColor(0.25f, 0.5f, 0.75f, 1.f); }
void AllAtOnce(GLuint buffer) {
    for (auto apply : {BlendReverseSubtract, CullEverything, Scissor, NoAlphaWrites, DepthNever, StencilNever,
                       SRGBWrites, UnpackBuffer, Wireframe, LogicOp, OddClearColour})
        apply(buffer);
}

const HostStateCase kHostStateCases[] = {
    {"BlendOn", Blend},
    {"BlendReverseSubtract", BlendReverseSubtract},
    {"CullFrontAndBack", CullEverything},
    {"CullBackFaces", CullBackFaces},
    {"ScissorOn", Scissor},
    {"AlphaMaskedOff", NoAlphaWrites},
    {"DepthTestNever", DepthNever},
    {"StencilTestNever", StencilNever},
    {"FramebufferSRGB", SRGBWrites},
    {"PixelUnpackBufferBound", UnpackBuffer},
    {"PolygonModeLine", Wireframe},
    {"LogicOpInvert", LogicOp},
    {"OddClearColour", OddClearColour},
    {"AllAtOnce", AllAtOnce},
};

void PrintTo(const HostStateCase& c, std::ostream* os) { *os << c.name; }

class HostGLStateTest : public HostileHostTest, public ::testing::WithParamInterface<HostStateCase> {
protected:
    void SetUp() override {
        HostileHostTest::SetUp();
        if (HasFatalFailure()) return;
        // A host framebuffer with depth and stencil, so those tests have something to refuse.
        MakeTarget(kW, kH);
        glGenRenderbuffers(1, &depthStencil_);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kW, kH);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, out_.framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Smaller than any texture the plugin creates.
        glGenBuffers(1, &unpackBuffer_);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer_);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        UploadFigure(kW, kH);
    }
    void TearDown() override {
        DefaultGLState();
        if (unpackBuffer_) glDeleteBuffers(1, &unpackBuffer_);
        if (depthStencil_) glDeleteRenderbuffers(1, &depthStencil_);
        HostileHostTest::TearDown();
    }

    // Frames of a fresh instance with `set`, the host leaving `apply`'s state at every call;
    // the last frame's picture. Each call must hand the host its state back untouched.
    std::vector<float> Frames(const FeatureSet& set, void (*apply)(GLuint)) {
        auto instance = Wide();
        EXPECT_TRUE(instance);
        if (!instance || !robustness::Apply(*instance, params_, set)) return {};
        const ffgl::ViewportStruct viewport{0, 0, kW, kH};
        for (int frame = 0; frame < 3; ++frame) {
            DefaultGLState();
            const float sentinel[4] = {0.1f, 0.2f, 0.3f, 0.4f};
            out_.Fill(sentinel);
            glBindFramebuffer(GL_FRAMEBUFFER, out_.framebuffer);
            glClearDepth(0.0);  // with the depth function GL_LESS, nothing would pass either
            glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            glViewport(0, 0, kW, kH);
            if (apply) apply(unpackBuffer_);
            const HostGLState before = HostGLState::Take();
            instance->SetTime(frame / 60.0);
            EXPECT_TRUE(Frame(*instance, viewport)) << "frame " << frame;
            EXPECT_TRUE(HostGLState::Take() == before) << "frame " << frame << ": the host's state changed";
            glClearDepth(1.0);
        }
        DefaultGLState();
        EXPECT_EQ(testsupport::TakeGLErrors(), "");
        return out_.Read();
    }

    static constexpr int kW = 32, kH = 24;
    GLuint depthStencil_ = 0, unpackBuffer_ = 0;
};

TEST_P(HostGLStateTest, PictureEqualsTheCleanHostsAndStateIsHandedBack) {
    for (const char* name : {"defaults", "scaled output", "everything"}) {
        SCOPED_TRACE(name);
        const auto& sets = FeatureSets();
        const auto set =
            std::find_if(sets.begin(), sets.end(), [&](const FeatureSet& s) { return std::string(s.name) == name; });
        ASSERT_NE(set, sets.end());
        const auto clean = Frames(*set, nullptr);
        const auto hostile = Frames(*set, GetParam().apply);
        ASSERT_EQ(clean.size(), hostile.size());
        size_t differing = 0;
        for (size_t i = 0; i < clean.size(); ++i) differing += clean[i] != hostile[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "channels differing from the clean host's picture";
    }
}

INSTANTIATE_TEST_SUITE_P(HostState, HostGLStateTest, ::testing::ValuesIn(kHostStateCases),
                         [](const ::testing::TestParamInfo<HostStateCase>& case_info) { return case_info.param.name; });

}  // namespace
