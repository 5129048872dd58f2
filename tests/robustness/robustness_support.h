// Helpers shared by the robustness suites: GL object and memory accounting that a long run
// can trust, a float host framebuffer that shows non-finite output, and the feature
// settings every suite drives the plugin through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/gl_fixture.h"

namespace robustness {

// Turns on the context's debug output, so the debug callback the fixture installs hears of
// each GL error as it happens (contexts made without the debug flag start with it off).
void EnableDebugOutput();

// CountGLObjects over every name handed out so far in the current context.
testsupport::GLObjectCounts CountAllGLObjects();
// True when no kind of object has more live names in `now` than in `before`.
bool NoMoreObjects(const testsupport::GLObjectCounts& before, const testsupport::GLObjectCounts& now);

// Heap bytes in use (malloc's own count, or the sanitizer allocator's in sanitized builds).
std::size_t HeapBytesInUse();
// Resident set size of the process.
std::size_t ResidentBytes();
// True in builds where AddressSanitizer keeps freed memory in quarantine.
bool SanitizedBuild();

// A host output framebuffer with an RGBA32F colour buffer: a plugin writing NaN, infinity
// or values outside 0..1 leaves them there for the test to see. Released explicitly.
struct FloatTarget {
    unsigned texture = 0;
    unsigned framebuffer = 0;
    int width = 0, height = 0;
    bool Create(int w, int h);
    void Release();
    // Fills every pixel with `rgba`, then rebinds the framebuffer that was bound before.
    void Fill(const float rgba[4]) const;
    // Pixels of the region (x, y, w, h), RGBA floats, rows bottom to top.
    std::vector<float> Read(int x, int y, int w, int h) const;
    std::vector<float> Read() const { return Read(0, 0, width, height); }
    // The HostTarget view that host::Instance::Process binds.
    host::HostTarget AsHostTarget() const;
};

// Describes the first pixel that is not valid premultiplied colour (a non-finite channel,
// a channel outside 0..1, or a colour channel above alpha); "" when every pixel is valid.
std::string FirstInvalidPixel(const std::vector<float>& rgba, int width);
// The largest alpha of the picture (0 for an empty one).
float MaxAlpha(const std::vector<float>& rgba);

// A named set of parameter values, by parameter name.
struct FeatureSet {
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};
inline void PrintTo(const FeatureSet& set, std::ostream* os) { *os << set.name; }
// The settings every suite runs through: defaults, each output path, and everything on.
const std::vector<FeatureSet>& FeatureSets();
const FeatureSet& Everything();
// Sets every value of `set` on `instance`; false when a name is unknown or a value refused.
bool Apply(host::Instance& instance, const std::vector<host::ParamInfo>& params, const FeatureSet& set);

// A small deterministic generator, so a failing run can be repeated from its seed.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    std::uint32_t Next();
    int Between(int lo, int hi);  // inclusive
    float Unit();                 // 0..1
    bool OneIn(int n) { return Between(0, n - 1) == 0; }

private:
    std::uint64_t state_;
};

}  // namespace robustness
