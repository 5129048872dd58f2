// Failures a user or a developer has to be able to see: each one provoked on purpose, and the
// one log line it must produce looked for in the output.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ffgl/platform/platform.h"
#include "framework/fx_base.h"
#include "framework/glsl/texts.h"
#include "framework/gl/stage_program.h"
#include "pipeline/probe_effect.h"
#include "support/gl_fixture.h"
#include "tools/host/host.h"

namespace {

using probe::Picture;

// Everything the code under test writes to the log output while `run` runs.
template <typename F>
std::string LogOf(F&& run) {
    ::testing::internal::CaptureStdout();
    run();
    return ::testing::internal::GetCapturedStdout();
}

class FailureLinesTest : public probe::PipelineTest {};

TEST_F(FailureLinesTest, FailedCompileNamesTheProgramAndTheLatchSaysWhatIsOff) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(p.Create(probe::kSolidBlueBody, 32, 24));
    p.effect().OverrideDebrisFragment(0, "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = oops; }\n");
    p.SetParam("Material", 1.f);
    p.SetParam("Debris", 1.f);
    const Picture picture = Picture::Solid(32, 24, 0, 0, 0, 255);
    const std::string log = LogOf([&] { EXPECT_TRUE(p.Frame(picture, 0.0)); });
    EXPECT_NE(log.find("Program debris_sim: compile or link failed"), std::string::npos) << log;
    EXPECT_NE(log.find("Debris layer off until the next GL initialisation"), std::string::npos) << log;
    // Latched: the next frame neither compiles nor says it again.
    const std::string again = LogOf([&] { EXPECT_TRUE(p.Frame(picture, 1.0 / 60)); });
    EXPECT_EQ(again, "");
}

TEST_F(FailureLinesTest, FailedAllocationNamesTargetSizeAndFormat) {
    // A plugin viewport 1 wide makes the fields 480 times as tall as it is: far over any
    // driver's texture size.
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(p.Create(probe::kSolidBlueBody, 1, 100));
    const Picture picture = Picture::Solid(8, 8, 0, 0, 0, 255);
    const std::string log = LogOf([&] { EXPECT_EQ(p.FrameRaw(picture, 0.0), ffgl::kFail); });
    EXPECT_NE(log.find("Render target mask work A 480x48000 RGBA16F: allocation failed"), std::string::npos) << log;
}

// A failure that lasts is said once, however many frames run into it; once its condition has
// cleared, its return is said again.
struct LastingFailureCase {
    const char* name;
    const char* line;  // the line each onset must produce, once
    // Puts the condition in place or takes it away.
    std::function<void(probe::Probe&, bool on)> set;
    // One processing call; true when the frame succeeded.
    std::function<bool(probe::Probe&, const Picture&)> frame;
};

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(FailureLinesTest, ALastingFailureIsSaidOnceAndAgainOnlyAfterItCleared) {
    constexpr int kFrames = 100;
    auto hostFrame = [](probe::Probe& p, const Picture& picture) { return p.FrameRaw(picture, 0.0) == ffgl::kSuccess; };
    // Frames the plugin refuses before it makes a GL call, so they can be asked for with any
    // context current, or with an input that is not there.
    bool noInput = false;
    std::unique_ptr<host::GLContext> other;
    auto refusedFrame = [&](probe::Probe& p, const Picture& picture) {
        if (!noInput && !other) return hostFrame(p, picture);
        ffgl::TextureStruct texture{16, 16, 16, 16, 1};
        ffgl::TextureStruct* inputs[1] = {&texture};
        const ffgl::ProcessOpenGLStruct data{noInput ? 0u : 1u, inputs, 0};
        if (other) {
            EXPECT_TRUE(other->MakeCurrent());
        }
        const bool ok = p.effect().ProcessOpenGL(&data) == ffgl::kSuccess;
        EXPECT_TRUE(context_->MakeCurrent());
        return ok;
    };
    const LastingFailureCase cases[] = {
        // A plugin viewport 1 wide asks for fields 480 times as tall as it is.
        {"a target size the driver refuses", "Render target mask work A 480x48000 RGBA16F: allocation failed",
         [](probe::Probe& p, bool on) { p.effect().Resize(on ? ffgl::ViewportStruct{0, 0, 1, 100} : ffgl::ViewportStruct{0, 0, 32, 24}); },
         hostFrame},
        {"no input texture", "Frame refused: no input texture", [&](probe::Probe&, bool on) { noInput = on; },
         refusedFrame},
        {"a frame in another context", "Frame refused: requested in another GL context",
         [&](probe::Probe&, bool on) {
             std::string error;
             other = on ? host::GLContext::Create(&error) : nullptr;
             if (on) {
                 EXPECT_TRUE(other) << error;
             }
             EXPECT_TRUE(context_->MakeCurrent());
         },
         refusedFrame},
    };
    const Picture picture = Picture::Solid(32, 24, 0, 0, 0, 255);
    for (const LastingFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        probe::Probe& p = MakeProbe();
        ASSERT_TRUE(p.Create(probe::kSolidBlueBody, 32, 24));
        for (int onset = 0; onset < 2; ++onset) {
            c.set(p, true);
            const std::string log = LogOf([&] {
                for (int i = 0; i < kFrames; ++i) EXPECT_FALSE(c.frame(p, picture));
            });
            EXPECT_EQ(Count(log, "\n"), 1u) << log;
            EXPECT_EQ(Count(log, c.line), 1u) << log;
            c.set(p, false);
            const std::string cleared = LogOf([&] { EXPECT_TRUE(c.frame(p, picture)); });
            EXPECT_EQ(cleared, "");
        }
        testsupport::TakeGLErrors();
    }
}

