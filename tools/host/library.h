// Loading a plugin library the way the platform's hosts do: dlopen on Linux and macOS,
// LoadLibrary by full path on Windows. Only host::Plugin uses this.
#pragma once

#include <string>

namespace host {
namespace library {

// Null with a message in *error when the library cannot be loaded.
void* Open(const std::string& path, std::string* error);
// The address of an exported function, or null.
void* Symbol(void* library, const char* name);
void Close(void* library);

// A shared GLEW the library was linked against (a libGLEW soname among its direct
// dependencies), opened again for its entry points; null when it links none. The handle is
// closed with Close. Windows plugins carry GLEW inside them: there it is always null.
void* SharedGlew(void* library, std::string* soname);

}  // namespace library
}  // namespace host
