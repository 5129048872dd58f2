// A bounded show: for VEY_SOAK_SECONDS (75 by default) the plugin renders a moving figure
// while parameters, sizes, inputs, features and the clock change at random, half the time
// and then once more frame for frame. It must end with no GL error, no more GL objects than
// once every feature had been used, the same objects as before it began once the instance is
// gone, and a heap the replay did not grow.
// VEY_SOAK_SEED repeats a run (the effect runs on the host's clock, FX_DEMO_CLOCK).
#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "robustness/robustness_support.h"

namespace {

using robustness::CountAllGLObjects;
using robustness::FeatureSets;
using robustness::FloatTarget;
using robustness::Random;
using testsupport::PluginTest;

constexpr int kTarget = 64;

double EnvNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end && *end == '\0' && v > 0 ? v : fallback;
}

// Sizes and settings the memory is compared at, before and after the random part.
// The plugin viewport sets the fields (480 texels wide, as tall as its aspect makes them),
// and they set the cost of a frame on a software driver: the reference one keeps them at
// their 16-row minimum.
struct Reference {
    static constexpr int kInput = 48, kHost = 48;
    static constexpr ffgl::FFUInt32 kPluginW = 480, kPluginH = 16;
};

class SoakTest : public PluginTest {
protected:
    void SetUp() override {
        // The effect's clock follows the host's, so a seed replays the same pictures.
        setenv("FX_DEMO_CLOCK", "1", 0);
        PluginTest::SetUp();
        if (HasFatalFailure()) return;
        robustness::EnableDebugOutput();
        ASSERT_TRUE(out_.Create(kTarget, kTarget));
    }
    void TearDown() override {
        instance_.reset();  // while the plugin is still loaded
        out_.Release();
        PluginTest::TearDown();
    }

    void UploadFigure(int w, int h, int hw, int hh, double t) {
        const float cx = 0.5f + 0.25f * static_cast<float>(std::sin(t * 1.3));
        const float cy = 0.45f + 0.15f * static_cast<float>(std::cos(t * 0.7));
        const auto picture = testsupport::KeyedFigure(w, h, cx, cy, 0.2f, 0.3f);
        ASSERT_TRUE(input_.Upload(picture.data(), w, h, hw, hh));
    }

    // One frame: "" when it rendered valid colour without a GL error, else what went wrong.
    std::string FrameProblem(ffgl::ViewportStruct viewport) {
        if (!instance_->Process(input_, out_.AsHostTarget(), viewport)) return "the frame failed";
        const std::string errors = testsupport::TakeGLErrors();
        if (!errors.empty()) return "GL errors: " + errors;
        const auto pixels = out_.Read(static_cast<int>(viewport.x), static_cast<int>(viewport.y),
                                      static_cast<int>(viewport.width), static_cast<int>(viewport.height));
        const std::string invalid = robustness::FirstInvalidPixel(pixels, static_cast<int>(viewport.width));
        return invalid.empty() ? "" : "invalid colour at " + invalid + " of the host viewport";
    }

    void Frame(ffgl::ViewportStruct viewport, const std::string& what) {
        const std::string problem = FrameProblem(viewport);
        ASSERT_EQ(problem, "") << what << "\n" << State(viewport);
    }

    // Everything needed to replay a failing frame by hand.
    std::string State(ffgl::ViewportStruct viewport) const {
        std::ostringstream os;
        os << "host viewport " << viewport.x << "," << viewport.y << " " << viewport.width << "x" << viewport.height
           << "; plugin viewport " << pluginViewport_.width << "x" << pluginViewport_.height << "; input "
           << input_.width << "x" << input_.height << " in " << input_.hardwareWidth << "x" << input_.hardwareHeight
           << "\nparameters:";
        for (const host::ParamInfo& p : params_) os << " " << p.name << "=" << instance_->GetParam(p.index);
        return os.str();
    }

    bool Resize(ffgl::ViewportStruct viewport) {
        pluginViewport_ = viewport;
        return instance_->Resize(viewport);
    }

    // A few frames at the reference sizes and settings, then memory as it stands.
    void AtReference(double t, std::size_t* heap, std::size_t* resident) {
        ASSERT_TRUE(robustness::Apply(*instance_, params_, robustness::Everything()));
        ASSERT_TRUE(Resize({0, 0, Reference::kPluginW, Reference::kPluginH}));
        for (int i = 0; i < 4; ++i) {
            UploadFigure(Reference::kInput, Reference::kInput, Reference::kInput, Reference::kInput, t + i / 60.0);
            instance_->SetTime(t + i / 60.0);
            Frame({0, 0, Reference::kHost, Reference::kHost}, "reference frame");
            if (HasFatalFailure()) return;
        }
        *heap = robustness::HeapBytesInUse();
        *resident = robustness::ResidentBytes();
    }

