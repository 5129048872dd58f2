/*
 * Gives plugin tests a GL context with the plugin loaded, and reports whether GL went wrong or
 * objects were left behind. Driver messages arrive through a debug callback and gather in one
 * process-wide string, which TakeGLErrors empties together with the glGetError flags. SetUp builds
 * context, callback, plugin and parameter list in that order, and TearDown undoes them in reverse.
 * Object counts come from asking GL about each name up to a ceiling, so they need a current
 * context.
 */
#include "support/gl_fixture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace testsupport {
namespace {

// Shared by every context in the process, so text left by one test stays until the next
// TakeGLErrors.
std::string& PendingErrors() {
    static std::string errors;
    return errors;
}

void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei,
                               const GLchar* message, const void*) {
    // A shader that does not compile is reported through its info log and handled by the
    // plugin; only errors of the GL calls themselves count here.
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
    // High severity counts whatever the message type, so a non-error message can fail a test too.
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) {
        PendingErrors() += message;
        PendingErrors() += '\n';
    }
}

}  // namespace

void InstallDebugCallback() {
    if (glDebugMessageCallback) {
        // A context made without the debug flag starts with debug output off.
        glEnable(GL_DEBUG_OUTPUT);
        // Synchronous output runs the callback inside the offending GL call, so its text is
        // already stored when TakeGLErrors runs, and the unlocked string is touched only on the
        // calling thread.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(&OnDebugMessage, nullptr);
    }
}

std::string TakeGLErrors() {
    std::string errors;
    errors.swap(PendingErrors());
    // GL may hold several error flags and each call clears one, hence the loop. An error the
    // callback also reported appears twice in the text.
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        std::ostringstream os;
        os << "glGetError 0x" << std::hex << e << '\n';
        errors += os.str();
    }
    return errors;
}

// Mesa hands out ever higher names and never reuses them, so a fixed probe range would lose
// sight of objects created late in a long test: probe up to the highest name in use.
unsigned GLNameCeiling() {
    GLuint texture = 0, framebuffer = 0, vertexArray = 0, buffer = 0, query = 0;
    glGenTextures(1, &texture);
    glGenFramebuffers(1, &framebuffer);
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &buffer);
    glGenQueries(1, &query);
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);  // shares its names with programs
    const GLuint highest = std::max({texture, framebuffer, vertexArray, buffer, query, shader});
    glDeleteShader(shader);
    glDeleteQueries(1, &query);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    // The floor keeps small names covered: a highest name of 37 gives 4096, while 5000 gives 5001.
    return std::max<unsigned>(highest + 1, 4096);
}

GLObjectCounts CountGLObjects(unsigned maxName) {
    if (maxName == 0) maxName = GLNameCeiling();
    GLObjectCounts c;
    // Name 0 is never an object. A name that was generated but never bound is not yet a texture,
    // buffer or the like, so it is not counted.
    for (GLuint n = 1; n <= maxName; ++n) {
        c.programs += glIsProgram(n) ? 1 : 0;
        c.shaders += glIsShader(n) ? 1 : 0;
        c.textures += glIsTexture(n) ? 1 : 0;
        c.framebuffers += glIsFramebuffer(n) ? 1 : 0;
        c.vertexArrays += glIsVertexArray(n) ? 1 : 0;
        c.buffers += glIsBuffer(n) ? 1 : 0;
        c.queries += glIsQuery(n) ? 1 : 0;
    }
    return c;
}

std::ostream& operator<<(std::ostream& os, const GLObjectCounts& c) {
    return os << "{programs " << c.programs << ", shaders " << c.shaders << ", textures " << c.textures
              << ", framebuffers " << c.framebuffers << ", vertex arrays " << c.vertexArrays << ", buffers "
              << c.buffers << ", queries " << c.queries << "}";
}

std::vector<std::uint8_t> SolidPicture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                       std::uint8_t a) {
    std::vector<std::uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
        p[i + 3] = a;
    }
    return p;
}

std::vector<std::uint8_t> KeyedFigure(int w, int h, float cx, float cy, float rx, float ry, std::uint8_t r,
                                      std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> p(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                        v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
            // Pixel centres are tested against the ellipse. With w = h = 48, centre 0.5, rx 0.2
            // and ry 0.3, column 33 of row 24 gives about 0.98 and is filled; column 34 gives
            // about 1.20 and stays transparent.
            const float d = std::pow((u - cx) / rx, 2.f) + std::pow((v - cy) / ry, 2.f);
            if (d > 1.f) continue;
            std::uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
            px[0] = r;
            px[1] = g;
            px[2] = b;
            px[3] = 255;
        }
    }
    return p;
}

void PluginTest::SetUp() {
    std::string error;
    context_ = host::GLContext::Create(&error);
    ASSERT_TRUE(context_) << error;
    InstallDebugCallback();
    plugin_ = host::Plugin::Load(VEY_PLUGIN_PATH, &error);
    ASSERT_TRUE(plugin_) << error;
    ASSERT_TRUE(plugin_->Initialise());
    params_ = plugin_->QueryParams();
    // Drops whatever setup raised, so a test answers only for errors after this point.
    TakeGLErrors();
}

// GoogleTest calls this even after SetUp failed, hence the null checks. The textures go first so
// that errors from releasing them are still caught, and the context goes last because the steps
// before it may need it. Instances a test holds must be gone by then.
void PluginTest::TearDown() {
    input_.Release();
    output_.Release();
    if (context_) {
        EXPECT_EQ(TakeGLErrors(), "");
    }
    if (plugin_) plugin_->Deinitialise();
    plugin_.reset();
    context_.reset();
}

std::unique_ptr<host::Instance> PluginTest::MakeInstance(int w, int h) {
    return host::Instance::Create(*plugin_, {0, 0, static_cast<ffgl::FFUInt32>(w), static_cast<ffgl::FFUInt32>(h)});
}

std::vector<std::uint8_t> PluginTest::RenderOnce(host::Instance& instance, const std::vector<std::uint8_t>& picture,
                                                 int w, int h) {
    input_.Upload(picture.data(), w, h);
    // The target is kept between calls of the same size, and rebuilt only when the size changes.
    if (output_.width != w || output_.height != h) {
        output_.Release();
        output_.Create(w, h);
    }
    EXPECT_TRUE(instance.Process(input_, output_, {0, 0, static_cast<ffgl::FFUInt32>(w), static_cast<ffgl::FFUInt32>(h)}));
    return output_.Read();
}

int PluginTest::ParamIndex(const std::string& name) const { return host::Plugin::FindParam(params_, name); }

}  // namespace testsupport
