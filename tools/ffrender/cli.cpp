#include "tools/ffrender/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/ffrender/video_io.h"

namespace ffrender {
namespace {

constexpr int kMaxSide = 16384;

bool ParseInt(const std::string& text, int* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
    *out = static_cast<int>(v);
    return true;
}

bool ParseNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool ParseSize(const std::string& text, int* w, int* h) {
    const size_t x = text.find_first_of("xX");
    return x != std::string::npos && ParseInt(text.substr(0, x), w) && ParseInt(text.substr(x + 1), h) && *w > 0 &&
           *h > 0 && *w <= kMaxSide && *h <= kMaxSide;
}

// The options that take a value, with what each does to Options.
using Setter = bool (*)(const std::string& value, Options* o, std::string* error);

struct ValueOption {
    const char* name;
    Setter set;
};

bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

const ValueOption kValueOptions[] = {
    {"--plugin",
     [](const std::string& v, Options* o, std::string*) {
         o->plugin = v;
         return true;
     }},
    {"--input",
     [](const std::string& v, Options* o, std::string*) {
         o->input = v;
         return true;
     }},
    {"--frames",
     [](const std::string& v, Options* o, std::string* e) {
         return (ParseInt(v, &o->frames) && o->frames > 0) ||
                Fail(e, "--frames wants a whole number of frames above 0, not \"" + v + "\"");
     }},
    {"--fps",
     [](const std::string& v, Options* o, std::string* e) {
         return (ParseNumber(v, &o->fps) && o->fps > 0.0) ||
                Fail(e, "--fps wants a frame rate above 0, not \"" + v + "\"");
     }},
    {"--bpm",
     [](const std::string& v, Options* o, std::string* e) {
         return (ParseNumber(v, &o->bpm) && o->bpm > 0.0) || Fail(e, "--bpm wants a tempo above 0, not \"" + v + "\"");
     }},
    {"--size",
     [](const std::string& v, Options* o, std::string* e) {
         return ParseSize(v, &o->width, &o->height) ||
                Fail(e, "--size wants WIDTHxHEIGHT, e.g. 640x360 (1 .. 16384 each), not \"" + v + "\"");
     }},
    {"--param",
     [](const std::string& v, Options* o, std::string* e) {
         std::pair<std::string, std::string> pair;
         if (!SplitAssignment(v, &pair)) return Fail(e, "--param wants NAME=VALUE, not \"" + v + "\"");
         o->params.push_back(pair);
         return true;
     }},
    {"--preset",
     [](const std::string& v, Options* o, std::string*) {
         o->presets.push_back(v);
         return true;
     }},
    {"--out",
     [](const std::string& v, Options* o, std::string*) {
         o->outDir = v;
         return true;
     }},
    {"--video",
     [](const std::string& v, Options* o, std::string* e) {
         o->video = v;
         return VideoWriter::SupportedExtension(v) ||
                Fail(e, "--video writes .mp4 (H.264) or .gif; \"" + v + "\" has neither extension");
     }},
    {"--background",
     [](const std::string& v, Options* o, std::string* e) {
         if (v == "checker")
             o->background = Background::kChecker;
         else if (v == "black")
             o->background = Background::kBlack;
         else
             return Fail(e, "--background is black or checker, not \"" + v + "\"");
         return true;
     }},
};

struct FlagOption {
    const char* name;
    bool Options::*flag;
};

const FlagOption kFlags[] = {
    {"--list", &Options::list},
    {"--quiet", &Options::quiet},
    {"--help", &Options::help},
    {"-h", &Options::help},
};

}  // namespace

bool SplitAssignment(const std::string& text, std::pair<std::string, std::string>* out) {
    const size_t eq = text.rfind('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
    auto trim = [](std::string s) {
        const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    out->first = trim(text.substr(0, eq));
    out->second = trim(text.substr(eq + 1));
    return !out->first.empty() && !out->second.empty();
}

bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        bool inlineValue = false;
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        bool known = false;
        for (const FlagOption& f : kFlags) {
            if (arg != f.name) continue;
            if (inlineValue) return Fail(error, arg + " takes no value");
            options->*f.flag = true;
            known = true;
        }
        for (const ValueOption& o : kValueOptions) {
            if (arg != o.name) continue;
            if (!inlineValue) {
                if (i + 1 >= argc) return Fail(error, arg + " needs a value");
                value = argv[++i];
            }
            if (!o.set(value, options, error)) return false;
            known = true;
        }
        if (!known) return Fail(error, "unknown option \"" + arg + "\" (ffrender --help lists the options)");
    }
    return true;
}

std::string UsageText() {
    return R"(Usage: ffrender [options]
Renders footage through an FFGL 2.x effect plugin, headless, the way a VJ host does.

Input and timing
  --input PATH        a PNG image (held), a folder of PNG frames (by name) or a video
                      (decoded by ffmpeg); without it, the built-in demo performer
  --frames N          frames to render (default: the input's length; 120 for stills and the demo)
  --fps F             frames per second; host time = frame / F (default: the video's, else 30)
  --bpm B             tempo sent every frame with bar phase fract(time x B / 240) (default 120)
  --size WxH          output size (default: the input's, 640x360 for the demo)

Plugin and parameters
  --plugin PATH       the plugin (default: VeyDezuvur beside ffrender)
  --param NAME=VALUE  set a parameter by name or display name; VALUE is a number or, for an
                      option, its label (repeatable; applied after presets)
  --preset FILE       NAME=VALUE lines ('#' starts a comment)
  --list              show the plugin and its parameters, then stop

Output
  --out DIR           numbered PNG frames (straight alpha) and contact.png
  --video FILE        also an H.264 .mp4 or a .gif through ffmpeg
  --background B      what the video and contact sheet show behind: checker (default) or black
  --quiet             no progress

Exit status: 0 done, 1 failure, 2 usage error.
)";
}

}  // namespace ffrender
