// The host side of the FFGL 2.x ABI: every request goes through the plugin's plugMain with the
// opcodes and structures of ffgl/abi.h, never through the plugin's own classes.
#include "tools/host/host.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/gl/scoped.h"
#include "tools/host/library.h"

namespace host {
namespace {

using ffgl::FFMixed;
using ffgl::FFUInt32;

// Names crossing the ABI are plain C strings; a plugin that forgets the terminator must not
// make the host read forever.
constexpr size_t kMaxNameLength = 512;

// Packs plain bits into the union that carries arguments and answers. Writing through Raw sets the
// whole value, so no stale bytes remain whichever member the plugin reads.
FFMixed Mixed(std::uint64_t raw) {
    FFMixed m;
    m.Raw = raw;
    return m;
}

bool Succeeded(FFMixed result) { return result.UIntValue == ffgl::kSuccess; }

// A pointer answer: null means "no answer"; so does the failure code, which some plugins
// give instead.
const void* PointerAnswer(FFMixed result) {
    if (result.UIntValue == ffgl::kFail) return nullptr;
    return result.PointerValue;
}

// Copies up to the first zero byte or `limit` bytes, whichever comes first, so a fixed-size field
// filled to its end is read correctly: 16 bytes without a zero give 16 characters. Null gives an
// empty string.
std::string CString(const void* p, size_t limit = kMaxNameLength) {
    if (!p) return std::string();
    const char* s = static_cast<const char*>(p);
    return std::string(s, strnlen(s, limit));
}

// Used for the messages of QueryParams, where the value may not be finite; %g then prints inf or
// nan.
std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

std::string Lower(std::string s) {
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string UnderscoresToBlanks(std::string s) {
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

// Storage and sampling for the RGBA8 texture bound on the active unit: linear filtering and
// clamped edges, as hosts hand textures to plugins.
void DefineTexture(int w, int h) {
    // The null pointer allocates storage without filling it: the texels are undefined until a
    // clear or an upload.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minification filter expects mipmaps. With only level 0 defined, the texture
    // would be incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

// --- Plugin -------------------------------------------------------------------------------

std::unique_ptr<Plugin> Plugin::Load(const std::string& path, std::string* error) {
    void* handle = library::Open(path, error);
    if (!handle) return nullptr;
    auto entry = reinterpret_cast<ffgl::PlugMainFn>(library::Symbol(handle, "plugMain"));
    if (!entry) {
        if (error) *error = path + " is not an FFGL plugin: it exports no plugMain";
        // No Plugin owns the handle yet, so it is closed by hand here. Once it is stored in
        // library_, the destructor closes it.
        library::Close(handle);
        return nullptr;
    }
    std::unique_ptr<Plugin> plugin(new Plugin());
    plugin->library_ = handle;
    plugin->entry_ = entry;
    // Optional, unlike plugMain: the result is stored unchecked, and a null does not fail the
    // load.
    plugin->setLogCallback_ = reinterpret_cast<ffgl::SetLogCallbackFn>(library::Symbol(handle, "SetLogCallback"));
    plugin->path_ = path;
    plugin->glew_ = library::SharedGlew(handle, &plugin->glewName_);
    return plugin;
}

// No library stands behind such a plugin, so library_ and glew_ stay null and PrepareContext
// succeeds at once.
std::unique_ptr<Plugin> Plugin::FromEntry(ffgl::PlugMainFn entry) {
    if (!entry) return nullptr;
    std::unique_ptr<Plugin> plugin(new Plugin());
    plugin->entry_ = entry;
    return plugin;
}

Plugin::~Plugin() {
    library::Close(glew_);
    library::Close(library_);
}

// The other overload and CallPtr both end here, so this is the one place where the host's requests
// enter the plugin.
FFMixed Plugin::Call(FFUInt32 opcode, FFMixed input, ffgl::FFInstanceID instance) const {
    return entry_(opcode, input, instance);
}

FFMixed Plugin::Call(FFUInt32 opcode, std::uint64_t input, ffgl::FFInstanceID instance) const {
    return Call(opcode, Mixed(input), instance);
}

FFMixed Plugin::CallPtr(FFUInt32 opcode, const void* input, ffgl::FFInstanceID instance) const {
    FFMixed m;
    // Where a pointer is narrower than the union, this keeps the remaining bytes zero. The
    // const_cast below is needed because the same path also carries structures that the plugin
    // fills in, such as the range query.
    m.Raw = 0;
    m.PointerValue = const_cast<void*>(input);
    return Call(opcode, m, instance);
}

bool Plugin::Initialise() const { return Succeeded(Call(ffgl::kInitialiseV2)); }

void Plugin::Deinitialise() const { Call(ffgl::kDeinitialise); }

// Only the basic record is required. When the plugin gives no extended record, the version and the
// texts in *out keep the values the caller had there, and the call still succeeds.
bool Plugin::QueryInfo(PluginInfo* out, std::string* error) const {
    auto* info = static_cast<const ffgl::PluginInfoStruct*>(PointerAnswer(Call(ffgl::kGetInfo)));
    if (!info) {
        if (error) *error = "the plugin gives no information record";
        return false;
    }
    out->apiMajor = info->APIMajorVersion;
    out->apiMinor = info->APIMinorVersion;
    out->id = CString(info->PluginUniqueID, sizeof info->PluginUniqueID);
    out->name = CString(info->PluginName, sizeof info->PluginName);
    out->type = info->PluginType;
    auto* extended = static_cast<const ffgl::PluginExtendedInfoStruct*>(PointerAnswer(Call(ffgl::kGetExtendedInfo)));
    if (extended) {
        out->versionMajor = extended->PluginMajorVersion;
        out->versionMinor = extended->PluginMinorVersion;
        // A text longer than 4096 bytes is cut there, not refused.
        out->description = CString(extended->Description, 4096);
        out->about = CString(extended->About, 4096);
    }
    return true;
}

// Reads the table in index order. The first impossible answer discards everything gathered so far,
// so the caller never gets a partial table. An empty table alone is no sign of an error: a plugin
// that answers the count with the failure code also gives one, and *error is then left untouched.
std::vector<ParamInfo> Plugin::QueryParams(ffgl::FFInstanceID instance, std::string* error) const {
    std::vector<ParamInfo> params;
    // Ends the query with the plugin's answer to `request` and what a sane one looks like.
    auto nonsense = [&](const std::string& answer, FFUInt32 request, const std::string& sane) {
        if (error) *error = "the plugin answered " + answer + " (request " + std::to_string(request) + "); " + sane;
        params.clear();
        return params;
    };
    const FFMixed count = Call(ffgl::kGetNumParameters);
    if (count.UIntValue == ffgl::kFail) return params;
    // Tested before the loop, so that a nonsensical count cannot drive it: 1024 parameters pass,
    // 1025 end the query.
    if (count.UIntValue > kMaxParameters)
        return nonsense(std::to_string(count.UIntValue) + " parameters", ffgl::kGetNumParameters,
                        "at most " + std::to_string(kMaxParameters) + " are sane");
    for (FFUInt32 i = 0; i < count.UIntValue; ++i) {
        ParamInfo p;
        p.index = i;
        const std::string of = " for parameter " + std::to_string(i);
        const void* name = PointerAnswer(Call(ffgl::kGetParameterName, i));
        if (!name) return nonsense("no name" + of, ffgl::kGetParameterName, "every parameter needs one");
        p.name = CString(name);
        // CString stops at the limit, so a size of exactly 512 means that no terminator was found
        // within it. The longest name accepted has 511 characters.
        if (p.name.size() == kMaxNameLength)
            return nonsense("a name of " + std::to_string(kMaxNameLength) + " characters or more" + of,
                            ffgl::kGetParameterName, "names end within " + std::to_string(kMaxNameLength - 1));

        // The host zeroes the buffer and leaves room for the terminator.
        char buffer[256] = {};
        ffgl::GetStringStruct query{i, {buffer, sizeof buffer - 1}};
        // Without an instance the request is not sent at all, and a refusal takes the same
        // fallback: "Blur_Size" is then shown as "Blur Size".
        p.displayName = instance && Succeeded(CallPtr(ffgl::kGetParameterDisplayName, &query, instance))
                            ? CString(buffer, sizeof buffer)
                            : UnderscoresToBlanks(p.name);

        p.type = Call(ffgl::kGetParameterType, i).UIntValue;
        // Floats cross the ABI as their bit pattern in the integer member, so the answer is
        // reinterpreted, not converted: 0x3F800000 is 1.0.
        p.defaultValue = ffgl::BitsFloat(Call(ffgl::kGetParameterDefault, i).UIntValue);
        if (!std::isfinite(p.defaultValue))
            return nonsense("the default " + Number(p.defaultValue) + of, ffgl::kGetParameterDefault,
                            "a default is a finite number");

        if (p.type == ffgl::kParamOption) {
            const FFUInt32 n = Call(ffgl::kGetNumParameterElements, i).UIntValue;
            // The failure code is let through here and also stops the loop below. Such an option
            // ends up without labels, and the query goes on.
            if (n != ffgl::kFail && n > kMaxElements)
                return nonsense(std::to_string(n) + " elements" + of, ffgl::kGetNumParameterElements,
                                "at most " + std::to_string(kMaxElements) + " are sane");
            for (FFUInt32 e = 0; n != ffgl::kFail && e < n; ++e) {
                ffgl::GetParameterElementNameStruct q{i, e};
                const void* label = PointerAnswer(CallPtr(ffgl::kGetParameterElementName, &q));
                if (!label)
                    return nonsense("no label for element " + std::to_string(e) + " of parameter " + std::to_string(i),
                                    ffgl::kGetParameterElementName,
                                    "each of its " + std::to_string(n) + " elements needs one");
                // Only a null label ends the query. An empty one is kept, and one without a
                // terminator is cut at kMaxNameLength.
                p.labels.push_back(CString(label));
            }
        }
        // Preset to 0 .. 1, so a plugin that reports success without writing the range still
        // leaves finite ends.
        ffgl::GetRangeStruct range{i, {0.f, 1.f}};
        if (Succeeded(CallPtr(ffgl::kGetRange, &range))) {
            if (!std::isfinite(range.range.min) || !std::isfinite(range.range.max))
                return nonsense("the range " + Number(range.range.min) + " .. " + Number(range.range.max) + of,
                                ffgl::kGetRange, "a range has finite ends");
            p.min = range.range.min;
            p.max = range.range.max;
        } else if (!p.labels.empty()) {
            // An option whose range request fails runs over its element indices: three labels give
            // 0 .. 2. The test for labels keeps size() − 1 from wrapping round at zero.
            p.min = 0.f;
            p.max = static_cast<float>(p.labels.size() - 1);
        }
        params.push_back(std::move(p));
    }
    return params;
}

// Looks glewInit up in the library behind glew_ instead of calling it directly, because it is that
// library's function table the plugin calls through. The context the plugin will use has to be
// current, and this has to come before the plugin's first GL request in it.
bool Plugin::PrepareContext(std::string* error) const {
    if (!glew_) return true;
    // GLEW 2.2's values: 0 is success; 4 says there is no GLX display, which an EGL context
    // never has. glewInit loads the GL table before it looks at GLX, so 4 still leaves every GL
    // entry point ready.
    constexpr unsigned kGlewOk = 0, kGlewNoGlxDisplay = 4;
    using GlewInit = unsigned (*)();
    auto init = reinterpret_cast<GlewInit>(library::Symbol(glew_, "glewInit"));
    // GLEW declares this flag as a GLboolean, which is one byte, so a wider write would spill over
    // its neighbours.
    auto* experimental = static_cast<unsigned char*>(library::Symbol(glew_, "glewExperimental"));
    if (!init || !experimental) {
        if (error) *error = "the plugin's " + glewName_ + " has no glewInit or glewExperimental";
        return false;
    }
    // Core profile: without it GLEW skips every entry point missing from the extension string.
    *experimental = 1;
    const unsigned result = init();
    if (result == kGlewOk || result == kGlewNoGlxDisplay) return true;
    if (error)
        *error = "cannot initialise the plugin's " + glewName_ + " in the GL context: glewInit returned " +
                 std::to_string(result);
    return false;
}

// Goes through the table twice, so that an exact match anywhere beats an earlier one that differs
// only in case. With "blur" at index 0 and "Blur" at index 1, "Blur" finds 1 and "BLUR" finds 0.
int Plugin::FindParam(const std::vector<ParamInfo>& params, const std::string& name) {
    for (const ParamInfo& p : params)
        if (p.name == name || p.displayName == name) return static_cast<int>(p.index);
    const std::string wanted = Lower(name);
    for (const ParamInfo& p : params)
        if (Lower(p.name) == wanted || Lower(p.displayName) == wanted) return static_cast<int>(p.index);
    return -1;
}

// --- HostTarget ---------------------------------------------------------------------------

bool HostTarget::Create(int w, int h) {
    if (w <= 0 || h <= 0) return false;
    width = w;
    height = h;
    // The new name overwrites the old one, so a target that already holds objects has to be
    // released before it is created again.
    glGenTextures(1, &texture);
    {
        ffgl::ScopedTexture bound(0, texture);
        glActiveTexture(GL_TEXTURE0);  // the scope gives the caller's unit back
        DefineTexture(w, h);
    }
    glGenFramebuffers(1, &framebuffer);
    ffgl::ScopedFramebuffer bound(framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // On failure the texture and the framebuffer stay in the struct. It has no destructor, so the
    // caller still has to call Release.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    const GLfloat clear[4] = {0.f, 0.f, 0.f, 0.f};
    // Gives the undefined storage a known start: a target nobody has drawn into reads as
    // transparent black. The colour is passed as an argument, so the context's own clear colour is
    // not changed.
    glClearBufferfv(GL_COLOR, 0, clear);
    return true;
}

// The context that holds these objects has to be current. Zeroing the names makes a second call
// harmless.
void HostTarget::Release() {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (texture) glDeleteTextures(1, &texture);
    framebuffer = texture = 0;
    width = height = 0;
}

std::vector<std::uint8_t> HostTarget::Read() const {
    // The cast comes first so that the whole product is computed in size_t and not in int.
    std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    ffgl::ScopedFramebuffer bound(framebuffer);
    GLint pack = 4;
    // The vector has no room for row padding. Under an alignment of 8 left by the caller, rows of
    // 3 pixels would take 16 bytes instead of 12, shifting later rows and running past the end.
    // The old value is put back afterwards.
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    return pixels;
}

// --- HostTexture --------------------------------------------------------------------------

bool HostTexture::Upload(const std::uint8_t* rgba, int w, int h, int hw, int hh) {
    // A hardware size of zero or less means the picture's own size. One smaller than the picture
    // is refused before any GL call is made.
    if (hw <= 0) hw = w;
    if (hh <= 0) hh = h;
    if (w <= 0 || h <= 0 || hw < w || hh < h) return false;
    if (!texture) glGenTextures(1, &texture);
    ffgl::ScopedTexture bound(0, texture);
    glActiveTexture(GL_TEXTURE0);  // the scope gives the caller's unit back
    // While the hardware size stays the same the storage is reused, and texels outside the new
    // picture keep their old content: a 32 × 32 picture after a 64 × 64 one in the same storage
    // replaces only the lower-left quarter.
    if (hw != hardwareWidth || hh != hardwareHeight) {
        DefineTexture(hw, hh);
        hardwareWidth = hw;
        hardwareHeight = hh;
    }
    // Null pixels set the sizes and the storage only, and leave the texels as they are.
    if (rgba) {
        GLint unpack = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    }
    width = w;
    height = h;
    return true;
}

void HostTexture::Release() {
    if (texture) glDeleteTextures(1, &texture);
    texture = 0;
    // The hardware size has to be cleared together with the name. Upload compares against it to
    // decide whether to allocate, so a stale size would leave the next texture without storage.
    width = height = hardwareWidth = hardwareHeight = 0;
}

// The plugin needs both sizes to find the picture: 96 of 128 texels means that its texture
// coordinates end at 0.75.
ffgl::TextureStruct HostTexture::Describe() const {
    return ffgl::TextureStruct{static_cast<FFUInt32>(width), static_cast<FFUInt32>(height),
                               static_cast<FFUInt32>(hardwareWidth), static_cast<FFUInt32>(hardwareHeight), texture};
}

// --- Instance -----------------------------------------------------------------------------

std::unique_ptr<Instance> Instance::Create(const Plugin& plugin, ffgl::ViewportStruct viewport) {
    const FFMixed result = plugin.CallPtr(ffgl::kInstantiateGL, &viewport);
    const void* id = PointerAnswer(result);
    if (!id) return nullptr;
    std::unique_ptr<Instance> instance(new Instance());
    // A plain pointer, not ownership: the Plugin has to outlive its instances, because their
    // destructor still calls through it.
    instance->plugin_ = &plugin;
    instance->id_ = const_cast<void*>(id);
    return instance;
}

Instance::~Instance() {
    if (plugin_ && id_) plugin_->Call(ffgl::kDeinstantiateGL, 0, id_);
}

bool Instance::SetParam(unsigned index, float value) {
    ffgl::SetParameterStruct set{};
    set.ParameterNumber = index;
    set.NewParameterValue.Raw = 0;
    // The bits are stored, not the number: assigning 0.5 directly to the integer member would turn
    // it into 0.
    set.NewParameterValue.UIntValue = ffgl::FloatBits(value);
    return Succeeded(plugin_->CallPtr(ffgl::kSetParameter, &set, id_));
}

float Instance::GetParam(unsigned index) const {
    return ffgl::BitsFloat(plugin_->Call(ffgl::kGetParameter, index, id_).UIntValue);
}

// The plugin's answer is ignored, here and in SetBeat, so a plugin that does not support the
// request is not treated as failing.
void Instance::SetTime(double seconds) { plugin_->CallPtr(ffgl::kSetTime, &seconds, id_); }

void Instance::SetBeat(float bpm, float barPhase) {
    const ffgl::SetBeatInfoStruct beat{bpm, barPhase};
    plugin_->CallPtr(ffgl::kSetBeatInfo, &beat, id_);
}

bool Instance::Resize(ffgl::ViewportStruct viewport) {
    return Succeeded(plugin_->CallPtr(ffgl::kResize, &viewport, id_));
}

bool Instance::Process(const HostTexture& input, const HostTarget& output, ffgl::ViewportStruct viewport) {
    // Bound the way a host leaves them for the plugin, and deliberately not restored here:
    // whatever the plugin leaves behind is what the caller sees.
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
    glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y), static_cast<GLsizei>(viewport.width),
               static_cast<GLsizei>(viewport.height));
    ffgl::TextureStruct texture = input.Describe();
    // This array and the structures around it live on the stack, so the plugin can use them only
    // during the call.
    ffgl::TextureStruct* inputs[1] = {&texture};
    // The framebuffer is passed as well as bound, so that a plugin that renders into its own
    // framebuffers first can find its way back to the output.
    ffgl::ProcessOpenGLStruct data{1, inputs, output.framebuffer};
    return ProcessRaw(&data);
}

// Sends the record as it stands and binds nothing, so the caller sets up the framebuffer and the
// viewport, and can pass records that Process never builds, such as one without inputs.
bool Instance::ProcessRaw(const ffgl::ProcessOpenGLStruct* data) {
    return Succeeded(plugin_->CallPtr(ffgl::kProcessOpenGL, data, id_));
}

}  // namespace host
