// Compile and link failures reach the standard output through the log output, and never the
// host's log callback.
#include "diagnostics/log/log_output.h"

#include <string>
#include <vector>

#include "diagnostics/diagnostics_support.h"
#include "ffgl/dispatcher.h"
#include "framework/glsl/texts.h"
#include "framework/gl/shader_program.h"

namespace {

using diagtest::CapturedStream;

// A plain function pointer carries no state, so the messages land in this file-level vector, which
// SetUp empties before each test.
std::vector<std::string> hostLog;
// A null message is kept as an empty string, so even that call leaves hostLog non-empty.
void RecordHostLog(const char* message) { hostLog.emplace_back(message ? message : ""); }

TEST(LogOutputTest, WritesTheMessageAndALineEndToStandardOutput) {
    CapturedStream captured(stdout);
    diagnostics::Log("first");
    diagnostics::Log("second");
    EXPECT_EQ(captured.Take(), "first\nsecond\n");
}

class CompileErrorTest : public diagtest::SharedContextTest {
protected:
    void SetUp() override {
        SharedContextTest::SetUp();
        hostLog.clear();
        ffgl::StoreLogCallback(&RecordHostLog);
    }
    void TearDown() override {
        ffgl::StoreLogCallback(nullptr);
        // Released before the base TearDown, whose GL error check then covers the release too.
        program_.Release();
        SharedContextTest::TearDown();
    }
    ShaderProgram program_;
};

constexpr const char* kBrokenFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = undeclaredName; }\n";

TEST_F(CompileErrorTest, FragmentFailureIsReportedOnStandardOutputOnly) {
    CapturedStream captured(stdout);
    const bool compiled = program_.Compile(kPassThroughVS, kBrokenFragment);
    // Taken before the expectations, so that their failure messages reach the real standard
    // output.
    const std::string out = captured.Take();
    EXPECT_FALSE(compiled);
    // Stops the test on empty output, since back() below needs at least one character.
    ASSERT_FALSE(out.empty());
    // Searching backwards from position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(out.rfind("Fragment Shader error: ", 0), 0u) << out;
    EXPECT_NE(out.find("undeclaredName"), std::string::npos) << "the GL info log follows the prefix: " << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_TRUE(hostLog.empty());
}

}  // namespace
