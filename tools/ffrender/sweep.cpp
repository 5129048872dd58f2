/*
 * Turns a sweep request into parameter values with labels, and lays their renders out on a sheet.
 * ResolveSweep fills one axis; SweepLayout then gives each combination of two axis values and a
 * moment its cell number. FindCloseValues uses those numbers to ask a callback how far
 * neighbouring pictures differ. SweepRenderSize picks the size to render at, and CropPixels turns
 * a crop given in fractions into pixels of a frame.
 */
#include "tools/ffrender/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/ffrender/params.h"

namespace ffrender {
namespace {

// Sweep values are evenly spaced: three significant digits label them without float noise.
std::string Short(float v) {
    char text[32];
    // 0.333333 becomes "0.333", and 1234 becomes "1.23e+03".
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(v));
    return text;
}

// One end of the sweep through the same rules as --param NAME=VALUE.
bool ResolveEnd(const std::vector<host::ParamInfo>& params, const SweepSpec& spec, const std::string& value,
                float* out, std::vector<std::string>* warnings, std::string* error) {
    ParamSetting setting;
    std::string warning;
    if (!ResolveParam(params, {spec.name, value}, &setting, &warning, error)) return false;
    if (!warning.empty()) warnings->push_back(warning);
    *out = setting.value;
    return true;
}

}  // namespace

// The axis is reset and partly filled before the later checks, so its contents mean nothing after
// a false return.
bool ResolveSweep(const std::vector<host::ParamInfo>& params, const SweepSpec& spec, SweepAxis* axis,
                  std::vector<std::string>* warnings, std::string* error) {
    const int found = host::Plugin::FindParam(params, spec.name);
    if (found < 0) {
        ParamSetting ignored;
        std::string warning;
        ResolveParam(params, {spec.name, "0"}, &ignored, &warning, error);  // names the closest
        return false;
    }
    const host::ParamInfo& p = params[static_cast<size_t>(found)];
    axis->index = p.index;
    axis->displayName = p.displayName;
    axis->values.clear();
    axis->labels.clear();
    if (p.type == ffgl::kParamText) {
        *error = p.name + " is a text parameter, which ffrender cannot sweep";
        return false;
    }
    const bool option = p.type == ffgl::kParamOption;
    if (option && spec.count > 0) {
        *error = "--sweep " + p.name + " takes every label from " + spec.from + " to " + spec.to +
                 "; an option sweep has no :N";
        return false;
    }
    // Without a given start the sweep covers the parameter's whole range, and spec.to is not
    // looked at.
    float from = p.min, to = p.max;
    if (!spec.from.empty() &&
        !(ResolveEnd(params, spec, spec.from, &from, warnings, error) &&
          ResolveEnd(params, spec, spec.to, &to, warnings, error)))
        return false;
    if (option || p.type == ffgl::kParamBoolean) {
        // Options and booleans go through whole numbers in either direction: from 3 to 1 gives 3,
        // 2, 1. The end is tested after the push, so both ends are included.
        const int step = to >= from ? 1 : -1;
        for (int i = static_cast<int>(from);; i += step) {
            axis->values.push_back(static_cast<float>(i));
            if (i == static_cast<int>(to)) break;
        }
    } else {
        const int count = spec.count > 0 ? spec.count : kDefaultSweepValues;
        // Dividing by count - 1 puts a value on both ends: five values from 0 to 1 are 0, 0.25,
        // 0.5, 0.75 and 1.
        for (int i = 0; i < count; ++i) axis->values.push_back(from + (to - from) * static_cast<float>(i) / static_cast<float>(count - 1));
    }
    for (float v : axis->values)
        axis->labels.push_back(p.displayName + " " + (option ? ValueText(p, v) : Short(v)));
    if (axis->values.size() < 2) {
        *error = "--sweep " + p.name + " from " + axis->labels.front() + " to itself has one value; give two ends";
        return false;
    }
    return true;
}

// An unused axis counts as one value, so the cell arithmetic needs no special case and never
// multiplies by zero.
SweepLayout::SweepLayout(size_t firstValues, size_t secondValues, size_t momentCount)
    : first(std::max<size_t>(1, firstValues)),
      second(std::max<size_t>(1, secondValues)),
      moments(std::max<size_t>(1, momentCount)) {}

// The moment runs fastest, then the first axis, then the second. With 3 first values and 2
// moments, a = 1, b = 1, moment 0 is cell (1 × 3 + 1) × 2 + 0 = 8.
int SweepLayout::Cell(size_t a, size_t b, size_t moment) const {
    return static_cast<int>((b * first + a) * moments + moment);
}

// With several moments each row shows one combination through time; with two axes each row holds
// one second value. A single axis wraps after kMaxRowValues.
int SweepLayout::Columns() const {
    if (moments > 1) return static_cast<int>(moments);
    if (second > 1) return static_cast<int>(first);
    return static_cast<int>(std::min<size_t>(first, kMaxRowValues));
}

std::vector<CloseValues> FindCloseValues(const SweepLayout& layout, const std::function<double(int, int)>& difference,
                                         double threshold) {
    std::vector<CloseValues> close;
    // The largest difference over the moments decides, so two values that differ clearly at one
    // moment are not reported as close.
    auto compare = [&](size_t a0, size_t b0, size_t a1, size_t b1) {
        double largest = 0.0;
        for (size_t m = 0; m < layout.moments; ++m)
            largest = std::max(largest, difference(layout.Cell(a0, b0, m), layout.Cell(a1, b1, m)));
        if (largest < threshold) close.push_back({{a0, a1}, {b0, b1}, largest});
    };
    // Looking only one step ahead on each axis compares each neighbouring pair once: a 3 × 2
    // layout makes 4 + 3 = 7 comparisons.
    for (size_t b = 0; b < layout.second; ++b)
        for (size_t a = 0; a < layout.first; ++a) {
            if (a + 1 < layout.first) compare(a, b, a + 1, b);
            if (b + 1 < layout.second) compare(a, b, a, b + 1);
        }
    return close;
}

void SweepRenderSize(int inputWidth, int inputHeight, const CropRect& crop, int* width, int* height) {
    constexpr int kLargestRender = 16384;
    if (crop.Whole()) {
        Sheet::CellSize(inputWidth, inputHeight, width, height);
        return;
    }
    // A crop asks for detail: its cell is full size even when that means rendering above the
    // input's own size (the plugin stretches the input, as with --size).
    const double partW = inputWidth * crop.w, partH = inputHeight * crop.h;
    // For a 1920 × 1080 input and a crop of a quarter of each side, the part is 480 × 270 and fit
    // is 0.5. The render becomes 960 × 540, whose cropped part is 240 × 135.
    const double fit = Sheet::kMaxThumb / std::max({partW, partH, 1e-9});
    *width = std::clamp(static_cast<int>(std::lround(partW * fit / crop.w)), 1, kLargestRender);
    *height = std::clamp(static_cast<int>(std::lround(partH * fit / crop.h)), 1, kLargestRender);
}

// Both edges are rounded and then subtracted, so adjoining crops share an edge: at width 101 the
// two halves get 51 and 50 pixels. A very thin crop still keeps one pixel.
PixelRect CropPixels(const CropRect& crop, int width, int height) {
    const int x = static_cast<int>(std::lround(crop.x * width)), y = static_cast<int>(std::lround(crop.y * height));
    return {x, y, std::max(1, static_cast<int>(std::lround((crop.x + crop.w) * width)) - x),
            std::max(1, static_cast<int>(std::lround((crop.y + crop.h) * height)) - y)};
}

}  // namespace ffrender
