// Runs tools/host/local_egl_host (a host that opens libEGL privately) on the built plugin.
#pragma once

#include <string>
#include <vector>

namespace localhost {

struct Run {
    int status = -1;     // exit status, or 128 + signal when the host was killed
    std::string output;  // stdout and stderr together
};

// The host's exit status when this machine offers no EGL 4.1 core context.
constexpr int kNoContext = 77;

// Runs the host's steps. GLVND makes every GL call without a current context abort the host,
// so such a call shows as a failed run.
Run RunSteps(const std::vector<std::string>& steps);

}  // namespace localhost
