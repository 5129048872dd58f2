// What a frame leaves behind in the host's GL state, and how instances share GL objects.
#include <GL/glew.h>

#include "support/gl_fixture.h"

namespace {

using testsupport::CountGLObjects;
using testsupport::PluginTest;

// Renders frames through plugin instances and checks the traces they leave: bindings and switches
// in the host's GL state, pixels outside the viewport, and GL objects still alive. State is
// checked by taking a GLStateSnapshot on either side of ProcessRaw and comparing the two. Sharing
// and leaks are checked by comparing CountGLObjects at chosen points, which works because the
// counts belong to the current context and the baselines are taken after the host's own textures
// and targets exist. The order in which instances and contexts are destroyed is therefore part of
// what is tested.
constexpr unsigned kRenderScale = 23;
constexpr unsigned kDebris = 14;
constexpr unsigned kMaterial = 17;

// The slice of GL state that a frame could disturb. Texture bindings are recorded for
// GL_TEXTURE_2D on units 0 to 15 only.
struct GLStateSnapshot {
    GLint drawFbo = 0, readFbo = 0, program = 0, activeTexture = 0, vao = 0, arrayBuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint textures[16] = {};
    GLboolean blend = 0, depth = 0, scissor = 0, stencil = 0;

    // Reading a unit's binding means making that unit active, so the active unit is queried before
    // the loop and put back after it. Otherwise the first snapshot would itself leave unit 15
    // active and change the state under test.
    static GLStateSnapshot Take() {
        GLStateSnapshot s;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFbo);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFbo);
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        for (int u = 0; u < 16; ++u) {
            glActiveTexture(GL_TEXTURE0 + u);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.textures[u]);
        }
        glActiveTexture(static_cast<GLenum>(s.activeTexture));
        s.blend = glIsEnabled(GL_BLEND);
        s.depth = glIsEnabled(GL_DEPTH_TEST);
        s.scissor = glIsEnabled(GL_SCISSOR_TEST);
        s.stencil = glIsEnabled(GL_STENCIL_TEST);
        return s;
    }
};

// Takes the state before the frame as a and after it as b. Most fields must match, but the program
// and the texture bindings must be 0 afterwards whatever a held. EXPECT is used throughout, so one
// run reports all the differences.
void ExpectSameState(const GLStateSnapshot& a, const GLStateSnapshot& b) {
    EXPECT_EQ(a.drawFbo, b.drawFbo);
    EXPECT_EQ(a.readFbo, b.readFbo);
    EXPECT_EQ(b.program, 0);
    EXPECT_EQ(a.activeTexture, b.activeTexture);
    EXPECT_EQ(a.vao, b.vao);
    EXPECT_EQ(a.arrayBuffer, b.arrayBuffer);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.viewport[i], b.viewport[i]) << "viewport " << i;
    for (int u = 0; u < 16; ++u) EXPECT_EQ(b.textures[u], 0) << "texture unit " << u;
    EXPECT_EQ(a.blend, b.blend);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.scissor, b.scissor);
    EXPECT_EQ(a.stencil, b.stencil);
}

class FrameDriverTest : public PluginTest {};

