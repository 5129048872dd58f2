/*
 * Serves a live preview page over HTTP for one plugin. Serve loads the plugin, settles the
 * starting values and opens the input, GL context and port. It then runs LiveLoop on its own
 * thread, which holds the GL context, while a second thread runs the HTTP server. Request handlers
 * don't touch the renderer: they change settings and wait for frames through the Mailbox, and
 * start file renders through PageRender. LiveLoop picks up the settings, drives LiveRender and
 * publishes PNG frames back. Shutdown goes in a fixed order: mailbox, server, page render, GL
 * objects, plugin.
 */
#include "tools/ffrender/serve.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The HTTP library's own header is not held to our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#include <httplib.h>
#pragma GCC diagnostic pop
#include <nlohmann/json.hpp>

#include "framework/gl/scoped.h"
#include "tools/ffrender/capture.h"
#include "tools/ffrender/command_line.h"
#include "tools/ffrender/demo.h"
#include "tools/ffrender/mailbox.h"
#include "tools/ffrender/page_render.h"
#include "tools/ffrender/params.h"
#include "tools/ffrender/pixels.h"
#include "tools/ffrender/plugin_load.h"
#include "tools/ffrender/png_io.h"
#include "tools/ffrender/serve_request.h"
#include "tools/ffrender/sources.h"
#include "tools/ffrender/system.h"
#include "tools/ffrender/video_io.h"
#include "tools/ffrender/web_files.h"
#include "tools/ffrender/writer.h"
#include "tools/host/host.h"

