// bench: times the effect's configurations against a pass-through plugin in the same process,
// interleaved block by block over several rounds, and counts the GL calls of a steady frame.
//
//   bench [--rows a,b,...] [--sizes WxH,...] [--rounds N] [--frames N] [--warmup N]
//         [--plugin PATH] [--passthrough PATH]
#include <GL/glew.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/abi.h"
#include "tools/bench/gl_count.h"
#include "tools/bench/scenes.h"

namespace {

struct Options {
    std::vector<std::string> rows;
    std::vector<std::pair<int, int>> sizes = {{640, 360}, {1280, 720}, {1920, 1080}};
    int rounds = 3;
    int frames = 3;   // timed frames per block
    int warmup = 12;  // untimed frames before the first round: programs, targets, debris in flight
    std::string plugin = VEY_BENCH_PLUGIN;
    std::string passThrough = VEY_BENCH_PASSTHROUGH;
};

const char kUsage[] =
    "usage: bench [--rows NAME,...] [--sizes WxH,...] [--rounds N] [--frames N] [--warmup N]\n"
    "             [--plugin PATH] [--passthrough PATH]\n";

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        const size_t comma = s.find(',', start);
        const size_t end = comma == std::string::npos ? s.size() : comma;
        if (end > start) out.push_back(s.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

bool PositiveInt(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 1 || v > 100000) return false;
    *out = static_cast<int>(v);
    return true;
}

bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (a == "--rows") {
            o->rows = Split(v);
            for (const std::string& r : o->rows)
                if (!bench::FindConfiguration(r)) {
                    std::fprintf(stderr, "bench: no row \"%s\"\n", r.c_str());
                    return false;
                }
        } else if (a == "--sizes") {
            o->sizes.clear();
            for (const std::string& s : Split(v)) {
                int w = 0, h = 0;
                char tail = 0;
                if (std::sscanf(s.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 8192 ||
                    h > 8192)
                    return false;
                o->sizes.push_back({w, h});
            }
            if (o->sizes.empty()) return false;
        } else if (a == "--rounds") {
            if (!PositiveInt(v, &o->rounds)) return false;
        } else if (a == "--frames") {
            if (!PositiveInt(v, &o->frames)) return false;
        } else if (a == "--warmup") {
            if (!PositiveInt(v, &o->warmup)) return false;
        } else if (a == "--plugin") {
            o->plugin = v;
        } else if (a == "--passthrough") {
            o->passThrough = v;
        } else {
            return false;
        }
    }
    if (o->rows.empty())
        for (const bench::Configuration& c : bench::Configurations()) o->rows.push_back(c.name);
    return true;
}

// Each plugin's entry goes through a trampoline that counts GL calls during processing only.
ffgl::PlugMainFn realEntries[2] = {nullptr, nullptr};

template <int Slot>
ffgl::FFMixed CountingEntry(ffgl::FFUInt32 opcode, ffgl::FFMixed input, ffgl::FFInstanceID instance) {
    const bool process = opcode == ffgl::kProcessOpenGL;
    if (process) bench::SetGLCounting(true);
    const ffgl::FFMixed result = realEntries[Slot](opcode, input, instance);
    if (process) bench::SetGLCounting(false);
    return result;
}

template <int Slot>
std::unique_ptr<host::Plugin> LoadCounted(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "bench: cannot load %s: %s\n", path.c_str(), dlerror());
        return nullptr;
    }
    realEntries[Slot] = reinterpret_cast<ffgl::PlugMainFn>(dlsym(library, "plugMain"));
    if (!realEntries[Slot]) {
        std::fprintf(stderr, "bench: %s has no plugMain\n", path.c_str());
        return nullptr;
    }
    auto plugin = host::Plugin::FromEntry(&CountingEntry<Slot>);
    if (!plugin->Initialise()) {
        std::fprintf(stderr, "bench: %s refuses to initialise\n", path.c_str());
        return nullptr;
    }
    return plugin;
}

