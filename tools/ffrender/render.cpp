#include "tools/ffrender/render.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gl/scoped.h"
#include "tools/ffrender/capture.h"
#include "tools/ffrender/demo.h"
#include "tools/ffrender/hints.h"
#include "tools/ffrender/params.h"
#include "tools/ffrender/plugin_load.h"
#include "tools/ffrender/progress.h"
#include "tools/ffrender/sheet.h"
#include "tools/ffrender/sources.h"
#include "tools/ffrender/sweep.h"
#include "tools/ffrender/video_io.h"
#include "tools/ffrender/writer.h"
#include "tools/host/host.h"

namespace ffrender {
namespace {

// Stills and the demo have no length of their own.
constexpr int kDefaultFrames = 120;
constexpr double kDefaultFps = 30.0;
constexpr double kBeatsPerBar = 4.0;
// A sweep shows one moment; a second in lets smoothing, trails and debris build up.
constexpr int kDefaultSweepFrames = 30;

int Report(int code, const std::string& message) {
    std::fprintf(stderr, "ffrender: %s\n", message.c_str());
    return code;
}

void Warn(const std::string& message) { std::fprintf(stderr, "ffrender: warning: %s\n", message.c_str()); }

// The NAME=VALUE pairs of the presets, then those of --param, so the command line wins.
bool CollectSettings(const Options& o, const std::vector<host::ParamInfo>& params, std::vector<ParamSetting>* settings,
                     int* code, std::string* error) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& preset : o.presets)
        if (!ReadPresetFile(preset, &pairs, error, code)) return false;
    pairs.insert(pairs.end(), o.params.begin(), o.params.end());
    for (const auto& pair : pairs) {
        ParamSetting setting;
        std::string warning;
        if (!ResolveParam(params, pair, &setting, &warning, error)) {
            *code = kExitUsage;
            return false;
        }
        if (!warning.empty()) Warn(warning);
        settings->push_back(setting);
    }
    return true;
}

struct Plan {
    int width = 0, height = 0;
    int frames = 0;  // ≤ 0: until the input ends
    double fps = kDefaultFps;
    ffgl::ViewportStruct viewport() const {
        return {0, 0, static_cast<ffgl::FFUInt32>(width), static_cast<ffgl::FFUInt32>(height)};
    }
};

Plan MakePlan(const Options& o, const FrameSource& source) {
    Plan plan;
    plan.width = o.width > 0 ? o.width : source.width();
    plan.height = o.height > 0 ? o.height : source.height();
    plan.fps = o.fps > 0.0 ? o.fps : source.FrameRate() > 0.0 ? source.FrameRate() : kDefaultFps;
    const int available = source.FrameCount();
    if (!o.sweeps.empty() && o.frames <= 0)
        plan.frames = available > 0 ? std::min(kDefaultSweepFrames, available) : kDefaultSweepFrames;
    else if (o.frames > 0)
        plan.frames = available > 0 ? std::min(o.frames, available) : o.frames;
    else if (!source.HasEnd())
        plan.frames = kDefaultFrames;
    else
        plan.frames = available;  // −1 for a video that does not say: until it ends
    return plan;
}

// The GL side of a render: the context, the plugin's instance and the host's textures.
// Released explicitly, in the order a host tears down, with the context still current.
struct GLSession {
    std::unique_ptr<host::GLContext> context;
    std::unique_ptr<host::Instance> instance;
    host::HostTexture input;
    host::HostTarget output;

    void Release() {
        instance.reset();
        input.Release();
        output.Release();
        context.reset();
    }
};

bool Instantiate(const host::Plugin& plugin, const Plan& plan, GLSession* gl, std::string* error) {
    StdoutCapture capture;
    const bool capturing = capture.Begin();
    gl->instance = host::Instance::Create(plugin, plan.viewport());
    const std::string printed = capturing ? capture.End() : std::string();
    if (gl->instance) {
        if (!printed.empty()) std::fputs(printed.c_str(), stderr);
        return true;
    }
    *error = "the plugin could not create an instance at " + std::to_string(plan.width) + "x" +
             std::to_string(plan.height) +
             (printed.empty() ? std::string(" (it printed nothing)") : ". It printed:\n" + printed);
    while (!error->empty() && error->back() == '\n') error->pop_back();
    return false;
}

// A new instance with the settings, then `extra` (a sweep's values) on top.
bool CreateInstance(const host::Plugin& plugin, const Plan& plan, const std::vector<ParamSetting>& settings,
                    const std::vector<ParamSetting>& extra, GLSession* gl, std::string* error) {
    if (!Instantiate(plugin, plan, gl, error)) return false;
    for (const std::vector<ParamSetting>* list : {&settings, &extra})
        for (const ParamSetting& s : *list)
            if (!gl->instance->SetParam(s.index, s.value))
                Warn("the plugin refused the value " + std::to_string(s.value) + " for parameter " +
                     std::to_string(s.index));
    return true;
}

