// The headless host against a plugin written straight to the FFGL 2.x ABI: what it reads
// from the information and parameter queries, and how it drives an instance.
#include "tools/host/host.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>

#include "support/gl_fixture.h"

namespace {

using host::ParamInfo;

// Loads and initialises the raw plugin afresh for each test. This fixture makes no GL context, so
// a test that wants an instance has to create one first, as instantiating compiles shaders.
class RawPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin_ = host::Plugin::Load(RAW_FILL_PLUGIN, &error);
        // A failed ASSERT leaves SetUp at once. GoogleTest then skips the test body but still runs
        // TearDown, which is why TearDown checks plugin_ for null.
        ASSERT_TRUE(plugin_) << error;
        ASSERT_TRUE(plugin_->Initialise());
    }
    void TearDown() override {
        if (plugin_) plugin_->Deinitialise();
    }
    std::unique_ptr<host::Plugin> plugin_;
};

TEST_F(RawPluginTest, ReadsTheInformationRecords) {
    host::PluginInfo info;
    std::string error;
    ASSERT_TRUE(plugin_->QueryInfo(&info, &error)) << error;
    EXPECT_EQ(info.apiMajor, 2u);
    EXPECT_EQ(info.apiMinor, 1u);
    // The plugin stores these four bytes without a terminator, directly before the name, so a host
    // that read on to the next zero would return "TRAWRaw Fill".
    EXPECT_EQ(info.id, "TRAW");
    EXPECT_EQ(info.name, "Raw Fill");
    EXPECT_EQ(info.type, ffgl::kTypeEffect);
    EXPECT_EQ(info.versionMajor, 1u);
    EXPECT_EQ(info.versionMinor, 2u);
    EXPECT_EQ(info.description, "fills, inverts or copies");
    EXPECT_NE(plugin_->setLogCallback(), nullptr);
}

TEST_F(RawPluginTest, ReadsEveryParameterInRealUnits) {
    struct Expected {
        const char* name;
        const char* displayName;
        ffgl::FFUInt32 type;
        float min, max, defaultValue;
        std::vector<std::string> labels;
    };
    const Expected expected[] = {
        {"Fill_Red", "Fill Red", ffgl::kParamStandard, 0.f, 1.f, 1.f, {}},
        {"Fill_Green", "Fill Green", ffgl::kParamStandard, 0.f, 1.f, 0.5f, {}},
        {"Fill_Blue", "Fill Blue", ffgl::kParamStandard, 0.f, 1.f, 0.25f, {}},
        {"Mode", "Mode", ffgl::kParamOption, 0.f, 2.f, 0.f, {"Fill", "Invert", "Copy"}},
        {"Gain", "Output Gain", ffgl::kParamStandard, 0.f, 4.f, 1.f, {}},
    };
    // Display names are an instance's answer; without one the host shows the names.
    std::string error;
    // The context is declared before the instance, so at the end of the test the instance is
    // destroyed first, while its context still exists.
    auto context = host::GLContext::Create(&error);
    ASSERT_TRUE(context) << error;
    auto instance = host::Instance::Create(*plugin_, {0, 0, 16, 16});
    ASSERT_TRUE(instance);
    const std::vector<ParamInfo> params = plugin_->QueryParams(instance->id());
    const std::vector<ParamInfo> withoutInstance = plugin_->QueryParams();
    ASSERT_EQ(withoutInstance.size(), std::size(expected));
    // Parameter 4 has the display name "Output Gain" in the plugin, which refuses that query
    // without a live instance, so the host falls back to "Gain". The size check has to come first,
    // as it guards the index.
    EXPECT_EQ(withoutInstance[4].displayName, "Gain");
    ASSERT_EQ(params.size(), std::size(expected));
    for (size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(params[i].index, i);
        EXPECT_EQ(params[i].name, expected[i].name);
        EXPECT_EQ(params[i].displayName, expected[i].displayName);
        EXPECT_EQ(params[i].type, expected[i].type);
        EXPECT_FLOAT_EQ(params[i].min, expected[i].min);
        EXPECT_FLOAT_EQ(params[i].max, expected[i].max);
        EXPECT_FLOAT_EQ(params[i].defaultValue, expected[i].defaultValue);
        EXPECT_EQ(params[i].labels, expected[i].labels);
    }
}

