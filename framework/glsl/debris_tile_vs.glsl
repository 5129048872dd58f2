#version 410 core
// Debris draw, one instance of the quad per screen tile. A tile whose bin holds no piece
// collapses to a point off the view, so none of its pixels is shaded: they keep the effect's
// picture the copy pass wrote. The tile's bin goes to the fragments as it is.
layout(location = 1) in vec2 vUV;  // the quad's corner, 0..1
flat out vec4 tileBits;

uniform sampler2D tileTex;  // per screen tile: the pieces that can touch it, one bit each
uniform vec2 viewSize;      // the viewport in pixels
uniform float tileSize;     // pixels per tile side
uniform int tilesX;         // tiles per row
uniform float allPieces;    // 1 when there is no tile target: every tile visits every piece

void main() {
    ivec2 tile = ivec2(gl_InstanceID % tilesX, gl_InstanceID / tilesX);
    tileBits = allPieces > 0.5 ? vec4(16777215.0) : texelFetch(tileTex, tile, 0);
    if (tileBits == vec4(0.0)) {
        gl_Position = vec4(2.0, 2.0, 0.0, 1.0);
        return;
    }
    // The last row and column of tiles end at the viewport's edge.
    vec2 corner = min((vec2(tile) + vUV) * tileSize, viewSize);
    gl_Position = vec4(corner / viewSize * 2.0 - 1.0, 0.0, 1.0);
}
