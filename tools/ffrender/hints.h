// One-line advice when the settings of a render cannot show what the effect draws on this
// input: the defaults suit a host's compositions, not a first look at a clip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ffrender/params.h"
#include "tools/host/host.h"

namespace ffrender {

// `settings` as given (later ones win); `swept` the parameters a sweep varies, about which no
// hint is given; `inputOpaque` whether the input's first frame has no transparency at all;
// `firstInput` that frame (premultiplied RGBA8), when known, for advice on the luma key.
// Plugins without the framework's Scope and Mask Source get no hints.
std::vector<std::string> SettingHints(const std::vector<host::ParamInfo>& params,
                                      const std::vector<ParamSetting>& settings, const std::vector<unsigned>& swept,
                                      bool inputOpaque, const std::vector<std::uint8_t>* firstInput = nullptr);

// The share (0 .. 1) of a premultiplied RGBA8 picture's pixels whose straight-colour luminance
// is above `key` (0 .. 1), as the luma key lets them through; and the key at which about
// `share` of them would pass.
float LumaKeyedShare(const std::vector<std::uint8_t>& rgba, float key);
float LumaKeyForShare(const std::vector<std::uint8_t>& rgba, float share);

// True when every pixel of an RGBA8 picture is fully opaque.
bool IsOpaque(const std::vector<std::uint8_t>& rgba);

}  // namespace ffrender
