/*
 * Turns render settings and parameter values into an argument list, and that list into one line
 * for a shell. CommandArguments names an option only where the base holds something other than its
 * default, and ParamValueText writes each changed value in a form that reads back unchanged. Words
 * stay unquoted in the list; quoting happens only when ShellCommand joins them.
 */
#include "tools/ffrender/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ffrender {
namespace {

// Raises the precision until the text parses back to the same double: 29.97 stops at four digits.
// Seventeen digits are enough for any finite double.
std::string ShortestNumber(double value, int maxDigits) {
    char text[40];
    for (int digits = 1; digits <= maxDigits; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// The comparison is made after narrowing to float, so 0.1f gives "0.1" and not the long expansion
// of its double value. Nine digits identify any finite float.
std::string FloatText(float value) {
    char text[40];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (static_cast<float>(std::strtod(text, nullptr)) == value) break;
    }
    return text;
}

}  // namespace

std::string ParamValueText(const host::ParamInfo& param, float value) {
    if (param.type == ffgl::kParamOption && !param.labels.empty()) {
        const long index = std::lround(static_cast<double>(value));
        if (index >= 0 && static_cast<size_t>(index) < param.labels.size()) {
            const std::string& label = param.labels[static_cast<size_t>(index)];
            // The count includes the label itself, so 1 means unique.
            size_t same = 0;
            for (const std::string& other : param.labels) same += other == label ? 1 : 0;
            // A label that reads as a number would be taken for an index.
            char* end = nullptr;
            std::strtod(label.c_str(), &end);
            const bool numeric = !label.empty() && end && *end == '\0';
            // A label holding '=' would break the split of NAME=VALUE at its last '='. Every label
            // refused here is written as its index.
            if (same == 1 && !label.empty() && !numeric && label.find('=') == std::string::npos) return label;
            return std::to_string(index);
        }
    }
    return FloatText(value);
}

std::vector<std::string> CommandArguments(const CommandBase& base, const std::vector<host::ParamInfo>& params,
                                          const std::vector<float>& values, int lastFrame) {
    std::vector<std::string> args = {base.program};
    if (!base.plugin.empty()) args.insert(args.end(), {"--plugin", base.plugin});
    if (!base.input.empty()) args.insert(args.end(), {"--input", base.input});
    if (base.width > 0 && base.height > 0)
        args.insert(args.end(), {"--size", std::to_string(base.width) + "x" + std::to_string(base.height)});
    if (base.fps > 0.0) args.insert(args.end(), {"--fps", ShortestNumber(base.fps, 17)});
    if (base.bpm != 120.0) args.insert(args.end(), {"--bpm", ShortestNumber(base.bpm, 17)});
    // --frames is a count: a last frame of 47 gives 48.
    args.insert(args.end(), {"--frames", std::to_string(lastFrame + 1)});
    for (const host::ParamInfo& p : params) {
        if (p.index >= values.size()) continue;
        const float value = values[p.index];
        if (value == p.defaultValue) continue;
        args.insert(args.end(), {"--param", p.name + "=" + ParamValueText(p, value)});
    }
    args.insert(args.end(), {"--out", base.out});
    return args;
}

std::string ShellQuote(const std::string& word) {
    static const char kSafe[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=/.,:@%";
    // An empty word must be quoted, or the shell would drop the argument.
    if (!word.empty() && word.find_first_not_of(kSafe) == std::string::npos) return word;
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string ShellCommand(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& word : arguments) {
        if (!line.empty()) line += ' ';
        line += ShellQuote(word);
    }
    return line;
}

}  // namespace ffrender