// Each output path draws every pixel inside a host viewport that does not start at (0, 0)
// and nothing outside it, and hands the host its state back.
TEST_F(FrameDriverTest, OutputPathsRestoreStateAndStayInsideTheViewport) {
    struct Path {
        const char* name;
        float renderScale;
        float material;  // 0 "None"; 1 "Auto" takes the debris output
    } paths[] = {{"direct", 1.f, 0.f},
                 {"scaled 75%", 2.f, 0.f},
                 {"scaled 50%", 3.f, 0.f},
                 {"debris", 1.f, 1.f},
                 {"debris at 50%", 3.f, 1.f}};
    const int W = 64, H = 48;
    // Covers x 8 to 47 and y 4 to 39 of the 64 × 48 target. The margins are 8 left, 16 right, 4
    // below and 8 above, so an offset that is dropped or applied from the wrong edge touches
    // pixels outside.
    const GLint vp[4] = {8, 4, 40, 36};
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        // The instance is sized to the viewport, not to the larger framebuffer.
        auto instance = MakeInstance(vp[2], vp[3]);
        ASSERT_TRUE(instance);
        ASSERT_TRUE(instance->SetParam(kRenderScale, path.renderScale));
        ASSERT_TRUE(instance->SetParam(kMaterial, path.material));
        ASSERT_TRUE(instance->SetParam(kDebris, 0.35f));
        const auto picture = testsupport::SolidPicture(W, H, 200, 100, 50, 255);
        ASSERT_TRUE(input_.Upload(picture.data(), W, H));
        // The target is created on the first path and reused; the clear below wipes the previous
        // path's picture.
        if (!output_.framebuffer) {
            ASSERT_TRUE(output_.Create(W, H));
        }

        glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
        glViewport(0, 0, W, H);
        // Opaque green is the sentinel. It is far from the input's 200, 100, 50, and because its
        // alpha is 255 the opacity check alone would not notice it, hence the separate count of
        // untouched pixels.
        glClearColor(0.f, 1.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(vp[0], vp[1], vp[2], vp[3]);
        // Taken once the host's framebuffer and viewport are in place, since those are the values
        // the plugin has to hand back.
        const auto before = GLStateSnapshot::Take();
        ffgl::TextureStruct tex = input_.Describe();
        ffgl::TextureStruct* list[] = {&tex};
        ffgl::ProcessOpenGLStruct data{1, list, output_.framebuffer};
        ASSERT_TRUE(instance->ProcessRaw(&data));
        ExpectSameState(before, GLStateSnapshot::Take());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        // The input is opaque everywhere, so every pixel of the viewport must come out opaque:
        // a pass that left part of it transparent (or showed the sentinel) is caught here.
        const auto pixels = output_.Read();
        int outsideTouched = 0, insideUntouched = 0, insideNotOpaque = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Four bytes a pixel, rows from the bottom: the viewport's first pixel (8, 4)
                // starts at (4 * 64 + 8) * 4 = 1056.
                const std::uint8_t* p = &pixels[(static_cast<size_t>(y) * W + x) * 4];
                const bool sentinel = p[0] == 0 && p[1] == 255 && p[2] == 0 && p[3] == 255;
                const bool in = x >= vp[0] && x < vp[0] + vp[2] && y >= vp[1] && y < vp[1] + vp[3];
                if (in) {
                    insideUntouched += sentinel ? 1 : 0;
                    insideNotOpaque += p[3] == 255 ? 0 : 1;
                } else {
                    outsideTouched += sentinel ? 0 : 1;
                }
            }
        }
        EXPECT_EQ(insideUntouched, 0);
        EXPECT_EQ(insideNotOpaque, 0);
        EXPECT_EQ(outsideTouched, 0);
        // Destroyed before the error check, so that GL errors raised during clean-up are caught as
        // well.
        instance.reset();
        EXPECT_EQ(testsupport::TakeGLErrors(), "");
    }
}

TEST_F(FrameDriverTest, InstancesInOneContextShareProgramsAndTargets) {
    const int W = 48, H = 32;
    const auto picture = testsupport::SolidPicture(W, H, 120, 60, 30, 255);
    ASSERT_TRUE(input_.Upload(picture.data(), W, H));
    ASSERT_TRUE(output_.Create(W, H));
    // The host's texture and target already exist here, so the final comparison covers just what
    // the instances added.
    const auto baseline = CountGLObjects();

    auto a = MakeInstance(W, H);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->SetParam(kRenderScale, 3.f));  // scaled output: exercises the shared target
    const auto firstOutput = RenderOnce(*a, picture, W, H);
    const auto withOne = CountGLObjects();
    // Guards the equalities below, which would prove nothing if no program had been counted.
    ASSERT_GT(withOne.programs, baseline.programs);

    auto b = MakeInstance(W, H);
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->SetParam(kRenderScale, 3.f));
    RenderOnce(*b, picture, W, H);
    const auto withTwo = CountGLObjects();
    EXPECT_EQ(withTwo.programs, withOne.programs) << "the second instance compiled programs of its own";

    // The instance that came first goes first, so b must keep the shared programs alive and still
    // render the same frame.
    a.reset();
    EXPECT_EQ(CountGLObjects().programs, withOne.programs) << "shared programs died with the first instance";
    EXPECT_EQ(RenderOnce(*b, picture, W, H), firstOutput);
    b.reset();
    // With the last user gone, the shared objects must be freed too, not just the programs.
    EXPECT_EQ(CountGLObjects(), baseline);
}

