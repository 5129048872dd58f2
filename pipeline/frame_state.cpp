/*
 * Copies the host's GL state into host_, switches off or resets what would alter a pass, and later
 * puts it back. Begin has to run first in each frame: End issues its calls from host_ without
 * querying GL again, and hostViewport() reads the same copy. Settings Begin found harmless are
 * left untouched, and End repeats the same tests on the saved values to know which ones to undo.
 */
#include "pipeline/frame_state.h"

#include <cstddef>

namespace {

// Every pass writes every pixel of its viewport with what its program computes, so none of
// these may be on while the frame draws.
constexpr GLenum kCapabilities[] = {
    GL_BLEND,        GL_CULL_FACE,          GL_SCISSOR_TEST,   GL_DEPTH_TEST,
    GL_STENCIL_TEST, GL_FRAMEBUFFER_SRGB,   GL_COLOR_LOGIC_OP, GL_RASTERIZER_DISCARD,
};
constexpr size_t kCapabilityCount = sizeof kCapabilities / sizeof kCapabilities[0];

}  // namespace

void FrameState::Begin() {
    // host_.enabled[i] belongs to kCapabilities[i], so a capability added to the list needs a
    // larger array in Host too.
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
        // Only capabilities found on are switched off, so a set flag also tells End which ones to
        // switch on again.
        if (host_.enabled[i]) glDisable(kCapabilities[i]);
    }
    // A bound unpack buffer would turn a new texture's "no initial data" into a read from it.
    if (host_.unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (host_.polygonMode[0] != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const GLboolean* m = host_.colorMask;
    // The colour mask limits glClear as well as draws: with a host mask of (1, 1, 1, 0), alpha
    // would keep its old value in both.
    if (!(m[0] && m[1] && m[2] && m[3])) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void FrameState::End() {
    // Draw and read bindings are saved and restored separately because the host may have two
    // different framebuffers bound.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(host_.drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(host_.readFramebuffer));
    glViewport(host_.viewport[0], host_.viewport[1], host_.viewport[2], host_.viewport[3]);
    glUseProgram(0);
    glClearColor(host_.clearColor[0], host_.clearColor[1], host_.clearColor[2], host_.clearColor[3]);
    for (size_t i = 0; i < kCapabilityCount; ++i)
        if (host_.enabled[i]) glEnable(kCapabilities[i]);
    if (host_.unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(host_.unpackBuffer));
    if (host_.polygonMode[0] != GL_FILL) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(host_.polygonMode[0]));
    const GLboolean* m = host_.colorMask;
    if (!(m[0] && m[1] && m[2] && m[3])) glColorMask(m[0], m[1], m[2], m[3]);
}
