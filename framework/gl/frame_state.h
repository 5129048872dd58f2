// The GL state of one frame. Hosts leave all kinds of state behind (blending, culling, a
// scissor box, a colour mask, depth and stencil tests, sRGB writes, a pixel-unpack buffer),
// and any of it would change our picture. Begin reads the host's state once and sets what
// every pass relies on; End puts the host's state back once. In between, the passes bind
// through a shadow of the bindings, so none of them asks GL what is bound and a binding the
// next pass needs again is never undone and redone. While a frame runs, every GL name an
// owner releases on this thread is forgotten by the shadow, so a new object that GL gives the
// same name is bound for real.
#pragma once

#include <GL/glew.h>

#include "diagnostics/log/failures.h"
#include "framework/gl/gl_names.h"
#include "framework/gl/shader_program.h"

class FrameState final : public ffgl::ReleasedNameListener {
public:
    FrameState() = default;
    FrameState(const FrameState&) = delete;
    FrameState& operator=(const FrameState&) = delete;
    ~FrameState();

    static constexpr int kUnits = 16;

    // `currentProgram`: the program the caller made current before the frame.
    void Begin(GLuint currentProgram);
    // The host's state back as Begin found it; no program current; the units the frame used
    // unbound.
    void End();

    // The host's viewport and framebuffer bindings as Begin found them.
    const GLint* hostViewport() const { return host_.viewport; }

    // The uniform calls below go to `program` until another one is made current.
    void UseProgram(ShaderProgram& program);
    // Program 0, or a program the uniform calls below do not reach.
    void UseProgram(GLuint program);
    // Uniforms of the current program; skipped for location -1 and for values it already holds.
    void Uniform(GLint location, float v);
    void Uniform(GLint location, float x, float y);
    void UniformInt(GLint location, int v);
    // Binds one framebuffer for drawing and reading.
    void BindFramebuffer(GLuint framebuffer);
    // The host's draw and read framebuffers, as Begin found them.
    void BindHostFramebuffer();
    void Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
    void HostViewport();
    void BindTexture(int unit, GLuint texture);
    // Draws the full-screen quad held by `vertexArray` with the current program. With the
    // error check on, a GL error raised by the pass is logged under `pass`.
    void DrawQuad(GLuint vertexArray, const char* pass);
    // The same quad `instances` times, for a program whose vertex stage places each instance.
    void DrawQuadInstances(GLuint vertexArray, GLsizei instances, const char* pass);
    // On by default in debug builds.
    static void SetErrorChecks(bool on);
    static bool ErrorChecks();
    // Clears the bound framebuffer to transparent black.
    void ClearTransparent();

    void NameReleased(ffgl::GLNameKind kind, GLuint name) override;

private:
    static constexpr GLuint kUnknown = ~0u;
    struct Shadow {
        GLuint program = kUnknown;
        GLuint framebuffer = kUnknown;
        GLint viewport[4] = {-1, -1, -1, -1};
        GLenum activeUnit = kUnknown;
        GLuint textures[kUnits] = {};
        GLuint vertexArray = kUnknown;
        bool transparentClear = false;  // the clear colour is known to be (0, 0, 0, 0)
        bool clearChanged = false;      // the host's clear colour needs to go back
        unsigned touchedUnits = 0;  // bit per unit the frame bound a texture on
    };
    Shadow shadow_;
    void BindVertexArray(GLuint vertexArray);
    void CheckErrors(const char* pass);
    ShaderProgram* current_ = nullptr;
    // A GL error is said once, again only after a frame without one.
    diagnostics::FailureLatch failures_;
    bool errorThisFrame_ = false;

    struct Host {
        GLint drawFramebuffer = 0, readFramebuffer = 0;
        GLint viewport[4] = {0, 0, 0, 0};
        GLint activeTexture = GL_TEXTURE0;
        GLint vertexArray = 0;
        GLint unpackBuffer = 0;
        GLint polygonMode[2] = {GL_FILL, GL_FILL};  // some drivers answer front and back
        GLfloat clearColor[4] = {0.f, 0.f, 0.f, 0.f};
        GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        // Capabilities no pass may have on, in the order of kCapabilities.
        GLboolean enabled[8] = {};
    };
    Host host_;
};
