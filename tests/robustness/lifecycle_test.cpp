// Instances come and go for the whole length of a show: a thousand create/render/destroy
// cycles leave no GL object and no heap behind; instances in one or two contexts can be
// destroyed in any order without breaking the others; two render threads, each with its
// own context, can create and destroy instances at the same moment, and render at the same
// moment through the program cache and the shared-target registry.
#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "robustness/robustness_support.h"

namespace {

using robustness::CountAllGLObjects;
using robustness::FeatureSet;
using robustness::FloatTarget;
using testsupport::PluginTest;

constexpr int kSmall = 16;
// Fields are 480 texels wide at any size; a 30:1 plugin viewport keeps them at their 16-row
// minimum, which is what makes a thousand frames affordable on a software driver.
constexpr ffgl::ViewportStruct kWidePlugin{0, 0, 480, 16};

// Everything on, and the same with debris off so the scaled output path runs as well.
FeatureSet EverythingScaled() {
    FeatureSet set = robustness::Everything();
    set.name = "everything, scaled output";
    set.values.push_back({"Material", 0.f});
    return set;
}

// One context's share of a test: its own input, output and debug callback.
struct ContextRig {
    host::GLContext* context = nullptr;
    host::HostTexture input;
    FloatTarget output;

    bool Create(host::GLContext* c) {
        context = c;
        if (!context->MakeCurrent()) return false;
        testsupport::InstallDebugCallback();
        robustness::EnableDebugOutput();
        const auto picture = testsupport::KeyedFigure(kSmall, kSmall, 0.5f, 0.4f, 0.25f, 0.3f);
        return input.Upload(picture.data(), kSmall, kSmall) && output.Create(kSmall, kSmall);
    }
    void Release() {
        if (context && context->MakeCurrent()) {
            input.Release();
            output.Release();
        }
    }
    bool Render(host::Instance& instance, int frame) {
        instance.SetTime(frame / 60.0);
        instance.SetBeat(120.f, static_cast<float>(frame % 8) / 8.f);
        return instance.Process(input, output.AsHostTarget(), {0, 0, kSmall, kSmall});
    }
};

class LifecycleTest : public PluginTest {
protected:
    void TearDown() override {
        if (context_) context_->MakeCurrent();
        rig_.Release();
        PluginTest::TearDown();
    }

    void SetUpRig() { ASSERT_TRUE(rig_.Create(context_.get())); }

    ContextRig rig_;
};

// --- a thousand cycles ---------------------------------------------------------------------

class ThousandCyclesTest : public LifecycleTest {
protected:
    // The diagnostics are features too: the perf log's timestamp queries live and die with
    // each instance; the pass timer is switched on when the library loads.
    void SetUp() override {
        setenv("FX_PERF", "1", 1);
        setenv("FX_PASS_TIMES", "1", 1);
        LifecycleTest::SetUp();
    }
    void TearDown() override {
        LifecycleTest::TearDown();
        unsetenv("FX_PERF");
        unsetenv("FX_PASS_TIMES");
    }

