#include "diagnostics/pass_timer.h"

#include <GL/glew.h>

#include <cstdio>

#include "ffgl/platform.h"

namespace diagnostics {
namespace {

constexpr int kFramesPerLine = 30;

// Process-wide and unlocked: the host renders one frame at a time, and instances rendering
// one after another deliberately share the sums and the frame counter.
struct PassTimer {
    // Read once when the library loads: switching it later needs a new process.
    bool enabled = platform::EnvironmentValue("FX_PASS_TIMES", nullptr);
    bool created = false;
    GLuint queries[kPassSegmentCount] = {};
    bool issued[kPassSegmentCount] = {};
    double accumulatedMs[kPassSegmentCount] = {};
    int currentSegment = -1;
    int frameCounter = 0;
};

// A static object, so the variable is read by the library's static initialisation.
PassTimer timer;

void EndRunningSegment() {
    if (timer.currentSegment < 0) return;
    glEndQuery(GL_TIME_ELAPSED);
    timer.currentSegment = -1;
}

void CollectFrameResults() {
    for (int k = 0; k < kPassSegmentCount; ++k) {
        if (!timer.issued[k]) continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(timer.queries[k], GL_QUERY_RESULT, &nanoseconds);
        timer.accumulatedMs[k] += static_cast<double>(nanoseconds) / 1e6;
        timer.issued[k] = false;
    }
}

void PrintMeansAndRestart() {
    const double* a = timer.accumulatedMs;
    const double n = kFramesPerLine;
    std::fprintf(stderr,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 a[0] / n, a[1] / n, a[2] / n, a[3] / n, a[4] / n, a[5] / n, a[6] / n, a[7] / n);
    for (double& sum : timer.accumulatedMs) sum = 0.0;
}

}  // namespace

void SegmentMark(int k) {
    if (!timer.enabled) return;
    if (k < 0 || k >= kPassSegmentCount) return;
    if (!timer.created) {
        glGenQueries(kPassSegmentCount, timer.queries);
        timer.created = true;
    }
    EndRunningSegment();
    glBeginQuery(GL_TIME_ELAPSED, timer.queries[k]);
    timer.issued[k] = true;
    timer.currentSegment = k;
}

void PassTimeReport() {
    if (!timer.enabled) return;
    EndRunningSegment();
    CollectFrameResults();
    ++timer.frameCounter;
    if (timer.frameCounter % kFramesPerLine == 0) PrintMeansAndRestart();
}

bool PassTimesEnabled() { return timer.enabled; }

void SetPassTimesEnabledForTesting(bool enabled) {
    EndRunningSegment();
    for (bool& issued : timer.issued) issued = false;
    for (double& sum : timer.accumulatedMs) sum = 0.0;
    timer.frameCounter = 0;
    timer.enabled = enabled;
}

}  // namespace diagnostics
