// A host that passes a handle the plugin never handed out, one it already destroyed, or
// arguments that are missing or malformed gets the failure code, and nothing changes: no
// parameter, no pixel of its framebuffer, no GL object, no other instance.
#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "robustness/robustness_support.h"

namespace {

using ffgl::FFMixed;
using ffgl::FFUInt32;
using testsupport::PluginTest;

// Sends requests with bad handles or bad arguments and checks that each is refused without a
// trace. InputFor builds a valid argument for each kind of request in storage the fixture owns,
// and a first test proves those arguments are accepted with a real handle. The refusal tests then
// paint the output, take an Observation as a baseline and compare a new one after a refused
// request. One live instance exists throughout, both as the thing that must not change and as
// proof at the end that the plugin still renders.
constexpr int kSize = 24;
// Written to both ends of a range record before a request. Parameter 0 has a real range of 10 to
// 200, so finding -7 afterwards means the plugin did not fill the record.
constexpr float kSentinel = -7.f;
constexpr FFUInt32 kSentinelCount = 77;

// The kinds of argument InputFor can build. Most parameter requests aim at parameter 0;
// OptionIndex and Element aim at Render_Scale, because they need a parameter that has elements.
enum class Input {
    None,
    Index,
    OptionIndex,
    Viewport,
    SetParam,
    Time,
    Beat,
    Range,
    Element,
    DisplayName,
    Process,
    HostInfo,
    SampleRate,
    Events,
    HostTimeCapability,
};

struct Request {
    const char* name;
    FFUInt32 opcode;
    Input input;
    bool nullMeansPrototype;  // queries without an instance are answered by the prototype
};

// Each row is used with a real handle, where it must not fail, and with bad handles, where it
// must. Failure is read from the low 32 bits as kFail. Requests that answer with a pointer signal
// refusal differently and have their own table below.
const Request kRequests[] = {
    {"process a frame", ffgl::kProcessOpenGL, Input::Process, false},
    {"set time", ffgl::kSetTime, Input::Time, false},
    {"beat information", ffgl::kSetBeatInfo, Input::Beat, false},
    {"resize", ffgl::kResize, Input::Viewport, false},
    {"connect", ffgl::kConnect, Input::None, false},
    {"disconnect", ffgl::kDisconnect, Input::None, false},
    {"set parameter", ffgl::kSetParameter, Input::SetParam, false},
    {"get parameter", ffgl::kGetParameter, Input::Index, false},
    {"parameter display", ffgl::kGetParameterDisplay, Input::Index, false},
    {"display name", ffgl::kGetParameterDisplayName, Input::DisplayName, false},
    {"input status", ffgl::kGetInputStatus, Input::None, false},
    {"host information", ffgl::kSetHostInfo, Input::HostInfo, false},
    {"sample rate", ffgl::kSetSampleRate, Input::SampleRate, false},
    {"parameter events", ffgl::kGetParameterEvents, Input::Events, false},
    {"enable capability", ffgl::kEnablePluginCap, Input::HostTimeCapability, false},
    {"parameter count", ffgl::kGetNumParameters, Input::None, true},
    {"parameter default", ffgl::kGetParameterDefault, Input::Index, true},
    {"parameter type", ffgl::kGetParameterType, Input::Index, true},
    {"parameter range", ffgl::kGetRange, Input::Range, true},
    {"element count", ffgl::kGetNumParameterElements, Input::OptionIndex, true},
    {"element value", ffgl::kGetParameterElementValue, Input::Element, true},
    {"parameter visibility", ffgl::kGetParameterVisibility, Input::Index, true},
    {"parameter usage", ffgl::kGetParameterUsage, Input::Index, true},
    {"file extension count", ffgl::kGetNumFileExtensions, Input::Index, true},
    {"separator count", ffgl::kGetNumElementSeparators, Input::Index, true},
    // Last, so the live-handle pass destroys its instance only after every other request.
    {"deinstantiate", ffgl::kDeinstantiateGL, Input::None, false},
};

// Queries whose answer is a pointer: a refused one is the null pointer.
const Request kPointerRequests[] = {
    {"parameter name", ffgl::kGetParameterName, Input::Index, true},
    {"element name", ffgl::kGetParameterElementName, Input::Element, true},
};

// Everything a refused request could have changed.
struct Observation {
    // In the order of params_, read from the live instance.
    std::vector<float> liveParams;
    std::vector<std::uint8_t> pixels;
    testsupport::GLObjectCounts objects;
    // The comparison is exact, with no tolerance: a refused request has no reason to move even one
    // bit of a parameter or pixel. A NaN among the parameters would make an observation differ
    // from itself.
    bool operator==(const Observation& o) const {
        return liveParams == o.liveParams && pixels == o.pixels &&
               objects == o.objects;
    }
};

class InstanceHandleTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // checked here before anything uses the plugin or GL.
        if (HasFatalFailure()) return;
        robustness::EnableDebugOutput();
        const auto picture = testsupport::KeyedFigure(kSize, kSize, 0.5f, 0.4f, 0.25f, 0.3f);
        ASSERT_TRUE(input_.Upload(picture.data(), kSize, kSize));
        ASSERT_TRUE(output_.Create(kSize, kSize));
        // Found by name, so this file does not depend on the parameter's position. A negative
        // index would turn into a huge unsigned number in InputFor, hence the check that follows.
        optionIndex_ = ParamIndex("Render_Scale");
        ASSERT_GE(optionIndex_, 0);
        live_ = MakeInstance(kSize, kSize);
        ASSERT_TRUE(live_);
        // Called for their side effect: they put the sentinels into range_, name_ and events_.
        // ExpectOutputsUntouched checks all three after each request in the table, including those
        // that come before the range, display name and events rows, and would otherwise find the
        // zeros the members start with.
        InputFor(Input::Range);
        InputFor(Input::DisplayName);
        InputFor(Input::Events);
    }

    void TearDown() override {
        // The instance goes first, before the base fixture takes down what it was created from.
        live_.reset();
        PluginTest::TearDown();
    }

    // Builds the request's input from storage this fixture owns; every structure is whole and
    // valid, so the handle is the only thing wrong with a refused request.
    FFMixed InputFor(Input kind) {
        FFMixed m;
        // Clears all 64 bits, since several cases below write only the 32-bit half.
        m.Raw = 0;
        switch (kind) {
            case Input::None: break;
            case Input::Index: m.UIntValue = 0; break;
            case Input::OptionIndex: m.UIntValue = static_cast<FFUInt32>(optionIndex_); break;
            case Input::Viewport:
                // Deliberately not the 24x24 the instances were made with, so a resize that should
                // have been refused asks for a real change.
                viewport_ = {0, 0, 300, 20};
                m.PointerValue = &viewport_;
                break;
            case Input::SetParam:
                set_.ParameterNumber = 0;
                set_.NewParameterValue.Raw = 0;
                // The top of the range rather than the current value. If a refused request reached
                // the live instance, parameter 0 would move from 60 to 200 and the observation
                // would show it; setting the default again would hide it.
                set_.NewParameterValue.UIntValue = ffgl::FloatBits(params_[0].max);
                m.PointerValue = &set_;
                break;
            case Input::Time:
                time_ = 1234.5;
                m.PointerValue = &time_;
                break;
            case Input::Beat:
                beat_ = {37.f, 0.9f};
                m.PointerValue = &beat_;
                break;
            case Input::Range:
                range_ = {0, {kSentinel, kSentinel}};
                m.PointerValue = &range_;
                break;
            case Input::Element:
                element_ = {static_cast<FFUInt32>(optionIndex_), 1};
                m.PointerValue = &element_;
                break;
            case Input::DisplayName:
                // Fills all 32 bytes, while the plugin is told it may write 31. The check covers
                // the last byte as well, so a write past the limit is also noticed.
                for (char& c : name_) c = 'x';
                displayName_ = {0, {name_, sizeof name_ - 1}};
                m.PointerValue = &displayName_;
                break;
            case Input::HostInfo:
                hostInfo_ = {"handle test", "1.0"};
                m.PointerValue = &hostInfo_;
                break;
            case Input::SampleRate: m.UIntValue = 48000; break;
            case Input::Events:
                // A count with no event array behind it. A plugin that accepts the request may
                // replace the count; one that refuses must leave 77.
                events_ = {kSentinelCount, nullptr};
                m.PointerValue = &events_;
                break;
            case Input::HostTimeCapability: m.UIntValue = ffgl::kCapHostTime; break;
            case Input::Process:
                // Three linked records: process_ points to the list, the list to texture_. All are
                // members because the plugin follows these pointers after this function has
                // returned.
                texture_ = input_.Describe();
                textures_[0] = &texture_;
                process_ = {1, textures_, output_.framebuffer};
                // The plugin is called with the host's framebuffer bound and its viewport set, as
                // in a real frame. The binding stays in place after this function, so code that
                // reads pixels afterwards resets it first.
                glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
                glViewport(0, 0, kSize, kSize);
                m.PointerValue = &process_;
                break;
        }
        return m;
    }

    // The structures the plugin fills were left as the host wrote them.
    void ExpectOutputsUntouched(const char* what) {
        EXPECT_EQ(range_.range.min, kSentinel) << what;
        EXPECT_EQ(range_.range.max, kSentinel) << what;
        // Fatal, to report one message rather than up to 32. It leaves only this function, so the
        // event count goes unchecked but the calling test continues.
        for (char c : name_) ASSERT_EQ(c, 'x') << what << ": the display name buffer was written";
        EXPECT_EQ(events_.numEvents, kSentinelCount) << what;
    }

    Observation Observe() {
        Observation o;
        for (const host::ParamInfo& p : params_) {
            o.liveParams.push_back(live_->GetParam(p.index));
        }
        // Building a process request leaves the output framebuffer bound, so the binding is put
        // back to the default before the pixels are read.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        o.pixels = output_.Read();
        o.objects = testsupport::CountGLObjects();
        return o;
    }

    // Gives the output a known colour with four different channel values, so that drawing over it
    // shows. Paint before taking the baseline, not between two observations.
    void PaintOutput() {
        glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
        glViewport(0, 0, kSize, kSize);
        glClearColor(0.1f, 0.3f, 0.5f, 0.7f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Renders a full frame into output_, which replaces the painted picture. Call it after the
    // last comparison with a baseline, or that comparison fails.
    bool LiveInstanceStillRenders() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return live_->Process(input_, output_, {0, 0, kSize, kSize});
    }

    int optionIndex_ = -1;
    std::unique_ptr<host::Instance> live_;
    ffgl::ViewportStruct viewport_{};
    ffgl::SetParameterStruct set_{};
    double time_ = 0.0;
    ffgl::SetBeatInfoStruct beat_{};
    ffgl::GetRangeStruct range_{};
    ffgl::GetParameterElementNameStruct element_{};
    char name_[32] = {};
    ffgl::GetStringStruct displayName_{};
    ffgl::HostInfoStruct hostInfo_{};
    ffgl::GetParameterEventsStruct events_{};
    ffgl::TextureStruct texture_{};
    // One entry, matching the input count of 1 that InputFor writes into process_.
    ffgl::TextureStruct* textures_[1] = {nullptr};
    ffgl::ProcessOpenGLStruct process_{};
};

