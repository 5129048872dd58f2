// Scoped GL bindings for code outside a frame's passes (creating a target or the quad, tools
// and tests): each one asks GL what is bound, changes it and puts it back when it leaves
// scope. The passes bind through the frame's state shadow instead, which asks GL nothing.
#pragma once

#include <GL/glew.h>

namespace ffgl {

class ScopedVertexArray {
public:
    explicit ScopedVertexArray(GLuint vao) {
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_);
        glBindVertexArray(vao);
    }
    ~ScopedVertexArray() { glBindVertexArray(static_cast<GLuint>(previous_)); }
    ScopedVertexArray(const ScopedVertexArray&) = delete;
    ScopedVertexArray& operator=(const ScopedVertexArray&) = delete;

private:
    GLint previous_ = 0;
};

class ScopedArrayBuffer {
public:
    explicit ScopedArrayBuffer(GLuint buffer) {
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previous_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
    }
    ~ScopedArrayBuffer() { glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous_)); }
    ScopedArrayBuffer(const ScopedArrayBuffer&) = delete;
    ScopedArrayBuffer& operator=(const ScopedArrayBuffer&) = delete;

private:
    GLint previous_ = 0;
};

// Binds one framebuffer for drawing and reading; restores both previous bindings.
class ScopedFramebuffer {
public:
    explicit ScopedFramebuffer(GLuint framebuffer) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
    ~ScopedFramebuffer() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    }
    ScopedFramebuffer(const ScopedFramebuffer&) = delete;
    ScopedFramebuffer& operator=(const ScopedFramebuffer&) = delete;

private:
    GLint draw_ = 0;
    GLint read_ = 0;
};

class ScopedViewport {
public:
    ScopedViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
        glGetIntegerv(GL_VIEWPORT, previous_);
        glViewport(x, y, w, h);
    }
    ~ScopedViewport() { glViewport(previous_[0], previous_[1], previous_[2], previous_[3]); }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint previous_[4] = {0, 0, 0, 0};
};

// Binds a 2D texture on one unit; on leaving, unbinds it there and restores the active unit.
class ScopedTexture {
public:
    ScopedTexture(GLuint unit, GLuint texture) : unit_(unit) {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active_);
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, texture);
        glActiveTexture(static_cast<GLenum>(active_));
    }
    ~ScopedTexture() {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(static_cast<GLenum>(active_));
    }
    ScopedTexture(const ScopedTexture&) = delete;
    ScopedTexture& operator=(const ScopedTexture&) = delete;

private:
    GLuint unit_;
    GLint active_ = GL_TEXTURE0;
};

}  // namespace ffgl
