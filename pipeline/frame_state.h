// The GL state of one frame. Hosts leave all kinds of state behind (blending, culling, a
// scissor box, a colour mask, depth and stencil tests, sRGB writes, a pixel-unpack buffer),
// and any of it would change our picture. Begin reads the host's state once and sets what
// every pass relies on; End puts the host's state back once.
#pragma once

#include <GL/glew.h>

class FrameState {
public:
    FrameState() = default;
    FrameState(const FrameState&) = delete;
    FrameState& operator=(const FrameState&) = delete;

    void Begin();
    // The host's state back as Begin found it; no program current; the units the frame used
    // unbound.
    void End();

    // The host's viewport and framebuffer bindings as Begin found them.
    const GLint* hostViewport() const { return host_.viewport; }

private:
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
