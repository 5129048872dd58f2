// What SetupEffect makes of an effect's own parameters and arguments, and whether the
// programs it prepares build, fail and release cleanly on a real GL context.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ffgl/params.h"
#include "framework/fx_base.h"
#include "support/gl_fixture.h"
#include "tools/host/host.h"

namespace {

// Builds small effects around a parameter list and a shader body, then checks first the text and
// parameters that result, and later the programs on a GL context. The parameter tests need no
// context: they construct a TestEffect and read its parameters, flags and fragment source through
// Names, DefineOf and DeclaresUniform. The GL tests share a fixture that makes a fresh context for
// each test, and they compare object counts around InitGL and DeInitGL to catch leaks. The
// second-life test also renders a frame after each InitGL and compares its pixels with the
// expected colour.
struct OwnParam {
    const char* name;
    float defaultValue, min, max;
};

// A minimal effect: its own range parameters, one body, the three SetupEffect arguments.
class TestEffect : public FXBase {
public:
    // The defaults give the common variant: 3D on, material 0, mask preset 0. A test that varies
    // one argument has to spell out those before it.
    TestEffect(const std::vector<OwnParam>& own, const std::string& body, int make3D = 1, int autoMaterial = 0,
               int maskPreset = 0) {
        // Own parameters go in before SetupEffect runs, because it looks among them for
        // Motion_Sens and puts its own parameters after them. Adding them later would change both
        // the order and the motion decision.
        for (const OwnParam& p : own) AddParam(ffgl::ParamRange::Create(p.name, p.defaultValue, p.min, p.max));
        SetupEffect(body, make3D, autoMaterial, maskPreset);
    }
};

// The body declares none of fragColor, srcPM, i_uv or maxUV, so it compiles only inside the source
// that SetupEffect wraps around it. It contains neither "inertia" nor "bodyVel", which keeps the
// generic ride on.
const char kPlainBody[] = "void main() { fragColor = srcPM(i_uv / maxUV); }\n";
// Ignores the input, so a rendered frame can be compared with one constant colour whatever picture
// is fed in.
const char kBlueBody[] = "void main() { fragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";

// Keeps the parameters' index order, so comparing two such lists checks position as well as
// presence.
std::vector<std::string> Names(const TestEffect& effect) {
    std::vector<std::string> names;
    for (size_t i = 0; i < effect.ParamCount(); ++i) names.push_back(effect.ParamAt(i)->name());
    return names;
}

// Concatenates in argument order without removing duplicates. A parameter that was wrongly added
// twice therefore can't match an expected list built here.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The value a "#define NAME v" line of the effect program gives, or "absent".
std::string DefineOf(const TestEffect& effect, const std::string& name) {
    // The source can be read before InitGL, which lets the parameter tests run without a context.
    const std::string source = effect.EffectFragmentSource();
    // The leading line break ties the match to the start of a line, and the trailing blank stops a
    // name from matching a longer one that begins with it.
    const std::string line = "\n#define " + name + " ";
    const size_t at = source.find(line);
    if (at == std::string::npos) return "absent";
    // The match begins on a line break, so the search for the end of the line starts one character
    // later. For "\n#define FX_MAKE_3D 1\n" the pattern is 20 characters long, the closing break
    // lies 21 after the match, and 21 - 20 leaves the single character "1".
    return source.substr(at + line.size(), source.find('\n', at + 1) - at - line.size());
}

// Matches the whole declaration line, semicolon included, so asking for "Motion" isn't satisfied
// by the declaration of "Motion_Mode".
bool DeclaresUniform(const TestEffect& effect, const std::string& name) {
    return effect.EffectFragmentSource().find("\nuniform float " + name + ";\n") != std::string::npos;
}

// The three groups are in the order the parameter list must have. This one appears only when the
// effect brings no Motion_Sens of its own, kStudio only for a non-zero make3D, and kAlways in both
// situations.
const std::vector<std::string> kMotion = {"Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"};
const std::vector<std::string> kStudio = {"Studio_3D"};
const std::vector<std::string> kAlways = {"Debris",  "Collide", "Ground",      "Material", "Edge_Smooth",
                                          "Inertia", "Scope",   "Mask_Source", "Luma_Key", "Render_Scale"};

// ---------------------------------------------------------------- parameter list

TEST(SetupEffectParams, ListFollowsTheMotionMarkerAndMake3D) {
    const OwnParam amount{"Amount", 0.5f, 0.f, 1.f};
    // This exact name is the marker: an effect that owns it gets none of the four kMotion
    // parameters, wherever it stands in the own list.
    const OwnParam sens{"Motion_Sens", 0.5f, 0.f, 1.f};
    const struct {
        const char* what;
        std::vector<OwnParam> own;
        int make3D;
        std::vector<std::string> expected;
        bool motion;
    } cases[] = {
        {"no own parameter", {}, 1, Join({kMotion, kStudio, kAlways}), true},
        {"own parameters come first",
         {amount, {"Tint", 0.f, 0.f, 1.f}},
         1,
         Join({{"Amount", "Tint"}, kMotion, kStudio, kAlways}),
         true},
        {"own Motion_Sens: Studio_3D follows the own list",
         {amount, sens},
         1,
         Join({{"Amount", "Motion_Sens"}, kStudio, kAlways}),
         false},
        {"own Motion_Sens without 3D: Debris follows the own list",
         {sens, amount},
         0,
         Join({{"Motion_Sens", "Amount"}, kAlways}),
         false},
        {"make3D 0: Debris follows Motion_Decay", {amount}, 0, Join({{"Amount"}, kMotion, kAlways}), true},
        {"any non-zero make3D adds Studio_3D", {}, -1, Join({kMotion, kStudio, kAlways}), true},
        {"only the exact marker name counts",
         {{"Motion_Sensitivity", 0.f, 0.f, 1.f}, {"motion_sens", 0.f, 0.f, 1.f}},
         0,
         Join({{"Motion_Sensitivity", "motion_sens"}, kMotion, kAlways}),
         true},
    };
    // Each row is checked in the list, the flags, the defines and the uniforms, since these must
    // agree. A define of 1 without its uniforms would leave wrapper code reading undeclared names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TestEffect effect(c.own, kPlainBody, c.make3D);
        EXPECT_EQ(Names(effect), c.expected);
        EXPECT_EQ(effect.motionEnabled(), c.motion);
        EXPECT_EQ(effect.motionReveal(), c.motion);
        EXPECT_EQ(DefineOf(effect, "FX_MOTION_REVEAL"), c.motion ? "1" : "0");
        // make3D counts as a truth value, so -1 must still give the define "1" and not "-1".
        EXPECT_EQ(DefineOf(effect, "FX_MAKE_3D"), c.make3D != 0 ? "1" : "0");
        EXPECT_EQ(DeclaresUniform(effect, "Motion_Mode"), c.motion);
        EXPECT_EQ(DeclaresUniform(effect, "Motion"), c.motion);
        EXPECT_EQ(DeclaresUniform(effect, "Studio_3D"), c.make3D != 0);
    }
}

