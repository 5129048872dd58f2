/*
 * Runs the plugin over an input as a host would, then writes frames and video, or a contact sheet
 * comparing parameter values. RenderFrames loads the plugin, resolves the settings and branches to
 * RenderSweep when values are swept. Both use a FrameLoop, which pulls a frame from the source,
 * uploads it, runs the plugin instance and passes wanted read-backs to a sink. GLSession owns the
 * GL objects that the loop borrows. Inputs and output paths are checked before GL starts, and the
 * instance has to be destroyed before its context.
 */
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
#include "tools/ffrender/interrupt.h"
#include "tools/ffrender/outputs.h"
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

// Returns the code it was given, so a caller can print the message and leave in one statement.
int Report(int code, const std::string& message) {
    std::fprintf(stderr, "ffrender: %s\n", message.c_str());
    return code;
}

void Warn(const std::string& message) { std::fprintf(stderr, "ffrender: warning: %s\n", message.c_str()); }

void PrintNote(const std::string& note) {
    if (!note.empty()) std::fprintf(stderr, "ffrender: note: %s\n", note.c_str());
}

struct Plan {
    int width = 0, height = 0;
    int frames = 0;  // ≤ 0: until the input ends
    double fps = kDefaultFps;
    ffgl::ViewportStruct viewport() const {
        return {0, 0, static_cast<ffgl::FFUInt32>(width), static_cast<ffgl::FFUInt32>(height)};
    }
};

// Options win over the source, and the source over the defaults. Width and height fall back
// separately, so giving only one leaves the other at the source's own size.
Plan MakePlan(const Options& o, const FrameSource& source) {
    Plan plan;
    plan.width = o.width > 0 ? o.width : source.width();
    plan.height = o.height > 0 ? o.height : source.height();
    plan.fps = o.fps > 0.0 ? o.fps : source.FrameRate() > 0.0 ? source.FrameRate() : kDefaultFps;
    // A positive count caps the request: a sweep over a 12-frame clip plans 12 frames instead of
    // 30. Zero or less means the length is unknown, so the request stands uncapped.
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

    // Also called when setup stopped halfway, so the context or the instance may still be null
    // here, and resetting them then does nothing.
    void Release() {
        instance.reset();
        input.Release();
        output.Release();
        context.reset();
    }
};

// Creates the instance while standard output is captured. What the plugin prints becomes part of
// the error on failure and goes to standard error on success, which keeps standard output for the
// program's own summary.
bool Instantiate(const host::Plugin& plugin, const Plan& plan, GLSession* gl, std::string* error) {
    if (!plugin.PrepareContext(error)) return false;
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
    // The two lists are applied in order, so a swept value replaces a setting for the same
    // parameter. A refused value is only a warning, and rendering continues with what the instance
    // has.
    if (!Instantiate(plugin, plan, gl, error)) return false;
    for (const std::vector<ParamSetting>* list : {&settings, &extra})
        for (const ParamSetting& s : *list)
            if (!gl->instance->SetParam(s.index, s.value))
                Warn("the plugin refused the value " + std::to_string(s.value) + " for parameter " +
                     std::to_string(s.index));
    return true;
}

