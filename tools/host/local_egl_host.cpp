// A Linux host that loads GL the way an EGL-only application does: libEGL is opened privately
// (dlopen without RTLD_GLOBAL; this program links no GL library), the host's own GL calls are
// resolved through eglGetProcAddress, and the plugin is driven only through plugMain. Each step
// on the command line is one thing such a host does, so tests can put them in any order, in
// particular the orders in which hosts quit.
//
// Usage: local_egl_host PLUGIN STEP...
//   gl           open libEGL privately; make a 4.1 core context current; also create a second,
//                "foreign" context holding textures of its own
//   load         load the plugin (RTLD_LOCAL) and ask what such a host asks: log callback, 34, 0,
//                13, 10, 4, and per parameter 5, 15, 6, each index also with garbage in the upper
//                32 bits of the argument, which must give the same answers
//   instantiate  create two instances (18); refused = failure
//   refused      request 18 must be refused (no GL library or no context yet)
//   render       three frames per instance (20, 8, 17) into a host framebuffer; the picture must
//                change
//   frame-refused  the same, but every request 17 must fail
//   19           deinstantiate every instance        2        deinitialise
//   unload       dlclose the plugin                 release  make no context current
//   foreign      make the foreign context current   current  make the host's context current
//   context      destroy the host's context
//   intact       the foreign context's textures must all still exist
//   atexit       register an exit-time handler now that deinstantiates every instance still
//                alive, deinitialises, then initialises, counts parameters and deinitialises
//                again (with the host's context current if it still exists)
//   exit         exit(0) here: later steps and the host's own cleanup never run
// Exit status: 0 success, 1 failure (reason on stderr), 77 no EGL 4.1 core context here.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ffgl/abi.h"

