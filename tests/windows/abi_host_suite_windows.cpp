// The literal-number host suite in a Windows host: the DLL loaded with LoadLibrary by its full
// path, driven in the WGL context of the headless host.
#include "plugin/abi_host_headless.h"

namespace abisuite {

INSTANTIATE_TEST_SUITE_P(
    Windows, HostSuite,
    ::testing::Values(Target{"VeyDezuvurDll",
                             [](std::string* e) { return KeepLoaded(host::Plugin::Load(VEY_PLUGIN_PATH, e)); },
                             &VeyDezuvur()}),
    [](const ::testing::TestParamInfo<Target>& case_info) { return case_info.param.label; });

}  // namespace abisuite
