// The host suite: a plugin enumerated, instantiated, fed and destroyed the way an FFGL 2.x
// host does it, with every request code and record layout spelled out here. Records are byte
// arrays written and read at the published offsets of a 64-bit host.
#include "plugin/abi_host_suite.h"

#include <algorithm>
#include <cstring>

namespace abisuite {
namespace {

constexpr std::uint32_t kFail = 0xFFFFFFFFu;
// Hosts pass 32-bit indices in a 64-bit slot without clearing the upper half.
constexpr std::uint64_t kGarbageHigh = 0x424f4100000000ull;
// A non-zero filler, so that a written zero can be told from a byte nobody wrote.
constexpr unsigned char kUntouched = 0xA5;

// A record of n bytes, 8-byte aligned, every byte kUntouched until written.
template <size_t N>
struct Record {
    // Values go in and out through memcpy, so a field may sit at any offset without breaking
    // alignment or aliasing rules.
    alignas(8) unsigned char bytes[N];
    Record() { std::memset(bytes, kUntouched, N); }
    void U32(size_t at, std::uint32_t v) { std::memcpy(bytes + at, &v, 4); }
    void F32(size_t at, float v) { std::memcpy(bytes + at, &v, 4); }
    void F64(size_t at, double v) { std::memcpy(bytes + at, &v, 8); }
    void Ptr(size_t at, const void* p) {
        // Widened to 64 bits so that all 8 bytes of the slot are written.
        const std::uint64_t v = reinterpret_cast<std::uintptr_t>(p);
        std::memcpy(bytes + at, &v, 8);
    }
    std::uint32_t U32(size_t at) const {
        std::uint32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    }
    float F32(size_t at) const {
        float v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    }
    const char* Ptr(size_t at) const {
        std::uint64_t v;
        std::memcpy(&v, bytes + at, 8);
        return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(v));
    }
    bool Untouched(size_t from, size_t to) const {
        // Checks the half-open range [from, to).
        return std::all_of(bytes + from, bytes + to, [](unsigned char c) { return c == kUntouched; });
    }
};

// Floats travel through the 32-bit slot as bit patterns: 1.0f becomes 0x3F800000, where a numeric
// conversion would give 1.
std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float Float(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The limit lets a fixed-size field filled to its last byte, with no terminator, be read. Null
// becomes the empty string, so tests that care about null compare the raw slot.
std::string Text(const char* p, size_t limit = 256) { return p ? std::string(p, strnlen(p, limit)) : std::string(); }

// {u32 parameter; u32 element} at 0 and 4: requests 35, 36, 44, 48.
Record<8> Pair(std::uint32_t a, std::uint32_t b) {
    Record<8> r;
    r.U32(0, a);
    r.U32(4, b);
    return r;
}

// A premultiplied picture: colour bars, alpha falling from left to right.
std::vector<std::uint8_t> Picture(int w, int h) {
    std::vector<std::uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p[(static_cast<size_t>(y) * w + x) * 4];
            // At width 48 alpha runs from 255 at x = 0 to 255 - 195 = 60 at x = 47. It never
            // reaches 0, so an output that was cleared but not drawn differs from the picture
            // everywhere.
            const int a = 255 - (x * 200) / w;
            // Bars four pixels wide. The colour factors stay at or below 255, so no channel
            // exceeds alpha and the picture remains validly premultiplied.
            px[0] = static_cast<std::uint8_t>((a * ((x / 4) % 2 ? 230 : 40)) / 255);
            // Green rises with y, so a vertically flipped copy does not compare equal.
            px[1] = static_cast<std::uint8_t>((a * (y * 255 / h)) / 255);
            px[2] = static_cast<std::uint8_t>((a * 128) / 255);
            px[3] = static_cast<std::uint8_t>(a);
        }
    return p;
}

}  // namespace

