/*
 * Saves the host's GL state, draws a frame through a cache of bindings, then restores what was
 * saved. Begin fills host_ by querying GL and seeds shadow_ from it; a bind then compares its
 * argument with shadow_, calls GL on a difference and records the new value. End goes back largely
 * through those same methods, so it too skips what already matches. Begin and End have to run on
 * one thread, because the released-name listener is kept per thread.
 */
#include "framework/gl/frame_state.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

#include "diagnostics/log/log_output.h"

namespace {

// Every pass writes every pixel of its viewport with what its program computes, so none of
// these may be on while the frame draws.
constexpr GLenum kCapabilities[] = {
    GL_BLEND,        GL_CULL_FACE,          GL_SCISSOR_TEST,   GL_DEPTH_TEST,
    GL_STENCIL_TEST, GL_FRAMEBUFFER_SRGB,   GL_COLOR_LOGIC_OP, GL_RASTERIZER_DISCARD,
};
constexpr size_t kCapabilityCount = sizeof kCapabilities / sizeof kCapabilities[0];

#ifdef NDEBUG
std::atomic<bool> errorChecks{false};
#else
std::atomic<bool> errorChecks{true};
#endif

}  // namespace

// Covers a frame that never reached End: without this the thread's listener pointer would outlive
// the object, and the next released name would be sent to freed memory.
FrameState::~FrameState() { ffgl::StopListening(this); }

// Overwrites each matching shadow entry with kUnknown, so the next bind differs and reaches GL.
// Say texture 7 sits on unit 2, is deleted, and GL gives 7 to a new texture: BindTexture(2, 7)
// would return early if the entry still read 7.
void FrameState::NameReleased(ffgl::GLNameKind kind, GLuint name) {
    switch (kind) {
        case ffgl::GLNameKind::Program:
            if (shadow_.program == name) shadow_.program = kUnknown;
            break;
        case ffgl::GLNameKind::Framebuffer:
            if (shadow_.framebuffer == name) shadow_.framebuffer = kUnknown;
            break;
        case ffgl::GLNameKind::Texture:
            for (GLuint& t : shadow_.textures)
                if (t == name) t = kUnknown;
            break;
        case ffgl::GLNameKind::VertexArray:
            if (shadow_.vertexArray == name) shadow_.vertexArray = kUnknown;
            break;
    }
}

