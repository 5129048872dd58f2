#version 410 core
// Field-resolution motion: frame difference of the luminance against the luminance stored in
// the previous field (b), with a history (r) that spreads a little into the four neighbours
// and fades by decay, so trails never stick.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;  // 0 while the stored field is not yet valid: no motion, no history

float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Half a texel inside the picture, so the padding of a larger texture never blends in.
vec3 inputAt(vec2 p) {
    vec2 inset = 0.5 / vec2(textureSize(inputTexture, 0));
    return texture(inputTexture, clamp(clamp(p, 0.0, 1.0) * maxUV, inset, maxUV - inset)).rgb;
}

void main() {
    // 2x2 supersample of the premultiplied colour, as the mask pass takes it.
    vec2 o = fieldTexel * 0.25;
    float lc = 0.25 * (lum(inputAt(uv + vec2(-o.x, -o.y))) +
                       lum(inputAt(uv + vec2(o.x, -o.y))) +
                       lum(inputAt(uv + vec2(-o.x, o.y))) +
                       lum(inputAt(uv + vec2(o.x, o.y))));

    vec4 p = texture(prevTex, uv);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;

    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r +
                       texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay) * warm;

    fragColor = vec4(hist, raw, lc, 1.0);
}
