// PNG files as straight RGBA8, rows top to bottom.
#pragma once

#include <cstdint>
#include <string>

#include "tools/ffrender/pixels.h"

namespace ffrender {

// True when the file starts with the PNG signature.
bool HasPngSignature(const std::string& path);
// Reads any PNG (grey, palette, 16-bit, with or without alpha) as straight RGBA8.
bool ReadPng(const std::string& path, Image* out, std::string* error);
// Writes `channels` (3 = RGB, 4 = RGBA) 8-bit samples per pixel, rows top to bottom.
bool WritePng(const std::string& path, const std::uint8_t* pixels, int w, int h, int channels, std::string* error);
// The same file's bytes in memory, at a deflate level of 0 (none) to 9 (smallest).
bool EncodePng(const std::uint8_t* pixels, int w, int h, int channels, int level, std::string* out,
               std::string* error);

}  // namespace ffrender
