// Parameter settings from the command line and preset files, checked against what the
// plugin declares.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/host/host.h"

namespace ffrender {

struct ParamSetting {
    unsigned index = 0;
    float value = 0.f;  // in the parameter's own units (an option's index)
};

// Reads NAME=VALUE lines; blank lines and lines starting with '#' are skipped. On failure
// *exitCode (when given) tells a file that cannot be read (kExitFailure) from a line that is
// not NAME=VALUE (kExitUsage: the user's text is wrong, as with a bad --param).
bool ReadPresetFile(const std::string& path, std::vector<std::pair<std::string, std::string>>* out, std::string* error,
                    int* exitCode = nullptr);

// Up to `count` parameter names closest to `name` (by edit distance), nearest first.
std::vector<std::string> ClosestNames(const std::vector<host::ParamInfo>& params, const std::string& name,
                                      size_t count = 3);

// Turns one NAME=VALUE into a setting. Out-of-range numbers are clamped with a warning;
// unknown names, unknown labels and unreadable values are errors.
bool ResolveParam(const std::vector<host::ParamInfo>& params, const std::pair<std::string, std::string>& assignment,
                  ParamSetting* out, std::string* warning, std::string* error);

// Formats a parameter's range or labels and its default as --list shows them.
struct Options;
// The NAME=VALUE pairs of the presets, then those of --param, so the command line wins; a
// warning about a setting goes to standard error. False with *code kExitUsage for a bad pair,
// or a preset file's own code.
bool CollectSettings(const Options& o, const std::vector<host::ParamInfo>& params, std::vector<ParamSetting>* settings,
                     int* code, std::string* error);

std::string KindText(const host::ParamInfo& p);
std::string RangeText(const host::ParamInfo& p);
std::string ValueText(const host::ParamInfo& p, float value);

}  // namespace ffrender