// An own Motion_Sens replaces the standard one instead of joining it. The values lie outside 0 to
// 1 on purpose: a default of 2.5 in the range 0.5 to 4 would show any clamping or rescaling to the
// unit range.
TEST(SetupEffectParams, OwnMotionSensKeepsItsRangeAndDefault) {
    const TestEffect effect({{"Motion_Sens", 2.5f, 0.5f, 4.f}}, kPlainBody);
    size_t named = 0;
    // Counts every occurrence, because FindParam returns a single parameter and so wouldn't reveal
    // a duplicate.
    for (const std::string& name : Names(effect)) named += name == "Motion_Sens" ? 1 : 0;
    EXPECT_EQ(named, 1u);
    const ffgl::Param* sens = effect.FindParam("Motion_Sens");
    ASSERT_NE(sens, nullptr);
    EXPECT_EQ(sens->kind(), ffgl::ParamKind::Range);
    EXPECT_FLOAT_EQ(sens->min(), 0.5f);
    EXPECT_FLOAT_EQ(sens->max(), 4.f);
    EXPECT_FLOAT_EQ(sens->defaultValue(), 2.5f);
    EXPECT_FLOAT_EQ(sens->value(), 2.5f);
}

// Preset 1 changes only the mask source and preset 2 only the scope. Values outside 0 to 2, here 3
// and -1, behave like preset 0. The current value is checked along with the default, so a new
// instance starts in the preset's state.
TEST(SetupEffectParams, MaskPresetChoosesScopeAndMaskSourceDefaults) {
    const struct {
        int maskPreset;
        float scope;       // 0 "Full Frame", 1 "Person"
        float maskSource;  // 0 "Alpha (VeyAlpha)", 1 "Luma Key"
    } cases[] = {
        {0, 1, 0}, {1, 1, 1}, {2, 0, 0}, {3, 1, 0}, {-1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("maskPreset " + std::to_string(c.maskPreset));
        const TestEffect effect({}, kPlainBody, 1, 0, c.maskPreset);
        const ffgl::Param* scope = effect.FindParam("Scope");
        const ffgl::Param* source = effect.FindParam("Mask_Source");
        ASSERT_NE(scope, nullptr);
        ASSERT_NE(source, nullptr);
        EXPECT_FLOAT_EQ(scope->defaultValue(), c.scope);
        EXPECT_FLOAT_EQ(scope->value(), c.scope);
        EXPECT_FLOAT_EQ(source->defaultValue(), c.maskSource);
        EXPECT_FLOAT_EQ(source->value(), c.maskSource);
    }
}

// Stored values stay within 0 to 9: -3 becomes 0, while 10 and 42 both become 9.
TEST(SetupEffectParams, AutoMaterialIsClampedToThePresetRows) {
    const struct { int given, stored; } cases[] = {{-3, 0}, {0, 0}, {4, 4}, {9, 9}, {10, 9}, {42, 9}};
    for (const auto& c : cases) {
        const TestEffect effect({}, kPlainBody, 1, c.given);
        EXPECT_EQ(effect.autoMaterial(), c.stored) << "autoMaterial " << c.given;
    }
}

// Underscores are replaced one for one and runs aren't collapsed, so "Two__Gaps" shows two blanks.
// Only the display name changes; lookups and shader code depend on the original spelling.
// Parameters added by SetupEffect follow the same rule as the effect's own.
TEST(SetupEffectParams, DisplayNamesGetABlankForEveryUnderscore) {
    const TestEffect effect({{"Glow_Rim_Size", 0.f, 0.f, 1.f}, {"Two__Gaps", 0.f, 0.f, 1.f}, {"Plain", 0.f, 0.f, 1.f}},
                            kPlainBody);
    const struct {
        const char* name;
        const char* display;
    } cases[] = {
        {"Glow_Rim_Size", "Glow Rim Size"}, {"Two__Gaps", "Two  Gaps"},       {"Plain", "Plain"},
        {"Motion_Decay", "Motion Decay"},   {"Render_Scale", "Render Scale"}, {"Debris", "Debris"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ffgl::Param* p = effect.FindParam(c.name);
        ASSERT_NE(p, nullptr) << "the name keeps its underscores";
        EXPECT_EQ(p->displayName(), c.display);
        EXPECT_TRUE(DeclaresUniform(effect, c.name)) << "the uniform keeps its underscores";
    }
}

// The markers are found by a case-sensitive search of the raw body text, comments included. Merely
// mentioning lower-case "inertia" in a body's comment therefore turns the generic ride off.
TEST(SetupEffectParams, InertiaMarkerInTheBodySwitchesTheGenericRideOff) {
    const struct {
        const char* what;
        const char* body;
        bool generic;
    } cases[] = {
        {"plain body", kPlainBody, true},
        {"inertia only in a comment", "// rides its own inertia\nvoid main() { fragColor = vec4(0.0); }\n", false},
        {"capital Inertia is the parameter, not the marker",
         "void main() { fragColor = srcPM(i_uv / maxUV) * Inertia; }\n", true},
        {"bodyVel", "void main() { fragColor = vec4(bodyVel(i_uv / maxUV), 0.0, 1.0); }\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TestEffect effect({}, c.body);
        EXPECT_EQ(effect.genericInertia(), c.generic);
        EXPECT_EQ(DefineOf(effect, "FX_GENERIC_INERTIA"), c.generic ? "1" : "0");
    }
}

// ---------------------------------------------------------------- GL initialisation

class SetupEffectGLTest : public ::testing::Test {
protected:
    // The context must exist before any other GL call. Errors raised during creation are dropped
    // last, so that later checks see only what the test itself causes.
    void SetUp() override {
        std::string error;
        context_ = host::GLContext::Create(&error);
        ASSERT_TRUE(context_) << error;
        testsupport::InstallDebugCallback();
        testsupport::TakeGLErrors();
    }
    // Runs after the test body's locals are destroyed, so effects and host objects still have a
    // context while they go away.
    void TearDown() override { context_.reset(); }

    static ffgl::ViewportStruct Viewport() { return {0, 0, kSize, kSize}; }

    // One frame into `output`, cleared first to a red the test bodies never write; its pixels,
    // rows bottom to top.
    static std::vector<std::uint8_t> RenderFrame(TestEffect& effect, const host::HostTexture& input,
                                                 const host::HostTarget& output) {
        // The target is bound and cleared before the effect runs. If the effect drew nothing, the
        // red would remain and the pixel comparison would fail.
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
        glViewport(0, 0, kSize, kSize);
        glClearColor(1.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The call receives pointers to these locals, so they must stay alive until ProcessOpenGL
        // returns.
        ffgl::TextureStruct texture = input.Describe();
        ffgl::TextureStruct* inputs[] = {&texture};
        const ffgl::ProcessOpenGLStruct data{1, inputs, output.framebuffer};
        // EXPECT is used because ASSERT returns without a value and can't be used in a function
        // that returns pixels.
        EXPECT_EQ(effect.ProcessOpenGL(&data), ffgl::kSuccess);
        EXPECT_EQ(testsupport::TakeGLErrors(), "");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return output.Read();
    }

    static constexpr ffgl::FFUInt32 kSize = 32;
    std::unique_ptr<host::GLContext> context_;
};

// The last field joins the three define values into one string: "110" means generic inertia on, 3D
// on, motion reveal off.
struct BuildCase {
    const char* name;
    std::vector<OwnParam> own;
    const char* body;
    int make3D, autoMaterial, maskPreset;
    const char* defines;  // FX_GENERIC_INERTIA, FX_MAKE_3D, FX_MOTION_REVEAL
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through WithParamInterface because the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class EffectProgramBuilds : public SetupEffectGLTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(EffectProgramBuilds, InitGLSucceedsAndDeInitGLLeavesNothing) {
    const BuildCase& c = GetParam();
    TestEffect effect(c.own, c.body, c.make3D, c.autoMaterial, c.maskPreset);
    // Confirms the variant before any GL work, so a row can't pass by building a different
    // program. A missing define contributes "absent" and fails the comparison too.
    const std::string defines =
        DefineOf(effect, "FX_GENERIC_INERTIA") + DefineOf(effect, "FX_MAKE_3D") + DefineOf(effect, "FX_MOTION_REVEAL");
    ASSERT_EQ(defines, c.defines) << "the variant does not build what it is meant to";

    // Taken after construction and just before InitGL, so the difference covers exactly one InitGL
    // and DeInitGL pair.
    const testsupport::GLObjectCounts before = testsupport::CountGLObjects();
    ASSERT_EQ(effect.InitGL(Viewport()), ffgl::kSuccess);
    EXPECT_TRUE(effect.effectProgram().IsReady());
    EXPECT_EQ(testsupport::TakeGLErrors(), "");
    effect.DeInitGL();
    EXPECT_FALSE(effect.effectProgram().IsReady());
    EXPECT_EQ(testsupport::CountGLObjects(), before);
    EXPECT_EQ(testsupport::TakeGLErrors(), "");
}

const OwnParam kOwnSens{"Motion_Sens", 0.3f, 0.f, 2.f};

// Each row turns at most one define off: an own Motion_Sens gives "110", make3D 0 gives "101", and
// the word inertia in a comment gives "011". Row names become part of the test names, so they must
// be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Variants, EffectProgramBuilds,
    ::testing::Values(BuildCase{"NoOwnParameters", {}, kPlainBody, 1, 0, 0, "111"},
                      // The wrapper's reveal code reads Motion_Mode and Motion, which this effect lacks.
                      BuildCase{"OwnMotionSens",
                                {kOwnSens},
                                "void main() { fragColor = srcPM(i_uv / maxUV) * Motion_Sens; }\n",
                                1,
                                0,
                                0,
                                "110"},
                      BuildCase{"Without3D", {{"Amount", 0.5f, 0.f, 1.f}}, kPlainBody, 0, 0, 0, "101"},
                      BuildCase{
                          "InertiaInAComment",
                          {},
                          "// no generic inertia for this one\nvoid main() { fragColor = srcPM(i_uv / maxUV); }\n",
                          1,
                          0,
                          0,
                          "011"},
                      // Clamped material, the other mask preset and underscored names change only the
                      // parameters, but the uniforms must still come out as valid declarations.
                      BuildCase{"UnderscoredNamesAndExtremeArguments",
                                {{"Glow_Rim_Size", 0.2f, 0.f, 1.f}},
                                "void main() { fragColor = srcPM(i_uv / maxUV) * Glow_Rim_Size; }\n",
                                1,
                                42,
                                1,
                                "111"}),
    [](const ::testing::TestParamInfo<BuildCase>& case_info) { return std::string(case_info.param.name); });

TEST_F(SetupEffectGLTest, BrokenBodiesFailInitGLWithAMessageAndLeaveNothing) {
    const struct {
        const char* what;
        const char* body;
    } cases[] = {
        {"undeclared name", "void main() { fragColor = vec4(notDeclaredAnywhere); }\n"},
        {"two entries", "void main() { fragColor = vec4(1.0); }\nvoid main() { fragColor = vec4(0.0); }\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestEffect effect({}, c.body);
        // DeInitGL isn't called in this loop, so the count can match again only if the failing
        // InitGL releases what it had created.
        const testsupport::GLObjectCounts before = testsupport::CountGLObjects();
        ::testing::internal::CaptureStdout();
        // Stdout is captured around this call alone, because the compile message is printed there
        // and not returned.
        const ffgl::FFUInt32 result = effect.InitGL(Viewport());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, ffgl::kFail);
        // rfind with position 0 tests only the start of the text, so the message must come first
        // while the driver's own wording after it may vary.
        EXPECT_EQ(printed.rfind("Fragment Shader error: ", 0), 0u) << printed;
        EXPECT_FALSE(effect.effectProgram().IsReady());
        EXPECT_EQ(testsupport::CountGLObjects(), before);
        // The driver reports the rejected source through its debug output as well.
        testsupport::TakeGLErrors();
    }
}

TEST_F(SetupEffectGLTest, SecondInitGLOnTheSameInstanceRenders) {
    host::HostTexture input;
    const std::vector<std::uint8_t> picture = testsupport::SolidPicture(kSize, kSize, 40, 80, 120, 255);
    ASSERT_TRUE(input.Upload(picture.data(), kSize, kSize));
    host::HostTarget output;
    ASSERT_TRUE(output.Create(kSize, kSize));
    // Taken once the input and output exist, so the host's own objects are in each count and only
    // the effect's can make a difference.
    const testsupport::GLObjectCounts before = testsupport::CountGLObjects();

    // The input is a different colour from the body's blue, so passing the picture through
    // unchanged would fail as surely as leaving the red clear colour.
    TestEffect effect({}, kBlueBody);
    const std::vector<std::uint8_t> blue = testsupport::SolidPicture(kSize, kSize, 0, 0, 255, 255);
    ASSERT_EQ(effect.InitGL(Viewport()), ffgl::kSuccess);
    EXPECT_EQ(RenderFrame(effect, input, output), blue) << "first life";
    effect.DeInitGL();
    EXPECT_EQ(testsupport::CountGLObjects(), before);

    // The same instance starts again after DeInitGL. State kept from the first life, such as the
    // id of a deleted object, would show up as a GL error or a wrong frame.
    ASSERT_EQ(effect.InitGL(Viewport()), ffgl::kSuccess);
    EXPECT_EQ(testsupport::TakeGLErrors(), "");
    EXPECT_EQ(RenderFrame(effect, input, output), blue) << "second life";
    effect.DeInitGL();
    EXPECT_EQ(testsupport::CountGLObjects(), before);

    // Released here, while the fixture's context still exists, so that the last error check covers
    // their deletion as well.
    input.Release();
    output.Release();
    EXPECT_EQ(testsupport::TakeGLErrors(), "");
}

}  // namespace
