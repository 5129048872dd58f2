#version 410 core
// Once-per-frame 9-tap low-pass of the spring displacement, for outputs so large that the
// per-pixel taps of the effect program would cost more than this pass. The taps lie on a
// golden-angle spiral of radius 0.04 picture heights.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D physTex;
uniform float aspYX;  // viewport height / width

void main() {
    vec2 sum = vec2(0.0);
    float weightSum = 0.0;
    for (int k = 0; k <= 8; ++k) {
        float an = 2.39996 * float(k);
        float rr = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(an) * rr * aspYX, sin(an) * rr);
        float w = k == 0 ? 2.0 : 1.0;
        sum += texture(physTex, clamp(uv + o, 0.0, 1.0)).ba * w;
        weightSum += w;
    }
    fragColor = vec4(sum / weightSum, 0.0, 1.0);
}