    void Cycle(int index) {
        static const FeatureSet scaled = EverythingScaled();
        auto instance = host::Instance::Create(*plugin_, kWidePlugin);
        ASSERT_TRUE(instance) << "cycle " << index;
        ASSERT_TRUE(robustness::Apply(*instance, params_, index % 2 ? scaled : robustness::Everything()));
        ASSERT_TRUE(rig_.Render(*instance, index)) << "cycle " << index;
    }
};

// VEY_LIFECYCLE_CYCLES changes the count.
TEST_F(ThousandCyclesTest, LeaveNoGLObjectsAndNoHeapBehind) {
    constexpr int kWarmUp = 20;
    const char* count = std::getenv("VEY_LIFECYCLE_CYCLES");
    const int cycles = count && std::atoi(count) > 0 ? std::atoi(count) : 1000;
    // Bytes per cycle that would be a leak worth failing for; a generous bound that still
    // catches a lost render target description, parameter copy or program reference.
    constexpr std::size_t kHeapBound = 4u << 20;
    SetUpRig();
    for (int i = 0; i < kWarmUp; ++i) {
        Cycle(i);
        if (HasFatalFailure()) return;
    }
    ASSERT_EQ(testsupport::TakeGLErrors(), "");
    const auto objects = CountAllGLObjects();
    const std::size_t heap = robustness::HeapBytesInUse();
    for (int i = 0; i < cycles; ++i) {
        Cycle(i);
        if (HasFatalFailure()) return;
        if (i % 100 == 99) {
            ASSERT_EQ(testsupport::TakeGLErrors(), "") << "by cycle " << i;
        }
    }
    EXPECT_EQ(CountAllGLObjects(), objects);
    const std::size_t after = robustness::HeapBytesInUse();
    const long long growth = static_cast<long long>(after) - static_cast<long long>(heap);
    std::printf("heap %+lld bytes over %d cycles\n", growth, cycles);
    EXPECT_LE(after, heap + kHeapBound) << "heap grew by " << growth << " bytes over " << cycles << " cycles";
}

// --- destruction orders --------------------------------------------------------------------

// Instances A and B share one context (and through it programs, the scaled render target and
// the debris layer); C lives in a second context. Every order of destroying them leaves the
// survivors rendering and, in the end, each context as it was before.
TEST_F(LifecycleTest, InstancesInOneAndTwoContextsDestroyedInEveryOrder) {
    SetUpRig();
    std::string error;
    auto second = host::GLContext::Create(&error);
    ASSERT_TRUE(second) << error;
    ContextRig other;
    ASSERT_TRUE(other.Create(second.get()));
    ContextRig* rigs[3] = {&rig_, &rig_, &other};

    ASSERT_TRUE(other.context->MakeCurrent());
    const auto otherBaseline = CountAllGLObjects();
    ASSERT_TRUE(rig_.context->MakeCurrent());
    const auto baseline = CountAllGLObjects();

    const FeatureSet scaled = EverythingScaled();
    int order[3] = {0, 1, 2};
    int frame = 0;
    do {
        const std::string orderName =
            std::string("order ") + char('A' + order[0]) + char('A' + order[1]) + char('A' + order[2]);
        SCOPED_TRACE(orderName);
        std::unique_ptr<host::Instance> instances[3];
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(rigs[i]->context->MakeCurrent());
            instances[i] = host::Instance::Create(*plugin_, kWidePlugin);
            ASSERT_TRUE(instances[i]);
        }
        // Every survivor renders, alternating the debris and the scaled output so that each
        // holds both shared targets.
        auto renderSurvivors = [&](const char* when) {
            for (int i = 0; i < 3; ++i) {
                if (!instances[i]) continue;
                ASSERT_TRUE(rigs[i]->context->MakeCurrent());
                for (int k = 0; k < 2; ++k, ++frame) {
                    ASSERT_TRUE(robustness::Apply(*instances[i], params_, k ? scaled : robustness::Everything()));
                    EXPECT_TRUE(rigs[i]->Render(*instances[i], frame)) << char('A' + i) << ' ' << when;
                    const auto pixels = rigs[i]->output.Read();
                    EXPECT_EQ(robustness::FirstInvalidPixel(pixels, kSmall), "") << char('A' + i) << ' ' << when;
                    EXPECT_GT(robustness::MaxAlpha(pixels), 0.5f) << char('A' + i) << " drew nothing " << when;
                }
                EXPECT_EQ(testsupport::TakeGLErrors(), "") << char('A' + i) << ' ' << when;
            }
        };
        renderSurvivors("with all three alive");
        for (int victim : order) {
            ASSERT_TRUE(rigs[victim]->context->MakeCurrent());
            instances[victim].reset();
            EXPECT_EQ(testsupport::TakeGLErrors(), "") << "destroying " << char('A' + victim);
            renderSurvivors((std::string("after destroying ") + char('A' + victim)).c_str());
        }
        ASSERT_TRUE(other.context->MakeCurrent());
        EXPECT_EQ(CountAllGLObjects(), otherBaseline) << "second context";
        ASSERT_TRUE(rig_.context->MakeCurrent());
        EXPECT_EQ(CountAllGLObjects(), baseline) << "first context";
    } while (std::next_permutation(order, order + 3));

    other.Release();
    second.reset();
    ASSERT_TRUE(context_->MakeCurrent());
}

// --- two threads -----------------------------------------------------------------------------

// What one thread saw; checked on the main thread after both have joined.
struct ThreadReport {
    int created = 0;
    int refused = 0;
    int failedDestroys = 0;
    int rendered = 0;
    std::string glErrors;
};

void CreateAndDestroy(const host::Plugin& plugin, host::GLContext& context, std::atomic<int>& ready, int cycles,
                      ThreadReport* report) {
    if (!context.MakeCurrent()) {
        report->refused = cycles;
        return;
    }
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();  // start together
    std::vector<ffgl::FFInstanceID> held;
    auto destroy = [&](ffgl::FFInstanceID id) {
        if (plugin.Call(ffgl::kDeinstantiateGL, 0, id).UIntValue != ffgl::kSuccess) ++report->failedDestroys;
    };
    for (int i = 0; i < cycles; ++i) {
        ffgl::ViewportStruct viewport = kWidePlugin;
        const ffgl::FFMixed result = plugin.CallPtr(ffgl::kInstantiateGL, &viewport);
        if (result.UIntValue == ffgl::kFail) {
            ++report->refused;
        } else {
            ++report->created;
            held.push_back(result.PointerValue);
        }
        // Up to three alive at once; every fifteenth cycle all go, so the cache empties and
        // the next creation compiles again while the other thread does the same.
        if (held.size() > 2 || i % 15 == 14) {
            const size_t keep = i % 15 == 14 ? 0 : 2;
            while (held.size() > keep) {
                destroy(held.front());
                held.erase(held.begin());
            }
        }
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
            report->glErrors += "cycle " + std::to_string(i) + ": 0x" + std::to_string(e) + "\n";
    }
    for (ffgl::FFInstanceID id : held) destroy(id);
    host::GLContext::ReleaseCurrent();
}

