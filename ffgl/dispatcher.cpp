#include "ffgl/dispatcher.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "diagnostics/log_output.h"
#include "ffgl/platform.h"
#include "ffgl/plugin.h"

namespace ffgl {
namespace {

struct State {
    // Guards the prototype slot, the handle table and the one-time GL loading. Hosts are not
    // supposed to create instances from several threads at once, but one that does must not
    // corrupt the table; the lock is never held while an instance compiles or renders.
    std::recursive_mutex mutex;
    bool registered = false;
    PluginRegistration registration{};
    PluginExtendedInfoStruct extendedInfo{};
    Plugin* prototype = nullptr;
    std::vector<Plugin*> instances;  // handles handed out and not yet destroyed
    LogCallbackFn logCallback = nullptr;
    bool glewAttempted = false;
    bool glewReady = false;
    std::string displayText;  // storage behind the pointer returned for opcode 7
};

State& S() {
    static State* state = new State();  // never destroyed: hosts may call during their exit
    return *state;
}

FFMixed Value(FFUInt32 v) {
    FFMixed m;
    m.Raw = 0;
    m.UIntValue = v;
    return m;
}

FFMixed Pointer(const void* p) {
    FFMixed m;
    m.Raw = 0;
    m.PointerValue = const_cast<void*>(p);
    return m;
}

const FFMixed kFailed = Value(kFail);

bool IsLive(FFInstanceID id) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    const auto& v = S().instances;
    return id && std::find(v.begin(), v.end(), static_cast<Plugin*>(id)) != v.end();
}

Plugin* Prototype() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (!s.prototype && s.registered && s.registration.factory) {
        Plugin* created = nullptr;
        if (s.registration.factory(&created) == kSuccess) s.prototype = created;
    }
    return s.prototype;
}

// The instance a query is about: a live instance when one is named, else the prototype.
// A handle that is neither null nor live is refused.
Plugin* QueryTarget(FFInstanceID id) {
    if (!id) return Prototype();
    return IsLive(id) ? static_cast<Plugin*>(id) : nullptr;
}

Param* ParamOf(FFInstanceID id, FFUInt32 index) {
    Plugin* p = QueryTarget(id);
    return p ? p->ParamAt(index) : nullptr;
}

bool LoadGLEntryPoints() {
    State& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (!s.glewAttempted) {
        s.glewAttempted = true;
        glewExperimental = GL_TRUE;
        const GLenum result = glewInit();
        // Under EGL, glewInit reports a missing GLX display although the entry points load.
        s.glewReady = (result == GLEW_OK || result == 4) && glCreateProgram != nullptr;
    }
    return s.glewReady;
}

FFMixed Instantiate(const ViewportStruct* viewport) {
    State& s = S();
    if (!s.registered || !viewport) return kFailed;
    Plugin* prototype = Prototype();
    if (!prototype) return kFailed;
    if (!platform::CurrentGLContext()) return kFailed;
    Plugin* instance = nullptr;
    if (s.registration.factory(&instance) != kSuccess || !instance) return kFailed;
    for (size_t i = 0; i < prototype->ParamCount(); ++i) {
        Param* dst = instance->ParamAt(i);
        if (!dst || !dst->SetValue(prototype->ParamAt(i)->value())) {
            delete instance;
            return kFailed;
        }
    }
    if (!LoadGLEntryPoints() || instance->InitGL(*viewport) != kSuccess) {
        delete instance;
        return kFailed;
    }
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.instances.push_back(instance);
    return Pointer(instance);
}

FFMixed Deinstantiate(FFInstanceID id) {
    {
        std::lock_guard<std::recursive_mutex> lock(S().mutex);
        auto& v = S().instances;
        auto it = std::find(v.begin(), v.end(), static_cast<Plugin*>(id));
        if (!id || it == v.end()) return kFailed;
        // Releasing GL objects needs their context: without one the request fails and the
        // instance stays live, so a host can ask again with its context current.
        if (!platform::CurrentGLContext()) {
            diagnostics::Log("Deinstantiate refused: no GL context is current");
            return kFailed;
        }
        v.erase(it);
    }
    Plugin* instance = static_cast<Plugin*>(id);
    instance->Disconnect();
    instance->DeInitGL();
    delete instance;
    return Value(kSuccess);
}

