// A --sweep resolved against the plugin's parameters: the values to render and their labels.
#pragma once

#include <string>
#include <vector>

#include "tools/ffrender/cli.h"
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

}  // namespace ffrender