struct UniformNameCase {
    const char* name;
    bool setsUp;
};

struct MaskNames {
    GLint location = -1;
};

TEST_F(FailureLinesTest, AUniformNameTheSourceDoesNotHaveFailsTheSetUp) {
    const UniformNameCase cases[] = {
        {"maskMode", true},  // used by the program
        {"maskMod", false},  // misspelt
        {"lumakey", false},  // wrong case
        {"fieldTexels", false},  // a longer name than the one declared
    };
    for (const UniformNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        StageProgram<MaskNames> program;
        bool ok = false;
        const std::string log =
            LogOf([&] { ok = program.Compile("mask", kMaskFS, {{&MaskNames::location, c.name}}, {}); });
        EXPECT_EQ(ok, c.setsUp);
        EXPECT_EQ(program.IsReady(), c.setsUp);
        const std::string line = std::string("Program mask: no uniform named \"") + c.name + "\" in its source";
        EXPECT_EQ(log.find(line) != std::string::npos, !c.setsUp) << log;
        program.Release();
    }
}

// An effect whose hook raises a GL error inside the effect pass.
class ErrorInHook : public FXBase {
public:
    ErrorInHook() { SetupEffect(probe::kSolidBlueBody, 0, 0, 0); }
    // Only -1 is a location GL ignores; any other missing location is an invalid operation.
    void BeforeMainDraw() override { glUniform1f(-2, 0.f); }
};

TEST_F(FailureLinesTest, AGLErrorInAPassIsLoggedWithThePassWhenChecksAreOn) {
    ErrorInHook effect;
    ASSERT_EQ(effect.InitGL({0, 0, 16, 16}), ffgl::kSuccess);
    host::HostTexture input;
    host::HostTarget output;
    const auto picture = testsupport::SolidPicture(16, 16, 10, 20, 30, 255);
    ASSERT_TRUE(input.Upload(picture.data(), 16, 16));
    ASSERT_TRUE(output.Create(16, 16));
    auto frame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
        glViewport(0, 0, 16, 16);
        ffgl::TextureStruct texture = input.Describe();
        ffgl::TextureStruct* inputs[1] = {&texture};
        const ffgl::ProcessOpenGLStruct data{1, inputs, output.framebuffer};
        EXPECT_EQ(effect.ProcessOpenGL(&data), ffgl::kSuccess);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    };
    const bool wasOn = FrameState::ErrorChecks();
    FrameState::SetErrorChecks(true);
    const std::string log = LogOf(frame);
    FrameState::SetErrorChecks(wasOn);
    EXPECT_NE(log.find("GL error 0x0502 in the effect pass"), std::string::npos) << log;
    EXPECT_EQ(log.find("in the mask pass"), std::string::npos) << "a pass without an error was blamed";

    FrameState::SetErrorChecks(false);
    const std::string quiet = LogOf(frame);
    FrameState::SetErrorChecks(wasOn);
    EXPECT_EQ(quiet, "");
    testsupport::TakeGLErrors();  // the unchecked frame's error
    effect.DeInitGL();
    input.Release();
    output.Release();
}

TEST_F(FailureLinesTest, SharedObjectsAreDeletedOnlyInTheirOwnContext) {
    probe::Probe& p = MakeProbe();
    ASSERT_TRUE(p.Create(probe::kSolidBlueBody, 32, 24));
    p.SetParam("Render_Scale", 3.f);  // 50%: the shared scaled target
    ASSERT_TRUE(p.Frame(Picture::Solid(32, 24, 0, 0, 0, 255), 0.0));
    const GLuint programsBefore = static_cast<GLuint>(ShaderProgram::CachedProgramCount());
    ASSERT_GT(programsBefore, 0u);

    std::string error;
    auto other = host::GLContext::Create(&error);
    ASSERT_TRUE(other) << error;
    const std::string log = LogOf([&] { p.effect().DeInitGL(); });
    EXPECT_NE(log.find("Program mask left undeleted: its GL context is not current"), std::string::npos) << log;
    EXPECT_NE(log.find("Shared render target 16x16 left undeleted: its GL context is not current"),
              std::string::npos)
        << log;
    EXPECT_EQ(testsupport::TakeGLErrors(), "") << "the other context was touched";
    other.reset();
    ASSERT_TRUE(context_->MakeCurrent());
}

}  // namespace
