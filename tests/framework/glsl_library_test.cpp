// The common shader library run by the GL implementation. Each group of functions is compiled
// into one small program (effect header, the parameter uniforms the library reads, the defines
// block, the safe-math text and the rewritten library followed by a test main), rendered into
// an RGBA32F target and compared with the same formulas computed here on the CPU.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/gl/quad.h"
#include "framework/gl/scoped.h"
#include "framework/glsl/texts.h"
#include "framework/shader_assembly.h"
#include "framework/gl/shader_program.h"
#include "support/gl_fixture.h"
#include "tools/host/host.h"

namespace {

// Four packed floats, the layout of one GL_RGBA / GL_FLOAT pixel: vectors of V4 are handed to
// glTexImage2D and glReadPixels as they are, so another member would break both directions.
struct V4 {
    float x = 0.f, y = 0.f, z = 0.f, w = 0.f;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.14159265359f;

// One evaluation: a vec4 GLSL expression over the inputs `a` and `b` and the value it must give.
struct Case {
    // Pasted into the shader as a return value, so it must have type vec4. Cases with identical
    // text share one compiled branch, which is why inputs belong in a and b and not in the text.
    std::string expr;
    V4 a, b;
    V4 expected;
    // Absolute, and applied to each of the four components on its own.
    float tolerance = 1e-5f;
    bool wraps = false;  // compare on the circle 0..1 (hash values near 0 and near 1 are neighbours)
};

// The parameter uniforms the library reads; the effect program declares them from its parameters.
const char kParameterUniforms[] =
    "uniform float Scope;\n"
    "uniform float Mask_Source;\n"
    "uniform float Luma_Key;\n"
    "uniform float Inertia;\n";

// The case textures have units of their own, so a test can bind library inputs and case inputs for
// the same draw.
constexpr GLuint kInputUnit = 0, kMaskUnit = 1, kMotionUnit = 3, kPhysUnit = 5, kCaseAUnit = 8, kCaseBUnit = 9,
                 kCaseExprUnit = 10;

// Fixture that runs GLSL and reads the result back as floats. Tests first register textures and
// uniforms, which only fills lists; Render() then builds a program, applies the lists, draws and
// reads the pixels. ExpectCases() sits on top: it lets Evaluate() turn a table of expressions into
// one such render and compares the pixels with the expected values. Registered entries stay in
// force for later renders of the same test until an entry of the same name replaces them.
class GlslLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        context_ = host::GLContext::Create(&error);
        ASSERT_TRUE(context_) << error;
        testsupport::InstallDebugCallback();
        ASSERT_TRUE(quad_.Initialise());
        // With maxUV at 1 the picture fills the whole input texture; tests about padding or
        // another size replace these two defaults.
        SetUniform("maxUV", 1.f, 1.f);
        SetUniform("resolution", 1920.f, 1080.f);
        // The result is dropped on purpose: errors left over from setting up should not be charged
        // to the test when TearDown checks.
        testsupport::TakeGLErrors();
    }

    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, and without a context no GL call
        // may be made.
        if (!context_) return;
        for (GLuint t : textures_) glDeleteTextures(1, &t);
        textures_.clear();
        quad_.Release();
        // Checked after the deletions, so their errors count too, and before the context goes,
        // since asking for errors needs one.
        EXPECT_EQ(testsupport::TakeGLErrors(), "");
        context_.reset();
    }

    // A w × h RGBA32F texture holding `texels` (rows bottom to top), released in TearDown.
    GLuint MakeTexture(int w, int h, const std::vector<V4>& texels, GLint filter = GL_LINEAR,
                       GLint wrap = GL_CLAMP_TO_EDGE) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        // Registered before anything else can fail, so TearDown deletes the texture however the
        // test ends.
        textures_.push_back(texture);
        ffgl::ScopedTexture bind(0, texture);
        // The scope restores the active unit after binding; the upload goes to unit 0.
        glActiveTexture(GL_TEXTURE0);
        // Float storage keeps negative values, values above 1, NaN and infinity, which several
        // cases feed in. A list that is not empty needs w × h entries, because GL reads that many.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, texels.data());
        // GL's initial minification filter expects mipmaps; with only level 0 uploaded the texture
        // would be incomplete, so this has to be set even where nobody cares about filtering.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        return texture;
    }

    void BindTexture(GLuint unit, const char* uniform, GLuint texture) {
        // Dropping the entry of the same name first makes the last registration win, so a test may
        // bind a sampler again between two renders. Nothing reaches GL until Render().
        bindings_.erase(
            std::remove_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.name == uniform; }),
            bindings_.end());
        bindings_.push_back({unit, uniform, texture});
    }

    void SetUniform(const char* name, float x, float y = 0.f, int count = 2) {
        // Same replacement rule as for textures: a test that sets "resolution" to 100 × 0
        // overrides the value from SetUp instead of adding a second one.
        uniforms_.erase(
            std::remove_if(uniforms_.begin(), uniforms_.end(), [&](const Uniform& u) { return u.name == name; }),
            uniforms_.end());
        uniforms_.push_back({name, count, x, y});
    }
    // A count of 1 makes Render() use the one-component setter; GL rejects a two-component call on
    // a float uniform.
    void SetFloat(const char* name, float x) { SetUniform(name, x, 0.f, 1); }

    // Renders `body` (which brings its own main) into a w × h RGBA32F target; rows bottom to top.
    std::vector<V4> Render(const std::string& body, int w, int h) {
        // The rewrite runs over the library and the test body together, so a pow or normalize
        // written in a case goes through the same step as one inside the library. The safe-math
        // text is joined on without being rewritten.
        const std::string fragment = std::string(kEffectHeaderGLSL) + kParameterUniforms +
                                     assembly::DefinesBlock(false, false, false) + kSafeMathGLSL +
                                     assembly::RewriteSafeMath(std::string(kCommonGLSL) + body);
        // NaN marks pixels that were never rendered. If the program does not compile, this is what
        // callers get, with the right size for indexing, and comparisons against it fail, where
        // zeros could pass for a correct result.
        std::vector<V4> out(static_cast<size_t>(w) * h, V4{kNaN, kNaN, kNaN, kNaN});
        ShaderProgram program;
        if (!program.Compile(kEffectVS, fragment.c_str())) {
            ADD_FAILURE() << "the test program does not compile:\n" << body;
            return out;
        }
        // The target comes from MakeTexture too, so it lives until TearDown; a test that renders
        // in a loop holds one target per turn.
        const GLuint target = MakeTexture(w, h, {}, GL_NEAREST);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        {
            // The inner block ends the framebuffer, viewport, program and texture scopes before
            // the framebuffer is deleted and the program released below.
            ffgl::ScopedFramebuffer bindFramebuffer(framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            ffgl::ScopedViewport viewport(0, 0, w, h);
            // The program has to be current before the loop below, because uniform values go to
            // the program in use.
            ScopedProgram use(program);
            for (const Uniform& u : uniforms_) {
                if (u.count == 1)
                    program.SetFloat(u.name.c_str(), u.x);
                else
                    program.SetVec2(u.name.c_str(), u.x, u.y);
            }
            // The scopes are collected here so that the textures stay bound until after the draw;
            // a scope local to the loop body would end with each turn.
            std::vector<std::unique_ptr<ffgl::ScopedTexture>> bound;
            for (const Binding& b : bindings_) {
                bound.push_back(std::make_unique<ffgl::ScopedTexture>(b.unit, b.texture));
                // A sampler uniform takes the number of the texture unit, not the name of the
                // texture.
                program.SetInt(b.name.c_str(), static_cast<int>(b.unit));
            }
            quad_.Draw();
            // Has to happen while the framebuffer is still bound. A pixel is 16 bytes, so rows
            // carry no padding under any pack alignment, and pixel (x, y) lands at out[y * w + x].
            glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, out.data());
        }
        glDeleteFramebuffers(1, &framebuffer);
        program.Release();
        return out;
    }

    // Evaluates case i at pixel (i, 0), with its inputs fetched from two case textures. Each
    // distinct expression is compiled once; a third texture tells every pixel which one to run.
    std::vector<V4> Evaluate(const std::string& prelude, const std::vector<Case>& cases) {
        std::vector<std::string> exprs;
        std::vector<V4> a, b, which;
        for (const Case& c : cases) {
            // For an expression not seen before, the search ends at size(), which is exactly the
            // index push_back gives it. Expressions A, B, A get the ids 0, 1, 0.
            const size_t id = std::find(exprs.begin(), exprs.end(), c.expr) - exprs.begin();
            if (id == exprs.size()) exprs.push_back(c.expr);
            a.push_back(c.a);
            b.push_back(c.b);
            // Only x is filled. A float holds whole numbers exactly up to 2^24, far more than the
            // number of expressions.
            which.push_back({static_cast<float>(id)});
        }
        std::string body = "uniform sampler2D caseA;\nuniform sampler2D caseB;\nuniform sampler2D caseExpr;\n" +
                           prelude + "\nvec4 evalCase(int e, vec4 a, vec4 b) {\n";
        // With two expressions this writes "if (e == 0) return ...;" and "if (e == 1) return
        // ...;", so a single program serves the whole table.
        for (size_t e = 0; e < exprs.size(); ++e)
            body += "    if (e == " + std::to_string(e) + ") return " + exprs[e] + ";\n";
        // gl_FragCoord is (i + 0.5, 0.5) at pixel i and truncates to texel (i, 0). Adding 0.5
        // before int() rounds the stored id to the nearest whole number. The zero return only
        // satisfies the compiler, since every id has its branch.
        body +=
            "    return vec4(0.0);\n}\n"
            "void main() {\n"
            "    ivec2 at = ivec2(gl_FragCoord.xy);\n"
            "    int e = int(texelFetch(caseExpr, at, 0).x + 0.5);\n"
            "    fragColor = evalCase(e, texelFetch(caseA, at, 0), texelFetch(caseB, at, 0));\n"
            "}\n";
        // Cases lie side by side in one row, so a table must not be empty and may not be longer
        // than the largest texture width GL allows.
        const int n = static_cast<int>(cases.size());
        BindTexture(kCaseAUnit, "caseA", MakeTexture(n, 1, a, GL_NEAREST));
        BindTexture(kCaseBUnit, "caseB", MakeTexture(n, 1, b, GL_NEAREST));
        BindTexture(kCaseExprUnit, "caseExpr", MakeTexture(n, 1, which, GL_NEAREST));
        return Render(body, n, 1);
    }

    std::vector<V4> ExpectCases(const std::string& prelude, const std::vector<Case>& cases) {
        // Has one entry per case even when compiling failed, so the loop below can index it. The
        // values are also returned, for tests that compare results with each other.
        const std::vector<V4> out = Evaluate(prelude, cases);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const float got[4] = {out[i].x, out[i].y, out[i].z, out[i].w};
            const float want[4] = {c.expected.x, c.expected.y, c.expected.z, c.expected.w};
            for (int k = 0; k < 4; ++k) {
                float d = std::fabs(got[k] - want[k]);
                // Got 0.999 and wanted 0.001: the distance is 0.998 directly but 0.002 around the
                // circle, which a tolerance of 0.004 accepts.
                if (c.wraps) d = std::min(d, 1.f - d);
                // Written as "at most the tolerance" so that NaN and infinite results fail:
                // comparing NaN is false, and an infinite distance exceeds any tolerance used
                // here.
                EXPECT_LE(d, c.tolerance)
                    << "case " << i << ": " << c.expr << " (a = " << c.a.x << ", " << c.a.y << ", " << c.a.z << ", "
                    << c.a.w << "), component " << k << " is " << got[k] << ", expected " << want[k];
            }
        }
        return out;
    }

