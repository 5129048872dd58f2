#version 410 core
// Piece atlas: 12 x 8 tiles of 32 x 32 texels, one per piece. A piece that spawned this frame
// cuts the square of the effect's picture under its spawn point into its tile, so it keeps
// showing the part of the picture it broke off from; every other tile stays as it was.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // the effect's picture of this frame
uniform sampler2D prevAtlas;  // the atlas as it was
uniform sampler2D s0Tex;      // stage 0, just written
uniform sampler2D s2Tex;      // stage 2, just written
uniform float aspect;

void main() {
    vec2 tile = floor(uv * vec2(12.0, 8.0));
    int i = clamp(int(tile.y) * 12 + int(tile.x), 0, 95);
    vec4 t2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (t2.b < 0.5) {
        fragColor = texture(prevAtlas, uv);
        return;
    }
    vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).rg;
    fragColor = texture(fxTex, c + loc * t2.r * vec2(1.0 / aspect, 1.0));
}
