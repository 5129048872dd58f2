#version 410 core
// Mask source of the field: subject coverage in r and premultiplied luminance in a, each the
// mean of a 2x2 supersample of the field texel. g and b are filled by the blur passes.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;  // 0 alpha, 1 luma key, 2 full frame
uniform float lumaKey;

float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// One supersample tap: (mask, luminance x alpha).
vec2 tap(vec2 p) {
    // Half a texel inside the picture, so the padding of a larger texture never blends in.
    vec2 inset = 0.5 / vec2(textureSize(inputTexture, 0));
    vec4 c = texture(inputTexture, clamp(clamp(p, 0.0, 1.0) * maxUV, inset, maxUV - inset));
    vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
    float y = lum(s);
    int mode = int(maskMode + 0.5);
    float m = c.a;
    if (mode == 1) {
        // Keyed on the straight colour, and never more than the input's own coverage allows.
        m = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
    } else if (mode == 2) {
        m = 1.0;
    }
    return vec2(m, y * c.a);
}

void main() {
    vec2 o = fieldTexel * 0.25;
    vec2 s = tap(uv + vec2(-o.x, -o.y)) + tap(uv + vec2(o.x, -o.y)) + tap(uv + vec2(-o.x, o.y)) +
             tap(uv + vec2(o.x, o.y));
    fragColor = vec4(s.x * 0.25, 0.0, 0.0, s.y * 0.25);
}
