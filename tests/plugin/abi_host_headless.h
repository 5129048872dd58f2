// The suite's hooks over the headless host of tools/host, whose loader and context hide the
// platform: the Linux and Windows suites differ only in what they load.
#pragma once

#include <memory>

#include "plugin/abi_host_suite.h"
#include "tools/host/host.h"

namespace abisuite {

// Keeps the plugin loaded for the whole run, as a host does; its entry, or null when
// `plugin` is null.
PlugMain KeepLoaded(std::unique_ptr<host::Plugin> plugin);

}  // namespace abisuite
