// What ffrender does once its command line is read.
#pragma once

#include "tools/ffrender/cli.h"

namespace ffrender {

// Each returns the process exit code: 0, kExitFailure or kExitUsage.
int ListPlugin(const Options& options);
int RenderFrames(const Options& options);

}  // namespace ffrender
