// bench: times the effect's configurations against a one-draw pass-through plugin in the same
// process, interleaved block by block over several rounds: the steady frame, the first frame
// after instantiation (of a first and of a second instance) with the instantiation beside it,
// and the GL calls of each. With --passes it prints instead the effect's own GPU time per
// group of passes, from its pass timer.
//
//   bench [--rows a,b,...] [--sizes WxH,...] [--rounds N] [--frames N] [--warmup N]
//         [--plugin PATH] [--passthrough PATH] [--passes]
#include <GL/glew.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/abi.h"
#include "tools/bench/gl_count.h"
#include "tools/bench/pass_profile.h"
#include "tools/bench/scenes.h"

namespace {

// The values here hold for whatever the command line leaves out. An empty `rows` means no choice
// was made, and Parse then fills in every known configuration, so later code can take the list as
// it is.
struct Options {
    std::vector<std::string> rows;
    std::vector<std::pair<int, int>> sizes = {{640, 360}, {1280, 720}, {1920, 1080}};
    int rounds = 3;
    int frames = 3;   // timed frames per block
    int warmup = 12;  // untimed frames before the first round: programs, targets, debris in flight
    bool passes = false;
    std::string plugin = VEY_BENCH_PLUGIN;
    std::string passThrough = VEY_BENCH_PASSTHROUGH;
};

const char kUsage[] =
    "usage: bench [--rows NAME,...] [--sizes WxH,...] [--rounds N] [--frames N] [--warmup N]\n"
    "             [--plugin PATH] [--passthrough PATH] [--passes]\n";

// Cuts at commas and drops empty pieces, so "a,,b," gives "a" and "b", and an empty string gives
// an empty list. After a trailing comma `start` equals the size: the loop runs once more, finds
// nothing and stops.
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

// Accepts a whole decimal number from 1 to 100000 and leaves `*out` alone otherwise. "12x" fails
// because `end` stops at the x, an empty string because it reads as 0, and a number too large for
// long because strtol returns a limit outside the range. The upper bound also makes the cast to
// int lossless.
bool PositiveInt(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 1 || v > 100000) return false;
    *out = static_cast<int>(v);
    return true;
}

// False makes main print the usage and exit with 2; the options may be half filled by then and are
// not used. Options are read left to right, so a repeated one takes its last value.
bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--passes") {
            o->passes = true;
            continue;
        }
        // Every option other than --passes takes the next argument as its value, whatever it looks
        // like, so one standing last without a value is refused here.
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (a == "--rows") {
            o->rows = Split(v);
            // Names are checked now because RunSize and the pass profile look them up again later
            // and use the configuration without testing it for null.
            for (const std::string& r : o->rows)
                if (!bench::FindConfiguration(r)) {
                    std::fprintf(stderr, "bench: no row \"%s\"\n", r.c_str());
                    return false;
                }
        } else if (a == "--sizes") {
            // Sizes from the command line replace the default three; they are not added to them.
            o->sizes.clear();
            for (const std::string& s : Split(v)) {
                int w = 0, h = 0;
                char tail = 0;
                // `tail` catches anything after the height: "640x360" converts two fields and
                // passes, "640x360p" converts three and is refused. Each side must lie between 16
                // and 8192.
                if (std::sscanf(s.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 8192 ||
                    h > 8192)
                    return false;
                o->sizes.push_back({w, h});
            }
            // A list such as "," splits into nothing, and with no size there would be nothing to
            // run.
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
    // This also covers --rows with only commas, which splits to an empty list and so selects every
    // configuration.
    if (o->rows.empty())
        for (const bench::Configuration& c : bench::Configurations()) o->rows.push_back(c.name);
    return true;
}

// Each plugin's entry goes through a trampoline that counts GL calls during processing only.
ffgl::PlugMainFn realEntries[2] = {nullptr, nullptr};

// The entry's signature has no room for a context pointer, so the slot is fixed at compile time:
// each Slot gives a separate plain function that forwards to its own element of realEntries. Slot
// 0 is the effect and slot 1 the pass-through.
template <int Slot>
ffgl::FFMixed CountingEntry(ffgl::FFUInt32 opcode, ffgl::FFMixed input, ffgl::FFInstanceID instance) {
    // Calls made under other opcodes, instantiation among them, stay uncounted, so the figures for
    // a first frame hold its processing call alone.
    const bool process = opcode == ffgl::kProcessOpenGL;
    if (process) bench::SetGLCounting(true);
    const ffgl::FFMixed result = realEntries[Slot](opcode, input, instance);
    if (process) bench::SetGLCounting(false);
    return result;
}

// Loads a plugin, puts its real entry behind the trampoline and initialises it; null means the
// reason has already been printed. RTLD_LOCAL keeps the two libraries' symbols apart, as both
// export plugMain. The library stays loaded for the rest of the process because realEntries points
// into it.
template <int Slot>
std::unique_ptr<host::Plugin> LoadCounted(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "bench: cannot load %s: %s\n", path.c_str(), dlerror());
        return nullptr;
    }
    // The slot is filled before the trampoline is handed out, since CountingEntry calls through it
    // without a null check and Initialise below already needs it.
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