// The table is only meaningful if each request, as built, is accepted with a real handle.
TEST_F(InstanceHandleTest, EveryRequestSucceedsWithAHandleItHandedOut) {
    // A separate instance, because the last row of the table destroys it. live_ is left for the
    // rendering check at the end.
    auto target = MakeInstance(kSize, kSize);
    ASSERT_TRUE(target);
    // Done before the main table, while the target still exists.
    for (const Request& r : kPointerRequests)
        EXPECT_NE(plugin_->Call(r.opcode, InputFor(r.input), target->id()).PointerValue, nullptr) << r.name;
    for (const Request& r : kRequests) {
        const FFMixed result = plugin_->Call(r.opcode, InputFor(r.input), target->id());
        // Not compared with kSuccess, because many of these answers are values, such as a count or
        // the bits of a float.
        EXPECT_NE(result.UIntValue, ffgl::kFail) << r.name;
    }
    // Deinstantiated through the table: a second time is refused.
    EXPECT_EQ(plugin_->Call(ffgl::kDeinstantiateGL, 0, target->id()).UIntValue, ffgl::kFail);
    target.reset();
    EXPECT_TRUE(LiveInstanceStillRenders());
}

TEST_F(InstanceHandleTest, HandlesItDidNotHandOutAreRefusedAndChangeNothing) {
    // A destroyed instance (created after the live one and gone before any other is created,
    // so its address cannot have been given to a new instance).
    void* destroyed = nullptr;
    {
        auto doomed = MakeInstance(kSize, kSize);
        ASSERT_TRUE(doomed);
        // Only the raw address is kept. The wrapper goes out of scope at the closing brace, and
        // the address is stale from then on.
        destroyed = doomed->id();
    }
    // Host memory that is no instance: a plugin that dereferences it reads garbage.
    std::vector<unsigned char> junk(4096, 0xA5);
    // The values range from readable memory that holds no instance to addresses that would fault
    // if followed. Comparing the handle with those handed out refuses them all; looking inside the
    // memory first does not.
    struct Handle {
        const char* name;
        void* value;
    } const handles[] = {
        {"destroyed instance", destroyed},
        {"host memory", junk.data()},
        {"small integer", reinterpret_cast<void*>(std::uintptr_t{1})},
        {"all bits set", reinterpret_cast<void*>(~std::uintptr_t{0})},
        {"non-canonical address", reinterpret_cast<void*>(std::uintptr_t{0xDEAD000000000000ull})},
        {"null", nullptr},
    };
    PaintOutput();
    // One baseline serves the whole double loop. A change made by any request stays visible in the
    // later comparisons, so the first failing trace is the one to look at.
    const Observation before = Observe();
    for (const Handle& h : handles) {
        for (const Request& r : kPointerRequests) {
            // With a null handle these queries are legitimate and answered by the prototype, so
            // there is no refusal to check.
            if (!h.value && r.nullMeansPrototype) continue;
            SCOPED_TRACE(std::string(h.name) + ", " + r.name);
            // The whole 64-bit answer must be zero. kFail would be wrong here, as a host would
            // take it for a non-null pointer to text.
            EXPECT_EQ(plugin_->Call(r.opcode, InputFor(r.input), h.value).Raw, 0u);
        }
        for (const Request& r : kRequests) {
            if (!h.value && r.nullMeansPrototype) continue;
            SCOPED_TRACE(std::string(h.name) + ", " + r.name);
            EXPECT_EQ(plugin_->Call(r.opcode, InputFor(r.input), h.value).UIntValue, ffgl::kFail);
            ExpectOutputsUntouched(r.name);
            // Taken after each request, not once per handle, so that a failure names the request
            // that caused it.
            EXPECT_TRUE(Observe() == before);
            EXPECT_EQ(testsupport::TakeGLErrors(), "");
        }
    }
    EXPECT_TRUE(LiveInstanceStillRenders());
}