namespace {

using ffgl::FFMixed;
using ffgl::FFUInt32;

constexpr int kSkip = 77;
constexpr int kForeignTextures = 64;
constexpr int kSize = 64;
constexpr std::uint64_t kGarbage = 0x424f4100000000ull;  // what a real host left in the upper half

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "local_egl_host: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// --- EGL, opened privately ---------------------------------------------------------------

struct Egl {
    void* library = nullptr;
    PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
    PFNEGLINITIALIZEPROC initialize = nullptr;
    PFNEGLBINDAPIPROC bindAPI = nullptr;
    PFNEGLCHOOSECONFIGPROC chooseConfig = nullptr;
    PFNEGLCREATECONTEXTPROC createContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
    PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
} egl;

template <typename Fn>
void Need(Fn* out, void* address, const char* name) {
    if (!address) Fail(std::string("no ") + name);
    *out = reinterpret_cast<Fn>(address);
}

// The host's own GL calls.
struct Gl {
    PFNGLGENTEXTURESPROC GenTextures;
    PFNGLDELETETEXTURESPROC DeleteTextures;
    PFNGLISTEXTUREPROC IsTexture;
    PFNGLBINDTEXTUREPROC BindTexture;
    PFNGLTEXIMAGE2DPROC TexImage2D;
    PFNGLTEXPARAMETERIPROC TexParameteri;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLVIEWPORTPROC Viewport;
    PFNGLCLEARCOLORPROC ClearColor;
    PFNGLCLEARPROC Clear;
    PFNGLREADPIXELSPROC ReadPixels;
    PFNGLPIXELSTOREIPROC PixelStorei;
} gl;

void LoadHostGL() {
    auto get = [](const char* name) { return reinterpret_cast<void*>(egl.getProcAddress(name)); };
    Need(&gl.GenTextures, get("glGenTextures"), "glGenTextures");
    Need(&gl.DeleteTextures, get("glDeleteTextures"), "glDeleteTextures");
    Need(&gl.IsTexture, get("glIsTexture"), "glIsTexture");
    Need(&gl.BindTexture, get("glBindTexture"), "glBindTexture");
    Need(&gl.TexImage2D, get("glTexImage2D"), "glTexImage2D");
    Need(&gl.TexParameteri, get("glTexParameteri"), "glTexParameteri");
    Need(&gl.GenFramebuffers, get("glGenFramebuffers"), "glGenFramebuffers");
    Need(&gl.DeleteFramebuffers, get("glDeleteFramebuffers"), "glDeleteFramebuffers");
    Need(&gl.BindFramebuffer, get("glBindFramebuffer"), "glBindFramebuffer");
    Need(&gl.FramebufferTexture2D, get("glFramebufferTexture2D"), "glFramebufferTexture2D");
    Need(&gl.CheckFramebufferStatus, get("glCheckFramebufferStatus"), "glCheckFramebufferStatus");
    Need(&gl.Viewport, get("glViewport"), "glViewport");
    Need(&gl.ClearColor, get("glClearColor"), "glClearColor");
    Need(&gl.Clear, get("glClear"), "glClear");
    Need(&gl.ReadPixels, get("glReadPixels"), "glReadPixels");
    Need(&gl.PixelStorei, get("glPixelStorei"), "glPixelStorei");
}

EGLContext hostContext = EGL_NO_CONTEXT;
EGLContext foreignContext = EGL_NO_CONTEXT;
std::vector<GLuint> foreignTextures;

void MakeCurrent(EGLContext context) {
    if (!egl.makeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) Fail("eglMakeCurrent failed");
}

EGLContext CreateCoreContext() {
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    egl.chooseConfig(egl.display, configAttributes, &config, 1, &count);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    return egl.createContext(egl.display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

void OpenGL() {
    egl.library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!egl.library) {
        std::fprintf(stderr, "local_egl_host: no libEGL.so.1 here\n");
        std::exit(kSkip);
    }
    // The point of this host: nothing of EGL is visible in the process's global scope.
    if (dlsym(RTLD_DEFAULT, "eglGetCurrentContext")) Fail("libEGL is in the global scope: the host is not private");
    Need(&egl.getProcAddress, dlsym(egl.library, "eglGetProcAddress"), "eglGetProcAddress");
    Need(&egl.initialize, dlsym(egl.library, "eglInitialize"), "eglInitialize");
    Need(&egl.bindAPI, dlsym(egl.library, "eglBindAPI"), "eglBindAPI");
    Need(&egl.chooseConfig, dlsym(egl.library, "eglChooseConfig"), "eglChooseConfig");
    Need(&egl.createContext, dlsym(egl.library, "eglCreateContext"), "eglCreateContext");
    Need(&egl.destroyContext, dlsym(egl.library, "eglDestroyContext"), "eglDestroyContext");
    Need(&egl.makeCurrent, dlsym(egl.library, "eglMakeCurrent"), "eglMakeCurrent");
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.getProcAddress("eglGetPlatformDisplayEXT"));
    if (platformDisplay) egl.display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (egl.display == EGL_NO_DISPLAY || !egl.initialize(egl.display, &major, &minor) ||
        !egl.bindAPI(EGL_OPENGL_API)) {
        std::fprintf(stderr, "local_egl_host: no surfaceless EGL display here\n");
        std::exit(kSkip);
    }
    hostContext = CreateCoreContext();
    foreignContext = CreateCoreContext();
    if (hostContext == EGL_NO_CONTEXT || foreignContext == EGL_NO_CONTEXT) {
        std::fprintf(stderr, "local_egl_host: no OpenGL 4.1 core context here\n");
        std::exit(kSkip);
    }
    LoadHostGL();
    // The foreign context's objects get the small names the plugin's objects get in its own.
    MakeCurrent(foreignContext);
    foreignTextures.resize(kForeignTextures);
    gl.GenTextures(kForeignTextures, foreignTextures.data());
    for (GLuint t : foreignTextures) gl.BindTexture(GL_TEXTURE_2D, t);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    MakeCurrent(hostContext);
}

void DestroyHostContext() {
    if (hostContext == EGL_NO_CONTEXT) return;
    MakeCurrent(EGL_NO_CONTEXT);
    egl.destroyContext(egl.display, hostContext);
    hostContext = EGL_NO_CONTEXT;
}

// --- the plugin --------------------------------------------------------------------------

void* pluginLibrary = nullptr;
ffgl::PlugMainFn plugMain = nullptr;
std::vector<void*> instances;

FFMixed Call(FFUInt32 opcode, std::uint64_t input = 0, void* instance = nullptr) {
    FFMixed m;
    m.Raw = input;
    return plugMain(opcode, m, instance);
}

FFMixed CallPtr(FFUInt32 opcode, const void* input, void* instance = nullptr) {
    return Call(opcode, reinterpret_cast<std::uintptr_t>(input), instance);
}

void HostLog(const char*) {}

void LoadPlugin(const char* path) {
    pluginLibrary = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!pluginLibrary) Fail(std::string("cannot load the plugin: ") + dlerror());
    plugMain = reinterpret_cast<ffgl::PlugMainFn>(dlsym(pluginLibrary, "plugMain"));
    auto setLog = reinterpret_cast<ffgl::SetLogCallbackFn>(dlsym(pluginLibrary, "SetLogCallback"));
    if (!plugMain || !setLog) Fail("the plugin lacks plugMain or SetLogCallback");
    for (const char* library : {"libGLEW.so.2.2", "libGL.so.1", "libGLX.so.0", "libOpenGL.so.0"}) {
        if (void* h = dlopen(library, RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(h);
            Fail(std::string("loading the plugin loaded ") + library);
        }
    }
    setLog(&HostLog);
    if (Call(ffgl::kInitialiseV2).UIntValue != ffgl::kSuccess) Fail("request 34 failed");
    if (!Call(ffgl::kGetInfo).PointerValue || !Call(ffgl::kGetExtendedInfo).PointerValue) Fail("no plugin information");
    for (FFUInt32 cap : {5u, 16u, 10u, 11u}) Call(ffgl::kGetPluginCaps, cap);
    const FFUInt32 count = Call(ffgl::kGetNumParameters).UIntValue;
    if (count == 0 || count == ffgl::kFail) Fail("no parameters");
    for (FFUInt32 i = 0; i < count; ++i) {
        const char* name = static_cast<const char*>(Call(ffgl::kGetParameterName, i).PointerValue);
        const char* named = static_cast<const char*>(Call(ffgl::kGetParameterName, kGarbage | i).PointerValue);
        if (!name || !named || std::strcmp(name, named) != 0) Fail("parameter name differs with garbage upper bits");
        for (FFUInt32 opcode : {ffgl::kGetParameterType, ffgl::kGetParameterDefault}) {
            if (Call(opcode, i).UIntValue != Call(opcode, kGarbage | i).UIntValue)
                Fail("request " + std::to_string(opcode) + " differs with garbage upper bits");
        }
    }
}

void Instantiate(bool expectRefusal) {
    const ffgl::ViewportStruct viewport{0, 0, kSize, kSize};
    for (int i = 0; i < 2; ++i) {
        const FFMixed result = CallPtr(ffgl::kInstantiateGL, &viewport);
        const bool refused = result.UIntValue == ffgl::kFail || !result.PointerValue;
        if (expectRefusal) {
            if (!refused) Fail("request 18 succeeded where it must be refused");
            return;
        }
        if (refused) Fail("request 18 refused");
        instances.push_back(result.PointerValue);
    }
}

std::vector<std::uint8_t> InputPicture() {
    // A keyed subject: an opaque disc on a transparent background, premultiplied.
    std::vector<std::uint8_t> rgba(kSize * kSize * 4, 0);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const int dx = x - kSize / 2, dy = y - kSize / 3;
            if (dx * dx + dy * dy > (kSize / 4) * (kSize / 4)) continue;
            std::uint8_t* p = &rgba[(y * kSize + x) * 4];
            p[0] = 200, p[1] = 160, p[2] = 120, p[3] = 255;
        }
    }
    return rgba;
}

