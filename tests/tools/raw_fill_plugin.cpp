// A minimal FFGL 2.x effect written straight against the binary interface, sharing nothing
// with this repository's FFGL layer: it proves that the headless host drives any plugin, not
// only ours. It fills the output with a colour, inverts the input or copies it, then scales
// the colour by a gain.
//
// Build switches: RAW_API_MAJOR (default 2) reports another API version; RAW_BROKEN_SHADER
// makes every instantiation fail with a compile error written to standard output, as plugins
// commonly do; RAW_FAIL_AT_FRAME=N makes the processing call fail from frame N on;
// RAW_SHARED_GLEW calls GL through the system's shared GLEW, which it never initialises: like
// most third-party Linux plugins, it expects the host to have done so in the current context.
//
// At run time the environment variable RAW_NONSENSE makes one answer nonsense, as a broken
// build of a plugin gives it: parameters (the count), name (parameter 2's), default
// (parameter 4's), elements (parameter 3's count), label (parameter 3's element 1) or range
// (parameter 4's).
#ifdef RAW_SHARED_GLEW
#include <GL/glew.h>
#else
// Must be defined before glext.h is included, or that header declares no prototypes for the shader
// and vertex array functions called below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#ifndef RAW_API_MAJOR
#define RAW_API_MAJOR 2
#endif

namespace {

using U32 = std::uint32_t;

// One argument or answer of plugMain, passed by value. The opcode decides whether the integer or
// the pointer is meant; floats travel as their bits in UIntValue.
union Mixed {
    U32 UIntValue;
    void* PointerValue;
    std::uint64_t Raw;
};

struct InfoRecord {
    U32 apiMajor, apiMinor;
    char id[4];
    char name[16];
    U32 type;
};

struct ExtendedInfoRecord {
    U32 versionMajor, versionMinor;
    const char* description;
    const char* about;
    U32 extendedDataSize;
    void* extendedData;
};

struct Viewport {
    U32 x, y, width, height;
};
struct Texture {
    U32 width, height, hardwareWidth, hardwareHeight, handle;
};
struct ProcessData {
    U32 inputCount;
    Texture** inputs;
    U32 hostFramebuffer;
};
struct SetParam {
    U32 index;
    Mixed value;
};
struct RangeQuery {
    U32 index;
    float min, max;
};
struct ElementQuery {
    U32 index, element;
};
struct StringQuery {
    U32 index;
    char* buffer;
    U32 maxToWrite;  // characters, the terminator not counted
};
struct EventsQuery {
    U32 count;
    void* events;
};

constexpr U32 kOk = 0;
// Read as a float, all ones is a NaN, so a failed value query cannot pass for a real parameter
// value. kParamName and kElementName fail with a null pointer instead.
constexpr U32 kBad = 0xFFFFFFFFu;

// The published opcode numbers this plugin answers; every other code fails.
enum : U32 {
    kInfo = 0,
    kDeinitialise = 2,
    kParamCountQuery = 4,
    kParamName = 5,
    kParamDefault = 6,
    kParamDisplay = 7,
    kSetParamValue = 8,
    kGetParamValue = 9,
    kCaps = 10,
    kExtendedInfo = 13,
    kParamType = 15,
    kInputStatus = 16,
    kProcessGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kElementCount = 31,
    kParamUsage = 32,
    kShortName = 33,
    kInitialise = 34,
    kElementName = 35,
    kElementValue = 36,
    kBeatInfo = 38,
    kHostInfo = 39,
    kSampleRate = 40,
    kParamRange = 41,
    kFileExtensionCount = 43,
    kFileExtension = 44,
    kParamVisibility = 45,
    kParamEvents = 46,
    kSeparatorCount = 47,
    kParamGroup = 50,
    kParamDisplayName = 51,
};
// These are inputs to kCaps, not opcodes, so the numbers may overlap: 10 is kCaps among the
// opcodes and kCapMinInputs here.
enum : U32 { kCapHostTime = 5, kCapMinInputs = 10, kCapMaxInputs = 11 };
enum : U32 { kTypeStandard = 10, kTypeOption = 11 };

struct ParamDefinition {
    const char* name;
    const char* displayName;
    const char* group;
    bool option;
    float min, max, defaultValue;
    std::vector<const char*> labels;
};

// A row's position is its parameter index, and other code uses it by number: Process takes 0 to 2
// as the colour, 3 as the mode and 4 as the gain, and the RAW_NONSENSE checks name 2, 3 and 4.
// Reordering the rows breaks both.
const ParamDefinition kParams[] = {
    {"Fill_Red", "Fill Red", "Fill Colour", false, 0.f, 1.f, 1.f, {}},
    {"Fill_Green", "Fill Green", "Fill Colour", false, 0.f, 1.f, 0.5f, {}},
    {"Fill_Blue", "Fill Blue", "Fill Colour", false, 0.f, 1.f, 0.25f, {}},
    {"Mode", "Mode", "", true, 0.f, 2.f, 0.f, {"Fill", "Invert", "Copy"}},
    {"Gain", "Output Gain", "", false, 0.f, 4.f, 1.f, {}},
};
constexpr U32 kParamCount = sizeof kParams / sizeof kParams[0];

// Draws one triangle without vertex data: ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so the
// corners are (-1,-1), (3,-1) and (-1,3). That covers the whole viewport, and uv runs from 0 to 1
// across the visible part.
const char* kVertexShader = R"(#version 410 core
out vec2 uv;
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

#ifdef RAW_BROKEN_SHADER
const char* kFragmentShader = R"(#version 410 core
out vec4 fragColor;
void main() { fragColor = undefinedColour; }
)";
#else
// The mode arrives as a float, so 0.5 and 1.5 separate the options 0, 1 and 2. Colour is treated
// as premultiplied: inverting red 0.2 at alpha 0.5 gives 0.3. The min keeps gain from lifting
// colour above alpha, so 0.5 at gain 4 and alpha 1 stops at 1.
const char* kFragmentShader = R"(#version 410 core
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec3 fillColour;
uniform float mode;
uniform float gain;
in vec2 uv;
out vec4 fragColor;
void main() {
    vec4 c = texture(inputTexture, uv * maxUV);
    vec4 r = mode < 0.5 ? vec4(fillColour, 1.0) : mode < 1.5 ? vec4(c.a - c.rgb, c.a) : c;
    fragColor = vec4(min(r.rgb * gain, vec3(r.a)), r.a);
}
)";
#endif

