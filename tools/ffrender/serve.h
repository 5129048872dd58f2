// ffrender --serve: a local web page that shows the effect live on the input while its
// parameters are moved, and renders the whole clip with the page's settings.
#pragma once

#include "tools/ffrender/cli.h"

namespace ffrender {

// Runs until SIGINT or SIGTERM; returns the process exit code.
int Serve(const Options& options);

}  // namespace ffrender