GLuint MakeTexture(const void* pixels) {
    GLuint t = 0;
    gl.GenTextures(1, &t);
    gl.BindTexture(GL_TEXTURE_2D, t);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// With `expectRefusal`, every request 17 must fail (an instance asked to draw in a context it
// was not created in) and nothing is checked in the picture.
void Render(bool expectRefusal) {
    if (instances.empty()) Fail("render: no instance");
    const std::vector<std::uint8_t> picture = InputPicture();
    const GLuint input = MakeTexture(picture.data());
    const GLuint outputTexture = MakeTexture(nullptr);
    GLuint framebuffer = 0;
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTexture, 0);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) Fail("host framebuffer incomplete");
    ffgl::TextureStruct texture{kSize, kSize, kSize, kSize, input};
    ffgl::TextureStruct* inputs[1] = {&texture};
    const ffgl::ProcessOpenGLStruct frame{1, inputs, framebuffer};
    for (void* instance : instances) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.ClearColor(0.f, 0.f, 0.f, 0.f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        for (int f = 0; f < 3; ++f) {
            const double seconds = f / 60.0;
            CallPtr(ffgl::kSetTime, &seconds, instance);
            ffgl::SetParameterStruct set{};
            set.ParameterNumber = 0;
            set.NewParameterValue.Raw = 0;
            set.NewParameterValue.UIntValue = ffgl::FloatBits(0.5f + 0.1f * static_cast<float>(f));
            CallPtr(ffgl::kSetParameter, &set, instance);
            gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            gl.Viewport(0, 0, kSize, kSize);
            const bool ok = CallPtr(ffgl::kProcessOpenGL, &frame, instance).UIntValue == ffgl::kSuccess;
            if (ok == expectRefusal) Fail(expectRefusal ? "request 17 succeeded in another context" : "request 17 failed");
        }
        if (expectRefusal) continue;
        std::vector<std::uint8_t> out(kSize * kSize * 4, 0);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        bool drawn = false;
        for (std::uint8_t v : out) drawn = drawn || v != 0;
        if (!drawn) Fail("the plugin drew nothing");
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &framebuffer);
    gl.DeleteTextures(1, &outputTexture);
    gl.DeleteTextures(1, &input);
}

