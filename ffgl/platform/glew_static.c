/* GLEW's release source compiled as a private part of whatever links it (see CMakeLists.txt):
 * GLEW_STATIC, so nothing is imported or exported, and hidden visibility, so a host that uses
 * GLEW too keeps its own function table.
 *
 * Outside Windows and macOS, GLEW's EGL flavour is used because it calls no GLX or X11 function
 * directly: every entry point it loads goes through eglGetProcAddress, which is renamed here to
 * our resolver. The resolver asks whichever GL library the host has already loaded (EGL or GLX,
 * global or private), so the table follows the host's context however the host loaded GL.
 * glewInit would also initialise an EGL display; only the context part is wanted, so
 * vey_glew_context_init exposes GLEW's (file-local) glewContextInit. */
#ifndef GLEW_STATIC
#define GLEW_STATIC
#endif
#ifndef GLEW_NO_GLU
#define GLEW_NO_GLU
#endif
#if !defined(_WIN32) && !defined(__APPLE__)
#define GLEW_EGL
#define eglGetProcAddress vey_gl_proc_address
#endif

#include "glew.c"

GLenum vey_glew_context_init(void);
GLenum vey_glew_context_init(void) { return glewContextInit(); }
