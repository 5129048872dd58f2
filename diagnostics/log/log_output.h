// Where the system's text messages go: the debugger output and the standard output. The
// host's log callback is deliberately not used: hosts differ in what they do with it.
#pragma once

#include <string>

namespace diagnostics {

void Log(const std::string& message);

}  // namespace diagnostics
