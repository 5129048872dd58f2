#include "ffgl/plugin.h"

#include <cstring>

#include "ffgl/gl_loader.h"
#include "ffgl/platform.h"
#include "framework/glsl/texts.h"

namespace ffgl {

Plugin::Plugin() : startNanoseconds_(platform::MonotonicNanoseconds()) {}

Plugin::~Plugin() = default;

Param* Plugin::FindParam(const std::string& name) {
    for (auto& p : params_)
        if (p->name() == name) return p.get();
    return nullptr;
}

const Param* Plugin::FindParam(const std::string& name) const {
    for (const auto& p : params_)
        if (p->name() == name) return p.get();
    return nullptr;
}

float Plugin::ParamValue(const char* name, float fallback) const {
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

void Plugin::SendDefaultUniforms() {
    effectProgram_.SetFloat("time", time_);
    effectProgram_.SetFloat("deltaTime", deltaTime_);
    effectProgram_.SetInt("frame", frame_);
    effectProgram_.SetVec2("resolution", static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
    effectProgram_.SetFloat("bpm", bpm_);
    effectProgram_.SetFloat("phase", barPhase_);
}

void Plugin::SendParamUniforms() {
    for (const auto& p : params_) effectProgram_.SetFloat(p->name().c_str(), p->value());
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
