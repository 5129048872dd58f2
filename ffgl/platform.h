// Everything that differs between Windows, macOS and Linux, behind one small seam.
#pragma once

#include <string>

#if defined(_WIN32)
#define VEY_EXPORT extern "C" __declspec(dllexport)
#else
#define VEY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace platform {

// An opaque, stable handle of the GL context current on this thread (null when none).
void* CurrentGLContext();
// The user's documents folder as UTF-8, or empty when the system does not say.
std::string DocumentsFolder();
// Text for an attached debugger (no-op where the platform has no debugger output).
void DebuggerOutput(const char* text);
// Nanoseconds of a monotonic clock.
long long MonotonicNanoseconds();

}  // namespace platform
