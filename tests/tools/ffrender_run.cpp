/*
 * Runs executables for the tests and hands back their exit code, standard output and standard
 * error. Blocking runs go through a shell command, while the background class forks and execs
 * directly so that it holds the real process id to signal. Both send output to files in a
 * temporary folder and read them once the process has ended. In the background class, `pid_` and
 * `reaped_` decide whether the process may still be signalled or waited for.
 */
#include "ffrender_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testtools {
namespace {

// Inside single quotes the shell leaves everything but the quote itself alone, so that one is
// written as close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that cannot be opened reads as an empty string.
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
    // Removed with its files on return, so both are read into the result first.
    ScratchDir capture;
    std::string command = pathVariable.empty() ? std::string() : "PATH=" + Quote(pathVariable) + " ";
    command += Quote(executable);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " </dev/null >" + Quote(capture.Path("out")) + " 2>" + Quote(capture.Path("err"));
    const int status = std::system(command.c_str());
    RunResult r;
    // -1 stands for an end without an exit code, such as a signal.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(capture.Path("out"));
    r.err = ReadAll(capture.Path("err"));
    return r;
}

RunningFfrender::RunningFfrender(const std::vector<std::string>& args) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ffrender-run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    capture_ = pattern;
    const std::string out = capture_ + "/out", err = capture_ + "/err";
    std::vector<std::string> argv = {FFRENDER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // These point into the strings of `argv`, which must not change from here on; execv needs the
    // closing null.
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_ = fork();
    // The parent leaves here, also when fork failed with -1; the rest runs in the child.
    if (pid_ != 0) return;
    const int in = open("/dev/null", O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
              e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    execv(pointers[0], pointers.data());
    _exit(127);
}

RunningFfrender::~RunningFfrender() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    std::error_code ignored;
    if (!capture_.empty()) std::filesystem::remove_all(capture_, ignored);
}

bool RunningFfrender::Running() {
    if (pid_ <= 0 || reaped_) return false;
    // With WNOHANG, 0 means still running. Once the process is reaped, `status_` is kept for
    // Wait() and its id, which the system may reuse, is not signalled again.
    if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    reaped_ = true;
    return false;
}

void RunningFfrender::Signal(int signal) const {
    if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

RunResult RunningFfrender::Wait() {
    if (pid_ > 0 && !reaped_) {
        // A signal arriving in the test process can interrupt the wait, which is then repeated.
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    RunResult r;
    r.code = pid_ > 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    r.out = ReadAll(capture_ + "/out");
    r.err = ReadAll(capture_ + "/err");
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
