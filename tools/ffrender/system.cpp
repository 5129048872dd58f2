#include "tools/ffrender/system.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#else
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace ffrender {

#ifdef _WIN32

const char* const kPluginFileName = "VeyDezuvur.dll";
const char* const kPluginMissingAdvice = "keep ffrender.exe in the folder of VeyDezuvur.dll or give --plugin PATH";
const char* const kPathSeparators = "/\\";

// Paths stay in the ANSI code page throughout, as main() receives its arguments.
std::string ExecutableFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return ".";
    const std::string exe(path, n);
    const size_t slash = exe.find_last_of(kPathSeparators);
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH];
    return _fullpath(full, path.c_str(), sizeof full) ? std::string(full) : path;
}

// Consoles older than Windows 10 print escape sequences as text: a bar only where the console
// agrees to interpret them.
bool CanRedrawLine(std::FILE* stream) {
    if (!_isatty(_fileno(stream))) return false;
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// Windows has no SIGPIPE: a write into a closed pipe already fails with an error.
void IgnoreBrokenPipes() {}

// The C runtime's tmpfile() writes into the root of the current drive, which users may not
// write to; the user's temporary folder is the place.
std::FILE* TemporaryFile() {
    char folder[MAX_PATH], name[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n >= sizeof folder || GetTempFileNameA(folder, "ffr", 0, name) == 0) return nullptr;
    const int fd = _open(name, _O_RDWR | _O_BINARY | _O_CREAT | _O_TRUNC | _O_TEMPORARY | _O_NOINHERIT, 0600);
    if (fd < 0) {
        DeleteFileA(name);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (!file) _close(fd);
    return file;
}

void SetProcessEnvironment(const char* name, const char* value) {
    // msvcrt keeps a copy of its own; a plugin built against another runtime starts its copy
    // from the process's block when it is loaded.
    _putenv((std::string(name) + "=" + (value ? value : "")).c_str());
    ::SetEnvironmentVariableA(name, value);
}

#else

const char* const kPluginFileName = "VeyDezuvur.so";
const char* const kPluginMissingAdvice = "build it (cmake --build build --target VeyDezuvur) or give --plugin PATH";
const char* const kPathSeparators = "/";

std::string ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.find_last_of(kPathSeparators);
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FullPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool CanRedrawLine(std::FILE* stream) { return isatty(fileno(stream)); }

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

std::FILE* TemporaryFile() { return std::tmpfile(); }

void SetProcessEnvironment(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

#endif

}  // namespace ffrender