// The context comes first because the instance and the framebuffer are created in it. On failure
// the session can be partly filled, and the caller is expected to call Release.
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

    // The plan is held by reference and the source, session and sink by pointer, so all of them
    // must outlive the loop. The input buffer takes the source's size, which can differ from the
    // output size in the plan.
    FrameLoop(const Plan& plan, double bpm, FrameSource* source, GLSession* gl, FrameSink* sink)
        : plan_(plan),
          bpm_(bpm),
          source_(source),
          gl_(gl),
          writer_(sink),
          input_(static_cast<size_t>(source->width()) * static_cast<size_t>(source->height()) * 4) {}

    // True when a Ctrl+C or termination request stopped Run before its last frame.
    bool interrupted() const { return interrupted_; }

    // Called with the first input frame, before it is rendered.
    void OnFirstInput(FirstInput call) { firstInput_ = std::move(call); }

    // Returns the number of frames rendered; *error is set when a frame failed. Progress
    // counts from `progressBase` (frames of earlier loops of the same run).
    int Run(Progress* progress, std::string* error, int progressBase = 0) {
        // Counts completed frames only: a break skips the loop's increment, so a frame that failed
        // or was interrupted is not included in the result.
        int done = 0;
        bool ended = false;
        for (; plan_.frames <= 0 || done < plan_.frames; ++done) {
            if (Interrupted()) {
                interrupted_ = true;
                break;
            }
            // Derived from the index and not summed up, so rounding errors do not build up over a
            // long render. Frame 45 at 30 fps is at 1.5 seconds.
            const double seconds = done / plan_.fps;
            if (!UploadInput(done, seconds, &ended, error)) break;
            // The input buffer holds the first frame only once UploadInput has succeeded, so the
            // callback cannot run earlier.
            if (done == 0 && firstInput_) firstInput_(input_);
            if (!Process(done, seconds, error)) break;
            // Reading back makes the CPU wait for the GPU, so it is done only for frames the sink
            // wants. A sweep needs just its chosen moments.
            if (writer_->Wants(done)) ReadBack(done);
            // *error stays empty when the sink fails. RenderFrames gets the reason later from the
            // writer's Finish.
            if (writer_->Failed()) break;
            progress->Frame(progressBase + done + 1);
        }
        // An early end matters only when a length was planned. With an open-ended plan, running
        // out of input is the normal way to finish.
        if (ended && plan_.frames > 0 && done < plan_.frames)
            Warn("the input ended after " + std::to_string(done) + " of " + std::to_string(plan_.frames) + " frames");
        return done;
    }

private:
    // A false result has two meanings: the input ended, with *ended true and *error untouched, or
    // something failed, with a message in *error. Run tells them apart when it decides whether to
    // warn.
    bool UploadInput(int index, double seconds, bool* ended, std::string* error) {
        bool changed = false;
        std::string readError;
        if (!source_->Next(index, seconds, &input_, &changed, &readError)) {
            *ended = readError.empty();
            if (!*ended) *error = "frame " + std::to_string(index) + ": " + readError;
            return false;
        }
        // An unchanged frame, such as a still, is not uploaded again, because the texture keeps
        // its contents. The source therefore has to report a change on its first frame.
        if (changed && !gl_->input.Upload(input_.data(), source_->width(), source_->height())) {
            *error = "frame " + std::to_string(index) + ": cannot upload the input texture";
            return false;
        }
        return true;
    }

    bool Process(int index, double seconds, std::string* error) {
        // The plugin gets the position within the bar, from 0 up to 1. At 120 bpm, 3 seconds is 3
        // * 120 / 240 = 1.5 bars, so the phase is 0.5.
        const double bars = seconds * bpm_ / (60.0 * kBeatsPerBar);
        gl_->instance->SetTime(seconds);
        gl_->instance->SetBeat(static_cast<float>(bpm_), static_cast<float>(bars - std::floor(bars)));
        if (!gl_->instance->Process(gl_->input, gl_->output, plan_.viewport())) {
            *error = "frame " + std::to_string(index) + " failed: the plugin returned failure";
            return false;
        }
        // A GL error is a warning and does not fail the frame, since the plugin itself reported
        // success. Reading the error also clears that flag, so it is not blamed on the next frame.
        if (const GLenum glError = glGetError(); glError != GL_NO_ERROR) {
            char text[64];
            std::snprintf(text, sizeof text, "GL error 0x%04X after frame %d", glError, index);
            Warn(text);
        }
        return true;
    }

    void ReadBack(int index) {
        // glReadPixels writes straight into this memory, so the borrowed buffer must already hold
        // width × height × 4 bytes. The rows arrive bottom to top, as GL stores them.
        std::vector<std::uint8_t>* frame = writer_->Borrow();
        const host::HostTarget& target = gl_->output;
        ffgl::ScopedFramebuffer bound(target.framebuffer);
        GLint pack = 4;
        // Rows must be packed without gaps. An alignment of 8 would pad a 5-pixel RGBA row from 20
        // to 24 bytes and overrun the buffer. The old value is put back because the plugin shares
        // this context.
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, frame->data());
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
        // The buffer belongs to the sink again from here on and must not be touched afterwards.
        writer_->Submit(frame, index);
    }

    const Plan& plan_;
    double bpm_;
    FrameSource* source_;
    GLSession* gl_;
    FrameSink* writer_;
    std::vector<std::uint8_t> input_;  // the source's frame, premultiplied, reused every frame
    FirstInput firstInput_;
    bool interrupted_ = false;
};