// Takes a copy because sorting would reorder the caller's samples. An odd count gives the middle
// value, an even one the mean of the middle two: {1, 2, 3, 10} gives 2.5. No samples give 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double Min(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// Per frame: the host's preparation (performer drawn, uploaded, time set, GPU finished), the
// processing call until it returns, and the wait for the GPU after it. Only the last two are
// the frame's time.
struct Samples {
    // Add appends one value to each list, so index i is the same frame in all five.
    std::vector<double> cpu, wall, prepareCpu, callCpu, finishCpu;
    // The count of the latest frame only, neither a sum nor a median; the tables print it as it
    // stands.
    std::uint64_t lastCalls = 0;
    void Add(const bench::Span& prepare, const bench::Span& call, const bench::Span& finish) {
        // With 0.2 ms in the call and 1.1 ms in the finish the frame counts as 1.3 ms. Preparation
        // is stored separately and never enters this sum.
        cpu.push_back(call.cpuMs + finish.cpuMs);
        wall.push_back(call.wallMs + finish.wallMs);
        prepareCpu.push_back(prepare.cpuMs);
        callCpu.push_back(call.cpuMs);
        finishCpu.push_back(finish.cpuMs);
    }
};

// Renders one frame of a scene; the host work before the processing call is the same for
// every plugin and stays off the clock.
bool TimeFrame(bench::Scene& scene, int frame, Samples* samples) {
    bench::Stopwatch clock;
    if (!scene.Prepare(frame)) return false;
    // Drains the GPU work of Prepare, the upload included, before the clock restarts; otherwise
    // the plugin's call or the finish after it would pay for it.
    glFinish();
    const bench::Span prepare = clock.Elapsed();
    // GLCalls is a running total for the process, so a frame's own count is the difference between
    // two readings.
    const std::uint64_t callsBefore = bench::GLCalls();
    clock.Restart();
    if (!scene.Process()) return false;
    const bench::Span call = clock.Elapsed();
    clock.Restart();
    // The processing call may return with GPU work still queued. Waiting here charges that work to
    // this frame and leaves the next one an idle GPU.
    glFinish();
    samples->Add(prepare, call, clock.Elapsed());
    samples->lastCalls = bench::GLCalls() - callsBefore;
    return true;
}

// The frame number lives with the caller and moves on across blocks, so a scene's animation
// continues where its last block stopped instead of starting again.
bool TimeBlock(bench::Scene& scene, int* frame, int frames, Samples* samples) {
    for (int i = 0; i < frames; ++i)
        if (!TimeFrame(scene, (*frame)++, samples)) return false;
    return true;
}

// The first frames of a plugin: its instantiation and first processing call, for a first
// instance and for a second one created once the first has rendered, while it lives.
struct FirstFrames {
    // Index 0 is the first instance and 1 the second. Each call of TimeFirstFrames adds one sample
    // to each, so the lists grow by one per round.
    std::vector<double> instantiateCpu[2];
    Samples frame[2];
};

constexpr int kFramesBeforeSecondInstance = 2;

// A null configuration goes with the pass-through plugin. The scenes belong to this call and are
// destroyed when it returns, so the next call starts again without them. On failure `error` holds
// the text for the caller to print.
bool TimeFirstFrames(const host::Plugin& plugin, const bench::Configuration* configuration, int w, int h,
                     FirstFrames* out, std::string* error) {
    std::unique_ptr<bench::Scene> scenes[2];
    for (int k = 0; k < 2; ++k) {
        bench::Span instantiation;
        scenes[k] = bench::Scene::Create(plugin, configuration, w, h, error, &instantiation);
        if (!scenes[k]) return false;
        out->instantiateCpu[k].push_back(instantiation.cpuMs);
        if (!TimeFrame(*scenes[k], 0, &out->frame[k])) {
            *error = std::string("the first frame of the ") + (k == 0 ? "first" : "second") + " instance failed";
            return false;
        }
        // Only the first instance renders on, untimed, through frames 1 and 2. The second is
        // therefore created after the first has drawn three frames, counting the timed frame 0.
        for (int f = 1; k == 0 && f <= kFramesBeforeSecondInstance; ++f)
            if (!scenes[k]->Render(f)) {
                *error = "a frame of the first instance failed";
                return false;
            }
    }
    glFinish();
    return true;
}

