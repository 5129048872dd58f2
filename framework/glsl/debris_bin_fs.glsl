#version 410 core
// Debris binning: for each screen tile of the draw, the pieces that can touch one of its
// pixels, so the draw visits only those. Bit i % 24 of channel i / 24 stands for piece i (a
// float holds 24 bits exactly). A piece is in a tile when its reach, as the draw measures it,
// meets the tile, or when its floor shadow there can reach 1e-4.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D s0Tex;  // pos.xy, vel.xy
uniform sampler2D s1Tex;  // life, gravity, angle, spin
uniform sampler2D s2Tex;  // size, phase seed, spawned, life scale
uniform sampler2D s3Tex;  // depth z, depth speed, tilt, tilt speed
uniform float lastDt;
uniform float aspect;
uniform float mStretch, mExpand, mFlutA;
uniform vec2 viewSize;   // the draw's viewport in pixels
uniform float tileSize;  // pixels per tile side

void main() {
    vec2 tile = floor(gl_FragCoord.xy);
    // The tile's pixel centres, widened by one pixel on every side against rounding.
    vec2 lo = (tile * tileSize - 0.5) / viewSize;
    vec2 hi = (tile * tileSize + tileSize + 0.5) / viewSize;
    vec2 Plo = vec2(lo.x * aspect, lo.y), Phi = vec2(hi.x * aspect, hi.y);
    bool floorRows = lo.y < 0.08;
    vec2 Q = vec2(aspect * 0.5, 0.5);

    vec4 bits = vec4(0.0);
    for (int i = 0; i < 96; ++i) {
        float life = texelFetch(s1Tex, ivec2(i, 0), 0).x;
        vec4 t0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        vec4 t2 = texelFetch(s2Tex, ivec2(i, 0), 0);
        vec4 t3 = texelFetch(s3Tex, ivec2(i, 0), 0);
        vec2 pos = t0.xy, vel = t0.zw;
        float size = t2.x, z = t3.x;

        float persp = 2.0 / max(2.0 + z, 0.35);
        vec2 cp = Q + (vec2(pos.x * aspect, pos.y) - Q) * persp;
        vec2 vP = vec2(vel.x * aspect, vel.y) * persp;
        float spd = length(vP);
        float sz0 = size * persp;
        float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;

        vec2 d = max(max(Plo - cp, cp - Phi), 0.0);
        bool reach = dot(d, d) <= ext * ext * 1.0001;
        // exp(-dx^2 / s) * 0.5 stays below 1e-4 once dx^2 > s * ln(5000).
        bool shadow = floorRows && pos.y - 0.03 < 0.2 && d.x * d.x <= max(2.0 * sz0 * sz0, 1e-6) * 8.52;
        if (life > 0.0 && (reach || shadow)) bits[i / 24] += float(1u << uint(i % 24));
    }
    fragColor = bits;
}