bool ValidInput(const ProcessOpenGLStruct* data) {
    if (!data || data->numInputTextures < 1 || !data->inputTextures || !data->inputTextures[0]) return false;
    const TextureStruct& t = *data->inputTextures[0];
    return t.Handle != 0 && t.Width > 0 && t.Height > 0 && t.HardwareWidth >= t.Width &&
           t.HardwareHeight >= t.Height;
}

FFMixed Process(FFInstanceID id, const ProcessOpenGLStruct* data) {
    if (!IsLive(id) || !ValidInput(data) || !platform::CurrentGLContext()) return kFailed;
    Plugin* instance = static_cast<Plugin*>(id);
    if (!instance->connected()) instance->Connect();
    return Value(instance->ProcessOpenGL(data));
}

FFUInt32 Capability(FFUInt32 code) {
    Plugin* p = Prototype();
    if (!p) return kFail;
    switch (code) {
        case kCapHostTime: return kSupported;
        case kCapMinInputs: return p->minInputs();
        case kCapMaxInputs: return p->maxInputs();
        default: return kUnsupported;
    }
}

FFMixed ParameterRequest(FFUInt32 opcode, FFMixed input, FFInstanceID id) {
    switch (opcode) {
        case kGetNumParameters: {
            Plugin* p = QueryTarget(id);
            return p ? Value(static_cast<FFUInt32>(p->ParamCount())) : kFailed;
        }
        case kGetParameterName: {
            Param* p = ParamOf(id, input.UIntValue);
            return p ? Pointer(p->name().c_str()) : kFailed;
        }
        case kGetParameterDefault: {
            Param* p = ParamOf(id, input.UIntValue);
            return p ? Value(FloatBits(p->defaultValue())) : kFailed;
        }
        case kGetParameterDisplay: {
            Param* p = ParamOf(id, input.UIntValue);
            if (!p) return kFailed;
            S().displayText = p->DisplayText();
            return Pointer(S().displayText.c_str());
        }
        case kSetParameter: {
            auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
            Param* p = set ? ParamOf(id, set->ParameterNumber) : nullptr;
            return p && p->SetValue(BitsFloat(set->NewParameterValue.UIntValue)) ? Value(kSuccess) : kFailed;
        }
        case kGetParameter: {
            Param* p = ParamOf(id, input.UIntValue);
            return p ? Value(FloatBits(p->value())) : kFailed;
        }
        case kGetParameterType: {
            Param* p = ParamOf(id, input.UIntValue);
            if (!p) return kFailed;
            return Value(p->kind() == ParamKind::Option ? kParamOption : kParamStandard);
        }
        case kGetRange: {
            auto* range = static_cast<GetRangeStruct*>(input.PointerValue);
            Param* p = range ? ParamOf(id, range->parameterNumber) : nullptr;
            if (!p) return kFailed;
            range->range.min = p->min();
            range->range.max = p->max();
            return Value(kSuccess);
        }
        case kGetNumParameterElements: {
            Param* p = ParamOf(id, input.UIntValue);
            return p ? Value(static_cast<FFUInt32>(p->labels().size())) : kFailed;
        }
        case kGetParameterElementName: {
            auto* q = static_cast<const GetParameterElementNameStruct*>(input.PointerValue);
            Param* p = q ? ParamOf(id, q->ParameterNumber) : nullptr;
            if (!p || q->ElementNumber >= p->labels().size()) return kFailed;
            return Pointer(p->labels()[q->ElementNumber].c_str());
        }
        case kGetParameterElementValue: {
            auto* q = static_cast<const GetParameterElementValueStruct*>(input.PointerValue);
            Param* p = q ? ParamOf(id, q->ParameterNumber) : nullptr;
            if (!p || q->ElementNumber >= p->labels().size()) return kFailed;
            return Value(FloatBits(static_cast<float>(q->ElementNumber)));
        }
        case kGetParameterDisplayName: {
            auto* q = static_cast<GetStringStruct*>(input.PointerValue);
            Param* p = q ? ParamOf(id, q->parameterNumber) : nullptr;
            if (!p || !q->buffer || q->bufferSize == 0) return kFailed;
            const std::string& text = p->displayName();
            const size_t n = std::min<size_t>(text.size(), q->bufferSize - 1);
            std::memcpy(q->buffer, text.data(), n);
            q->buffer[n] = '\0';
            return Value(kSuccess);
        }
        case kGetParameterGroup: {
            return ParamOf(id, input.UIntValue) ? Pointer("") : kFailed;
        }
        case kGetParameterVisibility: {
            return ParamOf(id, input.UIntValue) ? Value(kTrue) : kFailed;
        }
        case kGetParameterUsage:
        case kGetParameterEvents: {
            return ParamOf(id, input.UIntValue) ? Value(0) : kFailed;
        }
        default: return kFailed;
    }
}

