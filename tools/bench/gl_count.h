// Counts the GL calls a plugin makes. Plugins resolve every GL function by name through the
// window system's get-proc-address; this executable answers that lookup itself (it exports
// eglGetProcAddress, and hides the GL libraries from a plugin's no-load probe so the plugin
// falls back to the global lookup that finds it) and hands out a counting stand-in for each
// name it knows from the GLEW header. Only calls made while counting is on are counted, so
// the host's own calls around a plugin stay out of the figure.
#pragma once

#include <cstdint>

namespace bench {

// From now on a plugin probing for the GL libraries by name (without loading them) finds none
// and resolves GL through this executable. Call before loading the plugins.
void InterceptGLLookups();
void SetGLCounting(bool on);
std::uint64_t GLCalls();
// Names resolved through a stand-in so far (0 means nothing was intercepted).
int CountedGLFunctions();

}  // namespace bench