void HostSuite::SetUp() {
    expected_ = GetParam().expected;
    std::string error;
    entry_ = GetParam().load(&error);
    ASSERT_NE(entry_, nullptr) << error;
    // The context must be current before code 34, so that the plugin is initialised under the same
    // conditions as it is later used.
    gl_ = MakeHostGL(&error);
    ASSERT_TRUE(gl_) << error;
    ASSERT_EQ(Call(34, 0).u32, 0u) << "initialise";
}

void HostSuite::TearDown() {
    if (gl_) gl_->Release();
    gl_.reset();
    // Skipped when loading failed, since there is no entry to call. The suite's GL objects are
    // gone by then.
    if (entry_) Call(2, 0);  // deinitialise
}

Slot HostSuite::Call(std::uint32_t code, std::uint64_t input, void* instance) const {
    Slot s;
    // Filling all 64 bits lets a test choose the upper half of a 32-bit argument.
    s.raw = input;
    return entry_(code, s, instance);
}

Slot HostSuite::CallPtr(std::uint32_t code, const void* input, void* instance) const {
    return Call(code, reinterpret_cast<std::uintptr_t>(input), instance);
}

TEST_P(HostSuite, InformationRecords) {
    // 0: {u32 major @0; u32 minor @4; char id[4] @8; char name[16] @12; u32 type @28}
    const auto* info = static_cast<const unsigned char*>(Call(0, 0).pointer);
    ASSERT_NE(info, nullptr);
    std::uint32_t u[2], type;
    std::memcpy(u, info, 8);
    std::memcpy(&type, info + 28, 4);
    EXPECT_EQ(u[0], expected_->apiMajor);
    EXPECT_EQ(u[1], expected_->apiMinor);
    // The id has no terminator, so exactly 4 bytes are compared. The name field that follows is 16
    // bytes and may use them all.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info + 8), 4), expected_->id);
    EXPECT_EQ(Text(reinterpret_cast<const char*>(info + 12), 16), expected_->name);
    EXPECT_EQ(type, expected_->type);

    // 13: {u32 major @0; u32 minor @4; char* description @8; char* about @16; u32 size @24; void* data @32}
    const auto* ext = static_cast<const unsigned char*>(Call(13, 0).pointer);
    ASSERT_NE(ext, nullptr);
    Record<40> e;
    // Copied into a Record so that the fields can be read by offset; the plugin keeps ownership of
    // the original.
    std::memcpy(e.bytes, ext, 40);
    EXPECT_EQ(e.U32(0), expected_->versionMajor);
    EXPECT_EQ(e.U32(4), expected_->versionMinor);
    EXPECT_NE(e.Ptr(8), nullptr);
    EXPECT_NE(e.Ptr(16), nullptr);

    // 33: a short name, or null.
    const char* shortName = static_cast<const char*>(Call(33, 0).pointer);
    // Null is an accepted answer, but a name that is given must not be empty.
    if (shortName) {
        EXPECT_FALSE(Text(shortName).empty());
    }

    // 10: capabilities.
    for (const auto& c : expected_->capabilities) EXPECT_EQ(Call(10, c.first).u32, c.second) << "capability " << c.first;
}

TEST_P(HostSuite, RetiredAndUnknownCodesFail) {
    std::vector<std::uint32_t> codes = {1, 3, 11, 12, 14};
    // Both ranges include their ends: 24 to 30 adds 7 codes and 52 to 63 adds 12.
    for (std::uint32_t c = 24; c <= 30; ++c) codes.push_back(c);
    for (std::uint32_t c = 52; c <= 63; ++c) codes.push_back(c);
    for (std::uint32_t code : codes) EXPECT_EQ(Call(code, 0).u32, kFail) << "code " << code;
}

