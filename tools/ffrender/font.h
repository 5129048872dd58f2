// A 5 × 7 bitmap font for labels on pictures; lower case is drawn as upper case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffrender {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;

// Draws `text` at (x, y) (top-left, rows top to bottom) into an RGB8 picture, each font
// pixel a scale × scale block; characters without a glyph are drawn as blanks.
void DrawText(const std::string& text, int x, int y, int scale, const std::uint8_t rgb[3], std::uint8_t* picture,
              int width, int height);
int TextWidth(const std::string& text, int scale);
// `text` broken into lines at most `width` pixels wide at `scale`: at blanks where it can, a
// word wider than a line split across lines (always at least one character a line), so a
// label keeps its size.
std::vector<std::string> WrapText(const std::string& text, int scale, int width);

}  // namespace ffrender
