#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "tools/host/library.h"
#include "tools/host/windows_error.h"

namespace host {
namespace library {
namespace {

// Windows hosts hand LoadLibrary a full path with backslashes; accept forward slashes from
// callers (build systems write them) and hand them over the same way.
std::wstring WidePath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

std::string SystemMessage(DWORD code) {
    const std::string message = WindowsErrorText(code);
    return "error " + std::to_string(code) + (message.empty() ? std::string() : ", " + message);
}

}  // namespace

void* Open(const std::string& path, std::string* error) {
    const std::wstring wide = WidePath(path);
    HMODULE module = wide.empty() ? nullptr : LoadLibraryW(wide.c_str());
    if (!module && error) *error = "cannot load " + path + ": " + SystemMessage(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* Symbol(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void Close(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

void* SharedGlew(void*, std::string*) { return nullptr; }

}  // namespace library
}  // namespace host
