/*
 * Looks up named parameter sets, builds a plugin instance with one applied and feeds it drawn
 * frames. Scene::Create makes the instance, sets its parameters, then allocates the output and
 * picture, and returns a scene only if every step worked. For each frame, Prepare must come before
 * Process, which renders whatever input and clock Prepare left.
 */
#include "tools/bench/scenes.h"

#include <GL/glew.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "tools/ffrender/demo.h"

namespace bench {

const std::vector<Configuration>& Configurations() {
    // Option values are label indices: Scope 1 = Person, Motion_Mode 1 = Motion, Material 1 =
    // Auto, Render_Scale 3 = 50%. Debris throws pieces only off a subject's edge, so its row
    // keys the performer; under Full Frame it would time a loop over dead pieces.
    static const std::vector<Configuration> table = {
        {"defaults", {}},
        {"person", {{"Scope", 1}}},
        {"studio3d", {{"Studio_3D", 0.5f}, {"Volume_3D", 0.4f}}},
        {"motion", {{"Motion_Mode", 1}}},
        {"debris", {{"Scope", 1}, {"Material", 1}}},
        {"scale50", {{"Render_Scale", 3}}},
    };
    return table;
}

// The match is exact and case-sensitive. The pointer leads into a static table, so callers may
// keep it.
const Configuration* FindConfiguration(const std::string& name) {
    for (const Configuration& c : Configurations())
        if (name == c.name) return &c;
    return nullptr;
}

namespace {

double WallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sums the time of all the process's threads, so it can exceed the wall time.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

void Stopwatch::Restart() {
    wall_ = WallMs();
    cpu_ = CpuMs();
}

Span Stopwatch::Elapsed() const { return {WallMs() - wall_, CpuMs() - cpu_}; }

// Frame 0 is at 1.0 s and frame 15 at 1.5 s.
double FrameSeconds(int frame) { return 1.0 + frame / 30.0; }

std::unique_ptr<Scene> Scene::Create(const host::Plugin& plugin, const Configuration* configuration, int w, int h,
                                     std::string* error, Span* instantiation) {
    std::unique_ptr<Scene> scene(new Scene());
    scene->width_ = w;
    scene->height_ = h;
    // Drains GL work queued earlier, so that it is not charged to the instantiation.
    if (instantiation) glFinish();
    const Stopwatch clock;
    scene->instance_ =
        host::Instance::Create(plugin, {0, 0, static_cast<ffgl::FFUInt32>(w), static_cast<ffgl::FFUInt32>(h)});
    // Comes before the null check, so the span is filled in even when the plugin refuses.
    if (instantiation) {
        glFinish();
        *instantiation = clock.Elapsed();
    }
    if (!scene->instance_) {
        *error = "the plugin refused an instance of " + std::to_string(w) + "x" + std::to_string(h);
        return nullptr;
    }
    if (configuration) {
        const std::vector<host::ParamInfo> params = plugin.QueryParams();
        for (const Setting& s : configuration->settings) {
            const int index = host::Plugin::FindParam(params, s.param);
            // The index is tested before the cast, which would turn a negative one into a huge
            // parameter number.
            if (index < 0 || !scene->instance_->SetParam(static_cast<unsigned>(index), s.value)) {
                *error = std::string("no parameter ") + s.param;
                return nullptr;
            }
        }
    }
    if (!scene->output_.Create(w, h)) {
        *error = "no output target";
        return nullptr;
    }
    // Four bytes per pixel, multiplied as size_t to avoid int overflow: 640x360 takes 921600.
    scene->picture_.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    return scene;
}

Scene::~Scene() {
    // Explicit, because members are destroyed in reverse order and the instance would otherwise
    // outlive its textures.
    instance_.reset();
    input_.Release();
    output_.Release();
}

bool Scene::Prepare(int frame) {
    const double seconds = FrameSeconds(frame);
    ffrender::DrawDemoFrame(seconds, width_, height_, picture_.data());
    if (!input_.Upload(picture_.data(), width_, height_)) return false;
    instance_->SetTime(seconds);
    return true;
}

bool Scene::Process() {
    return instance_->Process(input_, output_,
                              {0, 0, static_cast<ffgl::FFUInt32>(width_), static_cast<ffgl::FFUInt32>(height_)});
}

}  // namespace bench