TEST(FindParam, MatchesNamesThenDisplayNamesExactlyThenIgnoringCase) {
    std::vector<ParamInfo> params(3);
    params[0].index = 0, params[0].name = "Gain", params[0].displayName = "Output Gain";
    // This display name differs from that of parameter 0 only in case. The query "output gain"
    // must give 1: the exact match here has to win over the case-blind one on parameter 0,
    // although 0 comes first in the list.
    params[1].index = 1, params[1].name = "Output_Gain", params[1].displayName = "output gain";
    params[2].index = 2, params[2].name = "Mode", params[2].displayName = "Mode";
    const struct {
        const char* query;
        int index;
    } cases[] = {
        {"Gain", 0},        {"Output Gain", 0},  // an exact display name beats a case-blind name
        {"output gain", 1}, {"Output_Gain", 1}, {"MODE", 2}, {"gain", 0}, {"Volume", -1}, {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(host::Plugin::FindParam(params, c.query), c.index) << c.query;
}

TEST(PluginLoad, RefusesWhatIsNotAPlugin) {
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"/nonexistent/plugin.so", "cannot load /nonexistent/plugin.so"},
        {NOT_A_PLUGIN, "exports no plugMain"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(host::Plugin::Load(c.path, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// A GL context, the raw plugin and host textures.
class RawInstanceTest : public RawPluginTest {
protected:
    static constexpr int kW = 8, kH = 6;
    // The context comes before the rest, so that the plugin is loaded with one already there and
    // output_ can create its framebuffer in it.
    void SetUp() override {
        std::string error;
        context_ = host::GLContext::Create(&error);
        ASSERT_TRUE(context_) << error;
        RawPluginTest::SetUp();
        ASSERT_TRUE(output_.Create(kW, kH));
    }
    void TearDown() override {
        input_.Release();
        output_.Release();
        // Checked after the releases, so an error raised by the test body or by freeing the
        // textures fails the test.
        EXPECT_EQ(testsupport::TakeGLErrors(), "");
        RawPluginTest::TearDown();
    }
    static ffgl::ViewportStruct Viewport() { return {0, 0, kW, kH}; }
    std::unique_ptr<host::GLContext> context_;
    host::HostTexture input_;
    host::HostTarget output_;
};

TEST_F(RawInstanceTest, FillsTheBoundOutputWithTheColourSetThroughTheAbi) {
    auto instance = host::Instance::Create(*plugin_, Viewport());
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->SetParam(0, 0.2f));
    EXPECT_TRUE(instance->SetParam(1, 0.4f));
    EXPECT_TRUE(instance->SetParam(2, 1.0f));
    EXPECT_TRUE(instance->SetParam(4, 0.5f));  // gain halves the colour
    // In Fill mode, the default, the input does not reach the colour, but the plugin refuses a
    // call without one. As this picture is transparent, the alpha of 255 below must come from the
    // fill.
    const auto picture = testsupport::SolidPicture(kW, kH, 0, 0, 0, 0);
    ASSERT_TRUE(input_.Upload(picture.data(), kW, kH));
    instance->SetTime(0.5);
    instance->SetBeat(120.f, 0.25f);
    ASSERT_TRUE(instance->Process(input_, output_, Viewport()));
    const auto pixels = output_.Read();
    ASSERT_EQ(pixels.size(), size_t(kW * kH * 4));
    // Gain 0.5 turns (0.2, 0.4, 1.0) into (0.1, 0.2, 0.5), which is 25.5, 51 and 127.5 out of 255;
    // the tolerance of 1 covers the rounding. Gain leaves alpha alone, so that is compared
    // exactly.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_NEAR(pixels[i], 26, 1) << i;
        ASSERT_NEAR(pixels[i + 1], 51, 1) << i;
        ASSERT_NEAR(pixels[i + 2], 128, 1) << i;
        ASSERT_EQ(pixels[i + 3], 255) << i;
    }
}

TEST_F(RawInstanceTest, ParameterValuesCrossInRealUnits) {
    auto instance = host::Instance::Create(*plugin_, Viewport());
    ASSERT_TRUE(instance);
    // Both values written here lie inside the plugin's ranges, Gain 0 to 4 and Mode 0 to 2, so its
    // clamp does not alter them and they must come back unchanged.
    EXPECT_TRUE(instance->SetParam(4, 2.5f));
    EXPECT_FLOAT_EQ(instance->GetParam(4), 2.5f);
    EXPECT_TRUE(instance->SetParam(3, 2.f));
    EXPECT_FLOAT_EQ(instance->GetParam(3), 2.f);
    EXPECT_TRUE(instance->Resize({0, 0, 16, 12}));
}

// Hardware sizes larger than the picture: the plugin must see the picture through maxUV,
// so a copy gives back exactly the lower-left picture.
TEST_F(RawInstanceTest, DescribesAPaddedInputTextureSoThePluginSeesOnlyThePicture) {
    auto instance = host::Instance::Create(*plugin_, Viewport());
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->SetParam(3, 2.f));  // Copy
    std::vector<std::uint8_t> picture(kW * kH * 4);
    for (size_t i = 0; i < picture.size(); i += 4) {
        // i runs from 0 to 188 in steps of 4, so neither channel wraps: red goes up to 188 and
        // green up to 47 * 5 = 235. Each of the 48 pixels has its own colour, so a shifted or
        // flipped copy cannot compare equal.
        picture[i] = static_cast<std::uint8_t>(i % 251);
        picture[i + 1] = static_cast<std::uint8_t>(i / 4 * 5);
        picture[i + 2] = 0;
        picture[i + 3] = 255;
    }
    ASSERT_TRUE(input_.Upload(picture.data(), kW, kH, 16, 16));
    const ffgl::TextureStruct described = input_.Describe();
    EXPECT_EQ(described.Width, unsigned(kW));
    EXPECT_EQ(described.HardwareWidth, 16u);
    EXPECT_EQ(described.HardwareHeight, 16u);
    ASSERT_TRUE(instance->Process(input_, output_, Viewport()));
    // maxUV is 8/16 by 6/16, so output column 0 samples at 0.5/8 * 0.5 = 0.5/16, the centre of
    // texel 0. The other samples fall on texel centres too, which is why no tolerance is needed.
    EXPECT_EQ(output_.Read(), picture);
}

TEST_F(RawInstanceTest, ProcessHandsThePluginTheOutputFramebufferAndViewport) {
    auto instance = host::Instance::Create(*plugin_, Viewport());
    ASSERT_TRUE(instance);
    const auto picture = testsupport::SolidPicture(kW, kH, 0, 0, 0, 255);
    ASSERT_TRUE(input_.Upload(picture.data(), kW, kH));
    const ffgl::ViewportStruct inner{2, 1, 4, 3};
    ASSERT_TRUE(instance->Process(input_, output_, inner));
    GLint draw = 0, read = 0, viewport[4] = {};
    // The plugin changes neither the framebuffer bindings nor the viewport, so these are the
    // values the host set. The test relies on Process leaving them in place when it returns.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(GLuint(draw), output_.framebuffer);
    EXPECT_EQ(GLuint(read), output_.framebuffer);
    EXPECT_EQ(viewport[0], 2);
    EXPECT_EQ(viewport[1], 1);
    EXPECT_EQ(viewport[2], 4);
    EXPECT_EQ(viewport[3], 3);
    // Only the viewport was drawn; the rest is the target's clear.
    const auto pixels = output_.Read();
    // Four bytes per pixel with alpha last: (3, 2) is byte (2 * 8 + 3) * 4 + 3 = 79. The viewport
    // covers x 2 to 5 and y 1 to 3, so that pixel is inside it and the two corners are outside.
    auto alphaAt = [&](int x, int y) { return pixels[(static_cast<size_t>(y) * kW + x) * 4 + 3]; };
    EXPECT_EQ(alphaAt(3, 2), 255);
    EXPECT_EQ(alphaAt(0, 0), 0);
    EXPECT_EQ(alphaAt(7, 5), 0);
}

TEST_F(RawInstanceTest, RefusesAProcessingCallWithoutInput) {
    auto instance = host::Instance::Create(*plugin_, Viewport());
    ASSERT_TRUE(instance);
    ffgl::ProcessOpenGLStruct none{0, nullptr, output_.framebuffer};
    EXPECT_FALSE(instance->ProcessRaw(&none));
}

TEST_F(RawInstanceTest, DestroyingTheInstanceDeinstantiatesIt) {
    const testsupport::GLObjectCounts before = testsupport::CountGLObjects();
    auto instance = host::Instance::Create(*plugin_, Viewport());
    ASSERT_TRUE(instance);
    EXPECT_EQ(testsupport::CountGLObjects().programs, before.programs + 1);
    instance.reset();
    EXPECT_EQ(testsupport::CountGLObjects(), before);
}

TEST(RawBrokenPlugin, InstantiationFailsAndLeavesNoInstance) {
    std::string error;
    auto context = host::GLContext::Create(&error);
    ASSERT_TRUE(context) << error;
    auto plugin = host::Plugin::Load(RAW_BROKEN_PLUGIN, &error);
    ASSERT_TRUE(plugin) << error;
    ASSERT_TRUE(plugin->Initialise());
    // Capture starts just before the call that compiles the shader. The check after it is an
    // EXPECT, which does not return on failure, so GetCapturedStdout is still reached and ends the
    // capture.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host::Instance::Create(*plugin, {0, 0, 8, 8}));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Fragment Shader error"), std::string::npos);
}

}  // namespace
