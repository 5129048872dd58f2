#include "ffgl/platform/platform.h"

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

#include <atomic>
#endif

namespace platform {

#if defined(_WIN32)

namespace {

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
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int n = MultiByteToWideChar(codePage, flags, path.c_str(), -1, nullptr, 0);
        if (n <= 0) continue;
        std::wstring out(static_cast<size_t>(n), L'\0');
        if (MultiByteToWideChar(codePage, flags, path.c_str(), -1, &out[0], n) <= 0) continue;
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
    return _wstat64(WidePath(path).c_str(), &status) == 0;
}

std::FILE* OpenForAppend(const std::string& path) { return _wfsopen(WidePath(path).c_str(), L"ab", _SH_DENYNO); }

bool LocalTimeStamp(char* text, size_t size) {
    if (size > 0) text[0] = '\0';
    const __time64_t now = _time64(nullptr);
    std::tm local{};
    if (_localtime64_s(&local, &now) != 0) return false;
    return std::strftime(text, size, "%Y-%m-%d %H:%M:%S", &local) != 0;
}

#else

#if defined(__APPLE__)

void* CurrentGLContext() { return reinterpret_cast<void*>(CGLGetCurrentContext()); }

#else

namespace {

using GetContextFn = void* (*)();
using GetProcFn = void (*(*)(const char*))();

// One window-system binding through which a host may have made its context current. Hosts load
// it globally or privately (dlopen without RTLD_GLOBAL, where dlsym(RTLD_DEFAULT, ...) cannot see
// it), before or after the plugin, so it is looked up by name among the libraries the process
// has loaded, never loaded by us, and looked up again on every call until it is found. The
// handle is kept, so the functions stay valid even if the host lets go of the library.
struct WindowSystem {
    const char* libraries[3];  // sonames, in the order they are tried; null-terminated
    const char* currentContext;
    const char* getProcAddress;
    std::atomic<GetContextFn> current{nullptr};
    std::atomic<GetProcFn> getProc{nullptr};
    std::atomic<void*> handle{nullptr};
};

// EGL first: a process with both loaded (GLVND's libGL pulls in libGLX) usually renders with EGL.
// GLX lives in GLVND's libGLX, or in a libGL that carries it.
WindowSystem gEGL{{"libEGL.so.1", nullptr, nullptr}, "eglGetCurrentContext", "eglGetProcAddress"};
WindowSystem gGLX{{"libGLX.so.0", "libGL.so.1", nullptr}, "glXGetCurrentContext", "glXGetProcAddressARB"};
WindowSystem* const kWindowSystems[] = {&gEGL, &gGLX};

bool Found(WindowSystem& ws) {
    if (ws.current.load(std::memory_order_acquire)) return true;
    for (const char* const* name = ws.libraries; *name; ++name) {
        void* handle = dlopen(*name, RTLD_NOW | RTLD_NOLOAD);
        if (!handle) continue;
        auto current = reinterpret_cast<GetContextFn>(dlsym(handle, ws.currentContext));
        auto getProc = reinterpret_cast<GetProcFn>(dlsym(handle, ws.getProcAddress));
        if (!current || !getProc) {
            dlclose(handle);
            continue;
        }
        ws.handle.store(handle, std::memory_order_relaxed);
        ws.getProc.store(getProc, std::memory_order_relaxed);
        ws.current.store(current, std::memory_order_release);
        return true;
    }
    // A host that links its GL library under another name still has it in the global scope.
    auto current = reinterpret_cast<GetContextFn>(dlsym(RTLD_DEFAULT, ws.currentContext));
    auto getProc = reinterpret_cast<GetProcFn>(dlsym(RTLD_DEFAULT, ws.getProcAddress));
    if (!current || !getProc) return false;
    ws.getProc.store(getProc, std::memory_order_relaxed);
    ws.current.store(current, std::memory_order_release);
    return true;
}

// The window system whose context is current on this thread, else null.
WindowSystem* CurrentWindowSystem(void** context) {
    for (WindowSystem* ws : kWindowSystems) {
        if (!Found(*ws)) continue;
        if (void* c = ws->current.load(std::memory_order_acquire)()) {
            if (context) *context = c;
            return ws;
        }
    }
    return nullptr;
}

}  // namespace

void* CurrentGLContext() {
    void* context = nullptr;
    CurrentWindowSystem(&context);
    return context;
}

void (*GLProcAddress(const char* name))() {
    if (!name) return nullptr;
    // The binding of the current context answers; with none current, any binding the host loaded.
    WindowSystem* ws = CurrentWindowSystem(nullptr);
    for (WindowSystem* candidate : kWindowSystems) {
        if (ws) break;
        if (Found(*candidate)) ws = candidate;
    }
    if (!ws) return nullptr;
    if (auto fn = ws->getProc.load(std::memory_order_relaxed)(name)) return fn;
    // Implementations that answer only for extensions still export the core functions.
    void* handle = ws->handle.load(std::memory_order_relaxed);
    return handle ? reinterpret_cast<void (*)()>(dlsym(handle, name)) : nullptr;
}

#endif

std::string DocumentsFolder() {
    const char* home = std::getenv("HOME");
    return home ? std::string(home) + "/Documents" : std::string();
}

void DebuggerOutput(const char*) {}

bool EnvironmentValue(const char* name, std::string* value) {
    const char* text = std::getenv(name);
    if (!text) return false;
    if (value) *value = text;
    return true;
}

// Paths are bytes here; UTF-8 text passes through unchanged.
bool FileExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

std::FILE* OpenForAppend(const std::string& path) { return std::fopen(path.c_str(), "ab"); }

bool LocalTimeStamp(char* text, size_t size) {
    if (size > 0) text[0] = '\0';
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return false;
    return std::strftime(text, size, "%Y-%m-%d %H:%M:%S", &local) != 0;
}

#endif

long long MonotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace platform