bool StartGL(const host::Plugin& plugin, const Plan& plan, const std::vector<ParamSetting>& settings, GLSession* gl,
             std::string* error) {
    gl->context = host::GLContext::Create(error);
    if (!gl->context) return false;
    if (!CreateInstance(plugin, plan, settings, {}, gl, error)) return false;
    if (!gl->output.Create(plan.width, plan.height)) {
        *error =
            "cannot create a " + std::to_string(plan.width) + "x" + std::to_string(plan.height) + " output framebuffer";
        return false;
    }
    return true;
}

// A host's frame loop: for every frame the input, the clock and beat, the processing call
// and one read-back into a buffer borrowed from the sink.
class FrameLoop {
public:
    using FirstInput = std::function<void(const std::vector<std::uint8_t>& premultiplied)>;

    FrameLoop(const Plan& plan, double bpm, FrameSource* source, GLSession* gl, FrameSink* sink)
        : plan_(plan),
          bpm_(bpm),
          source_(source),
          gl_(gl),
          writer_(sink),
          input_(static_cast<size_t>(source->width()) * static_cast<size_t>(source->height()) * 4) {}

    // Called with the first input frame, before it is rendered.
    void OnFirstInput(FirstInput call) { firstInput_ = std::move(call); }

    // Returns the number of frames rendered; *error is set when a frame failed. Progress
    // counts from `progressBase` (frames of earlier loops of the same run).
    int Run(Progress* progress, std::string* error, int progressBase = 0) {
        int done = 0;
        bool ended = false;
        for (; plan_.frames <= 0 || done < plan_.frames; ++done) {
            const double seconds = done / plan_.fps;
            if (!UploadInput(done, seconds, &ended, error)) break;
            if (done == 0 && firstInput_) firstInput_(input_);
            if (!Process(done, seconds, error)) break;
            if (writer_->Wants(done)) ReadBack(done);
            if (writer_->Failed()) break;
            progress->Frame(progressBase + done + 1);
        }
        if (ended && plan_.frames > 0 && done < plan_.frames)
            Warn("the input ended after " + std::to_string(done) + " of " + std::to_string(plan_.frames) + " frames");
        return done;
    }

private:
    bool UploadInput(int index, double seconds, bool* ended, std::string* error) {
        bool changed = false;
        std::string readError;
        if (!source_->Next(index, seconds, &input_, &changed, &readError)) {
            *ended = readError.empty();
            if (!*ended) *error = "frame " + std::to_string(index) + ": " + readError;
            return false;
        }
        if (changed && !gl_->input.Upload(input_.data(), source_->width(), source_->height())) {
            *error = "frame " + std::to_string(index) + ": cannot upload the input texture";
            return false;
        }
        return true;
    }

    bool Process(int index, double seconds, std::string* error) {
        const double bars = seconds * bpm_ / (60.0 * kBeatsPerBar);
        gl_->instance->SetTime(seconds);
        gl_->instance->SetBeat(static_cast<float>(bpm_), static_cast<float>(bars - std::floor(bars)));
        if (!gl_->instance->Process(gl_->input, gl_->output, plan_.viewport())) {
            *error =
                "frame " + std::to_string(index) + " failed: the plugin returned failure (earlier frames are kept)";
            return false;
        }
        if (const GLenum glError = glGetError(); glError != GL_NO_ERROR) {
            char text[64];
            std::snprintf(text, sizeof text, "GL error 0x%04X after frame %d", glError, index);
            Warn(text);
        }
        return true;
    }

    void ReadBack(int index) {
        std::vector<std::uint8_t>* frame = writer_->Borrow();
        const host::HostTarget& target = gl_->output;
        ffgl::ScopedFramebuffer bound(target.framebuffer);
        GLint pack = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, frame->data());
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
        writer_->Submit(frame, index);
    }

    const Plan& plan_;
    double bpm_;
    FrameSource* source_;
    GLSession* gl_;
    FrameSink* writer_;
    std::vector<std::uint8_t> input_;  // the source's frame, premultiplied, reused every frame
    FirstInput firstInput_;
};

void PrintSummary(const Options& o, const Plan& plan, int done, double seconds) {
    std::printf("rendered %d frame%s at %dx%d in %.2f s (%.1f fps)", done, done == 1 ? "" : "s", plan.width,
                plan.height, seconds, seconds > 0.0 ? done / seconds : 0.0);
    if (!o.outDir.empty()) std::printf("; frames and contact.png in %s", o.outDir.c_str());
    if (!o.video.empty()) std::printf("; video %s", o.video.c_str());
    std::printf("\n");
}

