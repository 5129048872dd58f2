#version 410 core
// Motion reveal detector at the input stage resolution: compares two successive smoothed input
// frames. A texel counts as moving only when enough of its 3x3 neighbourhood changed, so single
// noisy pixels never reveal anything; the history fades by decay with a little spread.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;  // 0 while either frame or the history is not yet valid

float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// 1 where this texel changed between the two frames (premultiplied colour, or coverage).
float rawAt(vec2 p) {
    vec4 c = texture(curTex, p);
    vec4 q = texture(prevTex, p);
    float change = max(abs(lum(c.rgb) - lum(q.rgb)), abs(c.a - q.a) * 0.8);
    return change >= thr ? 1.0 : 0.0;
}

void main() {
    float n = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            n += rawAt(uv + vec2(float(i), float(j)) * texel);
        }
    }
    float raw = smoothstep(2.5, 5.0, n) * warm;

    float hb = 0.5 * texture(histTex, uv).r +
               0.125 * (texture(histTex, uv + vec2(2.0 * texel.x, 0.0)).r +
                        texture(histTex, uv - vec2(2.0 * texel.x, 0.0)).r +
                        texture(histTex, uv + vec2(0.0, 2.0 * texel.y)).r +
                        texture(histTex, uv - vec2(0.0, 2.0 * texel.y)).r);
    float h = max(raw, hb * decay);

    fragColor = vec4(h, raw, 0.0, 1.0);
}
