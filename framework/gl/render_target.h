// Render targets (a 2D colour texture with its own framebuffer) and the process-wide
// registry of shared RGBA8 targets keyed by GL context and size.
#pragma once

#include <cstddef>

#include <GL/glew.h>

class RenderTarget {
public:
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
    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
    int width_ = 0;
    int height_ = 0;
    GLenum format_ = 0;
};

// Ping-pong pair: passes write next() and then Flip(), so newest() always holds the result.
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

// Releases `target` and creates it anew, cleared to 0 when `clear`. A failure is logged with
// the target's name, size and format.
bool AllocateTarget(RenderTarget& target, const char* name, int width, int height, GLenum format, bool clear);
// Both members or neither: a failure releases the pair.
bool AllocatePair(TargetPair& pair, const char* name, int width, int height, GLenum format, bool clear);
const char* FormatName(GLenum format);

struct SharedTargetEntry;

// An instance's reference to a shared target; null when it holds none.
struct SharedTargetRef {
    SharedTargetEntry* entry = nullptr;
    RenderTarget* target() const;
};

namespace TargetRegistry {
// Points `ref` at an RGBA8 target of this size in the current context, sharing an existing
// one when there is one. False (and `ref` null) when a new target cannot be created.
bool Acquire(SharedTargetRef& ref, int width, int height);
// Gives the reference back; the last reference in a context deletes the target.
void Release(SharedTargetRef& ref);
// Live entries, and the reference count of the entry `ref` points at (tests, diagnostics).
size_t EntryCount();
int RefCount(const SharedTargetRef& ref);
}  // namespace TargetRegistry
