/*
 * Points the standard output descriptor at a temporary file and later restores a saved duplicate,
 * which also catches text that bypasses C++ streams.
 */
#include "tools/ffrender/capture.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <iostream>

#include "tools/ffrender/system.h"

namespace ffrender {

StdoutCapture::~StdoutCapture() { End(); }

bool StdoutCapture::Begin() {
    // Text buffered earlier belongs to the old output, so it must leave before the descriptor
    // changes.
    std::cout.flush();
    std::fflush(stdout);
    file_ = TemporaryFile();
    if (!file_) return false;
    saved_ = dup(fileno(stdout));
    if (saved_ < 0 || dup2(fileno(file_), fileno(stdout)) < 0) {
        if (saved_ >= 0) close(saved_);
        saved_ = -1;
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

std::string StdoutCapture::End() {
    std::string text;
    // Without a running capture, End returns empty text, so the destructor may follow an explicit
    // End.
    if (saved_ < 0) return text;
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, fileno(stdout));
    close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    return text;
}

}  // namespace ffrender
