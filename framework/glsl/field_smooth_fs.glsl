#version 410 core
// Temporal smoothing of the mask field, per channel: small changes are low-passed at rate
// amin, a change of 0.35 or more passes at once so a fast move never smears.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;  // 0 while the previous field is not yet valid

void main() {
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 t = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, t) : c;
}
