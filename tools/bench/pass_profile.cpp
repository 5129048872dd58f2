/*
 * Breaks a plugin's frame time down in two separate runs per size and configuration.
 * RunPassProfile first has ProfileRow render with standard error diverted, pick the pass timer's
 * lines out of the captured text and print the mean of each group. Given a draw timer, it then has
 * ProfileDraws render a new scene with every draw timed alone. The first run renders whole timer
 * lines only and has to come before the second, whose frame counts follow no such rule. Captured
 * text that is not a timer line is written back once the stream is restored.
 */
#include "tools/bench/pass_profile.h"

#include <GL/glew.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "tools/bench/scenes.h"

namespace bench {
namespace {

constexpr int kFramesPerLine = 30;  // the timer's line length
constexpr char kLinePrefix[] = "passes ms:";

// Standard error diverted into a temporary file for the life of the object; Finish gives the
// text back and restores the stream.
class StderrCapture {
public:
    // Works on the file descriptor, so it also catches what a plugin writes through its own
    // library code. The flush comes before the switch, or text buffered earlier would land in the
    // temporary file. If a step fails, `active_` stays false and standard error is left as it was.
    StderrCapture() {
        file_ = std::tmpfile();
        saved_ = dup(STDERR_FILENO);
        if (!file_ || saved_ < 0) return;
        std::fflush(stderr);
        active_ = dup2(fileno(file_), STDERR_FILENO) >= 0;
        if (!active_) close(saved_);
    }
    ~StderrCapture() {
        Finish();
        if (file_) std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool active() const { return active_; }

    // Only the first call returns text; later ones find `active_` false and return an empty
    // string, which lets the destructor call it in any case. A capture dropped without an explicit
    // call restores the stream but loses its text.
    std::string Finish() {
        std::string text;
        if (!active_) return text;
        // Buffered text has to reach the file before the descriptor is switched back, or it would
        // appear on the real stream.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        active_ = false;
        // Both descriptors share one file position, which the writes have left at the end, so
        // reading has to start over from the beginning.
        std::rewind(file_);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
        return text;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    bool active_ = false;
};

bool RenderFrames(Scene& scene, int* frame, int count) {
    for (int i = 0; i < count; ++i) {
        if (!scene.Render((*frame)++)) return false;
        // Each frame's queries are then answered before the next one begins.
        glFinish();
    }
    return true;
}

// The timer lines of a row's run; whatever else the plugin said goes back to standard error.
std::vector<std::vector<std::pair<std::string, double>>> SplitCaptured(const std::string& text) {
    std::vector<std::vector<std::pair<std::string, double>>> lines;
    std::istringstream in(text);
    std::string line;
    // A last line without a newline is still read, and one that is passed on gets a newline added.
    // Callers finish the capture first; otherwise the text printed here would be captured again.
    while (std::getline(in, line)) {
        auto parsed = ParsePassLine(line);
        if (!parsed.empty())
            lines.push_back(std::move(parsed));
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    return lines;
}

bool ProfileRow(const PassProfileOptions& o, const host::Plugin& plugin, const Configuration* configuration, int w,
                int h) {
    std::string error;
    auto scene = Scene::Create(plugin, configuration, w, h, &error);
    if (!scene) {
        std::fprintf(stderr, "bench: %s at %dx%d: %s\n", configuration->name, w, h, error.c_str());
        return false;
    }
    // Whole lines only: the timer counts every frame of the process, so each row keeps its
    // lines aligned with its own frames.
    const int warmupLines = (o.warmup + kFramesPerLine - 1) / kFramesPerLine;
    int frame = 0;
    bool rendered = false;
    std::vector<std::vector<std::pair<std::string, double>>> lines;
    {
        StderrCapture capture;
        if (!capture.active()) {
            std::fprintf(stderr, "bench: cannot divert standard error to read the pass timer\n");
            return false;
        }
        // With 12 warm-up frames and 3 lines wanted this renders (1 + 3) × 30 = 120 frames.
        rendered = RenderFrames(*scene, &frame, (warmupLines + o.lines) * kFramesPerLine);
        // The text is split before `rendered` is looked at, so the plugin's own messages appear
        // ahead of the error about a failed frame.
        lines = SplitCaptured(capture.Finish());
    }
    if (!rendered) {
        std::fprintf(stderr, "bench: %s at %dx%d: a frame failed\n", configuration->name, w, h);
        return false;
    }
    if (lines.size() < static_cast<size_t>(o.lines)) {
        std::fprintf(stderr, "bench: the plugin wrote %zu pass-timer lines in %d frames, %d expected (a build without the pass timer?)\n",
                     lines.size(), frame, warmupLines + o.lines);
        return false;
    }
    // Mean of the last lines, group by group in the timer's order.
    std::vector<std::pair<std::string, double>> means = lines.back();
    for (auto& m : means) m.second = 0.0;
    // Counting back from the end leaves out the warm-up: of 4 lines with 3 wanted, the loop starts
    // at index 1.
    for (size_t i = lines.size() - static_cast<size_t>(o.lines); i < lines.size(); ++i) {
        if (lines[i].size() != means.size()) {
            std::fprintf(stderr, "bench: the pass-timer lines do not name the same groups\n");
            return false;
        }
        for (size_t k = 0; k < means.size(); ++k) means[k].second += lines[i][k].second / o.lines;
    }
    double total = 0.0;
    for (const auto& m : means) total += m.second;
    // The stable sort leaves groups of equal cost in the timer's order.
    std::stable_sort(means.begin(), means.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // Shares are parts of the summed means: groups of 2, 1 and 1 ms print as 50, 25 and 25 %. A
    // total of zero prints 0 % instead of dividing by it.
    for (const auto& m : means)
        std::printf("| %dx%d | %s | %s | %.3f | %.0f %% |\n", w, h, configuration->name, m.first.c_str(), m.second,
                    total > 0.0 ? 100.0 * m.second / total : 0.0);
    std::printf("| %dx%d | %s | all | %.3f | 100 %% |\n", w, h, configuration->name, total);
    std::fflush(stdout);
    return true;
}

// Each draw of a steady frame timed alone (gl_count's draw timer), as the mean over `frames`.
bool ProfileDraws(const DrawTimer& timer, const host::Plugin& plugin, const Configuration* configuration, int w,
                  int h, int warmup, int frames) {
    std::string error;
    auto scene = Scene::Create(plugin, configuration, w, h, &error);
    if (!scene) {
        std::fprintf(stderr, "bench: %s at %dx%d: %s\n", configuration->name, w, h, error.c_str());
        return false;
    }
    int frame = 0;
    std::vector<TimedDraw> sum;
    bool same = true;
    {
        // The pass timer's lines go on while the draws are timed; only the others are shown.
        StderrCapture capture;
        // The warm-up runs before timing is switched on, so its draws run at normal speed and are
        // not recorded.
        if (!RenderFrames(*scene, &frame, warmup)) return false;
        timer.setTiming(true);
        for (int i = 0; i < frames && same; ++i) {
            // Throws away whatever is already in the list, so that the next take holds the draws
            // of exactly one frame.
            timer.takeDraws();
            if (!RenderFrames(*scene, &frame, 1)) {
                // The switch is global to the process, so it is turned off on this way out too.
                timer.setTiming(false);
                return false;
            }
            const std::vector<TimedDraw> draws = timer.takeDraws();
            // The first frame fixes how many draws are expected. Program 0 marks a place that has
            // not been filled yet.
            if (sum.empty()) sum.assign(draws.size(), TimedDraw{0, 0.0});
            same = draws.size() == sum.size();
            for (size_t k = 0; same && k < draws.size(); ++k) {
                // Draws are matched by their place in the frame, which only makes sense if each
                // place keeps its program. An unfilled place accepts any; if it then holds program
                // 7 and the next frame brings 9, `same` turns false and both loops stop.
                same = sum[k].program == 0 || sum[k].program == draws[k].program;
                sum[k].program = draws[k].program;
                sum[k].ms += draws[k].ms / frames;
            }
        }
        timer.setTiming(false);
        // Called only for its side effect of printing the other lines; the parsed timer lines are
        // dropped.
        SplitCaptured(capture.Finish());
    }
    if (!same) {
        std::fprintf(stderr, "bench: %s at %dx%d: the frames do not draw the same passes\n", configuration->name, w, h);
        return false;
    }
    double total = 0.0;
    for (const TimedDraw& d : sum) total += d.ms;
    // Indices are sorted instead of the draws, so each keeps its place in the frame for printing:
    // costs of 0.2, 0.9 and 0.4 ms are listed as draws 2, 3 and 1.
    std::vector<size_t> order(sum.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sum[a].ms > sum[b].ms; });
    for (size_t k : order)
        std::printf("| %dx%d | %s | %zu | %s | %.3f | %.0f %% |\n", w, h, configuration->name, k + 1,
                    timer.programLabel(sum[k].program).c_str(), sum[k].ms, total > 0.0 ? 100.0 * sum[k].ms / total : 0.0);
    std::printf("| %dx%d | %s | all | %zu draws | %.3f | 100 %% |\n", w, h, configuration->name, sum.size(), total);
    std::fflush(stdout);
    return true;
}

}  // namespace

// Reads name and value pairs after the prefix: "passes ms: a 0.5 b 1.2" gives two. A name without
// a value or a bad number empties the whole result, and SplitCaptured then treats the line as
// ordinary text.
std::vector<std::pair<std::string, double>> ParsePassLine(const std::string& line) {
    std::vector<std::pair<std::string, double>> out;
    if (line.compare(0, std::strlen(kLinePrefix), kLinePrefix) != 0) return out;
    std::istringstream in(line.substr(std::strlen(kLinePrefix)));
    std::string name, value;
    while (in >> name) {
        if (!(in >> value)) return {};
        char* end = nullptr;
        const double ms = std::strtod(value.c_str(), &end);
        // Written as a negated comparison so that NaN is refused along with negative values.
        if (!end || *end || !(ms >= 0.0)) return {};
        out.push_back({name, ms});
    }
    return out;
}

bool RunPassProfile(const PassProfileOptions& o, const host::Plugin& plugin) {
    std::printf("GPU ms per frame of each group of the effect's passes (its pass timer, FX_PASS_TIMES), the mean\n"
                "of %d × %d frames after %d warm-up frames, most expensive first.\n\n",
                o.lines, kFramesPerLine, (o.warmup + kFramesPerLine - 1) / kFramesPerLine * kFramesPerLine);
    std::printf("| size | configuration | pass group | GPU ms | share |\n|---|---|---|---|---|\n");
    std::fflush(stdout);
    bool ok = true;
    // A failed row is reported and the rest still run; the result is true only if all of them
    // succeeded.
    for (const auto& size : o.sizes)
        for (const std::string& name : o.rows)
            ok = ProfileRow(o, plugin, FindConfiguration(name), size.first, size.second) && ok;

    // Without a draw timer the group table is the whole report.
    if (!o.drawTimer) return ok;
    constexpr int kDrawFrames = 10;
    std::printf("\nWall ms of each draw of a steady frame, timed alone between two glFinish calls (slower\n"
                "than in a real frame, where the driver overlaps the draws), the mean of %d frames, most\n"
                "expensive first. Draw: its place in the frame; program: its fragment shader's first line.\n\n",
                kDrawFrames);
    std::printf("| size | configuration | draw | program | ms | share |\n|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    // The warm-up count is passed on unrounded here, because the draws are timed frame by frame
    // and do not depend on the timer's lines.
    for (const auto& size : o.sizes)
        for (const std::string& name : o.rows)
            ok = ProfileDraws(*o.drawTimer, plugin, FindConfiguration(name), size.first, size.second, o.warmup, kDrawFrames) && ok;
    return ok;
}

}  // namespace bench