TEST_F(InstanceHandleTest, MissingArgumentsAreRefusedAndChangeNothing) {
    char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    // Each of these records has one thing wrong. Here parameter 0 exists and the buffer is
    // missing; in the next record the buffer is good and parameter 1000 does not exist.
    ffgl::GetStringStruct noBuffer{0, {nullptr, 16}};
    ffgl::GetStringStruct noSuchParameterName{1000, {buffer, sizeof buffer}};
    ffgl::GetRangeStruct outOfRange{1000, {kSentinel, kSentinel}};
    // The parameter is a real option, but its labels end far below element 1000.
    ffgl::GetParameterElementNameStruct noSuchElement{static_cast<FFUInt32>(optionIndex_), 1000};
    ffgl::SetParameterStruct noSuchParameter{};
    // The largest 32-bit index. Read as a signed number it is -1, which would pass a check that
    // compares only against the upper limit.
    noSuchParameter.ParameterNumber = 0xFFFFFFFFu;
    noSuchParameter.NewParameterValue.UIntValue = ffgl::FloatBits(1.f);
    struct Case {
        const char* name;
        FFUInt32 opcode;
        const void* input;
    } const cases[] = {
        {"process without a structure", ffgl::kProcessOpenGL, nullptr},
        {"set time without a value", ffgl::kSetTime, nullptr},
        {"beat without a structure", ffgl::kSetBeatInfo, nullptr},
        {"resize without a viewport", ffgl::kResize, nullptr},
        {"set parameter without a structure", ffgl::kSetParameter, nullptr},
        {"set parameter out of range", ffgl::kSetParameter, &noSuchParameter},
        {"range without a structure", ffgl::kGetRange, nullptr},
        {"range out of range", ffgl::kGetRange, &outOfRange},
        {"element value without a structure", ffgl::kGetParameterElementValue, nullptr},
        {"element value out of range", ffgl::kGetParameterElementValue, &noSuchElement},
        {"display name without a structure", ffgl::kGetParameterDisplayName, nullptr},
        {"display name without a buffer", ffgl::kGetParameterDisplayName, &noBuffer},
        {"display name out of range", ffgl::kGetParameterDisplayName, &noSuchParameterName},
        {"group without a structure", ffgl::kGetParameterGroup, nullptr},
        {"group without a buffer", ffgl::kGetParameterGroup, &noBuffer},
        {"group out of range", ffgl::kGetParameterGroup, &noSuchParameterName},
        {"events without a structure", ffgl::kGetParameterEvents, nullptr},
        {"host information without a structure", ffgl::kSetHostInfo, nullptr},
        {"thumbnail without a structure", ffgl::kGetThumbnail, nullptr},
    };
    PaintOutput();
    const Observation before = Observe();
    // The cast gives both entries the type void*, which the braced list needs. With the null
    // handle, requests that need an instance have two reasons to fail; the others reach the
    // prototype and must fail on the argument alone.
    for (void* handle : {live_->id(), static_cast<void*>(nullptr)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (handle ? " (live instance)" : " (prototype)"));
            EXPECT_EQ(plugin_->CallPtr(c.opcode, c.input, handle).UIntValue, ffgl::kFail);
            EXPECT_TRUE(Observe() == before);
            EXPECT_EQ(testsupport::TakeGLErrors(), "");
        }
    }
    // Element names are checked apart from the table because their refusal is a zero answer, not
    // kFail.
    for (void* handle : {live_->id(), static_cast<void*>(nullptr)}) {
        EXPECT_EQ(plugin_->CallPtr(ffgl::kGetParameterElementName, nullptr, handle).Raw, 0u);
        EXPECT_EQ(plugin_->CallPtr(ffgl::kGetParameterElementName, &noSuchElement, handle).Raw, 0u);
    }
    // Checked once after both passes, since these records are never refilled in between and any
    // write would still be there.
    EXPECT_EQ(outOfRange.range.min, kSentinel);
    EXPECT_EQ(outOfRange.range.max, kSentinel);
    for (char c : buffer) EXPECT_EQ(c, 'x');
    // Instantiation without a viewport leaves no instance and no GL object behind.
    EXPECT_EQ(plugin_->CallPtr(ffgl::kInstantiateGL, nullptr).UIntValue, ffgl::kFail);
    EXPECT_TRUE(Observe() == before);
    EXPECT_TRUE(LiveInstanceStillRenders());
}

