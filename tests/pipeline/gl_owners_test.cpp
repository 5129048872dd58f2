// Owners of GL names and the frame's binding shadow: a name released in the middle of a frame
// and handed out again by GL is bound for the new object, never skipped as "already bound";
// an owner moves its names and leaves the source empty; an owner destroyed while still
// holding a name says so in one line.
#include <GL/glew.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "framework/gl/gl_names.h"
#include "framework/gl/quad.h"
#include "framework/glsl/texts.h"
#include "framework/gl/shader_program.h"
#include "framework/gl/frame_state.h"
#include "pipeline/probe_effect.h"
#include "framework/gl/render_target.h"

namespace {

using probe::PipelineTest;

// Mesa hands a deleted name out again only when asked to (drivers of other makers do it by
// default); read when this process creates its first context. Every case of this executable
// runs with it, so the whole pipeline meets reused names.
const bool kNamesReused = [] { return setenv("force_gl_names_reuse", "true", 0) == 0; }();

template <typename F>
std::string LogOf(F&& run) {
    ::testing::internal::CaptureStdout();
    run();
    return ::testing::internal::GetCapturedStdout();
}

GLint Bound(GLenum query) {
    GLint name = 0;
    glGetIntegerv(query, &name);
    return name;
}

// One kind of GL name: how a test makes an owner of it, binds it through the shadow and asks
// GL what is bound.
struct NameKindCase {
    const char* kind;
    // Creates the owner's object; returns its name.
    std::function<GLuint(int generation)> create;
    std::function<void()> release;
    std::function<void(FrameState&, GLuint)> bind;
    std::function<GLint()> bound;
    // Whether this driver gives the second object the first one's name. A program deleted
    // while current stays alive until it is not, and vertex array names are not reused by
    // the driver the tests run on: for them the case checks the binding only.
    bool sameName;
};

class GLOwnersTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        diagnostics::FailureLatch failures;
        ASSERT_TRUE(AllocateTarget(canvas_, "canvas", 8, 8, GL_RGBA8, false, failures));
    }
    void TearDown() override {
        canvas_.Release();
        target_.Release();
        quad_.Release();
        program_.Release();
        PipelineTest::TearDown();
    }

    // A program of its own text per generation, so the program cache never hands back the
    // released one.
    GLuint CompileProgram(int generation) {
        const std::string fragment = std::string("#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = vec4(") +
                                     std::to_string(generation) + ".0); }\n";
        return program_.Compile(kPassThroughVS, fragment.c_str()) ? program_.program() : 0;
    }

    RenderTarget canvas_;  // where the vertex array case draws
    RenderTarget target_;
    ffgl::Quad quad_;
    ShaderProgram program_;
};

