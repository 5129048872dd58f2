#version 410 core
// Debris draw: the effect's picture with the 96 pieces around it, shaped and lit by the
// material, some behind the subject and some flying in front of it, plus glow and a soft
// contact shadow on the floor. Points are in true proportions (x 0..aspect, y 0..1). It runs
// only over the tiles whose bin holds a piece; uv comes from the window position exactly as
// in the copy pass, so a pixel no piece reaches gets the same value either way.
flat in vec4 tileBits;  // the pieces that can touch this pixel's tile, one bit each
out vec4 fragColor;

uniform sampler2D fxTex;     // the effect's picture of this frame
uniform sampler2D atlasTex;  // piece atlas
uniform sampler2D s0Tex;     // pos.xy, vel.xy
uniform sampler2D s1Tex;     // life, gravity, angle, spin
uniform sampler2D s2Tex;     // size, phase seed, spawned, life scale
uniform sampler2D s3Tex;     // depth z, depth speed, tilt, tilt speed
uniform float lastDt;        // one frame of shutter for motion blur
uniform float aspect;
uniform float ptime;         // debris clock
uniform float mLife, mStretch, mExpand, mTwinkle, mAdditive, mQuant, mFlutA, mFlutW;
#ifdef DEBRIS_SHAPE
// Built for one shape: the other shapes' code is not there to run.
const int mShape = DEBRIS_SHAPE;
#else
uniform int mShape;
#endif
uniform vec2 viewOrigin;  // the viewport's lower left corner in window pixels
uniform vec2 viewSize;    // the viewport in pixels

const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);  // key light, as in the studio look

float h21(vec2 p) {
    vec2 q = fract(p * vec2(123.34, 456.21));
    q += dot(q, q + 45.32);
    return fract(q.x * q.y);
}

float h(float a, float b) { return h21(vec2(a, b)); }

vec3 unpm(vec4 c, vec3 d) { return c.a > 1e-3 ? c.rgb / c.a : d; }

// Defined for every input, so that all drivers agree.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

// Point t (0..1 inside the tile) of piece i's atlas tile.
vec4 atlasAt(int i, vec2 t) {
    return texture(atlasTex, (vec2(float(i % 12), float(i / 12)) + t) / vec2(12.0, 8.0));
}

