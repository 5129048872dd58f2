#include "robustness/local_host_run.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace localhost {

Run RunSteps(const std::vector<std::string>& steps) {
    // The plugin's process-wide tables are never freed (a host may still call while it exits),
    // so once a host unloads the plugin they are unreachable: leaks are checked only in runs
    // that keep it loaded.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    if (std::find(steps.begin(), steps.end(), "unload") != steps.end())
        asan += asan.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    std::string command = "__GLVND_APP_ERROR_CHECKING=1 __GLVND_ABORT_ON_APP_ERROR=1 ASAN_OPTIONS='" + asan + "' '" +
                          LOCAL_EGL_HOST + "' '" + VEY_PLUGIN_PATH + "'";
    for (const std::string& step : steps) command += " " + step;
    command += " 2>&1";
    Run run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.status = 128 + WTERMSIG(status);
    return run;
}

}  // namespace localhost
