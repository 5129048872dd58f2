// The benchmark's reading of the effect's pass-timer lines: a line is taken whole or not at
// all, so a garbled line can never turn into a wrong profile.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/bench/pass_profile.h"

namespace {

using Pairs = std::vector<std::pair<std::string, double>>;

TEST(BenchPassLine, ReadsEveryGroupInOrder) {
    const Pairs parsed = bench::ParsePassLine(
        "passes ms: stab 0.125 fields 12.500 hist 0.000 pre 0.000 state 0.000 main 40.250 blit 0.000 debris 3.000");
    const Pairs expected = {{"stab", 0.125}, {"fields", 12.5}, {"hist", 0.0}, {"pre", 0.0},
                            {"state", 0.0},  {"main", 40.25},  {"blit", 0.0}, {"debris", 3.0}};
    EXPECT_EQ(parsed, expected);
}

TEST(BenchPassLine, RefusesWhatIsNotAWholeTimerLine) {
    const char* const cases[] = {
        "",                                      // nothing
        "VeyDezuvur: no input texture",          // another message of the plugin
        "  passes ms: stab 0.1",                 // the prefix not at the start
        "passes ms: stab 0.1 fields",            // a group without its value
        "passes ms: stab 0.1 fields 2.5ms",      // a value with a tail
        "passes ms: stab nan",                   // not a time
        "passes ms: stab -1.0",                  // a negative time
    };
    for (const char* line : cases) EXPECT_TRUE(bench::ParsePassLine(line).empty()) << line;
}

}  // namespace
