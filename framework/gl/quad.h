// The full-screen quad every pass draws: two triangles, attribute 0 = position (x, y, z),
// attribute 1 = uv with its origin at the lower left.
#pragma once

#include <GL/glew.h>

namespace ffgl {

class Quad {
public:
    bool Initialise();  // creates the vertex array and buffer; false on failure
    void Release();     // with the creating context current
    void Draw() const;
    bool IsReady() const { return vao_ != 0; }
    GLuint vertexArray() const { return vao_; }

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

}  // namespace ffgl
