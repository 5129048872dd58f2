// Parameter objects: what the host lists, sets and reads. Values cross the ABI in their own
// units (a range parameter's value lies in [min, max], an option's value is a label index).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ffgl {

enum class ParamKind { Range, Option };

class Param {
public:
    virtual ~Param() = default;

    const std::string& name() const { return name_; }
    const std::string& displayName() const { return displayName_; }
    void setDisplayName(std::string text) { displayName_ = std::move(text); }
    // The section of the host's parameter panel this parameter is listed under ("" for none).
    const std::string& group() const { return group_; }
    void setGroup(std::string text) { group_ = std::move(text); }
    ParamKind kind() const { return kind_; }
    float min() const { return min_; }
    float max() const { return max_; }
    float defaultValue() const { return default_; }
    float value() const { return value_; }
    const std::vector<std::string>& labels() const { return labels_; }

    // Refuses NaN and infinities (false, value unchanged). A range value is clamped to its
    // range; an option index is rounded, and one outside the labels falls back to 0.
    bool SetValue(float v);
    // The text shown for the current value (a number, or the chosen label).
    std::string DisplayText() const;

protected:
    Param(std::string name, ParamKind kind) : name_(std::move(name)), displayName_(name_), kind_(kind) {}
    std::string name_;
    std::string displayName_;
    std::string group_;
    ParamKind kind_;
    float min_ = 0.f, max_ = 1.f, default_ = 0.f, value_ = 0.f;
    std::vector<std::string> labels_;
};

class ParamRange : public Param {
public:
    ParamRange(std::string name, float defaultValue, float min, float max);
    static std::unique_ptr<ParamRange> Create(std::string name, float defaultValue, float min, float max) {
        return std::make_unique<ParamRange>(std::move(name), defaultValue, min, max);
    }
};

class ParamOption : public Param {
public:
    ParamOption(std::string name, std::vector<std::string> labels, int defaultIndex);
    static std::unique_ptr<ParamOption> Create(std::string name, std::vector<std::string> labels, int defaultIndex) {
        return std::make_unique<ParamOption>(std::move(name), std::move(labels), defaultIndex);
    }
};

}  // namespace ffgl
