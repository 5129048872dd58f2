// In-process probes of the analysis passes: a test effect built on FXBase like any effect,
// whose body writes one pipeline field into fragColor, driven frame by frame into a float
// target so signed and fractional values come back unclamped.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/fx_base.h"
#include "tools/host/host.h"

namespace probe {

// Bodies that show one field at the visible-picture coordinate of each output pixel.
extern const char kFieldBody[];      // field(uv): r mask, g soft, b wide, a luma
extern const char kMotionBody[];     // motionAt(uv)
extern const char kPhysicsBody[];    // bodyVel(uv) in rg, inertiaD(uv) in ba
extern const char kRevealBody[];     // revealField at the input-texture coordinate
extern const char kInputBody[];      // srcPM(uv): the frame input as the effect sees it
extern const char kBeatBody[];       // beatClock in r
extern const char kDisplacedBody[];  // the inertia ride's displacement (uv units) in rg, fxInertiaPre in b
extern const char kSolidBlueBody[];  // opaque blue everywhere

class ProbeEffect : public FXBase {
public:
    explicit ProbeEffect(const std::string& body, int maskPreset = 0) { SetupEffect(body, 0, 0, maskPreset); }
    using FXBase::fieldHeight;
    using FXBase::motionFieldTarget;
};

using Texel = std::array<float, 4>;

// Premultiplied RGBA8 pictures, rows bottom to top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    static Picture Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    // An opaque ellipse with an antialiased edge on a transparent background; centre and radii in uv.
    static Picture Figure(int w, int h, float cx, float cy, float rx, float ry);
    void Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    Texel At(int x, int y) const;  // as floats 0..1
};

// One probe instance with its input texture and its float output. GL objects go only through
// Release(), with the creating context current.
class Probe {
public:
    Probe() = default;
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Instantiates with the plugin viewport (0, 0, width, height); frames render into an
    // RGBA32F output of outputWidth × outputHeight (default: the viewport size).
    ::testing::AssertionResult Create(const std::string& body, int width, int height, int maskPreset = 0);
    void Release();
    ProbeEffect& effect() { return *effect_; }

    void SetParam(const char* name, float value);
    // The host viewport of the following frames. The output (default: the viewport's size) sees
    // the part of the viewport that falls on it, so a very large viewport, placed with a
    // negative origin, costs only the output's pixels.
    void SetHostViewport(int width, int height, int outputWidth = 0, int outputHeight = 0, int x = 0, int y = 0);

    // The hardware size of the input texture from the next frame on (0: the picture's size).
    void SetInputHardwareSize(int width, int height) {
        hardwareWidth_ = width;
        hardwareHeight_ = height;
    }

    // One processing call at host time t: success, and no GL error on the way.
    ::testing::AssertionResult Frame(const Picture& picture, double t);
    // The same call, returning the plugin's result code instead of judging it.
    ffgl::FFUInt32 FrameRaw(const Picture& picture, double t);

    int outputWidth() const { return outputWidth_; }
    int outputHeight() const { return outputHeight_; }
    Texel At(int x, int y) const;
    // The output pixel that covers (u, v) of the host viewport.
    Texel AtUV(float u, float v) const;
    // Largest |channel| over the whole output.
    float MaxAbs(int channel) const;
    const std::vector<float>& pixels() const { return pixels_; }

private:
    void EnsureOutput();
    void ReadOutput();

    std::unique_ptr<ProbeEffect> effect_;
    host::HostTexture input_;
    GLuint outputTexture_ = 0, outputFramebuffer_ = 0;
    int viewportX_ = 0, viewportY_ = 0, viewportWidth_ = 0, viewportHeight_ = 0;
    int outputWidth_ = 0, outputHeight_ = 0;
    int allocatedWidth_ = 0, allocatedHeight_ = 0;
    int hardwareWidth_ = 0, hardwareHeight_ = 0;
    std::vector<float> pixels_;
};

// A test with a current GL context; any GL error left at the end fails the test. Probes made
// here are released, with the context current, when the test ends.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    Probe& MakeProbe();

    std::unique_ptr<host::GLContext> context_;
    std::vector<std::unique_ptr<Probe>> probes_;
};

}  // namespace probe