// Created by Instantiate and destroyed by Deinstantiate; its address is the id the host passes
// back. The values are in real units, in the order of kParams.
struct Instance {
    float values[kParamCount];
    GLuint program = 0;
    GLuint vertexArray = 0;
    double time = 0.0;
    int frames = 0;
    // Kept in the instance because kParamDisplay returns a pointer to it: the text holds until the
    // next such query or until the instance is destroyed.
    char display[32] = {};
};

const InfoRecord kInfoRecord = {RAW_API_MAJOR, 1, {'T', 'R', 'A', 'W'}, {'R', 'a', 'w', ' ', 'F', 'i', 'l', 'l', 0}, 0};
const ExtendedInfoRecord kExtendedInfoRecord = {1, 2, "fills, inverts or copies", "", 0, nullptr};

// The instances a host may address. Live looks ids up here, so an instance is added once it is
// complete and removed before it is deleted.
std::vector<Instance*> g_instances;

Mixed Value(U32 v) {
    Mixed m;
    // On a 64-bit platform the union is wider than U32; clearing Raw first leaves zeros in the
    // other half instead of stray bits.
    m.Raw = 0;
    m.UIntValue = v;
    return m;
}

Mixed Pointer(const void* p) {
    Mixed m;
    m.Raw = 0;
    m.PointerValue = const_cast<void*>(p);
    return m;
}