TEST_F(GLOwnersTest, ANameReleasedAndHandedOutAgainIsBoundByTheNextPass) {
    ASSERT_TRUE(kNamesReused);
    constexpr int kUnit = 3;
    diagnostics::FailureLatch failures;
    auto newTarget = [&](int) {
        return AllocateTarget(target_, "probe", 4, 4, GL_RGBA8, false, failures);
    };
    const NameKindCase cases[] = {
        {"program", [&](int g) { return CompileProgram(g); }, [&] { program_.Release(); },
         [](FrameState& s, GLuint name) { s.UseProgram(name); }, [] { return Bound(GL_CURRENT_PROGRAM); }, false},
        {"framebuffer", [&](int g) { return newTarget(g) ? target_.framebuffer() : 0u; }, [&] { target_.Release(); },
         [](FrameState& s, GLuint name) { s.BindFramebuffer(name); },
         [] { return Bound(GL_DRAW_FRAMEBUFFER_BINDING); }, true},
        {"texture", [&](int g) { return newTarget(g) ? target_.texture() : 0u; }, [&] { target_.Release(); },
         [](FrameState& s, GLuint name) { s.BindTexture(kUnit, name); },
         [] {
             const GLint active = Bound(GL_ACTIVE_TEXTURE);
             glActiveTexture(GL_TEXTURE0 + kUnit);
             const GLint name = Bound(GL_TEXTURE_BINDING_2D);
             glActiveTexture(static_cast<GLenum>(active));
             return name;
         },
         true},
        {"vertex array", [&](int) { return quad_.Initialise() ? quad_.vertexArray() : 0u; }, [&] { quad_.Release(); },
         [&](FrameState& s, GLuint name) {
             s.BindFramebuffer(canvas_.framebuffer());
             s.Viewport(0, 0, 8, 8);
             s.DrawQuad(name, "owners test");
         },
         [] { return Bound(GL_VERTEX_ARRAY_BINDING); }, false},
    };
    // The vertex array case draws with a program of its own.
    ShaderProgram drawProgram;
    ASSERT_TRUE(drawProgram.Compile(kPassThroughVS, "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));

    for (const NameKindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        FrameState state;
        state.Begin(0);
        if (std::string(c.kind) == "vertex array") state.UseProgram(drawProgram.program());
        const GLuint first = c.create(1);
        ASSERT_NE(first, 0u);
        c.bind(state, first);
        EXPECT_EQ(c.bound(), static_cast<GLint>(first));
        c.release();
        const GLuint second = c.create(2);
        ASSERT_NE(second, 0u);
        if (c.sameName) {
            ASSERT_EQ(second, first) << "the driver did not hand the name out again";
        }
        c.bind(state, second);
        EXPECT_EQ(c.bound(), static_cast<GLint>(second)) << "first " << first << ", second " << second;
        state.End();
        c.release();
    }
    drawProgram.Release();
}

TEST_F(GLOwnersTest, AMoveTakesTheNamesAndLeavesTheSourceEmpty) {
    diagnostics::FailureLatch failures;
    ASSERT_TRUE(AllocateTarget(target_, "probe", 4, 2, GL_RGBA16F, false, failures));
    const GLuint framebuffer = target_.framebuffer(), texture = target_.texture();
    RenderTarget moved(std::move(target_));
    EXPECT_EQ(moved.framebuffer(), framebuffer);
    EXPECT_EQ(moved.texture(), texture);
    EXPECT_EQ(moved.width(), 4);
    EXPECT_EQ(moved.format(), static_cast<GLenum>(GL_RGBA16F));
    EXPECT_FALSE(target_.HasFramebuffer());
    EXPECT_EQ(target_.texture(), 0u);
    target_ = std::move(moved);
    EXPECT_EQ(target_.framebuffer(), framebuffer);
    EXPECT_FALSE(moved.HasFramebuffer());

    ASSERT_TRUE(quad_.Initialise());
    const GLuint vertexArray = quad_.vertexArray();
    ffgl::Quad movedQuad(std::move(quad_));
    EXPECT_EQ(movedQuad.vertexArray(), vertexArray);
    EXPECT_FALSE(quad_.IsReady());
    quad_ = std::move(movedQuad);

    ASSERT_NE(CompileProgram(7), 0u);
    const GLuint program = program_.program();
    ShaderProgram movedProgram(std::move(program_));
    EXPECT_EQ(movedProgram.program(), program);
    EXPECT_FALSE(program_.IsReady());
    program_ = std::move(movedProgram);
    EXPECT_EQ(program_.program(), program);
}

TEST_F(GLOwnersTest, AnOwnerDestroyedWithoutReleaseSaysSoOnce) {
    const bool wasOn = ffgl::UnreleasedChecks();
    ffgl::SetUnreleasedChecks(true);
    struct Case {
        const char* owner;
        std::function<GLuint()> leak;  // makes an owner, lets it go unreleased, returns its name
        std::function<void(GLuint)> free;
    };
    const Case cases[] = {
        {"RenderTarget",
         [] {
             RenderTarget target;
             EXPECT_TRUE(target.Create(2, 2, GL_RGBA8));
             return target.framebuffer();
         },
         [](GLuint name) {
             GLint texture = 0;
             glBindFramebuffer(GL_FRAMEBUFFER, name);
             glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                   GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
             glBindFramebuffer(GL_FRAMEBUFFER, 0);
             const GLuint t = static_cast<GLuint>(texture);
             glDeleteTextures(1, &t);
             glDeleteFramebuffers(1, &name);
         }},
        {"Quad",
         [] {
             ffgl::Quad quad;
             EXPECT_TRUE(quad.Initialise());
             return quad.vertexArray();
         },
         [](GLuint name) {
             // The buffer goes with the process's context; only the array is named by the line.
             glDeleteVertexArrays(1, &name);
         }},
        {"ShaderProgram",
         [] {
             ShaderProgram program;
             EXPECT_TRUE(program.Compile(kPassThroughVS, "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(0.5); }\n"));
             return program.program();
         },
         [](GLuint name) { glDeleteProgram(name); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        GLuint name = 0;
        const std::string log = LogOf([&] { name = c.leak(); });
        const std::string line =
            std::string(c.owner) + " destroyed without release: GL name " + std::to_string(name) + " leaked\n";
        EXPECT_EQ(log, line);
        c.free(name);
    }
    // Released owners, and moved-from ones, have nothing to say.
    const std::string quiet = LogOf([] {
        RenderTarget target;
        EXPECT_TRUE(target.Create(2, 2, GL_RGBA8));
        RenderTarget moved(std::move(target));
        moved.Release();
    });
    EXPECT_EQ(quiet, "");
    ffgl::SetUnreleasedChecks(wasOn);
}

}  // namespace
