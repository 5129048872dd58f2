// A labelled grid of small pictures on a grey sheet, so many renders can be judged from one
// picture: the evenly spaced frames of a contact sheet, or the values of a parameter sweep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ffrender/pixels.h"

namespace ffrender {

class Sheet {
public:
    static constexpr int kMaxThumb = 240;  // longest side of a cell's picture

    // `cells` pictures of frameWidth × frameHeight, laid out `columns` to a row.
    void Begin(int frameWidth, int frameHeight, int cells, int columns, Background background);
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

private:
    int frameWidth_ = 0, frameHeight_ = 0, thumbWidth_ = 0, thumbHeight_ = 0, columns_ = 1;
    Background background_ = Background::kChecker;
    std::vector<bool> filled_;
    std::vector<std::vector<std::string>> labels_;
    std::vector<std::uint8_t> thumbs_;  // RGB8, one thumbnail after another, rows top to bottom
};

}  // namespace ffrender
