/*
 * Reports how far a render has come, as a bar redrawn in place or as occasional plain lines, with
 * the speed and the time left. The caller passes the completed frame count to Frame after each
 * frame and calls Finish once at the end. Rates are averages since construction, so the object
 * should be created just before the work starts.
 */
#include "tools/ffrender/progress.h"

#include <algorithm>
#include <string>

#include "tools/ffrender/system.h"

namespace ffrender {
namespace {

constexpr int kBarWidth = 30;
constexpr int kLineStepPercent = 10;  // one plain line per step
constexpr double kRedrawSeconds = 0.1;

std::string Clock(double seconds) {
    // Rounded before the split, so 59.6 seconds shows as 1:00 and not 0:60. Minutes are not
    // carried into hours.
    const int s = static_cast<int>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

}  // namespace

Progress::Style Progress::StyleFor(bool quiet, std::FILE* stream) {
    if (quiet) return Style::kQuiet;
    return CanRedrawLine(stream) ? Style::kBar : Style::kLines;
}

Progress::Progress(Style style, int total, std::FILE* stream)
    : style_(style), total_(total), stream_(stream), start_(std::chrono::steady_clock::now()), lastPrint_(start_) {}

double Progress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double Progress::FramesPerSecond(int done) const {
    const double s = Seconds();
    return s > 0.0 ? done / s : 0.0;
}

void Progress::Frame(int done) {
    if (style_ == Style::kQuiet) return;
    const auto now = std::chrono::steady_clock::now();
    const double fps = FramesPerSecond(done);
    const bool known = total_ > 0;
    const double left = known && fps > 0.0 ? (total_ - done) / fps : 0.0;
    if (style_ == Style::kBar) {
        // Redraws are limited to one per 0.1 seconds, but the last frame is drawn regardless so
        // the bar ends full.
        if (done != total_ && std::chrono::duration<double>(now - lastPrint_).count() < kRedrawSeconds) return;
        lastPrint_ = now;
        // Frame 45 of 120 fills 45 * 30 / 120 = 11 cells. The clamp keeps both string lengths from
        // going negative if done exceeds the total.
        const int filled = known ? std::clamp(done * kBarWidth / total_, 0, kBarWidth) : 0;
        // The carriage return overwrites the previous bar, and the closing escape sequence erases
        // what remains of a longer one.
        std::fprintf(stream_, "\r[%s%s] frame %d%s  %.1f fps%s\x1b[K", std::string(filled, '#').c_str(),
                     std::string(kBarWidth - filled, known ? '.' : ' ').c_str(), done,
                     known ? ("/" + std::to_string(total_)).c_str() : "", fps,
                     known ? ("  " + Clock(left) + " left").c_str() : "");
        drawn_ = true;
    } else {
        const int percent = known ? done * 100 / total_ : 0;
        // A line is due when the tens of the percentage change: with 120 frames, frame 12 reaches
        // 10% and prints. The initial -1 divides to 0, so nothing prints below 10%. With no known
        // total, each 30th frame prints.
        const bool step = known ? percent / kLineStepPercent != lastLinePercent_ / kLineStepPercent : done % 30 == 0;
        if (!step && done != total_) return;
        lastLinePercent_ = percent;
        if (known)
            std::fprintf(stream_, "frame %d/%d  %.1f fps  %s left\n", done, total_, fps, Clock(left).c_str());
        else
            std::fprintf(stream_, "frame %d  %.1f fps\n", done, fps);
    }
    std::fflush(stream_);
}

void Progress::Finish() {
    if (style_ == Style::kBar && drawn_) std::fputc('\n', stream_);
    std::fflush(stream_);
}

}  // namespace ffrender
