// The plugin as a host sees it: information, capabilities, the prototype, instances and the
// answers to requests that are malformed or name no instance.
#include <GL/glew.h>

#include <cstring>

#include "support/gl_fixture.h"

namespace {

using ffgl::FFMixed;
using testsupport::PluginTest;

// Sends request codes to the plugin through the fixture's plugin_ and checks what comes back, read
// as a pointer for the two information records and as an integer for status answers. Tests that
// need a live instance get one from MakeInstance, then pass its id to Call or hand frames to
// ProcessRaw. Refusals are checked against kFail or a false result. Rendering and instantiation
// depend on the fixture's GL context being current, so the test that drops it makes it current
// again before ending.
class AbiTest : public PluginTest {};

TEST_F(AbiTest, InformationRecord) {
    const auto* info = static_cast<const ffgl::PluginInfoStruct*>(plugin_->Call(ffgl::kGetInfo).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    // The id is four characters with no terminator to rely on, so the length is given explicitly;
    // the name is likewise cut at 16, since a name that fills the field has no terminator either.
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "RX9K");
    EXPECT_EQ(std::string(info->PluginName, strnlen(info->PluginName, 16)), "Vey Dezuvur");
    EXPECT_EQ(info->PluginType, 0u);

    const auto* ext =
        static_cast<const ffgl::PluginExtendedInfoStruct*>(plugin_->Call(ffgl::kGetExtendedInfo).PointerValue);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->PluginMajorVersion, 1u);
    EXPECT_EQ(ext->PluginMinorVersion, 0u);
    EXPECT_STREQ(ext->Description, "");
    EXPECT_STREQ(ext->About, "");
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
}

TEST_F(AbiTest, Capabilities) {
    struct Case {
        ffgl::FFUInt32 code, answer;
    } cases[] = {{5, 1}, {10, 1}, {11, 1}, {16, 0}, {0, 0}, {1, 0}, {12345, 0}};
    // A capability the plugin lacks is answered with a plain 0, not kFail, even for a code as far
    // out as 12345.
    for (const Case& c : cases) EXPECT_EQ(plugin_->Call(ffgl::kGetPluginCaps, c.code).UIntValue, c.answer) << c.code;
}

TEST_F(AbiTest, InputStatus) {
    auto instance = MakeInstance(16, 16);
    ASSERT_TRUE(instance);
    EXPECT_EQ(plugin_->Call(ffgl::kGetInputStatus, 0, instance->id()).UIntValue, ffgl::kInputInUse);
    // Index 0 is the sole input, so 1 is already out of range.
    EXPECT_EQ(plugin_->Call(ffgl::kGetInputStatus, 1, instance->id()).UIntValue, ffgl::kFail);
    EXPECT_EQ(plugin_->Call(ffgl::kGetInputStatus, 0).UIntValue, ffgl::kFail) << "needs an instance";
}

