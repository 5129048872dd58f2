#include "tools/ffrender/contact.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/ffrender/font.h"
#include "tools/ffrender/png_io.h"

namespace ffrender {
namespace {

constexpr int kMargin = 8;
constexpr int kLabelGap = 4;
constexpr std::uint8_t kSheetGrey = 32;
const std::uint8_t kLabelColour[3] = {230, 230, 230};

int LabelScale(int thumbWidth) { return thumbWidth >= 160 ? 2 : 1; }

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
    for (int i = 0; i < n; ++i)
        frames.push_back(n == 1 ? 0 : static_cast<int>(std::lround(double(i) * (frameCount - 1) / (n - 1))));
    return frames;
}

void ContactSheet::Begin(int frameWidth, int frameHeight, std::vector<int> frames, double fps, Background background) {
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    const double scale = std::min(1.0, double(kMaxThumb) / std::max(frameWidth, frameHeight));
    thumbWidth_ = std::max(1, static_cast<int>(std::lround(frameWidth * scale)));
    thumbHeight_ = std::max(1, static_cast<int>(std::lround(frameHeight * scale)));
    fps_ = fps;
    background_ = background;
    frames_ = std::move(frames);
    filled_.assign(frames_.size(), false);
    thumbs_.assign(frames_.size() * static_cast<size_t>(thumbWidth_) * thumbHeight_ * 3, 0);
}

int ContactSheet::Cell(int frame) const {
    const auto it = std::find(frames_.begin(), frames_.end(), frame);
    return it == frames_.end() ? -1 : static_cast<int>(it - frames_.begin());
}

bool ContactSheet::Wants(int frame) const { return Cell(frame) >= 0; }

bool ContactSheet::HasCells() const { return std::find(filled_.begin(), filled_.end(), true) != filled_.end(); }

// Box-filters the premultiplied frame down to the cell (averaging premultiplied colour is
// what keeps edges right), then composites it over the background.
void ContactSheet::Add(int frame, const std::uint8_t* rgba) {
    const int cell = Cell(frame);
    if (cell < 0) return;
    std::uint8_t* out = thumbs_.data() + static_cast<size_t>(cell) * thumbWidth_ * thumbHeight_ * 3;
    for (int ty = 0; ty < thumbHeight_; ++ty) {
        const int y0 = ty * frameHeight_ / thumbHeight_;
        const int y1 = std::max(y0 + 1, (ty + 1) * frameHeight_ / thumbHeight_);
        for (int tx = 0; tx < thumbWidth_; ++tx) {
            const int x0 = tx * frameWidth_ / thumbWidth_;
            const int x1 = std::max(x0 + 1, (tx + 1) * frameWidth_ / thumbWidth_);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* row = rgba + static_cast<size_t>(frameHeight_ - 1 - y) * frameWidth_ * 4;
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c) sum[c] += row[4 * x + c];
            }
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            std::uint8_t back[3];
            BackgroundAt(background_, tx, ty, back);
            const double keep = 1.0 - double(sum[3]) / (255.0 * n);
            std::uint8_t* p = out + (static_cast<size_t>(ty) * thumbWidth_ + tx) * 3;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::min(255.0, std::round(double(sum[c]) / n + back[c] * keep)));
        }
    }
    filled_[static_cast<size_t>(cell)] = true;
}

bool ContactSheet::Write(const std::string& path, std::string* error) const {
    std::vector<int> cells;
    for (size_t i = 0; i < frames_.size(); ++i)
        if (filled_[i]) cells.push_back(static_cast<int>(i));
    if (cells.empty()) {
        if (error) *error = "no frame was rendered for the contact sheet";
        return false;
    }
    const int scale = LabelScale(thumbWidth_);
    const int labelHeight = kGlyphHeight * scale + 2 * kLabelGap;
    const int columns = std::min<int>(kMaxColumns, static_cast<int>(cells.size()));
    const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
    const int cellW = thumbWidth_ + kMargin, cellH = thumbHeight_ + labelHeight + kMargin;
    const int w = kMargin + columns * cellW, h = kMargin + rows * cellH;
    std::vector<std::uint8_t> sheet(static_cast<size_t>(w) * h * 3, kSheetGrey);
    for (size_t i = 0; i < cells.size(); ++i) {
        const int left = kMargin + static_cast<int>(i) % columns * cellW;
        const int top = kMargin + static_cast<int>(i) / columns * cellH;
        const std::uint8_t* thumb = thumbs_.data() + static_cast<size_t>(cells[i]) * thumbWidth_ * thumbHeight_ * 3;
        for (int y = 0; y < thumbHeight_; ++y)
            std::copy_n(thumb + static_cast<size_t>(y) * thumbWidth_ * 3, thumbWidth_ * 3,
                        sheet.data() + (static_cast<size_t>(top + y) * w + left) * 3);
        const int frame = frames_[static_cast<size_t>(cells[i])];
        DrawText(Label(frame, fps_, scale, thumbWidth_), left, top + thumbHeight_ + kLabelGap, scale, kLabelColour,
                 sheet.data(), w, h);
    }
    return WritePng(path, sheet.data(), w, h, 3, error);
}

}  // namespace ffrender