void PrintSummary(const Options& o, const Plan& plan, int done, double seconds, const std::string& plugin) {
    std::printf("rendered %d frame%s at %dx%d in %.2f s (%.1f fps)", done, done == 1 ? "" : "s", plan.width,
                plan.height, seconds, seconds > 0.0 ? done / seconds : 0.0);
    if (!o.outDir.empty()) std::printf("; frames and contact.png in %s", o.outDir.c_str());
    if (!o.video.empty()) std::printf("; video %s", o.video.c_str());
    std::printf("; plugin: %s\n", plugin.c_str());
}

void PrintHints(const Options& o, const std::vector<std::string>& hints) {
    if (o.quiet) return;
    for (const std::string& hint : hints) std::fprintf(stderr, "ffrender: hint: %s\n", hint.c_str());
}

// Hands the frames of one set of values that the sheet shows to their cells.
class SweepCells : public FrameSink {
public:
    // cells and labels run parallel to moments: entry m says where the frame at moments[m] goes
    // and what is written there. moments is kept by reference and has to outlive this object.
    SweepCells(Sheet* sheet, const std::vector<int>& moments, std::vector<int> cells,
               std::vector<std::vector<std::string>> labels, size_t bytes)
        : sheet_(sheet), moments_(moments), cells_(std::move(cells)), labels_(std::move(labels)), buffer_(bytes) {}
    bool Wants(int index) const override { return Moment(index) >= 0; }
    // One buffer serves all frames of a value, which is why Submit can ignore the pointer it is
    // given. The sheet has to use the pixels before the next frame is read back.
    std::vector<std::uint8_t>* Borrow() override { return &buffer_; }
    void Submit(std::vector<std::uint8_t>*, int index) override {
        const int m = Moment(index);
        if (m < 0) return;
        sheet_->Add(cells_[static_cast<size_t>(m)], buffer_.data(), labels_[static_cast<size_t>(m)]);
        ++got_;
    }
    bool Failed() override { return false; }
    // False when the input ended before the last wanted moment. RenderSweep turns that into an
    // error, so a sheet with empty cells is not written.
    bool GotAll() const { return got_ == moments_.size(); }

private:
    int Moment(int index) const {
        const auto it = std::find(moments_.begin(), moments_.end(), index);
        return it == moments_.end() ? -1 : static_cast<int>(it - moments_.begin());
    }
    Sheet* sheet_;
    const std::vector<int>& moments_;
    std::vector<int> cells_;
    std::vector<std::vector<std::string>> labels_;
    std::vector<std::uint8_t> buffer_;
    size_t got_ = 0;
};

