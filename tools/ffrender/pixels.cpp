/*
 * Converts 8-bit pixels between straight and premultiplied alpha, and flattens premultiplied
 * frames onto a background. Two one-pixel functions hold the arithmetic, and the flip functions
 * run them over whole pictures while turning the row order upside down. No state is kept between
 * calls, and callers supply the output buffers, sized for tightly packed rows.
 */
#include "tools/ffrender/pixels.h"

#include <algorithm>

namespace ffrender {
namespace {

constexpr int kCheckerSize = 16;
constexpr std::uint8_t kCheckerLight = 204;
constexpr std::uint8_t kCheckerDark = 153;

// Adding 127 before the division rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 =
// 100.
inline std::uint8_t MulDiv255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

}  // namespace

void PremultiplyPixel(const std::uint8_t* s, std::uint8_t* p) {
    const unsigned a = s[3];
    p[0] = MulDiv255(s[0], a);
    p[1] = MulDiv255(s[1], a);
    p[2] = MulDiv255(s[2], a);
    p[3] = static_cast<std::uint8_t>(a);
}

void UnpremultiplyPixel(const std::uint8_t* p, std::uint8_t* s) {
    const unsigned a = p[3];
    // Zero alpha has no colour to recover and would divide by zero, so the pixel becomes
    // transparent black.
    if (a == 0) {
        s[0] = s[1] = s[2] = s[3] = 0;
        return;
    }
    // Adding a / 2 rounds to nearest, and the cap covers colours larger than their alpha. Low
    // alpha loses precision on a round trip: 200 at alpha 128 was stored as 100 and returns as
    // 199.
    for (int c = 0; c < 3; ++c) s[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
    s[3] = static_cast<std::uint8_t>(a);
}

void PremultiplyFlip(const std::uint8_t* src, int w, int h, std::uint8_t* dst) {
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        // Output row 0 reads source row h - 1. The two buffers must not overlap, or rows would be
        // overwritten before they are read.
        const std::uint8_t* s = src + row * static_cast<size_t>(h - 1 - y);
        std::uint8_t* d = dst + row * static_cast<size_t>(y);
        for (int x = 0; x < w; ++x) PremultiplyPixel(s + 4 * x, d + 4 * x);
    }
}

void UnpremultiplyFlip(const std::uint8_t* src, int w, int h, std::uint8_t* dst) {
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src + row * static_cast<size_t>(h - 1 - y);
        std::uint8_t* d = dst + row * static_cast<size_t>(y);
        for (int x = 0; x < w; ++x) UnpremultiplyPixel(s + 4 * x, d + 4 * x);
    }
}

void BackgroundAt(Background background, int x, int y, std::uint8_t rgb[3]) {
    std::uint8_t v = 0;
    if (background == Background::kChecker)
        v = ((x / kCheckerSize + y / kCheckerSize) % 2 == 0) ? kCheckerLight : kCheckerDark;
    rgb[0] = rgb[1] = rgb[2] = v;
}

void CompositeFlip(const std::uint8_t* src, int w, int h, Background background, std::uint8_t* rgb) {
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src + row * static_cast<size_t>(h - 1 - y);
        std::uint8_t* d = rgb + static_cast<size_t>(w) * 3 * static_cast<size_t>(y);
        for (int x = 0; x < w; ++x, s += 4, d += 3) {
            std::uint8_t back[3];
            BackgroundAt(background, x, y, back);
            // Premultiplied colour is already weighted, so only the background is scaled. Colour
            // 100 at alpha 128 over 204 gives 100 + 102 = 202.
            const unsigned keep = 255u - s[3];
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<std::uint8_t>(std::min(255u, s[c] + unsigned{MulDiv255(back[c], keep)}));
        }
    }
}

}  // namespace ffrender
