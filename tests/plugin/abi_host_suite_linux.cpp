// The host suite on Linux: the built plugin loaded with dlopen, and the raw test plugin
// loaded through ffrender's loader.
#include "plugin/abi_host_headless.h"
#include "tools/ffrender/plugin_load.h"

namespace abisuite {
namespace {

PlugMain LoadThroughFfrender(const char* path, std::string* error) {
    host::PluginInfo info;
    return KeepLoaded(ffrender::LoadEffect(path, &info, error));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Linux, HostSuite,
    ::testing::Values(Target{"VeyDezuvur",
                             [](std::string* e) { return KeepLoaded(host::Plugin::Load(VEY_PLUGIN_PATH, e)); },
                             &VeyDezuvur()},
                      Target{"RawFillThroughFfrender",
                             [](std::string* e) { return LoadThroughFfrender(RAW_FILL_PLUGIN, e); }, &RawFillPlugin()}),
    [](const ::testing::TestParamInfo<Target>& case_info) { return case_info.param.label; });

}  // namespace abisuite
