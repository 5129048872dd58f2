/*
 * Supplies what the robustness tests measure and feed in: GL object counts, heap and resident
 * size, a float render target, pixel checks, named parameter sets and a repeatable number
 * generator. A test typically takes a count or a heap reading, sends a feature set through Apply,
 * renders into a FloatTarget, reads the pixels back for checking and then compares the counts
 * again. The GL helpers act on whichever context is current on the calling thread, so that context
 * must be the one owning the objects.
 */
#include "robustness/robustness_support.h"

#include <GL/glew.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "framework/gl/scoped.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. That test is nested
// because a preprocessor lacking __has_feature could not parse the call in the same condition.
#define VEY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEY_ASAN 1
#endif
#endif

#if defined(VEY_ASAN)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace robustness {

void EnableDebugOutput() { glEnable(GL_DEBUG_OUTPUT); }

testsupport::GLObjectCounts CountAllGLObjects() { return testsupport::CountGLObjects(); }

// Each kind is compared separately, so a texture left behind is not hidden by a buffer that went
// away. Fewer objects than before also passes.
bool NoMoreObjects(const testsupport::GLObjectCounts& before, const testsupport::GLObjectCounts& now) {
    return now.programs <= before.programs && now.shaders <= before.shaders && now.textures <= before.textures &&
           now.framebuffers <= before.framebuffers && now.vertexArrays <= before.vertexArrays &&
           now.buffers <= before.buffers && now.queries <= before.queries;
}

std::size_t HeapBytesInUse() {
#if defined(VEY_ASAN)
    // AddressSanitizer replaces malloc, so glibc's own statistics would miss the allocations.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped directly and appear only in hblkhd, so both figures are needed.
    return info.uordblks + info.hblkhd;
#endif
}

std::size_t ResidentBytes() {
    unsigned long size = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    // statm counts pages, so 2560 resident pages of 4096 bytes give 10485760. Zero means the
    // reading failed.
    return n == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

bool SanitizedBuild() {
#if defined(VEY_ASAN)
    return true;
#else
    return false;
#endif
}

// --- FloatTarget -------------------------------------------------------------------------

bool FloatTarget::Create(int w, int h) {
    if (w <= 0 || h <= 0) return false;
    width = w;
    height = h;
    glGenTextures(1, &texture);
    {
        ffgl::ScopedTexture bound(0, texture);
        // The upload and filter calls act on the active unit, so unit 0 is selected for them and
        // the unit found here is put back.
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete when sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glActiveTexture(static_cast<GLenum>(active));
    }
    glGenFramebuffers(1, &framebuffer);
    ffgl::ScopedFramebuffer bound(framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // On this failure both names stay in the members, so Release can still delete them.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    const float clear[4] = {0.f, 0.f, 0.f, 0.f};
    Fill(clear);
    return true;
}

void FloatTarget::Release() {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (texture) glDeleteTextures(1, &texture);
    // Zeroed names make a second Release do nothing.
    framebuffer = texture = 0;
    width = height = 0;
}

void FloatTarget::Fill(const float rgba[4]) const {
    ffgl::ScopedFramebuffer bound(framebuffer);
    glClearBufferfv(GL_COLOR, 0, rgba);
}

std::vector<float> FloatTarget::Read(int x, int y, int w, int h) const {
    // Negative sizes count as zero and give an empty result without touching GL; 16 by 16 gives
    // 1024 floats.
    std::vector<float> pixels(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)) * 4);
    if (pixels.empty()) return pixels;
    ffgl::ScopedFramebuffer bound(framebuffer);
    GLint pack = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_FLOAT, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    return pixels;
}

// Copies the names, so the result goes stale once Release has run.
host::HostTarget FloatTarget::AsHostTarget() const {
    host::HostTarget t;
    t.texture = texture;
    t.framebuffer = framebuffer;
    t.width = width;
    t.height = height;
    return t;
}

// --- checks ------------------------------------------------------------------------------

