/*
 * Turns the command line into an Options or one error message. ParseCommandLine matches each
 * argument against two tables: kFlags sets a bool member, while the setters in kValueOptions parse
 * and store a value. A setter judges its own value alone; rules between options wait for
 * CheckCombination after the last argument, so the order of options does not matter there. The
 * first failure fills the error string and stops the parse, and by then Options may be partly
 * filled, so it is usable only after success.
 */
#include "tools/ffrender/cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/ffrender/serve_request.h"
#include "tools/ffrender/video_io.h"

namespace ffrender {
namespace {

constexpr int kMaxSide = 16384;

// Blank text gives an empty string. A carriage return is dropped at the end only, so "Hue\r" from
// a line with CRLF ending becomes "Hue".
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values, which bytes above 127 have where char is signed;
    // hence the cast through unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The whole text has to be a decimal integer: "12abc" fails because parsing stops before the end.
// On failure *out keeps its value.
bool ParseInt(const std::string& text, int* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise be
    // taken for this call's.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Where long has 64 bits, a value too big for int raises no error, so the range is compared as
    // well; where it has 32 bits, errno reports the overflow.
    if (errno != 0 || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
    *out = static_cast<int>(v);
    return true;
}

// Like ParseInt, but for real numbers. strtod also reads "inf" and "nan", which the isfinite test
// turns away so that later range checks deal with ordinary numbers.
bool ParseNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Splits at the first x: "640x360" gives 640 and 360, while "640x360x2" fails because "360x2" is
// no integer. The sides are written before their range is checked, so they count only when the
// result is true.
bool ParseSize(const std::string& text, int* w, int* h) {
    const size_t x = text.find_first_of("xX");
    return x != std::string::npos && ParseInt(text.substr(0, x), w) && ParseInt(text.substr(x + 1), h) && *w > 0 &&
           *h > 0 && *w <= kMaxSide && *h <= kMaxSide;
}

// The options that take a value, with what each does to Options.
using Setter = bool (*)(const std::string& value, Options* o, std::string* error);

// The setter is a plain function pointer, so the lambdas in the table must not capture anything;
// what they need arrives as arguments.
struct ValueOption {
    const char* name;
    Setter set;
};

// Always returns false, so a setter can end in "condition || Fail(...)" and a parser in "return
// Fail(...)".
bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

// When an option is repeated, --param, --preset and --sweep add to a list in command-line order;
// the others overwrite the earlier value.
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
         // Only the form is checked. Whether the plugin has such a parameter cannot be known yet,
         // since no plugin is loaded during parsing.
         if (!SplitAssignment(v, &pair)) return Fail(e, "--param wants NAME=VALUE, not \"" + v + "\"");
         o->params.push_back(pair);
         return true;
     }},
    {"--preset",
     [](const std::string& v, Options* o, std::string*) {
         o->presets.push_back(v);
         return true;
     }},
    {"--sweep",
     [](const std::string& v, Options* o, std::string* e) {
         // Parsed into a local first, so a malformed sweep adds nothing to the list.
         SweepSpec spec;
         if (!ParseSweep(v, &spec, e)) return false;
         o->sweeps.push_back(spec);
         // Tested after the push, so the list may hold exactly kMaxSweeps entries and the next one
         // is refused.
         return o->sweeps.size() <= static_cast<size_t>(kMaxSweeps) ||
                Fail(e, "at most two --sweep options (a row of values, or a grid)");
     }},
    {"--moments", [](const std::string& v, Options* o, std::string* e) { return ParseMoments(v, &o->moments, e); }},
    {"--crop", [](const std::string& v, Options* o, std::string* e) { return ParseCrop(v, &o->crop, e); }},
    {"--distinct",
     [](const std::string& v, Options* o, std::string* e) {
         // Two 8-bit levels differ by at most 255, so a larger threshold could never be met. Zero
         // is refused, which lets CheckCombination take a value above 0 to mean that the option
         // was given.
         return (ParseNumber(v, &o->distinct) && o->distinct > 0.0 && o->distinct <= 255.0) ||
                Fail(e, "--distinct wants a mean difference in levels, above 0 and at most 255, not \"" + v + "\"");
     }},
    {"--out",
     [](const std::string& v, Options* o, std::string*) {
         o->outDir = v;
         return true;
     }},
    {"--video",
     [](const std::string& v, Options* o, std::string* e) {
         o->video = v;
         // Judges the name alone; nothing is opened or written here.
         return VideoWriter::SupportedExtension(v) ||
                Fail(e, "--video writes .mp4 (H.264) or .gif; \"" + v + "\" has neither extension");
     }},
    {"--listen",
     [](const std::string& v, Options* o, std::string* e) {
         // The parsed address is dropped: parsing serves to report a bad one at once, and Options
         // keeps the text.
         ListenAddress address;
         o->listen = v;
         return ParseListenAddress(v, &address, e);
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

// A pointer to member lets one loop set whichever bool the name stands for, so a new flag needs
// only a table row.
struct FlagOption {
    const char* name;
    bool Options::*flag;
};

const FlagOption kFlags[] = {
    {"--list", &Options::list},
    {"--quiet", &Options::quiet},
    {"--discard", &Options::discard},
    {"--overwrite", &Options::overwrite},
    {"-y", &Options::overwrite},
    {"--live-clock", &Options::liveClock},
    {"--help", &Options::help},
    {"--serve", &Options::serve},
    {"-h", &Options::help},
};

// Ignores case, so "sheet.PNG" counts. Requiring more than four characters keeps size() - 4 from
// wrapping on short paths and leaves a bare ".png" out.
bool EndsWithPng(const std::string& path) {
    return path.size() > 4 && Lower(path.substr(path.size() - 4)) == ".png";
}

// Combinations that cannot be rendered, found before anything is loaded or drawn.
bool CheckCombination(const Options& o, std::string* error) {
    // These two only print, so no output is demanded and conflicts among the other options do not
    // matter.
    if (o.help || o.list) return true;
    // Decided before the output tests below, because the page can run without --out or --video.
    if (o.serve) {
        if (!o.sweeps.empty() || !o.video.empty() || o.discard)
            return Fail(error, "--serve shows one live picture; --sweep, --video and --discard cannot go with it");
        if (EndsWithPng(o.outDir))
            return Fail(error, "--out is a folder for the page's renders; \"" + o.outDir + "\" names a .png file");
        return true;
    }
    // Only reached without --serve, so an address given here would have no use.
    if (!o.listen.empty()) return Fail(error, "--listen goes with --serve");
    if (o.discard && (!o.outDir.empty() || !o.video.empty()))
        return Fail(error, "--discard writes nothing; it cannot go with --out or --video");
    // True when any option that only affects a sweep's sheet was given; a crop of the whole output
    // counts as none.
    const bool sweepOnly = !o.moments.empty() || !o.crop.Whole() || o.distinct > 0.0;
    if (o.sweeps.empty() && sweepOnly)
        return Fail(error, "--moments, --crop and --distinct shape a sweep's sheet; they need --sweep");
    // Sweeps return from this block, because the folder test after it would refuse the .png path
    // that a sweep may take.
    if (!o.sweeps.empty()) {
        if (o.sweeps.size() == 2 && !o.moments.empty())
            return Fail(error, "--moments goes with one --sweep (values down, moments across), not a grid");
        // Both would fix the last frame: --moments 10,20,30 already means rendering up to frame
        // 30.
        if (o.frames > 0 && !o.moments.empty())
            return Fail(error, "--moments sets how far a sweep renders; leave out --frames");
        if (!o.video.empty()) return Fail(error, "--sweep writes one picture; --video cannot go with it");
        // --discard is enough here, since a sweep may be run without keeping its sheet.
        if (o.outDir.empty() && !o.discard)
            return Fail(error, "--sweep needs --out FILE.png (or a folder, where it writes sweep.png)");
        // Compares spelling without case, so "Hue" and "hue" clash.
        if (o.sweeps.size() == 2 && Lower(o.sweeps[0].name) == Lower(o.sweeps[1].name))
            return Fail(error, "the two --sweep options name the same parameter");
        return true;
    }
    if (EndsWithPng(o.outDir))
        return Fail(error, "--out is a folder for the frames; \"" + o.outDir + "\" names a .png file");
    if (o.outDir.empty() && o.video.empty() && !o.discard)
        return Fail(error,
                    "nothing to write: give --out DIR (PNG frames and contact.png) and/or --video FILE, "
                    "e.g. --out out/render (or --discard to render without writing)");
    return true;
}

}  // namespace

// "Hue=0..1:5" gives the name Hue, from "0", to "1" and count 5. The ends stay text because for an
// option they are labels, not numbers. *out is written only on success.
bool ParseSweep(const std::string& text, SweepSpec* out, std::string* error) {
    const std::string usage =
        "--sweep wants NAME[:N] or NAME=FROM..TO[:N], e.g. Hue=0..1:5, not \"" + text + "\"";
    SweepSpec spec;
    std::string rest = text;
    // The count is cut off first, at the last colon, so "Mode=a:b..c:3" keeps "a:b" as its start.
    // Whatever follows the last colon must be an integer; with no colon the count keeps its
    // default.
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
        if (!ParseInt(Trim(rest.substr(colon + 1)), &spec.count)) return Fail(error, usage);
        if (spec.count < kMinSweepValues || spec.count > kMaxSweepValues)
            return Fail(error, "--sweep takes " + std::to_string(kMinSweepValues) + " to " +
                                   std::to_string(kMaxSweepValues) + " values, not " + std::to_string(spec.count));
        rest = rest.substr(0, colon);
    }
    const size_t eq = rest.find('=');
    // Without an equals sign eq is npos, and substr then takes the whole text as the name.
    spec.name = Trim(rest.substr(0, eq));
    if (spec.name.empty()) return Fail(error, usage);
    if (eq != std::string::npos) {
        const std::string range = rest.substr(eq + 1);
        // Single decimal points do not match: "0.5..1.5" splits into "0.5" and "1.5".
        const size_t dots = range.find("..");
        if (dots == std::string::npos) return Fail(error, usage);
        spec.from = Trim(range.substr(0, dots));
        spec.to = Trim(range.substr(dots + 2));
        // An open end such as "0.." is refused; only leaving out the equals sign as well asks for
        // the whole range.
        if (spec.from.empty() || spec.to.empty()) return Fail(error, usage);
    }
    *out = spec;
    return true;
}

// Collects into a local list and copies it out at the end, so a failed parse leaves the caller's
// moments as they were.
bool ParseMoments(const std::string& text, std::vector<int>* out, std::string* error) {
    const std::string usage = "--moments wants frame numbers separated by commas, e.g. 10,20,30, not \"" + text + "\"";
    std::vector<int> frames;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        int frame = 0;
        // For the last item comma is npos and the length is huge, which substr cuts to the rest of
        // the text. An empty item, as in "10,,20" or "10,", fails in ParseInt.
        if (!ParseInt(Trim(text.substr(start, comma - start)), &frame) || frame < 0) return Fail(error, usage);
        frames.push_back(frame);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Sorting puts equal frames side by side for the duplicate test and also gives callers
    // ascending order: "30,10,20" becomes 10, 20, 30.
    std::sort(frames.begin(), frames.end());
    if (std::adjacent_find(frames.begin(), frames.end()) != frames.end())
        return Fail(error, "--moments names a frame twice in \"" + text + "\"");
    if (frames.size() > static_cast<size_t>(kMaxSweepMoments))
        return Fail(error, "--moments takes at most " + std::to_string(kMaxSweepMoments) + " frames, not " +
                               std::to_string(frames.size()));
    *out = frames;
    return true;
}

// Reads exactly four numbers and checks that the rectangle lies within the unit square before
// storing it.
bool ParseCrop(const std::string& text, CropRect* out, std::string* error) {
    double v[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        // A comma must be missing after the fourth number and only there, so both three and five
        // numbers fail at this test.
        if ((comma == std::string::npos) != (i == 3) || !ParseNumber(Trim(text.substr(start, comma - start)), &v[i]))
            return Fail(error, "--crop wants X,Y,W,H in fractions of the output, e.g. 0.25,0.1,0.5,0.5, not \"" +
                                   text + "\"");
        // After the last number comma is npos and this wraps to 0, which is never used because the
        // loop ends.
        start = comma + 1;
    }
    constexpr double kSlack = 1e-9;  // 0.1 + 0.9 is not quite 1 in binary
    // The slack lets through a sum that rounding pushed just above 1. The stored width and height
    // are then cut to 1 - X and 1 - Y, so the excess does not reach the caller.
    if (v[0] < 0.0 || v[1] < 0.0 || v[2] <= 0.0 || v[3] <= 0.0 || v[0] + v[2] > 1.0 + kSlack ||
        v[1] + v[3] > 1.0 + kSlack)
        return Fail(error, "--crop " + text + " is not inside the output (X,Y from 0, W,H above 0, X+W and Y+H at most 1)");
    *out = {v[0], v[1], std::min(v[2], 1.0 - v[0]), std::min(v[3], 1.0 - v[1])};
    return true;
}

// "out/a.png" is used as it is, while "out/a" becomes "out/a/sweep.png".
std::string SweepSheetPath(const std::string& out) { return EndsWithPng(out) ? out : out + "/sweep.png"; }

// Splits at the last equals sign, so a name may contain one but a value may not: "a=b=c" gives
// "a=b" and "c".
bool SplitAssignment(const std::string& text, std::pair<std::string, std::string>* out) {
    const size_t eq = text.rfind('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
    out->first = Trim(text.substr(0, eq));
    out->second = Trim(text.substr(eq + 1));
    // Tested again after trimming, since " =1" passes the first check with a name of blanks only.
    // *out has been written by then, so it counts only when the result is true.
    return !out->first.empty() && !out->second.empty();
}

// Starts at 1 because argv[0] is the program. There are no positional arguments: a bare word
// matches neither table and is reported as an unknown option.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        bool inlineValue = false;
        const size_t eq = arg.find('=');
        // Splits at the first equals sign, so "--param=Hue=0.5" gives the option --param and the
        // value "Hue=0.5". Short options are not split, which makes "-y=1" unknown.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        bool known = false;
        // Neither loop stops at a match, which relies on each name appearing once across the two
        // tables; a repeated value option would consume a second argument.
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
                // Advancing i here keeps the outer loop from reading the value as an option of its
                // own.
                value = argv[++i];
            }
            if (!o.set(value, options, error)) return false;
            known = true;
        }
        if (!known) return Fail(error, "unknown option \"" + arg + "\" (ffrender --help lists the options)");
    }
    // Needs the complete set: --sweep may come after the --crop that depends on it.
    return CheckCombination(*options, error);
}