void Deinstantiate() {
    for (void* instance : instances)
        if (Call(ffgl::kDeinstantiateGL, 0, instance).UIntValue != ffgl::kSuccess) Fail("request 19 failed");
    instances.clear();
}

// Runs after everything the plugin left to run at exit. Besides 19 and 2 it initialises and
// deinitialises once more, as a host does that reads its plugins' information while quitting.
void ExitHandler() {
    if (!plugMain) return;
    if (hostContext != EGL_NO_CONTEXT) MakeCurrent(hostContext);
    Deinstantiate();
    Call(ffgl::kDeinitialise);
    if (Call(ffgl::kInitialiseV2).UIntValue != ffgl::kSuccess || Call(ffgl::kGetNumParameters).UIntValue == 0)
        Fail("the plugin does not answer at exit");
    Call(ffgl::kDeinitialise);
}

void CheckForeignIntact() {
    if (foreignContext == EGL_NO_CONTEXT) Fail("intact: no foreign context");
    MakeCurrent(foreignContext);
    for (GLuint t : foreignTextures)
        if (!gl.IsTexture(t)) Fail("texture " + std::to_string(t) + " of another context was deleted");
    MakeCurrent(hostContext);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: local_egl_host PLUGIN STEP...\n");
        return 2;
    }
    const char* plugin = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "gl") {
            OpenGL();
        } else if (step == "load") {
            LoadPlugin(plugin);
        } else if (step == "instantiate" || step == "refused") {
            if (!plugMain) Fail(step + ": no plugin");
            Instantiate(step == "refused");
        } else if (step == "render" || step == "frame-refused") {
            Render(step == "frame-refused");
        } else if (step == "19") {
            Deinstantiate();
        } else if (step == "2") {
            Call(ffgl::kDeinitialise);
        } else if (step == "unload") {
            if (pluginLibrary && dlclose(pluginLibrary) != 0) Fail("dlclose failed");
            pluginLibrary = nullptr;
            plugMain = nullptr;
            instances.clear();  // a host that unloads without deinstantiating forgets them
        } else if (step == "release") {
            MakeCurrent(EGL_NO_CONTEXT);
        } else if (step == "foreign") {
            MakeCurrent(foreignContext);
        } else if (step == "current") {
            MakeCurrent(hostContext);
        } else if (step == "context") {
            DestroyHostContext();
        } else if (step == "intact") {
            CheckForeignIntact();
        } else if (step == "atexit") {
            std::atexit(&ExitHandler);
        } else if (step == "exit") {
            std::exit(0);
        } else {
            Fail("unknown step " + step);
        }
        std::printf("%s ok\n", step.c_str());
        std::fflush(stdout);
    }
    return 0;
}
