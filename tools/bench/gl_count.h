// Counts the GL calls a plugin makes. Plugins resolve every GL function by name through the
// window system's get-proc-address; this executable answers that lookup itself (it exports
// eglGetProcAddress, and hides the GL libraries from a plugin's no-load probe so the plugin
// falls back to the global lookup that finds it) and hands out a counting stand-in for each
// name it knows from the GLEW header. Only calls made while counting is on are counted, so
// the host's own calls around a plugin stay out of the figure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// From now on a plugin probing for the GL libraries by name (without loading them) finds none
// and resolves GL through this executable. Call before loading the plugins.
void InterceptGLLookups();
void SetGLCounting(bool on);
std::uint64_t GLCalls();
// Names resolved through a stand-in so far (0 means nothing was intercepted).
int CountedGLFunctions();

// While on, each draw a plugin makes runs alone: GL finishes what came before, then the draw,
// and the wall time of the draw is kept with the program it drew with. A profiler's view,
// slower than a real frame: for comparing passes with each other, not for frame times.
void SetDrawTiming(bool on);
struct TimedDraw {
    unsigned program;
    double ms;
};
// The draws timed since the last call, in their order; forgets them.
std::vector<TimedDraw> TakeTimedDraws();
// A plugin's program named by the comment that opens its fragment shader, up to its first
// comma, colon or full stop, as the plugin handed the text to GL ("effect": the effect
// program's text, which opens with declarations).
std::string ProgramLabel(unsigned program);

}  // namespace bench
