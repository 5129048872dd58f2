#include "ffgl/platform.h"

#include <chrono>
#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>
#elif defined(__APPLE__)
#include <OpenGL/OpenGL.h>
#else
#include <dlfcn.h>
#endif

namespace platform {

#if defined(_WIN32)

void* CurrentGLContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

std::string DocumentsFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path, -1, &out[0], n, nullptr, nullptr);
    return out;
}

void DebuggerOutput(const char* text) { OutputDebugStringA(text); }

#elif defined(__APPLE__)

void* CurrentGLContext() { return reinterpret_cast<void*>(CGLGetCurrentContext()); }

std::string DocumentsFolder() {
    const char* home = std::getenv("HOME");
    return home ? std::string(home) + "/Documents" : std::string();
}

void DebuggerOutput(const char*) {}

#else

// The host may use EGL or GLX; ask whichever of them is loaded in the process, without
// linking either, so the plugin depends on libGL alone.
void* CurrentGLContext() {
    using GetContextFn = void* (*)();
    static GetContextFn eglCurrent = reinterpret_cast<GetContextFn>(dlsym(RTLD_DEFAULT, "eglGetCurrentContext"));
    static GetContextFn glxCurrent = reinterpret_cast<GetContextFn>(dlsym(RTLD_DEFAULT, "glXGetCurrentContext"));
    if (eglCurrent) {
        if (void* c = eglCurrent()) return c;
    }
    if (glxCurrent) {
        if (void* c = glxCurrent()) return c;
    }
    return nullptr;
}

std::string DocumentsFolder() {
    const char* home = std::getenv("HOME");
    return home ? std::string(home) + "/Documents" : std::string();
}

void DebuggerOutput(const char*) {}

#endif

long long MonotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace platform
