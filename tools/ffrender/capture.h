// Captures what the process writes to its standard output between Begin and End. Plugins
// write their shader compile errors there, and a host that shows them to the user has to
// catch them around the call that fails.
#pragma once

#include <cstdio>
#include <string>

namespace ffrender {

class StdoutCapture {
public:
    StdoutCapture() = default;
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    bool Begin();
    // Restores standard output and returns what was written meanwhile.
    std::string End();

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

}  // namespace ffrender
