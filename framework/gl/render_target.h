// Render targets (a 2D colour texture with its own framebuffer) and the process-wide
// registry of shared RGBA8 targets keyed by GL context and size.
#pragma once

#include <cstddef>
#include <utility>

#include <GL/glew.h>

#include "diagnostics/log/failures.h"

// Owns its framebuffer and texture: movable (the source is left empty), never copied, so
// two owners can never delete the same names.
class RenderTarget {
public:
    RenderTarget() = default;
    RenderTarget(RenderTarget&& other) noexcept { TakeFrom(other); }
    RenderTarget& operator=(RenderTarget&& other) noexcept;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    // No GL call: a target still holding names here was never released, and says so.
    ~RenderTarget();

    // Fails when the target already has a framebuffer. Linear filtering, clamp-to-edge.
    // Contents are undefined; callers that need a cleared target call Clear().
    bool Create(int width, int height, GLenum internalFormat);
    void Release();
    void Clear(float r = 0.f, float g = 0.f, float b = 0.f, float a = 0.f);
    bool HasFramebuffer() const { return framebuffer_ != 0; }
    GLuint framebuffer() const { return framebuffer_; }
    GLuint texture() const { return texture_; }
    int width() const { return width_; }
    int height() const { return height_; }
    GLenum format() const { return format_; }

private:
    void TakeFrom(RenderTarget& other) noexcept;

    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
    int width_ = 0;
    int height_ = 0;
    GLenum format_ = 0;
};

// Ping-pong pair: passes write next() and then Flip(), so newest() always holds the result.
// Movable and not copyable, as its members are.
struct TargetPair {
    RenderTarget member[2];
    int index = 0;  // the member holding the newest result
    RenderTarget& newest() { return member[index]; }
    RenderTarget& next() { return member[1 - index]; }
    void Flip() { index = 1 - index; }
    void Release() {
        member[0].Release();
        member[1].Release();
    }
};

// Releases `target` and creates it anew, cleared to 0 when `clear`. A failure is said through
// `failures` (kind TargetAllocation) with the target's name, size and format; the caller
// clears the kind once its whole group exists.
bool AllocateTarget(RenderTarget& target, const char* name, int width, int height, GLenum format, bool clear,
                    diagnostics::FailureLatch& failures,
                    diagnostics::Failure kind = diagnostics::Failure::TargetAllocation);
// Both members or neither: a failure releases the pair.
bool AllocatePair(TargetPair& pair, const char* name, int width, int height, GLenum format, bool clear,
                  diagnostics::FailureLatch& failures);
const char* FormatName(GLenum format);

struct SharedTargetEntry;

// An instance's reference to a shared target; null when it holds none. Movable, never copied:
// each reference is given back once.
struct SharedTargetRef {
    SharedTargetRef() = default;
    SharedTargetRef(SharedTargetRef&& other) noexcept : entry(other.entry) { other.entry = nullptr; }
    SharedTargetRef& operator=(SharedTargetRef&& other) noexcept {
        std::swap(entry, other.entry);
        return *this;
    }
    SharedTargetRef(const SharedTargetRef&) = delete;
    SharedTargetRef& operator=(const SharedTargetRef&) = delete;

    SharedTargetEntry* entry = nullptr;
    RenderTarget* target() const;
};

namespace TargetRegistry {
// Points `ref` at an RGBA8 target of this size in the current context, sharing an existing
// one when there is one. False (and `ref` null) when a new target cannot be created, said
// once through `failures` until an Acquire succeeds again. Safe from several threads, each
// with its own context.
bool Acquire(SharedTargetRef& ref, int width, int height, diagnostics::FailureLatch& failures);
// Gives the reference back; the last reference in a context deletes the target.
void Release(SharedTargetRef& ref);
// Live entries, and the reference count of the entry `ref` points at (tests, diagnostics).
size_t EntryCount();
int RefCount(const SharedTargetRef& ref);
}  // namespace TargetRegistry