    // Everything one random frame depends on besides the instance; two shows made with the
    // same seed and start time play the same frames.
    struct Show {
        Show(std::uint64_t seed, double start) : random(seed), t(start) {}
        Random random;
        double t;
        int inputW = Reference::kInput, inputH = Reference::kInput, hwExtra = 0, hhExtra = 0;
        ffgl::ViewportStruct host{0, 0, Reference::kHost, Reference::kHost};
        float bpm = 120.f, phase = 0.f;
        int recreations = 0;
    };

    void ShowFrame(Show& s, long frame) {
        const std::string what = "frame " + std::to_string(frame);
        Random& random = s.random;
        // Each run starts from a new instance, so a replay meets the same parameters.
        if (frame == 0) NewInstance();
        // Parameters: a few at random every frame, a whole feature set now and then.
        for (int k = random.Between(0, 3); k > 0; --k) {
            const host::ParamInfo& p =
                params_[static_cast<size_t>(random.Between(0, static_cast<int>(params_.size()) - 1))];
            const float v = p.type == ffgl::kParamOption
                                ? static_cast<float>(random.Between(0, static_cast<int>(p.max)))
                                : p.min + random.Unit() * (p.max - p.min);
            ASSERT_TRUE(instance_->SetParam(p.index, v)) << what << ": " << p.name;
        }
        if (random.OneIn(25)) {
            const auto& sets = FeatureSets();
            ASSERT_TRUE(robustness::Apply(
                *instance_, params_, sets[static_cast<size_t>(random.Between(0, static_cast<int>(sets.size()) - 1))]));
        }
        // Sizes: the input (and its hardware padding), the host viewport, the plugin viewport.
        if (random.OneIn(20)) {
            s.inputW = random.Between(1, 64);
            s.inputH = random.Between(1, 64);
            s.hwExtra = random.OneIn(2) ? 0 : random.Between(1, 16);
            s.hhExtra = random.OneIn(2) ? 0 : random.Between(1, 16);
        }
        if (random.OneIn(30)) {
            const int w = random.Between(1, kTarget), h = random.Between(1, kTarget);
            s.host = {static_cast<ffgl::FFUInt32>(random.Between(0, kTarget - w)),
                      static_cast<ffgl::FFUInt32>(random.Between(0, kTarget - h)), static_cast<ffgl::FFUInt32>(w),
                      static_cast<ffgl::FFUInt32>(h)};
        }
        if (random.OneIn(30)) {
            // Any width, and an aspect that keeps the fields at most 120 rows.
            const int w = random.Between(4, 4096);
            const int h = random.Between(1, w / 4);
            ASSERT_TRUE(Resize({0, 0, static_cast<ffgl::FFUInt32>(w), static_cast<ffgl::FFUInt32>(h)}));
        }
        // Clock: mostly forward at 60 frames per second; sometimes missing, stalled or back.
        const int clock = random.Between(0, 39);
        s.t += clock == 0 ? -0.5 : clock == 1 ? 0.0 : 1.0 / 60.0;
        if (clock != 2) instance_->SetTime(s.t);
        s.phase += 1.f / 30.f;
        if (s.phase >= 1.f) s.phase -= 1.f;
        if (random.OneIn(200)) s.bpm = static_cast<float>(random.Between(60, 180));
        if (clock != 3) instance_->SetBeat(s.bpm, s.phase);
        // The figure moves every frame.
        UploadFigure(s.inputW, s.inputH, s.inputW + s.hwExtra, s.inputH + s.hhExtra, s.t);
        // Now and then the host drops the instance and makes a new one.
        if (random.OneIn(400)) {
            NewInstance();
            ++s.recreations;
        }
        Frame(s.host, what);
    }

    void NewInstance() {
        instance_.reset();
        instance_ = host::Instance::Create(*plugin_, {0, 0, Reference::kPluginW, Reference::kPluginH});
        ASSERT_TRUE(instance_);
        pluginViewport_ = {0, 0, Reference::kPluginW, Reference::kPluginH};
    }

    FloatTarget out_;
    std::unique_ptr<host::Instance> instance_;
    ffgl::ViewportStruct pluginViewport_{0, 0, Reference::kPluginW, Reference::kPluginH};
};

