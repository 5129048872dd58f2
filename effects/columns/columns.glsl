

// ---------------------------------------------------------------- ORBA helpers
// SETUP stays on one line: "#version 410" has no line continuation.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0); float L = luma(s);

vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.xxx + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }

// Blends the shaded colour over the untouched input by Mix and guards the result.
vec4 finish(vec3 col, float alpha, vec2 uv) {
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}
// ---------------------------------------------------------------- end ORBA helpers

void main() {
    SETUP
    float m = maskAt(uv);
    vec4 F = field(uv);

    // Column index and the position across the column.
    float cx = floor(uv.x * Dezuvur);
    float fx = fract(uv.x * Dezuvur);
    vec3 h = hash32(vec2(cx, 3.0));

    // Each column rises and falls at its own rate and jumps up on every quarter bar.
    float hgt = Height * 1.1 * (0.25 + 0.75 * vnoise(vec2(cx * 0.3, time * Speed * (0.5 + h.x)))) *
                (0.6 + 0.4 * (1.0 - fract(beatClock * 4.0)));

    // High when the subject lies beneath this point, within hgt, on the column's centre line.
    float colX = (cx + 0.5) / Dezuvur;
    float below = 0.0;
    for (int k = 1; k <= 10; ++k) {
        float fk = float(k);
        below = max(below, maskAt(vec2(colX, uv.y - hgt * fk / 10.0)) * (1.0 - fk / 11.0));
    }

    float cy = fract(uv.y * Dezuvur * 0.6);
    float bar = below * (1.0 - m) * step(0.15, fx) * step(fx, 0.85) * step(0.1, cy);

    vec3 bc = mix(hueRGB(Hue, 0.7), hueRGB(Hue + 0.12, 0.5), uv.y);
    vec3 col = s * (1.0 - Dim) * m + bc * bar * 1.3 + bc * below * (1.0 - m) * Glow * 0.25;

    float rim = (1.0 - abs(F.g - 0.5) * 2.0) * Rim;
    col = col + hueRGB(Hue - 0.05, 0.6) * rim;

    fragColor = finish(col, max(a, clamp(bar + below * Glow * 0.25 + rim, 0.0, 1.0)), uv);
}
