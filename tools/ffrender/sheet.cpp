/*
 * Shrinks rendered frames to thumbnails and lays them out with labels and a title as one PNG.
 * Begin fixes the crop, thumbnail size and storage, so it has to run before Add, and running it
 * again discards earlier cells. Add stores each frame already reduced and composited as RGB, which
 * is what Difference compares and Write copies. Cells may be filled in any order or left out;
 * Write places only the filled ones, in cell order.
 */
#include "tools/ffrender/sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/ffrender/font.h"
#include "tools/ffrender/png_io.h"

namespace ffrender {
namespace {

constexpr int kMargin = 8;
constexpr int kLabelGap = 4;
constexpr std::uint8_t kSheetGrey = 32;
const std::uint8_t kLabelColour[3] = {230, 230, 230};

}  // namespace

// The longer side is brought down to kMaxThumb and the other follows in proportion; smaller
// pictures keep their size, as the scale stops at 1. The lower limits of 1 prevent a division by
// zero and keep a very thin picture from losing a side altogether.
void Sheet::CellSize(int width, int height, int* cellWidth, int* cellHeight) {
    const double scale = std::min(1.0, double(kMaxThumb) / std::max({width, height, 1}));
    *cellWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    *cellHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
}

void Sheet::Begin(int frameWidth, int frameHeight, int cells, int columns, Background background, PixelRect crop) {
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    // An empty crop means the whole frame.
    if (crop.w <= 0 || crop.h <= 0) crop = {0, 0, frameWidth, frameHeight};
    // The corner is clamped before the size, whose limits depend on it. In a frame 100 wide, x 90
    // with w 50 becomes x 90 with w 10. A negative x moves to 0 without shortening w.
    crop.x = std::clamp(crop.x, 0, std::max(0, frameWidth - 1));
    crop.y = std::clamp(crop.y, 0, std::max(0, frameHeight - 1));
    crop.w = std::clamp(crop.w, 1, std::max(1, frameWidth - crop.x));
    crop.h = std::clamp(crop.h, 1, std::max(1, frameHeight - crop.y));
    crop_ = crop;
    // Sized from the crop, not the frame, so a small crop keeps more of its detail.
    CellSize(crop.w, crop.h, &thumbWidth_, &thumbHeight_);
    columns_ = std::max(1, columns);
    background_ = background;
    filled_.assign(static_cast<size_t>(std::max(0, cells)), false);
    labels_.assign(filled_.size(), {});
    // One block holds the cells back to back, three bytes a pixel, top row first. Thumb and Add
    // rely on this layout.
    thumbs_.assign(filled_.size() * static_cast<size_t>(thumbWidth_) * thumbHeight_ * 3, 0);
}

int Sheet::LabelScale() const { return thumbWidth_ >= 160 ? 2 : 1; }

const std::uint8_t* Sheet::Thumb(size_t cell) const {
    return thumbs_.data() + cell * static_cast<size_t>(thumbWidth_) * thumbHeight_ * 3;
}

// Mean absolute difference per colour byte, 0 to 255, taken after compositing, so the background
// counts too. If every byte differs by 3 the result is 3.0. A cell outside the sheet also gives
// 0.0, and one not yet filled compares as black.
double Sheet::Difference(int a, int b) const {
    const size_t n = static_cast<size_t>(thumbWidth_) * thumbHeight_ * 3;
    if (a < 0 || b < 0 || static_cast<size_t>(std::max(a, b)) >= filled_.size() || n == 0) return 0.0;
    const std::uint8_t *p = Thumb(static_cast<size_t>(a)), *q = Thumb(static_cast<size_t>(b));
    std::uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<std::uint64_t>(std::abs(int(p[i]) - int(q[i])));
    return double(sum) / double(n);
}

bool Sheet::HasCells() const { return std::find(filled_.begin(), filled_.end(), true) != filled_.end(); }

// Box-filters the premultiplied frame (its crop) down to the cell (averaging premultiplied colour is
// what keeps edges right), then composites it over the background.
void Sheet::Add(int cell, const std::uint8_t* rgba, std::vector<std::string> label) {
    // A cell number outside the sheet is ignored.
    if (cell < 0 || static_cast<size_t>(cell) >= filled_.size()) return;
    std::uint8_t* out = thumbs_.data() + static_cast<size_t>(cell) * thumbWidth_ * thumbHeight_ * 3;
    for (int ty = 0; ty < thumbHeight_; ++ty) {
        // Neighbouring bands share their boundary, so no source row is skipped or counted twice:
        // 10 rows into 4 give 0-2, 2-5, 5-7 and 7-10, ends excluded. Taking at least one row keeps
        // the divisor n above zero.
        const int y0 = crop_.y + ty * crop_.h / thumbHeight_;
        const int y1 = std::max(y0 + 1, crop_.y + (ty + 1) * crop_.h / thumbHeight_);
        for (int tx = 0; tx < thumbWidth_; ++tx) {
            const int x0 = crop_.x + tx * crop_.w / thumbWidth_;
            const int x1 = std::max(x0 + 1, crop_.x + (tx + 1) * crop_.w / thumbWidth_);
            unsigned sum[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                // The frame is stored bottom row first while y counts from the top, so y 0 reads
                // the last row.
                const std::uint8_t* row = rgba + static_cast<size_t>(frameHeight_ - 1 - y) * frameWidth_ * 4;
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c) sum[c] += row[4 * x + c];
            }
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            std::uint8_t back[3];
            BackgroundAt(background_, tx, ty, back);
            // The share of background left showing, from the mean alpha. One opaque white and one
            // clear pixel over grey 32 give 127.5 + 32 * 0.5 = 143.5, stored as 144. The cap at
            // 255 matters where colour exceeds its alpha.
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
    const int scale = LabelScale();
    std::vector<size_t> cells;
    std::vector<std::vector<std::string>> wrapped(filled_.size());
    size_t lines = 0;
    for (size_t i = 0; i < filled_.size(); ++i)
        if (filled_[i]) {
            // Skipped cells leave no hole, because positions on the sheet come from the index in
            // this list.
            cells.push_back(i);
            for (const std::string& line : labels_[i])
                for (std::string& part : WrapText(line, scale, thumbWidth_)) wrapped[i].push_back(std::move(part));
            // The longest wrapped label sets the label height for every row, which keeps the grid
            // even.
            lines = std::max(lines, wrapped[i].size());
        }
    if (cells.empty()) {
        if (error) *error = "no frame was rendered for the sheet";
        return false;
    }
    const int lineHeight = kGlyphHeight * scale + kLabelGap;
    const int labelHeight = static_cast<int>(lines) * lineHeight + kLabelGap;
    // Fewer cells than columns make a narrower sheet instead of empty columns.
    const int columns = std::min<int>(columns_, static_cast<int>(cells.size()));
    // Rounds up, so 7 cells in 3 columns take 3 rows.
    const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
    const int cellW = thumbWidth_ + kMargin, cellH = thumbHeight_ + labelHeight + kMargin;
    // Each cell brings its own right and bottom margin; the extra one here is the left edge.
    const int w = kMargin + columns * cellW;
    constexpr int kTitleScale = 2;
    const std::vector<std::string> titleLines =
        title.empty() ? std::vector<std::string>() : WrapText(title, kTitleScale, w - 2 * kMargin);
    const int titleLineHeight = kGlyphHeight * kTitleScale + kLabelGap;
    // The last title line trades its gap for a full margin above the first row.
    const int titleHeight =
        titleLines.empty() ? 0 : static_cast<int>(titleLines.size()) * titleLineHeight - kLabelGap + kMargin;
    const int h = kMargin + titleHeight + rows * cellH;
    std::vector<std::uint8_t> sheet(static_cast<size_t>(w) * h * 3, kSheetGrey);
    for (size_t i = 0; i < titleLines.size(); ++i)
        DrawText(titleLines[i], kMargin, kMargin + static_cast<int>(i) * titleLineHeight, kTitleScale, kLabelColour,
                 sheet.data(), w, h);
    for (size_t i = 0; i < cells.size(); ++i) {
        // With 3 columns, the fifth picture (i = 4) lands in column 1, row 1, counting from 0.
        const int left = kMargin + static_cast<int>(i) % columns * cellW;
        const int top = kMargin + titleHeight + static_cast<int>(i) / columns * cellH;
        const std::uint8_t* thumb = Thumb(cells[i]);
        for (int y = 0; y < thumbHeight_; ++y)
            std::copy_n(thumb + static_cast<size_t>(y) * thumbWidth_ * 3, thumbWidth_ * 3,
                        sheet.data() + (static_cast<size_t>(top + y) * w + left) * 3);
        int y = top + thumbHeight_ + kLabelGap;
        for (const std::string& line : wrapped[cells[i]]) {
            DrawText(line, left, y, scale, kLabelColour, sheet.data(), w, h);
            y += lineHeight;
        }
    }
    return WritePng(path, sheet.data(), w, h, 3, error);
}

}  // namespace ffrender
