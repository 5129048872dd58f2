// The picture hosts show for the effect in their browsers, compiled in from
// plugin/thumbnail.png (see cmake/EmbedThumbnail.cmake).
#pragma once

#include "ffgl/dispatcher.h"

namespace vey {

extern const ffgl::Thumbnail kThumbnail;

}  // namespace vey
