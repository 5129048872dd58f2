// A host's view of an FFGL 2.x plugin, written from the published request codes and record
// layouts alone: every code is a literal number and every record a literal byte layout in
// abi_host_suite.cpp, so that the suite cannot agree with a mistake in our own FFGL layer.
//
// The suite needs only gtest, a plugMain entry and a current GL context. Loading the library
// and making the context current are the host's: abi_host_headless.cpp defines the hooks
// below over the headless host, and each platform's file instantiates the suite with its
// targets (see abi_host_suite_linux.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace abisuite {

#if defined(_WIN32)
#define ABISUITE_CALL __stdcall
#else
#define ABISUITE_CALL
#endif

// The one 64-bit slot of every argument and result.
union Slot {
    std::uint32_t u32;
    void* pointer;
    std::uint64_t raw;
};
static_assert(sizeof(Slot) == 8, "the slot is 64 bits");

using PlugMain = Slot(ABISUITE_CALL*)(std::uint32_t code, Slot input, void* instance);

// What a plugin should answer.
struct ExpectedParam {
    const char* name;
    const char* displayName;
    const char* group;  // "" when the plugin names no group
    std::uint32_t type;
    float defaultValue, min, max;
    std::vector<const char*> labels;
};

struct ExpectedPlugin {
    std::uint32_t apiMajor, apiMinor;
    const char* id;    // four characters
    const char* name;  // at most 16
    std::uint32_t type;
    std::uint32_t versionMajor, versionMinor;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> capabilities;  // code, answer
    std::vector<ExpectedParam> params;
    std::uint32_t thumbnailWidth, thumbnailHeight;  // 0 × 0: the plugin has none
    // A parameter value under which the output is the input, bit for bit.
    std::uint32_t identityParam;
    float identityValue;
};

const ExpectedPlugin& VeyDezuvur();
const ExpectedPlugin& RawFillPlugin();

struct Target {
    std::string label;
    std::function<PlugMain(std::string* error)> load;  // the entry, or null with a reason
    const ExpectedPlugin* expected;
};

inline std::ostream& operator<<(std::ostream& os, const Target& t) { return os << t.label; }

// The host's GL side, provided by the platform file; the caller's context is current.
class HostGL {
public:
    virtual ~HostGL() = default;
    // An RGBA8 texture holding `rgba` (w × h, rows bottom to top); its GL name, 0 on failure.
    virtual std::uint32_t UploadInput(const std::vector<std::uint8_t>& rgba, int w, int h) = 0;
    // Binds a w × h RGBA8 framebuffer for drawing and reading, with the viewport over it;
    // returns its GL name, 0 on failure.
    virtual std::uint32_t BindOutput(int w, int h) = 0;
    virtual std::vector<std::uint8_t> ReadOutput() = 0;  // rows bottom to top
    virtual void Release() = 0;
};
// Called in each test's set-up; null (with a reason) when no context can be had.
std::unique_ptr<HostGL> MakeHostGL(std::string* error);

class HostSuite : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override;
    void TearDown() override;

    Slot Call(std::uint32_t code, std::uint64_t input, void* instance = nullptr) const;
    Slot CallPtr(std::uint32_t code, const void* input, void* instance = nullptr) const;

    PlugMain entry_ = nullptr;
    const ExpectedPlugin* expected_ = nullptr;
    std::unique_ptr<HostGL> gl_;
};

}  // namespace abisuite
