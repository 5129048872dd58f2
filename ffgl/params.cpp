/*
 * Constructors settle a parameter's limits and starting value, and later changes pass through
 * SetValue, so DisplayText can format whatever is stored. An option keeps its label index as a
 * float in the same field.
 */
#include "ffgl/params.h"

#include <cmath>
#include <cstdio>

namespace ffgl {

bool Param::SetValue(float v) {
    if (!std::isfinite(v)) return false;
    if (kind_ == ParamKind::Option) {
        const float index = std::round(v);
        // With three labels, 1.6 selects index 2, while 2.6 rounds to 3 and falls back to 0; with
        // no labels the limit is -1, so every index becomes 0.
        value_ = (index < 0.f || index > static_cast<float>(labels_.size()) - 1.f) ? 0.f : index;
    } else {
        value_ = v < min_ ? min_ : (v > max_ ? max_ : v);
    }
    return true;
}

std::string Param::DisplayText() const {
    if (kind_ == ParamKind::Option) {
        const auto i = static_cast<size_t>(value_);
        return i < labels_.size() ? labels_[i] : std::string();
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value_));
    return text;
}

ParamRange::ParamRange(std::string name, float defaultValue, float min, float max)
    : Param(std::move(name), ParamKind::Range) {
    min_ = min;
    max_ = max;
    default_ = defaultValue < min ? min : (defaultValue > max ? max : defaultValue);
    value_ = default_;
}

ParamOption::ParamOption(std::string name, std::vector<std::string> labels, int defaultIndex)
    : Param(std::move(name), ParamKind::Option) {
    labels_ = std::move(labels);
    min_ = 0.f;
    // Empty lists are handled apart because size() - 1 would wrap to a huge unsigned value.
    max_ = labels_.empty() ? 0.f : static_cast<float>(labels_.size() - 1);
    default_ = (defaultIndex < 0 || static_cast<size_t>(defaultIndex) >= labels_.size()) ? 0.f
                                                                                         : static_cast<float>(defaultIndex);
    value_ = default_;
}

}  // namespace ffgl
