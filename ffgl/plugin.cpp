#include "ffgl/plugin.h"

#include <atomic>
#include <cstring>

#include "ffgl/gl_loader.h"
#include "ffgl/platform.h"
#include "framework/glsl/texts.h"

namespace ffgl {

namespace {
std::atomic<long> nameLookups{0};
}  // namespace

long NameLookupCount() { return nameLookups.load(std::memory_order_relaxed); }
void NoteNameLookup() { nameLookups.fetch_add(1, std::memory_order_relaxed); }

Plugin::Plugin() : startNanoseconds_(platform::MonotonicNanoseconds()) {}

Plugin::~Plugin() = default;

Param* Plugin::FindParam(const std::string& name) {
    NoteNameLookup();
    for (auto& p : params_)
        if (p->name() == name) return p.get();
    return nullptr;
}

const Param* Plugin::FindParam(const std::string& name) const {
    NoteNameLookup();
    for (const auto& p : params_)
        if (p->name() == name) return p.get();
    return nullptr;
}

float Plugin::ParamValue(const char* name, float fallback) const {
    NoteNameLookup();
    for (const auto& p : params_)
        if (p->name() == name) return p->value();
    return fallback;
}

const char* Plugin::EffectVertexSource() { return kEffectVS; }

std::string Plugin::EffectFragmentSource() const {
    std::string source = kEffectHeaderGLSL;
    for (const auto& p : params_) {
        source += "uniform float ";
        source += p->name();
        source += ";\n";
    }
    source += fragmentCode_;
    return source;
}

FFUInt32 Plugin::InitGL(const ViewportStruct& viewport) {
    glContext_ = platform::CurrentGLContext();
    const std::string fragment = EffectFragmentSource();
    bool ok = effectProgram_.Compile(EffectVertexSource(), nullptr, fragment.c_str());
    if (ok) ResolveEffectUniforms();
    ok = ok && quad_.Initialise();
    ok = ok && Init() == kSuccess;
    if (!ok) {
        DeInitGL();
        return kFail;
    }
    viewport_ = viewport;
    return kSuccess;
}

void Plugin::DeInitGL() {
    // Hosts quit in every order: some destroy their context before they deinstantiate, some
    // deinstantiate from another thread or with another context current.
    const bool ownContext = glContext_ && platform::CurrentGLContext() == glContext_;
    ScopedGLRelease release(ownContext);
    effectProgram_.Release();
    quad_.Release();
    Clean();
    glContext_ = nullptr;
}

void Plugin::UpdateTime() {
    ++frame_;
    const long long elapsed = platform::MonotonicNanoseconds() - startNanoseconds_;
    const float t = static_cast<float>(elapsed) / 1000000.0f / 1000.0f;
    deltaTime_ = t - lastTime_;
    time_ = t;
    lastTime_ = t;
}

void Plugin::ResolveEffectUniforms() {
    DefaultUniforms& u = defaultUniforms_;
    u.time = effectProgram_.LookUp("time");
    u.deltaTime = effectProgram_.LookUp("deltaTime");
    u.frame = effectProgram_.LookUp("frame");
    u.resolution = effectProgram_.LookUp("resolution");
    u.bpm = effectProgram_.LookUp("bpm");
    u.phase = effectProgram_.LookUp("phase");
    paramLocations_.clear();
    for (const auto& p : params_) paramLocations_.push_back(effectProgram_.LookUp(p->name().c_str()));
}

// A body that does not use a uniform lets the linker drop it: location -1 is never sent.
void Plugin::SendDefaultUniforms() {
    const DefaultUniforms& u = defaultUniforms_;
    effectProgram_.Uniform1f(u.time, time_);
    effectProgram_.Uniform1f(u.deltaTime, deltaTime_);
    effectProgram_.Uniform1i(u.frame, frame_);
    effectProgram_.Uniform2f(u.resolution, static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
    effectProgram_.Uniform1f(u.bpm, bpm_);
    effectProgram_.Uniform1f(u.phase, barPhase_);
}

void Plugin::SendParamUniforms() {
    for (size_t i = 0; i < params_.size() && i < paramLocations_.size(); ++i)
        effectProgram_.Uniform1f(paramLocations_[i], params_[i]->value());
}

FFUInt32 Plugin::ProcessOpenGL(const ProcessOpenGLStruct* data) {
    // In any other context the instance's names would draw with, and into, that context's objects.
    if (!effectProgram_.IsReady() || platform::CurrentGLContext() != glContext_) return kFail;
    UpdateTime();
    glUseProgram(effectProgram_.program());
    SendDefaultUniforms();
    SendParamUniforms();
    Update();
    const FFUInt32 result = Render(data);
    glUseProgram(0);
    return result;
}

}  // namespace ffgl
