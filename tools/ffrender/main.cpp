// ffrender: renders footage through an FFGL 2.x effect plugin, headless, as a VJ host would.
#include <cstdio>
#include <cstdlib>

#include "tools/ffrender/cli.h"
#include "tools/ffrender/render.h"
#include "tools/ffrender/serve.h"
#include "tools/ffrender/system.h"

namespace {

// Our plugin animates on its own wall clock unless this is set, which would make a render
// depend on the machine's speed; set, it follows the host time ffrender sends (frame / fps).
// The plugin reads it once, when it first renders, so this must come before it is loaded.
constexpr const char* kHostClockVariable = "FX_DEMO_CLOCK";

void ChoosePluginClock(bool live) {
    if (live)
        ffrender::SetProcessEnvironment(kHostClockVariable, nullptr);
    else if (!std::getenv(kHostClockVariable))
        ffrender::SetProcessEnvironment(kHostClockVariable, "1");
}

}  // namespace

int main(int argc, char** argv) {
    // A video encoder that dies must surface as a write error, not kill us.
    ffrender::IgnoreBrokenPipes();
    ffrender::Options options;
    std::string error;
    if (!ffrender::ParseCommandLine(argc, argv, &options, &error)) {
        std::fprintf(stderr, "ffrender: %s\n", error.c_str());
        return ffrender::kExitUsage;
    }
    if (options.help) {
        std::fputs(ffrender::UsageText().c_str(), stdout);
        return 0;
    }
    ChoosePluginClock(options.liveClock);
    if (options.serve) return ffrender::Serve(options);
    return options.list ? ffrender::ListPlugin(options) : ffrender::RenderFrames(options);
}
