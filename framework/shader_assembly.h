// Turning an effect's shader body into the effect program's fragment code: the defines
// block, the safe-math functions, the common library, the edited body and the wrapper main,
// with calls of fragile built-ins rewritten to their guarded versions.
#pragma once

#include <string>

namespace assembly {

// Rewrites calls of smoothstep, normalize, sqrt, pow, atan, log2 and log (in that order)
// to fxSmoothstep, fxNormalize, ... A call is the name not preceded by an ASCII letter,
// digit, '.' or '_', followed by blanks or tabs only and then '('.
std::string RewriteSafeMath(const std::string& text);

// The first "void main()" becomes "void fxMainVey()"; then every "i_uv" becomes "fxUV".
std::string EditBody(const std::string& body);

// True when the body contains neither "bodyVel" nor "inertia" (case-sensitive).
bool UsesGenericInertia(const std::string& body);

// The eight lines of the defines block, each ended by a line break.
std::string DefinesBlock(bool genericInertia, bool make3D, bool motionReveal);

// defines block + kSafeMathGLSL + RewriteSafeMath(kCommonGLSL + EditBody(body) + kWrapperMainGLSL).
std::string AssembleFragmentCode(const std::string& body, bool genericInertia, bool make3D, bool motionReveal);

}  // namespace assembly