private:
    // One registered value. count is 1 for a float and 2 for a vec2; y means nothing when count is
    // 1. Owning the name as a string makes the lookup compare text and not pointers.
    struct Uniform {
        std::string name;
        int count;
        float x, y;
    };
    // Says which texture goes to which unit and which sampler reads it. Two entries with the same
    // unit would leave only the later texture bound there.
    struct Binding {
        GLuint unit;
        std::string name;
        GLuint texture;
    };

    std::unique_ptr<host::GLContext> context_;
    ffgl::Quad quad_;
    std::vector<GLuint> textures_;
    std::vector<Uniform> uniforms_;
    std::vector<Binding> bindings_;
};

// --- the formulas on the CPU, in single precision like the shader ---------------------------

float Fract(float x) { return x - std::floor(x); }
// The form a(1 − t) + bt gives exactly a at t = 0 and exactly b at t = 1, which the noise check at
// whole-number points builds on.
float Mix(float a, float b, float t) { return a * (1.f - t) + b * t; }
float Clamp01(float x) { return std::min(std::max(x, 0.f), 1.f); }
// Reference for the guarded smoothstep. Edges closer than 1e-20 become a step that is already 1 at
// x = a. Falling ramps need no special case, as numerator and divisor change sign together: for a
// = 1, b = 0, x = 0.25, t is 0.75 and the result 0.5625 × 1.5 = 0.84375.
float SmoothstepRef(float a, float b, float x) {
    const float d = b - a;
    const float t = std::fabs(d) < 1e-20f ? (x < a ? 0.f : 1.f) : Clamp01((x - a) / d);
    return t * t * (3.f - 2.f * t);
}

// For p = 1 the steps give 0.1031, then about 3.447, then about 23.763, so the result is about
// 0.763. The last fract throws away the whole part, which makes the result very sensitive to
// rounding; the order of operations therefore matters as much as the constants.
float Hash11(float p) {
    p = Fract(p * 0.1031f);
    p = p * (p + 33.33f);
    p = p * (p + p);
    return Fract(p);
}

// The third lane repeats px. d pairs each lane with the next one (0 with 1, 1 with 2, 2 with 0)
// and must be finished before any lane changes. The origin gives 0.
float Hash21(float px, float py) {
    float q0 = Fract(px * 0.1031f), q1 = Fract(py * 0.1031f), q2 = Fract(px * 0.1031f);
    const float d = q0 * (q1 + 33.33f) + q1 * (q2 + 33.33f) + q2 * (q0 + 33.33f);
    q0 += d;
    q1 += d;
    q2 += d;
    return Fract((q0 + q1) * q2);
}

