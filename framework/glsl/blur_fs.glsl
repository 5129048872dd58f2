#version 410 core
// One direction of the separable mask blurs. r (mask) and a (luma) pass through unchanged.
// The horizontal pass blurs r into g and b; the vertical pass blurs g and b further, so after
// both, g is a 9-tap Gaussian of r (sigma 2 texels) and b a 15-tap Gaussian taken every third
// texel (sigma about 12 texels).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;         // one texel along the blur direction
uniform float passIndex;  // 0 horizontal, 1 vertical

void main() {
    bool hor = passIndex < 0.5;
    vec4 c = texture(src, uv);

    float small = 0.0;
    float smallWeight = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texture(src, uv + dir * float(i));
        small += (hor ? t.r : t.g) * w;
        smallWeight += w;
    }

    float large = 0.0;
    float largeWeight = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texture(src, uv + dir * float(i) * 3.0);
        large += (hor ? t.r : t.b) * w;
        largeWeight += w;
    }

    fragColor = vec4(c.r, small / smallWeight, large / largeWeight, c.a);
}
