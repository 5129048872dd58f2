#version 410 core
// Body physics at field resolution: optical flow of the soft mask gives the body velocity, and
// a damped spring driven by the body's acceleration gives a displacement that lags behind the
// body and overshoots when it stops. Each texel has eight values: the spring state goes to
// the first target, the physics field to the second.
in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 physOut;

uniform sampler2D fieldTex;   // mask field of this frame
uniform sampler2D physTex;    // previous physics field: rg velocity, ba displacement
uniform sampler2D physVTex;   // previous spring state: rg spring velocity, b soft mask, a luma
uniform sampler2D signalTex;  // tracked signal per texel: rg spatial differences, b change
uniform float signalPad;      // texels the signal target reaches beyond the field on each side
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;  // 0 while the previous frame's state is not yet valid
uniform float inertia;

void main() {
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    // Lucas-Kanade over a 5x5 window, taps 1.5 texels apart.
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec4 s = texture(signalTex, (q + signalPad * e) / (1.0 + 2.0 * signalPad * e));
            vec2 g = s.xy / (2.0 * e);
            float t = s.z / dt;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }

    // Regularised solve; slow drift from keying and sensor noise is not motion.
    float tr = sxx + syy;
    float lambda = tr * 0.02 + 0.001;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    vn *= smoothstep(0.03, 0.09, length(vn));

    // Flow counts only where there is structure to track.
    float w = smoothstep(20.0, 200.0, tr) * warm;

    // Velocities from inside the body weigh more, so limbs move as a whole.
    vec2 nbr = vec2(0.0);
    float nbrWeight = 0.0;
    for (int k = 0; k < 8; ++k) {
        float an = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(an), sin(an)) * e * 2.5;
        float wm = 0.3 + texture(fieldTex, q).g;
        nbr += texture(physTex, q).rg * wm;
        nbrWeight += wm;
    }
    nbr /= nbrWeight;

    // The body keeps its velocity longer than empty space.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));

    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, w * 0.6) * warm;
    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    // Spring of about 1.6 Hz with visible overshoot, semi-implicit Euler.
    const float stiffness = 101.0;
    float damping = 2.0 * 0.35 * sqrt(stiffness);
    vec2 sv = Vp.rg + (-stiffness * Pp.ba - damping * Vp.rg - acc * 3.0 * inertia) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);

    springOut = vec4(sv * warm, F.g, F.a);
    physOut = vec4(vel, D * warm);
}
