#include <dlfcn.h>

#include "tools/host/library.h"

namespace host {
namespace library {

void* Open(const std::string& path, std::string* error) {
    int flags = RTLD_NOW | RTLD_LOCAL;
#if defined(__SANITIZE_ADDRESS__)
    // The plugin keeps its process-wide tables for the life of the process, as hosts expect;
    // unloading it would make LeakSanitizer report them with frames it can no longer name.
    flags |= RTLD_NODELETE;
#endif
    void* handle = dlopen(path.c_str(), flags);
    if (!handle && error) {
        const char* reason = dlerror();
        *error = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
    }
    return handle;
}

void* Symbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void Close(void* library) {
    if (library) dlclose(library);
}

}  // namespace library
}  // namespace host
