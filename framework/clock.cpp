// The instance clock behind time, deltaTime and frame, the framework's frame step that drives
// smoothing, motion decay and physics, and the bar counter behind beatClock.
#include <cmath>
#include <cstdlib>

#include "ffgl/platform/platform.h"
#include "framework/fx_base.h"

namespace {

constexpr float kDefaultStep = 1.f / 60.f;
// The frame step is clamped to these: a host's stutter or a burst of frames never steps the
// physics by more than a slow frame or less than a very fast one.
constexpr double kMinStep = 1.0 / 240.0;
constexpr double kMaxStep = 1.0 / 15.0;
// Host time wraps here in demo clock mode, so float seconds keep millisecond precision.
constexpr double kDemoClockPeriod = 4096.0;
// Longest deltaTime the demo clock reports, so a long pause does not jerk the effect.
constexpr float kDemoMaxDelta = 0.25f;

}  // namespace

bool FXBase::DemoClockEnabled() {
    // A function-local static is initialised once, thread-safely, by the first caller.
    static const bool enabled = platform::EnvironmentValue("FX_DEMO_CLOCK", nullptr);
    return enabled;
}

void FXBase::UpdateTime() {
    // Free-running unless the demo clock slaves `time` to the host's clock.
    if (!DemoClockEnabled()) {
        ffgl::Plugin::UpdateTime();
        return;
    }
    ++frame_;
    const float t = static_cast<float>(std::fmod(hostTime_, kDemoClockPeriod));
    const float d = t - lastTime_;
    deltaTime_ = d > kDemoMaxDelta ? kDemoMaxDelta : (d > 0.f ? d : 0.f);
    time_ = t;
    lastTime_ = t;
}

void FXBase::UpdateFrameStep() {
    const double now = hostTime_;
    const double last = physicsClock_;
    float step = kDefaultStep;
    // No previous time, a host that sends none, or a jump backwards: a nominal step.
    if (last >= 0.0 && last < now) {
        const double d = now - last;
        if (d < kMinStep) {
            step = static_cast<float>(kMinStep);
        } else if (d > kMaxStep) {
            step = static_cast<float>(kMaxStep);
        } else {
            step = static_cast<float>(d);
        }
    }
    physicsClock_ = now;
    frameStep_ = step;
}

float FXBase::UpdateBeatClock() {
    // The host's bar phase wrapped from near 1 to near 0 since the last effect pass.
    if (lastBarPhase_ - 0.5f > barPhase_) barCounter_ += 1.0f;
    lastBarPhase_ = barPhase_;
    return barCounter_ + barPhase_;
}
