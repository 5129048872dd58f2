// Pixel conversions between the forms ffrender meets: straight RGBA as files store it,
// premultiplied RGBA as hosts hand textures to plugins, rows top to bottom (files) or bottom
// to top (GL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ffrender {

// An 8-bit RGBA picture, rows top to bottom unless a function says otherwise.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    void Resize(int w, int h) {
        width = w;
        height = h;
        rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    }
};

enum class Background { kChecker, kBlack };

// Straight → premultiplied and back, one pixel at a time (rounded to nearest).
void PremultiplyPixel(const std::uint8_t* straight, std::uint8_t* premultiplied);
void UnpremultiplyPixel(const std::uint8_t* premultiplied, std::uint8_t* straight);

// Converts a straight picture to premultiplied, flipping the row order on the way
// (files run top to bottom, GL textures bottom to top). `dst` must hold w × h × 4 bytes.
void PremultiplyFlip(const std::uint8_t* src, int w, int h, std::uint8_t* dst);
// The reverse: premultiplied GL rows → straight file rows.
void UnpremultiplyFlip(const std::uint8_t* src, int w, int h, std::uint8_t* dst);

// The checkerboard or black colour behind pixel (x, y) of a top-down picture.
void BackgroundAt(Background background, int x, int y, std::uint8_t rgb[3]);
// Premultiplied GL rows composited over a background into opaque RGB file rows.
void CompositeFlip(const std::uint8_t* src, int w, int h, Background background, std::uint8_t* rgb);

}  // namespace ffrender
