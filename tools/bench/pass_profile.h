// The effect's GPU time per group of passes, from the pass timer it carries (switched on by
// FX_PASS_TIMES before the plugin loads): every 30 frames it writes one line of means to
// standard error, which the profile reads back while it renders.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/bench/gl_count.h"
#include "tools/host/host.h"

namespace bench {

// The draw timer of the executable that intercepts the plugin's GL (gl_count.h).
struct DrawTimer {
    void (*setTiming)(bool on);
    std::vector<TimedDraw> (*takeDraws)();
    std::string (*programLabel)(unsigned program);
};

struct PassProfileOptions {
    std::vector<std::string> rows;
    std::vector<std::pair<int, int>> sizes;
    int lines = 3;   // timed lines of 30 frames each
    int warmup = 1;  // untimed frames before them, rounded up to whole lines
    const DrawTimer* drawTimer = nullptr;  // null: no table of single draws
};

// One timer line, "passes ms: NAME VALUE ...", as (name, ms) pairs in its order; empty when
// the text is not such a line or a value is not a number.
std::vector<std::pair<std::string, double>> ParsePassLine(const std::string& line);

// Prints, per size and row, the groups sorted by their mean GPU time. False (said once, on
// standard error) when a scene fails or the plugin printed no timer lines.
bool RunPassProfile(const PassProfileOptions& options, const host::Plugin& plugin);

}  // namespace bench
