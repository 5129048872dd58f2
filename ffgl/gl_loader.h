// The plugin's own GL function table: a private, static GLEW plus the GL 1.x functions, all
// resolved from the GL library the host already loaded, so nothing GL-related is linked,
// exported or shared with the host.
#pragma once

namespace ffgl {

// Loads every entry point for the context current on this thread. True when the GL 2.0+
// functions the plugin draws with are there. May be called again; each call reloads the table.
bool LoadGL();

}  // namespace ffgl