void FrameState::Begin(GLuint currentProgram) {
    ffgl::ListenForReleasedNames(this);
    errorThisFrame_ = false;
    // The flags are matched to kCapabilities by position, so a capability added there needs the
    // array in Host enlarged too.
    static_assert(kCapabilityCount == sizeof host_.enabled / sizeof host_.enabled[0], "one flag per capability");
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &host_.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &host_.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, host_.viewport);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &host_.activeTexture);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &host_.vertexArray);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &host_.unpackBuffer);
    glGetIntegerv(GL_POLYGON_MODE, host_.polygonMode);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, host_.clearColor);
    glGetBooleanv(GL_COLOR_WRITEMASK, host_.colorMask);
    for (size_t i = 0; i < kCapabilityCount; ++i) {
        host_.enabled[i] = glIsEnabled(kCapabilities[i]);
        if (host_.enabled[i]) glDisable(kCapabilities[i]);
    }
    // A bound unpack buffer would turn a new texture's "no initial data" into a read from it.
    if (host_.unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (host_.polygonMode[0] != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const GLboolean* m = host_.colorMask;
    if (!(m[0] && m[1] && m[2] && m[3])) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    shadow_ = Shadow{};
    shadow_.program = currentProgram;
    // A frame that ended early leaves no uniform target behind: its program may be gone.
    current_ = nullptr;
    // One shadow value stands for both targets, so it is known only if the host bound the same
    // framebuffer to them. With draw 3 and read 5 it stays kUnknown, and the first BindFramebuffer
    // reaches GL.
    if (host_.drawFramebuffer == host_.readFramebuffer) shadow_.framebuffer = static_cast<GLuint>(host_.drawFramebuffer);
    for (int i = 0; i < 4; ++i) shadow_.viewport[i] = host_.viewport[i];
    shadow_.activeUnit = static_cast<GLenum>(host_.activeTexture);
    shadow_.vertexArray = static_cast<GLuint>(host_.vertexArray);
    // The default of 0 would mean a unit known to be empty. The host's textures are not queried,
    // so the units start unknown and the first bind on each is issued.
    for (GLuint& t : shadow_.textures) t = kUnknown;
}

void FrameState::End() {
    ffgl::StopListening(this);
    if (!errorThisFrame_) failures_.Clear(diagnostics::Failure::GLError);
    BindHostFramebuffer();
    HostViewport();
    UseProgram(0);
    // Bit n of touchedUnits stands for unit n: binding on units 0 and 2 gives 5, and only those
    // two are unbound, while host textures on other units stay. This runs before the active unit
    // is restored, since BindTexture may switch it.
    for (int unit = 0; unit < kUnits; ++unit)
        if (shadow_.touchedUnits & (1u << unit)) BindTexture(unit, 0);
    if (shadow_.activeUnit != static_cast<GLenum>(host_.activeTexture))
        glActiveTexture(static_cast<GLenum>(host_.activeTexture));
    if (shadow_.vertexArray != static_cast<GLuint>(host_.vertexArray))
        glBindVertexArray(static_cast<GLuint>(host_.vertexArray));
    if (shadow_.clearChanged)
        glClearColor(host_.clearColor[0], host_.clearColor[1], host_.clearColor[2], host_.clearColor[3]);
    for (size_t i = 0; i < kCapabilityCount; ++i)
        if (host_.enabled[i]) glEnable(kCapabilities[i]);
    if (host_.unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(host_.unpackBuffer));
    if (host_.polygonMode[0] != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(host_.polygonMode[0]));
    const GLboolean* m = host_.colorMask;
    if (!(m[0] && m[1] && m[2] && m[3])) glColorMask(m[0], m[1], m[2], m[3]);
}

// The raw overload runs first because it clears current_; a pointer set before it would be lost.
void FrameState::UseProgram(ShaderProgram& program) {
    UseProgram(program.program());
    current_ = &program;
}

void FrameState::UseProgram(GLuint program) {
    // Cleared even when the program is already current, so that uniforms then go straight to GL
    // and not through an earlier ShaderProgram.
    current_ = nullptr;
    if (shadow_.program == program) return;
    glUseProgram(program);
    shadow_.program = program;
}

void FrameState::Uniform(GLint location, float v) {
    if (current_)
        current_->Uniform1f(location, v);
    else if (location >= 0)
        glUniform1f(location, v);
}

void FrameState::Uniform(GLint location, float x, float y) {
    if (current_)
        current_->Uniform2f(location, x, y);
    else if (location >= 0)
        glUniform2f(location, x, y);
}

void FrameState::UniformInt(GLint location, int v) {
    if (current_)
        current_->Uniform1i(location, v);
    else if (location >= 0)
        glUniform1i(location, v);
}

void FrameState::BindFramebuffer(GLuint framebuffer) {
    if (shadow_.framebuffer == framebuffer) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    shadow_.framebuffer = framebuffer;
}

void FrameState::BindHostFramebuffer() {
    if (host_.drawFramebuffer == host_.readFramebuffer) {
        BindFramebuffer(static_cast<GLuint>(host_.drawFramebuffer));
        return;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(host_.drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(host_.readFramebuffer));
    shadow_.framebuffer = kUnknown;
}

void FrameState::Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    GLint* v = shadow_.viewport;
    if (v[0] == x && v[1] == y && v[2] == width && v[3] == height) return;
    glViewport(x, y, width, height);
    v[0] = x;
    v[1] = y;
    v[2] = width;
    v[3] = height;
}

void FrameState::HostViewport() { Viewport(host_.viewport[0], host_.viewport[1], host_.viewport[2], host_.viewport[3]); }

// The unit must lie in 0 to 15, as it indexes textures unchecked. glBindTexture acts on the active
// unit, so that is switched first, and only if a bind is needed.
void FrameState::BindTexture(int unit, GLuint texture) {
    if (shadow_.textures[unit] == texture) return;
    const GLenum target = GL_TEXTURE0 + static_cast<GLenum>(unit);
    if (shadow_.activeUnit != target) {
        glActiveTexture(target);
        shadow_.activeUnit = target;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    shadow_.textures[unit] = texture;
    shadow_.touchedUnits |= 1u << unit;
}

void FrameState::BindVertexArray(GLuint vertexArray) {
    if (shadow_.vertexArray == vertexArray) return;
    glBindVertexArray(vertexArray);
    shadow_.vertexArray = vertexArray;
}

void FrameState::CheckErrors(const char* pass) {
    if (!errorChecks.load(std::memory_order_relaxed)) return;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", error);
        failures_.Fail(diagnostics::Failure::GLError, {code, pass});
        errorThisFrame_ = true;
    }
}

void FrameState::DrawQuad(GLuint vertexArray, const char* pass) {
    if (!vertexArray) return;
    BindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    CheckErrors(pass);
}

void FrameState::DrawQuadInstances(GLuint vertexArray, GLsizei instances, const char* pass) {
    if (!vertexArray || instances < 1) return;
    BindVertexArray(vertexArray);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
    CheckErrors(pass);
}

// The flag guards no other data, so relaxed ordering is enough; a change may take effect between
// two passes.
void FrameState::SetErrorChecks(bool on) { errorChecks.store(on, std::memory_order_relaxed); }
bool FrameState::ErrorChecks() { return errorChecks.load(std::memory_order_relaxed); }

// Sends glClearColor once per frame; later calls find transparentClear set. That holds as long as
// code that sets another clear colour mid-frame puts the old one back, as RenderTarget::Clear
// does.
void FrameState::ClearTransparent() {
    if (!shadow_.transparentClear) {
        glClearColor(0.f, 0.f, 0.f, 0.f);
        shadow_.transparentClear = true;
        shadow_.clearChanged = true;
    }
    glClear(GL_COLOR_BUFFER_BIT);
}
