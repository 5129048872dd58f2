// The FFGL 2.x binary interface as a host sees it: opcodes, result codes and the
// structures that cross plugMain. Written from the published ABI numbers; every value a
// host relies on lives in the tables below and nowhere else.
#pragma once

#include <cstdint>
#include <cstring>

namespace ffgl {

using FFUInt32 = std::uint32_t;

// Every argument and result of plugMain is one 64-bit slot: either a small integer
// (float values travel as their bit pattern in the low 32 bits) or a pointer.
union FFMixed {
    FFUInt32 UIntValue;
    void* PointerValue;
    std::uint64_t Raw;
};
static_assert(sizeof(FFMixed) == 8, "FFMixed must be one 64-bit slot");

using FFInstanceID = void*;
using PlugMainFn = FFMixed (*)(FFUInt32 functionCode, FFMixed input, FFInstanceID instance);
using LogCallbackFn = void (*)(const char* message);
using SetLogCallbackFn = void (*)(LogCallbackFn);

constexpr FFUInt32 kSuccess = 0;
constexpr FFUInt32 kFail = 0xFFFFFFFFu;
constexpr FFUInt32 kTrue = 1;
constexpr FFUInt32 kFalse = 0;
constexpr FFUInt32 kSupported = 1;
constexpr FFUInt32 kUnsupported = 0;

enum Opcode : FFUInt32 {
    kGetInfo = 0,
    kInitialiseV1 = 1,
    kDeinitialise = 2,
    kProcessFrameCpu = 3,
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kInstantiateCpu = 11,
    kDeinstantiateCpu = 12,
    kGetExtendedInfo = 13,
    kProcessFrameCopyCpu = 14,
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetParameterGroup = 31,
    kGetParameterEvents = 32,
    kGetPluginShortName = 33,
    kInitialiseV2 = 34,
    kGetParameterVisibility = 35,
    kSetParameterVisibility = 36,
    kSetHostInfo = 37,
    kSetBeatInfo = 38,
    kSetSampleRate = 39,
    kGetParameterUsage = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumParameterElements = 45,
    kGetParameterElementName = 46,
    kGetParameterElementValue = 47,
    kSetParameterElementValue = 48,
    kGetParameterDisplayName = 51,
};

enum PluginType : FFUInt32 { kTypeEffect = 0, kTypeSource = 1, kTypeMixer = 2 };

enum Capability : FFUInt32 {
    kCapHostTime = 5,
    kCapMinInputs = 10,
    kCapMaxInputs = 11,
    kCapTopLeftTextureOrientation = 16,
};

enum ParameterType : FFUInt32 {
    kParamBoolean = 0,
    kParamEvent = 1,
    kParamStandard = 10,
    kParamOption = 11,
    kParamText = 100,
};

constexpr FFUInt32 kInputInUse = 1;

#pragma pack(push, 8)

// Answer of kGetInfo: 32 bytes.
struct PluginInfoStruct {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[16];
    FFUInt32 PluginType;
};
static_assert(sizeof(PluginInfoStruct) == 32, "information record is 32 bytes");

struct PluginExtendedInfoStruct {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

struct ViewportStruct {
    FFUInt32 x, y, width, height;
};

struct TextureStruct {
    FFUInt32 Width;
    FFUInt32 Height;
    FFUInt32 HardwareWidth;
    FFUInt32 HardwareHeight;
    FFUInt32 Handle;
};

struct ProcessOpenGLStruct {
    FFUInt32 numInputTextures;
    TextureStruct** inputTextures;
    FFUInt32 HostFBO;
};

struct SetParameterStruct {
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;  // float bits in UIntValue, or a text pointer
};

struct SetBeatInfoStruct {
    float bpm;
    float barPhase;
};

struct RangeStruct {
    float min;
    float max;
};

struct GetRangeStruct {
    FFUInt32 parameterNumber;
    RangeStruct range;
};

struct GetParameterElementNameStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};

struct GetParameterElementValueStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};

// kGetParameterDisplayName: the plugin copies the display name into the host's buffer,
// always terminated, cut to bufferSize − 1 bytes.
struct GetStringStruct {
    FFUInt32 parameterNumber;
    char* buffer;
    FFUInt32 bufferSize;
};

struct HostInfoStruct {
    FFUInt32 bpmSupported;
    const char* hostName;
};

#pragma pack(pop)

inline FFUInt32 FloatBits(float v) {
    FFUInt32 u;
    static_assert(sizeof u == sizeof v, "float is 32 bits");
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline float BitsFloat(FFUInt32 u) {
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

}  // namespace ffgl
