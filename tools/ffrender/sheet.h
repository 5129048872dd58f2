// A labelled grid of small pictures on a dark grey sheet, so many renders can be judged from one
// picture: the evenly spaced frames of a contact sheet, or the values of a parameter sweep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ffrender/pixels.h"

namespace ffrender {

// A rectangle of a frame in pixels, rows top to bottom; an empty one stands for the whole frame.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};

class Sheet {
public:
    static constexpr int kMaxThumb = 240;  // longest side of a cell's picture

    // The cell's picture size for a frame (or crop) of width × height: scaled down to fit
    // kMaxThumb, never up.
    static void CellSize(int width, int height, int* cellWidth, int* cellHeight);

    // `cells` pictures of frameWidth × frameHeight (of its `crop` part), laid out `columns` to a row.
    void Begin(int frameWidth, int frameHeight, int cells, int columns, Background background,
               PixelRect crop = PixelRect());
    // Takes a rendered frame (premultiplied RGBA8, rows bottom to top) with its label lines.
    void Add(int cell, const std::uint8_t* rgba, std::vector<std::string> label);
    bool HasCells() const;
    // The filled cells in order, under an optional title line; false with a message when
    // nothing was added or the file fails.
    bool Write(const std::string& path, const std::string& title, std::string* error) const;

    int thumbWidth() const { return thumbWidth_; }
    int thumbHeight() const { return thumbHeight_; }
    // The font scale of the labels: larger where the cells leave room.
    int LabelScale() const;
    // The mean absolute difference of two filled cells' pictures, in levels (0 .. 255).
    double Difference(int a, int b) const;

private:
    const std::uint8_t* Thumb(size_t cell) const;
    int frameWidth_ = 0, frameHeight_ = 0, thumbWidth_ = 0, thumbHeight_ = 0, columns_ = 1;
    PixelRect crop_;
    Background background_ = Background::kBlack;
    std::vector<bool> filled_;
    std::vector<std::vector<std::string>> labels_;
    std::vector<std::uint8_t> thumbs_;  // RGB8, one thumbnail after another, rows top to bottom
};

}  // namespace ffrender