// Frame 29 at 30 fps reads "FRAME 29  0.97S".
std::string MomentLabel(int frame, double fps) {
    char text[64];
    std::snprintf(text, sizeof text, "FRAME %d  %.2fS", frame, frame / fps);
    return text;
}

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
        // Collected for the hints, which are told which parameters the sweep sets.
        swept.push_back(axes[i].index);
    }
    // With the same parameter on both axes, the row's value would overwrite the column's in each
    // cell.
    if (axes.size() == 2 && axes[0].index == axes[1].index)
        return Report(kExitUsage, "the two --sweep options name the same parameter");

    // Without --size a sweep renders at the size its cells are shown; the demo is drawn at it.
    int demoWidth = o.width > 0 ? o.width : kDemoWidth, demoHeight = o.height > 0 ? o.height : kDemoHeight;
    if (o.width <= 0 && o.input.empty()) SweepRenderSize(kDemoWidth, kDemoHeight, o.crop, &demoWidth, &demoHeight);
    // Frames count from 0, so showing frame 50 takes 51 of them. The last moment is used as the
    // largest, which relies on the moments being in ascending order.
    const int sourceFrames = o.moments.empty() ? o.frames : o.moments.back() + 1;
    // Opened here for its size, rate and length. No frame is read from it yet, so it can still
    // serve as the source for the first value.
    std::unique_ptr<FrameSource> probe = OpenSource(o.input, demoWidth, demoHeight, sourceFrames, &error);
    if (!probe) return Report(kExitFailure, error);
    Plan plan = MakePlan(o, *probe);
    // An input file's size is known only once it is open, so the render size for files is worked
    // out here, while the demo's was settled before opening.
    if (o.width <= 0 && !o.input.empty())
        SweepRenderSize(probe->width(), probe->height(), o.crop, &plan.width, &plan.height);
    // Replaces the count from MakePlan, including its cap to the input's length. If the input
    // turns out to be too short, the GotAll check after the loop reports it.
    if (!o.moments.empty()) plan.frames = o.moments.back() + 1;
    const std::vector<int> moments = o.moments.empty() ? std::vector<int>{plan.frames - 1} : o.moments;
    PrintNote(probe->TimingNote(plan.fps));
    const std::string sheetPath = o.discard ? std::string() : SweepSheetPath(o.outDir);
    std::string warning;
    if (!sheetPath.empty() && !CheckOutputs(WriterConfig{}, sheetPath, &error, &warning))
        return Report(kExitFailure, error);
    // Like the check above, this comes before GL starts, so a path that cannot be used costs no
    // rendering.
    if (!ClaimOutputs(std::string(), {sheetPath}, o.input, o.overwrite, &error)) return Report(kExitFailure, error);

    // The first axis runs across and the second down. With a single axis there is one row.
    const size_t columns = axes[0].values.size(), rows = axes.size() == 2 ? axes[1].values.size() : 1;
    const int cells = static_cast<int>(columns * rows);
    const SweepLayout layout(columns, rows, moments.size());
    Sheet sheet;
    sheet.Begin(plan.width, plan.height, layout.Cells(), layout.Columns(), o.background,
                CropPixels(o.crop, plan.width, plan.height));

    GLSession gl;
    gl.context = host::GLContext::Create(&error);
    // The framebuffer call takes no error string, so an empty error after a failure means the
    // framebuffer was the part that failed.
    if (!gl.context || !gl.output.Create(plan.width, plan.height)) {
        gl.Release();
        return Report(kExitFailure, error.empty() ? "cannot create the output framebuffer" : error);
    }
    if (!o.quiet)
        std::fprintf(stderr, "ffrender: sweeping %d value%s of %s through %s, %d frames each\n", cells,
                     cells == 1 ? "" : "s", probe->Describe().c_str(), info.name.c_str(), plan.frames);
    // One progress display covers the whole sweep. Each loop starts at cell × frames, so with 30
    // frames per value the third value starts from 60.
    Progress progress(Progress::StyleFor(o.quiet, stderr), cells * plan.frames);
    std::string renderError;
    InterruptWatch interrupts;
    int cell = 0;
    // A break leaves cell at the number of values completed, which the interrupt message below
    // reports.
    for (; cell < cells && renderError.empty() && !Interrupted(); ++cell) {
        // Values are taken row by row: with 4 columns, cell 5 is column 1 of row 1.
        const size_t column = static_cast<size_t>(cell) % columns, row = static_cast<size_t>(cell) / columns;
        std::vector<ParamSetting> values = {{axes[0].index, axes[0].values[column]}};
        std::vector<std::string> label = {axes[0].labels[column]};
        if (axes.size() == 2) {
            values.push_back({axes[1].index, axes[1].values[row]});
            label.push_back(axes[1].labels[row]);
        }
        std::vector<int> shownIn;
        std::vector<std::vector<std::string>> labels;
        for (size_t m = 0; m < moments.size(); ++m) {
            shownIn.push_back(layout.Cell(column, row, m));
            labels.push_back(label);
            if (moments.size() > 1) labels.back().push_back(MomentLabel(moments[m], plan.fps));
        }
        // Each value needs a source that starts at frame 0 again. The first takes over the one
        // already open, and the others open their own.
        std::unique_ptr<FrameSource> source =
            cell == 0 ? std::move(probe) : OpenSource(o.input, demoWidth, demoHeight, sourceFrames, &renderError);
        if (!source || !CreateInstance(plugin, plan, settings, values, &gl, &renderError)) break;
        SweepCells shown(&sheet, moments, std::move(shownIn), std::move(labels),
                         static_cast<size_t>(plan.width) * plan.height * 4);
        FrameLoop loop(plan, o.bpm, source.get(), &gl, &shown);
        // The hints depend on the settings and the first input frame, so they are printed for the
        // first value only and not repeated.
        if (cell == 0)
            loop.OnFirstInput([&](const std::vector<std::uint8_t>& input) {
                PrintHints(o, SettingHints(plugin.QueryParams(), settings, swept, IsOpaque(input), &input));
            });
        const int done = loop.Run(&progress, &renderError, cell * plan.frames);
        // Removed while the context is still current. The context itself stays for the next
        // value's instance.
        gl.instance.reset();
        // Must come before the GotAll test, or an interrupted value would be reported as an input
        // that ended early.
        if (loop.interrupted()) break;
        if (renderError.empty() && !shown.GotAll())
            renderError = "the input ended after " + std::to_string(done) + " frames; " +
                          (o.moments.empty() ? "give --frames " + std::to_string(std::max(1, done)) + " or fewer"
                                             : "give --moments below frame " + std::to_string(done));
    }
    // Ends the bar's line first, so the messages that follow start on a line of their own.
    progress.Finish();
    gl.Release();
    // Testing cell as well means that an interrupt arriving after the last value was finished does
    // not throw the sheet away.
    if (cell < cells && Interrupted())
        return Report(kExitFailure, "interrupted by " + InterruptName() + " after " + std::to_string(cell) + " of " +
                                        std::to_string(cells) + " values; no sheet written");
    if (!renderError.empty()) return Report(kExitFailure, renderError);
    if (!warning.empty()) Warn(warning);

    const std::string title = moments.size() > 1 ? info.name : info.name + "  " + MomentLabel(moments[0], plan.fps);
    const auto write = [&](const std::string& part, std::string* e) { return sheet.Write(part, title, e); };
    if (!sheetPath.empty() && !WriteComplete(sheetPath, write, &error)) return Report(kExitFailure, error);
    std::string frames;
    for (int m : moments) frames += (frames.empty() ? "" : ",") + std::to_string(m);
    if (!o.quiet)
        std::printf("swept %d value%s at %dx%d, frame%s %s each, in %.2f s%s%s; plugin: %s\n", cells,
                    cells == 1 ? "" : "s", plan.width, plan.height, moments.size() == 1 ? "" : "s", frames.c_str(),
                    progress.Seconds(), sheetPath.empty() ? "" : "; sheet ", sheetPath.c_str(),
                    DescribePluginFile(plugin.path()).c_str());
    // The comparison runs only for a positive threshold, and after the sheet has been written, so
    // the user can look at the values that were found too similar.
    if (o.distinct <= 0.0) return 0;
    auto name = [&](size_t a, size_t b) {
        return axes[0].labels[a] + (axes.size() == 2 ? " / " + axes[1].labels[b] : std::string());
    };
    const std::vector<CloseValues> close =
        FindCloseValues(layout, [&](int a, int b) { return sheet.Difference(a, b); }, o.distinct);
    // Each close pair gets its own message. The code Report returns is ignored here, and the exit
    // code is decided once after the loop.
    for (const CloseValues& c : close) {
        char text[96];
        std::snprintf(text, sizeof text, "differ by %.2f levels on average, below --distinct %g", c.difference,
                      o.distinct);
        Report(kExitFailure, (sheetPath.empty() ? std::string("the sheet") : sheetPath) + ": \"" +
                                 name(c.first[0], c.second[0]) + "\" and \"" + name(c.first[1], c.second[1]) +
                                 "\" look nearly the same (they " + text + ")");
    }
    return close.empty() ? 0 : kExitFailure;
}

}  // namespace

