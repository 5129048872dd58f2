// The ffrender command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/ffrender/pixels.h"

namespace ffrender {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// One --sweep: a parameter and the values to render it at. For a range, `count` values
// evenly spaced from `from` to `to`; for an option, every label from `from` to `to`.
struct SweepSpec {
    std::string name;
    std::string from, to;  // both empty: the parameter's whole range, or every label
    int count = 0;         // 0: the default count for a range; always 0 for "every label"
};

constexpr int kMaxSweeps = 2;
constexpr int kMinSweepValues = 2;
constexpr int kMaxSweepValues = 16;
constexpr int kMaxSweepMoments = 8;

// A part of the output in fractions of its width and height, from the top left.
struct CropRect {
    double x = 0.0, y = 0.0, w = 1.0, h = 1.0;
    bool Whole() const { return x == 0.0 && y == 0.0 && w == 1.0 && h == 1.0; }
};

struct Options {
    std::string plugin;  // empty: the plugin installed beside ffrender
    std::string input;   // empty: the built-in demo
    int frames = 0;      // 0: the input's length, or a default for stills and the demo
    double fps = 0.0;    // 0: the input's rate, else 30
    double bpm = 120.0;
    int width = 0, height = 0;                                // 0: the input's size (640 × 360 for the demo)
    std::vector<std::string> presets;                         // files, in order
    std::vector<std::pair<std::string, std::string>> params;  // NAME=VALUE from --param, in order
    std::vector<SweepSpec> sweeps;                            // one: a row of values; two: a grid
    std::vector<int> moments;  // a sweep's frames shown, ascending; empty: the last of --frames
    CropRect crop;             // the part of each sweep cell shown
    double distinct = 0.0;     // > 0: a sweep fails when neighbouring values differ less than this
    std::string outDir;  // a folder; with --sweep also a .png file
    std::string video;
    Background background = Background::kBlack;
    bool list = false;
    bool quiet = false;
    bool discard = false;  // render without writing anything (to time a render)
    bool overwrite = false;  // replace the files of an earlier render at the outputs
    bool liveClock = false;  // let the plugin's own clock run free instead of following frame / fps
    bool help = false;
    bool serve = false;   // the live page instead of a render
    std::string listen;   // --serve's ADDRESS:PORT; empty: 127.0.0.1:8642
};

// Parses argv; false with a message (exit code kExitUsage) on a usage error, which includes
// a render with nothing to write and options that cannot go together.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error);
std::string UsageText();

// Reads "NAME", "NAME:N", "NAME=FROM..TO" or "NAME=FROM..TO:N".
bool ParseSweep(const std::string& text, SweepSpec* out, std::string* error);

// Reads "F1,F2,..." (frame numbers, any order, each once) and "X,Y,W,H" (fractions of the output).
bool ParseMoments(const std::string& text, std::vector<int>* out, std::string* error);
bool ParseCrop(const std::string& text, CropRect* out, std::string* error);

// Where a sweep's sheet goes: --out itself when it names a .png file, else sweep.png in it.
std::string SweepSheetPath(const std::string& out);

// Splits "NAME=VALUE" at its last '=' (names may hold blanks, values never hold '=').
bool SplitAssignment(const std::string& text, std::pair<std::string, std::string>* out);

}  // namespace ffrender
