// The effect base class of our FFGL layer: parameters, the instance clock, the effect
// program with its header and per-parameter uniforms, the full-screen quad, and the steps a
// host request runs through. Effects derive from it (through FXBase) and override the
// initialise, render and clean steps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/log/failures.h"
#include "ffgl/abi.h"
#include "ffgl/params.h"
#include "framework/gl/quad.h"
#include "framework/gl/shader_program.h"

namespace ffgl {

class Plugin {
public:
    Plugin();
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // --- parameters (host order = declaration order) ---
    size_t ParamCount() const { return params_.size(); }
    Param* ParamAt(size_t index) { return index < params_.size() ? params_[index].get() : nullptr; }
    const Param* ParamAt(size_t index) const { return index < params_.size() ? params_[index].get() : nullptr; }
    Param* FindParam(const std::string& name);
    const Param* FindParam(const std::string& name) const;

    // --- host requests (called by the dispatcher) ---
    FFUInt32 InitGL(const ViewportStruct& viewport);  // opcode 18 steps 5 and 6
    void DeInitGL();                                  // release: effect program, quad, Clean
    FFUInt32 ProcessOpenGL(const ProcessOpenGLStruct* data);
    // Whether `data` carries a usable input texture; a refusal is said once until a frame
    // brings one again.
    bool CheckInput(const ProcessOpenGLStruct* data);
    void SetHostTime(double seconds) { hostTime_ = seconds; }
    void SetBeatInfo(float bpm, float barPhase) {
        bpm_ = bpm;
        barPhase_ = barPhase;
    }
    void Resize(const ViewportStruct& viewport) { viewport_ = viewport; }
    void Connect() { connected_ = true; }
    void Disconnect() { connected_ = false; }
    bool connected() const { return connected_; }

    unsigned minInputs() const { return minInputs_; }
    unsigned maxInputs() const { return maxInputs_; }
    const ViewportStruct& viewport() const { return viewport_; }
    float time() const { return time_; }
    float deltaTime() const { return deltaTime_; }
    std::int32_t frame() const { return frame_; }

    // The complete effect program source as the GL compiler receives it (variant 0, the full
    // program, by default).
    std::string EffectFragmentSource(int variant = 0) const;
    static const char* EffectVertexSource();
    // The program the current (or last) frame draws with.
    const ShaderProgram& effectProgram() const { return EffectProgram(activeVariant_); }
    static constexpr int kMaxEffectVariants = 8;
    int EffectVariantCount() const { return 1 + static_cast<int>(variantCode_.size()); }
    int ActiveEffectVariant() const { return activeVariant_; }

protected:
    void AddParam(std::unique_ptr<Param> param) { params_.push_back(std::move(param)); }
    void SetFragmentShaderCode(std::string code) { fragmentCode_ = std::move(code); }
    // Variants 1, 2, ... of the effect program: the same picture with work left out that a
    // frame's controls make idle. All are compiled when the GL context arrives, never mid-show.
    void SetFragmentShaderVariants(std::vector<std::string> codes);
    // The variant the coming frame draws with (0, the full program, by default); called once
    // per processing call before any uniform is sent.
    virtual int ChooseEffectVariant() const { return 0; }
    ShaderProgram& EffectProgram(int variant) { return variant == 0 ? effectProgram_ : variantPrograms_[variant - 1]; }
    const ShaderProgram& EffectProgram(int variant) const {
        return variant == 0 ? effectProgram_ : variantPrograms_[variant - 1];
    }
    ShaderProgram& ActiveEffectProgram() { return EffectProgram(activeVariant_); }
    void SetMinInputs(unsigned n) { minInputs_ = n; }
    void SetMaxInputs(unsigned n) { maxInputs_ = n; }

    // Steps of a host request, overridden by the framework.
    virtual FFUInt32 Init() { return kSuccess; }
    virtual FFUInt32 Render(const ProcessOpenGLStruct* data) = 0;
    virtual void Clean() {}
    // Fills time, deltaTime and frame once per processing call (free-running by default).
    virtual void UpdateTime();

    void SendDefaultUniforms();
    void SendParamUniforms();
    // Locations of the default and parameter uniforms, looked up once after linking.
    void ResolveEffectUniforms(int variant);

    ShaderProgram effectProgram_;
    Quad quad_;

    // Clock values sent as the default uniforms.
    long long startNanoseconds_ = 0;
    float time_ = 0.f;
    float deltaTime_ = 0.f;
    float lastTime_ = 0.f;
    std::int32_t frame_ = 0;
    double hostTime_ = 0.0;
    float bpm_ = 120.f;
    float barPhase_ = 0.f;
    ViewportStruct viewport_{0, 0, 0, 0};
    // This instance's failures, each said once until its condition clears.
    diagnostics::FailureLatch failures_;

private:
    struct DefaultUniforms {
        GLint time = -1, deltaTime = -1, frame = -1, resolution = -1, bpm = -1, phase = -1;
    };
    // Per variant: the default uniforms' locations, and one location per parameter in
    // declaration order.
    DefaultUniforms defaultUniforms_[kMaxEffectVariants];
    std::vector<GLint> paramLocations_[kMaxEffectVariants];
    ShaderProgram variantPrograms_[kMaxEffectVariants - 1];
    std::vector<std::string> variantCode_;
    int activeVariant_ = 0;
    // The context current at GL initialisation: the one the instance's GL objects live in.
    void* glContext_ = nullptr;
    std::vector<std::unique_ptr<Param>> params_;
    std::string fragmentCode_;
    unsigned minInputs_ = 0;
    unsigned maxInputs_ = 0;
    bool connected_ = false;
};

}  // namespace ffgl
