#include "tools/ffrender/sweep.h"

#include <cstdio>

#include "tools/ffrender/params.h"

namespace ffrender {
namespace {

// Sweep values are evenly spaced: three significant digits label them without float noise.
std::string Short(float v) {
    char text[32];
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
    float from = p.min, to = p.max;
    if (!spec.from.empty() &&
        !(ResolveEnd(params, spec, spec.from, &from, warnings, error) &&
          ResolveEnd(params, spec, spec.to, &to, warnings, error)))
        return false;
    if (option || p.type == ffgl::kParamBoolean) {
        const int step = to >= from ? 1 : -1;
        for (int i = static_cast<int>(from);; i += step) {
            axis->values.push_back(static_cast<float>(i));
            if (i == static_cast<int>(to)) break;
        }
    } else {
        const int count = spec.count > 0 ? spec.count : kDefaultSweepValues;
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

}  // namespace ffrender
