/*
 * Records the names of GL calls in order while recording is on, and forwards each call to the real
 * function. Two kinds of wrapper feed the same Note(): Hook instances that Install() puts into
 * GLEW's pointers, and the link-time wrappers at the end for plain functions. Start() empties the
 * list and turns recording on; Stop() turns it off and hands the list over. The flag and the list
 * are process-wide and have no lock, so the calls to be counted must come from one thread.
 */
#include "framework/gl_call_counter.h"

#include <GL/glew.h>

#include <cstring>
#include <tuple>
#include <type_traits>

namespace glcount {
namespace {
bool recording = false;
std::vector<Call> calls;
}  // namespace

// The list keeps the pointer, not a copy of the text, so a name must outlive the list; the
// wrappers here pass string literals.
void Note(const char* name, long location) {
    if (recording) calls.push_back({name, location});
}

namespace {

// For glUniform1f(3, 0.5f) the first argument gives 3; glBindBuffer also starts with an integer
// but is no uniform call, so it gives 0.
template <typename... A>
long LocationOf(const char* name, A... args) {
    if constexpr (sizeof...(A) == 0) {
        return 0;
    } else {
        const auto first = std::get<0>(std::make_tuple(args...));
        // Decided at compile time, because the cast to long would not compile for a pointer as
        // first argument.
        if constexpr (std::is_integral_v<decltype(first)>) {
            return IsUniform(name) ? static_cast<long>(first) : 0;
        } else {
            return 0;
        }
    }
}

// One wrapper per GLEW function pointer.
template <auto* Slot, typename Fn>
struct Hook;
// Matching the pointer type splits it into result and arguments. Slot is a template argument too,
// so two functions of the same signature still get their own real and name.
template <auto* Slot, typename R, typename... A>
struct Hook<Slot, R(GLAPIENTRY*)(A...)> {
    static inline R(GLAPIENTRY* real)(A...) = nullptr;
    static inline const char* name = nullptr;
    static R GLAPIENTRY Call(A... args) {
        Note(name, LocationOf(name, args...));
        return real(args...);
    }
    static void Install(const char* n) {
        // Installing twice must not save Call as its own target, which would recurse without end.
        // After a reload of the GL table the slot differs from Call and is hooked afresh.
        if (*Slot == &Call) return;
        name = n;
        real = *Slot;
        *Slot = &Call;
    }
};

#define VEY_HOOK(fn) Hook<&__glew##fn, decltype(__glew##fn)>::Install("gl" #fn)

}  // namespace

// Each length equals its prefix, so "glGenTextures" does not pass for "glGet".
bool IsQuery(const char* name) {
    return std::strncmp(name, "glGet", 5) == 0 || std::strncmp(name, "glIs", 4) == 0 ||
           std::strncmp(name, "glCheck", 7) == 0;
}
bool IsUniform(const char* name) { return std::strncmp(name, "glUniform", 9) == 0; }
// glClear is compared whole, which keeps glClearColor out.
bool IsDraw(const char* name) { return std::strncmp(name, "glDraw", 6) == 0 || std::strcmp(name, "glClear") == 0; }

std::map<std::string, int> Histogram(const std::vector<Call>& list) {
    std::map<std::string, int> h;
    for (const Call& c : list) ++h[c.name];
    return h;
}

void Install() {
    VEY_HOOK(ActiveTexture);
    VEY_HOOK(AttachShader);
    VEY_HOOK(BeginQuery);
    VEY_HOOK(BindBuffer);
    VEY_HOOK(BindFramebuffer);
    VEY_HOOK(BindVertexArray);
    VEY_HOOK(BufferData);
    VEY_HOOK(CheckFramebufferStatus);
    VEY_HOOK(CompileShader);
    VEY_HOOK(CreateProgram);
    VEY_HOOK(CreateShader);
    VEY_HOOK(DeleteBuffers);
    VEY_HOOK(DeleteFramebuffers);
    VEY_HOOK(DeleteProgram);
    VEY_HOOK(DeleteQueries);
    VEY_HOOK(DeleteShader);
    VEY_HOOK(DeleteVertexArrays);
    VEY_HOOK(DetachShader);
    VEY_HOOK(EnableVertexAttribArray);
    VEY_HOOK(EndQuery);
    VEY_HOOK(FramebufferTexture2D);
    VEY_HOOK(GenBuffers);
    VEY_HOOK(GenFramebuffers);
    VEY_HOOK(GenQueries);
    VEY_HOOK(GenVertexArrays);
    VEY_HOOK(GetProgramInfoLog);
    VEY_HOOK(GetProgramiv);
    VEY_HOOK(GetQueryObjectiv);
    VEY_HOOK(GetQueryObjectui64v);
    VEY_HOOK(GetShaderInfoLog);
    VEY_HOOK(GetShaderiv);
    VEY_HOOK(GetUniformLocation);
    VEY_HOOK(IsProgram);
    VEY_HOOK(LinkProgram);
    VEY_HOOK(QueryCounter);
    VEY_HOOK(ShaderSource);
    VEY_HOOK(TransformFeedbackVaryings);
    VEY_HOOK(Uniform1f);
    VEY_HOOK(Uniform1i);
    VEY_HOOK(Uniform2f);
    VEY_HOOK(Uniform3f);
    VEY_HOOK(Uniform4f);
    VEY_HOOK(UseProgram);
    VEY_HOOK(VertexAttribPointer);
}

// Clearing also gives a known empty list after Stop() has moved the contents away.
void Start() {
    calls.clear();
    recording = true;
}

std::vector<Call> Stop() {
    recording = false;
    // The list is a global, so without the move it would be copied.
    return std::move(calls);
}

}  // namespace glcount