// Copies the bits without converting the number: 1.0f becomes 0x3F800000, not 1. Float is the way
// back.
U32 Bits(float f) {
    U32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

float Float(U32 u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Compares addresses and does not read through id, so null or an id that was never handed out
// gives nullptr.
Instance* Live(void* id) {
    for (Instance* i : g_instances)
        if (i == id) return i;
    return nullptr;
}

GLuint Compile(GLenum stage, const char* source, const char* label) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::printf("%s Shader error: %s\n", label, log);
        // Flushed at once, since buffered text could otherwise come out only after a test that
        // captures standard output has stopped listening.
        std::fflush(stdout);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint BuildProgram() {
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader, "Vertex");
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader, "Fragment");
    GLuint program = 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // A shader still attached to a program is only marked for deletion here and goes when the
    // program does, so Deinstantiate need not deal with shaders.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return program;
}

Mixed Instantiate(const Viewport* viewport) {
    if (!viewport) return Value(kBad);
    auto* instance = new Instance();
    for (U32 i = 0; i < kParamCount; ++i) instance->values[i] = kParams[i].defaultValue;
    instance->program = BuildProgram();
    // At this point the instance is not yet in g_instances and has no vertex array, so deleting it
    // is all the clean-up a failed build needs.
    if (!instance->program) {
        delete instance;
        return Value(kBad);
    }
    glGenVertexArrays(1, &instance->vertexArray);
    g_instances.push_back(instance);
    return Pointer(instance);
}

Mixed Deinstantiate(Instance* instance) {
    glDeleteProgram(instance->program);
    glDeleteVertexArrays(1, &instance->vertexArray);
    for (size_t i = 0; i < g_instances.size(); ++i)
        if (g_instances[i] == instance) g_instances.erase(g_instances.begin() + static_cast<long>(i));
    delete instance;
    return Value(kOk);
}

Mixed Process(Instance* instance, const ProcessData* data) {
    // Checked before the frame count and any GL state change, so a refused call leaves both as
    // they were.
    if (!data || data->inputCount < 1 || !data->inputs || !data->inputs[0]) return Value(kBad);
#ifdef RAW_FAIL_AT_FRAME
    // frames counts the calls let through, from 0. With N = 2 the first two succeed and the third
    // fails; the counter then stands still, so later calls fail as well.
    if (instance->frames >= RAW_FAIL_AT_FRAME) return Value(kBad);
#endif
    ++instance->frames;
    const Texture& in = *data->inputs[0];
    GLint program = 0, vertexArray = 0, active = 0, texture = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // GL_TEXTURE_BINDING_2D answers for the active unit, so the caller's unit is saved first, then
    // unit 0 is selected, and only then is its binding read.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);

    glUseProgram(instance->program);
    glBindVertexArray(instance->vertexArray);
    glBindTexture(GL_TEXTURE_2D, in.handle);
    const float* v = instance->values;
    glUniform1i(glGetUniformLocation(instance->program, "inputTexture"), 0);
    // Converted to float before dividing, as integer division would give 0: a picture 8 wide in a
    // texture 16 wide gives 0.5.
    glUniform2f(glGetUniformLocation(instance->program, "maxUV"), float(in.width) / float(in.hardwareWidth),
                float(in.height) / float(in.hardwareHeight));
    glUniform3f(glGetUniformLocation(instance->program, "fillColour"), v[0], v[1], v[2]);
    glUniform1f(glGetUniformLocation(instance->program, "mode"), v[3]);
    glUniform1f(glGetUniformLocation(instance->program, "gain"), v[4]);
    // Framebuffer and viewport stay as the host set them: the draw goes to whatever is bound, and
    // hostFramebuffer is not read.
    glDrawArrays(GL_TRIANGLES, 0, 3);

    // Unit 0 is still active here, so its texture goes back first. Switching to the caller's unit
    // before this would bind the texture to the wrong unit.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glActiveTexture(static_cast<GLenum>(active));
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    glUseProgram(static_cast<GLuint>(program));
    return Value(kOk);
}