TEST_P(HostSuite, EnumeratesEveryParameter) {
    const auto& params = expected_->params;
    // Fatal, because a different count would make the index checks below meaningless.
    ASSERT_EQ(Call(4, 0).u32, params.size());
    for (std::uint32_t i = 0; i < params.size(); ++i) {
        const ExpectedParam& e = params[i];
        SCOPED_TRACE(e.name);
        // Index arguments, once clean and once with garbage in the upper half.
        for (std::uint64_t index : {std::uint64_t{i}, kGarbageHigh | i}) {
            // The lower half of kGarbageHigh is zero, so index 3 goes out as 0x00424F4100000003
            // and the plugin must still answer for parameter 3.
            EXPECT_EQ(Text(static_cast<const char*>(Call(5, index).pointer), 16), e.name);
            EXPECT_EQ(Call(15, index).u32, e.type);
            EXPECT_FLOAT_EQ(Float(Call(6, index).u32), e.defaultValue);
            // Plain ranges expect 0 here, and the label loop below then does nothing for them.
            EXPECT_EQ(Call(31, index).u32, e.labels.size()) << "number of elements";
            EXPECT_EQ(Call(45, index).u32, 1u) << "visible";
            EXPECT_EQ(Call(32, index).u32, 0u) << "standard usage";
            EXPECT_EQ(Call(43, index).u32, 0u) << "file extensions";
            EXPECT_EQ(Call(47, index).u32, 0u) << "separators";
        }
        // 41: {u32 index @0; float min @4; float max @8}
        Record<12> range;
        range.U32(0, i);
        ASSERT_EQ(CallPtr(41, range.bytes).u32, 0u);
        // Minimum and maximum start out as filler bytes, so a plugin that reports success without
        // writing them does not match.
        EXPECT_FLOAT_EQ(range.F32(4), e.min);
        EXPECT_FLOAT_EQ(range.F32(8), e.max);
        for (std::uint32_t k = 0; k < e.labels.size(); ++k) {
            Record<8> element = Pair(i, k);
            EXPECT_EQ(Text(static_cast<const char*>(CallPtr(35, element.bytes).pointer)), e.labels[k]);
            // An option's value is its position: the third label answers 2.0, returned as float
            // bits.
            EXPECT_FLOAT_EQ(Float(CallPtr(36, element.bytes).u32), static_cast<float>(k));
        }
        Record<8> pastLabels = Pair(i, static_cast<std::uint32_t>(e.labels.size()));
        // Comparing raw covers all 64 bits, as a pointer needs.
        EXPECT_EQ(CallPtr(35, pastLabels.bytes).raw, 0u) << "a label past the last is the null pointer";
        Record<8> extension = Pair(i, 0);
        EXPECT_EQ(CallPtr(44, extension.bytes).raw, 0u) << "no file extension";
        // 50: {u32 parameter @0; char* address @8; u32 maxToWrite @16}
        char group[64] = {};
        Record<24> q;
        q.U32(0, i);
        q.Ptr(8, group);
        // Offers 63 of the 64 bytes, so the last zero remains as terminator even if the plugin
        // fills the rest.
        q.U32(16, sizeof group - 1);
        ASSERT_EQ(CallPtr(50, q.bytes).u32, 0u);
        EXPECT_EQ(Text(group, sizeof group), e.group);
    }
    // The count is the first invalid index. Requests that return a pointer answer it with null,
    // those that return a number with kFail.
    const std::uint32_t past = static_cast<std::uint32_t>(params.size());
    EXPECT_EQ(Call(5, past).raw, 0u) << "a name past the last is the null pointer";
    EXPECT_EQ(Call(5, kGarbageHigh | past).raw, 0u);
    EXPECT_EQ(Call(31, past).u32, kFail);
    EXPECT_EQ(Call(6, past).u32, kFail);
    Record<12> range;
    range.U32(0, past);
    EXPECT_EQ(CallPtr(41, range.bytes).u32, kFail);
    // A refused range request must leave the minimum and maximum fields as they were.
    EXPECT_TRUE(range.Untouched(4, 12));
}