struct Samples {
    std::vector<double> ms;
    std::uint64_t lastCalls = 0;
    double Min() const { return ms.empty() ? 0.0 : *std::min_element(ms.begin(), ms.end()); }
    double Median() const {
        if (ms.empty()) return 0.0;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        return n % 2 ? s[n / 2] : 0.5 * (s[n / 2 - 1] + s[n / 2]);
    }
};

// Renders `frames` frames of a scene, timing each from the processing call to the GPU's
// finish; the input is drawn and uploaded before the clock starts.
bool TimeBlock(bench::Scene& scene, int* frame, int frames, Samples* samples) {
    for (int i = 0; i < frames; ++i) {
        if (!scene.Prepare((*frame)++)) return false;
        glFinish();
        const std::uint64_t callsBefore = bench::GLCalls();
        const auto t0 = std::chrono::steady_clock::now();
        if (!scene.Process()) return false;
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        samples->ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        samples->lastCalls = bench::GLCalls() - callsBefore;
    }
    return true;
}

struct Row {
    const bench::Configuration* configuration;
    std::unique_ptr<bench::Scene> effect, passThrough;
    int effectFrame = 0, passFrame = 0;
    Samples effectTimes, passTimes;
};

bool RunSize(const Options& o, const host::Plugin& effect, const host::Plugin& passThrough, int w, int h) {
    std::vector<Row> rows;
    for (const std::string& name : o.rows) {
        Row row;
        row.configuration = bench::FindConfiguration(name);
        std::string error;
        row.effect = bench::Scene::Create(effect, row.configuration, w, h, &error);
        if (row.effect) row.passThrough = bench::Scene::Create(passThrough, nullptr, w, h, &error);
        if (!row.effect || !row.passThrough) {
            std::fprintf(stderr, "bench: %s at %dx%d: %s\n", name.c_str(), w, h, error.c_str());
            return false;
        }
        rows.push_back(std::move(row));
    }
    for (Row& row : rows)
        for (int i = 0; i < o.warmup; ++i)
            if (!row.effect->Render(row.effectFrame++) || !row.passThrough->Render(row.passFrame++)) return false;
    glFinish();
    for (int round = 0; round < o.rounds; ++round)
        for (Row& row : rows)
            if (!TimeBlock(*row.passThrough, &row.passFrame, o.frames, &row.passTimes) ||
                !TimeBlock(*row.effect, &row.effectFrame, o.frames, &row.effectTimes)) {
                std::fprintf(stderr, "bench: %s at %dx%d: a frame failed\n", row.configuration->name, w, h);
                return false;
            }
    for (const Row& row : rows) {
        const double pass = row.passTimes.Median();
        std::printf("| %dx%d | %s | %.3f / %.3f | %.2f / %.2f | %.0f× | %llu / %llu |\n", w, h, row.configuration->name,
                    row.passTimes.Min(), pass, row.effectTimes.Min(), row.effectTimes.Median(),
                    pass > 0.0 ? row.effectTimes.Median() / pass : 0.0,
                    static_cast<unsigned long long>(row.effectTimes.lastCalls),
                    static_cast<unsigned long long>(row.passTimes.lastCalls));
        std::fflush(stdout);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The effect's clock then follows the host time the scenes hand it, frame by frame.
    setenv("FX_DEMO_CLOCK", "1", 1);
    std::string error;
    auto context = host::GLContext::Create(&error);
    if (!context) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return 1;
    }
    bench::InterceptGLLookups();
    auto effect = LoadCounted<0>(o.plugin);
    auto passThrough = LoadCounted<1>(o.passThrough);
    if (!effect || !passThrough) return 1;
    std::printf("renderer: %s; %d rounds of %d frames, %d warm-up frames\n\n", context->Version().c_str(), o.rounds,
                o.frames, o.warmup);
    std::printf("| size | configuration | pass-through ms min / median | effect ms min / median | ratio | GL calls "
                "effect / pass-through |\n|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    bool ok = true;
    for (const auto& size : o.sizes) ok = RunSize(o, *effect, *passThrough, size.first, size.second) && ok;
    effect->Deinitialise();
    passThrough->Deinitialise();
    return ok ? 0 : 1;
}
