// What differs between the systems ffrender runs on, outside child processes (subprocess.h):
// file names, the executable's folder, terminals, broken pipes and scratch files.
#pragma once

#include <cstdio>
#include <string>

namespace ffrender {

// The plugin's file name as the build makes it on this system.
extern const char* const kPluginFileName;
// What to do when no plugin is found beside the executable.
extern const char* const kPluginMissingAdvice;
// The characters that end a folder's name in a path ("/" and, on Windows, "\" too).
extern const char* const kPathSeparators;

// The folder of the running executable ("." when the system does not say).
std::string ExecutableFolder();
bool IsRegularFile(const std::string& path);
// An absolute path with links resolved where the system has them; `path` itself on failure.
std::string FullPath(const std::string& path);
// True for a terminal that can redraw a line in place (carriage return and erase to the end).
bool CanRedrawLine(std::FILE* stream);
// Writes into a pipe whose reader died must fail with an error instead of ending the process.
void IgnoreBrokenPipes();
// An unnamed scratch file opened for reading and writing, gone when closed; null on failure.
std::FILE* TemporaryFile();
// Sets (or, with a null value, removes) a variable of this process's environment, where the C
// runtime and, on Windows, a library with a runtime of its own both read it.
void SetProcessEnvironment(const char* name, const char* value);

}  // namespace ffrender
