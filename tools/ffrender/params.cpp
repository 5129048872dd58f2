/*
 * Turns NAME=VALUE text from presets and the command line into parameter indices and float values,
 * and formats parameters back into text for messages. CollectSettings drives it: it gathers all
 * pairs first, then ResolveParam looks up each name, picks the parsing by parameter type and
 * clamps numbers to the range. Errors stop the run of assignments with a message and an exit code,
 * while a value out of range only prints a warning. Results are appended in the order given,
 * duplicates included, so precedence depends on that order being kept.
 */
#include "tools/ffrender/params.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tools/ffrender/cli.h"

namespace ffrender {
namespace {

std::string Lower(std::string s) {
    // The cast matters for bytes above 127, such as UTF-8 text: a negative char is not a valid
    // argument to std::tolower.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Counts the insertions, deletions and substitutions that turn one string into the other, keeping
// a single row of the usual table: "gain" to "grain" is 1. After pass i, row[j] is the distance
// between the first i characters of a and the first j of b.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // Before this assignment row[j] is still the cell above and row[j - 1] is already the
            // new cell to the left; the upper-left cell has been overwritten, which is why it is
            // carried in a variable.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool ParseFloat(const std::string& text, float* out) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be a finite number: "0.5x" stops before its end, "1e999" sets errno, and
    // "nan" and "inf" parse but are not finite.
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    *out = static_cast<float>(v);
    return true;
}

std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& s : items) text += (text.empty() ? "" : ", ") + s;
    return text;
}

bool ResolveOption(const host::ParamInfo& p, const std::string& value, ParamSetting* out, std::string* error) {
    // Labels are tried before indices, so a numeric label wins: with labels "2" and "4", the value
    // "2" selects index 0.
    for (size_t i = 0; i < p.labels.size(); ++i)
        if (Lower(p.labels[i]) == Lower(value)) {
            out->value = static_cast<float>(i);
            return true;
        }
    float index = 0.f;
    // With three labels, 0, 1 and 2 pass; 1.5 fails the whole-number test and 3 the upper bound.
    if (ParseFloat(value, &index) && index == std::floor(index) && index >= 0.f &&
        index < static_cast<float>(p.labels.size())) {
        out->value = index;
        return true;
    }
    *error = "\"" + value + "\" is not an option of " + p.name + "; its labels are: " + Join(p.labels);
    return false;
}

}  // namespace

// Appends to the pairs already in the list, so several presets can be read one after another; on a
// bad line the pairs before it stay there. An unreadable file and a malformed line give different
// exit codes.
bool ReadPresetFile(const std::string& path, std::vector<std::pair<std::string, std::string>>* out, std::string* error,
                    int* exitCode) {
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read the preset " + path + ": " + std::strerror(errno);
        if (exitCode) *exitCode = kExitFailure;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // Counting the carriage return as blank lets empty lines of a file with Windows line
        // endings be skipped.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::pair<std::string, std::string> pair;
        if (!SplitAssignment(line, &pair)) {
            *error = path + ":" + std::to_string(number) + ": expected NAME=VALUE, found \"" + line + "\"";
            if (exitCode) *exitCode = kExitUsage;
            return false;
        }
        out->push_back(pair);
    }
    return true;
}

std::vector<std::string> ClosestNames(const std::vector<host::ParamInfo>& params, const std::string& name,
                                      size_t count) {
    std::vector<std::pair<size_t, std::string>> ranked;
    const std::string wanted = Lower(name);
    for (const host::ParamInfo& p : params) {
        // A parameter is ranked by the nearer of its two names, but the name returned is p.name.
        const size_t d = std::min(EditDistance(wanted, Lower(p.name)), EditDistance(wanted, Lower(p.displayName)));
        ranked.emplace_back(d, p.name);
    }
    // The stable sort leaves equally close names in the plugin's own order, so the suggestions are
    // the same on each run.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (size_t i = 0; i < ranked.size() && i < count; ++i) names.push_back(ranked[i].second);
    return names;
}

bool ResolveParam(const std::vector<host::ParamInfo>& params, const std::pair<std::string, std::string>& assignment,
                  ParamSetting* out, std::string* warning, std::string* error) {
    const std::string& name = assignment.first;
    const std::string& value = assignment.second;
    const int index = host::Plugin::FindParam(params, name);
    if (index < 0) {
        *error = "unknown parameter \"" + name + "\"; closest: " + Join(ClosestNames(params, name)) +
                 " (ffrender --list shows them all)";
        return false;
    }
    const host::ParamInfo& p = params[static_cast<size_t>(index)];
    // The position in the list only finds the entry; the setting carries the index stored in it.
    // It is filled in before the value is checked, so the result is usable only when true is
    // returned.
    out->index = p.index;
    if (p.type == ffgl::kParamText) {
        *error = p.name + " is a text parameter, which ffrender cannot set";
        return false;
    }
    if (p.type == ffgl::kParamOption) return ResolveOption(p, value, out, error);
    float v = 0.f;
    if (!ParseFloat(value, &v)) {
        *error = p.name + " wants a number in " + RangeText(p) + ", not \"" + value + "\"";
        return false;
    }
    // The limits may be given in descending order, and std::clamp requires the lower one first.
    const float lo = std::min(p.min, p.max), hi = std::max(p.min, p.max);
    // In a range of 0 to 1, "1.5" becomes 1 with a warning. The numbers are compared and not the
    // text, so "1.0" passes silently.
    out->value = std::clamp(v, lo, hi);
    if (out->value != v)
        *warning = p.name + "=" + value + " is outside " + RangeText(p) + "; using " + Number(out->value);
    return true;
}

std::string KindText(const host::ParamInfo& p) {
    switch (p.type) {
        case ffgl::kParamBoolean: return "boolean";
        case ffgl::kParamEvent: return "event";
        case ffgl::kParamStandard: return "range";
        case ffgl::kParamOption: return "option";
        case ffgl::kParamText: return "text";
        default: return "type " + std::to_string(p.type);
    }
}

std::string RangeText(const host::ParamInfo& p) {
    if (p.type == ffgl::kParamOption) return Join(p.labels);
    if (p.type == ffgl::kParamText) return "-";
    return Number(p.min) + " .. " + Number(p.max);
}

std::string ValueText(const host::ParamInfo& p, float value) {
    if (p.type == ffgl::kParamOption) {
        // Rounding finds the label even if the float is slightly off: 1.9999 gives label 2. An
        // index without a label falls through and is printed as a number.
        const long i = std::lround(value);
        if (i >= 0 && static_cast<size_t>(i) < p.labels.size()) return p.labels[static_cast<size_t>(i)];
    }
    if (p.type == ffgl::kParamText) return "-";
    return Number(value);
}

bool CollectSettings(const Options& o, const std::vector<host::ParamInfo>& params, std::vector<ParamSetting>* settings,
                     int* code, std::string* error) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& preset : o.presets)
        if (!ReadPresetFile(preset, &pairs, error, code)) return false;
    // Command-line assignments go behind those of the presets, so where later ones win they
    // override a preset, and a later preset overrides an earlier one.
    pairs.insert(pairs.end(), o.params.begin(), o.params.end());
    for (const auto& pair : pairs) {
        ParamSetting setting;
        std::string warning;
        if (!ResolveParam(params, pair, &setting, &warning, error)) {
            *code = kExitUsage;
            return false;
        }
        if (!warning.empty()) std::fprintf(stderr, "ffrender: warning: %s\n", warning.c_str());
        settings->push_back(setting);
    }
    return true;
}

}  // namespace ffrender
