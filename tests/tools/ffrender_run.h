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