// GL 1.x entry points are plain functions, not GLEW pointers: this executable is linked with
// --wrap for each of them (see CMakeLists.txt), so every call reaches these wrappers first.
#define VEY_WRAP(ret, fn, params, args)            \
    extern "C" ret GLAPIENTRY __real_##fn params; \
    extern "C" ret GLAPIENTRY __wrap_##fn params { \
        glcount::Note(#fn, 0);                     \
        return __real_##fn args;                   \
    }

// The linker binds __real_ names to the original functions. None of these takes a uniform
// location, hence the 0.
VEY_WRAP(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
VEY_WRAP(void, glGetIntegerv, (GLenum p, GLint* v), (p, v))
VEY_WRAP(void, glGetFloatv, (GLenum p, GLfloat* v), (p, v))
VEY_WRAP(void, glGetBooleanv, (GLenum p, GLboolean* v), (p, v))
VEY_WRAP(GLboolean, glIsEnabled, (GLenum c), (c))
VEY_WRAP(void, glEnable, (GLenum c), (c))
VEY_WRAP(void, glDisable, (GLenum c), (c))
VEY_WRAP(void, glClear, (GLbitfield m), (m))
VEY_WRAP(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
VEY_WRAP(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
VEY_WRAP(void, glPolygonMode, (GLenum f, GLenum m), (f, m))
VEY_WRAP(void, glBindTexture, (GLenum t, GLuint n), (t, n))
VEY_WRAP(void, glDrawArrays, (GLenum m, GLint f, GLsizei c), (m, f, c))
VEY_WRAP(void, glTexParameteri, (GLenum t, GLenum p, GLint v), (t, p, v))
VEY_WRAP(void, glTexImage2D,
         (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty, const void* d),
         (t, l, i, w, h, b, f, ty, d))
VEY_WRAP(void, glGenTextures, (GLsizei n, GLuint* t), (n, t))
VEY_WRAP(void, glDeleteTextures, (GLsizei n, const GLuint* t), (n, t))
VEY_WRAP(GLenum, glGetError, (), ())
