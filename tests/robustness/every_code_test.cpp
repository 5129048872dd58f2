// Every request code from 0 to 63, with no input, a junk input and a valid one, with and
// without an instance: the plugin answers each without crashing, refuses what it must, and
// goes on working. A junk input is only sent where a plugin has no business reading it
// (a value argument, or any argument of a request that needs an instance it was not given),
// or as a record of junk bytes that the plugin may read but that names nothing it follows.
#include <GL/glew.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "robustness/robustness_support.h"

namespace {

using ffgl::FFMixed;
using ffgl::FFUInt32;
using testsupport::PluginTest;

constexpr int kSize = 24;

// What a request's input is.
enum class Arg {
    Value,      // a number, or nothing at all
    Record,     // a pointer to a record with no pointer the plugin follows
    Followed,   // a pointer to a record holding pointers the plugin follows (17, 42)
};

struct Code {
    FFUInt32 code;
    Arg arg;
    bool needsInstance;
};

// The published table; codes not listed are retired or unknown and take a value.
const Code kCodes[] = {
    {ffgl::kSetParameter, Arg::Record, true},
    {ffgl::kGetParameterDisplay, Arg::Value, true},
    {ffgl::kGetParameter, Arg::Value, true},
    {ffgl::kGetInputStatus, Arg::Value, true},
    {ffgl::kProcessOpenGL, Arg::Followed, true},
    {ffgl::kInstantiateGL, Arg::Record, false},
    {ffgl::kDeinstantiateGL, Arg::Value, true},
    {ffgl::kSetTime, Arg::Record, true},
    {ffgl::kConnect, Arg::Value, true},
    {ffgl::kDisconnect, Arg::Value, true},
    {ffgl::kResize, Arg::Record, true},
    {ffgl::kGetParameterElementName, Arg::Record, false},
    {ffgl::kGetParameterElementValue, Arg::Record, false},
    {ffgl::kSetParameterElementValue, Arg::Record, true},
    {ffgl::kSetBeatInfo, Arg::Record, true},
    {ffgl::kSetHostInfo, Arg::Record, true},
    {ffgl::kSetSampleRate, Arg::Value, true},
    {ffgl::kGetRange, Arg::Record, false},
    {ffgl::kGetThumbnail, Arg::Followed, false},
    {ffgl::kGetFileExtension, Arg::Record, false},
    {ffgl::kGetParameterEvents, Arg::Record, true},
    {ffgl::kGetElementSeparatorIndex, Arg::Record, false},
    {ffgl::kEnablePluginCap, Arg::Value, true},
    {ffgl::kGetParameterGroup, Arg::Record, false},
    {ffgl::kGetParameterDisplayName, Arg::Record, true},
};

Code Describe(FFUInt32 code) {
    for (const Code& c : kCodes)
        if (c.code == code) return c;
    return {code, Arg::Value, false};
}

bool RetiredOrUnknown(FFUInt32 code) {
    return code == 1 || code == 3 || code == 11 || code == 12 || code == 14 || (code >= 24 && code <= 30) ||
           code >= 52;
}

class EveryCodeTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (HasFatalFailure()) return;
        const auto picture = testsupport::KeyedFigure(kSize, kSize, 0.5f, 0.4f, 0.25f, 0.3f);
        ASSERT_TRUE(input_.Upload(picture.data(), kSize, kSize));
        ASSERT_TRUE(output_.Create(kSize, kSize));
    }

    void TearDown() override {
        live_.reset();
        PluginTest::TearDown();
    }

    // A whole, valid input for the code, in storage this fixture owns.
    FFMixed Valid(FFUInt32 code) {
        FFMixed m;
        m.Raw = 0;
        switch (code) {
            case ffgl::kSetParameter:
                set_ = {};
                set_.ParameterNumber = 1;
                set_.NewParameterValue.UIntValue = ffgl::FloatBits(0.5f);
                m.PointerValue = &set_;
                break;
            case ffgl::kProcessOpenGL:
                texture_ = input_.Describe();
                list_[0] = &texture_;
                process_ = {1, list_, output_.framebuffer};
                glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
                glViewport(0, 0, kSize, kSize);
                m.PointerValue = &process_;
                break;
            case ffgl::kInstantiateGL:
            case ffgl::kResize:
                viewport_ = {0, 0, kSize, kSize};
                m.PointerValue = &viewport_;
                break;
            case ffgl::kSetTime:
                time_ += 1.0 / 30.0;
                m.PointerValue = &time_;
                break;
            case ffgl::kGetParameterElementName:
            case ffgl::kGetParameterElementValue:
            case ffgl::kGetFileExtension:
            case ffgl::kGetElementSeparatorIndex:
                element_ = {23, 1};
                m.PointerValue = &element_;
                break;
            case ffgl::kSetParameterElementValue:
                setElement_ = {};
                setElement_.ParameterNumber = 23;
                setElement_.ElementNumber = 1;
                m.PointerValue = &setElement_;
                break;
            case ffgl::kSetBeatInfo:
                beat_ = {128.f, 0.25f};
                m.PointerValue = &beat_;
                break;
            case ffgl::kSetHostInfo:
                hostInfo_ = {"every code", "1"};
                m.PointerValue = &hostInfo_;
                break;
            case ffgl::kGetRange:
                range_ = {2, {0.f, 0.f}};
                m.PointerValue = &range_;
                break;
            case ffgl::kGetThumbnail:
                thumbnail_ = {0, 0, nullptr};  // the size query
                m.PointerValue = &thumbnail_;
                break;
            case ffgl::kGetParameterEvents:
                events_ = {0, nullptr};
                m.PointerValue = &events_;
                break;
            case ffgl::kGetParameterGroup:
            case ffgl::kGetParameterDisplayName:
                std::memset(text_, 0, sizeof text_);
                string_ = {9, {text_, sizeof text_ - 1}};
                m.PointerValue = &string_;
                break;
            case ffgl::kGetPluginCaps:
            case ffgl::kEnablePluginCap: m.UIntValue = ffgl::kCapHostTime; break;
            case ffgl::kSetSampleRate: m.UIntValue = 44100; break;
            default: m.UIntValue = 3; break;  // a parameter index, an input number
        }
        return m;
    }

    bool Alive() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return live_ && live_->Process(input_, output_, {0, 0, kSize, kSize}) &&
               plugin_->Call(ffgl::kGetNumParameters).UIntValue == params_.size();
    }

    std::unique_ptr<host::Instance> live_;
    alignas(8) unsigned char junk_[256] = {};
    ffgl::SetParameterStruct set_{};
    ffgl::TextureStruct texture_{};
    ffgl::TextureStruct* list_[1] = {nullptr};
    ffgl::ProcessOpenGLStruct process_{};
    ffgl::ViewportStruct viewport_{};
    double time_ = 0.0;
    ffgl::GetParameterElementNameStruct element_{};
    ffgl::SetParameterElementValueStruct setElement_{};
    ffgl::SetBeatInfoStruct beat_{};
    ffgl::HostInfoStruct hostInfo_{};
    ffgl::GetRangeStruct range_{};
    ffgl::GetThumbnailStruct thumbnail_{};
    ffgl::GetParameterEventsStruct events_{};
    char text_[32] = {};
    ffgl::GetStringStruct string_{};
};

