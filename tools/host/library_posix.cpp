#include <dlfcn.h>
#include <link.h>

#include <cstring>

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

void* SharedGlew(void* library, std::string* soname) {
    link_map* map = nullptr;
    if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld) return nullptr;
    // The loader has relocated the dynamic section's addresses: the string table is in memory.
    const char* strings = nullptr;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    if (!strings) return nullptr;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag != DT_NEEDED) continue;
        const char* needed = strings + d->d_un.d_val;
        if (std::strncmp(needed, "libGLEW.so", 10) != 0) continue;
        // Already loaded with the plugin: RTLD_NOLOAD only hands out another reference.
        void* glew = dlopen(needed, RTLD_NOW | RTLD_NOLOAD);
        if (glew && soname) *soname = needed;
        return glew;
    }
    return nullptr;
}

}  // namespace library
}  // namespace host