// Unlike Hash21, each lane has its own multiplier. The two results combine the same shifted lanes
// in different ways, and the zeros fill the case's vec4.
V4 Hash22(float px, float py) {
    float q0 = Fract(px * 0.1031f), q1 = Fract(py * 0.1030f), q2 = Fract(px * 0.0973f);
    const float d = q0 * (q1 + 33.33f) + q1 * (q2 + 33.33f) + q2 * (q0 + 33.33f);
    q0 += d;
    q1 += d;
    q2 += d;
    return {Fract((q0 + q1) * q2), Fract((q0 + q2) * q1), 0.f, 0.f};
}

V4 Hash32(float px, float py) {
    float q0 = Fract(px * 0.1031f), q1 = Fract(py * 0.1030f), q2 = Fract(px * 0.0973f);
    // The pairing is not the one in Hash22: lanes 0 and 1 are crossed and lane 2 is paired with
    // itself. The two lines look alike but cannot be shared.
    const float d = q0 * (q1 + 33.33f) + q1 * (q0 + 33.33f) + q2 * (q2 + 33.33f);
    q0 += d;
    q1 += d;
    q2 += d;
    return {Fract((q0 + q1) * q2), Fract((q0 + q2) * q1), Fract((q1 + q2) * q0), 0.f};
}

// Blends the hashes of the four surrounding lattice points. floor, not truncation, keeps cells
// right for negatives: −1.25 lies in cell −2 at fraction 0.75. The cubic weights are 0 at a
// lattice point, so there the result is that point's hash alone.
float Vnoise(float px, float py) {
    const float ix = std::floor(px), iy = std::floor(py);
    const float fx = px - ix, fy = py - iy;
    const float ux = fx * fx * (3.f - 2.f * fx), uy = fy * fy * (3.f - 2.f * fy);
    return Mix(Mix(Hash21(ix, iy), Hash21(ix + 1.f, iy), ux), Mix(Hash21(ix, iy + 1.f), Hash21(ix + 1.f, iy + 1.f), ux),
               uy);
}

// Sums five octaves of value noise, halving the weight each time. Between octaves the point is
// turned by 0.5 radians, scaled by 2.03 and shifted by 11.7, so the lattices of the octaves do not
// line up.
float Fbm2(float px, float py) {
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    float sum = 0.f, a = 0.5f;
    for (int o = 0; o < 5; ++o) {
        sum += a * Vnoise(px, py);
        // Both rotated coordinates are needed before px is overwritten, since ry still reads the
        // old px.
        const float rx = c * px - s * py, ry = s * px + c * py;
        px = rx * 2.03f + 11.7f;
        py = ry * 2.03f + 11.7f;
        a *= 0.5f;
    }
    // The weights 0.5 + 0.25 + 0.125 + 0.0625 + 0.03125 add up to 0.96875; dividing by that brings
    // the sum back to the range 0 to 1.
    return sum / 0.96875f;
}

// Points where the hashes are exercised: the origin, negatives, fractions, large values and the
// column seeds of the effect.
const float kPoints[][2] = {{0.f, 0.f},   {1.f, 0.f},        {-1.f, 2.f},     {3.7f, -1.25f},  {17.f, 3.f},
                            {199.f, 3.f}, {123.456f, 7.89f}, {-45.25f, 0.5f}, {1000.5f, -3.f}, {0.001f, 0.002f}};

// --- output and colour -----------------------------------------------------------------------

TEST_F(GlslLibraryTest, SafePMGuardsTheOutput) {
    // Finite input is limited to 0..1 and colour may not exceed alpha: with alpha 0.4, red 1 and
    // green 0.5 both come down to 0.4 while blue 0.2 stays. One NaN or infinity in any channel,
    // alpha included, turns the whole pixel to zero. The fifth row produces its NaN in the shader,
    // as 0 / 0.
    ExpectCases("", {
                        {"safePM(a)", {1.f, 0.5f, 0.2f, 0.4f}, {}, {0.4f, 0.4f, 0.2f, 0.4f}},
                        {"safePM(a)", {kNaN, 0.5f, 0.2f, 1.f}, {}, {0.f, 0.f, 0.f, 0.f}},
                        {"safePM(a)", {0.2f, 0.2f, 0.2f, kInf}, {}, {0.f, 0.f, 0.f, 0.f}},
                        {"safePM(a)", {-kInf, 0.f, 0.f, 0.5f}, {}, {0.f, 0.f, 0.f, 0.f}},
                        {"safePM(vec4(a.x / a.y, 0.5, 0.5, 1.0))", {0.f, 0.f}, {}, {0.f, 0.f, 0.f, 0.f}},
                        {"safePM(a)", {0.2f, -0.5f, 1.5f, 2.f}, {}, {0.2f, 0.f, 1.f, 1.f}},
                        {"safePM(a)", {0.3f, 0.3f, 0.3f, 0.f}, {}, {0.f, 0.f, 0.f, 0.f}},
                        {"safePM(a)", {0.1f, 0.2f, 0.3f, 0.5f}, {}, {0.1f, 0.2f, 0.3f, 0.5f}},
                    });
}

// The colour is clamped before it is multiplied: (2, 0.5, −1) becomes (1, 0.5, 0) and, times alpha
// 0.5, (0.5, 0.25, 0). Multiplying first would give red 1. Alpha is clamped as well, so −1 yields
// an empty pixel.
TEST_F(GlslLibraryTest, OutPMPremultipliesClampedColour) {
    ExpectCases("", {
                        {"outPM(a.rgb, a.a)", {2.f, 0.5f, -1.f, 0.5f}, {}, {0.5f, 0.25f, 0.f, 0.5f}},
                        {"outPM(a.rgb, a.a)", {0.2f, 0.4f, 0.6f, 2.f}, {}, {0.2f, 0.4f, 0.6f, 1.f}},
                        {"outPM(a.rgb, a.a)", {1.f, 1.f, 1.f, -1.f}, {}, {0.f, 0.f, 0.f, 0.f}},
                    });
}

TEST_F(GlslLibraryTest, OverComposesPremultipliedColour) {
    ExpectCases("", {
                        {"over(a, b)", {0.2f, 0.1f, 0.f, 0.5f}, {0.8f, 0.8f, 0.8f, 1.f}, {0.6f, 0.5f, 0.4f, 1.f}},
                        {"over(a, b)", {0.f, 0.f, 0.f, 0.f}, {0.3f, 0.2f, 0.1f, 0.4f}, {0.3f, 0.2f, 0.1f, 0.4f}},
                        {"over(a, b)", {0.3f, 0.2f, 0.1f, 1.f}, {0.9f, 0.9f, 0.9f, 1.f}, {0.3f, 0.2f, 0.1f, 1.f}},
                    });
}

