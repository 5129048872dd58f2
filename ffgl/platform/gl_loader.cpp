/*
 * Gives the plugin its GL entry points and keeps the per-thread answer to whether GL objects may
 * be deleted. Outside Windows and macOS, both GLEW's table and the forwarders for the 1.x
 * functions get their addresses from platform::GLProcAddress, which asks the library behind the
 * current context. LoadGL fills GLEW's table and has to run with the context current and before
 * any GLEW function is called; the forwarders need no such step, since each resolves itself when
 * called. The release flag is separate from loading: ScopedGLRelease sets it for a stretch of code
 * on one thread, and GLReleaseAllowed reads it back.
 */
#include "ffgl/platform/gl_loader.h"

#include <GL/glew.h>

#include <atomic>

#include "ffgl/platform/platform.h"

// Declared by hand because the definition sits in a C source with no header of its own. C linkage
// is needed for the names to match, and since C linkage carries no type information, a change to
// the signature there must be repeated here: the linker would not notice a difference.
extern "C" GLenum vey_glew_context_init(void);

#if !defined(_WIN32) && !defined(__APPLE__)

// GLEW's loader calls this in place of eglGetProcAddress (see glew_static.c).
extern "C" void (*vey_gl_proc_address(const char* name))(void) { return platform::GLProcAddress(name); }

namespace {

// The result of a forwarder whose function could not be resolved. It is a template because the
// forwarders share one return expression, and a plain 0 in its second branch would not compile for
// the functions that return void. With R = void both branches of the conditional are void
// expressions, which C++ accepts.
template <typename R>
R Nothing() {
    // Value-initialisation turns this into zero for numbers and null for pointers, and void() is a
    // valid operand of return in a void function. So an unresolved glGetError reports 0, which
    // reads as GL_NO_ERROR, glIsEnabled reports GL_FALSE, and glGetString gives null, which a
    // caller has to test before using it as text.
    return R();
}

}  // namespace