TEST_F(LifecycleTest, TwoThreadsCreateAndDestroyAtTheSameTime) {
    constexpr int kCycles = 45;
    std::string error;
    std::unique_ptr<host::GLContext> contexts[2];
    testsupport::GLObjectCounts baselines[2];
    for (int t = 0; t < 2; ++t) {
        contexts[t] = host::GLContext::Create(&error);
        ASSERT_TRUE(contexts[t]) << error;
        baselines[t] = CountAllGLObjects();
    }
    host::GLContext::ReleaseCurrent();

    std::atomic<int> ready{0};
    ThreadReport reports[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread(CreateAndDestroy, std::cref(*plugin_), std::ref(*contexts[t]), std::ref(ready),
                                 kCycles, &reports[t]);
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(reports[t].created, kCycles);
        EXPECT_EQ(reports[t].refused, 0);
        EXPECT_EQ(reports[t].failedDestroys, 0);
        EXPECT_EQ(reports[t].glErrors, "");
        ASSERT_TRUE(contexts[t]->MakeCurrent());
        EXPECT_EQ(CountAllGLObjects(), baselines[t]);
        contexts[t].reset();
    }
    ASSERT_TRUE(context_->MakeCurrent());
    // The plugin is still whole for this thread.
    SetUpRig();
    auto instance = host::Instance::Create(*plugin_, kWidePlugin);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(rig_.Render(*instance, 0));
}

// Each thread renders its own instance in its own context, first with the debris layer (the
// shared layer at the render size), then with the scaled output (the shared scaled target), so
// both threads work in the program cache and the target registry at once.
void RenderThroughSharedObjects(const host::Plugin& plugin, const std::vector<host::ParamInfo>& params,
                                host::GLContext& context, std::atomic<int>& ready, int frames,
                                ThreadReport* report) {
    if (!context.MakeCurrent()) {
        report->refused = frames;
        return;
    }
    host::HostTexture input;
    FloatTarget output;
    const auto picture = testsupport::KeyedFigure(kSmall, kSmall, 0.5f, 0.4f, 0.25f, 0.3f);
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();  // start together
    if (input.Upload(picture.data(), kSmall, kSmall) && output.Create(kSmall, kSmall)) {
        auto instance = host::Instance::Create(plugin, kWidePlugin);
        if (instance) {
            ++report->created;
            const FeatureSet debris = {"debris", {{"Material", 1.f}, {"Debris", 1.f}, {"Render_Scale", 3.f}}};
            const FeatureSet scaled = {"scaled", {{"Material", 0.f}, {"Render_Scale", 3.f}}};
            for (int i = 0; i < frames; ++i) {
                if (i == 0 || i == frames / 2) {
                    if (!robustness::Apply(*instance, params, i == 0 ? debris : scaled)) ++report->refused;
                }
                instance->SetTime(i / 60.0);
                if (instance->Process(input, output.AsHostTarget(), {0, 0, kSmall, kSmall}))
                    ++report->rendered;
                for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
                    report->glErrors += "frame " + std::to_string(i) + ": 0x" + std::to_string(e) + "\n";
            }
            instance.reset();
        }
    }
    input.Release();
    output.Release();
    host::GLContext::ReleaseCurrent();
}

TEST_F(LifecycleTest, TwoThreadsRenderThroughTheSharedCachesAtTheSameTime) {
    constexpr int kFrames = 40;
    std::string error;
    std::unique_ptr<host::GLContext> contexts[2];
    testsupport::GLObjectCounts baselines[2];
    for (int t = 0; t < 2; ++t) {
        contexts[t] = host::GLContext::Create(&error);
        ASSERT_TRUE(contexts[t]) << error;
        baselines[t] = CountAllGLObjects();
    }
    host::GLContext::ReleaseCurrent();

    std::atomic<int> ready{0};
    ThreadReport reports[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread(RenderThroughSharedObjects, std::cref(*plugin_), std::cref(params_),
                                 std::ref(*contexts[t]), std::ref(ready), kFrames, &reports[t]);
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(reports[t].created, 1);
        EXPECT_EQ(reports[t].rendered, kFrames);
        EXPECT_EQ(reports[t].refused, 0);
        EXPECT_EQ(reports[t].glErrors, "");
        ASSERT_TRUE(contexts[t]->MakeCurrent());
        EXPECT_EQ(CountAllGLObjects(), baselines[t]);
        contexts[t].reset();
    }
    ASSERT_TRUE(context_->MakeCurrent());
}

}  // namespace