TEST_F(GlslLibraryTest, HudOverKeepsSoftEdgesOverTransparency) {
    // hudOver writes its results into its first two arguments, which must be variables, so a small
    // function wraps it to make a single vec4 expression. The colour underneath is straight and
    // the overlay premultiplied. In the second row red is 0.5 + 0.2 × 0.5 = 0.6; in the first,
    // green is 0.25 / 0.5 = 0.5.
    const std::string prelude =
        "vec4 hud(vec4 a, vec4 b) {\n"
        "    vec3 col = a.rgb;\n"
        "    float alpha = a.a;\n"
        "    hudOver(col, alpha, b);\n"
        "    return vec4(col, alpha);\n"
        "}\n";
    ExpectCases(prelude, {
                             // Over a transparent area the overlay's own straight colour shows.
                             {"hud(a, b)", {1.f, 0.f, 0.f, 0.f}, {0.f, 0.25f, 0.f, 0.5f}, {0.f, 0.5f, 0.f, 0.5f}},
                             {"hud(a, b)", {0.2f, 0.4f, 0.6f, 1.f}, {0.5f, 0.f, 0.f, 0.5f}, {0.6f, 0.2f, 0.3f, 1.f}},
                             {"hud(a, b)", {0.5f, 0.5f, 0.5f, 0.7f}, {0.1f, 0.2f, 0.3f, 1.f}, {0.1f, 0.2f, 0.3f, 1.f}},
                             // Nothing on either side: the colour stays, the alpha is 0.
                             {"hud(a, b)", {0.3f, 0.3f, 0.3f, 0.f}, {0.f, 0.f, 0.f, 0.f}, {0.3f, 0.3f, 0.3f, 0.f}},
                         });
}

// The stops sit at 0, 1/3, 2/3 and 1. The values at 1/6, 1/2 and 5/6 check the blend halfway
// between neighbours, for example (0.5, 0.5, 1) between blue and white, and the last two rows
// check that t is held at the ends.
TEST_F(GlslLibraryTest, Grad4HitsItsStops) {
    const std::string prelude =
        "vec4 g4(float t) {\n"
        "    return vec4(grad4(t, vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(1.0)), 0.0);\n"
        "}\n";
    ExpectCases(prelude, {
                             {"g4(a.x)", {0.f}, {}, {1.f, 0.f, 0.f, 0.f}},
                             {"g4(a.x)", {1.f / 3.f}, {}, {0.f, 1.f, 0.f, 0.f}},
                             {"g4(a.x)", {2.f / 3.f}, {}, {0.f, 0.f, 1.f, 0.f}},
                             {"g4(a.x)", {1.f}, {}, {1.f, 1.f, 1.f, 0.f}},
                             {"g4(a.x)", {1.f / 6.f}, {}, {0.5f, 0.5f, 0.f, 0.f}},
                             {"g4(a.x)", {0.5f}, {}, {0.f, 0.5f, 0.5f, 0.f}},
                             {"g4(a.x)", {5.f / 6.f}, {}, {0.5f, 0.5f, 1.f, 0.f}},
                             {"g4(a.x)", {-0.5f}, {}, {1.f, 0.f, 0.f, 0.f}},
                             {"g4(a.x)", {1.5f}, {}, {1.f, 1.f, 1.f, 0.f}},
                         });
}

// The number travels as a float; even 0xFFFFFF is below 2^24 and arrives exactly. 0x123456 has
// three different bytes, so swapped channels would show.
TEST_F(GlslLibraryTest, HexReadsRedGreenBlueBytes) {
    ExpectCases(
        "", {
                {"vec4(hex(int(a.x)), 0.0)", {float(0xFF8000)}, {}, {1.f, 128.f / 255.f, 0.f, 0.f}},
                {"vec4(hex(int(a.x)), 0.0)", {float(0x123456)}, {}, {0x12 / 255.f, 0x34 / 255.f, 0x56 / 255.f, 0.f}},
                {"vec4(hex(int(a.x)), 0.0)", {0.f}, {}, {0.f, 0.f, 0.f, 0.f}},
                {"vec4(hex(int(a.x)), 0.0)", {float(0xFFFFFF)}, {}, {1.f, 1.f, 1.f, 0.f}},
            });
}

// --- hashes and noise ------------------------------------------------------------------------

// The hashes multiply fractions up to a few thousand before the last fract, so a rounding
// difference of one ulp there moves the result by about 1e-3.
constexpr float kHashTolerance = 4e-3f;

TEST_F(GlslLibraryTest, HashesFollowTheirFormulas) {
    struct Hash {
        const char* expr;
        V4 (*reference)(float, float);
    };
    // Lambdas without captures convert to plain function pointers, so they fit beside the named
    // references. They are needed where the reference returns one float, not a V4.
    const Hash hashes[] = {
        {"vec4(hash11(a.x), 0.0, 0.0, 0.0)",
         [](float x, float) {
             return V4{Hash11(x), 0.f, 0.f, 0.f};
         }},
        {"vec4(hash21(a.xy), 0.0, 0.0, 0.0)",
         [](float x, float y) {
             return V4{Hash21(x, y), 0.f, 0.f, 0.f};
         }},
        {"vec4(hash22(a.xy), 0.0, 0.0)", &Hash22},
        {"vec4(hash32(a.xy), 0.0)", &Hash32},
    };
    // Each hash gets a render of its own. Its ten cases share one expression, so the program holds
    // a single branch and only the inputs differ.
    for (const Hash& h : hashes) {
        SCOPED_TRACE(h.expr);
        std::vector<Case> cases;
        for (const auto& p : kPoints)
            cases.push_back({h.expr, {p[0], p[1]}, {}, h.reference(p[0], p[1]), kHashTolerance, true});
        ExpectCases("", cases);
    }
}

TEST_F(GlslLibraryTest, VnoiseAtIntegerPointsIsHash21) {
    const float points[][2] = {{0.f, 0.f}, {1.f, 0.f}, {5.f, -3.f}, {17.f, 3.f}, {-8.f, -9.f}, {100.f, 200.f}};
    std::vector<Case> cases;
    for (const auto& p : points) {
        // One expected value serves two components, because at a whole-number point both
        // expressions must give the same hash.
        const float h = Hash21(p[0], p[1]);
        cases.push_back(
            {"vec4(vnoise(a.xy), hash21(a.xy), 0.0, 0.0)", {p[0], p[1]}, {}, {h, h, 0.f, 0.f}, kHashTolerance, true});
    }
    const std::vector<V4> out = ExpectCases("", cases);
    // Both numbers come from the same pixel, so rounding differences between CPU and GPU play no
    // part and they can be compared for exact equality. The blend weights are 0 here and must
    // leave the corner value untouched.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].x, out[i].y) << "point " << i;
}

TEST_F(GlslLibraryTest, Fbm2StaysInRangeAndFollowsItsOctaves) {
    const int n = 32;
    // The sample points run from (0.5 − 16) × 3.7 = −57.35 to 57.35 on each axis, which covers
    // negative coordinates as well.
    const std::vector<V4> out =
        Render("void main() { fragColor = vec4(fbm2((gl_FragCoord.xy - 16.0) * 3.7)); }\n", n, n);
    // Started at the opposite ends of the range, so the first value read replaces or equals both.
    float lo = 1.f, hi = 0.f;
    int matching = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float v = out[static_cast<size_t>(y) * n + x].x;
            ASSERT_GE(v, 0.f) << x << ", " << y;
            ASSERT_LE(v, 1.f) << x << ", " << y;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            // A fragment's coordinate is the pixel centre, hence the extra 0.5 in the CPU call.
            matching += std::fabs(v - Fbm2((static_cast<float>(x) + 0.5f - 16.f) * 3.7f, (static_cast<float>(y) + 0.5f - 16.f) * 3.7f)) < 2e-3f ? 1 : 0;
        }
    }
    // Staying within 0..1 would also be true of a constant; the two limits demand real contrast.
    EXPECT_LT(lo, 0.3f);
    EXPECT_GT(hi, 0.7f);
    // The later octaves hash coordinates in the hundreds, where one rounding step more or less
    // can carry a hash across a whole number; the few points hit by that differ in one lattice
    // value. Any error in the octave arithmetic would move nearly every point.
    EXPECT_GE(matching, n * n * 97 / 100) << "points matching the CPU octaves";
}