void PrintHints(const Options& o, const std::vector<std::string>& hints) {
    if (o.quiet) return;
    for (const std::string& hint : hints) std::fprintf(stderr, "ffrender: hint: %s\n", hint.c_str());
}

// Keeps the one frame of a sweep cell that the sheet shows.
class LastFrame : public FrameSink {
public:
    LastFrame(int last, size_t bytes) : last_(last), buffer_(bytes) {}
    bool Wants(int index) const override { return index == last_; }
    std::vector<std::uint8_t>* Borrow() override { return &buffer_; }
    void Submit(std::vector<std::uint8_t>*, int index) override { got_ = got_ || index == last_; }
    bool Failed() override { return false; }
    bool got() const { return got_; }
    const std::uint8_t* data() const { return buffer_.data(); }

private:
    int last_;
    std::vector<std::uint8_t> buffer_;
    bool got_ = false;
};

// Every value of the sweep (every pair, for a grid), each rendered from frame 0 on a fresh
// instance in one GL context, so the programs are compiled once.
int RenderSweep(const Options& o, const host::Plugin& plugin, const host::PluginInfo& info,
                const std::vector<ParamSetting>& settings) {
    std::string error;
    std::vector<SweepAxis> axes(o.sweeps.size());
    std::vector<unsigned> swept;
    for (size_t i = 0; i < o.sweeps.size(); ++i) {
        std::vector<std::string> warnings;
        if (!ResolveSweep(plugin.QueryParams(), o.sweeps[i], &axes[i], &warnings, &error))
            return Report(kExitUsage, error);
        for (const std::string& w : warnings) Warn(w);
        swept.push_back(axes[i].index);
    }
    if (axes.size() == 2 && axes[0].index == axes[1].index)
        return Report(kExitUsage, "the two --sweep options name the same parameter");

    const int demoWidth = o.width > 0 ? o.width : kDemoWidth, demoHeight = o.height > 0 ? o.height : kDemoHeight;
    std::unique_ptr<FrameSource> probe = OpenSource(o.input, demoWidth, demoHeight, o.frames, &error);
    if (!probe) return Report(kExitFailure, error);
    const Plan plan = MakePlan(o, *probe);
    const std::string sheetPath = o.discard ? std::string() : SweepSheetPath(o.outDir);
    std::string warning;
    if (!sheetPath.empty() && !CheckOutputs(WriterConfig{}, sheetPath, &error, &warning))
        return Report(kExitFailure, error);

    const size_t columns = axes[0].values.size(), rows = axes.size() == 2 ? axes[1].values.size() : 1;
    const int cells = static_cast<int>(columns * rows);
    // One row of up to six values; longer sweeps wrap. A grid keeps the first sweep across.
    const int sheetColumns = axes.size() == 2 ? static_cast<int>(columns) : std::min(6, cells);
    Sheet sheet;
    sheet.Begin(plan.width, plan.height, cells, sheetColumns, o.background);

    GLSession gl;
    gl.context = host::GLContext::Create(&error);
    if (!gl.context || !gl.output.Create(plan.width, plan.height)) {
        gl.Release();
        return Report(kExitFailure, error.empty() ? "cannot create the output framebuffer" : error);
    }
    if (!o.quiet)
        std::fprintf(stderr, "ffrender: sweeping %d value%s of %s through %s, %d frames each\n", cells,
                     cells == 1 ? "" : "s", probe->Describe().c_str(), info.name.c_str(), plan.frames);
    Progress progress(Progress::StyleFor(o.quiet, stderr), cells * plan.frames);
    std::string renderError;
    for (int cell = 0; cell < cells && renderError.empty(); ++cell) {
        const size_t column = static_cast<size_t>(cell) % columns, row = static_cast<size_t>(cell) / columns;
        std::vector<ParamSetting> values = {{axes[0].index, axes[0].values[column]}};
        std::vector<std::string> label = {axes[0].labels[column]};
        if (axes.size() == 2) {
            values.push_back({axes[1].index, axes[1].values[row]});
            label.push_back(axes[1].labels[row]);
        }
        std::unique_ptr<FrameSource> source =
            cell == 0 ? std::move(probe) : OpenSource(o.input, demoWidth, demoHeight, o.frames, &renderError);
        if (!source || !CreateInstance(plugin, plan, settings, values, &gl, &renderError)) break;
        LastFrame last(plan.frames - 1, static_cast<size_t>(plan.width) * plan.height * 4);
        FrameLoop loop(plan, o.bpm, source.get(), &gl, &last);
        if (cell == 0)
            loop.OnFirstInput([&](const std::vector<std::uint8_t>& input) {
                PrintHints(o, SettingHints(plugin.QueryParams(), settings, swept, IsOpaque(input)));
            });
        const int done = loop.Run(&progress, &renderError, cell * plan.frames);
        gl.instance.reset();
        if (renderError.empty() && !last.got())
            renderError = "the input ended after " + std::to_string(done) + " frames; give --frames " +
                          std::to_string(std::max(1, done)) + " or fewer";
        if (renderError.empty()) sheet.Add(cell, last.data(), label);
    }
    progress.Finish();
    gl.Release();
    if (!renderError.empty()) return Report(kExitFailure, renderError);
    if (!warning.empty()) Warn(warning);

    char title[160];
    std::snprintf(title, sizeof title, "%s  FRAME %d  %.2fS", info.name.c_str(), plan.frames - 1,
                  (plan.frames - 1) / plan.fps);
    if (!sheetPath.empty() && !sheet.Write(sheetPath, title, &error)) return Report(kExitFailure, error);
    if (!o.quiet)
        std::printf("swept %d value%s at %dx%d, frame %d each, in %.2f s%s%s\n", cells, cells == 1 ? "" : "s",
                    plan.width, plan.height, plan.frames - 1, progress.Seconds(), sheetPath.empty() ? "" : "; sheet ",
                    sheetPath.c_str());
    return 0;
}

}  // namespace