namespace ffrender {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Length of the preview loop when neither --frames nor the input gives one: 120 frames, 4 seconds
// at kDefaultFps.
constexpr int kDefaultFrames = 120;
constexpr double kDefaultFps = 30.0;
// Turns beats into bars for the phase handed to SetBeat; bars are taken as 4/4 whatever the music
// is.
constexpr double kBeatsPerBar = 4.0;
// Frames travel to the page at most this wide; the full size is one request away.
constexpr int kPreviewWidth = 640;
// Fast deflate: a preview frame lives for a few milliseconds.
constexpr int kPreviewCompression = 1;
// Longest time a request is held open, both for the next preview frame and for a full-size one.
constexpr auto kLongPoll = std::chrono::seconds(10);

// The one thing the signal handler touches. A volatile sig_atomic_t may be written from a handler;
// LiveLoop polls it between frames and between waits.
volatile std::sig_atomic_t gStopSignal = 0;
extern "C" void OnStopSignal(int) { gStopSignal = 1; }

// Hands the code back so that a failing step can print and leave in one statement: return
// Report(code, message).
int Report(int code, const std::string& message) {
    std::fprintf(stderr, "ffrender: %s\n", message.c_str());
    return code;
}

// Empty when the plugin doesn't answer with success. The plugin is offered 255 of the 256 zeroed
// bytes, so the last one stays a terminator, and strnlen bounds the read in any case.
std::string QueryGroup(const host::Plugin& plugin, unsigned index) {
    char buffer[256] = {};
    ffgl::GetStringStruct query{index, {buffer, sizeof buffer - 1}};
    if (plugin.CallPtr(ffgl::kGetParameterGroup, &query).UIntValue != ffgl::kSuccess) return {};
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// The control the page draws for a parameter. Types other than the three tested here are shown as
// a plain range.
const char* KindName(const host::ParamInfo& p) {
    if (p.type == ffgl::kParamOption) return "option";
    if (p.type == ffgl::kParamBoolean) return "boolean";
    if (p.type == ffgl::kParamEvent) return "event";
    return "range";
}

// Straight RGBA file rows from premultiplied GL rows, shrunk by a whole factor when wider than
// `maxWidth` (0: full size), as a PNG.
bool EncodeFrame(const std::vector<std::uint8_t>& gl, int w, int h, int maxWidth, std::string* png) {
    // Unpremultiplying and flipping come first, at full size, so the full-size and the shrunk path
    // start from the same pixels.
    std::vector<std::uint8_t> straight(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    UnpremultiplyFlip(gl.data(), w, h, straight.data());
    // Rounds up so the result is never wider than maxWidth: 1920 against 640 gives 3 and a 640
    // wide image, 1000 gives 2 and a 500 wide one. Columns and rows left over by the whole
    // division are dropped.
    const int factor = maxWidth > 0 && w > maxWidth ? (w + maxWidth - 1) / maxWidth : 1;
    if (factor == 1) return EncodePng(straight.data(), w, h, 4, kPreviewCompression, png, nullptr);
    const int sw = std::max(1, w / factor), sh = std::max(1, h / factor);
    std::vector<std::uint8_t> small(static_cast<size_t>(sw) * static_cast<size_t>(sh) * 4);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            for (int c = 0; c < 4; ++c) {
                // Box filter: each output channel is the mean of a factor by factor block of the
                // source.
                unsigned sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += straight[(static_cast<size_t>(y * factor + dy) * static_cast<size_t>(w) +
                                         static_cast<size_t>(x * factor + dx)) *
                                            4 +
                                        static_cast<size_t>(c)];
                // Adding n / 2 rounds to nearest: with factor 2, a sum of 43 gives 45 / 4 = 11
                // rather than 10. It can't overflow a byte, as the largest sum, 1020, gives 1022 /
                // 4 = 255.
                const unsigned n = static_cast<unsigned>(factor * factor);
                small[(static_cast<size_t>(y) * static_cast<size_t>(sw) + static_cast<size_t>(x)) * 4 +
                      static_cast<size_t>(c)] = static_cast<std::uint8_t>((sum + n / 2) / n);
            }
    return EncodePng(small.data(), sw, sh, 4, kPreviewCompression, png, nullptr);
}

// The settings of --preset and --param, as one value per parameter.
bool InitialValues(const Options& o, const std::vector<host::ParamInfo>& params, std::vector<float>* values,
                   int* code, std::string* error) {
    std::vector<ParamSetting> settings;
    if (!CollectSettings(o, params, &settings, code, error)) return false;
    for (const ParamSetting& setting : settings)
        if (setting.index < values->size()) (*values)[setting.index] = setting.value;
    return true;
}

// The render thread's side: the GL context, one instance and the input, driven frame by
// frame as ffrender's render loop drives them, so a frame rendered from 0 on a fresh instance
// is the frame the command line writes.
class LiveRender {
public:
    LiveRender(const Options& o, const host::Plugin& plugin, const std::vector<host::ParamInfo>& params)
        : o_(o), plugin_(plugin), params_(params) {}

    // Settles size, rate and length in the order option, input, default, then creates the GL side.
    // It must run on the thread that will render, since the context is created here. On false,
    // *error is set and the caller still calls Release.
    bool Start(std::string* error) {
        const int dw = o_.width > 0 ? o_.width : kDemoWidth, dh = o_.height > 0 ? o_.height : kDemoHeight;
        source_ = OpenSource(o_.input, dw, dh, o_.frames, error);
        if (!source_) return false;
        width_ = o_.width > 0 ? o_.width : source_->width();
        height_ = o_.height > 0 ? o_.height : source_->height();
        fps_ = o_.fps > 0.0 ? o_.fps : source_->FrameRate() > 0.0 ? source_->FrameRate() : kDefaultFps;
        // Zero or less means the input can't tell its length. With --frames 300 and a 90-frame
        // input, frames_ is 90; if the length isn't known it is 300 until InputAt meets the end
        // earlier. Without --frames an input with an end plays in full, and an endless one for
        // kDefaultFrames.
        const int available = source_->FrameCount();
        if (o_.frames > 0)
            frames_ = available > 0 ? std::min(o_.frames, available) : o_.frames;
        else
            frames_ = source_->HasEnd() ? available : kDefaultFrames;
        description_ = source_->Describe();
        // The context has to exist before the plugin prepares itself in it and before the output
        // framebuffer is created.
        context_ = host::GLContext::Create(error);
        if (!context_ || !plugin_.PrepareContext(error)) return false;
        if (!output_.Create(width_, height_)) {
            *error = "cannot create a " + std::to_string(width_) + "x" + std::to_string(height_) + " framebuffer";
            return false;
        }
        version_ = context_->Version();
        input_.resize(static_cast<size_t>(source_->width()) * static_cast<size_t>(source_->height()) * 4);
        frame_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
        return true;
    }

    // Frees the GL objects while their context still exists, and the context last. Serve calls
    // this before it deinitialises the plugin; left to the destructor, the instance would outlive
    // the plugin's Deinitialise.
    void Release() {
        instance_.reset();
        inputTexture_.Release();
        output_.Release();
        context_.reset();
    }

    // A fresh instance with `values`, the input back at its first frame.
    bool Restart(const std::vector<float>& values, std::string* error) {
        // The old instance goes before the new one is made, so two never exist at once.
        instance_.reset();
        // Anything the plugin prints while creating its instance is kept off stdout. It is added
        // to the error if creation fails and dropped otherwise.
        StdoutCapture capture;
        const bool capturing = capture.Begin();
        const ffgl::ViewportStruct viewport{0, 0, static_cast<ffgl::FFUInt32>(width_),
                                            static_cast<ffgl::FFUInt32>(height_)};
        instance_ = host::Instance::Create(plugin_, viewport);
        const std::string printed = capturing ? capture.End() : std::string();
        if (!instance_) {
            *error = "the plugin could not create an instance" + (printed.empty() ? "" : ": " + printed);
            return false;
        }
        // As ffrender sets them: only what differs from the defaults.
        for (const host::ParamInfo& p : params_)
            if (p.index < values.size() && values[p.index] != p.defaultValue) Set(p.index, values[p.index]);
        // Records the values asked for, refused ones included, so Apply doesn't offer a refused
        // value again until it changes.
        applied_ = values;
        // From here, rendering 0, 1, 2 and so on without a gap or a changed value keeps clean_
        // true. shown_ is left alone: frame_ still holds the last picture rendered.
        next_ = 0;
        clean_ = true;
        return ReopenSource(error);
    }

    // Sends the running instance just the values that changed since the last call. Needs an
    // instance, so Restart comes first.
    void Apply(const std::vector<float>& values) {
        for (size_t i = 0; i < values.size() && i < applied_.size(); ++i)
            if (values[i] != applied_[i]) {
                Set(static_cast<unsigned>(i), values[i]);
                // The instance has already rendered frames with the old value, and a plugin may
                // carry state from frame to frame, so its output may differ from a run that had
                // the new value from the start. A change before frame 0 does no harm.
                if (next_ > 0) clean_ = false;
            }
        applied_ = values;
    }

    // Renders frame `n` into frame(). False at the end of an input of unknown length (then
    // frames() is known) or on a failure (then *error is set).
    bool Render(int n, std::string* error) {
        // Callers tell the end of the input from a failure by whether *error is empty, so it must
        // be empty on entry.
        if (!InputAt(n, error)) return false;
        // Time comes from the frame number, not the clock, so a late preview still gives the
        // plugin the times of a steady clip. At 30 fps and 120 bpm, frame 75 is at 2.5 s, which is
        // 2.5 * 120 / 240 = 1.25 bars, and SetBeat gets the phase 0.25.
        const double seconds = n / fps_;
        const double bars = seconds * o_.bpm / (60.0 * kBeatsPerBar);
        instance_->SetTime(seconds);
        instance_->SetBeat(static_cast<float>(o_.bpm), static_cast<float>(bars - std::floor(bars)));
        const ffgl::ViewportStruct viewport{0, 0, static_cast<ffgl::FFUInt32>(width_),
                                            static_cast<ffgl::FFUInt32>(height_)};
        if (!instance_->Process(inputTexture_, output_, viewport)) {
            *error = "frame " + std::to_string(n) + ": the plugin returned failure";
            return false;
        }
        ffgl::ScopedFramebuffer bound(output_.framebuffer);
        // frame_ is sized for tightly packed rows; a larger alignment left set by the plugin could
        // pad the rows past its end. The previous value is put back so the plugin finds its state
        // unchanged.
        GLint pack = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, frame_.data());
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
        // Skipping ahead or going back leaves the instance with a history that a run from 0 would
        // not have. The frame is still good as a quick preview, but no longer counts as exact.
        if (n != next_) clean_ = false;
        next_ = n + 1;
        shown_ = n;
        return true;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    int inputWidth() const { return source_->width(); }
    int inputHeight() const { return source_->height(); }
    double fps() const { return fps_; }
    int frames() const { return frames_; }
    int next() const { return next_; }
    int shown() const { return shown_; }
    bool clean() const { return clean_; }
    const std::vector<std::uint8_t>& frame() const { return frame_; }
    const std::vector<std::uint8_t>& input() const { return input_; }
    const std::string& description() const { return description_; }
    const std::string& version() const { return version_; }

private:
    // Said once per value: every loop sets the values again on its fresh instance.
    void Set(unsigned index, float value) {
        // The set remembers pairs of index and value, so the same refusal is reported once while a
        // different refused value for that parameter is reported again.
        if (!instance_->SetParam(index, value) && refused_.insert({index, value}).second)
            std::fprintf(stderr, "ffrender: warning: the plugin refused the value %g for parameter %u\n",
                         static_cast<double>(value), index);
    }

    // Opens the input again with the same arguments as Start. frames_ is not worked out anew, so a
    // length learned by reaching the end is kept.
    bool ReopenSource(std::string* error) {
        const int dw = o_.width > 0 ? o_.width : kDemoWidth, dh = o_.height > 0 ? o_.height : kDemoHeight;
        source_ = OpenSource(o_.input, dw, dh, o_.frames, error);
        sourceNext_ = 0;
        return source_ != nullptr;
    }

    // Reads the input up to frame n (from the start again when n is behind) and uploads it.
    bool InputAt(int n, std::string* error) {
        // Frames are read forwards one by one, so going back means opening the input again. When n
        // is the frame read last, the loop below does nothing and the uploaded texture is used
        // again.
        if (n < sourceNext_ && !ReopenSource(error)) return false;
        bool changed = false, any = false;
        for (; sourceNext_ <= n; ++sourceNext_) {
            bool frameChanged = false;
            std::string readError;
            if (!source_->Next(sourceNext_, sourceNext_ / fps_, &input_, &frameChanged, &readError)) {
                // No message means the input ended. Failing to read frame 90 shows that frames 0
                // to 89 exist, so the length becomes 90; a shorter length set by --frames is kept.
                if (!readError.empty()) *error = "frame " + std::to_string(sourceNext_) + ": " + readError;
                else if (frames_ <= 0 || sourceNext_ < frames_) frames_ = sourceNext_;
                return false;
            }
            // Gathers changes over the skipped frames too. On a jump from 10 to 50, a picture that
            // last changed at 30 still has to be uploaded, even if frame 50 itself reports no
            // change.
            changed = changed || frameChanged;
            any = true;
        }
        // Unchanged input, such as a still, is not uploaded again. uploaded_ forces the first
        // upload whatever the source reports.
        if (any && (changed || !uploaded_)) {
            if (!inputTexture_.Upload(input_.data(), source_->width(), source_->height())) {
                *error = "frame " + std::to_string(n) + ": cannot upload the input texture";
                return false;
            }
            uploaded_ = true;
        }
        return true;
    }

    // These three are borrowed from Serve and must outlive this object.
    const Options& o_;
    const host::Plugin& plugin_;
    const std::vector<host::ParamInfo>& params_;
    std::unique_ptr<FrameSource> source_;
    std::unique_ptr<host::GLContext> context_;
    std::unique_ptr<host::Instance> instance_;
    host::HostTexture inputTexture_;
    host::HostTarget output_;
    std::vector<std::uint8_t> input_, frame_;
    // The values last asked of the instance, by parameter index; Apply compares new settings with
    // them.
    std::vector<float> applied_;
    std::set<std::pair<unsigned, float>> refused_;
    std::string description_, version_;
    // frames_ at zero or less means the length isn't known yet; InputAt fills it in when the input
    // ends.
    int width_ = 0, height_ = 0, frames_ = 0;
    double fps_ = kDefaultFps;
    // next_ follows the last frame rendered on this instance and sourceNext_ the last one read
    // from the input. They are kept apart because seeking moves them differently. shown_ is -1
    // until a first frame has been rendered.
    int next_ = 0, sourceNext_ = 0, shown_ = -1;
    // clean_ holds while this instance has rendered from 0 in order with unchanged values, which
    // is what makes a frame exact.
    bool clean_ = false, uploaded_ = false;
};

// What the request handlers read. The references point at locals of Serve, which joins the
// listener thread before they go. Size, rate and length are copied before the loop starts, so
// handlers need not read LiveRender while it renders; an unknown length therefore stays zero or
// less here. Note the two ways of indexing: groups go by position in params, values by the
// parameter's index.
struct ServeContext {
    const Options& o;
    const host::PluginInfo& info;
    const std::string& pluginPath;
    const std::vector<host::ParamInfo>& params;
    const std::vector<std::string>& groups;
    std::vector<float> defaults;
    CommandBase base;
    int width = 0, height = 0, frames = 0;
    double fps = kDefaultFps;
    std::string input;
    Mailbox* mailbox = nullptr;
    PageRender* render = nullptr;
};

// commandFrame is the last frame that the shell command shown on the page should render; a
// negative one stands for the whole clip.
json StateJson(const ServeContext& c, const LiveSettings& s, int commandFrame) {
    json values = json::object();
    for (const host::ParamInfo& p : c.params)
        if (p.index < s.values.size()) values[p.name] = s.values[p.index];
    const int last = commandFrame >= 0 ? commandFrame : c.frames - 1;
    return {{"values", values},
            {"playing", s.playing},
            {"view", s.showInput ? "input" : "output"},
            {"frame", s.frame},
            {"version", s.version},
            {"command", ShellCommand(CommandArguments(c.base, c.params, s.values, last))}};
}

json InfoJson(const ServeContext& c) {
    json params = json::array();
    for (size_t i = 0; i < c.params.size(); ++i) {
        const host::ParamInfo& p = c.params[i];
        params.push_back({{"index", p.index},
                          {"name", p.name},
                          {"displayName", p.displayName},
                          {"group", c.groups[i]},
                          {"kind", KindName(p)},
                          {"min", p.min},
                          {"max", p.max},
                          {"default", p.defaultValue},
                          {"labels", p.labels}});
    }
    return {{"plugin", c.info.name},
            {"pluginPath", c.pluginPath},
            {"input", c.input},
            {"width", c.width},
            {"height", c.height},
            {"fps", c.fps},
            {"frames", c.frames},
            {"params", params},
            {"canRender", c.render->enabled()},
            {"renderNote", c.render->enabled() ? "renders go into " + c.o.outDir
                                               : std::string("start ffrender --serve with --out DIR to render here")}};
}

json RenderJson(const PageRenderStatus& s) {
    return {{"running", s.running}, {"id", s.id},           {"total", s.total},     {"written", s.written},
            {"ok", s.ok},           {"contact", s.contact}, {"video", s.video},     {"error", s.error}};
}

// A plugin may answer names that are not UTF-8: they are sent with replacement characters
// rather than failing the request.
std::string Text(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void SendError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(Text(json{{"error", message}}), "application/json");
}

// Reads an optional unsigned number. A missing key is fine and leaves *out at the caller's
// default; an empty text, a sign or any other non-digit is refused. The limit of 18 digits keeps
// the value within a long long, so stoll can't throw.
bool ReadNumber(const httplib::Request& req, const char* key, long long max, long long* out) {
    if (!req.has_param(key)) return true;
    const std::string text = req.get_param_value(key);
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::stoll(text);
    return *out <= max;
}

bool ReadFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The picture's description travels in headers, since the body is the bare PNG. It must not be
// cached, because the same address answers with a different frame each time.
void SendFrame(httplib::Response& res, const EncodedFrame& f) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Frame", std::to_string(f.number));
    res.set_header("X-Exact", f.exact ? "1" : "0");
    res.set_header("X-View", f.input ? "input" : "output");
    res.set_header("X-Version", std::to_string(f.version));
    res.set_header("X-Serial", std::to_string(f.serial));
    res.set_content(f.png, "image/png");
}

// Registers the handlers. They run on the HTTP library's worker threads, several possibly at once,
// and capture c by reference, so c must live until the server has stopped.
void Route(httplib::Server& server, ServeContext& c) {
    // Makes a handler for one built-in page file. It keeps just the pointer, so the text has to be
    // null-terminated and to last as long as the server.
    const auto page = [](const char* text, const char* type) {
        return [text, type](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(text, std::strlen(text), type);
        };
    };
    server.Get("/", page(kWebIndexHtml, "text/html; charset=utf-8"));
    server.Get("/index.html", page(kWebIndexHtml, "text/html; charset=utf-8"));
    server.Get("/app.js", page(kWebAppJs, "text/javascript; charset=utf-8"));
    server.Get("/style.css", page(kWebStyleCss, "text/css; charset=utf-8"));

    server.Get("/api/info", [&c](const httplib::Request&, httplib::Response& res) {
        res.set_content(Text(InfoJson(c)), "application/json");
    });
    server.Get("/api/state", [&c](const httplib::Request& req, httplib::Response& res) {
        long long frame = -1;
        // With an unknown length the bound is 2^30, which still fits the cast to int below.
        if (!ReadNumber(req, "frame", c.frames > 0 ? c.frames - 1 : 1LL << 30, &frame))
            return SendError(res, 400, "frame wants a frame number of the clip");
        res.set_content(Text(StateJson(c, c.mailbox->Settings(), static_cast<int>(frame))), "application/json");
    });
    server.Post("/api/settings", [&c](const httplib::Request& req, httplib::Response& res) {
        SettingsChange change;
        std::string error;
        if (!ParseSettingsChange(req.body, c.params, c.frames, &change, &error)) return SendError(res, 400, error);
        const LiveSettings now = c.mailbox->Change(change, c.defaults);
        // Paused, the command ends at the frame being looked at; playing, it covers the whole
        // clip.
        res.set_content(Text(StateJson(c, now, now.playing ? -1 : now.frame)), "application/json");
    });
    server.Get("/api/frame", [&c](const httplib::Request& req, httplib::Response& res) {
        long long after = 0;
        if (!ReadNumber(req, "after", 1LL << 60, &after)) return SendError(res, 400, "after wants a frame serial");
        EncodedFrame frame;
        // Long poll: the request is parked here until there is a frame to send. If the wait runs
        // out the answer is 204 with no body, and the page can simply ask again.
        if (!c.mailbox->WaitFrame(static_cast<std::uint64_t>(after), kLongPoll, &frame)) {
            res.status = 204;
            return;
        }
        SendFrame(res, frame);
    });
    server.Get("/api/full.png", [&c](const httplib::Request&, httplib::Response& res) {
        EncodedFrame frame;
        // The render thread encodes this one on request. An empty png is its answer before
        // anything has been published.
        if (!c.mailbox->RequestFull(kLongPoll, &frame) || frame.png.empty())
            return SendError(res, 503, "no frame has been rendered yet");
        SendFrame(res, frame);
    });
    server.Get("/api/render", [&c](const httplib::Request&, httplib::Response& res) {
        res.set_content(Text(RenderJson(c.render->Status())), "application/json");
    });
    server.Post("/api/render", [&c](const httplib::Request& req, httplib::Response& res) {
        if (!req.body.empty()) return SendError(res, 400, "a render takes no request body");
        if (!c.render->enabled())
            return SendError(res, 403, "ffrender --serve was started without --out: there is no folder to render into");
        const LiveSettings s = c.mailbox->Settings();
        std::vector<std::string> args = CommandArguments(c.base, c.params, s.values, c.frames - 1);
        // Relies on CommandArguments putting --out and its value last.
        args.resize(args.size() - 2);  // the page's folder replaces the placeholder --out
        // Without a known length there is no count to pass on, so --frames and its value are taken
        // out and the render runs to the end of the input. The pair must be present in args.
        if (c.frames <= 0) {
            const auto frames = std::find(args.begin(), args.end(), "--frames");
            args.erase(frames, frames + 2);
        }
        std::string error;
        // 409, since the request itself is well formed but can't be started now.
        if (!c.render->Start(args, c.frames, HaveFfmpeg(), &error)) return SendError(res, 409, error);
        res.set_content(Text(RenderJson(c.render->Status())), "application/json");
    });
    const auto file = [&c](PageRender::File kind, const char* type) {
        return [&c, kind, type](const httplib::Request& req, httplib::Response& res) {
            // The route patterns bound the digits, four for the id and six for the frame, so stoi
            // can't fail. Just the frame route has a second group; the others must not read
            // matches[2].
            const int id = std::stoi(req.matches[1].str());
            const int frame = kind == PageRender::File::kFrame ? std::stoi(req.matches[2].str()) : 0;
            const std::string path = c.render->PathOf(id, kind, frame);
            std::string bytes;
            if (path.empty() || !ReadFile(path, &bytes)) return SendError(res, 404, "no such file");
            res.set_content(bytes, type);
        };
    };
    server.Get(R"(/renders/(\d{1,4})/frame/(\d{1,6})\.png)", file(PageRender::File::kFrame, "image/png"));
    server.Get(R"(/renders/(\d{1,4})/contact\.png)", file(PageRender::File::kContact, "image/png"));
    server.Get(R"(/renders/(\d{1,4})/render\.mp4)", file(PageRender::File::kVideo, "video/mp4"));

    // Gives JSON to errors raised by the library itself, such as a body over the size limit set in
    // Serve. Answers that already carry a message from SendError are left as they are.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            const std::string text = res.status == 413 ? "the request is too large" : "not found";
            res.set_content(Text(json{{"error", text}}), "application/json");
        }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SendError(res, 500, "the server could not answer this request");
    });
}

