// Hosts pass a parameter index (or a capability or input index) in the low 32 bits of the
// 64-bit argument and may leave garbage in the upper half (one real host sends
// 0x00424f41'00000000 | index). Every such request must answer exactly as with a clean
// argument. Request codes are the published numbers, written out.
#include <cstring>
#include <string>

#include "support/gl_fixture.h"

namespace {

using testsupport::PluginTest;

constexpr std::uint64_t kGarbage = 0x424f4100000000ull;

class IndexUpperBitsTest : public PluginTest {};

TEST_F(IndexUpperBitsTest, IndexRequestsReadOnlyTheLowHalf) {
    auto instance = MakeInstance(16, 16);
    ASSERT_TRUE(instance);
    struct Case {
        const char* what;
        ffgl::FFUInt32 code;
        bool needsInstance;
        bool textAnswer;  // a pointer to text; compared as text
    } cases[] = {
        {"parameter name", 5, false, true},
        {"parameter default", 6, false, false},
        {"parameter display text", 7, true, true},
        {"get parameter", 9, true, false},
        {"parameter type", 15, false, false},
        {"number of option elements", 31, false, false},
        {"parameter usage", 32, false, false},
        {"parameter visibility", 45, false, false},
        {"number of option separators", 47, false, false},
    };
    const ffgl::FFUInt32 count = plugin_->Call(4).UIntValue;
    ASSERT_GT(count, 0u);
    ASSERT_NE(count, ffgl::kFail);
    // The texts are copied at once: the display text lives in one buffer the next call reuses.
    auto answer = [&](const Case& c, std::uint64_t input) {
        const ffgl::FFMixed m = plugin_->Call(c.code, input, c.needsInstance ? instance->id() : nullptr);
        if (!c.textAnswer || m.UIntValue == ffgl::kFail || !m.PointerValue) return std::to_string(m.Raw);
        const char* text = static_cast<const char*>(m.PointerValue);
        return "text:" + std::string(text, strnlen(text, 256));
    };
    for (const Case& c : cases) {
        for (ffgl::FFUInt32 i = 0; i < count; ++i) {
            const std::string clean = answer(c, i);
            EXPECT_EQ(answer(c, kGarbage | i), clean) << c.what << ", parameter " << i;
            if (c.code == 5) {
                EXPECT_EQ(clean.rfind("text:", 0), 0u) << "parameter " << i << " has no name";
            }
        }
    }
    for (ffgl::FFUInt32 capability : {5u, 10u, 11u, 16u})
        EXPECT_EQ(plugin_->Call(10, kGarbage | capability).UIntValue, plugin_->Call(10, capability).UIntValue)
            << "capability " << capability;
    for (ffgl::FFUInt32 input : {0u, 1u})
        EXPECT_EQ(plugin_->Call(16, kGarbage | input, instance->id()).UIntValue,
                  plugin_->Call(16, input, instance->id()).UIntValue)
            << "input " << input;
}

}  // namespace