// 50 and 51 write at most maxToWrite characters, the terminator not counted, and nothing past.
TEST_P(HostSuite, GroupAndDisplayNameIntoSmallBuffers) {
    Record<16> viewport;
    for (size_t at : {0, 4}) viewport.U32(at, 0);
    viewport.U32(8, 64);
    viewport.U32(12, 36);
    void* instance = CallPtr(18, viewport.bytes).pointer;
    ASSERT_NE(instance, nullptr);
    // Failure comes back as kFail in the same slot, which as a pointer is not null, so both values
    // have to be ruled out.
    ASSERT_NE(reinterpret_cast<std::uintptr_t>(instance), kFail);
    for (std::uint32_t i = 0; i < expected_->params.size(); ++i) {
        const ExpectedParam& e = expected_->params[i];
        struct Ask {
            std::uint32_t code;
            void* instance;
            std::string text;
        } const asks[] = {{50, nullptr, e.group}, {51, instance, e.displayName}};
        for (const Ask& ask : asks) {
            // Covers nothing, a cut after one or three characters, the exact length and spare
            // room. The largest offer, 60, leaves 4 filler bytes in the 64-byte buffer to reveal
            // an overrun.
            for (std::uint32_t maxToWrite : {0u, 1u, 3u, static_cast<std::uint32_t>(ask.text.size()), 60u}) {
                SCOPED_TRACE(std::string(e.name) + ", code " + std::to_string(ask.code) + ", maxToWrite " +
                             std::to_string(maxToWrite));
                Record<64> buffer;
                std::memset(buffer.bytes, 0, maxToWrite);  // the host zeroes what it offers
                Record<24> q;
                q.U32(0, i);
                q.Ptr(8, buffer.bytes);
                q.U32(16, maxToWrite);
                ASSERT_EQ(CallPtr(ask.code, q.bytes, ask.instance).u32, 0u);
                // For "Columns" and maxToWrite 3, n is 3 and the buffer holds "Col" with no
                // terminator. With 60, n is 7 and the 53 offered bytes after the text must still
                // be zero.
                const size_t n = std::min<size_t>(ask.text.size(), maxToWrite);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.bytes), n), ask.text.substr(0, n));
                for (size_t k = n; k < maxToWrite; ++k) EXPECT_EQ(buffer.bytes[k], 0) << "byte " << k;
                EXPECT_TRUE(buffer.Untouched(maxToWrite, sizeof buffer.bytes)) << "written past maxToWrite";
            }
        }
    }
    // 51 needs an instance.
    char name[16] = {};
    Record<24> q;
    q.U32(0, 0);
    q.Ptr(8, name);
    q.U32(16, sizeof name - 1);
    EXPECT_EQ(CallPtr(51, q.bytes).u32, kFail);
    // The refused request must not have written into the buffer.
    EXPECT_EQ(Text(name, sizeof name), "");
    EXPECT_EQ(Call(19, 0, instance).u32, 0u);
}

// Without an instance these requests fail before they look at their input, whatever it is.
TEST_P(HostSuite, InstanceRequestsWithoutAnInstanceFail) {
    const std::uint32_t codes[] = {7, 8, 9, 16, 17, 19, 20, 21, 22, 23, 37, 38, 39, 40, 46, 49, 51};
    // Null, a tiny address and two wild ones: a plugin that followed such a pointer before
    // checking the instance would most likely crash here.
    const std::uint64_t inputs[] = {0, 1, 0xDEAD0000DEAD0000ull, 0xFFFFFFFFFFFFFFFFull};
    for (std::uint32_t code : codes)
        for (std::uint64_t input : inputs) EXPECT_EQ(Call(code, input).u32, kFail) << "code " << code;
}