// The render thread's loop: renders what the shared settings ask for and publishes frames.
class LiveLoop {
public:
    LiveLoop(LiveRender* live, Mailbox* mailbox, PageRender* render) : live_(live), mailbox_(mailbox), render_(render) {}

    // Returns true when asked to stop and false with *error set on a failure. Each turn takes a
    // fresh copy of the settings and either plays one frame or brings the paused picture up to
    // date.
    bool Run(std::string* error) {
        LiveSettings s = mailbox_->Settings();
        std::uint64_t seenSeek = s.seek;
        if (!live_->Restart(s.values, error)) return false;
        Clock::time_point due = Clock::now();
        while (!gStopSignal && !mailbox_->Stopping()) {
            s = mailbox_->Settings();
            // Comes before the check for a running render, so a full-size image can still be
            // fetched while the preview stands still.
            AnswerFull();
            if (render_->Running()) {  // the page's render has the machine
                // seenSeek is not updated on this path, so a seek made during the render is still
                // noticed afterwards.
                mailbox_->WaitForWork(s.version, std::chrono::milliseconds(200));
                continue;
            }
            live_->Apply(s.values);
            // s.seek differs when the page asked for a jump. Without one, playing goes on from the
            // last rendered frame and ignores s.frame.
            const bool seek = s.seek != seenSeek;
            seenSeek = s.seek;
            if (s.playing) {
                int n = seek ? s.frame : live_->next();
                // Past the end, play starts over at 0 on a fresh instance, so state from the last
                // pass doesn't leak in and the loop's frames are exact again.
                if (live_->frames() > 0 && n >= live_->frames()) n = 0;
                if (n == 0 && !live_->Restart(s.values, error)) return false;
                if (!RenderOrWrap(n, s, error)) return false;
                // Adding the frame period to the due time, rather than to the current time, keeps
                // the average rate right: at 30 fps each step is 33333 microseconds however long
                // the render took.
                due += std::chrono::microseconds(static_cast<long long>(1e6 / live_->fps()));
                const Clock::time_point now = Clock::now();
                // A render that falls behind moves the schedule to now instead of rushing out
                // frames to catch up.
                if (due < now) due = now;
                mailbox_->WaitForWork(s.version, std::chrono::duration_cast<std::chrono::milliseconds>(due - now));
                continue;
            }
            due = Clock::now();
            // Clamped here because the page may ask for a frame past an end that was found later.
            const int target = std::max(0, live_->frames() > 0 ? std::min(s.frame, live_->frames() - 1) : s.frame);
            // Paused, the picture is brought up in two steps: first the wanted frame straight away
            // on the running instance, for a quick answer, then ExactPass if that one isn't exact.
            // Switching between input and output needs no render, just a new publish.
            if (live_->shown() != target || s.values != shownValues_) {
                if (!RenderOrWrap(target, s, error)) return false;
            } else if (s.showInput != shownInput_ || s.version != publishedVersion_) {
                Publish(s);
            }
            if (!shownExact_ && !ExactPass(target, error)) return false;
            // The timeout bounds how long a stop signal goes unseen, as the handler does no more
            // than set a flag.
            mailbox_->WaitForWork(s.version, std::chrono::milliseconds(250));
        }
        return true;
    }

private:
    // A fresh instance rendered from frame 0 up to `target` with the current settings; a
    // change meanwhile stops it (the loop then starts over with the new settings).
    bool ExactPass(int target, std::string* error) {
        // Takes its own copy of the settings, since they may have moved on while the quick frame
        // was rendered.
        const LiveSettings s = mailbox_->Settings();
        if (!live_->Restart(s.values, error)) return false;
        for (int n = 0; n <= target; ++n) {
            // Checked before each frame because the pass costs target + 1 renders. shownExact_
            // stays false when it stops early, so the loop tries again if the picture still needs
            // it.
            if (gStopSignal || mailbox_->Settings().version != s.version) return true;
            AnswerFull();
            // An end of input is no failure: the length is now known, and the loop clamps the
            // target to it on its next turn.
            if (!live_->Render(n, error)) return error->empty() ? live_->Restart(s.values, error) : false;
        }
        shownValues_ = s.values;
        Publish(s);
        return true;
    }

