/*
 * Runs a command to its end through Subprocess and collects what it prints.
 */
#include "tools/ffrender/subprocess.h"

namespace ffrender {

// Appends to output without clearing it, so text read before a failing exit stays there.
bool RunCapture(const std::vector<std::string>& argv, std::string* output, std::string* error) {
    Subprocess child;
    if (!child.Start(argv, Subprocess::Pipe::kReadStdout, error)) return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, child.stream())) > 0) output->append(buffer, n);
    if (!child.Finish()) {
        if (error) *error = argv[0] + " failed: " + child.Errors();
        return false;
    }
    return true;
}

}  // namespace ffrender
