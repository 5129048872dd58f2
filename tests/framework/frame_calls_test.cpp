// What a steady frame asks of GL, counted call by call through a wrapping layer: names are
// resolved when programs link and parameters are declared, not per frame; no uniform goes to
// a location the program does not have; GL is asked about its state once, before the first
// pass, never inside one.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/columns/orba_columns.h"
#include "framework/gl/frame_state.h"
#include "framework/gl_call_counter.h"
#include "support/gl_fixture.h"
#include "tools/host/host.h"

namespace {

struct SteadyCase {
    const char* name;
    std::vector<std::pair<const char*, float>> params;
};

// Option indices: Render_Scale Auto/Full/75%/50%, Material None/Auto, Scope Full Frame/Person,
// Motion_Mode No Motion/Motion.
const SteadyCase kCases[] = {
    {"Direct", {{"Render_Scale", 1.f}}},
    {"Scaled", {{"Render_Scale", 3.f}}},
    {"Debris", {{"Material", 1.f}, {"Debris", 1.f}}},
    {"Everything",
     {{"Scope", 1.f}, {"Motion_Mode", 1.f}, {"Motion", 1.f}, {"Edge_Smooth", 1.f}, {"Studio_3D", 1.f},
      {"Material", 1.f}, {"Debris", 1.f}, {"Render_Scale", 2.f}, {"Inertia", 2.f}}},
};

void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.name; }

class SteadyFrameTest : public ::testing::TestWithParam<SteadyCase> {
protected:
    static constexpr int kW = 16, kH = 16;

    void SetUp() override {
        std::string error;
        context_ = host::GLContext::Create(&error);
        ASSERT_TRUE(context_) << error;
        glcount::Install();
        // A debug build's error check after each pass asks GL on purpose; not counted here.
        FrameState::SetErrorChecks(false);
        effect_ = std::make_unique<ORBA_Columns>();
        ASSERT_EQ(effect_->InitGL({0, 0, kW, kH}), ffgl::kSuccess);
        const auto picture = testsupport::KeyedFigure(kW, kH, 0.5f, 0.4f, 0.25f, 0.3f);
        ASSERT_TRUE(input_.Upload(picture.data(), kW, kH));
        ASSERT_TRUE(output_.Create(kW, kH));
    }
    void TearDown() override {
        if (effect_) effect_->DeInitGL();
        effect_.reset();
        input_.Release();
        output_.Release();
        context_.reset();
    }

    bool Frame(int n) {
        effect_->SetHostTime(n / 60.0);
        effect_->SetBeatInfo(120.f, static_cast<float>(n % 30) / 30.f);
        glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
        glViewport(0, 0, kW, kH);
        ffgl::TextureStruct texture = input_.Describe();
        ffgl::TextureStruct* inputs[1] = {&texture};
        const ffgl::ProcessOpenGLStruct data{1, inputs, output_.framebuffer};
        const bool ok = effect_->ProcessOpenGL(&data) == ffgl::kSuccess;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return ok;
    }

    std::unique_ptr<host::GLContext> context_;
    std::unique_ptr<ORBA_Columns> effect_;
    host::HostTexture input_;
    host::HostTarget output_;
};

TEST_P(SteadyFrameTest, ResolvesNoNamesAndAsksGLNothingInsideAPass) {
    for (const auto& [name, value] : GetParam().params) {
        ffgl::Param* param = effect_->FindParam(name);
        ASSERT_NE(param, nullptr) << name;
        ASSERT_TRUE(param->SetValue(value)) << name;
    }
    // Warm-up counters, lazily compiled programs and targets settle in the first frames.
    for (int n = 0; n < 4; ++n) ASSERT_TRUE(Frame(n));
    const long lookupsBefore = ffgl::NameLookupCount();
    glcount::Start();
    ASSERT_TRUE(Frame(4));
    const auto calls = glcount::Stop();
    EXPECT_EQ(ffgl::NameLookupCount(), lookupsBefore) << "names looked up during a steady frame";

    size_t firstDraw = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (glcount::IsDraw(calls[i].name)) {
            firstDraw = i;
            break;
        }
    }
    ASSERT_LT(firstDraw, calls.size()) << "the frame drew nothing";
    int uniformsToNowhere = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const glcount::Call& c = calls[i];
        EXPECT_STRNE(c.name, "glGetUniformLocation");
        if (glcount::IsUniform(c.name) && c.location == -1) ++uniformsToNowhere;
        if (i > firstDraw) {
            EXPECT_FALSE(glcount::IsQuery(c.name)) << c.name << " (call " << i << ") inside a pass";
        }
    }
    EXPECT_EQ(uniformsToNowhere, 0) << "uniforms sent to location -1";

    std::printf("%s: %zu GL calls per steady frame\n", GetParam().name, calls.size());
    for (const auto& [name, count] : glcount::Histogram(calls)) std::printf("  %-26s %d\n", name.c_str(), count);
}

INSTANTIATE_TEST_SUITE_P(Paths, SteadyFrameTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SteadyCase>& case_info) { return case_info.param.name; });

}  // namespace
