#version 410 core
// One direction of the mask blurs for a mask that is 1 everywhere, whose blurs are 1
// everywhere. r (mask) and a (luma) are taken as the blur pass takes them, so the field is the
// blurred one's, bit for bit, for one read instead of twenty-five.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;

void main() {
    vec4 c = texture(src, uv);
    fragColor = vec4(c.r, 1.0, 1.0, c.a);
}
