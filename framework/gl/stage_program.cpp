/*
 * Checks the names a pass asks for against its shader source and sets its sampler units. A sampler
 * name without a location is an error only when the source never mentions it; otherwise it is
 * skipped and the remaining samplers are still set.
 */
#include "framework/gl/stage_program.h"

#include <cctype>

#include "diagnostics/log/failures.h"
#include "diagnostics/log/log_output.h"
#include "framework/glsl/texts.h"

const char* StagePassThroughVS() { return kPassThroughVS; }

namespace uniforms {
namespace {
bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
}  // namespace

bool SourceMentions(const std::string& source, const char* name) {
    const std::string word = name;
    // A refused hit does not end the search: for uv in "uvScale uv", the hit at 0 fails because S
    // follows it, and the hit at 8 is accepted.
    for (size_t at = source.find(word); at != std::string::npos; at = source.find(word, at + 1)) {
        const bool startsWord = at == 0 || !IdentifierChar(source[at - 1]);
        const size_t end = at + word.size();
        const bool endsWord = end >= source.size() || !IdentifierChar(source[end]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

bool ReportUnknownName(const char* program, const char* name) {
    diagnostics::Report(diagnostics::Failure::UnknownUniform, {program, name});
    return false;
}

bool SetSamplerUnits(ShaderProgram& program, std::initializer_list<SamplerUnit> samplers, const std::string& source,
                     const char* programName) {
    for (const SamplerUnit& s : samplers) {
        const GLint location = program.LookUp(s.name);
        if (location < 0) {
            if (!SourceMentions(source, s.name)) return ReportUnknownName(programName, s.name);
            continue;
        }
        // Goes straight to GL, so the program's table of sent values does not record it.
        glProgramUniform1i(program.program(), location, s.unit);
    }
    return true;
}

}  // namespace uniforms