// Writes at most maxToWrite characters into the host's zeroed buffer.
Mixed CopyText(const char* text, const StringQuery* q) {
    if (!q->buffer) return Value(kBad);
    U32 n = 0;
    while (text[n] && n < q->maxToWrite) {
        q->buffer[n] = text[n];
        ++n;
    }
    // Text that fills maxToWrite gets no terminator: "Mode" with a limit of 4 relies on the zero
    // the host already has after it.
    if (n < q->maxToWrite) q->buffer[n] = 0;
    return Value(kOk);
}

bool Nonsense(const char* answer) {
    const char* wanted = std::getenv("RAW_NONSENSE");
    return wanted && std::strcmp(wanted, answer) == 0;
}

constexpr U32 kHugeCount = 1800000000u;

// Parameter questions a host may ask with or without an instance.
Mixed ParamQuery(U32 opcode, Mixed input) {
    // For queries that pass a pointer, i is merely part of an address; those cases take the index
    // from the struct instead.
    const U32 i = input.UIntValue;
    const bool known = i < kParamCount;
    switch (opcode) {
        case kParamCountQuery: return Value(Nonsense("parameters") ? kHugeCount : kParamCount);
        case kParamName: return Pointer(known && !(i == 2 && Nonsense("name")) ? kParams[i].name : nullptr);
        case kParamDefault:
            if (i == 4 && Nonsense("default")) return Value(Bits(std::numeric_limits<float>::quiet_NaN()));
            return known ? Value(Bits(kParams[i].defaultValue)) : Value(kBad);
        case kParamType: return known ? Value(kParams[i].option ? kTypeOption : kTypeStandard) : Value(kBad);
        case kParamRange: {
            auto* q = static_cast<RangeQuery*>(input.PointerValue);
            if (!q || q->index >= kParamCount) return Value(kBad);
            q->min = q->index == 4 && Nonsense("range") ? -INFINITY : kParams[q->index].min;
            q->max = kParams[q->index].max;
            return Value(kOk);
        }
        case kElementCount:
            if (i == 3 && Nonsense("elements")) return Value(kHugeCount);
            return known ? Value(static_cast<U32>(kParams[i].labels.size())) : Value(kBad);
        case kElementName: {
            auto* q = static_cast<const ElementQuery*>(input.PointerValue);
            // The order matters: q is tested before it is read, and the index before it is used to
            // reach the labels.
            if (!q || q->index >= kParamCount || q->element >= kParams[q->index].labels.size()) return Pointer(nullptr);
            if (q->index == 3 && q->element == 1 && Nonsense("label")) return Pointer(nullptr);
            return Pointer(kParams[q->index].labels[q->element]);
        }
        case kElementValue: {
            auto* q = static_cast<const ElementQuery*>(input.PointerValue);
            if (!q || q->index >= kParamCount || q->element >= kParams[q->index].labels.size()) return Value(kBad);
            // An element's value is its position, which is what the shader's mode thresholds
            // expect: "Copy" is 2.
            return Value(Bits(static_cast<float>(q->element)));
        }
        case kParamUsage:
        case kFileExtensionCount:
        case kSeparatorCount: return known ? Value(0) : Value(kBad);
        case kParamVisibility: return known ? Value(1) : Value(kBad);
        case kFileExtension: return Pointer(nullptr);
        case kParamGroup: {
            auto* q = static_cast<const StringQuery*>(input.PointerValue);
            if (!q || q->index >= kParamCount) return Value(kBad);
            return CopyText(kParams[q->index].group, q);
        }
        default: return Value(kBad);
    }
}

