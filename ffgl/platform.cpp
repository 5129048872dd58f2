/*
 * Answers questions about the current GL context, folders, environment, files and clocks through
 * one set of functions, with the implementation chosen at compile time. On Windows, paths are
 * converted between UTF-8 and UTF-16 around each system call; elsewhere their bytes go straight to
 * the C library. Failures come back as null, false or an empty string rather than as exceptions of
 * their own.
 */
#include "ffgl/platform.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <share.h>
#include <shlobj.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#elif defined(__APPLE__)
#include <OpenGL/OpenGL.h>
#include <sys/stat.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace platform {

#if defined(_WIN32)

namespace {

// The length of -1 makes both calls count the terminator: "é" gives n = 3 for a two-byte string,
// and the third byte lands on the string's own terminator. An n of 0 means failure and 1 means
// empty text.
std::string Utf8FromWide(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

// UTF-8 first, rejecting invalid sequences; the ANSI code page when that fails.
std::wstring WidePath(const std::string& path) {
    if (path.empty()) return {};
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        // Without the strict flag, malformed UTF-8 would convert with replacement characters and
        // the ANSI attempt would never run.
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int n = MultiByteToWideChar(codePage, flags, path.c_str(), -1, nullptr, 0);
        if (n <= 0) continue;
        std::wstring out(static_cast<size_t>(n), L'\0');
        if (MultiByteToWideChar(codePage, flags, path.c_str(), -1, &out[0], n) <= 0) continue;
        // Drops the terminator that n included, so the wide string's size matches its text.
        out.resize(static_cast<size_t>(n - 1));
        return out;
    }
    return {};
}

}  // namespace

void* CurrentGLContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

// shell32 is looked up at run time so that a host process without it still loads the plugin.
std::string DocumentsFolder() {
    using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (!shell) return {};
    auto getFolderPath =
        reinterpret_cast<GetFolderPathFn>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    if (!getFolderPath) return {};
    wchar_t path[MAX_PATH] = {};
    if (FAILED(getFolderPath(nullptr, CSIDL_PERSONAL, nullptr, 0, path))) return {};
    return Utf8FromWide(path);
}

void DebuggerOutput(const char* text) { OutputDebugStringA(text); }

bool EnvironmentValue(const char* name, std::string* value) {
#if defined(_MSC_VER)
    // MSVC deprecates getenv; its replacement is missing from the msvcrt.dll that mingw links.
    char* text = nullptr;
    size_t length = 0;
    // An unset variable can report success with a null text, hence both tests; a returned copy
    // belongs to this function and is freed below.
    if (_dupenv_s(&text, &length, name) != 0 || !text) return false;
    if (value) *value = text;
    std::free(text);
#else
    const char* text = std::getenv(name);
    if (!text) return false;
    if (value) *value = text;
#endif
    return true;
}

bool FileExists(const std::string& path) {
    struct _stat64 status;
    // A path that cannot be converted arrives here empty and counts as not existing. Directories
    // count as existing.
    return _wstat64(WidePath(path).c_str(), &status) == 0;
}

// Sharing stays open to other readers and writers while the file is held. The caller closes the
// stream and must handle null.
std::FILE* OpenForAppend(const std::string& path) { return _wfsopen(WidePath(path).c_str(), L"ab", _SH_DENYNO); }

std::string LocalTimeStamp() {
    const __time64_t now = _time64(nullptr);
    std::tm local{};
    if (_localtime64_s(&local, &now) != 0) return {};
    char text[32] = {};
    // The text takes 19 characters plus the terminator, and strftime returns 0 if it does not fit.
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) ? std::string(text) : std::string();
}

#else

#if defined(__APPLE__)

void* CurrentGLContext() { return reinterpret_cast<void*>(CGLGetCurrentContext()); }

#else

// The host may use EGL or GLX; ask whichever of them is loaded in the process, without
// linking either, so the plugin depends on libGL alone.
void* CurrentGLContext() {
    using GetContextFn = void* (*)();
    // Both lookups run once, on the first call, and even a null result is kept, so the host's GL
    // library must be loaded by then.
    static GetContextFn eglCurrent = reinterpret_cast<GetContextFn>(dlsym(RTLD_DEFAULT, "eglGetCurrentContext"));
    static GetContextFn glxCurrent = reinterpret_cast<GetContextFn>(dlsym(RTLD_DEFAULT, "glXGetCurrentContext"));
    if (eglCurrent) {
        // EGL may be loaded while the host renders through GLX, so a null answer here falls
        // through to the next query.
        if (void* c = eglCurrent()) return c;
    }
    if (glxCurrent) {
        if (void* c = glxCurrent()) return c;
    }
    return nullptr;
}

#endif

std::string DocumentsFolder() {
    const char* home = std::getenv("HOME");
    // Without HOME the result is empty, not "/Documents", so callers can tell that no folder is
    // known.
    return home ? std::string(home) + "/Documents" : std::string();
}

void DebuggerOutput(const char*) {}

bool EnvironmentValue(const char* name, std::string* value) {
    const char* text = std::getenv(name);
    if (!text) return false;
    // A null value pointer turns the call into a plain presence test; a variable set to nothing
    // still returns true.
    if (value) *value = text;
    return true;
}

// Paths are bytes here; UTF-8 text passes through unchanged.
bool FileExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

std::FILE* OpenForAppend(const std::string& path) { return std::fopen(path.c_str(), "ab"); }

std::string LocalTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so concurrent calls do not overwrite a shared
    // result.
    if (!localtime_r(&now, &local)) return {};
    char text[32] = {};
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) ? std::string(text) : std::string();
}

#endif

// The steady clock's starting point is arbitrary, so only differences between two readings mean
// anything; changes to the system time do not affect them.
long long MonotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace platform
