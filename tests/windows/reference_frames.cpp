// vey_reference_frames render PLUGIN OUTDIR
//     Renders the reference configurations through the plugin's plugMain (built-in keyed
//     performer, fixed clock and beat) and writes each one's last frame as OUTDIR/NAME.pam.
// vey_reference_frames compare DIR_A DIR_B TOLERANCE
//     Prints the largest per-channel difference of every configuration between two renders
//     (say, the Linux plugin's and the Windows DLL's) and fails when one exceeds TOLERANCE
//     or a frame is missing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ffrender/demo.h"
#include "tools/host/host.h"

namespace {

// Both modes rest on these values: Compare rejects a pair of frames whose sizes differ, so after a
// change here both folders have to be rendered again.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFrames = 12;  // enough for the motion and debris passes to act
constexpr double kFps = 30.0;
constexpr float kBpm = 124.f;

struct Setting {
    const char* param;
    const char* value;  // an option label or a number
};

// The name doubles as the file stem: Render writes NAME.pam and Compare looks for the same
// NAME.pam in both folders.
struct Configuration {
    const char* name;
    std::vector<Setting> settings;
};

// Render and Compare walk this one table, so an entry added or renamed here shows as missing in
// folders rendered earlier. Files in a folder that match no entry are ignored.
const std::vector<Configuration>& Configurations() {
    static const std::vector<Configuration> table = {
        {"defaults", {}},
        {"person", {{"Scope", "Person"}}},
        {"studio3d", {{"Scope", "Person"}, {"Studio_3D", "1"}, {"Volume_3D", "0.5"}}},
        {"motion", {{"Scope", "Person"}, {"Motion_Mode", "Motion"}}},
        {"debris", {{"Scope", "Person"}, {"Material", "Sparks"}, {"Debris", "1"}}},
        {"scale50", {{"Scope", "Person"}, {"Render_Scale", "50%"}}},
    };
    return table;
}

// Labels are tried first and give their index as the value; only then is the text read as a
// number. "50%" therefore has to match a label, since strtof would stop at the '%' and the text be
// refused, while "0.5" passes as a number. Empty text matching no label is refused too. On a
// refusal *value may already be overwritten.
bool ParamValue(const host::ParamInfo& p, const std::string& text, float* value) {
    for (size_t i = 0; i < p.labels.size(); ++i)
        if (p.labels[i] == text) {
            *value = static_cast<float>(i);
            return true;
        }
    char* end = nullptr;
    *value = std::strtof(text.c_str(), &end);
    return end && *end == '\0' && end != text.c_str();
}

// Rows bottom to top, as GL reads them; PAM keeps them top to bottom.
bool WritePam(const std::string& path, const std::vector<std::uint8_t>& rgba, int w, int h) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const size_t row = static_cast<size_t>(w) * 4;
    // The last row in memory goes out first: at 320x180 a row is 1280 bytes, so writing starts at
    // byte 229120 and ends with the row at 0.
    for (int y = h - 1; y >= 0; --y) out.write(reinterpret_cast<const char*>(&rgba[row * y]), static_cast<std::streamsize>(row));
    return static_cast<bool>(out);
}

// Reads the layout WritePam produces and takes four channels for granted. Rows stay top to bottom
// as in the file, which suits Compare because both sides are read alike.
bool ReadPam(const std::string& path, std::vector<std::uint8_t>* rgba, int* w, int* h) {
    std::ifstream in(path, std::ios::binary);
    std::string word;
    *w = *h = 0;
    while (in >> word && word != "ENDHDR") {
        if (word == "WIDTH") in >> *w;
        if (word == "HEIGHT") in >> *h;
    }
    // Extraction stops right after ENDHDR, so the newline must be eaten here or every pixel byte
    // would be shifted by one. If ENDHDR never came, the stream has already failed and the next
    // test returns false.
    in.get();
    if (!in || *w <= 0 || *h <= 0) return false;
    rgba->resize(static_cast<size_t>(*w) * *h * 4);
    // A file shorter than its header promises sets the fail state, so a truncated frame counts as
    // unreadable.
    in.read(reinterpret_cast<char*>(rgba->data()), static_cast<std::streamsize>(rgba->size()));
    return static_cast<bool>(in);
}

