// The plugMain dispatcher: the one place where host requests arrive. It owns the plugin
// information record, the prototype instance and the table of live instance handles.
#pragma once

#include <cstddef>
#include <string>

#include "ffgl/abi.h"

namespace ffgl {

class Plugin;

// Stores a new instance into *out and returns kSuccess, or returns kFail.
using FactoryFn = FFUInt32 (*)(Plugin** out);

// An 8-bit RGBA picture of the effect that hosts show in their browsers; rows top to bottom.
struct Thumbnail {
    FFUInt32 width;
    FFUInt32 height;
    const unsigned char* rgba;  // width × height × 4 bytes
};

struct PluginRegistration {
    PluginInfoStruct info;
    FFUInt32 versionMajor;
    FFUInt32 versionMinor;
    const char* description;
    const char* about;
    FactoryFn factory;
    const Thumbnail* thumbnail;  // null when the plugin has none
};

// Registers the plugin of this library (once, during static initialisation).
void RegisterPlugin(const PluginRegistration& registration);
FFMixed Dispatch(FFUInt32 opcode, FFMixed input, FFInstanceID instance);
// The name in the registered information record (at most 16 characters; empty before registration).
std::string RegisteredPluginName();
void StoreLogCallback(LogCallbackFn callback);
LogCallbackFn StoredLogCallback();

// Live working instances (for tests and diagnostics).
size_t LiveInstanceCount();

}  // namespace ffgl
