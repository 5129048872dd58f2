#include "tools/ffrender/sheet.h"

#include <algorithm>
#include <cmath>

#include "tools/ffrender/font.h"
#include "tools/ffrender/png_io.h"

namespace ffrender {
namespace {

constexpr int kMargin = 8;
constexpr int kLabelGap = 4;
constexpr std::uint8_t kSheetGrey = 32;
const std::uint8_t kLabelColour[3] = {230, 230, 230};

}  // namespace

void Sheet::Begin(int frameWidth, int frameHeight, int cells, int columns, Background background) {
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    const double scale = std::min(1.0, double(kMaxThumb) / std::max(frameWidth, frameHeight));
    thumbWidth_ = std::max(1, static_cast<int>(std::lround(frameWidth * scale)));
    thumbHeight_ = std::max(1, static_cast<int>(std::lround(frameHeight * scale)));
    columns_ = std::max(1, columns);
    background_ = background;
    filled_.assign(static_cast<size_t>(std::max(0, cells)), false);
    labels_.assign(filled_.size(), {});
    thumbs_.assign(filled_.size() * static_cast<size_t>(thumbWidth_) * thumbHeight_ * 3, 0);
}

int Sheet::LabelScale() const { return thumbWidth_ >= 160 ? 2 : 1; }

bool Sheet::HasCells() const { return std::find(filled_.begin(), filled_.end(), true) != filled_.end(); }

// Box-filters the premultiplied frame down to the cell (averaging premultiplied colour is
// what keeps edges right), then composites it over the background.
void Sheet::Add(int cell, const std::uint8_t* rgba, std::vector<std::string> label) {
    if (cell < 0 || static_cast<size_t>(cell) >= filled_.size()) return;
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
    labels_[static_cast<size_t>(cell)] = std::move(label);
}

bool Sheet::Write(const std::string& path, const std::string& title, std::string* error) const {
    std::vector<size_t> cells;
    size_t lines = 0;
    for (size_t i = 0; i < filled_.size(); ++i)
        if (filled_[i]) {
            cells.push_back(i);
            lines = std::max(lines, labels_[i].size());
        }
    if (cells.empty()) {
        if (error) *error = "no frame was rendered for the sheet";
        return false;
    }
    const int scale = LabelScale();
    const int lineHeight = kGlyphHeight * scale + kLabelGap;
    const int labelHeight = static_cast<int>(lines) * lineHeight + kLabelGap;
    const int columns = std::min<int>(columns_, static_cast<int>(cells.size()));
    const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
    const int cellW = thumbWidth_ + kMargin, cellH = thumbHeight_ + labelHeight + kMargin;
    const int w = kMargin + columns * cellW;
    const int titleScale = TextWidth(title, 2) <= w - 2 * kMargin ? 2 : 1;
    const int titleHeight = title.empty() ? 0 : kGlyphHeight * titleScale + kMargin;
    const int h = kMargin + titleHeight + rows * cellH;
    std::vector<std::uint8_t> sheet(static_cast<size_t>(w) * h * 3, kSheetGrey);
    if (!title.empty()) DrawText(title, kMargin, kMargin, titleScale, kLabelColour, sheet.data(), w, h);
    for (size_t i = 0; i < cells.size(); ++i) {
        const int left = kMargin + static_cast<int>(i) % columns * cellW;
        const int top = kMargin + titleHeight + static_cast<int>(i) / columns * cellH;
        const std::uint8_t* thumb = thumbs_.data() + cells[i] * thumbWidth_ * thumbHeight_ * 3;
        for (int y = 0; y < thumbHeight_; ++y)
            std::copy_n(thumb + static_cast<size_t>(y) * thumbWidth_ * 3, thumbWidth_ * 3,
                        sheet.data() + (static_cast<size_t>(top + y) * w + left) * 3);
        int y = top + thumbHeight_ + kLabelGap;
        for (const std::string& line : labels_[cells[i]]) {
            // A line too long for its cell at the sheet's scale is drawn smaller rather than cut.
            const int s = TextWidth(line, scale) <= thumbWidth_ ? scale : 1;
            DrawText(line, left, y + (scale - s) * kGlyphHeight / 2, s, kLabelColour, sheet.data(), w, h);
            y += lineHeight;
        }
    }
    return WritePng(path, sheet.data(), w, h, 3, error);
}

}  // namespace ffrender