// A malformed processing structure on a live instance fails and draws nothing; structures
// that only carry more than the plugin reads are processed.
TEST_F(InstanceHandleTest, MalformedProcessingStructures) {
    struct Case {
        const char* name;
        // Changes one thing in an otherwise valid frame. A plain function pointer is enough
        // because the lambdas capture nothing.
        void (*mutate)(ffgl::ProcessOpenGLStruct& data, ffgl::TextureStruct& first);
        bool processed;
    } const cases[] = {
        {"no inputs", [](ffgl::ProcessOpenGLStruct& d, ffgl::TextureStruct&) { d.numInputTextures = 0; }, false},
        {"no texture list", [](ffgl::ProcessOpenGLStruct& d, ffgl::TextureStruct&) { d.inputTextures = nullptr; },
         false},
        {"null first texture", [](ffgl::ProcessOpenGLStruct& d, ffgl::TextureStruct&) { d.inputTextures[0] = nullptr; },
         false},
        {"texture name 0", [](ffgl::ProcessOpenGLStruct&, ffgl::TextureStruct& t) { t.Handle = 0; }, false},
        {"width 0", [](ffgl::ProcessOpenGLStruct&, ffgl::TextureStruct& t) { t.Width = 0; }, false},
        {"height 0", [](ffgl::ProcessOpenGLStruct&, ffgl::TextureStruct& t) { t.Height = 0; }, false},
        {"hardware width below width", [](ffgl::ProcessOpenGLStruct&, ffgl::TextureStruct& t) { t.HardwareWidth = 3; },
         false},
        {"hardware height below height",
         [](ffgl::ProcessOpenGLStruct&, ffgl::TextureStruct& t) { t.HardwareHeight = 3; }, false},
        {"two inputs, the second null",
         [](ffgl::ProcessOpenGLStruct& d, ffgl::TextureStruct&) {
             d.numInputTextures = 2;
             d.inputTextures[1] = nullptr;
         },
         true},
        {"host framebuffer field wrong", [](ffgl::ProcessOpenGLStruct& d, ffgl::TextureStruct&) { d.HostFBO = 12345; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one case's damage does not carry over to the next.
        ffgl::TextureStruct first = input_.Describe();
        // Two entries although the count starts at 1: the case with two inputs writes to the
        // second, which must lie inside the array.
        ffgl::TextureStruct* list[2] = {&first, &first};
        ffgl::ProcessOpenGLStruct data{1, list, output_.framebuffer};
        // The list holds the address of first, so changes made to the texture here are seen
        // through data as well.
        c.mutate(data, first);
        PaintOutput();
        const auto before = output_.Read();
        // PaintOutput leaves framebuffer 0 bound, so the output is bound again. The case with
        // HostFBO 12345 still has to draw here, which shows that the bound framebuffer counts and
        // not the field.
        glBindFramebuffer(GL_FRAMEBUFFER, output_.framebuffer);
        glViewport(0, 0, kSize, kSize);
        EXPECT_EQ(live_->ProcessRaw(&data), c.processed);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (c.processed) {
            // A processed frame must differ from the painted colour. Without this, a plugin that
            // reports success but draws nothing would pass.
            EXPECT_NE(output_.Read(), before);
        } else {
            EXPECT_EQ(output_.Read(), before);
        }
        EXPECT_EQ(testsupport::TakeGLErrors(), "");
    }
    EXPECT_TRUE(LiveInstanceStillRenders());
}

}  // namespace