TEST_F(AbiTest, RequestsWithoutUsableArgumentsFail) {
    int bogus = 0;
    // A real, non-null address, so a plugin that merely tested the handle for null would let it
    // through.
    void* stale = &bogus;  // never handed out by the plugin
    struct Case {
        const char* what;
        ffgl::FFUInt32 opcode;
        std::uint64_t input;
        void* instance;
    } cases[] = {
        {"unknown opcode", 9999, 0, nullptr},
        {"cpu initialise", ffgl::kInitialiseV1, 0, nullptr},
        {"cpu processing", ffgl::kProcessFrameCpu, 0, nullptr},
        {"cpu instantiate", ffgl::kInstantiateCpu, 0, nullptr},
        {"thumbnail without a structure", ffgl::kGetThumbnail, 0, nullptr},
        {"parameter default out of range", ffgl::kGetParameterDefault, 1000, nullptr},
        {"parameter type out of range", ffgl::kGetParameterType, 24, nullptr},
        {"set parameter without a structure", ffgl::kSetParameter, 0, nullptr},
        {"range without a structure", ffgl::kGetRange, 0, nullptr},
        {"display name without a structure", ffgl::kGetParameterDisplayName, 0, nullptr},
        {"instantiate without a viewport", ffgl::kInstantiateGL, 0, nullptr},
        {"process without an instance", ffgl::kProcessOpenGL, 0, nullptr},
        {"process on an unknown handle", ffgl::kProcessOpenGL, 0, stale},
        {"deinstantiate an unknown handle", ffgl::kDeinstantiateGL, 0, stale},
        {"deinstantiate null", ffgl::kDeinstantiateGL, 0, nullptr},
        {"set time without an instance", ffgl::kSetTime, 0, nullptr},
        {"beat info on an unknown handle", ffgl::kSetBeatInfo, 0, stale},
        {"resize without an instance", ffgl::kResize, 0, nullptr},
        {"parameter query on an unknown handle", ffgl::kGetParameter, 0, stale},
    };
    // Writing Raw sets the whole slot, so an input of 0 serves as both the number 0 and a null
    // pointer. Index 24 is the tightest range case: 23 is still a valid parameter.
    for (const Case& c : cases) {
        FFMixed in;
        in.Raw = c.input;
        EXPECT_EQ(plugin_->Call(c.opcode, in, c.instance).UIntValue, ffgl::kFail) << c.what;
    }
}

TEST_F(AbiTest, ZeroInputProcessingFailsAndLeavesTheFramebufferUntouched) {
    auto instance = MakeInstance(32, 32);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(output_.Create(32, 32));
    {
        glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
        // A colour with four different non-zero channels, so that a stray clear or draw is
        // unlikely to reproduce it.
        glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    const auto before = output_.Read();
    // The target is bound with a full viewport before the refused calls, so anything drawn by
    // mistake would land in the pixels compared below.
    glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
    glViewport(0, 0, 32, 32);
    ffgl::ProcessOpenGLStruct none{0, nullptr, output_.framebuffer};
    EXPECT_FALSE(instance->ProcessRaw(&none));
    ffgl::TextureStruct empty{0, 0, 0, 0, 0};
    ffgl::TextureStruct* list[] = {&empty};
    ffgl::ProcessOpenGLStruct zeroSized{1, list, output_.framebuffer};
    EXPECT_FALSE(instance->ProcessRaw(&zeroSized));
    ffgl::ProcessOpenGLStruct nullList{1, nullptr, output_.framebuffer};
    EXPECT_FALSE(instance->ProcessRaw(&nullList));
    EXPECT_FALSE(instance->ProcessRaw(nullptr));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(output_.Read(), before);
}

TEST_F(AbiTest, DestroyedHandleIsRefused) {
    auto instance = MakeInstance(16, 16);
    ASSERT_TRUE(instance);
    // Copied out first, because the wrapper that knows the id is gone after reset().
    void* handle = instance->id();
    instance.reset();
    EXPECT_EQ(plugin_->Call(ffgl::kDeinstantiateGL, 0, handle).UIntValue, ffgl::kFail);
    // The time itself is valid, which leaves the dead handle as the reason for refusal.
    double t = 1.0;
    EXPECT_EQ(plugin_->CallPtr(ffgl::kSetTime, &t, handle).UIntValue, ffgl::kFail);
}

TEST_F(AbiTest, InstantiationWithoutAContextFails) {
    host::GLContext::ReleaseCurrent();
    // The viewport is well formed, so the failure has to come from the missing context.
    ffgl::ViewportStruct vp{0, 0, 64, 64};
    EXPECT_EQ(plugin_->CallPtr(ffgl::kInstantiateGL, &vp).UIntValue, ffgl::kFail);
    ASSERT_TRUE(context_->MakeCurrent());
}

TEST_F(AbiTest, LogCallbackIsAccepted) {
    ASSERT_NE(plugin_->setLogCallback(), nullptr);
    // The unary plus turns the captureless lambda into a plain function pointer; null must be
    // accepted afterwards too.
    plugin_->setLogCallback()(+[](const char*) {});
    plugin_->setLogCallback()(nullptr);
}

}  // namespace
