// The built-in demo footage: a keyed performer walking to and fro on a transparent
// background, drawn procedurally so every render of it is identical.
#pragma once

#include <cstdint>

namespace ffrender {

constexpr int kDemoWidth = 640;
constexpr int kDemoHeight = 360;

// Draws the frame at `seconds` into w × h premultiplied RGBA8, rows bottom to top.
void DrawDemoFrame(double seconds, int w, int h, std::uint8_t* rgba);

}  // namespace ffrender
