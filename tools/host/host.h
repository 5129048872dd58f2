// A headless FFGL 2.x host: an OpenGL 4.1 core context (EGL's surfaceless platform; on Windows
// WGL with a hidden window) and a plugin driven only through its plugMain, the way a VJ host
// drives it. Used by the tests,
// dump-programs and ffrender.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/abi.h"

namespace host {

// The most of each kind a plugin may declare; a larger answer is taken for a broken plugin.
constexpr unsigned kMaxParameters = 1024;
constexpr unsigned kMaxElements = 4096;

// One GL context. Creating it loads the GL entry points for the host's own GL calls.
class GLContext {
public:
    // Returns null and fills *error when no 4.1 core context can be had.
    static std::unique_ptr<GLContext> Create(std::string* error);
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    bool MakeCurrent();
    static void ReleaseCurrent();
    void* Handle() const { return context_; }
    std::string Version() const;

private:
    GLContext() = default;
    void* display_ = nullptr;  // EGL display; on Windows the window's device context
    void* context_ = nullptr;
#ifdef _WIN32
    void* window_ = nullptr;  // the hidden window that owns the device context
#endif
};

struct ParamInfo {
    unsigned index = 0;
    std::string name;
    std::string displayName;
    ffgl::FFUInt32 type = 0;  // ffgl::ParameterType
    float defaultValue = 0.f;
    float min = 0.f, max = 1.f;       // range in real units (options: 0 .. labels − 1)
    std::vector<std::string> labels;  // option labels, empty for a range
};

struct PluginInfo {
    unsigned apiMajor = 0, apiMinor = 0;
    std::string id;    // four characters
    std::string name;  // up to 16
    unsigned type = 0;
    unsigned versionMajor = 0, versionMinor = 0;
    std::string description, about;
};

// A loaded plugin library (dlopen, or LoadLibrary by full path) or an entry point linked into this process.
class Plugin {
public:
    static std::unique_ptr<Plugin> Load(const std::string& path, std::string* error);
    static std::unique_ptr<Plugin> FromEntry(ffgl::PlugMainFn entry);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    ffgl::FFMixed Call(ffgl::FFUInt32 opcode, ffgl::FFMixed input, ffgl::FFInstanceID instance) const;
    ffgl::FFMixed Call(ffgl::FFUInt32 opcode, std::uint64_t input = 0, ffgl::FFInstanceID instance = nullptr) const;
    ffgl::FFMixed CallPtr(ffgl::FFUInt32 opcode, const void* input, ffgl::FFInstanceID instance = nullptr) const;

    bool Initialise() const;    // opcode 34
    void Deinitialise() const;  // opcode 2
    bool QueryInfo(PluginInfo* out, std::string* error) const;
    // The parameter table. Display names need an instance (request 51); without one they are
    // the names with underscores shown as blanks. An answer no plugin can mean (a count in
    // the billions, a missing name or label, a range that is not finite) ends the query: the
    // table is empty and *error (when given) names the request and the answer.
    std::vector<ParamInfo> QueryParams(ffgl::FFInstanceID instance = nullptr, std::string* error = nullptr) const;
    // Readies the current GL context for the plugin's GL requests, as Linux hosts do: a plugin
    // linked against the system's shared GLEW expects the host to have initialised that GLEW
    // in the context. Nothing to do for any other plugin. False with a one-line message.
    bool PrepareContext(std::string* error) const;
    // Index of a parameter by name or display name (exact, then case-insensitive); −1 if none.
    static int FindParam(const std::vector<ParamInfo>& params, const std::string& name);
    ffgl::SetLogCallbackFn setLogCallback() const { return setLogCallback_; }
    ffgl::PlugMainFn entry() const { return entry_; }
    const std::string& path() const { return path_; }

private:
    Plugin() = default;
    void* library_ = nullptr;
    ffgl::PlugMainFn entry_ = nullptr;
    ffgl::SetLogCallbackFn setLogCallback_ = nullptr;
    std::string path_;
    // The shared GLEW the plugin links, if any.
    void* glew_ = nullptr;
    std::string glewName_;
};

// An RGBA8 texture and framebuffer owned by the host.
struct HostTarget {
    unsigned texture = 0;
    unsigned framebuffer = 0;
    int width = 0, height = 0;
    bool Create(int w, int h);
    void Release();
    // Reads the picture as premultiplied RGBA8, rows bottom to top (GL order).
    std::vector<std::uint8_t> Read() const;
};

// An input texture of hardware size hw × hh whose lower-left w × h texels hold the picture.
struct HostTexture {
    unsigned texture = 0;
    int width = 0, height = 0, hardwareWidth = 0, hardwareHeight = 0;
    // rgba: w × h premultiplied RGBA8 pixels, rows bottom to top. Reallocates only on size change.
    bool Upload(const std::uint8_t* rgba, int w, int h, int hw = 0, int hh = 0);
    void Release();
    ffgl::TextureStruct Describe() const;
};

// One working instance (opcode 18 .. 19).
class Instance {
public:
    // Returns null when the plugin refuses the instantiation.
    static std::unique_ptr<Instance> Create(const Plugin& plugin, ffgl::ViewportStruct viewport);
    ~Instance();  // deinstantiates; the creating context must be current
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    ffgl::FFInstanceID id() const { return id_; }
    bool SetParam(unsigned index, float value);
    float GetParam(unsigned index) const;
    void SetTime(double seconds);
    void SetBeat(float bpm, float barPhase);
    bool Resize(ffgl::ViewportStruct viewport);
    // Binds `output` for draw and read, sets the viewport to `viewport` and processes one frame.
    // Returns true on the plugin's success code.
    bool Process(const HostTexture& input, const HostTarget& output, ffgl::ViewportStruct viewport);
    bool ProcessRaw(const ffgl::ProcessOpenGLStruct* data);
    // The plugin has already destroyed this instance (a 19 sent by hand): the destructor then
    // sends nothing.
    void Forget() { id_ = nullptr; }

private:
    Instance() = default;
    const Plugin* plugin_ = nullptr;
    ffgl::FFInstanceID id_ = nullptr;
};

}  // namespace host