// --- coordinates -------------------------------------------------------------------------------

TEST_F(GlslLibraryTest, AspectSpaceAndRotation) {
    const float aspect = 1920.f / 1080.f;
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // Uses the 1920 × 1080 set in SetUp, an aspect of about 1.778. toP multiplies x by it and toUV
    // divides, so 0.5 becomes about 0.889 or 0.281 while y stays. PX is one pixel of the height,
    // 1/1080.
    ExpectCases(
        "",
        {
            {"vec4(toP(a.xy), toUV(a.xy))", {0.5f, 0.25f}, {}, {0.5f * aspect, 0.25f, 0.5f / aspect, 0.25f}},
            {"vec4(toUV(toP(a.xy)), 0.0, 0.0)", {0.3f, 0.7f}, {}, {0.3f, 0.7f, 0.f, 0.f}},
            {"vec4(ASPECT(), PX(), 0.0, 0.0)", {}, {}, {aspect, 1.f / 1080.f, 0.f, 0.f}},
            // Counter-clockwise: x turns into y, y into −x.
            {"vec4(rot2(a.x) * b.xy, 0.0, 0.0)", {kPi / 2.f}, {1.f, 0.f}, {0.f, 1.f, 0.f, 0.f}},
            {"vec4(rot2(a.x) * b.xy, 0.0, 0.0)", {kPi / 2.f}, {0.f, 1.f}, {-1.f, 0.f, 0.f, 0.f}},
            {"vec4(rot2(a.x) * b.xy, 0.0, 0.0)", {0.5f}, {2.f, 3.f}, {2.f * c - 3.f * s, 2.f * s + 3.f * c, 0.f, 0.f}},
        });
}

// A height of 0 has to count as 1: the aspect becomes 100 / 1, a pixel is 1 and x = 0.5 maps to
// 50, all finite.
TEST_F(GlslLibraryTest, AspectGuardsAZeroHeight) {
    SetUniform("resolution", 100.f, 0.f);
    ExpectCases("", {
                        {"vec4(ASPECT(), PX(), toP(a.xy))", {0.5f, 0.5f}, {}, {100.f, 1.f, 50.f, 0.5f}},
                    });
}

// --- input, mask and accessors -------------------------------------------------------------------

// Premultiplied input texels, one per column, and what maskAt and srcRGB make of them.
struct MaskTexel {
    V4 pm;
    float straightGrey;  // every texel is grey, so srcRGB is (g, g, g)
    float luma;          // maskAt in "Luma Key" with Luma_Key 0.12
};

// The luma column follows a smoothstep from 0.08 to 0.16, the key ± 0.04. In the last row the
// straight grey is 0.025 / 0.25 = 0.1, a quarter up the ramp, which gives 0.0625 × 2.5 = 0.15625.
// Keying on the premultiplied 0.025 would give 0.
const MaskTexel kMaskTexels[] = {
    {{0.f, 0.f, 0.f, 0.f}, 0.f, 0.f},           // fully transparent
    {{0.08f, 0.08f, 0.08f, 1.f}, 0.08f, 0.f},   // bottom of the key ramp
    {{0.12f, 0.12f, 0.12f, 1.f}, 0.12f, 0.5f},  // middle
    {{0.16f, 0.16f, 0.16f, 1.f}, 0.16f, 1.f},   // top
    {{0.1f, 0.1f, 0.1f, 0.5f}, 0.2f, 1.f},      // keyed on the straight colour
    {{0.025f, 0.025f, 0.025f, 0.25f}, 0.1f, 0.15625f},
};

TEST_F(GlslLibraryTest, MaskAtHonoursScopeAndMaskSource) {
    const int n = static_cast<int>(std::size(kMaskTexels));
    std::vector<V4> texels;
    for (const MaskTexel& t : kMaskTexels) texels.push_back(t.pm);
    // One texel per output column and nearest filtering, so pixel i sees texel i unblended.
    BindTexture(kInputUnit, "inputTexture", MakeTexture(n, 1, texels, GL_NEAREST));
    SetFloat("Luma_Key", 0.12f);

    enum class Expect { One, Alpha, Luma };
    // With Scope 0 the mask is 1 whatever the source. Otherwise the source is a float standing for
    // a choice: 0.6 and 1.4 must both count as 1, and 2 behaves like 0 and takes the alpha.
    const struct {
        float scope, maskSource;
        Expect expect;
    } modes[] = {
        {0.f, 0.f, Expect::One},   {0.f, 1.f, Expect::One},   {1.f, 0.f, Expect::Alpha}, {1.f, 1.f, Expect::Luma},
        {1.f, 0.6f, Expect::Luma}, {1.f, 1.4f, Expect::Luma}, {1.f, 2.f, Expect::Alpha},
    };
    const std::string body =
        "void main() {\n"
        "    vec2 uv = gl_FragCoord.xy / vec2(textureSize(inputTexture, 0));\n"
        "    fragColor = vec4(srcRGB(uv), maskAt(uv));\n"
        "}\n";
    for (const auto& mode : modes) {
        SCOPED_TRACE(testing::Message() << "Scope " << mode.scope << ", Mask_Source " << mode.maskSource);
        // Replaces the values of the previous turn; the texture and Luma_Key registered above stay
        // in force for all modes.
        SetFloat("Scope", mode.scope);
        SetFloat("Mask_Source", mode.maskSource);
        const std::vector<V4> out = Render(body, n, 1);
        for (int i = 0; i < n; ++i) {
            const MaskTexel& t = kMaskTexels[i];
            // Alpha mode expects the texel's own alpha, Luma mode the value worked out in the
            // table.
            const float mask = mode.expect == Expect::One ? 1.f : mode.expect == Expect::Alpha ? t.pm.w : t.luma;
            EXPECT_NEAR(out[i].w, mask, 1e-4f) << "texel " << i;
            EXPECT_NEAR(out[i].x, t.straightGrey, 1e-5f) << "texel " << i;
        }
    }
}

// A 4 × 4 texture whose texels all differ; `offset` tells the textures apart.
std::vector<V4> Numbered(float offset) {
    // x depends on the column, y on the row, z on both, and alpha on the texture alone, so a wrong
    // texel and a wrong texture can be told apart. With offset 0.2, texel (3, 1) is (0.5, 0.3,
    // 0.27, 0.8).
    std::vector<V4> texels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            texels.push_back({offset + static_cast<float>(x) * 0.1f, offset + static_cast<float>(y) * 0.1f,
                              offset + static_cast<float>(x + 4 * y) * 0.01f, 1.f - offset});
    return texels;
}
// Row 0 is the bottom row, as in the upload. Both coordinates must lie in 0..3; nothing checks
// them.
V4 TexelOf(const std::vector<V4>& t, int x, int y) { return t[static_cast<size_t>(y) * 4 + x]; }

