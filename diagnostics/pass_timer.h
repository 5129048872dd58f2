// Per-pass GPU timing for developers: the frame driver marks where each group of passes
// begins, and every 30 rendered frames (of all instances together) the mean GPU time of each
// group goes to standard error. Switched on for the whole process by FX_PASS_TIMES, read once
// when the library loads; when off, every call is a single flag test.
#pragma once

namespace diagnostics {

// Timing segments in the order the frame driver marks them.
enum PassSegment : int {
    kSegmentStab = 0,
    kSegmentFields = 1,
    kSegmentHist = 2,
    kSegmentPre = 3,
    kSegmentState = 4,
    kSegmentMain = 5,
    kSegmentBlit = 6,
    kSegmentDebris = 7,
    kPassSegmentCount = 8,
};

// Ends the running segment's query and starts segment k's (k in 0..7).
void SegmentMark(int k);
// Ends the running segment, adds whatever earlier frames' results the GPU has finished (it
// never waits for them) and, every 30th frame, prints the means and starts averaging afresh.
void PassTimeReport();
bool PassTimesEnabled();

// Tests only: switches the timer and starts counting afresh (frame counter and sums 0, any
// running query ended, results in flight dropped). The query names are kept.
void SetPassTimesEnabledForTesting(bool enabled);

}  // namespace diagnostics
