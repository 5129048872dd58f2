// Child processes with one pipe: ffmpeg decoding into us or encoding from us.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ffrender {

// Full path of an executable found on PATH, or "" when there is none (on Windows, `name`
// means name.exe).
std::string FindOnPath(const std::string& name);

class Subprocess {
public:
    enum class Pipe { kReadStdout, kWriteStdin };
    Subprocess() = default;
    ~Subprocess();  // waits for the child
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Starts argv[0] (searched on PATH). The child's standard error is kept for Errors().
    bool Start(const std::vector<std::string>& argv, Pipe pipe, std::string* error);
    std::FILE* stream() const { return stream_; }
    // Closes our end of the pipe and waits; true when the child exited with status 0.
    bool Finish();
    // What the child wrote to its standard error (trimmed), once finished.
    std::string Errors() const;

private:
    std::FILE* stream_ = nullptr;
#ifdef _WIN32
    void* process_ = nullptr;  // HANDLEs
    void* errors_ = nullptr;
#else
    int pid_ = -1;
    int errorsFd_ = -1;
#endif
};

// Runs a command to completion and returns its standard output; false on a failing exit.
bool RunCapture(const std::vector<std::string>& argv, std::string* output, std::string* error);

}  // namespace ffrender
