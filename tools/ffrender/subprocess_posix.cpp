// Child processes on POSIX systems: posix_spawn with one pipe, standard error into an
// unlinked scratch file.
#include "tools/ffrender/subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace ffrender {

// The loop also runs when start equals the length, so a trailing colon yields one last empty
// entry: "/bin:" searches /bin, then the current folder.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty PATH entry means the current folder by POSIX convention.
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        struct stat st;
        // Directories can pass the X_OK test too, so only regular files are accepted.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// The scratch file outlives Finish so that Errors can still read it; it is closed only here.
Subprocess::~Subprocess() {
    Finish();
    if (errorsFd_ >= 0) close(errorsFd_);
}

// argv must hold at least the program name.
bool Subprocess::Start(const std::vector<std::string>& argv, Pipe pipe, std::string* error) {
    int fds[2];
    // Close-on-exec keeps the pipe's original descriptors out of child processes; the copies that
    // dup2 makes at 0 or 1 stay open in this child.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error) *error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    char errorsPath[] = "/tmp/ffrender-stderr-XXXXXX";
    errorsFd_ = mkostemp(errorsPath, O_CLOEXEC);
    if (errorsFd_ >= 0) unlink(errorsPath);

    const int childEnd = pipe == Pipe::kReadStdout ? fds[1] : fds[0];
    const int ourEnd = pipe == Pipe::kReadStdout ? fds[0] : fds[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe == Pipe::kReadStdout) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, childEnd, 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, childEnd, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // Without a scratch file the child shares our own standard error, and Errors returns an empty
    // string.
    if (errorsFd_ >= 0) posix_spawn_file_actions_adddup2(&actions, errorsFd_, 2);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A process group of its own: Ctrl+C in a terminal reaches only us, and we end the child
    // in order (an encoder finishes its file when its input closes).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself, so the message is made from rc and not from
    // errno.
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // If we kept the child's write end open, our reads would never reach the end of the file after
    // it exits.
    close(childEnd);
    if (rc != 0) {
        close(ourEnd);
        if (error) *error = "cannot run " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    stream_ = fdopen(ourEnd, pipe == Pipe::kReadStdout ? "rb" : "wb");
    if (stream_) return true;
    close(ourEnd);  // the child sees its pipe end and stops
    Finish();
    if (error) *error = "cannot open the pipe to " + argv[0];
    return false;
}

// The pipe is closed before the wait, since a child reading its input may exit only when that
// input ends. A second call returns false, as pid_ is already cleared.
bool Subprocess::Finish() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (pid_ < 0) return false;
    int status = 0;
    // A signal can interrupt the wait, which is then taken up again.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child killed by a signal counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Subprocess::Errors() const {
    std::string text;
    if (errorsFd_ < 0) return text;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    // The child wrote through a shared file offset, which is left at the end of its text. pread
    // takes its own offset from 0, so this can be called repeatedly.
    while ((n = pread(errorsFd_, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace ffrender
