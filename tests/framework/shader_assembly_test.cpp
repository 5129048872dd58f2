// The text side of the effect program: the safe-math rewrite, the body edit, the inertia test,
// the defines block, the order of the assembled fragment code and the contracts of the texts.
#include "framework/shader_assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/glsl/texts.h"

namespace {

using assembly::AssembleFragmentCode;
using assembly::DefinesBlock;
using assembly::EditBody;
using assembly::RewriteSafeMath;
using assembly::UsesGenericInertia;

// One row of the table below: `what` is printed when the row fails, and the other two are the text
// before and after the rewrite.
struct RewriteCase {
    const char* what;
    std::string input;
    std::string expected;
};

// The rows pin down what counts as a call: one of the seven exact names, with no letter, digit,
// underscore or dot right before it, then nothing but blanks or tabs up to an opening parenthesis.
// Whatever lies between name and parenthesis is kept, so "pow  (a" becomes "fxPow  (a" with both
// blanks. A line break there stops the match, and comments get no special treatment.
TEST(RewriteSafeMath, RewritesCallsAndOnlyCalls) {
    const RewriteCase cases[] = {
        {"plain call", "y = pow(a, b);", "y = fxPow(a, b);"},
        {"blanks before the parenthesis", "y = pow  (a, b);", "y = fxPow  (a, b);"},
        {"tabs before the parenthesis", "y = sqrt\t\t(a);", "y = fxSqrt\t\t(a);"},
        {"blanks and tabs mixed", "y = atan \t (a);", "y = fxAtan \t (a);"},
        {"line break before the parenthesis", "y = pow\n(a, b);", "y = pow\n(a, b);"},
        {"blank then line break", "y = pow \n(a, b);", "y = pow \n(a, b);"},
        {"no parenthesis at all", "float pow = 1.0;", "float pow = 1.0;"},
        {"preceded by a letter", "y = mypow(a, b);", "y = mypow(a, b);"},
        {"preceded by a digit", "y = v2pow(a, b);", "y = v2pow(a, b);"},
        {"preceded by an underscore", "y = _sqrt(a);", "y = _sqrt(a);"},
        {"preceded by a dot", "y = s.sqrt(a);", "y = s.sqrt(a);"},
        {"preceded by operators and brackets", "y=-pow(a,b)*(sqrt(c));", "y=-fxPow(a,b)*(fxSqrt(c));"},
        {"preceded by a non-ASCII byte", "\xC3pow(a, b)",
         "\xC3"
         "fxPow(a, b)"},
        {"longer name starting with pow", "y = power(a);", "y = power(a);"},
        {"longer name starting with normalize", "n = normalized(v);", "n = normalized(v);"},
        {"longer name starting with smoothstep", "s = smoothstepX(a);", "s = smoothstepX(a);"},
        {"other case", "y = Pow(a) + SQRT(b);", "y = Pow(a) + SQRT(b);"},
        {"inversesqrt stays", "y = inversesqrt(a);", "y = inversesqrt(a);"},
        {"log2 is taken before log", "y = log2(a) + log(b);", "y = fxLog2(a) + fxLog(b);"},
        {"log2 with a blank", "y = log2 (a);", "y = fxLog2 (a);"},
        {"inside a comment", "// pow(a, b) and normalize (v)", "// fxPow(a, b) and fxNormalize (v)"},
        {"nested calls", "y = sqrt(sqrt(a));", "y = fxSqrt(fxSqrt(a));"},
        {"all seven names", "smoothstep(a,b,x)+normalize(v)+sqrt(a)+pow(a,b)+atan(a)+log2(a)+log(a)",
         "fxSmoothstep(a,b,x)+fxNormalize(v)+fxSqrt(a)+fxPow(a,b)+fxAtan(a)+fxLog2(a)+fxLog(a)"},
        {"already guarded names are not matched again", "fxPow(a, b) + fxLog2(c) + fxLog(d)",
         "fxPow(a, b) + fxLog2(c) + fxLog(d)"},
        {"name at the very start", "pow(a, b)", "fxPow(a, b)"},
        {"name at the very end", "y = a * pow", "y = a * pow"},
        {"blanks at the very end", "y = a * pow  ", "y = a * pow  "},
        {"parenthesis at the very end", "y = pow(", "y = fxPow("},
        {"name alone", "log", "log"},
        {"empty text", "", ""},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    for (const RewriteCase& c : cases) EXPECT_EQ(RewriteSafeMath(c.input), c.expected) << c.what;
}

// Every replacement starts with "fx" and a capital, so rewriting twice changes nothing.
TEST(RewriteSafeMath, RewrittenTextIsAFixedPoint) {
    const std::string once = RewriteSafeMath(kCommonGLSL);
    // Without this check the test could pass on a rewrite that does nothing, since unchanged text
    // is trivially a fixed point.
    EXPECT_NE(once, kCommonGLSL);
    EXPECT_EQ(RewriteSafeMath(once), once);
}

struct EditCase {
    const char* what;
    std::string body;
    std::string expected;
};

// Unlike the safe-math rewrite, this edit is plain text replacement without word boundaries. The
// exact text "void main()" is replaced once, at its first occurrence, even when that sits in a
// comment, while i_uv is replaced wherever it occurs, even inside a longer identifier: "my_i_uvs"
// becomes "my_fxUVs".
TEST(EditBody, RenamesTheFirstEntryAndRedirectsTheCoordinate) {
    const EditCase cases[] = {
        {"entry and coordinate", "void main() { vec2 uv = i_uv; }", "void fxMainVey() { vec2 uv = fxUV; }"},
        {"only the first of two entries", "void main() {}\nvoid main() {}\n", "void fxMainVey() {}\nvoid main() {}\n"},
        {"an entry in a comment comes first", "// void main()\nvoid main() {}", "// void fxMainVey()\nvoid main() {}"},
        {"blank between the parentheses", "void main( ) {}", "void main( ) {}"},
        {"identifier containing i_uv", "vec2 my_i_uvs = i_uv;", "vec2 my_fxUVs = fxUV;"},
        {"adjacent occurrences", "i_uvi_uv", "fxUVfxUV"},
        {"no entry", "float f(vec2 p) { return i_uv.x; }", "float f(vec2 p) { return fxUV.x; }"},
        {"empty body", "", ""},
    };
    for (const EditCase& c : cases) EXPECT_EQ(EditBody(c.body), c.expected) << c.what;
}

// The test is a case-sensitive substring search that also sees comments. "inertiaP(P)" switches
// the generic inertia off because it contains "inertia", and so does the remark "no inertia here",
// but "Inertia" and "bodyvel" leave it on.
TEST(UsesGenericInertia, OffWhenTheBodyMentionsBodyVelOrInertia) {
    const struct {
        const char* body;
        bool expected;
    } cases[] = {
        {"", true},
        {"void main() { fragColor = srcPM(i_uv); }", true},
        {"vec2 v = bodyVel(uv);", false},
        {"vec2 d = inertiaP(P);", false},
        {"// no inertia here\nvoid main() {}", false},
        {"float k = Inertia;", true},
        {"vec2 v = BodyVel(uv);", true},
        {"vec2 v = bodyvel(uv);", true},
    };
    for (const auto& c : cases) EXPECT_EQ(UsesGenericInertia(c.body), c.expected) << c.body;
}

// The arguments come in the order inertia, 3D, reveal. All on and all off would look the same if
// two of them were swapped, so each switch is also turned on alone.
TEST(DefinesBlock, EightLinesWithTheThreeSwitches) {
    // These five declarations follow the three switch lines whatever the switches are, which makes
    // up the eight lines.
    const std::string tail =
        "vec2 fxUV;\n"
        "vec2 fxUV0;\n"
        "uniform sampler2D revealField;\n"
        "uniform sampler2D inertiaField;\n"
        "uniform float fxInertiaPre;\n";
    EXPECT_EQ(DefinesBlock(true, true, true),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n" + tail);
    EXPECT_EQ(DefinesBlock(false, false, false),
              "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n" + tail);
    EXPECT_EQ(DefinesBlock(true, false, false),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n" + tail);
    EXPECT_EQ(DefinesBlock(false, true, false),
              "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n" + tail);
    EXPECT_EQ(DefinesBlock(false, false, true),
              "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n" + tail);
}

// Assembles one small effect body for the tests below. The members are initialised in the order
// they are declared, so body_ has to stay above code_, which is built from it.
class AssembleFragmentCodeTest : public ::testing::Test {
protected:
    // The body holds something for each edit to act on: a pow call for the safe-math rewrite, an
    // entry to rename and a read of i_uv to redirect.
    const std::string body_ =
        "uniform float Amount;\n"
        "float lift(float x) { return pow(x, Amount); }\n"
        "void main() {\n"
        "    vec2 uv = i_uv / maxUV;\n"
        "    fragColor = vec4(lift(uv.x));\n"
        "}\n";
    const std::string code_ = AssembleFragmentCode(body_, true, false, true);
    // The switches must be the same three as in the call above, because the tests use the length
    // of this block to find where the next part starts.
    const std::string defines_ = DefinesBlock(true, false, true);
    const std::string safeMath_ = kSafeMathGLSL;

    // What follows the defines and the safe-math text. It cuts by length alone, so it means
    // something only while those two parts really open the code; substr throws if the code is
    // shorter than both together.
    std::string Tail() const { return code_.substr(defines_.size() + safeMath_.size()); }
};

TEST_F(AssembleFragmentCodeTest, DefinesThenSafeMathAsStored) {
    // Strictly greater, since the library, body and wrapper still have to follow.
    ASSERT_GT(code_.size(), defines_.size() + safeMath_.size());
    EXPECT_EQ(code_.compare(0, defines_.size(), defines_), 0);
    EXPECT_EQ(code_.compare(defines_.size(), safeMath_.size(), safeMath_), 0);
    // The safe functions call the real built-ins, so this part must not have been rewritten.
    EXPECT_NE(RewriteSafeMath(safeMath_), safeMath_);
}

TEST_F(AssembleFragmentCodeTest, ThenTheRewrittenLibraryBodyAndWrapper) {
    const std::string tail = Tail();
    // The library is compared after the safe-math rewrite alone, so the body edit must not have
    // touched it.
    const std::string common = RewriteSafeMath(kCommonGLSL);
    ASSERT_EQ(tail.compare(0, common.size(), common), 0) << "the library follows the safe-math text directly";
    const std::string rest = tail.substr(common.size());
    // The first two lines of body_ after editing. Only pow has changed; the renamed entry comes
    // next and is searched for separately.
    const std::string body = "uniform float Amount;\nfloat lift(float x) { return fxPow(x, Amount); }\n";
    ASSERT_EQ(rest.compare(0, body.size(), body), 0) << "the edited body follows the library directly";

    // Covers both body edits in one match: the entry has its new name and its first statement
    // reads fxUV instead of i_uv.
    const size_t entry = rest.find("void fxMainVey() {\n    vec2 uv = fxUV / maxUV;");
    const size_t wrapper = rest.find(RewriteSafeMath(kWrapperMainGLSL));
    ASSERT_NE(entry, std::string::npos);
    ASSERT_NE(wrapper, std::string::npos);
    EXPECT_LT(entry, wrapper);
    // Start plus length equals the size of the remaining text only if not a single character
    // follows the wrapper.
    EXPECT_EQ(wrapper + RewriteSafeMath(kWrapperMainGLSL).size(), rest.size()) << "the wrapper ends the text";
    EXPECT_EQ(RewriteSafeMath(tail), tail) << "nothing rewritable is left";
}

TEST_F(AssembleFragmentCodeTest, OnlyTheWrapperReadsIUv) {
    const std::string tail = Tail();
    // The search runs from the back because the wrapper closes the text, so the last entry is its
    // own. The final check searches from the front and must land on the same place, which proves
    // that there is just one.
    const size_t wrapperMain = tail.rfind("void main()");
    ASSERT_NE(wrapperMain, std::string::npos);
    // The first i_uv in the whole tail must also be the first one from the wrapper's entry on. Two
    // failed searches would compare equal too, but the next check rules that out by requiring an
    // i_uv there.
    EXPECT_EQ(tail.find("i_uv"), tail.find("i_uv", wrapperMain)) << "i_uv before the wrapper";
    EXPECT_NE(tail.find("vec2 uv0 = i_uv / maxUV;", wrapperMain), std::string::npos);
    EXPECT_NE(tail.find("fxUV = i_uv;", wrapperMain), std::string::npos);
    EXPECT_NE(tail.find("fxUV0 = i_uv;", wrapperMain), std::string::npos);
    EXPECT_EQ(tail.find("void main()"), wrapperMain) << "the body's entry was renamed";
}

// The wrapper is rewritten along with the rest, so its own smoothstep and sqrt calls must carry
// the fx names. Searching from its entry keeps matches in the library or the body from counting.
TEST_F(AssembleFragmentCodeTest, WrapperCallsGoThroughTheSafeVersions) {
    const std::string tail = Tail();
    const size_t wrapperMain = tail.rfind("void main()");
    EXPECT_NE(tail.find("fxSmoothstep(0.0015, 0.005, dl)", wrapperMain), std::string::npos);
    EXPECT_NE(tail.find("fxSmoothstep(0.02, 0.5,", wrapperMain), std::string::npos);
    EXPECT_NE(tail.find("fxSqrt(float(k) / 8.0)", wrapperMain), std::string::npos);
}

// The line of `text` that holds position `at`, without its line break.
std::string LineAt(const std::string& text, size_t at) {
    // The backward search includes `at` itself, so `at` has to be a character of the line and not
    // its line break. For a text that opens with a line break, position 1 finds the break at 0 and
    // the line begins at 1.
    const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    // On a last line without a break, find returns npos; the count is then huge and substr stops
    // at the end of the text.
    return text.substr(begin, text.find('\n', at) - begin);
}

// True for a line that starts with "// ----" and ends with a blank and the label, however many
// dashes lie between. The size check comes before the subtraction, which would wrap around on a
// line shorter than the label.
bool IsBanner(const std::string& line, const std::string& label) {
    const std::string end = " " + label;
    return line.rfind("// ----", 0) == 0 && line.size() > end.size() &&
           line.compare(line.size() - end.size(), end.size(), end) == 0;
}

// What the assembly and the effect rely on in the stored texts.
TEST(ShaderTexts, LibraryContract) {
    const std::string common = kCommonGLSL;
    // The body edit does not reach the library, so an entry or an i_uv in it would arrive
    // unchanged in the final text, next to the wrapper's own.
    EXPECT_EQ(common.find("main()"), std::string::npos);
    EXPECT_EQ(common.find("i_uv"), std::string::npos);
    // rfind limited to position 0 tests how the text starts. The banner is therefore looked up at
    // position 1, just after this break.
    ASSERT_EQ(common.rfind("\n", 0), 0u) << "opens with a line break";
    EXPECT_TRUE(IsBanner(LineAt(common, 1), "Veyra common")) << LineAt(common, 1);
    const size_t close = common.find(" end common\n");
    ASSERT_NE(close, std::string::npos);
    EXPECT_TRUE(IsBanner(LineAt(common, close), "end common")) << LineAt(common, close);
    EXPECT_NE(common.find("\n#define PI  3.14159265359\n"), std::string::npos);
    EXPECT_NE(common.find("\n#define TAU 6.28318530718\n"), std::string::npos);
}

// GLSL needs a name declared before it is used, so moving a piece of the library can break the
// pieces that rely on it.
TEST(ShaderTexts, LibraryKeepsItsOrder) {
    const std::string common = kCommonGLSL;
    // Each entry is long enough to match in one place only: the parenthesis keeps "vec2 bodyVel("
    // from matching bodyVelP, and the parameter type tells the two _m289 overloads apart.
    const char* const order[] = {
        "uniform vec2 maxUV;",
        "uniform sampler2D maskField;",
        "uniform vec2 fieldTexel;",
        "uniform float beatClock;",
        "uniform sampler2D motionField;",
        "vec4 motionAt(vec2 p)",
        "uniform sampler2D physField;",
        "vec2 bodyVel(vec2 p)",
        "vec2 inertiaD(vec2 p)",
        "#define PI ",
        "#define TAU ",
        "float ASPECT()",
        "float PX()",
        "vec2 toP(vec2 uv)",
        "vec2 toUV(vec2 P)",
        "mat2 rot2(float a)",
        "float hash11(float p)",
        "float hash21(vec2 p)",
        "vec2 hash22(vec2 p)",
        "vec3 hash32(vec2 p)",
        "float vnoise(vec2 p)",
        "vec3 _m289(vec3 x)",
        "vec4 _m289(vec4 x)",
        "vec4 _perm(vec4 x)",
        "vec4 _tis(vec4 r)",
        "float snoise(vec3 v)",
        "float fbm2(vec2 p)",
        "float fbm3(vec3 p)",
        "float luma(vec3 c)",
        "vec4 srcPM(vec2 p)",
        "vec3 srcRGB(vec2 p)",
        "float maskAt(vec2 p)",
        "vec4 field(vec2 p)",
        "vec3 vol3D(vec3 col, vec2 uv, float amt)",
        "vec4 vol3DPM(vec4 pm, vec2 uv, float amt)",
        "vec2 fieldGrad(vec2 p, int ch)",
        "vec3 grad4(float t,",
        "vec3 hex(int h)",
        "vec4 outPM(vec3 c, float a)",
        "vec4 safePM(vec4 c)",
        "vec4 over(vec4 top, vec4 under)",
        " end common\n",
        "vec2 bodyVelP(vec2 p)",
        "vec2 inertiaP(vec2 p)",
        "vec4 rimTube3(vec2 uv,",
        "vec4 make3DPM(vec4 fx,",
        "void hudOver(inout vec3 col, inout float alpha, vec4 hud)",
    };
    size_t previous = 0;
    for (const char* item : order) {
        const size_t at = common.find(item);
        // Stops the test here, because npos would pass the order check below as a very large
        // position and then spoil every later comparison.
        ASSERT_NE(at, std::string::npos) << item;
        EXPECT_GT(at, previous) << item << " is out of order";
        // The search resumes one character past the match, so any hit is a second copy.
        EXPECT_EQ(common.find(item, at + 1), std::string::npos) << item << " appears twice";
        previous = at;
    }
}

TEST(ShaderTexts, EffectHeaderLines) {
    // Compared as a whole, so an added, dropped or reordered line fails. GLSL allows only white
    // space and comments ahead of #version, which is why that line leads.
    EXPECT_STREQ(kEffectHeaderGLSL,
                 "#version 410 core\n"
                 "out vec4 fragColor;\n"
                 "uniform vec2 resolution;\n"
                 "uniform float time;\n"
                 "uniform float deltaTime;\n"
                 "uniform int frame;\n"
                 "uniform float bpm;\n"
                 "uniform float phase;\n"
                 "in vec2 i_uv;\n"
                 "uniform sampler2D inputTexture;\n");
}

TEST(ShaderTexts, ColumnsBodyContract) {
    const std::string body = kColumnsBodyGLSL;
    const std::string open = "\n\n// ---------------------------------------------------------------- ORBA helpers\n";
    const std::string close =
        "\n// ---------------------------------------------------------------- end ORBA helpers\n\nvoid main()";
    EXPECT_EQ(body.compare(0, open.size(), open), 0);
    EXPECT_NE(body.find(close), std::string::npos);
    // Even a comment in this body that mentions "inertia" or "bodyVel" would turn the generic
    // inertia off and fail here.
    EXPECT_TRUE(UsesGenericInertia(body));
    // Only the first entry is renamed, so a second one would stay and clash with the wrapper's
    // main. The check on `close` above already requires at least one.
    EXPECT_EQ(body.find("void main()"), body.rfind("void main()")) << "one entry";
    EXPECT_EQ(std::string(kSafeMathGLSL).rfind("\n", 0), 0u) << "the safe-math text opens with a line break";
}

}  // namespace
