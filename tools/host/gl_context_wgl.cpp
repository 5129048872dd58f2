// An OpenGL 4.1 core context through WGL, on a hidden window: what a Windows VJ host has
// current when it calls the plugin.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <GL/glew.h>
#include <GL/wglew.h>

#include "tools/host/host.h"

namespace host {
namespace {

// Opens a GL context on Windows, where a context needs a device context and therefore a window.
// MakeParts collects the three handles in a Parts value, and each failing step leaves through
// Fail, which undoes the steps already taken. Create then loads the GL entry points and hands the
// handles to a GLContext, whose destructor puts them back into a Parts, so that one teardown
// serves both cases. Creating a context replaces the one the calling thread had current.
constexpr wchar_t kWindowClass[] = L"VeyHostGLWindow";

bool RegisterWindowClass() {
    // The static keeps the outcome of a single registration, and a class that already exists
    // counts as success.
    static const bool registered = [] {
        WNDCLASSW wc = {};
        // The window gets a device context of its own, which keeps its pixel format and can be
        // held for as long as the GL context lives.
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// Everything made so far, undone in reverse order when a step fails or the context goes.
struct Parts {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    // The context goes before the device context and the window it was made on, and is made
    // non-current first if this thread has it current. Clearing the handles at the end makes a
    // second call do nothing.
    void Release() {
        if (context) {
            if (wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context);
        }
        if (dc) ReleaseDC(window, dc);
        if (window) DestroyWindow(window);
        *this = Parts();
    }
};

bool Fail(Parts* parts, std::string* error, const char* message) {
    parts->Release();
    if (error) *error = message;
    return false;
}

bool MakeParts(Parts* parts, std::string* error) {
    if (!RegisterWindowClass()) return Fail(parts, error, "cannot register the GL window class");
    // WS_VISIBLE is left out of the styles, which is what keeps the window hidden.
    parts->window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                    0, 0, 64, 64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!parts->window) return Fail(parts, error, "cannot create the hidden GL window (is there a display?)");
    parts->dc = GetDC(parts->window);
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    // A missing device context gives format 0, so it leaves through the same test as a format that
    // cannot be found.
    const int format = parts->dc ? ChoosePixelFormat(parts->dc, &pfd) : 0;
    if (!format || !SetPixelFormat(parts->dc, format, &pfd)) return Fail(parts, error, "no OpenGL pixel format");

    // wglCreateContextAttribsARB is only reachable through a current legacy context.
    HGLRC legacy = wglCreateContext(parts->dc);
    if (!legacy || !wglMakeCurrent(parts->dc, legacy)) {
        if (legacy) wglDeleteContext(legacy);
        return Fail(parts, error, "cannot create a legacy GL context");
    }
    auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                              4,
                              WGL_CONTEXT_MINOR_VERSION_ARB,
                              1,
                              WGL_CONTEXT_PROFILE_MASK_ARB,
                              WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                              0};
    // Called while the legacy context is still current, because the pointer was obtained through
    // it. A missing entry point and a refused context both end as null and share one message.
    parts->context = createContextAttribs ? createContextAttribs(parts->dc, nullptr, attributes) : nullptr;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!parts->context) return Fail(parts, error, "no OpenGL 4.1 core context available");
    if (!wglMakeCurrent(parts->dc, parts->context)) return Fail(parts, error, "cannot make the GL context current");
    return true;
}

}  // namespace

std::unique_ptr<GLContext> GLContext::Create(std::string* error) {
    Parts parts;
    if (!MakeParts(&parts, error)) return nullptr;
    glewExperimental = GL_TRUE;
    // GLEW's own result is not enough here: glCreateProgram is tested too, to see that the
    // function table was really filled.
    if (glewInit() != GLEW_OK || !glCreateProgram) {
        Fail(&parts, error, "cannot load the GL entry points");
        return nullptr;
    }
    // glewInit can leave a GL error behind in a core profile. Draining it keeps it from being
    // blamed on the caller's first call.
    while (glGetError() != GL_NO_ERROR) {
    }
    std::unique_ptr<GLContext> result(new GLContext());
    // Parts has no destructor, so copying the handles is the whole handover. Any early return
    // before this point has to go through Fail, or the handles leak.
    result->window_ = parts.window;
    result->display_ = parts.dc;
    result->context_ = parts.context;
    return result;
}

// Windows lets only the thread that created a window destroy it, so a GLContext has to be
// destroyed on the thread that created it.
GLContext::~GLContext() {
    Parts parts;
    parts.window = static_cast<HWND>(window_);
    parts.dc = static_cast<HDC>(display_);
    parts.context = static_cast<HGLRC>(context_);
    parts.Release();
}

bool GLContext::MakeCurrent() {
    return wglMakeCurrent(static_cast<HDC>(display_), static_cast<HGLRC>(context_)) == TRUE;
}

void GLContext::ReleaseCurrent() { wglMakeCurrent(nullptr, nullptr); }

std::string GLContext::Version() const {
    const GLubyte* v = glGetString(GL_VERSION);
    return v ? reinterpret_cast<const char*>(v) : std::string();
}

}  // namespace host