    bool RenderOrWrap(int n, const LiveSettings& s, std::string* error) {
        if (!live_->Render(n, error)) {
            if (!error->empty()) return false;
            // The input ended: its length is known now; start again from the top.
            if (!live_->Restart(s.values, error) || !live_->Render(0, error)) return false;
        }
        Published(s);
        return true;
    }

    void Published(const LiveSettings& s) {
        shownValues_ = s.values;
        Publish(s);
    }

    // Encodes the current frame for the page and keeps a full-size copy with its description.
    // Anything that changes the rendered picture must set shownValues_ first, as the exact flag
    // compares against it.
    void Publish(const LiveSettings& s) {
        EncodedFrame f;
        f.number = live_->shown();
        f.exact = live_->clean() && s.values == shownValues_;
        f.input = s.showInput;
        f.version = s.version;
        const bool ok = s.showInput
                            ? EncodeFrame(live_->input(), live_->inputWidth(), live_->inputHeight(), kPreviewWidth, &f.png)
                            : EncodeFrame(live_->frame(), live_->width(), live_->height(), kPreviewWidth, &f.png);
        // Warned about once; otherwise a failing encoder would print at the frame rate.
        if (!ok && !encodeFailed_) {
            std::fprintf(stderr, "ffrender: warning: a frame could not be encoded for the page\n");
            encodeFailed_ = true;
        }
        // Copied because live_ moves on: during an exact pass its buffer holds in-between frames,
        // while a full-size request must get the picture the page is showing.
        shown_ = s.showInput ? live_->input() : live_->frame();
        shownMeta_ = f;
        shownMeta_.png.clear();
        shownWidth_ = s.showInput ? live_->inputWidth() : live_->width();
        shownHeight_ = s.showInput ? live_->inputHeight() : live_->height();
        shownExact_ = f.exact;
        shownInput_ = s.showInput;
        publishedVersion_ = s.version;
        // Comes last, as it moves f away.
        mailbox_->Publish(std::move(f));
    }