// One configuration at one size, with a pass-through scene of its own so that the baseline is
// timed right beside the effect. Both frame counters start at 0 and advance by the same amounts,
// so the two scenes are given the same frame numbers.
struct Row {
    const bench::Configuration* configuration;
    std::unique_ptr<bench::Scene> effect, passThrough;
    int effectFrame = 0, passFrame = 0;
    Samples effectTimes, passTimes;
    FirstFrames effectFirst, passFirst;
};

void PrintRows(const Row& row, int w, int h) {
    // The pass-through's steady median is the divisor of the ratio column in all three lines,
    // first frames included.
    const double passSteady = Median(row.passTimes.cpu);
    const double effectSteady = Median(row.effectTimes.cpu);
    // A baseline of zero prints as ratio 0 instead of dividing by it.
    auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
    std::printf("| %dx%d | %s | steady | — | %.3f / %.3f | %.2f / %.2f | %.0f× | — | %.2f | %llu / %llu |\n", w, h,
                row.configuration->name, Min(row.passTimes.cpu), passSteady, Min(row.effectTimes.cpu), effectSteady,
                ratio(effectSteady, passSteady), Median(row.effectTimes.wall),
                static_cast<unsigned long long>(row.effectTimes.lastCalls),
                static_cast<unsigned long long>(row.passTimes.lastCalls));
    const char* const kWhich[2] = {"first, 1st instance", "first, 2nd instance"};
    for (int k = 0; k < 2; ++k) {
        const Samples& effect = row.effectFirst.frame[k];
        const Samples& pass = row.passFirst.frame[k];
        // The effect's first frame is set against two steady medians. With 40 ms here, 0.2 ms for
        // the steady pass-through and 4 ms for the steady effect, the columns read 200× and 10.00.
        const double first = Median(effect.cpu);
        std::printf("| %dx%d | %s | %s | %.1f / %.1f | %.3f / %.3f | %.2f / %.2f | %.0f× | %.2f | %.2f | %llu / %llu |\n",
                    w, h, row.configuration->name, kWhich[k], Median(row.effectFirst.instantiateCpu[k]),
                    Median(row.passFirst.instantiateCpu[k]), Min(pass.cpu), Median(pass.cpu), Min(effect.cpu), first,
                    ratio(first, passSteady), ratio(first, effectSteady), Median(effect.wall),
                    static_cast<unsigned long long>(effect.lastCalls), static_cast<unsigned long long>(pass.lastCalls));
    }
    std::fflush(stdout);
}

// Runs one size in a fixed order: first frames, creation of the lasting scenes, warm-up, steady
// blocks, then printing. A failure at any step returns before the size has printed a single table
// line.
bool RunSize(const Options& o, const host::Plugin& effect, const host::Plugin& passThrough, int w, int h) {
    std::vector<Row> rows(o.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i].configuration = bench::FindConfiguration(o.rows[i]);
    auto fail = [w, h](const Row& row, const std::string& what) {
        std::fprintf(stderr, "bench: %s at %dx%d: %s\n", row.configuration->name, w, h, what.c_str());
        return false;
    };
    // First frames before any steady instance of the size exists, so the first instance of a
    // configuration is the only one of it alive.
    std::string error;
    // Rounds are the outer loop, so the samples of one row are spread over the whole run and a
    // slow spell of the machine does not fall on one row alone.
    for (int round = 0; round < o.rounds; ++round)
        for (Row& row : rows)
            if (!TimeFirstFrames(passThrough, nullptr, w, h, &row.passFirst, &error) ||
                !TimeFirstFrames(effect, row.configuration, w, h, &row.effectFirst, &error))
                return fail(row, error);
    for (Row& row : rows) {
        // The pass-through scene is only tried once the effect's exists, so `error` still
        // describes the creation that failed.
        row.effect = bench::Scene::Create(effect, row.configuration, w, h, &error);
        if (row.effect) row.passThrough = bench::Scene::Create(passThrough, nullptr, w, h, &error);
        if (!row.effect || !row.passThrough) return fail(row, error);
    }
    for (Row& row : rows)
        for (int i = 0; i < o.warmup; ++i)
            if (!row.effect->Render(row.effectFrame++) || !row.passThrough->Render(row.passFrame++))
                return fail(row, "a warm-up frame failed");
    // No warm-up work may still be queued when the first timed block starts.
    glFinish();
    // Each row ends with rounds × frames samples per plugin, 9 with the defaults. The two plugins'
    // blocks alternate, so both meet much the same conditions.
    for (int round = 0; round < o.rounds; ++round)
        for (Row& row : rows)
            if (!TimeBlock(*row.passThrough, &row.passFrame, o.frames, &row.passTimes) ||
                !TimeBlock(*row.effect, &row.effectFrame, o.frames, &row.effectTimes))
                return fail(row, "a frame failed");
    for (const Row& row : rows) PrintRows(row, w, h);
    // Where the baseline's time goes, over all its steady frames at this size.
    Samples all;
    // The pass-through does the same work whatever the row's configuration, so its samples from
    // all rows are pooled: four rows with the defaults give 36 frames per median.
    for (const Row& row : rows) {
        const Samples& s = row.passTimes;
        all.prepareCpu.insert(all.prepareCpu.end(), s.prepareCpu.begin(), s.prepareCpu.end());
        all.callCpu.insert(all.callCpu.end(), s.callCpu.begin(), s.callCpu.end());
        all.finishCpu.insert(all.finishCpu.end(), s.finishCpu.begin(), s.finishCpu.end());
        all.wall.insert(all.wall.end(), s.wall.begin(), s.wall.end());
    }
    std::printf("| %dx%d | pass-through pieces, CPU ms medians | host prepare %.3f (off the clock) | processing call "
                "%.3f | GPU finish %.3f | frame wall %.3f |\n",
                w, h, Median(all.prepareCpu), Median(all.callCpu), Median(all.finishCpu), Median(all.wall));
    std::fflush(stdout);
    return true;
}