int ListPlugin(const Options& o) {
    host::PluginInfo info;
    std::string error;
    std::unique_ptr<host::Plugin> plugin = LoadEffect(o.plugin, &info, &error);
    if (!plugin) return Report(kExitFailure, error);
    std::vector<host::ParamInfo> params;
    if (!QueryParamsAsHost(*plugin, &params, &error)) return Report(kExitFailure, error);
    PrintPluginList(*plugin, info, params, stdout);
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
    std::vector<host::ParamInfo> params;
    if (!QueryParamsAsHost(*plugin, &params, &error)) return Report(kExitFailure, error);
    // code is set by the callee, so wrong user text and an unreadable preset file end with
    // different exit codes.
    if (!CollectSettings(o, params, &settings, &code, &error)) return Report(code, error);
    if (!o.sweeps.empty()) {
        code = RenderSweep(o, *plugin, info, settings);
        plugin->Deinitialise();
        return code;
    }
    // Checked before the input is opened and any frame rendered. A sweep has already returned
    // above and does not reach this.
    if (!o.video.empty() && !HaveFfmpeg()) return Report(kExitFailure, FfmpegMissingMessage("--video"));

    const int demoWidth = o.width > 0 ? o.width : kDemoWidth, demoHeight = o.height > 0 ? o.height : kDemoHeight;
    std::unique_ptr<FrameSource> source = OpenSource(o.input, demoWidth, demoHeight, o.frames, &error);
    if (!source) return Report(kExitFailure, error);
    const Plan plan = MakePlan(o, *source);
    PrintNote(source->TimingNote(plan.fps));

    // Every output is checked before the plugin is instantiated or a frame rendered, so a
    // bad path costs no render.
    const WriterConfig config{plan.width, plan.height, plan.fps, plan.frames, o.outDir, o.video, o.background};
    std::string spaceWarning;
    if (!CheckOutputs(config, std::string(), &error, &spaceWarning) ||
        !ClaimOutputs(o.outDir, {o.video}, o.input, o.overwrite, &error))
        return Report(kExitFailure, error);
    if (!spaceWarning.empty()) Warn(spaceWarning);
    if (!o.video.empty()) {
        const std::string note = VideoWriter::PaddingNote(o.video, plan.width, plan.height);
        if (!note.empty()) std::fprintf(stderr, "ffrender: note: %s\n", note.c_str());
    }

    GLSession gl;
    FrameWriter writer;
    InterruptWatch interrupts;
    // The writer starts only if GL did. Release covers both cases, whether the session is complete
    // or partly built.
    if (!StartGL(*plugin, plan, settings, &gl, &error) || !writer.Start(config, &error)) {
        gl.Release();
        return Report(kExitFailure, error);
    }
    if (!o.quiet)
        std::fprintf(stderr, "ffrender: %s through %s (%s), %s\n", source->Describe().c_str(), info.name.c_str(),
                     DescribePluginFile(plugin->path()).c_str(), gl.context->Version().c_str());

    Progress progress(Progress::StyleFor(o.quiet, stderr), plan.frames);
    std::string renderError;
    FrameLoop loop(plan, o.bpm, source.get(), &gl, &writer);
    loop.OnFirstInput([&](const std::vector<std::uint8_t>& input) {
        PrintHints(o, SettingHints(plugin->QueryParams(), settings, {}, IsOpaque(input), &input));
    });
    const int done = loop.Run(&progress, &renderError);
    progress.Finish();
    // The frames were copied out of GL during the loop, so the session can go before the writer
    // has finished. The plugin is deinitialised only after its instance is gone.
    gl.Release();
    plugin->Deinitialise();

    std::string writeError;
    // Called even when rendering failed or was interrupted, so the frames already handed over are
    // dealt with before Kept describes what is left.
    const bool written = writer.Finish(&writeError);
    const double seconds = progress.Seconds();  // with the files written
    // A render that stopped early says why and what it left, in one line.
    std::string stopped = !renderError.empty() ? renderError : !written ? writeError : std::string();
    if (stopped.empty() && loop.interrupted())
        stopped = "interrupted by " + InterruptName() + " after " + std::to_string(done) +
                  (plan.frames > 0 ? " of " + std::to_string(plan.frames) : std::string()) + " frames";
    if (!stopped.empty()) return Report(kExitFailure, stopped + "; " + writer.Kept());
    if (!o.quiet) PrintSummary(o, plan, done, seconds, DescribePluginFile(plugin->path()));
    return 0;
}

}  // namespace ffrender