    // Encodes the kept copy at full size without rendering. Called between frames, so a request
    // waits for at most the work in hand. With nothing published yet it answers with an empty png,
    // which the route turns into a 503.
    void AnswerFull() {
        if (!mailbox_->FullWanted()) return;
        EncodedFrame f = shownMeta_;
        if (!shown_.empty()) EncodeFrame(shown_, shownWidth_, shownHeight_, 0, &f.png);
        mailbox_->AnswerFull(std::move(f));
    }

    LiveRender* live_;
    Mailbox* mailbox_;
    PageRender* render_;
    std::vector<float> shownValues_;
    // Set together by Publish and describe the same picture.
    std::vector<std::uint8_t> shown_;  // the published frame at full size, premultiplied GL rows
    EncodedFrame shownMeta_;
    int shownWidth_ = 0, shownHeight_ = 0;
    bool shownExact_ = false, shownInput_ = false, encodeFailed_ = false;
    std::uint64_t publishedVersion_ = 0;
};

}  // namespace

// Returns the process exit code. The calling thread creates the GL context and stays the render
// thread until the stop. Once the plugin is loaded, each way out has to deinitialise it, after
// live.Release() where live exists.
int Serve(const Options& o) {
    ListenAddress address;
    std::string error;
    if (!o.listen.empty() && !ParseListenAddress(o.listen, &address, &error)) return Report(kExitUsage, error);

    host::PluginInfo info;
    std::unique_ptr<host::Plugin> plugin = LoadEffect(o.plugin, &info, &error);
    if (!plugin) return Report(kExitFailure, error);
    std::vector<host::ParamInfo> params;
    if (!QueryParamsAsHost(*plugin, &params, &error)) {
        plugin->Deinitialise();
        return Report(kExitFailure, error);
    }
    std::vector<std::string> groups;
    // Values are looked up by parameter index while params is a list, so an index beyond the
    // list's size gets no slot.
    std::vector<float> defaults(params.size(), 0.f);
    for (const host::ParamInfo& p : params) {
        groups.push_back(QueryGroup(*plugin, p.index));
        if (p.index < defaults.size()) defaults[p.index] = p.defaultValue;
    }
    LiveSettings initial;
    initial.values = defaults;
    int code = kExitFailure;
    if (!InitialValues(o, params, &initial.values, &code, &error)) {
        plugin->Deinitialise();
        return Report(code, error);
    }
    // Tries the output folder at startup, so that a bad --out ends the program here and not at the
    // first render asked for from the page.
    if (!o.outDir.empty()) {
        WriterConfig probe;
        probe.outDir = o.outDir;
        std::string warning;
        if (!CheckOutputs(probe, std::string(), &error, &warning)) {
            plugin->Deinitialise();
            return Report(kExitFailure, error);
        }
    }

    LiveRender live(o, *plugin, params);
    if (!live.Start(&error)) {
        live.Release();
        plugin->Deinitialise();
        return Report(kExitFailure, error);
    }

    Mailbox mailbox(initial);
    PageRender render(o.outDir);
    ServeContext c{o, info, plugin->path(), params, groups, defaults, {}, live.width(), live.height(),
                   live.frames(), live.fps(), live.description(), &mailbox, &render};
    // The command shown on the page should work from another folder, so program, plugin and input
    // are made absolute. Size, rate and tempo are the options as given, not the values live worked
    // out; a path that wasn't given stays empty.
    c.base.program = ExecutableFolder() + "/ffrender";
#ifdef _WIN32
    c.base.program += ".exe";
#endif
    c.base.plugin = o.plugin.empty() ? std::string() : FullPath(o.plugin);
    c.base.input = o.input.empty() ? std::string() : FullPath(o.input);
    c.base.width = o.width;
    c.base.height = o.height;
    c.base.fps = o.fps;
    c.base.bpm = o.bpm;

    httplib::Server server;
    server.set_payload_max_length(kMaxRequestBytes);
    // The library's default lets a second server share a busy port (SO_REUSEPORT): a port
    // in use must be refused instead.
    server.set_socket_options([](socket_t sock) {
        // On Windows SO_REUSEADDR would itself allow sharing a port, so exclusive use is asked
        // for. Elsewhere it just lets a restarted server take a port whose old connections are
        // still winding down.
        int yes = 1;
#ifdef _WIN32
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, static_cast<socklen_t>(sizeof yes));
#endif
    });
    Route(server, c);
    int port = address.port;
    // Bound on this thread, before the listener starts, so a failure can become the exit code. For
    // port 0 the system picks one and port receives it; address.port keeps what was asked, for the
    // message below.
    const bool bound = port == 0 ? (port = server.bind_to_any_port(address.host)) > 0
                                 : server.bind_to_port(address.host, port);
    if (!bound) {
        live.Release();
        plugin->Deinitialise();
        return Report(kExitFailure, "port " + std::to_string(address.port) + " on " + address.host +
                                        " is in use or cannot be opened; --listen " + address.host +
                                        ":0 picks a free one");
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::thread listener([&server] { server.listen_after_bind(); });

    const bool ipv6 = address.host.find(':') != std::string::npos;
    if (!IsLoopback(address.host))
        std::fprintf(stderr, "ffrender: warning: listening on %s: anyone on the network can reach this page\n",
                     address.host.c_str());
    if (!o.quiet)
        std::fprintf(stderr, "ffrender: %s through %s (%s), %s\n", live.description().c_str(), info.name.c_str(),
                     plugin->path().c_str(), live.version().c_str());
    std::printf("ffrender: serving http://%s%s%s:%d/ (Ctrl-C stops)\n", ipv6 ? "[" : "",
                address.host == "0.0.0.0" ? "127.0.0.1" : address.host.c_str(), ipv6 ? "]" : "", port);
    // stdout is buffered when piped; flushing lets a calling script read the address right away.
    std::fflush(stdout);

    LiveLoop loop(&live, &mailbox, &render);
    std::string renderError;
    const bool ok = loop.Run(&renderError);

    // The mailbox stops first because handlers may be waiting in it, and the listener thread can't
    // finish before they do. The page render is joined after that, when no request can start
    // another. The GL objects go before the plugin they came from.
    mailbox.Stop();
    server.stop();
    listener.join();
    render.Join();
    live.Release();
    plugin->Deinitialise();
    if (!ok) return Report(kExitFailure, renderError);
    if (!o.quiet) std::fprintf(stderr, "ffrender: stopped\n");
    return 0;
}

}  // namespace ffrender