// GL 1.0 and 1.1 functions are not in GLEW's table: a program normally links them from libGL.
// The plugin links no GL library (a host that loaded its own privately must not get a second
// one, nor one it did not choose), so it defines them itself, hidden, each forwarding to the
// function the host's library gives for the name. The address is asked for on first use and
// again while there is none; an unresolved call does nothing and returns zero.
// These are the 1.x functions of the 4.1 core profile; calling another 1.x function from the
// plugin fails its link (it links with --no-undefined), which is the reminder to add it here.
#define VEY_GL_1X_FUNCTIONS(X)                                                                                     \
    X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))                                   \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                                   \
    X(void, glClear, (GLbitfield mask), (mask))                                                                  \
    X(void, glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha), (red, green, blue, alpha)) \
    X(void, glClearDepth, (GLclampd depth), (depth))                                                             \
    X(void, glClearStencil, (GLint s), (s))                                                                      \
    X(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha),                      \
      (red, green, blue, alpha))                                                                                 \
    X(void, glCopyTexImage1D,                                                                                    \
      (GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width, GLint border),        \
      (target, level, internalFormat, x, y, width, border))                                                      \
    X(void, glCopyTexImage2D,                                                                                    \
      (GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width, GLsizei height,       \
       GLint border),                                                                                            \
      (target, level, internalFormat, x, y, width, height, border))                                              \
    X(void, glCopyTexSubImage1D, (GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width),   \
      (target, level, xoffset, x, y, width))                                                                     \
    X(void, glCopyTexSubImage2D,                                                                                 \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height), \
      (target, level, xoffset, yoffset, x, y, width, height))                                                    \
    X(void, glCullFace, (GLenum mode), (mode))                                                                   \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                                \
    X(void, glDepthFunc, (GLenum func), (func))                                                                  \
    X(void, glDepthMask, (GLboolean flag), (flag))                                                               \
    X(void, glDepthRange, (GLclampd zNear, GLclampd zFar), (zNear, zFar))                                        \
    X(void, glDisable, (GLenum cap), (cap))                                                                      \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                       \
    X(void, glDrawBuffer, (GLenum mode), (mode))                                                                 \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),                      \
      (mode, count, type, indices))                                                                              \
    X(void, glEnable, (GLenum cap), (cap))                                                                       \
    X(void, glFinish, (void), ())                                                                                \
    X(void, glFlush, (void), ())                                                                                 \
    X(void, glFrontFace, (GLenum mode), (mode))                                                                  \
    X(void, glGenTextures, (GLsizei n, GLuint * textures), (n, textures))                                        \
    X(void, glGetBooleanv, (GLenum pname, GLboolean * params), (pname, params))                                  \
    X(void, glGetDoublev, (GLenum pname, GLdouble * params), (pname, params))                                    \
    X(GLenum, glGetError, (void), ())                                                                            \
    X(void, glGetFloatv, (GLenum pname, GLfloat * params), (pname, params))                                      \
    X(void, glGetIntegerv, (GLenum pname, GLint * params), (pname, params))                                      \
    X(const GLubyte*, glGetString, (GLenum name), (name))                                                        \
    X(void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, void* pixels),               \
      (target, level, format, type, pixels))                                                                     \
    X(void, glGetTexLevelParameterfv, (GLenum target, GLint level, GLenum pname, GLfloat * params),              \
      (target, level, pname, params))                                                                            \
    X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint * params),                \
      (target, level, pname, params))                                                                            \
    X(void, glGetTexParameterfv, (GLenum target, GLenum pname, GLfloat * params), (target, pname, params))       \
    X(void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint * params), (target, pname, params))         \
    X(void, glHint, (GLenum target, GLenum mode), (target, mode))                                                \
    X(GLboolean, glIsEnabled, (GLenum cap), (cap))                                                               \
    X(GLboolean, glIsTexture, (GLuint texture), (texture))                                                       \
    X(void, glLineWidth, (GLfloat width), (width))                                                               \
    X(void, glLogicOp, (GLenum opcode), (opcode))                                                                \
    X(void, glPixelStoref, (GLenum pname, GLfloat param), (pname, param))                                        \
    X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                                          \
    X(void, glPointSize, (GLfloat size), (size))                                                                 \
    X(void, glPolygonMode, (GLenum face, GLenum mode), (face, mode))                                             \
    X(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))                                   \
    X(void, glReadBuffer, (GLenum mode), (mode))                                                                 \
    X(void, glReadPixels,                                                                                        \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels),               \
      (x, y, width, height, format, type, pixels))                                                               \
    X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))                 \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))                             \
    X(void, glStencilMask, (GLuint mask), (mask))                                                                \
    X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))                        \
    X(void, glTexImage1D,                                                                                        \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border, GLenum format, GLenum type, \
       const void* pixels),                                                                                      \
      (target, level, internalformat, width, border, format, type, pixels))                                      \
    X(void, glTexImage2D,                                                                                        \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,             \
       GLenum format, GLenum type, const void* pixels),                                                          \
      (target, level, internalformat, width, height, border, format, type, pixels))                              \
    X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))               \
    X(void, glTexParameterfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params))     \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))                 \
    X(void, glTexParameteriv, (GLenum target, GLenum pname, const GLint* params), (target, pname, params))       \
    X(void, glTexSubImage1D,                                                                                     \
      (GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type, const void* pixels), \
      (target, level, xoffset, width, format, type, pixels))                                                     \
    X(void, glTexSubImage2D,                                                                                     \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,    \
       GLenum type, const void* pixels),                                                                         \
      (target, level, xoffset, yoffset, width, height, format, type, pixels))                                    \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

