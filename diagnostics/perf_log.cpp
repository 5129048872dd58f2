#include "diagnostics/perf_log.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>

#include "ffgl/platform/gl_loader.h"
#include "ffgl/platform/platform.h"

namespace diagnostics {
namespace {

constexpr double kCheckInterval = 3.0;  // seconds between looks at the switch
constexpr double kWindowLength = 5.0;   // seconds per log line
// A next scan time this far ahead means the clock went back: scan now rather than wait.
constexpr double kClockWentBack = 10.0;
constexpr const char* kMarkerName = "perf_on";
constexpr const char* kLogName = "perf.log";
constexpr const char* kFolderName = "Veyra";
// Variables naming folders that hold a Documents folder, looked at in this order.
constexpr const char* kProfileVariables[] = {"OneDrive", "USERPROFILE", "PUBLIC"};

constexpr const char* kLineFormat =
    "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n";
constexpr size_t kMaxNameLength = 16;

double DefaultMonotonicSeconds() { return static_cast<double>(platform::MonotonicNanoseconds()) / 1e9; }

// Shared by every instance of the library, behind StateMutex: hosts render instances from
// several threads at once, each in its own context.
struct PerfProcessState {
    PerfServices services = DefaultPerfServices();
    bool documentsTried = false;
    std::string documents;
    std::vector<std::string> candidates;
    std::vector<std::string> markers;  // candidate + "perf_on", built with the candidates
    bool enabled = false;
    std::string chosenFolder;
    double nextScan = 0.0;
};

PerfProcessState& State() {
    // Never destroyed: a host thread may still render while the process exits or unloads us.
    static PerfProcessState* state = new PerfProcessState();
    return *state;
}

std::mutex& StateMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::string WithSeparator(const std::string& folder) { return folder + platform::kPathSeparator; }

// With StateMutex held.
const std::vector<std::string>& CandidateFoldersLocked() {
    PerfProcessState& s = State();
    if (!s.candidates.empty()) return s.candidates;
    if (!s.documentsTried) {
        s.documentsTried = true;
        s.documents = s.services.documentsFolder();
    }
    if (!s.documents.empty()) s.candidates.push_back(WithSeparator(WithSeparator(s.documents) + kFolderName));
    for (const char* variable : kProfileVariables) {
        std::string value;
        if (!s.services.environmentValue(variable, &value)) continue;
        s.candidates.push_back(WithSeparator(WithSeparator(WithSeparator(value) + "Documents") + kFolderName));
    }
    // The scan every few seconds then only asks for the files' status.
    s.markers.clear();
    for (const std::string& folder : s.candidates) s.markers.push_back(folder + kMarkerName);
    return s.candidates;
}

// With StateMutex held.
void Scan(double now) {
    PerfProcessState& s = State();
    s.nextScan = now + kCheckInterval;
    s.enabled = s.services.environmentValue("FX_PERF", nullptr);
    s.chosenFolder.clear();
    const std::vector<std::string>& candidates = CandidateFoldersLocked();
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (platform::FileExists(s.markers[i])) {
            s.enabled = true;
            s.chosenFolder = candidates[i];
            break;
        }
    }
    if (s.enabled && s.chosenFolder.empty() && !candidates.empty()) s.chosenFolder = candidates.front();
}

}  // namespace

PerfServices DefaultPerfServices() {
    return PerfServices{&DefaultMonotonicSeconds, &platform::EnvironmentValue, &platform::DocumentsFolder};
}

void SetPerfServicesForTesting(const PerfServices& services) {
    std::lock_guard<std::mutex> lock(StateMutex());
    PerfProcessState& s = State();
    s = PerfProcessState();
    s.services = services;
}

const std::vector<std::string>& PerfCandidateFolders() {
    std::lock_guard<std::mutex> lock(StateMutex());
    return CandidateFoldersLocked();
}

std::string FormatPerfLine(const PerfLine& line) {
    const std::string name = line.pluginName.substr(0, kMaxNameLength);
    const int length = std::snprintf(nullptr, 0, kLineFormat, line.timeStamp.c_str(), name.c_str(), line.width,
                                     line.height, line.scalePercent, line.framesPerSecond, line.gpuMeanMs,
                                     line.gpuMaxMs, line.cpuMeanMs, line.cpuMaxMs);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), kLineFormat, line.timeStamp.c_str(), name.c_str(), line.width, line.height,
                  line.scalePercent, line.framesPerSecond, line.gpuMeanMs, line.gpuMaxMs, line.cpuMeanMs,
                  line.cpuMaxMs);
    text.pop_back();
    return text;
}