void main() {
    vec2 uv = (gl_FragCoord.xy - viewOrigin) / viewSize;
    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 Q = vec2(aspect * 0.5, 0.5);
    vec4 front = vec4(0.0), back = vec4(0.0);
    float floorShadow = 0.0;
    vec3 glowF = vec3(0.0), glowB = vec3(0.0);
    bool shiny = mShape == 1 || mShape == 3 || mShape == 8;

    // Light from the surrounding effect and off the floor, the same for every piece.
    vec2 ex = vec2(0.05 / aspect, 0.0), ey = vec2(0.0, 0.05);
    vec4 envS = texture(fxTex, uv + ex) + texture(fxTex, uv - ex) + texture(fxTex, uv + ey) + texture(fxTex, uv - ey);
    vec3 env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
    vec3 floorLight = unpm(texture(fxTex, vec2(uv.x, 0.04)), env) * 0.25;

    // Only the pieces binned into this pixel's tile, lowest index first, in one loop that runs
    // once per piece: a loop is entered before its test, so a loop per word would cost a
    // pass over the piece code for each of the four words on SIMD rasterisers.
    uvec4 pending = uvec4(tileBits);
    int pieces = bitCount(pending.x) + bitCount(pending.y) + bitCount(pending.z) + bitCount(pending.w);
    for (int visited = 0; visited < pieces; ++visited) {
        int word = pending.x != 0u ? 0 : pending.y != 0u ? 1 : pending.z != 0u ? 2 : 3;
        uint bits = pending[word];
        int i = word * 24 + findLSB(bits);
        pending[word] = bits & (bits - 1u);
        // Cheap part for every binned piece: three fetches, the reach and the floor shadow.
        vec4 t0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        vec4 t2 = texelFetch(s2Tex, ivec2(i, 0), 0);
        vec4 t3 = texelFetch(s3Tex, ivec2(i, 0), 0);
        vec2 pos = t0.xy, vel = t0.zw;
        float size = t2.x, ph = t2.y;
        float z = t3.x, tilt = t3.z;

        float persp = 2.0 / max(2.0 + z, 0.35);  // camera 2 frame heights away: nearer is bigger
        vec2 cp = Q + (vec2(pos.x * aspect, pos.y) - Q) * persp;
        vec2 vP = vec2(vel.x * aspect, vel.y) * persp;
        float spd = length(vP);
        float sz0 = size * persp;
        float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;
        vec2 dp0 = P - cp;
        float hgt = pos.y - 0.03;
        bool shadowHere = hgt < 0.2 && uv.y < 0.08;
        bool inReach = dot(dp0, dp0) <= ext * ext;
        if (!shadowHere && !inReach) continue;

        vec4 t1 = texelFetch(s1Tex, ivec2(i, 0), 0);
        float life = t1.x, ang = t1.z;
        if (shadowHere) {
            vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
            float alive = life >= 0.001 ? 1.0 : 0.0;
            floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(2.0 * sz0 * sz0, 1e-6)) *
                                               exp(-max(hgt, 0.0) * 12.0) * alive * 0.5);
        }
        if (!inReach || life <= 0.0) continue;

        float age = (1.0 - life) * mLife;
        float endB = 1.0 - smoothstep(0.0, 0.5, life);  // end-of-life blur
        float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);

        vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;

        // One frame of shutter squeezes the piece along its travel; drops and sparks stretch instead.
        float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
        if (spd > 1e-4 && mShape != 3 && mShape != 6) {
            vec2 e = vP / spd;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
        }
        if (mQuant > 0.5) {
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        }

        float a = ang + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + 1.3 * ph) : 0.0);
        float b = tilt + (mFlutW > 0.0 ? 0.9 * sin(0.7 * mFlutW * age + ph) : 0.0);
        float ct = cos(b);
        // A flat piece seen edge-on is foreshortened; leaves stay mostly face-on.
        float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);
        float ca = cos(a), sa = sin(a);
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
        vec2 lf = vec2(l.x / fore, l.y);

        vec3 n = normalize(vec3(ca * sin(b), sa * sin(b), ct));
        float dif = abs(dot(n, Lk));
        float backside = ct < 0.0 ? 0.62 : 1.0;

        vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
        vec2 centre = vec2(0.5);
        float r = length(lf);
        float m = 0.0, thick = 0.0, em = 0.0;
        vec4 c = vec4(0.0);

        if (mShape == 0) {
            // Irregular chunk with a wobbly outline.
            float th = satan(lf.y, lf.x);
            float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - fore), rr - 0.04, r);
            c = atlasAt(i, tuv);
        } else if (mShape == 1) {
            // Flat polygon of 3, 4 or 5 sides; the cut edge catches light.
            float N = 3.0 + floor(3.0 * fract(0.37 * ph));
            float th = satan(lf.y, lf.x) + ph;
            float rp = cos(3.14159 / N) / cos(mod(th, 6.28318 / N) - 3.14159 / N);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - fore), 0.82 * rp - 0.02, r);
            c = atlasAt(i, tuv);
            c.rgb += 0.3 * thick * c.a;
        } else if (mShape == 2) {
            // Leaf with a midrib.
            float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
            m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
            thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(lf.x));
            c = atlasAt(i, tuv);
            c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a;
        } else if (mShape == 3) {
            // Clear drop lit as a small sphere, stretched along its travel.
            vec2 d = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
            vec2 q = vec2(dot(dp, d), d.x * dp.y - d.y * dp.x) / sz;
            q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
            m = 1.0 - smoothstep(0.85, 1.0, length(q));
            vec3 body = unpm(atlasAt(i, centre), vec3(0.6));
            vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
            float fr = pow(1.0 - nd.z, 3.0);
            vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr) +
                       1.6 * pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0);
            c = vec4(col, 0.85 + 0.15 * fr);  // not premultiplied: m does that below
            n = nd;
            dif = 1.0;
            backside = 1.0;
        } else if (mShape == 4) {
            // Soft cloud: three lobes that slowly roll around each other.
            float rot = age * (0.6 + 0.4 * fract(ph));
            vec2 o1 = 0.45 * vec2(cos(ph + rot), sin(ph + rot));
            vec2 o2 = 0.4 * vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot));
            vec2 l1 = l - o1, l2 = l - o2;
            m = 0.32 * (exp(-2.2 * dot(l, l)) + 0.7 * exp(-3.0 * dot(l1, l1)) + 0.6 * exp(-3.5 * dot(l2, l2)));
            c = vec4(unpm(atlasAt(i, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
            em = mAdditive;
        } else if (mShape == 5) {
            // Point light with a cross-shaped glint.
            float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
            m = (exp(-14.0 * dot(l, l)) +
                 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x))) *
                mix(1.0, tw, mTwinkle);
            c = vec4(1.6 * mix(unpm(atlasAt(i, centre), vec3(1.0)), vec3(1.0), 0.35), 1.0);
            em = 1.0;
        } else if (mShape == 6) {
            // Spark streak that cools from white over orange to red.
            vec2 d = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
            vec2 q = vec2(dot(dp, d), d.x * dp.y - d.y * dp.x) / sz;
            float len = 1.0 + mStretch * spd * 14.0 + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len)) *
                mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
            float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
            vec3 hot = 1.8 * mix(unpm(atlasAt(i, centre), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4);
            c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
            em = 1.0;
        } else if (mShape == 7) {
            // Grain of sand.
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
            c = vec4(unpm(atlasAt(i, centre), vec3(0.7)) * (0.8 + 0.4 * h(float(i), 3.0)), 1.0);
        } else {
            // Flickering square pixel, never rotated.
            if (h(float(i), floor(ptime * 15.0)) < 0.18) continue;
            vec2 lq = dp / sz;
            float box = max(abs(lq.x), abs(lq.y));
            m = box <= 0.7 ? 1.0 : 0.0;
            thick = box >= 0.55 ? 0.4 : 0.0;
            c = atlasAt(i, clamp(0.5 * lq + 0.5, 0.02, 0.98));
        }

        if (em < 0.5 && mShape != 3) {
            vec3 alb = unpm(c, vec3(0.5));
            float nearFloor = exp(-max(pos.y - 0.03, 0.0) * 10.0);
            vec3 bounce = floorLight * nearFloor;  // light off the floor
            vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + bounce * alb;
            col = mix(col, col * 0.55, thick);  // the side is in shade
            if (shiny) col += 0.8 * pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0);
            c = vec4(min(col, vec3(1.0)) * c.a, c.a);
        }

        c.rgb *= 0.72 + 0.56 * fract(3.17 * ph);

        if (mShape == 4) {
            float grow = 1.0 + mExpand * (1.0 - life);
            m /= grow * grow;  // the same mass over a bigger area
        } else if (mShape == 5) {
            m += 0.18 / (1.0 + 10.0 * dot(l, l));  // inverse-square halo
        }

        // Edges melt into a blur while the piece fades out.
        float blob = 0.85 * exp(-1.6 * r * r);
        m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);

        // Far pieces are dimmer and hazier.
        float dof = clamp(abs(z) * 0.35, 0.0, 0.6);
        m *= 1.0 - 0.35 * dof;
        if (z > 0.0) c.rgb *= 1.0 - clamp(0.18 * z, 0.0, 0.45);

        m *= smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
        if (m <= 0.001) continue;

        bool inFront = z < -0.05;  // flying at the camera, it passes in front of the body
        if (em > 0.0) {
            if (inFront)
                glowF += c.rgb * m * em;
            else
                glowB += c.rgb * m * em;
            c *= 1.0 - em;
        }
        c *= m;
        if (inFront)
            front = c + front * (1.0 - c.a);
        else
            back = c + back * (1.0 - c.a);
    }

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind += vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);  // the effect covers what is behind it
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    o.a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}
