// One-line advice when the settings of a render cannot show what the effect draws on this
// input: the defaults suit a host's compositions, not a first look at a clip.
#pragma once

#include <string>
#include <vector>

#include "tools/ffrender/params.h"
#include "tools/host/host.h"

namespace ffrender {

// `settings` as given (later ones win); `swept` the parameters a sweep varies, about which no
// hint is given; `inputOpaque` whether the input's first frame has no transparency at all.
// Plugins without the framework's Scope and Mask Source get no hints.
std::vector<std::string> SettingHints(const std::vector<host::ParamInfo>& params,
                                      const std::vector<ParamSetting>& settings, const std::vector<unsigned>& swept,
                                      bool inputOpaque);

// True when every pixel of an RGBA8 picture is fully opaque.
bool IsOpaque(const std::vector<std::uint8_t>& rgba);

}  // namespace ffrender