// The raw string starts right after its opening parenthesis, so no blank line is printed first,
// and it would end early at a closing parenthesis followed by a double quote. Its numbers are
// plain text: changing a default or a limit in the code means changing it here too.
std::string UsageText() {
    return R"(Usage: ffrender [options] --out DIR | --video FILE | --sweep ... --out FILE.png
Renders footage through an FFGL 2.x effect plugin, headless, the way a VJ host does.

Settings that show the columns of Vey Dezuvur:
  keyed clip (transparent background)   --param Scope=Person
  opaque clip (performer on dark)       --param Scope=Person --param "Mask Source=Luma Key"

Input and timing
  --input PATH        a PNG image (held), a folder of PNG frames (by name) or a video
                      (decoded by ffmpeg); without it, the built-in demo performer
  --frames N          frames to render (default: the input's length; 120 for stills and the
                      demo; 30 for a sweep)
  --fps F             frames per second; host time = frame / F (default: the video's, else 30)
  --live-clock        let the plugin's animation follow the wall clock, as in a live host at
                      this render speed (default: it follows frame / F, so renders repeat)
  --bpm B             tempo sent every frame with bar phase fract(time x B / 240) (default 120)
  --size WxH          output size (default: the input's, 640x360 for the demo; for a sweep
                      the size of its cells)

Plugin and parameters
  --plugin PATH       the plugin (default: VeyDezuvur beside ffrender)
  --param NAME=VALUE  set a parameter by name or display name; VALUE is a number or, for an
                      option, its label (repeatable; applied after presets)
  --preset FILE       NAME=VALUE lines ('#' starts a comment)
  --list              show the plugin and its parameters, then stop

Output (one of --out, --video, --discard is needed)
  --out DIR           numbered PNG frames (straight alpha) and contact.png
  --video FILE        also an H.264 .mp4 or a .gif through ffmpeg
  --discard           render and write nothing (to time a render)
  -y, --overwrite     replace an earlier render's frames, contact sheet, video or sheet
  --background B      what the video and the sheets show behind: black (default) or checker
  --quiet             no progress, hints or summary

Live page
  --serve             a local web page to tune the effect on the input, live; with --out DIR
                      its Render button writes renders into DIR
  --listen ADDR:PORT  where --serve listens (default 127.0.0.1:8642; port 0: any free port)

Sweep: one picture of the same moment at several values
  --sweep NAME=FROM..TO[:N]   N values (default 5) from FROM to TO; for an option, the
                      labels from FROM to TO. NAME[:N] alone: the whole range, every label.
                      A second --sweep makes a grid. Each value is rendered from frame 0 to
                      the last of --frames, which is the frame shown; --out FILE.png (or a
                      folder, where it writes sweep.png). Without --size each cell is
                      rendered at the size it is shown (at most 240 pixels wide or high)
  --moments F1,F2,..  show these frames of each value: values down, moments across
  --crop X,Y,W,H      show this part of each cell (fractions of the output from the top
                      left); without --size the render grows so the part fills the cell
  --distinct D        fail when two neighbouring values' cells differ by less than D levels
                      (mean absolute difference, 0..255; the sheet is still written)

Exit status: 0 done, 1 failure, 2 usage error.
)";
}

}  // namespace ffrender
