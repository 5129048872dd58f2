/*
 * Builds a fragment shader from an effect body by text edits alone. AssembleFragmentCode renames
 * the body's entry point and its i_uv, joins it between the common text and the wrapper, turns
 * calls of certain built-ins into their fx versions, and puts the defines and the safe math text
 * in front. The edits work on raw text, comments included, without parsing GLSL.
 */
#include "framework/shader_assembly.h"

#include <cstddef>

#include "framework/glsl/texts.h"

namespace assembly {
namespace {

struct SafeName {
    const char* name;
    const char* replacement;
};

// Order matters: "log2" must be taken before "log".
const SafeName kSafeNames[] = {
    {"smoothstep", "fxSmoothstep"},
    {"normalize", "fxNormalize"},
    {"sqrt", "fxSqrt"},
    {"pow", "fxPow"},
    {"atan", "fxAtan"},
    {"log2", "fxLog2"},
    {"log", "fxLog"},
};

// A plain ASCII test on the byte, independent of the locale.
bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A dot before the name marks a member, and a letter, digit or underscore the middle of a longer
// name: in "a.pow(x) + pow (x)" only the second becomes fxPow, with its blank kept.
bool StartsName(const std::string& text, size_t pos) {
    if (pos == 0) return true;
    const char before = text[pos - 1];
    return !IsAsciiAlnum(before) && before != '.' && before != '_';
}

// Blanks and tabs may stand between a name and its parenthesis; a line break may not.
bool OpensCall(const std::string& text, size_t pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    return pos < text.size() && text[pos] == '(';
}

void RewriteCalls(std::string& text, const std::string& name, const std::string& replacement) {
    size_t pos = 0;
    while ((pos = text.find(name, pos)) != std::string::npos) {
        if (StartsName(text, pos) && OpensCall(text, pos + name.size())) {
            text.replace(pos, name.size(), replacement);
            pos += replacement.size();
        } else {
            ++pos;
        }
    }
}

// Steps past each replacement, so `to` may itself contain `from`. `from` must not be empty, or the
// loop would never end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

}  // namespace

std::string RewriteSafeMath(const std::string& text) {
    std::string out = text;
    for (const SafeName& n : kSafeNames) RewriteCalls(out, n.name, n.replacement);
    return out;
}

std::string EditBody(const std::string& body) {
    constexpr char kEntry[] = "void main()";
    std::string out = body;
    const size_t entry = out.find(kEntry);
    // Only the first exact match is renamed. sizeof counts the terminating null, so 12 - 1 gives
    // the 11 characters to replace.
    if (entry != std::string::npos) out.replace(entry, sizeof kEntry - 1, "void fxMainVey()");
    ReplaceAll(out, "i_uv", "fxUV");
    return out;
}

// A plain substring test: a mention in a comment or inside a longer name such as inertiaField also
// makes this false.
bool UsesGenericInertia(const std::string& body) {
    return body.find("bodyVel") == std::string::npos && body.find("inertia") == std::string::npos;
}

std::string DefinesBlock(bool genericInertia, bool make3D, bool motionReveal) {
    std::string block;
    block += std::string("#define FX_GENERIC_INERTIA ") + (genericInertia ? "1" : "0") + "\n";
    block += std::string("#define FX_MAKE_3D ") + (make3D ? "1" : "0") + "\n";
    block += std::string("#define FX_MOTION_REVEAL ") + (motionReveal ? "1" : "0") + "\n";
    block += "vec2 fxUV;\n";
    block += "vec2 fxUV0;\n";
    block += "uniform sampler2D revealField;\n";
    block += "uniform sampler2D inertiaField;\n";
    block += "uniform float fxInertiaPre;\n";
    return block;
}

std::string AssembleFragmentCode(const std::string& body, bool genericInertia, bool make3D, bool motionReveal) {
    const std::string joined = std::string(kCommonGLSL) + EditBody(body) + kWrapperMainGLSL;
    // The safe math text is joined after the rewrite, so built-in calls inside it stay built-in.
    // The defines come first because the edited body uses fxUV, which they declare.
    return DefinesBlock(genericInertia, make3D, motionReveal) + kSafeMathGLSL + RewriteSafeMath(joined);
}

}  // namespace assembly