int Render(const std::string& pluginPath, const std::string& outDir) {
    // Frames follow the host's clock, not the wall clock, so every render of them is the same.
#if defined(_WIN32)
    _putenv("FX_DEMO_CLOCK=1");
#else
    setenv("FX_DEMO_CLOCK", "1", 1);
#endif
    std::string error;
    auto context = host::GLContext::Create(&error);
    if (!context) {
        std::fprintf(stderr, "vey_reference_frames: %s\n", error.c_str());
        return 1;
    }
    // Declared after the context, so the plugin is destroyed before it on every return path.
    auto plugin = host::Plugin::Load(pluginPath, &error);
    if (!plugin || !plugin->Initialise()) {
        std::fprintf(stderr, "vey_reference_frames: %s\n", plugin ? "the plugin refused to initialise" : error.c_str());
        return 1;
    }
    const std::vector<host::ParamInfo> params = plugin->QueryParams();
    std::vector<std::uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
    host::HostTexture input;
    host::HostTarget output;
    if (!output.Create(kWidth, kHeight)) {
        std::fprintf(stderr, "vey_reference_frames: cannot create the output target\n");
        return 1;
    }
    const ffgl::ViewportStruct viewport{0, 0, kWidth, kHeight};
    int failures = 0;
    for (const Configuration& c : Configurations()) {
        auto instance = host::Instance::Create(*plugin, viewport);
        bool ok = static_cast<bool>(instance);
        for (const Setting& s : c.settings) {
            const int index = host::Plugin::FindParam(params, s.param);
            float value = 0.f;
            // The order of the tests matters: a missing instance or an unknown parameter (negative
            // index) stops the chain before either is used.
            if (!ok || index < 0 || !ParamValue(params[static_cast<size_t>(index)], s.value, &value) ||
                !instance->SetParam(static_cast<unsigned>(index), value)) {
                std::fprintf(stderr, "vey_reference_frames: %s: cannot set %s=%s\n", c.name, s.param, s.value);
                ok = false;
            }
        }
        // All frames go through the same instance and target, so the earlier ones only build up
        // state and the last is what gets read back.
        for (int f = 0; ok && f < kFrames; ++f) {
            const double seconds = f / kFps;
            ffrender::DrawDemoFrame(seconds, kWidth, kHeight, picture.data());
            input.Upload(picture.data(), kWidth, kHeight);
            instance->SetTime(seconds);
            const double beats = seconds * kBpm / 60.0;
            // The phase is the fraction of a four-beat bar: frame 11 is at 0.367 s, about 0.758
            // beats, which gives 0.189.
            instance->SetBeat(kBpm, static_cast<float>(beats / 4.0 - static_cast<int>(beats / 4.0)));
            ok = instance->Process(input, output, viewport);
        }
        const std::string path = outDir + "/" + c.name + ".pam";
        ok = ok && WritePam(path, output.Read(), kWidth, kHeight);
        std::printf("%-10s %s\n", c.name, ok ? path.c_str() : "FAILED");
        failures += ok ? 0 : 1;
        instance.reset();
    }
    // The texture and target are released by hand while the GL context still exists.
    input.Release();
    output.Release();
    plugin->Deinitialise();
    return failures ? 1 : 0;
}

int Compare(const std::string& a, const std::string& b, int tolerance) {
    int failures = 0;
    std::printf("%-10s %8s %16s\n", "frame", "max diff", "pixels differing");
    for (const Configuration& c : Configurations()) {
        std::vector<std::uint8_t> pa, pb;
        int wa = 0, ha = 0, wb = 0, hb = 0;
        const std::string name = std::string(c.name) + ".pam";
        // Equal sizes also guarantee buffers of equal length, which the pixel loop relies on when
        // it indexes both with one counter.
        if (!ReadPam(a + "/" + name, &pa, &wa, &ha) || !ReadPam(b + "/" + name, &pb, &wb, &hb) || wa != wb || ha != hb) {
            std::printf("%-10s missing or of different sizes\n", c.name);
            ++failures;
            continue;
        }
        int largest = 0;
        size_t differing = 0;
        for (size_t i = 0; i < pa.size(); i += 4) {
            int pixel = 0;
            // A pixel's difference is that of its worst channel, alpha included: (10,20,30,255)
            // against (12,20,27,255) gives 3. It counts as differing even when within the
            // tolerance.
            for (size_t k = 0; k < 4; ++k) pixel = std::max(pixel, std::abs(int(pa[i + k]) - int(pb[i + k])));
            largest = std::max(largest, pixel);
            differing += pixel ? 1 : 0;
        }
        // The limit is inclusive: with a tolerance of 2, a difference of 2 passes and 3 fails.
        const bool ok = largest <= tolerance;
        std::printf("%-10s %8d %16zu%s\n", c.name, largest, differing, ok ? "" : "  EXCEEDS TOLERANCE");
        failures += ok ? 0 : 1;
    }
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "render") return Render(args[1], args[2]);
    // A TOLERANCE that is not a number reads as 0, so only identical frames pass.
    if (args.size() == 4 && args[0] == "compare") return Compare(args[1], args[2], std::atoi(args[3].c_str()));
    std::fprintf(stderr,
                 "usage: vey_reference_frames render PLUGIN OUTDIR\n"
                 "       vey_reference_frames compare DIR_A DIR_B TOLERANCE\n");
    // Bad usage returns 2, apart from the 1 that Render and Compare return on failure.
    return 2;
}