// The textures mirror outside 0..1, so only the accessors' own clamping gives the border value
// there; at exactly 0 and 1 mirroring reads the edge texels like the framework's clamp-to-edge.
TEST_F(GlslLibraryTest, AccessorsClampTheirCoordinate) {
    const std::vector<V4> input = Numbered(0.f), mask = Numbered(0.2f), motion = Numbered(0.4f), phys = Numbered(0.6f);
    BindTexture(kInputUnit, "inputTexture", MakeTexture(4, 4, input, GL_LINEAR, GL_MIRRORED_REPEAT));
    BindTexture(kMaskUnit, "maskField", MakeTexture(4, 4, mask, GL_LINEAR, GL_MIRRORED_REPEAT));
    BindTexture(kMotionUnit, "motionField", MakeTexture(4, 4, motion, GL_LINEAR, GL_MIRRORED_REPEAT));
    BindTexture(kPhysUnit, "physField", MakeTexture(4, 4, phys, GL_LINEAR, GL_MIRRORED_REPEAT));
    // Columns: the accessor; rows: where it samples.
    const std::string body =
        "vec4 access(int which, vec2 p) {\n"
        "    if (which == 0) return field(p);\n"
        "    if (which == 1) return srcPM(p);\n"
        "    if (which == 2) return motionAt(p);\n"
        "    return vec4(bodyVel(p), inertiaD(p));\n"
        "}\n"
        "void main() {\n"
        "    ivec2 at = ivec2(gl_FragCoord.xy);\n"
        "    vec2 p = at.y == 0 ? vec2(-0.5, 1.5) : at.y == 1 ? vec2(0.0, 1.0) : vec2(2.0, -3.0);\n"
        "    fragColor = access(at.x, p);\n"
        "}\n";
    // One render covers all twelve combinations of four accessors and three sample points.
    const std::vector<V4> out = Render(body, 4, 3);
    // The order must match the branches of access() in the shader, since the same index selects
    // the branch, the texture and the name.
    const std::vector<V4>* textures[] = {&mask, &input, &motion, &phys};
    const char* names[] = {"field", "srcPM", "motionAt", "bodyVel, inertiaD"};
    // Clamping takes (−0.5, 1.5) to (0, 1), the top-left texel (0, 3), and (2, −3) to (1, 0), the
    // bottom-right texel (3, 0). Without it, mirroring would read from the middle of the texture.
    const struct {
        const char* where;
        int row, texelX, texelY;
    } points[] = {{"(-0.5, 1.5)", 0, 0, 3}, {"(0, 1)", 1, 0, 3}, {"(2, -3)", 2, 3, 0}};
    for (int which = 0; which < 4; ++which) {
        for (const auto& p : points) {
            const V4 got = out[static_cast<size_t>(p.row) * 4 + which];
            // The last accessor joins two results: bodyVel must return x and y of the texel and
            // inertiaD z and w, both as stored. Inertia is not set in this test, so inertiaD may
            // not depend on it.
            const V4 want = TexelOf(*textures[which], p.texelX, p.texelY);
            EXPECT_NEAR(got.x, want.x, 1e-6f) << names[which] << " at " << p.where;
            EXPECT_NEAR(got.y, want.y, 1e-6f) << names[which] << " at " << p.where;
            EXPECT_NEAR(got.z, want.z, 1e-6f) << names[which] << " at " << p.where;
            EXPECT_NEAR(got.w, want.w, 1e-6f) << names[which] << " at " << p.where;
        }
    }
}

// The input texture may be larger than the picture: srcPM clamps in picture uv, scales, and
// stops half a texel inside the picture so the padding beyond it never blends in.
TEST_F(GlslLibraryTest, SrcPMClampsInsideTheVisiblePart) {
    const std::vector<V4> input = Numbered(0.f);
    BindTexture(kInputUnit, "inputTexture", MakeTexture(4, 4, input));
    // The picture is now the lower-left 2 × 2 texels of the 4 × 4 texture. In the second case 0.25
    // × 0.5 = 0.125 is exactly the centre of texel (0, 0), so linear filtering blends nothing in.
    SetUniform("maxUV", 0.5f, 0.5f);
    // (−0.5, 1.5) → (0, 1) × maxUV = texture (0, 0.5), pulled in to the centre of the picture's
    // top-left texel (0, 1); row 2 lies outside the picture.
    ExpectCases("", {
                        {"srcPM(a.xy)", {-0.5f, 1.5f}, {}, TexelOf(input, 0, 1), 1e-5f},
                        {"srcPM(a.xy)", {0.25f, 0.25f}, {}, TexelOf(input, 0, 0), 1e-5f},
                    });
}

// --- safe math -----------------------------------------------------------------------------------

TEST_F(GlslLibraryTest, SmoothstepHandlesEqualEdgesAndFallingRamps) {
    // The float, float-with-vector and all-vector overloads must agree.
    const std::string expr =
        "vec4(smoothstep(a.x, a.y, a.z), smoothstep(a.x, a.y, vec2(a.z)).y, "
        "smoothstep(vec3(a.x), vec3(a.y), vec3(a.z)).z, smoothstep(vec4(a.x), vec4(a.y), vec4(a.z)).w)";
    // Edges 0 and 1e-21 count as equal and give a step. Rows with a = 1 and b = 0 run downwards: x
    // = 1.5 lies before the start and gives 0, x = −1 lies past the end and gives 1.
    const struct {
        float a, b, x, expected;
    } rows[] = {
        {0.5f, 0.5f, 0.49f, 0.f},    {0.5f, 0.5f, 0.5f, 1.f},     {0.5f, 0.5f, 0.51f, 1.f}, {0.f, 1e-21f, 0.f, 1.f},
        {0.f, 1e-21f, -1.f, 0.f},    {0.f, 1.f, 0.25f, 0.15625f}, {0.f, 1.f, 0.5f, 0.5f},   {0.f, 1.f, 2.f, 1.f},
        {1.f, 0.f, 0.25f, 0.84375f}, {1.f, 0.f, 1.5f, 0.f},       {1.f, 0.f, -1.f, 1.f},    {0.08f, 0.16f, 0.12f, 0.5f},
    };
    std::vector<Case> cases;
    for (const auto& r : rows)
        cases.push_back({expr, {r.a, r.b, r.x}, {}, {r.expected, r.expected, r.expected, r.expected}, 1e-5f});
    ExpectCases("", cases);
}

TEST_F(GlslLibraryTest, NormalizeOfZeroVectorsFallsBack) {
    // The fallback depends on the size: a zero vec3 becomes (0, 0, 1), while vec2 and vec4 stay
    // zero. The ordinary vectors in the last rows make sure the guard leaves them alone, (3, 4)
    // giving (0.6, 0.8).
    ExpectCases("", {
                        {"vec4(normalize(a.xy), 0.0, 0.0)", {}, {}, {0.f, 0.f, 0.f, 0.f}},
                        {"vec4(normalize(a.xyz), 0.0)", {}, {}, {0.f, 0.f, 1.f, 0.f}},
                        {"normalize(a)", {}, {}, {0.f, 0.f, 0.f, 0.f}},
                        // The length of a vector this short is zero in single precision.
                        {"vec4(normalize(a.xyz), 0.0)", {1e-25f, 0.f, 0.f}, {}, {0.f, 0.f, 1.f, 0.f}},
                        {"vec4(normalize(a.xy), 0.0, 0.0)", {3.f, 4.f}, {}, {0.6f, 0.8f, 0.f, 0.f}},
                        {"vec4(normalize(a.xyz), 0.0)", {0.f, 0.f, -2.f}, {}, {0.f, 0.f, -1.f, 0.f}},
                        {"normalize(a)", {1.f, 1.f, 1.f, 1.f}, {}, {0.5f, 0.5f, 0.5f, 0.5f}},
                    });
}

