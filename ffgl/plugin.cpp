/*
 * Carries an effect instance from GL initialisation through its frames to release. InitGL records
 * the context, compiles every variant and stores its uniform locations; ProcessOpenGL refuses a
 * frame in another context, advances the clock, picks a variant and sends the uniforms before the
 * derived Render draws. DeInitGL undoes this and also cleans up after a failed InitGL. Parameters
 * have to be added before InitGL, because their names go into the shader source and their order
 * into the location lists.
 */
#include "ffgl/plugin.h"

#include <cstring>
#include <string>

#include "ffgl/platform/gl_loader.h"
#include "ffgl/platform/platform.h"
#include "framework/glsl/texts.h"

namespace ffgl {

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

const char* Plugin::EffectVertexSource() { return kEffectVS; }

std::string Plugin::EffectFragmentSource(int variant) const {
    std::string source = kEffectHeaderGLSL;
    for (const auto& p : params_) {
        source += "uniform float ";
        source += p->name();
        source += ";\n";
    }
    // Variants count from 1 but are stored from 0, so variant 2 reads variantCode_[1]. Zero and
    // numbers out of range give the full program.
    source += variant > 0 && variant <= static_cast<int>(variantCode_.size()) ? variantCode_[variant - 1]
                                                                             : fragmentCode_;
    return source;
}

void Plugin::SetFragmentShaderVariants(std::vector<std::string> codes) {
    // The full program takes one of the 8 places, so 7 codes remain; given 9, the last two are
    // dropped. Without the cut, later indices would run past the fixed arrays.
    if (codes.size() > kMaxEffectVariants - 1) codes.resize(kMaxEffectVariants - 1);
    variantCode_ = std::move(codes);
}

FFUInt32 Plugin::InitGL(const ViewportStruct& viewport) {
    // Recorded before anything can fail, because DeInitGL deletes GL objects only when this
    // matches the current context.
    glContext_ = platform::CurrentGLContext();
    activeVariant_ = 0;
    bool ok = true;
    for (int v = 0; ok && v < EffectVariantCount(); ++v) {
        const std::string fragment = EffectFragmentSource(v);
        ok = EffectProgram(v).Compile(EffectVertexSource(), fragment.c_str());
        if (ok) ResolveEffectUniforms(v);
    }
    ok = ok && quad_.Initialise();
    ok = ok && Init() == kSuccess;
    if (!ok) {
        // Also reached when Init failed or never ran, so an override of Clean must cope with
        // members that were not set up.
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
    // Stays in force until the function returns, so it covers Clean as well as the releases here.
    ScopedGLRelease release(ownContext);
    effectProgram_.Release();
    for (ShaderProgram& variant : variantPrograms_) variant.Release();
    activeVariant_ = 0;
    quad_.Release();
    Clean();
    glContext_ = nullptr;
}

void Plugin::UpdateTime() {
    ++frame_;
    const long long elapsed = platform::MonotonicNanoseconds() - startNanoseconds_;
    // The subtraction is done in integers, so the clock's large origin costs no float precision.
    // 1,500,000,000 ns become 1500 ms, then 1.5 s.
    const float t = static_cast<float>(elapsed) / 1000000.0f / 1000.0f;
    deltaTime_ = t - lastTime_;
    time_ = t;
    lastTime_ = t;
}

void Plugin::ResolveEffectUniforms(int variant) {
    const ShaderProgram& program = EffectProgram(variant);
    DefaultUniforms& u = defaultUniforms_[variant];
    u.time = program.LookUp("time");
    u.deltaTime = program.LookUp("deltaTime");
    u.frame = program.LookUp("frame");
    u.resolution = program.LookUp("resolution");
    u.bpm = program.LookUp("bpm");
    u.phase = program.LookUp("phase");
    // InitGL may run again, and appending to old entries would shift every parameter's location.
    // Unused uniforms keep their -1 entry for the same reason.
    paramLocations_[variant].clear();
    for (const auto& p : params_) paramLocations_[variant].push_back(program.LookUp(p->name().c_str()));
}

// A body that does not use a uniform lets the linker drop it: location -1 is never sent.
void Plugin::SendDefaultUniforms() {
    ShaderProgram& program = ActiveEffectProgram();
    const DefaultUniforms& u = defaultUniforms_[activeVariant_];
    program.Uniform1f(u.time, time_);
    program.Uniform1f(u.deltaTime, deltaTime_);
    program.Uniform1i(u.frame, frame_);
    program.Uniform2f(u.resolution, static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
    program.Uniform1f(u.bpm, bpm_);
    program.Uniform1f(u.phase, barPhase_);
}

void Plugin::SendParamUniforms() {
    ShaderProgram& program = ActiveEffectProgram();
    const std::vector<GLint>& locations = paramLocations_[activeVariant_];
    for (size_t i = 0; i < params_.size() && i < locations.size(); ++i)
        program.Uniform1f(locations[i], params_[i]->value());
}

bool Plugin::CheckInput(const ProcessOpenGLStruct* data) {
    if (!data || data->numInputTextures < 1 || !data->inputTextures || !data->inputTextures[0] ||
        data->inputTextures[0]->Handle == 0) {
        failures_.Fail(diagnostics::Failure::NoInputTexture);
        return false;
    }
    failures_.Clear(diagnostics::Failure::NoInputTexture);
    const TextureStruct& t = *data->inputTextures[0];
    // The image may fill only part of its allocation but never exceed it: 1920x1080 in 2048x1024
    // is refused, because 1024 is less than 1080.
    if (t.Width == 0 || t.Height == 0 || t.HardwareWidth < t.Width || t.HardwareHeight < t.Height) {
        failures_.Fail(diagnostics::Failure::EmptyInputTexture,
                       {std::to_string(t.Width) + "x" + std::to_string(t.Height) + " in " +
                        std::to_string(t.HardwareWidth) + "x" + std::to_string(t.HardwareHeight)});
        return false;
    }
    failures_.Clear(diagnostics::Failure::EmptyInputTexture);
    return true;
}

FFUInt32 Plugin::ProcessOpenGL(const ProcessOpenGLStruct* data) {
    if (!effectProgram_.IsReady()) return kFail;
    // In any other context the instance's names would draw with, and into, that context's objects.
    if (platform::CurrentGLContext() != glContext_) {
        failures_.Fail(diagnostics::Failure::FrameInOtherContext);
        return kFail;
    }
    failures_.Clear(diagnostics::Failure::FrameInOtherContext);
    UpdateTime();
    const int variant = ChooseEffectVariant();
    // With two extra variants the count is 3, so a choice of 3 or a negative one falls back to the
    // full program.
    activeVariant_ = variant > 0 && variant < EffectVariantCount() && EffectProgram(variant).IsReady() ? variant : 0;
    // Bound before the uniforms are sent, since glUniform calls write to the program in use.
    glUseProgram(ActiveEffectProgram().program());
    SendDefaultUniforms();
    SendParamUniforms();
    const FFUInt32 result = Render(data);
    glUseProgram(0);
    return result;
}

}  // namespace ffgl
