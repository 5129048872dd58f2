#version 410 core
// The effect's picture into the host framebuffer, as the debris draw writes a pixel no piece
// reaches (the composite over nothing reduces to this): valid premultiplied colour, the layer
// scaled to the viewport by linear filtering when it renders smaller.
out vec4 fragColor;

uniform sampler2D fxTex;  // the effect's picture of this frame
uniform vec2 viewOrigin;  // the viewport's lower left corner in window pixels
uniform vec2 viewSize;    // the viewport in pixels

void main() {
    vec4 f = texture(fxTex, (gl_FragCoord.xy - viewOrigin) / viewSize);
    float a = clamp(f.a, 0.0, 1.0);
    fragColor = vec4(clamp(f.rgb, vec3(0.0), vec3(a)), a);
}
