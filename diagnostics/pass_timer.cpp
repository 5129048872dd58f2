#include "diagnostics/pass_timer.h"

#include <GL/glew.h>

#include <cstdio>

#include "ffgl/platform/platform.h"

namespace diagnostics {
namespace {

constexpr int kFramesPerLine = 30;
// Frames whose queries may still be in flight; a frame that finds its set still busy goes
// unmeasured rather than waiting for the GPU.
constexpr int kQuerySets = 4;

// Process-wide and unlocked: the host renders one frame at a time, and instances rendering
// one after another deliberately share the sums and the frame counter.
struct PassTimer {
    // Read once when the library loads: switching it later needs a new process.
    bool enabled = platform::EnvironmentValue("FX_PASS_TIMES", nullptr);
    bool created = false;
    GLuint queries[kQuerySets][kPassSegmentCount] = {};
    bool issued[kQuerySets][kPassSegmentCount] = {};
    bool pending[kQuerySets] = {};  // stamped, results not read yet
    int ring = 0;                   // the set of the current frame
    bool frameStarted = false;      // a mark has run since the last report
    bool frameMeasured = false;     // the current frame has a free set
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

// Adds set j's results to the sums once the GPU has them all; never waits.
void CollectIfAvailable(int j) {
    if (!timer.pending[j]) return;
    for (int k = 0; k < kPassSegmentCount; ++k) {
        if (!timer.issued[j][k]) continue;
        GLint available = 0;
        glGetQueryObjectiv(timer.queries[j][k], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) return;
    }
    for (int k = 0; k < kPassSegmentCount; ++k) {
        if (!timer.issued[j][k]) continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(timer.queries[j][k], GL_QUERY_RESULT, &nanoseconds);
        timer.accumulatedMs[k] += static_cast<double>(nanoseconds) / 1e6;
        timer.issued[j][k] = false;
    }
    timer.pending[j] = false;
}

void StartFrame() {
    timer.frameStarted = true;
    CollectIfAvailable(timer.ring);
    timer.frameMeasured = !timer.pending[timer.ring];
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
        glGenQueries(kQuerySets * kPassSegmentCount, &timer.queries[0][0]);
        timer.created = true;
    }
    if (!timer.frameStarted) StartFrame();
    if (!timer.frameMeasured) return;
    EndRunningSegment();
    glBeginQuery(GL_TIME_ELAPSED, timer.queries[timer.ring][k]);
    timer.issued[timer.ring][k] = true;
    timer.currentSegment = k;
}

void PassTimeReport() {
    if (!timer.enabled) return;
    EndRunningSegment();
    if (timer.frameStarted && timer.frameMeasured) {
        timer.pending[timer.ring] = true;
        timer.ring = (timer.ring + 1) % kQuerySets;
    }
    timer.frameStarted = false;
    // Results arrive a frame or more later; each joins the sums of the line being gathered.
    for (int j = 0; j < kQuerySets; ++j) CollectIfAvailable(j);
    ++timer.frameCounter;
    if (timer.frameCounter % kFramesPerLine == 0) PrintMeansAndRestart();
}

bool PassTimesEnabled() { return timer.enabled; }

void SetPassTimesEnabledForTesting(bool enabled) {
    EndRunningSegment();
    for (auto& set : timer.issued)
        for (bool& issued : set) issued = false;
    for (bool& pending : timer.pending) pending = false;
    timer.frameStarted = false;
    for (double& sum : timer.accumulatedMs) sum = 0.0;
    timer.frameCounter = 0;
    timer.enabled = enabled;
}

}  // namespace diagnostics
