#version 410 core
// Two triangles over the viewport from the vertex index alone: no vertex buffer to bind.
uniform vec2 maxUV;
out vec2 uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    uv = corner * maxUV;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
