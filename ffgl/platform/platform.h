// Everything that differs between Windows, macOS and Linux, behind one small seam.
#pragma once

#include <cstdio>
#include <string>

#if defined(_WIN32)
#define VEY_EXPORT extern "C" __declspec(dllexport)
#else
#define VEY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace platform {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// An opaque, stable handle of the GL context current on this thread (null when none).
void* CurrentGLContext();
#if !defined(_WIN32) && !defined(__APPLE__)
// A GL (or EGL/GLX) function from the window-system library through which the host made its
// context current, EGL or GLX (with none current, whichever the host loaded); null when the
// host has loaded none or the function is unknown. No GL library is ever loaded by this call.
void (*GLProcAddress(const char* name))();
#endif
// The user's documents folder as UTF-8, or empty when the system does not say.
std::string DocumentsFolder();
// Text for an attached debugger (no-op where the platform has no debugger output).
void DebuggerOutput(const char* text);
// Nanoseconds of a monotonic clock.
long long MonotonicNanoseconds();

// Whether the environment variable is set (to any value, the empty one included); its value
// goes to *value when value is not null.
bool EnvironmentValue(const char* name, std::string* value);

// File paths are UTF-8 text; on Windows they are widened for the file functions (falling back
// to the ANSI code page, in which environment variables arrive, when the text is not UTF-8).
// Whether the file's status can be read.
bool FileExists(const std::string& path);
// Opens a file for appending in binary mode ("ab"); null when it cannot be opened.
std::FILE* OpenForAppend(const std::string& path);
// Writes the local wall-clock time as "%Y-%m-%d %H:%M:%S" into text (20 bytes suffice), without
// touching the heap; false, with text empty, if the time cannot be had.
bool LocalTimeStamp(char* text, size_t size);

}  // namespace platform
