// The opt-in performance log: every 5 seconds each instance appends one line with its output
// size, render scale, frame rate and GPU and CPU time per frame to "perf.log" in the user's
// Veyra folder. It is on while FX_PERF is set or a "perf_on" marker file exists in one of the
// candidate folders; the switch is looked at again every 3 seconds, so a user can start and
// stop the log while the host runs.
#pragma once

#include <GL/glew.h>

#include <string>
#include <utility>
#include <vector>

namespace diagnostics {

// What the log reads from the outside world. Tests replace these to drive the clock and the
// environment without sleeping or touching the user's folders.
struct PerfServices {
    double (*monotonicSeconds)();
    // True when the variable is set (to any value); its value goes to *value.
    bool (*environmentValue)(const char* name, std::string* value);
    // The user's documents folder as UTF-8, empty when unknown; asked at most once per process.
    std::string (*documentsFolder)();
};
PerfServices DefaultPerfServices();

// Tests only: installs the services and forgets every process-wide decision (candidate
// folders, cached documents folder, the switch and its next scan time).
void SetPerfServicesForTesting(const PerfServices& services);

// The folders looked in for "perf_on", in order, each ending in a path separator.
const std::vector<std::string>& PerfCandidateFolders();

// The values of one log line.
struct PerfLine {
    std::string timeStamp;  // "%Y-%m-%d %H:%M:%S"
    std::string pluginName;
    int width = 0;
    int height = 0;
    double scalePercent = 0.0;
    double framesPerSecond = 0.0;
    double gpuMeanMs = -1.0;
    double gpuMaxMs = 0.0;
    double cpuMeanMs = 0.0;
    double cpuMaxMs = 0.0;
};
// One line of perf.log, line feed included.
std::string FormatPerfLine(const PerfLine& line);

// Sums of one statistics window.
struct PerfWindow {
    double start = 0.0;  // seconds
    double cpuTotalMs = 0.0, cpuMaxMs = 0.0;
    double gpuTotalMs = 0.0, gpuMaxMs = 0.0;
    int cpuFrames = 0;
    int gpuSamples = 0;
};
// The window's figures at `now` (seconds): rates over at least 1 ms, GPU mean -1 without samples.
PerfLine SummariseWindow(const PerfWindow& window, double now);

// One instance's measurement; the frame driver brackets every rendered frame with Begin and End.
class PerfLog {
public:
    // GL objects are released by Teardown only, with the context current.
    PerfLog() = default;
    PerfLog(const PerfLog&) = delete;
    PerfLog& operator=(const PerfLog&) = delete;

    void Begin();
    // width, height: the host viewport; scale: the render scale of the frame.
    void End(int width, int height, float scale);
    // Deletes the timestamp queries; logging resumes at the next check after GL comes back.
    void Teardown();

    bool on() const { return on_; }
    // The name the lines carry: the plugin's registered name, which this layer cannot ask for.
    void SetPluginName(std::string name) { pluginName_ = std::move(name); }

private:
    static constexpr int kPairs = 4;

    void CheckSwitch(double now);
    void StartWindow(double now);
    void CollectGpuTimes();
    void WriteLine(int width, int height, float scale, double now);

    std::string pluginName_;
    bool on_ = false;
    bool queriesCreated_ = false;
    GLuint queries_[2 * kPairs] = {};  // pair j: 2j start, 2j + 1 end
    bool pending_[kPairs] = {};
    int ring_ = 0;
    double nextCheck_ = 0.0;
    double nextWrite_ = 0.0;
    double frameStart_ = 0.0;
    PerfWindow window_;
    std::string logFolder_;
    std::string logPath_;  // logFolder_ + "perf.log"
};

}  // namespace diagnostics