bool RunTimes(const Options& o, const host::Plugin& effect, const host::Plugin& passThrough) {
    std::printf(
        "pass-through: one textured draw of the input into the host framebuffer (raw plugMain: bind program,\n"
        "  texture and an empty vertex array, one draw, state back to defaults), in the same process.\n"
        "host work around every processing call, the same for both plugins and off the clock: the demo\n"
        "  performer drawn on the CPU and uploaded, the time set, glFinish. A frame is the processing call\n"
        "  and the glFinish after it.\n"
        "ms: CPU time of the process (the software renderer's threads included), min / median; wall ms\n"
        "  beside. ratio: effect over the pass-through's steady median. first: the first processing call\n"
        "  after instantiation, for a first instance (no other instance of the plugin alive) and a second\n"
        "  (created after the first rendered, while it lives); instantiation (InitGL) in its own column,\n"
        "  effect / pass-through.\n\n");
    std::printf("| size | configuration | frame | InitGL CPU ms | pass-through ms | effect ms | ratio | of steady | "
                "effect wall ms | GL calls effect / pass-through |\n|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    bool ok = true;
    // RunSize stands before `&& ok` so that the remaining sizes are still measured after one has
    // failed.
    for (const auto& size : o.sizes) ok = RunSize(o, effect, passThrough, size.first, size.second) && ok;
    return ok;
}

}  // namespace

// Exits with 0 when everything ran, 1 when setup or a measurement failed and 2 for a bad command
// line. The environment is set before the plugins load.
int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The effect's clock then follows the host time the scenes hand it, frame by frame.
    setenv("FX_DEMO_CLOCK", "1", 1);
    // The pass timer reads its switch when the library loads.
    if (o.passes) setenv("FX_PASS_TIMES", "1", 1);
    std::string error;
    // The context is declared ahead of the plugins and is therefore destroyed after them, which
    // leaves it in place for their clean-up.
    auto context = host::GLContext::Create(&error);
    if (!context) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return 1;
    }
    bench::InterceptGLLookups();
    auto effect = LoadCounted<0>(o.plugin);
    auto passThrough = o.passes ? nullptr : LoadCounted<1>(o.passThrough);
    if (!effect || (!o.passes && !passThrough)) return 1;
    bool ok = true;
    if (o.passes) {
        std::printf("renderer: %s\n\n", context->Version().c_str());
        // The profiler receives the draw timer as three functions and keeps only its address, so
        // this object has to live until RunPassProfile returns.
        const bench::DrawTimer drawTimer{bench::SetDrawTiming, bench::TakeTimedDraws, bench::ProgramLabel};
        // Here --rounds sets how many timer lines are averaged. --frames is not passed on and has
        // no effect together with --passes.
        bench::PassProfileOptions p{o.rows, o.sizes, o.rounds, o.warmup, &drawTimer};
        ok = bench::RunPassProfile(p, *effect);
    } else {
        std::printf("renderer: %s; %d rounds of %d frames, %d warm-up frames\n\n", context->Version().c_str(), o.rounds,
                    o.frames, o.warmup);
        ok = RunTimes(o, *effect, *passThrough);
    }
    // The scenes were local to the runs and are gone by now, so no instance is left when the
    // plugins are shut down.
    effect->Deinitialise();
    if (passThrough) passThrough->Deinitialise();
    return ok ? 0 : 1;
}