TEST_P(HostSuite, InstanceLifecycle) {
    constexpr int kW = 48, kH = 32;
    const std::vector<std::uint8_t> picture = Picture(kW, kH);
    // Uploaded once and reused by all the frames below, so a plugin that altered its input would
    // spoil the later comparisons.
    const std::uint32_t texture = gl_->UploadInput(picture, kW, kH);
    ASSERT_NE(texture, 0u);

    // 18: viewport {u32 x @0; y @4; width @8; height @12}
    Record<16> viewport;
    viewport.U32(0, 0);
    viewport.U32(4, 0);
    viewport.U32(8, kW);
    viewport.U32(12, kH);
    const Slot created = CallPtr(18, viewport.bytes);
    // Checked before the pointer is used, since a failed creation also leaves a non-null value in
    // the slot.
    ASSERT_NE(created.u32, kFail);
    void* instance = created.pointer;
    ASSERT_NE(instance, nullptr);

    // 39: {const char* name @0; const char* version @8}
    Record<16> host;
    host.Ptr(0, "literal host");
    host.Ptr(8, "2.1");
    EXPECT_EQ(CallPtr(39, host.bytes, instance).u32, 0u) << "host information";
    EXPECT_EQ(Call(40, 48000, instance).u32, 0u) << "sample rate";
    EXPECT_EQ(Call(16, 0, instance).u32, 1u) << "input 0 in use";
    EXPECT_EQ(Call(21, 0, instance).u32, 0u) << "connect";

    // Values: every default through 9, the display text through 7, one value set through 8.
    for (std::uint32_t i = 0; i < expected_->params.size(); ++i) {
        EXPECT_FLOAT_EQ(Float(Call(9, kGarbageHigh | i, instance).u32), expected_->params[i].defaultValue)
            << expected_->params[i].name;
        EXPECT_FALSE(Text(static_cast<const char*>(Call(7, i, instance).pointer)).empty());
    }
    // 8: {u32 index @0; slot value @8}
    Record<16> set;
    set.U32(0, expected_->identityParam);
    // The pointer write clears all 8 bytes of the value slot and must come first; the float bits
    // then fill the lower half. In the other order the value would be wiped.
    set.Ptr(8, nullptr);
    set.U32(8, Bits(expected_->identityValue));
    ASSERT_EQ(CallPtr(8, set.bytes, instance).u32, 0u);
    // Reading the value back proves it was stored before the frames depend on it.
    EXPECT_FLOAT_EQ(Float(Call(9, expected_->identityParam, instance).u32), expected_->identityValue);

    // 46: {u32 numEvents @0; events* @8}; with no events array only the pending count.
    Record<16> events;
    // Starts at 99 so that the 0 expected below must have been written by the plugin.
    events.U32(0, 99);
    events.Ptr(8, nullptr);
    EXPECT_EQ(CallPtr(46, events.bytes, instance).u32, 0u);
    EXPECT_EQ(events.U32(0), 0u) << "no pending events";

    // Frames. 17: {u32 inputs @0; texture** @8; u32 host framebuffer @16};
    // texture {u32 width @0; height @4; hardware width @8; hardware height @12; name @16}.
    Record<20> tex;
    // Hardware size equals picture size, so the picture fills the whole texture.
    tex.U32(0, kW);
    tex.U32(4, kH);
    tex.U32(8, kW);
    tex.U32(12, kH);
    tex.U32(16, texture);
    // The process record holds just the address of this list, and the list the address of tex, so
    // both must live until the last frame call.
    const void* list[1] = {tex.bytes};
    for (int frame = 0; frame < 3; ++frame) {
        // Binding clears the target to zero, so a frame cannot pass on pixels left by the one
        // before.
        const std::uint32_t fbo = gl_->BindOutput(kW, kH);
        ASSERT_NE(fbo, 0u);
        Record<8> time;
        // Host time is a double in seconds: 0, 1/30 and 2/30.
        time.F64(0, frame / 30.0);
        EXPECT_EQ(CallPtr(20, time.bytes, instance).u32, 0u) << "time";
        // 38: {float bpm @0; float bar phase @4}
        Record<8> beat;
        beat.F32(0, 120.f);
        beat.F32(4, static_cast<float>(frame) / 8.f);
        EXPECT_EQ(CallPtr(38, beat.bytes, instance).u32, 0u) << "beat";
        Record<24> process;
        process.U32(0, 1);
        process.Ptr(8, list);
        process.U32(16, fbo);
        ASSERT_EQ(CallPtr(17, process.bytes, instance).u32, 0u) << "frame " << frame;
        // Compares byte for byte. The identity setting has to survive the shader and the 8-bit
        // target without a rounding difference.
        EXPECT_EQ(gl_->ReadOutput(), picture) << "frame " << frame << ": the identity setting changed the picture";
        Record<24> none;
        none.U32(0, 0);
        none.Ptr(8, nullptr);
        none.U32(16, fbo);
        // Sent after the readback, so it cannot affect the comparison. The next pass of the loop
        // also shows that a refused frame leaves the instance usable.
        EXPECT_EQ(CallPtr(17, none.bytes, instance).u32, kFail) << "a frame without inputs";
    }

    // 23: resize, then another frame at the new size.
    viewport.U32(8, kW / 2);
    viewport.U32(12, kH / 2);
    EXPECT_EQ(CallPtr(23, viewport.bytes, instance).u32, 0u);
    const std::uint32_t fbo = gl_->BindOutput(kW, kH);
    Record<24> process;
    process.U32(0, 1);
    process.Ptr(8, list);
    process.U32(16, fbo);
    EXPECT_EQ(CallPtr(17, process.bytes, instance).u32, 0u) << "after resize";

    EXPECT_EQ(Call(22, 0, instance).u32, 0u) << "disconnect";
    EXPECT_EQ(Call(19, 0, instance).u32, 0u) << "destroy";
    // The pointer is stale by now, so the plugin has to recognise the instance as gone instead of
    // reading through it.
    EXPECT_EQ(Call(19, 0, instance).u32, kFail) << "destroyed twice";
}