TEST_F(GlslLibraryTest, PowSqrtLogAndAtanAreDefinedEverywhere) {
    // Logarithms of zero and of negative numbers are expected to equal the logarithm of 1e-30, a
    // finite floor.
    const float log1e30 = std::log(1e-30f), log2of1e30 = std::log2(1e-30f);
    // Bases of zero or below behave like a tiny positive number: pow(−2, 2) is 0, not 4, and
    // pow(0, −1) is about 1e30, scaled by 1e-30 so that it can be compared with 1. atan of two
    // values near zero gives 0, yet (0, −1) must still give π.
    ExpectCases(
        "",
        {
            {"vec4(pow(a.x, a.y))", {0.f, 2.f}, {}, {0.f, 0.f, 0.f, 0.f}, 1e-6f},
            {"vec4(pow(a.x, a.y)) * 1e-30", {0.f, -1.f}, {}, {1.f, 1.f, 1.f, 1.f}, 1e-3f},
            {"vec4(pow(a.x, a.y))", {-2.f, 2.f}, {}, {0.f, 0.f, 0.f, 0.f}, 1e-6f},
            {"vec4(pow(a.x, a.y))", {2.f, 3.f}, {}, {8.f, 8.f, 8.f, 8.f}, 1e-4f},
            {"pow(a, b)", {0.f, 4.f, 9.f, -1.f}, {2.f, 0.5f, 0.5f, 1.f}, {0.f, 2.f, 3.f, 0.f}, 1e-4f},
            {"vec4(pow(a.xy, b.xy), pow(a.zw, b.zw))",
             {0.f, 4.f, 9.f, -1.f},
             {2.f, 0.5f, 0.5f, 1.f},
             {0.f, 2.f, 3.f, 0.f},
             1e-4f},
            {"vec4(pow(a.xyz, b.xyz) * vec3(1e-30, 1.0, 1.0), 0.0)",
             {0.f, 4.f, 9.f},
             {-1.f, 0.5f, 0.5f},
             {1.f, 2.f, 3.f, 0.f},
             1e-3f},
            {"vec4(sqrt(a.x), sqrt(a.yzw))", {-1.f, 4.f, 0.f, -0.f}, {}, {0.f, 2.f, 0.f, 0.f}},
            {"vec4(sqrt(a.xy), sqrt(a.zw))", {-4.f, 9.f, 0.25f, -1e-6f}, {}, {0.f, 3.f, 0.5f, 0.f}},
            {"vec4(log(a.x), log(a.yzw))", {0.f, 1.f, std::exp(1.f), -5.f}, {}, {log1e30, 0.f, 1.f, log1e30}, 1e-3f},
            {"vec4(log2(a.x), log2(a.yzw))", {0.f, 8.f, 0.5f, -1.f}, {}, {log2of1e30, 3.f, -1.f, log2of1e30}, 1e-3f},
            {"vec4(atan(a.x, a.y), atan(a.z), 0.0, 0.0)", {0.f, 0.f, 1.f}, {}, {0.f, kPi / 4.f, 0.f, 0.f}, 1e-5f},
            {"vec4(atan(a.x, a.y), atan(a.z), 0.0, 0.0)", {1e-21f, -1e-21f, 0.f}, {}, {0.f, 0.f, 0.f, 0.f}},
            {"vec4(atan(a.x, a.y), atan(a.z), 0.0, 0.0)",
             {1.f, 0.f, -1.f},
             {},
             {kPi / 2.f, -kPi / 4.f, 0.f, 0.f},
             1e-5f},
            {"vec4(atan(a.x, a.y), atan(a.z), 0.0, 0.0)", {0.f, -1.f, 0.f}, {}, {kPi, 0.f, 0.f, 0.f}, 1e-5f},
        });
}

// --- 3D relief and body motion --------------------------------------------------------------------

// An 8 × 8 mask field read with exact texel lookups (nearest filtering, samples at texel centres).
class Vol3DTest : public GlslLibraryTest {
protected:
    // With a power of two, texel centres such as 2.5 / 8 = 0.3125 are exact floats, so lookups
    // land where the reference expects.
    static constexpr int kSize = 8;

    void UseField(const std::vector<V4>& texels) {
        // The CPU copy and the texture must be the same data, because At() reads this copy to
        // predict what the shader fetches.
        field_ = texels;
        BindTexture(kMaskUnit, "maskField", MakeTexture(kSize, kSize, texels, GL_NEAREST));
        SetUniform("fieldTexel", 1.f / kSize, 1.f / kSize);
    }
    // Has no bounds check. Vol3DRef reads two texels to every side, so it may only be called for x
    // and y from 2 to 5.
    V4 At(int x, int y) const { return field_[static_cast<size_t>(y) * kSize + x]; }
    static V4 UvOf(int x, int y) { return {(static_cast<float>(x) + 0.5f) / kSize, (static_cast<float>(y) + 0.5f) / kSize}; }

    // The relief lighting at the centre of texel (x, y); the gradients reach two texels away.
    void Vol3DRef(const float col[3], int x, int y, float amt, float out[3]) const {
        for (int k = 0; k < 3; ++k) out[k] = col[k];
        // Below this amount the colour passes through untouched, and no neighbour is read.
        if (amt <= 0.001f) return;
        const V4 F = At(x, y), x1 = At(x + 2, y), x0 = At(x - 2, y), y1 = At(x, y + 2), y0 = At(x, y - 2);
        const auto height = [](const V4& f) { return 0.65f * f.z + 0.35f * f.y; };
        // The w channel adds to the slope only where the centre texel's x reaches 0.2; the other
        // two gradients count everywhere.
        const float inside = F.x < 0.2f ? 0.f : 1.f;
        const float gB[2] = {height(x1) - height(x0), height(y1) - height(y0)};
        const float gL[2] = {(x1.w - x0.w) * inside, (y1.w - y0.w) * inside};
        const float gM[2] = {x1.x - x0.x, y1.x - y0.x};
        // The normal leans against the slope. With no gradient it is (0, 0, 1), the flat case the
        // terms below are balanced around.
        float N[3] = {-(gB[0] * 7.f + gM[0] * 1.2f + gL[0] * 1.8f), -(gB[1] * 7.f + gM[1] * 1.2f + gL[1] * 1.8f), 1.f};
        Normalize(N);
        float Ld[3] = {-0.45f, 0.55f, 0.7f};
        Normalize(Ld);
        float H[3] = {Ld[0], Ld[1], Ld[2] + 1.f};
        Normalize(H);
        // Diffuse light and highlight of a flat surface. Dividing by the first and subtracting the
        // second makes a flat area come out with dif = 1 and no highlight, so only relief changes
        // the colour.
        const float flatD = 0.3f + 1.f * Ld[2];
        const float flatS = std::pow(H[2], 40.f);
        const float dif = (0.3f + 1.f * Clamp01(Dot(N, Ld))) / flatD;
        const float rim = std::pow(std::max(1.f - Clamp01(N[2]), 1e-30f), 1.6f);
        const float spc = std::max(std::pow(std::max(Clamp01(Dot(N, H)), 1e-30f), 40.f) - flatS, 0.f);
        // Darkens where F.z is low: the factor is 0.55 at 0 and reaches 1 from 0.6 upwards. This
        // one does act on flat areas.
        const float ao = 0.55f + 0.45f * SmoothstepRef(0.f, 0.6f, F.z);
        // Fades the effect out where the field is empty: nothing at or below 0.02, full strength
        // from 0.25. With x and y both 0 the colour stays as it was, whatever the light terms say.
        const float weight = amt * SmoothstepRef(0.02f, 0.25f, F.x + F.y * 0.5f);
        for (int k = 0; k < 3; ++k) {
            const float lit = col[k] * dif * ao + (col[k] * 0.6f + 0.4f) * rim * 0.7f + spc * 0.55f;
            out[k] = Mix(col[k], lit, weight);
        }
    }

private:
    static float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static void Normalize(float v[3]) {
        const float l = std::sqrt(Dot(v, v));
        // Same fallback as the shader's vec3 case: too short a vector becomes (0, 0, 1).
        for (int k = 0; k < 3; ++k) v[k] = l > 1e-20f ? v[k] / l : (k == 2 ? 1.f : 0.f);
    }
    std::vector<V4> field_;
};

