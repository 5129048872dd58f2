// libFuzzer target for plugMain: each input is a script of host requests (opcode, instance
// handle, argument) replayed against the plugin linked into this process, inside a real GL
// context. Handles are live, null, destroyed or never handed out; arguments are values,
// nulls, or structures whose fields come from the input. Every structure lives in memory
// this harness owns and is as large as its type, and every count and buffer size it passes
// is true: a pointer to a buffer too small for its type would be a host bug, not a plugin
// one. Junk arguments are sent only where a plugin must not follow them: anything at all to
// a request that needs an instance it was not given, garbage above a value's low 32 bits, and
// records of junk bytes whose indices name nothing. Sizes stay small so a software GL driver
// keeps up.
//
// Script format (read front to back; bytes past the end read as 0):
//   action  u8   index into kActions (modulo its length)
//   handle  u8   see Handle()
//   input   u8   low nibble 0: the argument is missing, 2: junk; then, unless junk,
//           ...  as the action's input kind needs, see Input()
#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/abi.h"
#include "tools/host/host.h"

extern "C" ffgl::FFMixed FFGL_CALL plugMain(ffgl::FFUInt32 functionCode, ffgl::FFMixed inputValue,
                                             ffgl::FFInstanceID instanceID);

namespace {

using ffgl::FFInstanceID;
using ffgl::FFMixed;
using ffgl::FFUInt32;

constexpr int kMaxSteps = 48;
constexpr int kMaxFramesPerInput = 6;
constexpr size_t kMaxLive = 4;
constexpr size_t kMaxStale = 16;
constexpr int kOutputSize = 64;

class Script {
public:
    Script(const std::uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ >= end_; }
    std::uint8_t U8() { return p_ < end_ ? *p_++ : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
        return v;
    }
    std::uint64_t U64() {
        const std::uint64_t low = U32();
        return low | (static_cast<std::uint64_t>(U32()) << 32);
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

enum class In {
    Value,        // a plain 32-bit argument
    Opaque,       // a request the plugin does not serve: null or a zeroed block
    Viewport,     // ViewportStruct*
    Process,      // ProcessOpenGLStruct*
    Time,         // double*
    Beat,         // SetBeatInfoStruct*
    SetParam,     // SetParameterStruct*
    Range,        // GetRangeStruct*
    Element,      // GetParameterElementNameStruct* (also file extension and separator queries)
    SetElement,   // SetParameterElementValueStruct*
    String,       // GetStringStruct* (group, display name)
    HostInfo,     // HostInfoStruct*
    Events,       // GetParameterEventsStruct*
    Thumbnail,    // GetThumbnailStruct*
};

struct Action {
    FFUInt32 opcode;
    In input;
};

// Every request of the FFGL 2.x ABI with the argument it carries; the frame, parameter and
// lifecycle requests appear more than once so scripts reach them often.
const Action kActions[] = {
    {ffgl::kGetInfo, In::Value},
    {ffgl::kInitialiseV1, In::Opaque},
    {ffgl::kDeinitialise, In::Value},
    {ffgl::kProcessFrameCpu, In::Opaque},
    {ffgl::kGetNumParameters, In::Value},
    {ffgl::kGetParameterName, In::Value},
    {ffgl::kGetParameterDefault, In::Value},
    {ffgl::kGetParameterDisplay, In::Value},
    {ffgl::kSetParameter, In::SetParam},
    {ffgl::kGetParameter, In::Value},
    {ffgl::kGetPluginCaps, In::Value},
    {ffgl::kInstantiateCpu, In::Opaque},
    {ffgl::kDeinstantiateCpu, In::Value},
    {ffgl::kGetExtendedInfo, In::Value},
    {ffgl::kProcessFrameCopyCpu, In::Opaque},
    {ffgl::kGetParameterType, In::Value},
    {ffgl::kGetInputStatus, In::Value},
    {ffgl::kProcessOpenGL, In::Process},
    {ffgl::kInstantiateGL, In::Viewport},
    {ffgl::kDeinstantiateGL, In::Value},
    {ffgl::kSetTime, In::Time},
    {ffgl::kConnect, In::Value},
    {ffgl::kDisconnect, In::Value},
    {ffgl::kResize, In::Viewport},
    {ffgl::kGetNumParameterElements, In::Value},
    {ffgl::kGetParameterUsage, In::Value},
    {ffgl::kGetPluginShortName, In::Value},
    {ffgl::kInitialiseV2, In::Value},
    {ffgl::kGetParameterElementName, In::Element},
    {ffgl::kGetParameterElementValue, In::Element},
    {ffgl::kSetParameterElementValue, In::SetElement},
    {ffgl::kSetBeatInfo, In::Beat},
    {ffgl::kSetHostInfo, In::HostInfo},
    {ffgl::kSetSampleRate, In::Value},
    {ffgl::kGetRange, In::Range},
    {ffgl::kGetThumbnail, In::Thumbnail},
    {ffgl::kGetNumFileExtensions, In::Value},
    {ffgl::kGetFileExtension, In::Element},
    {ffgl::kGetParameterVisibility, In::Value},
    {ffgl::kGetParameterEvents, In::Events},
    {ffgl::kGetNumElementSeparators, In::Value},
    {ffgl::kGetElementSeparatorIndex, In::Element},
    {ffgl::kEnablePluginCap, In::Value},
    {ffgl::kGetParameterGroup, In::String},
    {ffgl::kGetParameterDisplayName, In::String},
    // weighted again
    {ffgl::kProcessOpenGL, In::Process},
    {ffgl::kProcessOpenGL, In::Process},
    {ffgl::kInstantiateGL, In::Viewport},
    {ffgl::kDeinstantiateGL, In::Value},
    {ffgl::kSetParameter, In::SetParam},
    {ffgl::kSetParameter, In::SetParam},
    {ffgl::kSetTime, In::Time},
    {ffgl::kSetBeatInfo, In::Beat},
    {ffgl::kResize, In::Viewport},
};
constexpr size_t kActionCount = sizeof kActions / sizeof kActions[0];
// One more action: an opcode straight from the input, with a plain value.
constexpr size_t kRawOpcodeAction = kActionCount;

// What lives for the whole run: the context, the host's textures and framebuffer, and one
// instance that keeps the program cache warm so that each script need not compile.
struct World {
    std::unique_ptr<host::GLContext> context;
    host::HostTexture textures[2];
    host::HostTarget output;
    FFInstanceID keeper = nullptr;
    std::vector<FFInstanceID> stale;  // handles destroyed by earlier scripts
    std::vector<unsigned char> junk = std::vector<unsigned char>(4096, 0xA5);
    std::vector<unsigned char> thumbnailPixels;  // as large as the plugin's thumbnail
};

World* world = nullptr;

FFMixed Raw(std::uint64_t v) {
    FFMixed m;
    m.Raw = v;
    return m;
}

FFMixed Ptr(const void* p) { return ffgl::MixedPointer(p); }

FFMixed Call(FFUInt32 opcode, FFMixed input, FFInstanceID id) { return plugMain(opcode, input, id); }

bool Failed(FFMixed r) { return r.UIntValue == ffgl::kFail; }

// A side of a size: mostly 0..64, sometimes far beyond what any driver allocates.
FFUInt32 Side(Script& s) {
    const std::uint8_t b = s.U8();
    static const FFUInt32 kBig[] = {16385u, 65536u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    return b < 0xF0 ? b % 65u : kBig[(b - 0xF0) % 5];
}

FFUInt32 Value(Script& s) {
    const std::uint8_t b = s.U8();
    switch (b % 4) {
        case 0: return b >> 2;  // small: parameter indices, capability codes, input numbers
        case 1: return s.U32();
        case 2: return ffgl::kFail;
        default: return (b >> 2) % 32u;
    }
}

float Float(Script& s) {
    static const float kInteresting[] = {std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         0.f,
                                         -0.f,
                                         1.f,
                                         -1.f,
                                         0.5f,
                                         1e30f,
                                         -1e30f,
                                         FLT_MAX,
                                         1e-40f,
                                         2.f,
                                         3.f,
                                         11.f,
                                         200.f};
    const std::uint8_t b = s.U8();
    switch (b % 3) {
        case 0: return ffgl::BitsFloat(s.U32());
        case 1: return kInteresting[(b / 3) % 16];
        default: return static_cast<float>(b / 3) / 16.f;
    }
}

// The requests that act on an instance (the published table's "needs instance").
bool NeedsInstance(FFUInt32 opcode) {
    static const FFUInt32 kCodes[] = {7, 8, 9, 16, 17, 19, 20, 21, 22, 23, 37, 38, 39, 40, 46, 49, 51};
    return std::find(std::begin(kCodes), std::end(kCodes), opcode) != std::end(kCodes);
}

class Session {
public:
    // Instance handle: live, null, destroyed, or never handed out.
    FFInstanceID Handle(Script& s) {
        const std::uint8_t b = s.U8();
        switch (b % 8) {
            case 0:
            case 1:
            case 2: return live_.empty() ? nullptr : live_[(b / 8) % live_.size()];
            case 3: return nullptr;
            case 4: return world->stale.empty() ? nullptr : world->stale[(b / 8) % world->stale.size()];
            case 5: return world->junk.data() + (b / 8) * 8;
            case 6: return reinterpret_cast<FFInstanceID>(static_cast<std::uintptr_t>(b / 8));
            default: return reinterpret_cast<FFInstanceID>(std::uintptr_t{0xDEAD000000000000ull} + b);
        }
    }

    void Step(Script& s) {
        const size_t a = s.U8() % (kActionCount + 1);
        FFInstanceID id = Handle(s);
        if (a == kRawOpcodeAction) {
            const FFUInt32 opcode = s.U32();
            // Requests with pointer arguments are driven through the table with proper
            // structures; a plain value for them would be a host bug.
            bool known = false;
            for (const Action& act : kActions) known = known || act.opcode == opcode;
            if (!known) Call(opcode, Raw(Value(s)), id);
            return;
        }
        const Action& action = kActions[a];
        if (action.opcode == ffgl::kProcessOpenGL && ++frames_ > kMaxFramesPerInput) return;
        if (action.opcode == ffgl::kInstantiateGL && live_.size() >= kMaxLive) return;
        const bool live = std::find(live_.begin(), live_.end(), id) != live_.end();
        const bool ignored = NeedsInstance(action.opcode) && !live;
        const FFMixed result = Call(action.opcode, Input(action.input, ignored, s), id);
        Observe(action.opcode, id, result);
    }

    // Every instance the script left alive goes, as a host closing the show would do it.
    void End() {
        for (FFInstanceID id : live_) Destroyed(id, Call(ffgl::kDeinstantiateGL, Raw(0), id));
        live_.clear();
        while (glGetError() != GL_NO_ERROR) {
        }
    }

private:
    // `ignored`: the request needs an instance and names none that is live, so the plugin has
    // no business looking at its input.
    FFMixed Input(In kind, bool ignored, Script& s) {
        const std::uint8_t presence = s.U8() & 0x0F;
        const bool null = presence == 0;  // one argument in sixteen is missing
        if (presence == 2) {              // and one in sixteen is junk
            // Where the input is ignored, anything at all; a value with garbage above its low
            // 32 bits; else a record of junk bytes whose index fields name nothing, so the
            // plugin refuses it before following any pointer in it.
            if (ignored) return Raw(0xDEAD0000000000A5ull);
            if (kind == In::Value) return Raw(0xA5A5A5A500000000ull | Value(s));
            if (kind != In::Process && kind != In::Thumbnail) {
                std::memset(junk_, 0xA5, sizeof junk_);
                return Ptr(junk_);
            }
        }
        switch (kind) {
            case In::Value: return Raw(Value(s));
            case In::Opaque:
                if (null) return Ptr(nullptr);
                std::memset(opaque_, 0, sizeof opaque_);
                for (int i = 0; i < 8; ++i) opaque_[i] = s.U8();
                return Ptr(opaque_);
            case In::Viewport: {
                if (null) return Ptr(nullptr);
                viewport_.x = s.U8();
                viewport_.y = s.U8();
                viewport_.width = Side(s);
                viewport_.height = Side(s);
                // The fields are 480 texels wide and as tall as the viewport's aspect makes
                // them; a software driver spends most of a frame on them, so small viewports
                // keep them at most 120 rows. Sizes beyond any driver's limit stay as drawn.
                const FFUInt32 w = std::max<FFUInt32>(viewport_.width, 1);
                if (viewport_.width <= 64 && viewport_.height <= 64 && viewport_.height * 4 > w)
                    viewport_.height = std::max<FFUInt32>(w / 4, 1);
                return Ptr(&viewport_);
            }
            case In::Process: return ProcessInput(null, s);
            case In::Time: {
                if (null) return Ptr(nullptr);
                static const double kTimes[] = {0.0, -1.0, 1e300, -1e300, 1.0 / 60.0, 4096.0};
                const std::uint8_t b = s.U8();
                if (b % 4 == 0) {
                    const std::uint64_t bits = s.U64();
                    std::memcpy(&time_, &bits, sizeof time_);
                } else if (b % 4 == 1) {
                    time_ = b % 8 == 1 ? std::nan("") : (b % 8 == 5 ? HUGE_VAL : -HUGE_VAL);
                } else if (b % 4 == 2) {
                    time_ = kTimes[(b / 4) % 6];
                } else {
                    time_ += (b / 4) / 60.0;
                }
                return Ptr(&time_);
            }
            case In::Beat:
                if (null) return Ptr(nullptr);
                beat_.bpm = Float(s);
                beat_.barPhase = Float(s);
                return Ptr(&beat_);
            case In::SetParam:
                if (null) return Ptr(nullptr);
                set_.ParameterNumber = Value(s);
                set_.NewParameterValue.Raw = 0;
                set_.NewParameterValue.UIntValue = ffgl::FloatBits(Float(s));
                return Ptr(&set_);
            case In::Range:
                if (null) return Ptr(nullptr);
                range_ = {Value(s), {0.f, 0.f}};
                return Ptr(&range_);
            case In::Element:
                if (null) return Ptr(nullptr);
                element_ = {Value(s), Value(s)};
                return Ptr(&element_);
            case In::SetElement:
                if (null) return Ptr(nullptr);
                setElement_.ParameterNumber = Value(s);
                setElement_.ElementNumber = Value(s);
                setElement_.NewParameterValue.Raw = 0;
                setElement_.NewParameterValue.UIntValue = ffgl::FloatBits(Float(s));
                return Ptr(&setElement_);
            case In::String: {
                if (null) return Ptr(nullptr);
                const std::uint8_t b = s.U8();
                const FFUInt32 index = Value(s);
                // The host zeroes the buffer and offers all of it but the terminator's byte.
                nameBuffer_.assign(b % 40, '\0');
                if (nameBuffer_.empty() && (b & 0x80)) {
                    string_ = {index, {nullptr, 16}};  // no buffer, whatever the size says
                } else {
                    const FFUInt32 room = nameBuffer_.empty() ? 0 : static_cast<FFUInt32>(nameBuffer_.size() - 1);
                    string_ = {index, {nameBuffer_.empty() ? nullptr : nameBuffer_.data(), room}};
                }
                return Ptr(&string_);
            }
            case In::HostInfo:
                if (null) return Ptr(nullptr);
                hostInfo_ = {s.U8() % 2 ? "fuzz host" : nullptr, s.U8() % 2 ? "1.0" : nullptr};
                return Ptr(&hostInfo_);
            case In::Events:
                if (null) return Ptr(nullptr);
                events_.numEvents = s.U8() % 5;
                events_.events = s.U8() % 2 ? eventRecords_ : nullptr;
                if (!events_.events) events_.numEvents = 0;
                return Ptr(&events_);
            case In::Thumbnail:
                if (null) return Ptr(nullptr);
                thumbnail_ = {s.U32(), s.U32(), s.U8() % 2 ? world->thumbnailPixels.data() : nullptr};
                return Ptr(&thumbnail_);
        }
        return Raw(0);
    }

    FFMixed ProcessInput(bool null, Script& s) {
        // The host's framebuffer and viewport, set before the call as a host does.
        glBindFramebuffer(GL_FRAMEBUFFER, world->output.framebuffer);
        const std::uint8_t vb = s.U8();
        const GLsizei w = s.U8() % (kOutputSize + 1);
        const GLsizei h = s.U8() % (kOutputSize + 1);
        glViewport(vb % 16, (vb / 16) % 16, w, h);
        if (null) return Ptr(nullptr);
        const std::uint8_t b = s.U8();
        for (int i = 0; i < 2; ++i) {
            ffgl::TextureStruct& t = textureStructs_[i];
            t.Width = Side(s);
            t.Height = Side(s);
            t.HardwareWidth = Side(s);
            t.HardwareHeight = Side(s);
            const std::uint8_t handle = s.U8();
            switch (handle % 4) {
                case 0: t.Handle = world->textures[0].texture; break;
                case 1: t.Handle = world->textures[1].texture; break;
                case 2: t.Handle = 0; break;
                default: t.Handle = 0x7FFF0000u + handle; break;  // no texture of this context
            }
            textureList_[i] = (b >> (2 + i)) & 1 ? nullptr : &textureStructs_[i];
        }
        process_.numInputTextures = b % 3;
        process_.inputTextures = (b >> 4) & 1 ? nullptr : textureList_;
        process_.HostFBO = world->output.framebuffer;
        return Ptr(&process_);
    }

    // Reads what the plugin returned, so a dangling or unterminated answer shows up here.
    void Observe(FFUInt32 opcode, FFInstanceID id, FFMixed result) {
        if (opcode == ffgl::kInstantiateGL && !Failed(result)) {
            live_.push_back(result.PointerValue);
            auto& stale = world->stale;
            stale.erase(std::remove(stale.begin(), stale.end(), result.PointerValue), stale.end());
            return;
        }
        if (opcode == ffgl::kDeinstantiateGL) {
            Destroyed(id, result);
            return;
        }
        if (Failed(result)) return;
        switch (opcode) {
            case ffgl::kGetInfo: Touch(result.PointerValue, sizeof(ffgl::PluginInfoStruct)); break;
            case ffgl::kGetExtendedInfo: {
                auto* info = static_cast<const ffgl::PluginExtendedInfoStruct*>(result.PointerValue);
                Touch(info, sizeof *info);
                TouchText(info->Description);
                TouchText(info->About);
                break;
            }
            case ffgl::kGetPluginShortName:
            case ffgl::kGetParameterName:
            case ffgl::kGetParameterDisplay:
            case ffgl::kGetFileExtension:
            case ffgl::kGetParameterElementName: TouchText(static_cast<const char*>(result.PointerValue)); break;
            case ffgl::kGetParameterGroup:
            case ffgl::kGetParameterDisplayName: TouchText(nameBuffer_.data(), nameBuffer_.size()); break;
            default: break;
        }
    }

    void Destroyed(FFInstanceID id, FFMixed result) {
        if (result.UIntValue != ffgl::kSuccess) return;
        live_.erase(std::remove(live_.begin(), live_.end(), id), live_.end());
        auto& stale = world->stale;
        if (stale.size() >= kMaxStale) stale.erase(stale.begin());
        stale.push_back(id);
    }

    static void Touch(const void* p, size_t n) {
        if (!p) return;
        volatile unsigned sum = 0;
        for (size_t i = 0; i < n; ++i) sum = sum + static_cast<const unsigned char*>(p)[i];
    }

    static void TouchText(const char* text, size_t limit = 4096) {
        if (text) Touch(text, strnlen(text, limit));
    }

    std::vector<FFInstanceID> live_;
    int frames_ = 0;
    unsigned char opaque_[64] = {};
    ffgl::ViewportStruct viewport_{};
    double time_ = 0.0;
    ffgl::SetBeatInfoStruct beat_{};
    ffgl::SetParameterStruct set_{};
    ffgl::GetRangeStruct range_{};
    ffgl::GetParameterElementNameStruct element_{};
    std::vector<char> nameBuffer_;
    ffgl::SetParameterElementValueStruct setElement_{};
    ffgl::GetStringStruct string_{};
    ffgl::HostInfoStruct hostInfo_{};
    ffgl::GetParameterEventsStruct events_{};
    ffgl::ParameterEventStruct eventRecords_[4] = {};
    ffgl::GetThumbnailStruct thumbnail_{};
    alignas(8) unsigned char junk_[64] = {};
    ffgl::TextureStruct textureStructs_[2] = {};
    ffgl::TextureStruct* textureList_[2] = {nullptr, nullptr};
    ffgl::ProcessOpenGLStruct process_{};
};

void Abort(const std::string& why) {
    std::fprintf(stderr, "plugmain_fuzz: %s\n", why.c_str());
    std::abort();
}

FFUInt32 ParamIndex(const char* name) {
    const FFMixed count = Call(ffgl::kGetNumParameters, Raw(0), nullptr);
    for (FFUInt32 i = 0; !Failed(count) && i < count.UIntValue; ++i) {
        const FFMixed n = Call(ffgl::kGetParameterName, Raw(i), nullptr);
        if (!Failed(n) && std::strcmp(static_cast<const char*>(n.PointerValue), name) == 0) return i;
    }
    Abort(std::string("no parameter ") + name);
    return 0;
}

// The keeper renders once on every output path, so the programs compiled on first use are
// in the cache too.
void WarmUpKeeper() {
    struct Setting {
        const char* name;
        float value;
    };
    static const Setting kPaths[][3] = {
        {{"Render_Scale", 3.f}, {"Material", 0.f}, {"Scope", 1.f}},  // scaled output, input stage
        {{"Material", 1.f}, {"Debris", 1.f}, {"Motion_Mode", 1.f}},  // debris output, motion reveal
    };
    ffgl::TextureStruct texture = world->textures[1].Describe();
    ffgl::TextureStruct* list[1] = {&texture};
    ffgl::ProcessOpenGLStruct data{1, list, world->output.framebuffer};
    for (const auto& settings : kPaths) {
        for (const Setting& setting : settings) {
            ffgl::SetParameterStruct set{};
            set.ParameterNumber = ParamIndex(setting.name);
            set.NewParameterValue.UIntValue = ffgl::FloatBits(setting.value);
            if (Failed(Call(ffgl::kSetParameter, Ptr(&set), world->keeper)))
                Abort("cannot set the keeper's parameters");
        }
        glBindFramebuffer(GL_FRAMEBUFFER, world->output.framebuffer);
        glViewport(0, 0, kOutputSize, kOutputSize);
        if (Failed(Call(ffgl::kProcessOpenGL, Ptr(&data), world->keeper))) Abort("the keeper instance cannot render");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = new World();
    std::string error;
    world->context = host::GLContext::Create(&error);
    if (!world->context) Abort(error);
    std::vector<std::uint8_t> picture(48 * 32 * 4);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 37);
    if (!world->textures[0].Upload(picture.data(), 16, 16) || !world->textures[1].Upload(picture.data(), 48, 32) ||
        !world->output.Create(kOutputSize, kOutputSize))
        Abort("cannot create the host's textures");
    Call(ffgl::kInitialiseV2, Raw(0), nullptr);
    ffgl::GetThumbnailStruct thumbnail{0, 0, nullptr};
    if (!Failed(Call(ffgl::kGetThumbnail, Ptr(&thumbnail), nullptr)))
        world->thumbnailPixels.resize(static_cast<size_t>(thumbnail.width) * thumbnail.height * 4);
    ffgl::ViewportStruct viewport{0, 0, kOutputSize, kOutputSize};
    const FFMixed keeper = Call(ffgl::kInstantiateGL, Ptr(&viewport), nullptr);
    if (Failed(keeper)) Abort("the plugin refuses to instantiate");
    world->keeper = keeper.PointerValue;
    WarmUpKeeper();
    while (glGetError() != GL_NO_ERROR) {
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    Script script(data, size);
    Session session;
    for (int step = 0; step < kMaxSteps && !script.done(); ++step) session.Step(script);
    session.End();
    return 0;
}
