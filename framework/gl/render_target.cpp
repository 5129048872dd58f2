#include "framework/gl/render_target.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/log/log_output.h"
#include "ffgl/platform/gl_loader.h"
#include "ffgl/platform/platform.h"
#include "framework/gl/gl_names.h"
#include "framework/gl/scoped.h"

bool RenderTarget::Create(int width, int height, GLenum internalFormat) {
    if (framebuffer_ || width <= 0 || height <= 0) return false;
    // A plugin viewport of extreme proportions asks for fields taller than the driver allows;
    // that is a failed allocation, not a GL error in the host's context.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) return false;
    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &texture_);
    if (!framebuffer_ || !texture_) {
        Release();
        return false;
    }
    {
        // Unit 0's binding is put back as it was: a frame's binding shadow may hold it.
        GLint active = 0, previous = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture_);
        const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        glActiveTexture(static_cast<GLenum>(active));
    }
    bool complete = false;
    {
        ffgl::ScopedFramebuffer bind(framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // A texture the driver could not allocate (out of memory, size over the limit) leaves the
    // attachment without storage, so the framebuffer is incomplete.
    if (!complete) {
        Release();
        return false;
    }
    width_ = width;
    height_ = height;
    format_ = internalFormat;
    return true;
}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
    if (this != &other) {
        // Assigning over live names would lose them: the caller releases first.
        if (framebuffer_ || texture_) ffgl::NoteUnreleased("RenderTarget", framebuffer_ ? framebuffer_ : texture_);
        TakeFrom(other);
    }
    return *this;
}

RenderTarget::~RenderTarget() {
    // The framebuffer names the target; its texture is never without it.
    if (framebuffer_ || texture_) ffgl::NoteUnreleased("RenderTarget", framebuffer_ ? framebuffer_ : texture_);
}

void RenderTarget::TakeFrom(RenderTarget& other) noexcept {
    framebuffer_ = other.framebuffer_;
    texture_ = other.texture_;
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    other.framebuffer_ = 0;
    other.texture_ = 0;
    other.width_ = 0;
    other.height_ = 0;
    other.format_ = 0;
}

void RenderTarget::Release() {
    ffgl::NoteReleased(ffgl::GLNameKind::Framebuffer, framebuffer_);
    ffgl::NoteReleased(ffgl::GLNameKind::Texture, texture_);
    if (ffgl::GLReleaseAllowed()) {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (texture_) glDeleteTextures(1, &texture_);
    }
    framebuffer_ = 0;
    texture_ = 0;
    width_ = 0;
    height_ = 0;
    format_ = 0;
}

void RenderTarget::Clear(float r, float g, float b, float a) {
    if (!framebuffer_) return;
    ffgl::ScopedFramebuffer bind(framebuffer_);
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
}

const char* FormatName(GLenum format) {
    switch (format) {
        case GL_RGBA8: return "RGBA8";
        case GL_RGBA16F: return "RGBA16F";
        case GL_RGBA32F: return "RGBA32F";
        default: return "unknown format";
    }
}

namespace {
std::string Described(const char* name, int width, int height, GLenum format) {
    return std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height) + " " + FormatName(format);
}
}  // namespace

bool AllocateTarget(RenderTarget& target, const char* name, int width, int height, GLenum format, bool clear,
                    diagnostics::FailureLatch& failures, diagnostics::Failure kind) {
    target.Release();
    if (!target.Create(width, height, format)) {
        failures.Fail(kind, {Described(name, width, height, format)});
        return false;
    }
    if (clear) target.Clear();
    return true;
}

bool AllocatePair(TargetPair& pair, const char* name, int width, int height, GLenum format, bool clear,
                  diagnostics::FailureLatch& failures) {
    if (AllocateTarget(pair.member[0], name, width, height, format, clear, failures) &&
        AllocateTarget(pair.member[1], name, width, height, format, clear, failures))
        return true;
    // Half a pair would let a pass draw through a member without a framebuffer.
    pair.Release();
    return false;
}

struct SharedTargetEntry {
    void* context = nullptr;
    int width = 0;
    int height = 0;
    int references = 0;
    RenderTarget target;
};

RenderTarget* SharedTargetRef::target() const { return entry ? &entry->target : nullptr; }

namespace {
// Hosts render from several threads, each with its own context: entries of other contexts
// are looked at and changed while this thread works on its own. GL calls on this thread's
// entries stay inside the lock; they touch only this thread's context.
struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<SharedTargetEntry>> entries;
};

Registry& TheRegistry() {
    // Never destroyed: instances may be released from a host's static destructors.
    static auto* registry = new Registry();
    return *registry;
}

void ReleaseLocked(Registry& registry, SharedTargetRef& ref) {
    SharedTargetEntry* entry = ref.entry;
    ref.entry = nullptr;
    if (!entry || --entry->references > 0) return;
    auto& entries = registry.entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->get() == entry) {
            // A name means something only in its own context (see the program cache).
            if (ffgl::GLReleaseAllowed() && entry->context == platform::CurrentGLContext()) {
                entry->target.Release();
            } else {
                diagnostics::Report(diagnostics::Failure::SharedTargetLeftUndeleted,
                                    {std::to_string(entry->width) + "x" + std::to_string(entry->height)});
                ffgl::ScopedGLRelease forget(false);
                entry->target.Release();
            }
            entries.erase(it);
            break;
        }
    }
}
}  // namespace

namespace TargetRegistry {

bool Acquire(SharedTargetRef& ref, int width, int height, diagnostics::FailureLatch& failures) {
    void* context = platform::CurrentGLContext();
    auto matches = [&](const SharedTargetEntry& e) {
        return e.context == context && e.width == width && e.height == height && e.target.HasFramebuffer();
    };
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (ref.entry && matches(*ref.entry)) return true;
    ReleaseLocked(registry, ref);
    for (auto& e : registry.entries) {
        if (matches(*e)) {
            ++e->references;
            ref.entry = e.get();
            failures.Clear(diagnostics::Failure::SharedTargetAllocation);
            return true;
        }
    }
    auto entry = std::make_unique<SharedTargetEntry>();
    entry->context = context;
    entry->width = width;
    entry->height = height;
    entry->references = 1;
    if (!entry->target.Create(width, height, GL_RGBA8)) {
        failures.Fail(diagnostics::Failure::SharedTargetAllocation, {Described("shared", width, height, GL_RGBA8)});
        return false;
    }
    failures.Clear(diagnostics::Failure::SharedTargetAllocation);
    ref.entry = entry.get();
    registry.entries.push_back(std::move(entry));
    return true;
}

void Release(SharedTargetRef& ref) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    ReleaseLocked(registry, ref);
}

size_t EntryCount() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.entries.size();
}

int RefCount(const SharedTargetRef& ref) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return ref.entry ? ref.entry->references : 0;
}

}  // namespace TargetRegistry