TEST_F(FrameDriverTest, TwoContextsGetTheirOwnPrograms) {
    const int W = 32, H = 32;
    const auto picture = testsupport::SolidPicture(W, H, 90, 180, 45, 255);
    auto a = MakeInstance(W, H);
    ASSERT_TRUE(a);
    const auto expected = RenderOnce(*a, picture, W, H);
    const int programsInFirst = CountGLObjects().programs;

    std::string error;
    auto second = host::GLContext::Create(&error);
    ASSERT_TRUE(second) << error;
    // Create leaves the new context current, and its count starts from 0 because it shares no
    // programs with the first.
    EXPECT_EQ(CountGLObjects().programs, 0);
    // Separate host objects, because the fixture's were made in the other context.
    host::HostTexture input2;
    host::HostTarget output2;
    {
        // b lives in an inner scope so that it is destroyed while the second context is still
        // current.
        auto b = MakeInstance(W, H);
        ASSERT_TRUE(b);
        EXPECT_EQ(CountGLObjects().programs, programsInFirst);
        ASSERT_TRUE(input2.Upload(picture.data(), W, H));
        ASSERT_TRUE(output2.Create(W, H));
        ASSERT_TRUE(b->Process(input2, output2, {0, 0, W, H}));
        EXPECT_EQ(output2.Read(), expected);
    }
    // Released before the context that owns them goes away; after this and b's end no program may
    // remain.
    input2.Release();
    output2.Release();
    EXPECT_EQ(CountGLObjects().programs, 0);
    second.reset();

    // a's objects belong to the first context, which must be current again both for this frame and
    // for a's destruction at the end of the test.
    ASSERT_TRUE(context_->MakeCurrent());
    EXPECT_EQ(RenderOnce(*a, picture, W, H), expected);
}

TEST_F(FrameDriverTest, CreateDestroyCyclesLeaveNothingBehind) {
    const int W = 40, H = 24;
    const auto picture = testsupport::KeyedFigure(W, H, 0.5f, 0.4f, 0.2f, 0.3f);
    ASSERT_TRUE(input_.Upload(picture.data(), W, H));
    ASSERT_TRUE(output_.Create(W, H));
    const auto baseline = CountGLObjects();
    for (int cycle = 0; cycle < 12; ++cycle) {
        auto instance = MakeInstance(W, H);
        ASSERT_TRUE(instance);
        // Cycles through the values 0 to 3, three times each over the 12 cycles. The instance dies
        // at the end of every cycle, so even one leaked object per cycle would show in the final
        // count.
        ASSERT_TRUE(instance->SetParam(kRenderScale, static_cast<float>(cycle % 4)));
        ASSERT_TRUE(instance->SetParam(20, 1.f));  // Person scope: input stage and reveal run too
        ASSERT_TRUE(instance->SetParam(9, 1.f));   // Motion_Mode "Motion"
        for (int f = 0; f < 3; ++f) {
            instance->SetTime(f / 60.0);
            ASSERT_TRUE(instance->Process(input_, output_, {0, 0, W, H}));
        }
    }
    EXPECT_EQ(CountGLObjects(), baseline);
}

}  // namespace
