// The contact sheet: a labelled grid of evenly spaced frames of a render, so a whole render
// can be judged from one picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ffrender/pixels.h"

namespace ffrender {

// The contact sheet's file name in an output folder.
constexpr const char* kContactSheetFile = "contact.png";

class ContactSheet {
public:
    static constexpr int kMaxCells = 12;
    static constexpr int kMaxColumns = 4;
    static constexpr int kMaxThumb = 240;  // longest side of a cell's picture

    // Frame numbers of `cells` evenly spaced frames of 0 .. frameCount − 1, first and last included.
    static std::vector<int> PlanFrames(int frameCount, int cells = kMaxCells);

    void Begin(int frameWidth, int frameHeight, std::vector<int> frames, double fps, Background background);
    bool Wants(int frame) const;
    bool HasCells() const;
    // Takes a rendered frame: premultiplied RGBA8, rows bottom to top.
    void Add(int frame, const std::uint8_t* rgba);
    // Writes the cells added so far; false with a message when nothing was added or the file fails.
    bool Write(const std::string& path, std::string* error) const;

    int thumbWidth() const { return thumbWidth_; }
    int thumbHeight() const { return thumbHeight_; }

private:
    int Cell(int frame) const;
    int frameWidth_ = 0, frameHeight_ = 0, thumbWidth_ = 0, thumbHeight_ = 0;
    double fps_ = 30.0;
    Background background_ = Background::kChecker;
    std::vector<int> frames_;
    std::vector<bool> filled_;
    std::vector<std::uint8_t> thumbs_;  // RGB8, one thumbnail after another, rows top to bottom
};

}  // namespace ffrender
