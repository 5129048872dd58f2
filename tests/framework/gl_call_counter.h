// A call-counting GL layer for tests: every GL entry point the plugin uses is replaced in this
// process by a wrapper that notes the call (in order) while recording is on, then forwards it.
// GL 1.x functions are wrapped at link time (--wrap), the others by swapping GLEW's function
// pointers, so Install() must run after the last load of the GL function table.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace glcount {

struct Call {
    const char* name;
    long location;  // the uniform location of a glUniform* call, 0 otherwise
};

void Install();
void Note(const char* name, long location);
void Start();
std::vector<Call> Stop();

// glGet*, glIs* and glCheck*: calls that ask GL instead of telling it.
bool IsQuery(const char* name);
bool IsUniform(const char* name);
bool IsDraw(const char* name);
std::map<std::string, int> Histogram(const std::vector<Call>& calls);

}  // namespace glcount
