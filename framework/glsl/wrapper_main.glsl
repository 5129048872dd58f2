
// The program's real entry: rides the picture on the moving body, runs the effect, then lays
// the studio 3D look and the motion reveal over its result. Each feature is compiled in only
// when the framework switched it on, because its uniforms exist only then.
void main() {
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA
    if (Inertia > 0.0) {
        vec2 Dm;
        if (fxInertiaPre > 0.5) {
            Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        } else {
            // The same low-pass the inertia field holds: nine taps on a golden-angle spiral.
            vec2 sum = vec2(0.0);
            for (int k = 0; k < 9; ++k) {
                float angle = 2.39996 * float(k);
                float radius = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
                vec2 offset = vec2(cos(angle) * radius * resolution.y / resolution.x, sin(angle) * radius);
                float weight = k == 0 ? 2.0 : 1.0;
                sum += weight * inertiaD(uv0 + offset);
            }
            Dm = sum / 10.0;
        }
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // A body at rest must not jitter.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainVey();
#if FX_MAKE_3D
    if (Studio_3D > 0.001) {
        // The rim tube and the highlights add light above 1 on top of the effect's guarded
        // output; the host must still get valid premultiplied colour.
        fragColor = safePM(make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7));
    }
#endif
#if FX_MOTION_REVEAL
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif
}