int ListPlugin(const Options& o) {
    host::PluginInfo info;
    std::string error;
    std::unique_ptr<host::Plugin> plugin = LoadEffect(o.plugin, &info, &error);
    if (!plugin) return Report(kExitFailure, error);
    PrintPluginList(*plugin, info, QueryParamsAsHost(*plugin), stdout);
    plugin->Deinitialise();
    return 0;
}

int RenderFrames(const Options& o) {
    host::PluginInfo info;
    std::string error;
    int code = kExitFailure;
    std::unique_ptr<host::Plugin> plugin = LoadEffect(o.plugin, &info, &error);
    if (!plugin) return Report(kExitFailure, error);

    std::vector<ParamSetting> settings;
    if (!CollectSettings(o, QueryParamsAsHost(*plugin), &settings, &code, &error)) return Report(code, error);
    if (!o.sweeps.empty()) {
        code = RenderSweep(o, *plugin, info, settings);
        plugin->Deinitialise();
        return code;
    }
    if (!o.video.empty() && !HaveFfmpeg()) return Report(kExitFailure, FfmpegMissingMessage("--video"));

    const int demoWidth = o.width > 0 ? o.width : kDemoWidth, demoHeight = o.height > 0 ? o.height : kDemoHeight;
    std::unique_ptr<FrameSource> source = OpenSource(o.input, demoWidth, demoHeight, o.frames, &error);
    if (!source) return Report(kExitFailure, error);
    const Plan plan = MakePlan(o, *source);

    // Every output is checked before the plugin is instantiated or a frame rendered, so a
    // bad path costs no render.
    const WriterConfig config{plan.width, plan.height, plan.fps, plan.frames, o.outDir, o.video, o.background};
    std::string spaceWarning;
    if (!CheckOutputs(config, std::string(), &error, &spaceWarning)) return Report(kExitFailure, error);
    if (!spaceWarning.empty()) Warn(spaceWarning);
    if (!o.video.empty()) {
        const std::string note = VideoWriter::PaddingNote(o.video, plan.width, plan.height);
        if (!note.empty()) std::fprintf(stderr, "ffrender: note: %s\n", note.c_str());
    }

    GLSession gl;
    FrameWriter writer;
    if (!StartGL(*plugin, plan, settings, &gl, &error) || !writer.Start(config, &error)) {
        gl.Release();
        return Report(kExitFailure, error);
    }
    if (!o.quiet)
        std::fprintf(stderr, "ffrender: %s through %s (%s), %s\n", source->Describe().c_str(), info.name.c_str(),
                     plugin->path().c_str(), gl.context->Version().c_str());

    Progress progress(Progress::StyleFor(o.quiet, stderr), plan.frames);
    std::string renderError;
    FrameLoop loop(plan, o.bpm, source.get(), &gl, &writer);
    loop.OnFirstInput([&](const std::vector<std::uint8_t>& input) {
        PrintHints(o, SettingHints(plugin->QueryParams(), settings, {}, IsOpaque(input)));
    });
    const int done = loop.Run(&progress, &renderError);
    progress.Finish();
    gl.Release();
    plugin->Deinitialise();

    std::string writeError;
    const bool written = writer.Finish(&writeError);
    const double seconds = progress.Seconds();  // with the files written
    if (!renderError.empty()) return Report(kExitFailure, renderError);
    if (!written) return Report(kExitFailure, writeError);
    if (!o.quiet) PrintSummary(o, plan, done, seconds);
    return 0;
}

}  // namespace ffrender
