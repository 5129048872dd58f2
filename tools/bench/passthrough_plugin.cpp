// The benchmark's yardstick: the least an FFGL effect can do per frame, one textured draw of
// its input into the host's framebuffer. It answers plugMain itself rather than through the
// effect base class, whose per-frame bookkeeping (clock, uniforms, variant choice, context
// check) belongs to a real effect's cost, not to the floor every plugin pays.
#include <GL/glew.h>

#include <cstdio>
#include <new>

#include "ffgl/abi.h"
#include "ffgl/platform/gl_loader.h"
#include "ffgl/platform/platform.h"
#include "tools/bench/glsl/texts.h"

namespace {

using ffgl::FFMixed;
using ffgl::FFUInt32;

// These structs and their strings have static storage, so the addresses plugMain hands out stay
// valid after the call returns and no instance is needed to read them.
const ffgl::PluginInfoStruct kInfo = {2, 1, {'V', 'P', 'T', 'H'}, "Pass Through", ffgl::kTypeEffect};
const ffgl::PluginExtendedInfoStruct kExtendedInfo = {
    1, 0, "One textured draw of the input into the host framebuffer", "", 0, nullptr};

FFMixed Value(FFUInt32 v) { return ffgl::MixedValue(v); }
FFMixed Pointer(const void* p) { return ffgl::MixedPointer(p); }

// Instantiate otherwise returns a pointer in the same union, so failure there is this value rather
// than a null pointer.
const FFMixed kFailed = Value(ffgl::kFail);
const FFMixed kDone = Value(ffgl::kSuccess);

// Returns 0 on failure, a name GL never gives a shader, so callers can test the result as a truth
// value. A failed shader is deleted here and leaves nothing to release.
GLuint CompileStage(GLenum stage, const char* text, const char* what) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    // Zeroed so that it prints as an empty string if the driver supplies no log; a longer log is
    // cut to 511 characters and the terminator.
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "PassThrough: the %s shader does not compile: %s\n", what, log);
    glDeleteShader(shader);
    return 0;
}

// The GL objects of one plugin instance. It has no destructor that releases them, so Clean has to
// run before the delete, with the context current.
class Instance {
public:
    // Compiles the program and makes the empty vertex array the draw needs in a core context.
    bool InitGL() {
        const GLuint vs = CompileStage(GL_VERTEX_SHADER, kBenchPassThroughVS, "vertex");
        // Skipped when the vertex stage failed, so at most the vertex shader is left to delete
        // below.
        const GLuint fs = vs ? CompileStage(GL_FRAGMENT_SHADER, kBenchPassThroughFS, "fragment") : 0;
        if (!vs || !fs) {
            if (vs) glDeleteShader(vs);
            return false;
        }
        program_ = glCreateProgram();
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        glLinkProgram(program_);
        // An attached shader is only marked for deletion and goes with the program, so from here
        // on program_ is the one name to release.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = GL_FALSE;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            std::fprintf(stderr, "PassThrough: the program does not link\n");
            // The vertex array does not exist yet and its name is still 0, so this deletes the
            // program alone.
            Clean();
            return false;
        }
        maxUV_ = glGetUniformLocation(program_, "maxUV");
        // glUniform1i writes to the program in use. The sampler keeps texture unit 0 for the
        // program's life, so Process need not set it again.
        glUseProgram(program_);
        glUniform1i(glGetUniformLocation(program_, "inputTexture"), 0);
        glUseProgram(0);
        glGenVertexArrays(1, &vertexArray_);
        return true;
    }

    // Zeroing both names makes a repeated call do nothing.
    void Clean() {
        if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
        if (program_) glDeleteProgram(program_);
        vertexArray_ = program_ = 0;
    }

    // The host has bound its framebuffer and viewport; the state goes back to GL's defaults,
    // as FFGL asks of every plugin.
    FFUInt32 Process(const ffgl::ProcessOpenGLStruct* data) {
        // The tests run left to right: the array is read only once the count and its pointer have
        // passed. Inputs beyond the first are ignored.
        if (!data || data->numInputTextures < 1 || !data->inputTextures || !data->inputTextures[0]) return ffgl::kFail;
        const ffgl::TextureStruct& in = *data->inputTextures[0];
        // A zero hardware size would divide by zero in the maxUV computation below.
        if (in.Handle == 0 || in.HardwareWidth == 0 || in.HardwareHeight == 0) return ffgl::kFail;
        glUseProgram(program_);
        // The picture may fill only part of its texture: 1280 pixels in a texture 2048 wide give
        // 0.625, the largest coordinate that still lies on the picture.
        glUniform2f(maxUV_, static_cast<float>(in.Width) / static_cast<float>(in.HardwareWidth),
                    static_cast<float>(in.Height) / static_cast<float>(in.HardwareHeight));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, in.Handle);
        glBindVertexArray(vertexArray_);
        // No buffer or attribute is set up, so the four vertices carry nothing but their index.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        return ffgl::kSuccess;
    }

private:
    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
    GLint maxUV_ = -1;
};

FFMixed Instantiate(const ffgl::ViewportStruct* viewport) {
    // Runs on the first request and keeps its result, so a failed load makes later requests fail
    // too without another try.
    static const bool glReady = ffgl::LoadGL();
    if (!viewport || !glReady) return kFailed;
    // Running out of memory becomes a failure code instead of an exception crossing into the host.
    Instance* instance = new (std::nothrow) Instance();
    if (!instance) return kFailed;
    // A failed InitGL has already released its GL objects, so a plain delete is enough.
    if (!instance->InitGL()) {
        delete instance;
        return kFailed;
    }
    return Pointer(instance);
}

// Equal minimum and maximum tell the host to connect exactly one input.
FFUInt32 Capability(FFUInt32 code) {
    switch (code) {
        case ffgl::kCapMinInputs:
        case ffgl::kCapMaxInputs: return 1;
        default: return ffgl::kUnsupported;
    }
}

}  // namespace

// The instance ID is the pointer Instantiate returned, cast back. Requests about the plugin itself
// ignore it; those that work on an instance fail when it is null.
VEY_EXPORT FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, ffgl::FFInstanceID instanceID) {
    auto* instance = static_cast<Instance*>(instanceID);
    switch (functionCode) {
        case ffgl::kGetInfo: return Pointer(&kInfo);
        case ffgl::kGetExtendedInfo: return Pointer(&kExtendedInfo);
        case ffgl::kInitialiseV2:
        case ffgl::kDeinitialise: return kDone;
        case ffgl::kGetNumParameters: return Value(0);
        // The request decides which union member is valid: an integer here, a pointer for
        // instantiation and processing.
        case ffgl::kGetPluginCaps: return Value(Capability(inputValue.UIntValue));
        case ffgl::kInstantiateGL: return Instantiate(static_cast<const ffgl::ViewportStruct*>(inputValue.PointerValue));
        case ffgl::kDeinstantiateGL:
            if (!instance) return kFailed;
            instance->Clean();
            delete instance;
            return kDone;
        case ffgl::kProcessOpenGL:
            if (!instance) return kFailed;
            return Value(instance->Process(static_cast<const ffgl::ProcessOpenGLStruct*>(inputValue.PointerValue)));
        // Accepted and unused: the copy depends on nothing but its input.
        case ffgl::kSetTime:
        case ffgl::kConnect:
        case ffgl::kDisconnect:
        case ffgl::kResize:
        case ffgl::kSetBeatInfo:
        case ffgl::kSetHostInfo: return instance ? kDone : kFailed;
        default: return kFailed;
    }
}