TEST_P(HostSuite, Thumbnail) {
    // 42: {u32 width @0; u32 height @4; void* pixels @8}
    Record<16> size;
    // A null pixel pointer asks for the size; the same request with a buffer fills it.
    size.Ptr(8, nullptr);
    const std::uint32_t w = expected_->thumbnailWidth, h = expected_->thumbnailHeight;
    // An expected width of 0 stands for a plugin without a thumbnail, which must refuse the
    // request.
    if (w == 0) {
        EXPECT_EQ(CallPtr(42, size.bytes).u32, kFail);
        return;
    }
    ASSERT_EQ(CallPtr(42, size.bytes).u32, 0u);
    ASSERT_EQ(size.U32(0), w);
    ASSERT_EQ(size.U32(4), h);
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    // The 64 extra bytes are a guard behind the image. At 160 × 90 the image takes 57,600 bytes,
    // and the filler must be intact from there on.
    std::vector<unsigned char> pixels(bytes + 64, kUntouched);
    Record<16> copy;
    // Width and height are left as filler, so the plugin has to write them in this call too and
    // cannot take them as input.
    copy.Ptr(8, pixels.data());
    ASSERT_EQ(CallPtr(42, copy.bytes).u32, 0u);
    EXPECT_EQ(copy.U32(0), w);
    EXPECT_EQ(copy.U32(4), h);
    EXPECT_TRUE(std::all_of(pixels.begin() + static_cast<long>(bytes), pixels.end(),
                            [](unsigned char c) { return c == kUntouched; }))
        << "written past width × height × 4 bytes";
    // A picture, not a blank: opaque, with more than one colour.
    bool opaque = true, varied = false;
    for (size_t p = 0; p < bytes; p += 4) {
        opaque = opaque && pixels[p + 3] == 255;
        // Compares the three colour bytes with those of the first pixel; one difference anywhere
        // is enough.
        varied = varied || std::memcmp(&pixels[p], &pixels[0], 3) != 0;
    }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(varied);
}

}  // namespace abisuite