std::string FirstInvalidPixel(const std::vector<float>& rgba, int width) {
    // Colour is premultiplied and may exceed alpha only by rounding: with alpha 0.5, red 0.5000005
    // passes and 0.51 fails.
    constexpr float kSlack = 1e-6f;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const float* p = &rgba[i];
        bool valid = true;
        for (int c = 0; c < 4; ++c) valid = valid && std::isfinite(p[c]) && p[c] >= 0.f && p[c] <= 1.f;
        for (int c = 0; c < 3; ++c) valid = valid && p[c] <= p[3] + kSlack;
        if (!valid) {
            // At width 16, float index 80 is pixel 20, reported as (4, 1).
            const size_t pixel = i / 4;
            std::ostringstream os;
            os << "pixel (" << pixel % static_cast<size_t>(width) << ", " << pixel / static_cast<size_t>(width)
               << ") = (" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ")";
            return os.str();
        }
    }
    return "";
}

float MaxAlpha(const std::vector<float>& rgba) {
    float m = 0.f;
    // A NaN alpha never replaces the maximum, and an empty image gives 0.
    for (size_t i = 3; i < rgba.size(); i += 4) m = std::max(m, rgba[i]);
    return m;
}

// --- feature sets ------------------------------------------------------------------------

const std::vector<FeatureSet>& FeatureSets() {
    // Option indices: Render_Scale Auto/Full/75%/50%, Material None/Auto/..., Scope Full Frame/
    // Person, Mask_Source Alpha/Luma Key, Motion_Mode No Motion/Motion.
    static const std::vector<FeatureSet> sets = {
        {"defaults", {}},
        {"direct output", {{"Render_Scale", 1.f}, {"Material", 0.f}}},
        {"scaled output", {{"Render_Scale", 3.f}, {"Material", 0.f}}},
        {"debris output", {{"Material", 1.f}, {"Debris", 1.f}, {"Render_Scale", 2.f}}},
        {"person scope with motion",
         {{"Scope", 1.f}, {"Motion_Mode", 1.f}, {"Motion", 1.f}, {"Motion_Sens", 1.f}, {"Edge_Smooth", 1.f}}},
        {"luma key", {{"Scope", 1.f}, {"Mask_Source", 1.f}, {"Luma_Key", 0.5f}}},
        {"studio look, direct output",
         {{"Scope", 1.f}, {"Studio_3D", 1.f}, {"Volume_3D", 1.f}, {"Render_Scale", 1.f}, {"Material", 0.f}}},
        {"everything",
         {{"Scope", 1.f},          {"Mask_Source", 0.f}, {"Motion_Mode", 1.f}, {"Motion", 1.f},  {"Motion_Sens", 1.f},
          {"Motion_Decay", 0.99f}, {"Studio_3D", 1.f},   {"Volume_3D", 1.f},   {"Debris", 1.f},  {"Material", 1.f},
          {"Collide", 1.f},        {"Ground", 1.f},      {"Edge_Smooth", 1.f}, {"Inertia", 2.f}, {"Render_Scale", 2.f},
          {"Dezuvur", 200.f},      {"Height", 1.f},      {"Glow", 1.f},        {"Rim", 1.f},     {"Speed", 4.f}}},
    };
    return sets;
}

// Relies on the full set staying last in the list.
const FeatureSet& Everything() { return FeatureSets().back(); }

// Parameters the set does not name keep their current values, so "defaults" changes nothing on a
// used instance. Values go in list order, so a repeated name ends with its last value; a failure
// leaves the earlier ones applied.
bool Apply(host::Instance& instance, const std::vector<host::ParamInfo>& params, const FeatureSet& set) {
    for (const auto& [name, value] : set.values) {
        const int index = host::Plugin::FindParam(params, name);
        if (index < 0 || !instance.SetParam(static_cast<unsigned>(index), value)) {
            ADD_FAILURE() << "cannot set " << name << " to " << value << " (" << set.name << ")";
            return false;
        }
    }
    return true;
}

// --- Random ------------------------------------------------------------------------------

std::uint32_t Random::Next() {
    // A zero state would stay zero forever, so the generator needs a nonzero one.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
}

int Random::Between(int lo, int hi) {
    if (hi <= lo) return lo;
    // Both ends are included: 3 to 7 gives a span of 5 and remainders 0 to 4.
    const std::uint32_t span = static_cast<std::uint32_t>(hi - lo) + 1u;
    return lo + static_cast<int>(Next() % span);
}

// A float holds 24 bits exactly, so the largest result is 16777215/16777216 and 1 is never
// reached.
float Random::Unit() { return static_cast<float>(Next() >> 8) / static_cast<float>(1u << 24); }

}  // namespace robustness