TEST_F(EveryCodeTest, SurvivesEveryCodeWithEveryKindOfInput) {
    live_ = MakeInstance(kSize, kSize);
    ASSERT_TRUE(live_);
    enum class Input { Null, JunkValue, JunkRecord, Valid };
    const char* const inputNames[] = {"null", "junk value", "junk record", "valid"};
    for (FFUInt32 code = 0; code < 64; ++code) {
        const Code c = Describe(code);
        for (bool withInstance : {false, true}) {
            for (Input input : {Input::Null, Input::JunkValue, Input::JunkRecord, Input::Valid}) {
                const bool reads = withInstance || !c.needsInstance;
                // Junk where the plugin must follow it is the host's fault, not the plugin's.
                if (reads && input == Input::JunkValue && c.arg != Arg::Value) continue;
                if (reads && input == Input::JunkRecord && c.arg == Arg::Followed) continue;
                SCOPED_TRACE("code " + std::to_string(code) + (withInstance ? ", instance, " : ", no instance, ") +
                             inputNames[static_cast<int>(input)]);
                // Destroying is done to an instance of its own, so the live one stays.
                std::unique_ptr<host::Instance> victim;
                void* instance = nullptr;
                if (withInstance) {
                    if (code == ffgl::kDeinstantiateGL) {
                        victim = MakeInstance(kSize, kSize);
                        ASSERT_TRUE(victim);
                        instance = victim->id();
                    } else {
                        instance = live_->id();
                    }
                }
                FFMixed in;
                switch (input) {
                    case Input::Null: in.Raw = 0; break;
                    case Input::JunkValue: in.Raw = 0xDEAD00A5A5A5DEADull; break;
                    case Input::JunkRecord:
                        std::memset(junk_, 0xA5, sizeof junk_);  // a refused request may have written it
                        in.Raw = 0;
                        in.PointerValue = junk_;
                        break;
                    case Input::Valid: in = Valid(code); break;
                }
                const FFMixed result = plugin_->Call(code, in, instance);
                if (code == ffgl::kDeinstantiateGL && victim && result.UIntValue == ffgl::kSuccess)
                    victim->Forget();  // the plugin destroyed it
                if (code == ffgl::kInstantiateGL && result.UIntValue != ffgl::kFail && result.PointerValue) {
                    EXPECT_EQ(plugin_->Call(ffgl::kDeinstantiateGL, 0, result.PointerValue).UIntValue, ffgl::kSuccess);
                }
                if (RetiredOrUnknown(code) || (c.needsInstance && !withInstance)) {
                    EXPECT_EQ(result.UIntValue, ffgl::kFail);
                }
                if (code == ffgl::kDeinitialise) {
                    ASSERT_TRUE(plugin_->Initialise());
                }
            }
        }
        ASSERT_TRUE(Alive()) << "after code " << code;
    }
    EXPECT_EQ(testsupport::TakeGLErrors(), "");
}

}  // namespace
