#version 410 core
// The body physics' tracked signal, once per field texel: its spatial differences and its
// change since the previous frame. The flow window reads these with the same linear filter
// that would otherwise sample the signal six times per tap, so each tap costs one lookup.
// The target reaches signalPad texels beyond the field on every side, where the field's
// clamped edge gives the values a tap outside the field would have seen.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;  // mask field of this frame
uniform sampler2D physVTex;  // previous spring state: b soft mask, a luma of the previous frame
uniform vec2 fieldTexel;
uniform float signalPad;  // texels

// The tracked signal: soft mask plus some luminance.
float sig(vec2 p) {
    vec4 f = texture(fieldTex, p);
    return 0.75 * f.g + 0.25 * f.a;
}

void main() {
    vec2 e = fieldTexel;
    vec2 p = uv * (1.0 + 2.0 * signalPad * e) - signalPad * e;
    vec4 before = texture(physVTex, p);
    fragColor = vec4(sig(p + vec2(e.x, 0.0)) - sig(p - vec2(e.x, 0.0)),
                     sig(p + vec2(0.0, e.y)) - sig(p - vec2(0.0, e.y)),
                     sig(p) - (0.75 * before.b + 0.25 * before.a), 0.0);
}
