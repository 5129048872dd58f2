// Prints "<enabled at load> <enabled after FX_PASS_TIMES was flipped>", e.g. "1 1".
#include <cstdio>
#include <cstdlib>

#include "diagnostics/pass_timer.h"

int main() {
    const bool atLoad = diagnostics::PassTimesEnabled();
    if (std::getenv("FX_PASS_TIMES"))
        unsetenv("FX_PASS_TIMES");
    else
        setenv("FX_PASS_TIMES", "1", 1);
    std::printf("%d %d\n", atLoad ? 1 : 0, diagnostics::PassTimesEnabled() ? 1 : 0);
    return 0;
}
