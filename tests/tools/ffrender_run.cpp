#include "ffrender_run.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testtools {
namespace {

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

RunResult RunFfrender(const std::vector<std::string>& args, const std::string& pathVariable) {
    return RunExecutable(FFRENDER_PATH, args, pathVariable);
}

RunResult RunExecutable(const std::string& executable, const std::vector<std::string>& args,
                        const std::string& pathVariable) {
    ScratchDir capture;
    std::string command = pathVariable.empty() ? std::string() : "PATH=" + Quote(pathVariable) + " ";
    command += Quote(executable);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " </dev/null >" + Quote(capture.Path("out")) + " 2>" + Quote(capture.Path("err"));
    const int status = std::system(command.c_str());
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(capture.Path("out"));
    r.err = ReadAll(capture.Path("err"));
    return r;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ffrender-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) root_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

void WriteTextFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace testtools
