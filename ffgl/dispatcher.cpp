#include "ffgl/dispatcher.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "diagnostics/log/failures.h"
#include "ffgl/platform/gl_loader.h"
#include "ffgl/platform/platform.h"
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
    std::string shortName;    // the registered name, terminated
};

State& S() {
    static State* state = new State();  // never destroyed: hosts may call during their exit
    return *state;
}

FFMixed Value(FFUInt32 v) { return ffgl::MixedValue(v); }
FFMixed Pointer(const void* p) { return ffgl::MixedPointer(p); }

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
        s.glewReady = LoadGL();
    }
    if (!s.glewReady) diagnostics::ProcessFailures().Fail(diagnostics::Failure::GLLoading);
    return s.glewReady;
}

FFMixed Instantiate(const ViewportStruct* viewport) {
    State& s = S();
    if (!s.registered || !viewport) return kFailed;
    Plugin* prototype = Prototype();
    if (!prototype) return kFailed;
    if (!platform::CurrentGLContext()) {
        diagnostics::ProcessFailures().Fail(diagnostics::Failure::InstantiateWithoutContext);
        return kFailed;
    }
    diagnostics::ProcessFailures().Clear(diagnostics::Failure::InstantiateWithoutContext);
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

FFMixed Deinstantiate(Plugin* instance) {
    {
        std::lock_guard<std::recursive_mutex> lock(S().mutex);
        auto& v = S().instances;
        auto it = std::find(v.begin(), v.end(), instance);
        if (it == v.end()) return kFailed;
        v.erase(it);
    }
    instance->Disconnect();
    instance->DeInitGL();
    delete instance;
    return Value(kSuccess);
}

FFMixed Process(Plugin* instance, const ProcessOpenGLStruct* data) {
    // The instance says why it refuses: a missing input here, a frame in another context (or
    // none) before it makes any GL call.
    if (!instance->CheckInput(data)) return kFailed;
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

// Copies text into the host's zeroed buffer: at most maxToWrite bytes, the terminator
// included only when it fits within them.
bool CopyToHostBuffer(const std::string& text, const StringBufferStruct& buffer) {
    if (!buffer.address) return false;
    const size_t n = std::min<size_t>(text.size(), buffer.maxToWrite);
    std::memcpy(buffer.address, text.data(), n);
    if (n < buffer.maxToWrite) buffer.address[n] = '\0';
    return true;
}

FFMixed CopyThumbnail(GetThumbnailStruct* request) {
    const Thumbnail* thumbnail = S().registration.thumbnail;
    if (!request || !thumbnail || !thumbnail->rgba) return kFailed;
    request->width = thumbnail->width;
    request->height = thumbnail->height;
    if (request->rgbaPixels)
        std::memcpy(request->rgbaPixels, thumbnail->rgba, static_cast<size_t>(thumbnail->width) * thumbnail->height * 4);
    return Value(kSuccess);
}

// Requests about a parameter, answered by the named live instance or, without one, by the
// prototype. Index arguments are the low 32 bits of the slot: hosts leave the rest undefined.
FFMixed ParameterQuery(FFUInt32 opcode, FFMixed input, FFInstanceID id) {
    switch (opcode) {
        case kGetNumParameters: {
            Plugin* p = QueryTarget(id);
            return p ? Value(static_cast<FFUInt32>(p->ParamCount())) : kFailed;
        }
        case kGetParameterName: {
            // Hosts test pointer answers for null, not for the failure code.
            Param* p = ParamOf(id, input.UIntValue);
            return Pointer(p ? p->name().c_str() : nullptr);
        }
        case kGetParameterDefault: {
            Param* p = ParamOf(id, input.UIntValue);
            return p ? Value(FloatBits(p->defaultValue())) : kFailed;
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
            if (!p || q->ElementNumber >= p->labels().size()) return Pointer(nullptr);
            return Pointer(p->labels()[q->ElementNumber].c_str());
        }
        case kGetParameterElementValue: {
            // An option's value is the index of its label.
            auto* q = static_cast<const GetParameterElementValueStruct*>(input.PointerValue);
            Param* p = q ? ParamOf(id, q->ParameterNumber) : nullptr;
            if (!p || q->ElementNumber >= p->labels().size()) return kFailed;
            return Value(FloatBits(static_cast<float>(q->ElementNumber)));
        }
        case kGetParameterUsage: return ParamOf(id, input.UIntValue) ? Value(kUsageStandard) : kFailed;
        case kGetNumFileExtensions:
        case kGetNumElementSeparators: return ParamOf(id, input.UIntValue) ? Value(0) : kFailed;
        case kGetFileExtension: return Pointer(nullptr);  // no file parameters
        case kGetElementSeparatorIndex: return kFailed;   // no separators
        case kGetParameterVisibility: return ParamOf(id, input.UIntValue) ? Value(kVisible) : kFailed;
        case kGetParameterGroup: {
            auto* q = static_cast<GetStringStruct*>(input.PointerValue);
            Param* p = q ? ParamOf(id, q->parameterNumber) : nullptr;
            return p && CopyToHostBuffer(p->group(), q->stringBuffer) ? Value(kSuccess) : kFailed;
        }
        default: return kFailed;
    }
}

// Requests that act on one working instance. The caller has checked that the instance is
// live, so nothing here runs for a handle the plugin did not hand out.
FFMixed InstanceRequest(FFUInt32 opcode, FFMixed input, Plugin* instance) {
    switch (opcode) {
        case kGetParameterDisplay: {
            Param* p = instance->ParamAt(input.UIntValue);
            if (!p) return kFailed;
            S().displayText = p->DisplayText();
            return Pointer(S().displayText.c_str());
        }
        case kSetParameter: {
            auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
            Param* p = set ? instance->ParamAt(set->ParameterNumber) : nullptr;
            return p && p->SetValue(BitsFloat(set->NewParameterValue.UIntValue)) ? Value(kSuccess) : kFailed;
        }
        case kGetParameter: {
            Param* p = instance->ParamAt(input.UIntValue);
            return p ? Value(FloatBits(p->value())) : kFailed;
        }
        case kGetInputStatus: return input.UIntValue == 0 ? Value(kInputInUse) : kFailed;
        case kProcessOpenGL: return Process(instance, static_cast<const ProcessOpenGLStruct*>(input.PointerValue));
        case kDeinstantiateGL: return Deinstantiate(instance);
        case kSetTime: {
            auto* t = static_cast<const double*>(input.PointerValue);
            if (!t) return kFailed;
            instance->SetHostTime(*t);
            return Value(kSuccess);
        }
        case kConnect: instance->Connect(); return Value(kSuccess);
        case kDisconnect: instance->Disconnect(); return Value(kSuccess);
        case kResize: {
            auto* v = static_cast<const ViewportStruct*>(input.PointerValue);
            if (!v) return kFailed;
            instance->Resize(*v);
            return Value(kSuccess);
        }
        // Option element values are their label indices and cannot be changed.
        case kSetParameterElementValue: return kFailed;
        case kSetBeatInfo: {
            auto* b = static_cast<const SetBeatInfoStruct*>(input.PointerValue);
            if (!b) return kFailed;
            instance->SetBeatInfo(b->bpm, b->barPhase);
            return Value(kSuccess);
        }
        // Accepted; nothing in the effect depends on the host's name or the audio rate.
        case kSetHostInfo: return input.PointerValue ? Value(kSuccess) : kFailed;
        case kSetSampleRate: return Value(kSuccess);
        case kGetParameterEvents: {
            // No parameter ever changes on its own, so no event is ever pending.
            auto* q = static_cast<GetParameterEventsStruct*>(input.PointerValue);
            if (!q) return kFailed;
            q->numEvents = 0;
            return Value(kSuccess);
        }
        // Host time is always read; nothing else can be switched on.
        case kEnablePluginCap: return input.UIntValue == kCapHostTime ? Value(kSuccess) : kFailed;
        case kGetParameterDisplayName: {
            auto* q = static_cast<GetStringStruct*>(input.PointerValue);
            Param* p = q ? instance->ParamAt(q->parameterNumber) : nullptr;
            return p && CopyToHostBuffer(p->displayName(), q->stringBuffer) ? Value(kSuccess) : kFailed;
        }
        default: return kFailed;
    }
}

bool NeedsInstance(FFUInt32 opcode) {
    switch (opcode) {
        case kGetParameterDisplay:
        case kSetParameter:
        case kGetParameter:
        case kGetInputStatus:
        case kProcessOpenGL:
        case kDeinstantiateGL:
        case kSetTime:
        case kConnect:
        case kDisconnect:
        case kResize:
        case kSetParameterElementValue:
        case kSetBeatInfo:
        case kSetHostInfo:
        case kSetSampleRate:
        case kGetParameterEvents:
        case kEnablePluginCap:
        case kGetParameterDisplayName: return true;
        default: return false;
    }
}

FFMixed DispatchUnchecked(FFUInt32 opcode, FFMixed input, FFInstanceID id) {
    State& s = S();
    // Without a live instance such a request fails before its input is looked at: a host may
    // pass anything there.
    if (NeedsInstance(opcode)) return IsLive(id) ? InstanceRequest(opcode, input, static_cast<Plugin*>(id)) : kFailed;
    switch (opcode) {
        case kGetInfo: return s.registered ? Pointer(&s.registration.info) : kFailed;
        case kGetExtendedInfo: return s.registered ? Pointer(&s.extendedInfo) : kFailed;
        case kGetPluginShortName: return Pointer(s.registered ? s.shortName.c_str() : nullptr);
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
        case kInstantiateGL: return Instantiate(static_cast<const ViewportStruct*>(input.PointerValue));
        case kGetThumbnail: return CopyThumbnail(static_cast<GetThumbnailStruct*>(input.PointerValue));
        // The retired CPU-path requests (1, 3, 11, 12, 14) and every unknown code fail.
        default: return ParameterQuery(opcode, input, id);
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
    s.shortName = RegisteredPluginName();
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
