#version 410 core
// Temporal smoothing of the input's alpha edge at full resolution. Only the alpha is smoothed:
// the colour is the current frame's, except where the current alpha has (almost) vanished,
// where the previous frame's colour fills the fading edge.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;  // the picture's part of the input texture
uniform float amin;
uniform float warm;  // 0 while the previous frame is not yet valid

void main() {
    // Beyond the picture the stage repeats its edge instead of the host's padding: a stage
    // smaller than the input would otherwise filter that padding into the picture's last texels.
    vec2 inset = 0.5 / vec2(textureSize(inputTexture, 0));
    vec4 c = texture(inputTexture, min(uv, maxUV - inset));
    vec4 p = texture(prevTex, uv);
    float t = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = warm > 0.5 ? mix(p.a, c.a, t) : c.a;
    vec3 straight = vec3(0.0);
    if (c.a > 0.02) {
        straight = c.rgb / c.a;
    } else if (p.a > 0.001) {
        straight = p.rgb / p.a;
    }
    fragColor = vec4(straight * alpha, alpha);
}
