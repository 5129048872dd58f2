// Child processes on Windows: CreateProcess with one anonymous pipe, standard error into a
// scratch file that Windows deletes with its last handle. Strings stay in the ANSI code page,
// as main() receives its arguments.
#include "tools/ffrender/subprocess.h"
#include "tools/host/windows_error.h"

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

namespace ffrender {
namespace {

bool HasExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos;
}

// One argument as the C runtime's parser splits the command line back: quotes around
// arguments with blanks, and backslashes doubled only where a quote follows them.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::string SystemMessage(DWORD code) {
    const std::string message = host::WindowsErrorText(code);
    return message.empty() ? "error " + std::to_string(code) : message;
}

// The child inherits it; nobody else keeps it, so the file goes when the last handle closes.
HANDLE OpenErrorsFile(SECURITY_ATTRIBUTES* inherit) {
    char folder[MAX_PATH], name[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n >= sizeof folder || GetTempFileNameA(folder, "ffr", 0, name) == 0) return nullptr;
    const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return nullptr;
    }
    return file;
}

}  // namespace

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    const std::string file = HasExtension(name) ? name : name + ".exe";
    const std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(';', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
        start = end + 1;
        if (dir.empty()) continue;
        const std::string candidate = dir + (dir.back() == '\\' || dir.back() == '/' ? "" : "\\") + file;
        const DWORD attributes = GetFileAttributesA(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
    }
    return std::string();
}

Subprocess::~Subprocess() {
    Finish();
    if (errors_) CloseHandle(static_cast<HANDLE>(errors_));
}

bool Subprocess::Start(const std::vector<std::string>& argv, Pipe pipe, std::string* error) {
    // The program found by the same search as the check that ffmpeg exists, not CreateProcess's
    // own (which looks in the current folder and the system folders first).
    const std::string program = FindOnPath(argv[0]);
    if (program.empty()) {
        if (error) *error = "cannot run " + argv[0] + ": it is not on PATH";
        return false;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        if (error) *error = "cannot create a pipe: " + SystemMessage(GetLastError());
        return false;
    }
    const bool reading = pipe == Pipe::kReadStdout;
    const HANDLE childEnd = reading ? writeEnd : readEnd;
    const HANDLE ourEnd = reading ? readEnd : writeEnd;
    SetHandleInformation(ourEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr);
    errors_ = OpenErrorsFile(&inherit);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = reading ? nul : childEnd;
    startup.hStdOutput = reading ? childEnd : nul;
    startup.hStdError = errors_ ? static_cast<HANDLE>(errors_) : nul;
    std::string commandLine;
    for (const std::string& a : argv) commandLine += (commandLine.empty() ? "" : " ") + Quote(a);
    PROCESS_INFORMATION child = {};
    // A process group of its own ignores Ctrl+C: only we get it, and we end the child in
    // order (an encoder finishes its file when its input closes).
    const BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                        CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &child);
    const DWORD reason = GetLastError();
    CloseHandle(childEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(ourEnd);
        if (error) *error = "cannot run " + program + ": " + SystemMessage(reason);
        return false;
    }
    CloseHandle(child.hThread);
    process_ = child.hProcess;

    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(ourEnd), (reading ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    stream_ = fd >= 0 ? _fdopen(fd, reading ? "rb" : "wb") : nullptr;
    if (stream_) return true;
    if (fd >= 0)
        _close(fd);
    else
        CloseHandle(ourEnd);  // the child sees its pipe end and stops
    Finish();
    if (error) *error = "cannot open the pipe to " + argv[0];
    return false;
}

bool Subprocess::Finish() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!process_) return false;
    const HANDLE process = static_cast<HANDLE>(process_);
    process_ = nullptr;
    DWORD status = 1;
    const bool waited = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &status);
    CloseHandle(process);
    return waited && status == 0;
}

std::string Subprocess::Errors() const {
    std::string text;
    if (!errors_) return text;
    char buffer[4096];
    OVERLAPPED at = {};
    DWORD n = 0;
    while (ReadFile(static_cast<HANDLE>(errors_), buffer, sizeof buffer, &n, &at) && n > 0) {
        text.append(buffer, n);
        at.Offset += n;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace ffrender