PerfLine SummariseWindow(const PerfWindow& window, double now) {
    const double elapsed = std::max(now - window.start, 0.001);
    PerfLine line;
    line.framesPerSecond = window.cpuFrames / elapsed;
    line.gpuMeanMs = window.gpuSamples > 0 ? window.gpuTotalMs / window.gpuSamples : -1.0;
    line.gpuMaxMs = window.gpuMaxMs;
    line.cpuMeanMs = window.cpuTotalMs / std::max(window.cpuFrames, 1);
    line.cpuMaxMs = window.cpuMaxMs;
    return line;
}

void PerfLog::Begin() {
    const double now = State().services.monotonicSeconds();
    if (now >= nextCheck_) {
        CheckSwitch(now);
        if (!on_) return;
    } else if (!on_) {
        return;
    }
    frameStart_ = now;
    if (!queriesCreated_) {
        glGenQueries(2 * kPairs, queries_);
        std::fill(std::begin(pending_), std::end(pending_), false);
        ring_ = 0;
        queriesCreated_ = true;
    }
    CollectGpuTimes();
    // Never wait for the GPU: a frame whose pair is still in flight goes unmeasured.
    if (pending_[ring_]) return;
    glQueryCounter(queries_[2 * ring_], GL_TIMESTAMP);
}

void PerfLog::End(int width, int height, float scale) {
    if (!on_) return;
    const double now = State().services.monotonicSeconds();
    if (!pending_[ring_]) {
        glQueryCounter(queries_[2 * ring_ + 1], GL_TIMESTAMP);
        pending_[ring_] = true;
        ring_ = (ring_ + 1) % kPairs;
    }
    const double cpuMs = (now - frameStart_) * 1000.0;
    window_.cpuFrames += 1;
    window_.cpuTotalMs += cpuMs;
    window_.cpuMaxMs = std::max(window_.cpuMaxMs, cpuMs);
    if (now < nextWrite_) return;
    WriteLine(width, height, scale, now);
    StartWindow(now);
}

void PerfLog::Teardown() {
    if (queriesCreated_ && ffgl::GLReleaseAllowed()) glDeleteQueries(2 * kPairs, queries_);
    std::fill(std::begin(queries_), std::end(queries_), 0u);
    queriesCreated_ = false;
    on_ = false;
    std::fill(std::begin(pending_), std::end(pending_), false);
}

void PerfLog::CheckSwitch(double now) {
    nextCheck_ = now + kCheckInterval;
    bool enabled = false;
    {
        std::lock_guard<std::mutex> lock(StateMutex());
        PerfProcessState& s = State();
        // Another instance may have scanned moments ago; its answer is good for 3 seconds.
        if (now >= s.nextScan || s.nextScan > now + kClockWentBack) Scan(now);
        // Built again only when the folder changes, so a steady check allocates nothing.
        if (logPath_.empty() || logFolder_ != s.chosenFolder) {
            logFolder_ = s.chosenFolder;
            logPath_ = logFolder_ + kLogName;
        }
        enabled = s.enabled;
    }
    if (!enabled) {
        on_ = false;
        return;
    }
    if (!on_) {
        StartWindow(now);
        on_ = true;
    }
}

void PerfLog::StartWindow(double now) {
    nextWrite_ = now + kWindowLength;
    window_ = PerfWindow();
    window_.start = now;
}

void PerfLog::CollectGpuTimes() {
    for (int j = 0; j < kPairs; ++j) {
        if (!pending_[j]) continue;
        GLint available = 0;
        glGetQueryObjectiv(queries_[2 * j + 1], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) continue;
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(queries_[2 * j], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(queries_[2 * j + 1], GL_QUERY_RESULT, &end);
        pending_[j] = false;
        if (start >= end) continue;
        const double gpuMs = static_cast<double>(end - start) / 1e6;
        window_.gpuSamples += 1;
        window_.gpuTotalMs += gpuMs;
        window_.gpuMaxMs = std::max(window_.gpuMaxMs, gpuMs);
    }
}

// Opened, appended and closed each time, so the user can move or delete the file at will;
// a line that cannot be written is dropped without a word. The line is put together on the
// stack: the render thread's steady frames make no heap allocation for the log.
void PerfLog::WriteLine(int width, int height, float scale, double now) {
    const PerfLine line = SummariseWindow(window_, now);
    char stamp[32];
    platform::LocalTimeStamp(stamp, sizeof stamp);
    const std::string pluginName = pluginName_.substr(0, kMaxNameLength);
    char text[1024];
    const int length =
        std::snprintf(text, sizeof text, kLineFormat, stamp, pluginName.c_str(), width, height,
                      static_cast<double>(scale) * 100.0, line.framesPerSecond, line.gpuMeanMs, line.gpuMaxMs,
                      line.cpuMeanMs, line.cpuMaxMs);
    if (length <= 0) return;
    std::FILE* file = platform::OpenForAppend(logPath_);
    if (!file) return;
    std::fwrite(text, 1, std::min(static_cast<size_t>(length), sizeof text - 1), file);
    std::fclose(file);
}

}  // namespace diagnostics
