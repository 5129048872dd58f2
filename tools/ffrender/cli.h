// The ffrender command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/ffrender/pixels.h"

namespace ffrender {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Options {
    std::string plugin;  // empty: the plugin installed beside ffrender
    std::string input;   // empty: the built-in demo
    int frames = 0;      // 0: the input's length, or a default for stills and the demo
    double fps = 0.0;    // 0: the input's rate, else 30
    double bpm = 120.0;
    int width = 0, height = 0;                                // 0: the input's size (640 × 360 for the demo)
    std::vector<std::string> presets;                         // files, in order
    std::vector<std::pair<std::string, std::string>> params;  // NAME=VALUE from --param, in order
    std::string outDir;
    std::string video;
    Background background = Background::kChecker;
    bool list = false;
    bool quiet = false;
    bool help = false;
};

// Parses argv; false with a message (exit code kExitUsage) on a usage error.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error);
std::string UsageText();

// Splits "NAME=VALUE" at its last '=' (names may hold blanks, values never hold '=').
bool SplitAssignment(const std::string& text, std::pair<std::string, std::string>* out);

}  // namespace ffrender