// Writes one forwarder from a row of the list. For glIsEnabled, params is (GLenum cap) and args is
// (cap), so the call becomes fn (cap), and #name supplies the string "glIsEnabled" for the lookup.
// The names in args must therefore repeat those in params, in the same order. Each expansion has
// its own static pointer, shared by all threads and contexts and kept once it is non-null; LoadGL
// does not reset it. Relaxed order is enough because nothing but the pointer itself is published:
// threads that race on the first call merely look the name up more than once.
#define VEY_GL_FORWARD(ret, name, params, args)                                          \
    ret GLAPIENTRY name params {                                                         \
        using Fn = ret(GLAPIENTRY*) params;                                              \
        static std::atomic<Fn> resolved{nullptr};                                        \
        Fn fn = resolved.load(std::memory_order_relaxed);                                \
        if (!fn) {                                                                       \
            fn = reinterpret_cast<Fn>(platform::GLProcAddress(#name));                   \
            resolved.store(fn, std::memory_order_relaxed);                               \
        }                                                                                \
        return fn ? fn args : Nothing<ret>();                                            \
    }

// Expanded at global scope, since these must be the very functions that glew.h declares. They take
// their C linkage from those earlier declarations and do not state it themselves. A row whose
// parameter types differ from the header's would define a C++ overload under a mangled name and
// leave the C symbol undefined, while a row that differs only in its return type does not compile.
VEY_GL_1X_FUNCTIONS(VEY_GL_FORWARD)

#endif

namespace ffgl {
namespace {
// One flag per thread, so a teardown that forbids deletion on one thread does not stop another
// thread from deleting its own objects at the same moment. Every thread starts with true, which
// means that code releasing objects outside any ScopedGLRelease is allowed to call GL.
thread_local bool tReleaseAllowed = true;
}  // namespace

// Reports the flag of the calling thread only. A scope opened on one thread has no effect on a
// release that is handed over to another, so the check and the deletion it guards belong on the
// thread that opened the scope.
bool GLReleaseAllowed() { return tReleaseAllowed; }

// The initialiser list saves the old value before the body overwrites it; the other way round, the
// destructor would restore the new value and the setting would outlive its scope. Saving it also
// lets scopes nest: starting from true, an outer scope with false saves true, and an inner scope
// with true saves false.
ScopedGLRelease::ScopedGLRelease(bool allowed) : previous_(tReleaseAllowed) { tReleaseAllowed = allowed; }

// Puts back the saved value and not simply true, so that the end of an inner scope does not permit
// deletion while an outer one still forbids it. In the nested case above the flag goes back to
// false, then to true. This relies on scopes ending in reverse order on the thread that opened
// them, which local variables guarantee, also on an early return.
ScopedGLRelease::~ScopedGLRelease() { tReleaseAllowed = previous_; }

// The caller makes the context current first. Without one, lookups outside Windows and macOS may
// still be answered by whichever binding the host has loaded, so finding addresses is no proof
// that a context exists. On false the table may be partly filled, and the caller must not go on to
// draw with it.
bool LoadGL() {
    // Has to be set before the initialisation, which reads it. Without it GLEW loads an
    // extension's functions only when the driver lists that extension in the classic extension
    // string, which a core profile context does not provide, and pointers such as
    // glGenVertexArrays could then stay null on a driver that has them.
    glewExperimental = GL_TRUE;
    // GLEW starts by reading the GL version string, which outside Windows and macOS goes through
    // the glGetString forwarder above. If that function cannot be resolved it yields null, GLEW
    // returns an error, and loading ends here before any pointer is tested.
    if (vey_glew_context_init() != GLEW_OK) return false;
    // These names are GLEW function pointers, so the expression is a series of null tests. GLEW_OK
    // alone is not enough: GLEW also accepts an old context, such as GL 1.1, and leaves the newer
    // pointers null. One function stands for each group needed: programs, vertex arrays,
    // framebuffers and uniforms.
    return glCreateProgram && glGenVertexArrays && glGenFramebuffers && glUniform1f;
}

}  // namespace ffgl
