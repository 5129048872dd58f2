// A --sweep resolved against the plugin's parameters: the values to render and their labels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/ffrender/cli.h"
#include "tools/ffrender/sheet.h"
#include "tools/host/host.h"

namespace ffrender {

constexpr int kDefaultSweepValues = 5;

struct SweepAxis {
    unsigned index = 0;       // the parameter's host index
    std::string displayName;  // as the host shows it
    std::vector<float> values;
    std::vector<std::string> labels;  // "Hue 0.25", "Material Leaf Paper"
};

// False with a usage message for an unknown parameter, an unknown label, an unreadable number,
// a text parameter or a count given for an option. Numbers outside the range are clamped with
// a warning, as with --param.
bool ResolveSweep(const std::vector<host::ParamInfo>& params, const SweepSpec& spec, SweepAxis* axis,
                  std::vector<std::string>* warnings, std::string* error);

// Where each render of a sweep sits on its sheet. The cells of one set of values are `moments`
// side by side; the first sweep's values run across (wrapping after six) or, with moments, down;
// a second sweep's values run down.
struct SweepLayout {
    static constexpr int kMaxRowValues = 6;

    SweepLayout(size_t firstValues, size_t secondValues, size_t moments);
    int Cell(size_t first, size_t second, size_t moment) const;
    int Cells() const { return static_cast<int>(first * second * moments); }
    int Columns() const;

    size_t first, second, moments;
};

// Two neighbouring values (one step apart on one sweep, the other sweep's value the same)
// whose cells differ by less than a threshold at every moment; `difference` is the largest.
struct CloseValues {
    size_t first[2], second[2];
    double difference;
};

// Neighbouring values that show no clear change: each pair's difference is the largest of
// its moments' cell differences, so a control that shows only later in time still passes.
std::vector<CloseValues> FindCloseValues(const SweepLayout& layout, const std::function<double(int, int)>& difference,
                                         double threshold);

// The render size of a sweep without --size: the one whose crop fills a cell of the sheet
// (for the whole frame, the cell size itself), keeping the input's aspect.
void SweepRenderSize(int inputWidth, int inputHeight, const CropRect& crop, int* width, int* height);

// The crop in pixels of a width × height frame.
PixelRect CropPixels(const CropRect& crop, int width, int height);

}  // namespace ffrender