TEST_F(SoakTest, RandomShowStaysCleanAndBounded) {
    const double seconds = EnvNumber("VEY_SOAK_SECONDS", 75.0);
    const auto seed = static_cast<std::uint64_t>(EnvNumber("VEY_SOAK_SEED", 1.0));
    RecordProperty("seed", std::to_string(seed));
    std::printf("soak: %.0f s, seed %llu (VEY_SOAK_SECONDS, VEY_SOAK_SEED)\n", seconds,
                static_cast<unsigned long long>(seed));

    UploadFigure(Reference::kInput, Reference::kInput, Reference::kInput, Reference::kInput, 0.0);
    const auto before = CountAllGLObjects();
    instance_ = host::Instance::Create(*plugin_, {0, 0, Reference::kPluginW, Reference::kPluginH});
    ASSERT_TRUE(instance_);

    // Warm-up: every feature set once, so everything created on first use exists. The scaled
    // output ("scaled output", 50%) and the debris layer ("everything", 75%) end at different
    // render sizes: two shared targets, which at one size would be a single one.
    double t = 0.0;
    for (const auto& set : FeatureSets()) {
        ASSERT_TRUE(robustness::Apply(*instance_, params_, set));
        for (int i = 0; i < 3; ++i, t += 1.0 / 60.0) {
            UploadFigure(Reference::kInput, Reference::kInput, Reference::kInput, Reference::kInput, t);
            instance_->SetTime(t);
            Frame({0, 0, Reference::kHost, Reference::kHost}, std::string("warm-up, ") + set.name);
            if (HasFatalFailure()) return;
        }
    }
    std::size_t heap0 = 0, resident0 = 0;
    AtReference(t, &heap0, &resident0);
    if (HasFatalFailure()) return;
    const auto warmed = CountAllGLObjects();

    // The show runs for half the time, then again frame for frame from the same seed. The
    // driver keeps what it built for each new combination of sizes and formats (compiled
    // shader variants): the first run grows it, the replay meets nothing new. A leak of ours
    // grows the heap in both.
    Show show{seed, t};
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    double nextCount = 5.0;
    bool grew = false;
    long frames = 0;
    auto checkObjects = [&](const std::string& what) {
        if (elapsed() < nextCount) return;
        nextCount += 5.0;
        const auto now = CountAllGLObjects();
        // Reported once, at the first growth; the run goes on to find whatever else fails.
        if (!grew && !robustness::NoMoreObjects(warmed, now)) {
            grew = true;
            ADD_FAILURE() << what << ": " << now << " after warm-up " << warmed << "\n" << State(show.host);
        }
    };
    while (elapsed() < seconds / 2) {
        ShowFrame(show, frames++);
        if (HasFatalFailure()) return;
        checkObjects("first run, frame " + std::to_string(frames));
    }
    std::size_t heap1 = 0, resident1 = 0;
    AtReference(show.t, &heap1, &resident1);
    if (HasFatalFailure()) return;
    const int firstRecreations = show.recreations;

    Show replay{seed, show.t};
    for (long frame = 0; frame < frames; ++frame) {
        ShowFrame(replay, frame);
        if (HasFatalFailure()) return;
        checkObjects("replay, frame " + std::to_string(frame));
    }
    std::printf("soak: %ld frames twice, %d recreations in each run\n", frames, firstRecreations);
    EXPECT_EQ(replay.recreations, firstRecreations);

    std::size_t heap2 = 0, resident2 = 0;
    AtReference(replay.t, &heap2, &resident2);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(robustness::NoMoreObjects(warmed, CountAllGLObjects()));
    auto delta = [](std::size_t to, std::size_t from) {
        return static_cast<long long>(to) - static_cast<long long>(from);
    };
    std::printf("soak: heap %+lld bytes in the first run, %+lld in the replay; resident %+lld bytes in all\n",
                delta(heap1, heap0), delta(heap2, heap1), delta(resident2, resident0));
    // Replays here grow the heap by up to about 1 MB, with the instance's own programs compiled
    // anew at each recreation; the first run by up to 8 MB. The bound catches a leak of 2 KB a
    // frame in a minute's run (steady frames allocate nothing at all: tests/diagnostics counts
    // them). The first run's heap is bounded by the resident set's bound below.
    constexpr std::size_t kReplayHeapBound = 4u << 20, kResidentBound = 64u << 20;
    EXPECT_LE(heap2, heap1 + kReplayHeapBound);
    // AddressSanitizer holds freed memory in quarantine (up to 256 MB), so there the resident
    // set says nothing; its heap count above still does.
    if (!robustness::SanitizedBuild()) {
        EXPECT_LE(resident2, resident0 + kResidentBound);
    }

    instance_.reset();
    EXPECT_EQ(testsupport::TakeGLErrors(), "");
    EXPECT_EQ(CountAllGLObjects(), before);
}

}  // namespace