FFMixed DispatchUnchecked(FFUInt32 opcode, FFMixed input, FFInstanceID id) {
    State& s = S();
    switch (opcode) {
        case kGetInfo: return s.registered ? Pointer(&s.registration.info) : kFailed;
        case kGetExtendedInfo: return s.registered ? Pointer(&s.extendedInfo) : kFailed;
        case kGetPluginShortName: return s.registered ? Pointer(s.registration.info.PluginName) : kFailed;
        case kInitialiseV1:
        case kInitialiseV2: return Value(Prototype() ? kSuccess : kFail);
        case kDeinitialise: {
            Plugin* prototype = nullptr;
            {
                std::lock_guard<std::recursive_mutex> lock(s.mutex);
                std::swap(prototype, s.prototype);
            }
            delete prototype;
            return Value(kSuccess);
        }
        case kGetPluginCaps: return Value(Capability(input.UIntValue));
        case kGetInputStatus: {
            if (!QueryTarget(id)) return kFailed;
            return input.UIntValue == 0 ? Value(kInputInUse) : kFailed;
        }
        case kInstantiateGL: return Instantiate(static_cast<const ViewportStruct*>(input.PointerValue));
        case kDeinstantiateGL: return Deinstantiate(id);
        case kProcessOpenGL: return Process(id, static_cast<const ProcessOpenGLStruct*>(input.PointerValue));
        case kSetTime: {
            auto* t = static_cast<const double*>(input.PointerValue);
            if (!IsLive(id) || !t) return kFailed;
            static_cast<Plugin*>(id)->SetHostTime(*t);
            return Value(kSuccess);
        }
        case kSetBeatInfo: {
            auto* b = static_cast<const SetBeatInfoStruct*>(input.PointerValue);
            if (!IsLive(id) || !b) return kFailed;
            static_cast<Plugin*>(id)->SetBeatInfo(b->bpm, b->barPhase);
            return Value(kSuccess);
        }
        case kResize: {
            auto* v = static_cast<const ViewportStruct*>(input.PointerValue);
            if (!IsLive(id) || !v) return kFailed;
            static_cast<Plugin*>(id)->Resize(*v);
            return Value(kSuccess);
        }
        case kConnect:
        case kDisconnect: {
            if (!IsLive(id)) return kFailed;
            if (opcode == kConnect)
                static_cast<Plugin*>(id)->Connect();
            else
                static_cast<Plugin*>(id)->Disconnect();
            return Value(kSuccess);
        }
        case kSetHostInfo:
        case kSetSampleRate: return Value(kSuccess);
        case kGetThumbnail: return kFailed;
        default: return ParameterRequest(opcode, input, id);
    }
}

}  // namespace

void RegisterPlugin(const PluginRegistration& registration) {
    State& s = S();
    s.registration = registration;
    s.extendedInfo.PluginMajorVersion = registration.versionMajor;
    s.extendedInfo.PluginMinorVersion = registration.versionMinor;
    s.extendedInfo.Description = registration.description ? registration.description : "";
    s.extendedInfo.About = registration.about ? registration.about : "";
    s.extendedInfo.FreeFrameExtendedDataSize = 0;
    s.extendedInfo.FreeFrameExtendedDataBlock = nullptr;
    s.registered = true;
}

FFMixed Dispatch(FFUInt32 opcode, FFMixed input, FFInstanceID instance) {
    // No exception may cross into the host.
    try {
        return DispatchUnchecked(opcode, input, instance);
    } catch (...) {
        return kFailed;
    }
}

std::string RegisteredPluginName() {
    const char* name = S().registration.info.PluginName;
    const size_t capacity = sizeof(S().registration.info.PluginName);
    // The record's name field is not terminated when it is full.
    return std::string(name, static_cast<size_t>(std::find(name, name + capacity, '\0') - name));
}

void StoreLogCallback(LogCallbackFn callback) { S().logCallback = callback; }
LogCallbackFn StoredLogCallback() { return S().logCallback; }
size_t LiveInstanceCount() {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    return S().instances.size();
}

}  // namespace ffgl
