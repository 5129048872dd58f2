// The plugin's own GL function table: a private, static GLEW plus the GL 1.x functions, all
// resolved from the GL library the host already loaded, so nothing GL-related is linked,
// exported or shared with the host.
#pragma once

namespace ffgl {

// Loads every entry point for the context current on this thread. True when the GL 2.0+
// functions the plugin draws with are there. May be called again; each call reloads the table.
bool LoadGL();

// Whether GL objects being released on this thread may be deleted. An instance released while
// its own context is not current (the host destroyed it first, or made another one current)
// must not call GL: with no context the calls reach nothing, and in another context the same
// names belong to that context's objects. Its names are then forgotten instead; the objects go
// with their context.
bool GLReleaseAllowed();

// Sets the answer of GLReleaseAllowed for this thread for the life of the scope.
class ScopedGLRelease {
public:
    explicit ScopedGLRelease(bool allowed);
    ~ScopedGLRelease();
    ScopedGLRelease(const ScopedGLRelease&) = delete;
    ScopedGLRelease& operator=(const ScopedGLRelease&) = delete;

private:
    bool previous_;
};

}  // namespace ffgl