// Requests about one instance; `instance` is live.
Mixed InstanceRequest(U32 opcode, Mixed input, Instance* instance) {
    float* values = instance->values;
    const U32 i = input.UIntValue;
    switch (opcode) {
        case kParamDisplay: {
            if (i >= kParamCount) return Value(kBad);
            std::snprintf(instance->display, sizeof instance->display, "%.2f", static_cast<double>(values[i]));
            return Pointer(instance->display);
        }
        case kSetParamValue: {
            auto* set = static_cast<const SetParam*>(input.PointerValue);
            if (!set || set->index >= kParamCount) return Value(kBad);
            const ParamDefinition& definition = kParams[set->index];
            float value = Float(set->value.UIntValue);
            // Values out of range are clamped, not refused: a Gain of 5 is stored as 4 and the
            // call still answers kOk. Option values are not rounded.
            values[set->index] = value < definition.min   ? definition.min
                                 : value > definition.max ? definition.max
                                                          : value;
            return Value(kOk);
        }
        case kGetParamValue: return i < kParamCount ? Value(Bits(values[i])) : Value(kBad);
        case kInputStatus: return i == 0 ? Value(1) : Value(kBad);
        case kDeinstantiateGL: return Deinstantiate(instance);
        case kProcessGL: return Process(instance, static_cast<const ProcessData*>(input.PointerValue));
        case kSetTime: {
            if (!input.PointerValue) return Value(kBad);
            instance->time = *static_cast<const double*>(input.PointerValue);
            return Value(kOk);
        }
        case kConnect:
        case kDisconnect:
        case kSampleRate: return Value(kOk);
        case kResize:
        case kBeatInfo:
        case kHostInfo: return input.PointerValue ? Value(kOk) : Value(kBad);
        case kParamEvents: {
            auto* q = static_cast<EventsQuery*>(input.PointerValue);
            if (!q) return Value(kBad);
            q->count = 0;
            return Value(kOk);
        }
        case kParamDisplayName: {
            auto* q = static_cast<const StringQuery*>(input.PointerValue);
            if (!q || q->index >= kParamCount) return Value(kBad);
            return CopyText(kParams[q->index].displayName, q);
        }
        default: return Value(kBad);
    }
}

// Has to list the opcodes that InstanceRequest handles. One left out would end up in ParamQuery
// and come back as kBad, even with a live instance.
bool NeedsInstance(U32 opcode) {
    switch (opcode) {
        case kParamDisplay:
        case kSetParamValue:
        case kGetParamValue:
        case kInputStatus:
        case kProcessGL:
        case kDeinstantiateGL:
        case kSetTime:
        case kConnect:
        case kDisconnect:
        case kResize:
        case kBeatInfo:
        case kHostInfo:
        case kSampleRate:
        case kParamEvents:
        case kParamDisplayName: return true;
        default: return false;
    }
}

}  // namespace

// The single entry point for the host's requests. Those about an instance need an id that Live
// recognises and fail with kBad otherwise; the rest ignore id, and whatever the switch does not
// answer goes on to ParamQuery.
extern "C" __attribute__((visibility("default"))) Mixed plugMain(U32 opcode, Mixed input, void* id) {
    if (NeedsInstance(opcode)) {
        Instance* instance = Live(id);
        return instance ? InstanceRequest(opcode, input, instance) : Value(kBad);
    }
    switch (opcode) {
        case kInfo: return Pointer(&kInfoRecord);
        case kExtendedInfo: return Pointer(&kExtendedInfoRecord);
        case kShortName: return Pointer("RawFill");
        case kInitialise:
        case kDeinitialise: return Value(kOk);
        // The answer 1 serves both as yes and as a count: host time is accepted, and the plugin
        // takes exactly one input. Other capabilities get 0 rather than kBad.
        case kCaps: {
            switch (input.UIntValue) {
                case kCapHostTime:
                case kCapMinInputs:
                case kCapMaxInputs: return Value(1);
                default: return Value(0);
            }
        }
        case kInstantiateGL: return Instantiate(static_cast<const Viewport*>(input.PointerValue));
        default: return ParamQuery(opcode, input);
    }
}

extern "C" __attribute__((visibility("default"))) void SetLogCallback(void (*)(const char*)) {}
