// The contact sheet: a labelled grid of evenly spaced frames of a render, so a whole render
// can be judged from one picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ffrender/pixels.h"
#include "tools/ffrender/sheet.h"

namespace ffrender {

// The contact sheet's file name in an output folder.
constexpr const char* kContactSheetFile = "contact.png";

class ContactSheet {
public:
    static constexpr int kMaxCells = 12;
    static constexpr int kMaxColumns = 4;

    // Frame numbers of `cells` evenly spaced frames of 0 .. frameCount − 1, first and last included.
    static std::vector<int> PlanFrames(int frameCount, int cells = kMaxCells);

    void Begin(int frameWidth, int frameHeight, std::vector<int> frames, double fps, Background background);
    bool Wants(int frame) const;
    bool HasCells() const;
    // Takes a rendered frame: premultiplied RGBA8, rows bottom to top.
    void Add(int frame, const std::uint8_t* rgba);
    // Writes the cells added so far; false with a message when nothing was added or the file fails.
    bool Write(const std::string& path, std::string* error) const;

    int thumbWidth() const { return sheet_.thumbWidth(); }
    int thumbHeight() const { return sheet_.thumbHeight(); }

private:
    int Cell(int frame) const;
    double fps_ = 30.0;
    std::vector<int> frames_;
    Sheet sheet_;
};

}  // namespace ffrender
