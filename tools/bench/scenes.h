// The configurations the benchmark times and the reference frames pin down, and a scene that
// renders one of them from the built-in demo performer with a fixed clock, so every run of it
// feeds the plugin the same inputs in the same order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/host.h"

namespace bench {

struct Setting {
    const char* param;  // parameter name
    float value;        // real units for a range, label index for an option
};

struct Configuration {
    const char* name;  // short, file-name safe
    std::vector<Setting> settings;
};

// Defaults, the keyed subject, the 3D looks, motion, debris and the reduced render scale.
const std::vector<Configuration>& Configurations();
const Configuration* FindConfiguration(const std::string& name);

// Wall and process CPU time of one span; the CPU figure includes the software renderer's
// threads, so it holds still when other processes share the cores and wall time does not.
struct Span {
    double wallMs = 0.0;
    double cpuMs = 0.0;
};

class Stopwatch {
public:
    Stopwatch() { Restart(); }
    void Restart();
    Span Elapsed() const;

private:
    double wall_ = 0.0, cpu_ = 0.0;
};

// Host seconds of frame `frame`: a steady 30 frames per second from one second on.
double FrameSeconds(int frame);

// One instance of a plugin at a fixed size, fed the demo performer frame by frame.
class Scene {
public:
    // Returns null (and fills *error) when the instance cannot be created or a setting names
    // no parameter of the plugin; a null configuration keeps the plugin's defaults. With
    // `instantiation`, the instantiation request alone (the plugin's GL set-up) is timed to the
    // GPU's finish.
    static std::unique_ptr<Scene> Create(const host::Plugin& plugin, const Configuration* configuration, int w, int h,
                                         std::string* error, Span* instantiation = nullptr);
    ~Scene();  // the creating context must be current

    // Uploads the performer at the frame's time and processes it into the output target.
    bool Render(int frame) { return Prepare(frame) && Process(); }
    // The two halves of Render, so that a benchmark can time the processing alone.
    bool Prepare(int frame);
    bool Process();
    // The output as premultiplied RGBA8, rows bottom to top.
    std::vector<std::uint8_t> Read() const { return output_.Read(); }
    host::Instance& instance() { return *instance_; }

private:
    Scene() = default;
    std::unique_ptr<host::Instance> instance_;
    host::HostTexture input_;
    host::HostTarget output_;
    std::vector<std::uint8_t> picture_;
    int width_ = 0, height_ = 0;
};

}  // namespace bench
