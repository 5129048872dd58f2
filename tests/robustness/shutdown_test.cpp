// The orders in which hosts quit: the plugin must neither crash nor call GL without a current
// context (GLVND aborts the host on such a call), nor touch another context's objects, in any
// of them. Each order runs several times (VEY_SHUTDOWN_RUNS, default 3), since a crash at exit
// may depend on timing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "robustness/local_host_run.h"

namespace {

struct QuitOrder {
    const char* name;
    const char* steps;
};

// Every order starts from a host with two instances. Those that render first quit with render
// targets, shared targets and lazily compiled programs alive (a first frame costs seconds on a
// software renderer, so the others only instantiate).
const QuitOrder kQuitOrders[] = {
    {"DestroyDeinitUnloadThenContext", "gl load instantiate render 19 2 unload context"},
    {"ContextFirst", "gl load instantiate context 19 2 unload"},
    {"ContextBetweenDestroyAndDeinit", "gl load instantiate 19 context 2 unload"},
    {"NoContextCurrentAtDestroy", "gl load instantiate render release 19 2 unload context"},
    {"OtherContextCurrentAtDestroy", "gl load instantiate render foreign 19 intact current 2 unload context"},
    {"DeinitBeforeDestroy", "gl load instantiate 2 19 unload context"},
    {"UnloadWithLiveInstances", "gl load instantiate unload context"},
    {"ExitWithPluginLoaded", "gl load instantiate 19 2 exit"},
    {"ExitWithLiveInstances", "gl load instantiate render exit"},
    {"ExitWithLiveInstancesAfterContext", "gl load instantiate context exit"},
    // 19 and 2 (and a further 34) from the host's exit-time handler, which runs after
    // everything the plugin itself left to run at exit.
    {"DestroyFromExitHandler", "gl atexit load instantiate"},
    {"DestroyFromExitHandlerWithoutContext", "gl atexit load instantiate context"},
};

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

int Runs() {
    const char* text = std::getenv("VEY_SHUTDOWN_RUNS");
    const int runs = text ? std::atoi(text) : 3;
    return runs > 0 ? runs : 3;
}

class Shutdown : public testing::TestWithParam<QuitOrder> {};

TEST_P(Shutdown, NeverCrashesNorCallsGLWithoutItsContext) {
    for (int i = 0; i < Runs(); ++i) {
        const localhost::Run run = localhost::RunSteps(Words(GetParam().steps));
        if (run.status == localhost::kNoContext) GTEST_SKIP() << run.output;
        ASSERT_EQ(run.status, 0) << "run " << i + 1 << ": " << GetParam().steps << "\n" << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(QuitOrders, Shutdown, testing::ValuesIn(kQuitOrders),
                         [](const testing::TestParamInfo<QuitOrder>& case_info) { return std::string(case_info.param.name); });

}  // namespace
