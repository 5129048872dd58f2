// Render progress on standard error: a redrawn bar on a terminal, plain lines otherwise.
#pragma once

#include <chrono>
#include <cstdio>

namespace ffrender {

class Progress {
public:
    enum class Style { kQuiet, kBar, kLines };
    static Style StyleFor(bool quiet, std::FILE* stream);

    // total ≤ 0 when the number of frames is not known in advance.
    Progress(Style style, int total, std::FILE* stream = stderr);
    void Frame(int done);  // frames completed so far
    void Finish();         // ends the bar's line
    double Seconds() const;
    double FramesPerSecond(int done) const;

private:
    Style style_;
    int total_;
    std::FILE* stream_;
    std::chrono::steady_clock::time_point start_, lastPrint_;
    int lastLinePercent_ = -1;
    bool drawn_ = false;
};

}  // namespace ffrender
