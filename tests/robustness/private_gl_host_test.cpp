// Hosts whose renderer opens libEGL privately (dlopen without RTLD_GLOBAL) and links no GL
// library: the plugin finds their context and their GL functions all the same, whether it is
// loaded before or after their GL library.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "robustness/local_host_run.h"

namespace {

struct LoadOrder {
    const char* name;
    const char* steps;
};

// `load` also sends every parameter query with garbage in the upper half of the index, as
// such a host does, and checks the answers equal the clean ones.
const LoadOrder kLoadOrders[] = {
    {"GLBeforePlugin", "gl load instantiate render 19 2 unload context"},
    // 18 is refused while no GL library is loaded; the host retries after loading its own.
    {"PluginBeforeGL", "load refused gl instantiate render 19 2 unload context"},
    // GL loaded but no context current: refused, then accepted once one is.
    {"NoContextCurrentYet", "gl release load refused current instantiate render 19 2 unload context"},
    // A frame asked for with another context current is refused and touches nothing there.
    {"OtherContextCurrentAtFrame", "gl load instantiate foreign frame-refused intact current render 19 2 unload context"},
    // Loaded, unloaded and loaded again within one host process.
    {"ReloadedPlugin", "gl load instantiate 19 2 unload load instantiate render 19 2 unload context"},
};

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

class PrivateGLHost : public testing::TestWithParam<LoadOrder> {};

TEST_P(PrivateGLHost, InstantiatesRendersAndDestroys) {
    const localhost::Run run = localhost::RunSteps(Words(GetParam().steps));
    if (run.status == localhost::kNoContext) GTEST_SKIP() << run.output;
    EXPECT_EQ(run.status, 0) << GetParam().steps << "\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(LoadOrders, PrivateGLHost, testing::ValuesIn(kLoadOrders),
                         [](const testing::TestParamInfo<LoadOrder>& case_info) { return std::string(case_info.param.name); });

}  // namespace
