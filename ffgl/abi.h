// The FFGL 2.x binary interface as a host sees it: request codes, result codes and the
// records that cross plugMain. Written from the published ABI numbers; every value a host
// relies on lives in the tables below and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The calling convention of the two entry points and of the host's log callback.
#if defined(_WIN32)
#define FFGL_CALL __stdcall
#else
#define FFGL_CALL
#endif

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

// A slot holding an integer or a pointer, its other bits zero.
inline FFMixed MixedValue(FFUInt32 v) {
    FFMixed m;
    m.Raw = 0;
    m.UIntValue = v;
    return m;
}
inline FFMixed MixedPointer(const void* p) {
    FFMixed m;
    m.Raw = 0;
    m.PointerValue = const_cast<void*>(p);
    return m;
}

using FFInstanceID = void*;
using PlugMainFn = FFMixed(FFGL_CALL*)(FFUInt32 functionCode, FFMixed input, FFInstanceID instance);
#if defined(_WIN32)
using LogCallbackFn = void(FFGL_CALL*)(char* message);
#else
using LogCallbackFn = void (*)(const char* message);
#endif
using SetLogCallbackFn = void(FFGL_CALL*)(LogCallbackFn);

constexpr FFUInt32 kSuccess = 0;
constexpr FFUInt32 kFail = 0xFFFFFFFFu;
constexpr FFUInt32 kTrue = 1;
constexpr FFUInt32 kFalse = 0;
constexpr FFUInt32 kSupported = 1;
constexpr FFUInt32 kUnsupported = 0;

enum Opcode : FFUInt32 {
    kGetInfo = 0,
    kInitialiseV1 = 1,  // retired CPU path
    kDeinitialise = 2,
    kProcessFrameCpu = 3,  // retired CPU path
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kInstantiateCpu = 11,    // retired CPU path
    kDeinstantiateCpu = 12,  // retired CPU path
    kGetExtendedInfo = 13,
    kProcessFrameCopyCpu = 14,  // retired CPU path
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumParameterElements = 31,
    kGetParameterUsage = 32,
    kGetPluginShortName = 33,
    kInitialiseV2 = 34,
    kGetParameterElementName = 35,
    kGetParameterElementValue = 36,
    kSetParameterElementValue = 37,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumFileExtensions = 43,
    kGetFileExtension = 44,
    kGetParameterVisibility = 45,
    kGetParameterEvents = 46,
    kGetNumElementSeparators = 47,
    kGetElementSeparatorIndex = 48,
    kEnablePluginCap = 49,
    kGetParameterGroup = 50,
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
    kParamRed = 2,
    kParamGreen = 3,
    kParamBlue = 4,
    kParamXPos = 5,
    kParamYPos = 6,
    kParamStandard = 10,
    kParamOption = 11,
    kParamBuffer = 12,
    kParamInteger = 13,
    kParamFile = 14,
    kParamText = 100,
    kParamHue = 200,
    kParamSaturation = 201,
    kParamBrightness = 202,
    kParamAlpha = 203,
};

enum ParameterUsage : FFUInt32 { kUsageStandard = 0, kUsageFFT = 1 };

// Flags of a parameter event record (request 46).
enum ParameterEventFlags : std::uint64_t {
    kEventVisibility = 1,
    kEventDisplayName = 2,
    kEventValue = 4,
    kEventElements = 8,
};

constexpr FFUInt32 kInputInUse = 1;
constexpr FFUInt32 kInputNotInUse = 0;
constexpr FFUInt32 kVisible = 1;
constexpr FFUInt32 kHidden = 0;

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

// kSetParameter.
struct SetParameterStruct {
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;  // float bits in UIntValue, or a text pointer
};

// kSetBeatInfo.
struct SetBeatInfoStruct {
    float bpm;
    float barPhase;
};

// kSetHostInfo.
struct HostInfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min;
    float max;
};

// kGetRange: the plugin fills in the range.
struct GetRangeStruct {
    FFUInt32 parameterNumber;
    RangeStruct range;
};

// kGetParameterElementName and kGetParameterElementValue.
struct GetParameterElementNameStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};
using GetParameterElementValueStruct = GetParameterElementNameStruct;

// kSetParameterElementValue.
struct SetParameterElementValueStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    FFMixed NewParameterValue;
};

// kGetFileExtension.
struct GetFileExtensionStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ExtensionNumber;
};

// kGetElementSeparatorIndex.
struct GetElementSeparatorStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 SeparatorNumber;
};

// kGetThumbnail: sizes are written always; the pixels (width × height × 4 bytes of 8-bit
// RGBA) only when rgbaPixels is set.
struct GetThumbnailStruct {
    FFUInt32 width;
    FFUInt32 height;
    void* rgbaPixels;
};

// kGetParameterEvents: with events null only the pending count is written.
struct ParameterEventStruct {
    FFUInt32 ParameterNumber;
    std::uint64_t eventFlags;
};
struct GetParameterEventsStruct {
    FFUInt32 numEvents;
    ParameterEventStruct* events;
};

// kGetParameterGroup and kGetParameterDisplayName: the host zeroes its buffer; the plugin
// writes at most maxToWrite characters (the terminator not counted) into it.
struct StringBufferStruct {
    char* address;
    FFUInt32 maxToWrite;
};
struct GetStringStruct {
    FFUInt32 parameterNumber;
    StringBufferStruct stringBuffer;
};

#pragma pack(pop)

// The 64-bit layouts every host reads.
static_assert(sizeof(void*) != 8 || offsetof(SetParameterStruct, NewParameterValue) == 8, "set-parameter value at 8");
static_assert(sizeof(void*) != 8 || offsetof(GetStringStruct, stringBuffer) == 8, "string buffer at 8");
static_assert(sizeof(void*) != 8 || sizeof(GetStringStruct) == 24, "string record is 24 bytes");
static_assert(sizeof(void*) != 8 || offsetof(GetThumbnailStruct, rgbaPixels) == 8, "thumbnail pixels at 8");
static_assert(sizeof(void*) != 8 || offsetof(GetParameterEventsStruct, events) == 8, "events at 8");
static_assert(sizeof(void*) != 8 || offsetof(ParameterEventStruct, eventFlags) == 8, "event flags at 8");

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
