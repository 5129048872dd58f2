#version 410 core
// Debris simulation: advances all 96 pieces, one texel each. A piece needs sixteen floats but a
// pass writes one target, so the program runs four times with identical inputs and `stage`
// picks which quarter of the new state it keeps. All randomness comes from h21 of the piece
// index and the per-frame seed, so the four runs agree on the new state.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // the effect's picture of this frame, premultiplied
uniform sampler2D s0Tex;      // pos.xy, vel.xy
uniform sampler2D s1Tex;      // life, gravity, angle, spin
uniform sampler2D s2Tex;      // size, phase seed, spawned, life scale
uniform sampler2D physTex;    // rg body velocity (frame units per second)
uniform sampler2D fieldTex;   // mask field: r mask, g soft blur, b wide blur
uniform sampler2D motionTex;  // r motion history
uniform sampler2D s3Tex;      // depth z, depth speed, tilt, tilt speed
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb, mSizeBy, mRest,
    mFric, mCollide, mFloor;

float h21(vec2 p) {
    vec2 q = fract(p * vec2(123.34, 456.21));
    q += dot(q, q + 45.32);
    return fract(q.x * q.y);
}

float h(float a, float b) { return h21(vec2(a, b)); }

float wideBlur(vec2 p) { return texture(fieldTex, p).b; }

// Points up the wide blur, that is into the body.
vec2 wideBlurGradient(vec2 p) {
    return vec2(wideBlur(p + vec2(0.004, 0.0)) - wideBlur(p - vec2(0.004, 0.0)),
                wideBlur(p + vec2(0.0, 0.004)) - wideBlur(p - vec2(0.0, 0.004)));
}

void main() {
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    vec4 t0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 t1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 t2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 t3 = texelFetch(s3Tex, ivec2(i, 0), 0);

    vec2 pos = t0.xy, vel = t0.zw;
    float life = t1.x, grav = t1.y, ang = t1.z, spin = t1.w;
    float size = t2.x, sd = t2.y;
    float spawned = 0.0;
    float lifeS = t2.w > 0.1 ? t2.w : 1.0;
    float z = t3.x, vz = t3.y, tilt = t3.z, tspd = t3.w;
    float M = 0.5 * (mSizeMin + mSizeMax);

    if (life > 0.0) {
        // Bigger pieces are heavier for their area and fall faster.
        float T = mTau * clamp(size / max(M, 1e-4), 0.35, 2.8);
        float k = exp(-dt / T);
        vec2 G = vec2(0.0, -grav * T);
        vec2 U = vel;
        vel = G + (U - G) * k;
        vel += vec2(h(fi, seed) - 0.5, h(seed, fi + 5.0) - 0.5) * mTurb * vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;
        // Exact solution of the drag equation: the path does not depend on the frame rate.
        pos += G * dt + (U - G) * T * (1.0 - k);

        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 F = texture(fieldTex, pos);
            if (F.r > 0.5) {
                vec2 g = wideBlurGradient(pos);
                vec2 gP = vec2(g.x / aspect, g.y);
                if (length(gP) > 1e-6) {
                    vec2 n = -gP / length(gP);
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = 1.6 * texture(physTex, pos).rg;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float f = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - f);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * f;  // grazing hits tumble
                        tspd += abs(vn) * 6.0 * f;
                        vel = vec2((bP.x + vr.x) / aspect, bP.y + vr.y);
                    }
                    float e = max((F.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * e * mCollide;
                }
            }
        }

        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) vel.y = 0.0;  // settled
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tspd *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);  // lies down flat
            }
        }

        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);

        ang += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tspd * dt;
        tspd *= exp(-dt / 2.0);

        life -= dt / (mLife * lifeS);

        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
    } else if (h(fi, seed) < min(amount * 0.6 * mSpawn, 0.95)) {
        for (int k = 0; k < 24; ++k) {
            float fk = float(k);
            vec2 cand = vec2(h(1.37 * fi + fk, 1.1 * seed), h(2.11 * fk + fi, 1.7 * seed + 3.0));
            vec2 bv = 1.6 * texture(physTex, cand).rg;
            float s = length(vec2(bv.x * aspect, bv.y));
            float edge = 1.0 - abs(wideBlur(cand) - 0.5) * 2.0;
            float m = useMotion > 0.5 ? texture(motionTex, cand).r : 1.0;
            if (edge < 0.35 || m < 0.3 || texture(fxTex, cand).a < 0.6) continue;
            vec2 g = wideBlurGradient(cand);
            vec2 o = length(g) > 1e-5 ? -g / length(g) : vec2(0.0);
            bool drip = mDrip > 0.0 && o.y < -0.55 && s < 0.15;
            if (s < 0.15 && !drip) continue;
            if (drip && h(fi + 3.0, 2.3 * seed) > 0.25) continue;

            float h1 = h(fi, seed + 7.0), h2 = h(fi + 9.0, seed), h3 = h(seed, 3.0 * fi), h4 = h(0.7 * seed, fi + 11.0);
            float w = smoothstep(0.15, 1.2, s);  // gentle to violent move
            vec2 inherited = bv * mInherit * inertia;
            pos = cand;
            if (drip) {
                vel = vec2(0.0, -0.05);
            } else {
                vel = inherited + o * (mPop * (0.6 + 0.8 * h3) * (0.5 + w)) * vec2(1.0 / aspect, 1.0) * inertia +
                      vec2(h1 - 0.5, h2 - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + w);
            }
            z = 0.0;
            vz = drip ? 0.0 : (h4 - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + w) * inertia;
            life = 1.0;
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * h1 : mG * (0.8 + 0.4 * h1);
            ang = 0.0;
            spin = (h2 - 0.5) * 2.0 * mSpin * (0.5 + w);
            tilt = 0.0;
            tspd = (h3 - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + w);
            float sizeGoal = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(M, sizeGoal, w * abs(mSizeBy)) * (0.65 + 0.7 * h3);
            size *= exp((h4 - 0.5) * 1.9);  // tiny bits and a few big chunks
            size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);
            float q = clamp(size / max(M, 1e-4), 0.4, 2.5);
            // Light pieces are flung harder, heavy ones lag.
            if (!drip) vel = (vel - inherited) / sqrt(q) + inherited * (0.7 + 0.6 * fract(5.3 * h2));
            lifeS = 0.6 + 0.8 * fract(7.31 * h1 + h4);
            sd = 97.0 * h1;
            spawned = 1.0;
            break;
        }
    }

    if (stage < 0.5)
        fragColor = vec4(pos, vel);
    else if (stage < 1.5)
        fragColor = vec4(max(life, 0.0), grav, ang, spin);
    else if (stage < 2.5)
        fragColor = vec4(size, sd, spawned, lifeS);
    else
        fragColor = vec4(z, vz, tilt, tspd);
}
