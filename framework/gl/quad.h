// The full-screen quad every pass draws: two triangles, attribute 0 = position (x, y, z),
// attribute 1 = uv with its origin at the lower left.
#pragma once

#include <GL/glew.h>

namespace ffgl {

// Owns its vertex array and buffer: movable (the source is left empty), never copied.
class Quad {
public:
    Quad() = default;
    Quad(Quad&& other) noexcept { TakeFrom(other); }
    Quad& operator=(Quad&& other) noexcept;
    Quad(const Quad&) = delete;
    Quad& operator=(const Quad&) = delete;
    // No GL call: a quad still holding names here was never released, and says so.
    ~Quad();

    bool Initialise();  // creates the vertex array and buffer; false on failure
    void Release();     // with the creating context current
    void Draw() const;
    bool IsReady() const { return vao_ != 0; }
    GLuint vertexArray() const { return vao_; }

private:
    void TakeFrom(Quad& other) noexcept;

    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

}  // namespace ffgl
