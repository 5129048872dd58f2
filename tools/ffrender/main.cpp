// ffrender: renders footage through an FFGL 2.x effect plugin, headless, as a VJ host would.
#include <cstdio>

#include "tools/ffrender/cli.h"
#include "tools/ffrender/render.h"
#include "tools/ffrender/serve.h"
#include "tools/ffrender/system.h"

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
    if (options.serve) return ffrender::Serve(options);
    return options.list ? ffrender::ListPlugin(options) : ffrender::RenderFrames(options);
}