TEST_F(Vol3DTest, FlatFieldLeavesTheColourUnchanged) {
    // The first two fields have z of at least 0.6, so neither slope nor darkening acts. The last
    // two have a lower z, which would darken, but x and y are 0 and so the weight is 0.
    const V4 fields[] = {{1.f, 1.f, 0.8f, 0.4f}, {1.f, 1.f, 0.6f, 0.9f}, {0.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.3f, 0.5f}};
    for (const V4& f : fields) {
        SCOPED_TRACE(testing::Message() << "field (" << f.x << ", " << f.y << ", " << f.z << ", " << f.w << ")");
        UseField(std::vector<V4>(kSize * kSize, f));
        std::vector<Case> cases;
        for (float amt : {0.f, 0.5f, 1.f}) {
            cases.push_back({"vec4(vol3D(b.rgb, a.xy, a.z), 0.0)",
                             {0.3f, 0.6f, amt},
                             {0.2f, 0.5f, 0.9f},
                             {0.2f, 0.5f, 0.9f, 0.f},
                             1e-5f});
            cases.push_back({"vec4(vol3D(b.rgb, a.xy, a.z), 0.0)",
                             {0.9f, 0.1f, amt},
                             {1.f, 0.f, 0.f},
                             {1.f, 0.f, 0.f, 0.f},
                             1e-5f});
        }
        ExpectCases("", cases);
    }
}

TEST_F(Vol3DTest, ReliefFollowsTheFieldGradients) {
    std::vector<V4> texels;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // Each channel is its own wave within 0..1, with different directions and steps, so
            // its gradient cannot stand in for another's in the reference. x swings between 0.05
            // and 0.95, crossing the 0.2 limit for the w gradient.
            texels.push_back({0.5f + 0.45f * std::sin(fx * 0.9f + fy * 0.4f), 0.5f + 0.4f * std::cos(fx * 0.5f - fy * 0.7f),
                              0.5f + 0.45f * std::sin(fx * 0.3f + fy * 1.1f),
                              0.5f + 0.3f * std::cos(fx * 1.3f + fy * 0.2f)});
        }
    }
    UseField(texels);
    const float col[3] = {0.2f, 0.5f, 0.9f};
    std::vector<Case> cases;
    // Keeps to texels 2 to 5, so every lookup two texels away stays inside the field and no edge
    // behaviour enters the comparison.
    for (int y = 2; y < kSize - 2; ++y) {
        for (int x = 2; x < kSize - 2; ++x) {
            for (float amt : {0.f, 0.6f, 1.f}) {
                float ref[3];
                Vol3DRef(col, x, y, amt, ref);
                const V4 uv = UvOf(x, y);
                cases.push_back({"vec4(vol3D(b.rgb, a.xy, a.z), 0.0)",
                                 {uv.x, uv.y, amt},
                                 {col[0], col[1], col[2]},
                                 {ref[0], ref[1], ref[2], 0.f},
                                 1e-4f});
                // The premultiplied form shades the straight colour and keeps the alpha.
                const float alpha = 0.5f;
                // The colour goes in multiplied by 0.5 and must come out as the straight reference
                // times 0.5. Shading the premultiplied colour directly would miss that, since rim
                // and highlight add terms that do not scale with the colour.
                cases.push_back({"vol3DPM(vec4(b.rgb * b.a, b.a), a.xy, a.z)",
                                 {uv.x, uv.y, amt},
                                 {col[0], col[1], col[2], alpha},
                                 {ref[0] * alpha, ref[1] * alpha, ref[2] * alpha, alpha},
                                 1e-4f});
            }
        }
    }
    const std::vector<V4> out = ExpectCases("", cases);
    // The field is not flat, so the lighting must have changed the colour somewhere.
    float change = 0.f;
    // Cases were added in pairs, so even entries are the straight results; the odd ones are scaled
    // by alpha and would differ from col even without lighting.
    for (size_t i = 0; i < out.size(); i += 2) change = std::max(change, std::fabs(out[i].z - col[2]));
    EXPECT_GT(change, 0.05f);
}

TEST_F(GlslLibraryTest, BodyMotionInAspectSpace) {
    // All four texels are equal, so filtering and border handling cannot influence the numbers.
    const std::vector<V4> phys(4, V4{1.f, 1.f, 0.01f, -0.02f});
    BindTexture(kPhysUnit, "physField", MakeTexture(2, 2, phys));
    const float aspect = 16.f / 9.f;
    SetUniform("resolution", 1920.f, 1080.f);
    // The velocity must be the same for all three values, 1.6 per stored unit with x stretched by
    // the aspect. Only the offset scales: at 1.5 it is 0.01 × 1.778 × 1.5, about 0.0267, in x and
    // −0.03 in y, and at 0 it vanishes.
    for (float inertia : {0.f, 1.f, 1.5f}) {
        SCOPED_TRACE(testing::Message() << "Inertia " << inertia);
        SetFloat("Inertia", inertia);
        ExpectCases("", {
                            {"vec4(bodyVelP(a.xy), inertiaP(a.xy))",
                             {0.5f, 0.5f},
                             {},
                             {1.6f * aspect, 1.6f, 0.01f * aspect * inertia, -0.02f * inertia},
                             1e-5f},
                            // Outside the picture the border values apply.
                            {"vec4(bodyVelP(a.xy), inertiaP(a.xy))",
                             {-3.f, 4.f},
                             {},
                             {1.6f * aspect, 1.6f, 0.01f * aspect * inertia, -0.02f * inertia},
                             1e-5f},
                        });
    }
}

}  // namespace
