/*
 * Writes each message and a line feed to both outputs, flushing stdout so no line waits in its
 * buffer.
 */
#include "diagnostics/log/log_output.h"

#include <cstdio>

#include "ffgl/platform/platform.h"

namespace diagnostics {

void Log(const std::string& message) {
    platform::DebuggerOutput(message.c_str());
    platform::DebuggerOutput("\n");
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace diagnostics
