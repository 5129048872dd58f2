// Running the ffrender executable from tests, and a scratch folder per test.
#pragma once

#include <string>
#include <vector>

namespace testtools {

struct RunResult {
    int code = -1;
    std::string out, err;
};

// Runs ffrender with `args`; `pathVariable` replaces PATH when not empty.
RunResult RunFfrender(const std::vector<std::string>& args, const std::string& pathVariable = "");
// The same for another copy of the executable.
RunResult RunExecutable(const std::string& executable, const std::vector<std::string>& args,
                        const std::string& pathVariable = "");

// ffrender started in the background, for tests that signal it mid-render.
class RunningFfrender {
public:
    explicit RunningFfrender(const std::vector<std::string>& args);
    ~RunningFfrender();  // kills and reaps it if still running
    RunningFfrender(const RunningFfrender&) = delete;
    RunningFfrender& operator=(const RunningFfrender&) = delete;
    bool started() const { return pid_ > 0; }
    bool Running();
    void Signal(int signal) const;
    RunResult Wait();

private:
    int pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    std::string capture_;  // a folder for its standard output and error
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string Path(const std::string& name = "") const { return name.empty() ? root_ : root_ + "/" + name; }

private:
    std::string root_;
};

void WriteTextFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

}  // namespace testtools
