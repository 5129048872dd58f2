/*
 * Chooses evenly spaced frames of a render and places each in a labelled cell of a Sheet. Begin
 * must come before Add: it stores the frame list, and a frame's position in that list is its cell
 * number. Frames not on the list are ignored.
 */
#include "tools/ffrender/contact.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/ffrender/font.h"

namespace ffrender {
namespace {

std::string Label(int frame, double fps, int scale, int thumbWidth) {
    char text[64];
    std::snprintf(text, sizeof text, "FRAME %d  %.2fS", frame, frame / fps);
    if (TextWidth(text, scale) <= thumbWidth) return text;
    std::snprintf(text, sizeof text, "%d", frame);
    return text;
}

}  // namespace

std::vector<int> ContactSheet::PlanFrames(int frameCount, int cells) {
    std::vector<int> frames;
    if (frameCount <= 0) return frames;
    const int n = std::min(frameCount, cells);
    // With 100 frames and 12 cells the step is 99 / 11 = 9, giving 0, 9, ... 99. As n never
    // exceeds frameCount, the step is at least 1 and no frame repeats; a single cell avoids
    // dividing by zero.
    for (int i = 0; i < n; ++i)
        frames.push_back(n == 1 ? 0 : static_cast<int>(std::lround(double(i) * (frameCount - 1) / (n - 1))));
    return frames;
}

void ContactSheet::Begin(int frameWidth, int frameHeight, std::vector<int> frames, double fps, Background background) {
    fps_ = fps;
    frames_ = std::move(frames);
    // The size comes from frames_ because the argument has been moved from.
    sheet_.Begin(frameWidth, frameHeight, static_cast<int>(frames_.size()), kMaxColumns, background);
}

int ContactSheet::Cell(int frame) const {
    const auto it = std::find(frames_.begin(), frames_.end(), frame);
    return it == frames_.end() ? -1 : static_cast<int>(it - frames_.begin());
}

bool ContactSheet::Wants(int frame) const { return Cell(frame) >= 0; }

bool ContactSheet::HasCells() const { return sheet_.HasCells(); }

void ContactSheet::Add(int frame, const std::uint8_t* rgba) {
    const int cell = Cell(frame);
    if (cell < 0) return;
    sheet_.Add(cell, rgba, {Label(frame, fps_, sheet_.LabelScale(), sheet_.thumbWidth())});
}

bool ContactSheet::Write(const std::string& path, std::string* error) const {
    if (!sheet_.HasCells()) {
        if (error) *error = "no frame was rendered for the contact sheet";
        return false;
    }
    return sheet_.Write(path, std::string(), error);
}

}  // namespace ffrender
