// The ffrender command that reproduces what the serve page shows: the page's settings as
// options, only where they differ from what ffrender would do anyway.
#pragma once

#include <string>
#include <vector>

#include "tools/host/host.h"

namespace ffrender {

struct CommandBase {
    std::string program = "ffrender";
    std::string plugin, input;  // empty: the defaults
    int width = 0, height = 0;  // 0: the default size
    double fps = 0.0;           // 0: the default rate
    double bpm = 120.0;
    std::string out = "out";
};

// A value as --param reads it back to the same float: an option's label (its index when two
// labels read the same), else the shortest decimal that round-trips.
std::string ParamValueText(const host::ParamInfo& param, float value);

// The arguments (program first) that render frames 0 .. lastFrame with `values` (one per
// parameter, by index), naming only the parameters that differ from their defaults.
std::vector<std::string> CommandArguments(const CommandBase& base, const std::vector<host::ParamInfo>& params,
                                          const std::vector<float>& values, int lastFrame);

// One word for a POSIX shell: as it is when it holds only safe characters, else in single quotes.
std::string ShellQuote(const std::string& word);
std::string ShellCommand(const std::vector<std::string>& arguments);

}  // namespace ffrender
