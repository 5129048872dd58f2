/*
 * Builds the quad's vertex array and buffer, draws it, and tracks who owns the two names.
 * Initialise comes before Draw, which does nothing without a vertex array, and Release has to come
 * before destruction or assignment, since neither deletes anything.
 */
#include "framework/gl/quad.h"

#include "ffgl/platform/gl_loader.h"
#include "framework/gl/gl_names.h"
#include "framework/gl/scoped.h"

namespace ffgl {
namespace {
// Per vertex: u, v, x, y, z.
const GLfloat kVertices[] = {
    0.f, 1.f, -1.f, 1.f,  0.f,  //
    1.f, 1.f, 1.f,  1.f,  0.f,  //
    0.f, 0.f, -1.f, -1.f, 0.f,  //
    0.f, 0.f, -1.f, -1.f, 0.f,  //
    1.f, 1.f, 1.f,  1.f,  0.f,  //
    1.f, 0.f, 1.f,  -1.f, 0.f,  //
};
}  // namespace

Quad& Quad::operator=(Quad&& other) noexcept {
    if (this != &other) {
        // Assigning over live names would lose them: the caller releases first.
        if (vao_) NoteUnreleased("Quad", vao_);
        TakeFrom(other);
    }
    return *this;
}

Quad::~Quad() {
    if (vao_) NoteUnreleased("Quad", vao_);
}

void Quad::TakeFrom(Quad& other) noexcept {
    vao_ = other.vao_;
    vbo_ = other.vbo_;
    other.vao_ = 0;
    other.vbo_ = 0;
}

bool Quad::Initialise() {
    if (vao_) return true;
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    // Release copes with either name being 0, so a half-made quad gives back whichever was
    // created.
    if (!vao_ || !vbo_) {
        Release();
        return false;
    }
    ScopedVertexArray bindVao(vao_);
    ScopedArrayBuffer bindVbo(vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    const GLsizei stride = 5 * sizeof(GLfloat);
    glEnableVertexAttribArray(0);
    // Position follows the two uv floats, so it starts at byte 8 of a 20-byte vertex, and uv at
    // byte 0.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    return true;
}

void Quad::Release() {
    // Has to come before the names are zeroed, because NoteReleased ignores 0. Where deleting is
    // not allowed, the names are just forgotten.
    NoteReleased(GLNameKind::VertexArray, vao_);
    if (ffgl::GLReleaseAllowed()) {
        if (vbo_) glDeleteBuffers(1, &vbo_);
        if (vao_) glDeleteVertexArrays(1, &vao_);
    }
    vbo_ = 0;
    vao_ = 0;
}

void Quad::Draw() const {
    if (!vao_) return;
    ScopedVertexArray bind(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace ffgl
