// An OpenGL 4.1 core context on EGL's surfaceless platform: no window system, no GPU needed.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>

#include "ffgl/platform/gl_loader.h"
#include "tools/host/host.h"

namespace host {
namespace {

// Opens a GL context that needs no window and no surface. The EGL display is opened on the first
// call, and the outcome, good or bad, is kept in function statics, so later calls give back the
// same display or the same message without trying again. GLContext::Create asks for that display,
// makes a context on it, makes the context current and only then loads the GL entry points,
// because loading needs a current context. Destroying a context leaves the display initialised,
// since other contexts share it.
EGLDisplay SurfacelessDisplay(std::string* error) {
    static EGLDisplay display = EGL_NO_DISPLAY;
    static bool tried = false;
    static std::string failure;
    if (!tried) {
        tried = true;
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            failure = "EGL has no eglGetPlatformDisplayEXT";
        } else {
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            EGLint major = 0, minor = 0;
            if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
                // A display that was obtained but could not be initialised is dropped too, so that
                // callers have a single failure value to test for.
                display = EGL_NO_DISPLAY;
                failure = "cannot initialise the surfaceless EGL display (is Mesa's libegl-mesa0 installed?)";
            }
        }
    }
    if (display == EGL_NO_DISPLAY && error) *error = failure;
    return display;
}

}  // namespace

std::unique_ptr<GLContext> GLContext::Create(std::string* error) {
    EGLDisplay display = SurfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY) return nullptr;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        if (error) *error = "EGL cannot bind the OpenGL API";
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    // Starts at 0, so a call that fails without writing it counts as "no match", and the context
    // is then requested without a config.
    EGLint count = 0;
    eglChooseConfig(display, configAttributes, &config, 1, &count);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        4,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        1,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context =
        eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        if (error) *error = "no OpenGL 4.1 core context available";
        return nullptr;
    }
    // From here the GLContext owns the context, so the early returns below destroy it through the
    // destructor.
    std::unique_ptr<GLContext> result(new GLContext());
    result->display_ = display;
    result->context_ = context;
    if (!result->MakeCurrent()) {
        if (error) *error = "cannot make the GL context current";
        return nullptr;
    }
    if (!ffgl::LoadGL()) {
        if (error) *error = "cannot load the GL entry points";
        return nullptr;
    }
    // Drains errors left over from the loading, so that the caller's first glGetError reports only
    // its own calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    return result;
}

GLContext::~GLContext() {
    if (context_) {
        // EGL puts off destroying a context that is still current, so it is released first.
        // Another context that is current stays current.
        if (eglGetCurrentContext() == static_cast<EGLContext>(context_)) ReleaseCurrent();
        eglDestroyContext(static_cast<EGLDisplay>(display_), static_cast<EGLContext>(context_));
    }
}

// With no surface there is no default framebuffer to draw into: all rendering has to go to
// framebuffer objects.
bool GLContext::MakeCurrent() {
    return eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(context_)) == EGL_TRUE;
}

void GLContext::ReleaseCurrent() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Asks whichever context is current on this thread, which need not be this one. A null answer
// becomes an empty string.
std::string GLContext::Version() const {
    const GLubyte* v = glGetString(GL_VERSION);
    return v ? reinterpret_cast<const char*>(v) : std::string();
}

}  // namespace host
