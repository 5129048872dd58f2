// A program of a framework pass together with its uniform locations, looked up once when the
// program is linked (or taken from the program cache), and its sampler units, set once then.
// A name that the program's source does not contain is a misspelling: the program fails to
// set up and says which name. A name the source has but the linker dropped (location -1) is
// simply never sent.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "framework/gl/program_table.h"
#include "framework/gl/shader_program.h"

struct SamplerUnit {
    const char* name;
    GLint unit;
};

template <class U>
struct UniformName {
    GLint U::*location;
    const char* name;
};

namespace uniforms {

// Whether `name` occurs in `source` as a whole identifier.
bool SourceMentions(const std::string& source, const char* name);
// Logs the misspelling with the program's name; always false.
bool ReportUnknownName(const char* program, const char* name);
// Sets each sampler's unit on `program`, once, without making it current.
bool SetSamplerUnits(ShaderProgram& program, std::initializer_list<SamplerUnit> samplers, const std::string& source,
                     const char* programName);

template <class U>
bool Resolve(ShaderProgram& program, U& out, std::initializer_list<UniformName<U>> names, const std::string& source,
             const char* programName) {
    for (const UniformName<U>& n : names) {
        out.*(n.location) = program.LookUp(n.name);
        if (out.*(n.location) < 0 && !SourceMentions(source, n.name)) return ReportUnknownName(programName, n.name);
    }
    return true;
}

}  // namespace uniforms

// The uniform record of a pass whose program has no uniform besides its samplers.
struct NoUniforms {};

// The vertex stage of every framework pass.
const char* StagePassThroughVS();

// One framework pass program: the pass-through vertex shader, a fragment text, and the
// uniform locations U resolved when it links.
template <class U>
class StageProgram {
public:
    // Movable with its program, never copied.
    StageProgram() = default;
    StageProgram(StageProgram&&) noexcept = default;
    StageProgram& operator=(StageProgram&&) noexcept = default;
    StageProgram(const StageProgram&) = delete;
    StageProgram& operator=(const StageProgram&) = delete;

    // Compiles (or takes from the program cache), resolves the uniforms and sets the sampler
    // units; on any failure the program is released and the reason logged under `name`.
    bool Compile(const PassProgramText& text, std::initializer_list<UniformName<U>> names,
                 std::initializer_list<SamplerUnit> samplers) {
        return Compile(text.name, text.fragment, names, samplers);
    }
    bool Compile(const char* name, const char* fragment, std::initializer_list<UniformName<U>> names,
                 std::initializer_list<SamplerUnit> samplers) {
        return Compile(name, StagePassThroughVS(), fragment, names, samplers);
    }
    // A pass whose vertex stage is its own; uniforms and samplers may be named in either stage.
    bool Compile(const char* name, const char* vertex, const char* fragment,
                 std::initializer_list<UniformName<U>> names, std::initializer_list<SamplerUnit> samplers) {
        program_.SetName(name);
        if (!program_.Compile(vertex, fragment)) return false;
        const std::string source = std::string(vertex) + fragment;
        if (uniforms::Resolve(program_, u, names, source, name) &&
            uniforms::SetSamplerUnits(program_, samplers, source, name))
            return true;
        program_.Release();
        return false;
    }
    void Release() {
        program_.Release();
        u = U{};
    }
    bool IsReady() const { return program_.IsReady(); }
    GLuint id() const { return program_.program(); }
    ShaderProgram& program() { return program_; }

    U u;

private:
    ShaderProgram program_;
};

