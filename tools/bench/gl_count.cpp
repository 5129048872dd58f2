#include "tools/bench/gl_count.h"

#include <GL/glew.h>
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace bench {
namespace {

using Proc = void (*)();

bool counting = false;
bool intercepting = false;
std::uint64_t calls = 0;
int countedFunctions = 0;

inline void Count() {
    if (counting) ++calls;
}

// One stand-in per GLEW entry: Tag (the entry's address) only keeps them apart.
template <auto Tag, typename Fn = std::remove_pointer_t<decltype(Tag)>>
struct PointerHook;

template <auto Tag, typename R, typename... A>
struct PointerHook<Tag, R(GLAPIENTRY*)(A...)> {
    static inline Proc real = nullptr;
    static R GLAPIENTRY Call(A... a) {
        Count();
        return reinterpret_cast<R(GLAPIENTRY*)(A...)>(real)(a...);
    }
};

// What a hook hands out, erased to Proc by a function so the table below holds only address
// constants: it is constant-initialised data, not code the compiler has to optimise.
template <auto Fn>
Proc Erased() {
    return reinterpret_cast<Proc>(Fn);
}

struct Hook {
    const char* name;  // as GLEW's header spells the entry: "__glewBindFramebuffer" or "glClear"
    Proc* real;
    Proc (*standIn)();
};

// GL 1.x functions are not in GLEW's table; each gets its own stand-in.
#define VEY_GL_DIRECT(ret, name, params, args)                    \
    Proc real_##name = nullptr;                                   \
    ret GLAPIENTRY Direct_##name params {                         \
        Count();                                                  \
        return reinterpret_cast<ret(GLAPIENTRY*) params>(real_##name) args; \
    }
#include "gl_direct_hooks.inc"
#undef VEY_GL_DIRECT

const Hook kHooks[] = {
#define VEY_GL_POINTER(entry) {#entry, &PointerHook<&entry>::real, &Erased<&PointerHook<&entry>::Call>},
#include "gl_pointer_hooks.inc"
#undef VEY_GL_POINTER
#define VEY_GL_DIRECT(ret, name, params, args) {#name, &real_##name, &Erased<&Direct_##name>},
#include "gl_direct_hooks.inc"
#undef VEY_GL_DIRECT
};

// The GL name of a hook: GLEW's "__glewBindFramebuffer" is "glBindFramebuffer".
std::string GLName(const char* entry) {
    constexpr const char kGlewPrefix[] = "__glew";
    constexpr std::size_t kPrefixLength = sizeof(kGlewPrefix) - 1;
    if (std::strncmp(entry, kGlewPrefix, kPrefixLength) == 0) return std::string("gl") + (entry + kPrefixLength);
    return entry;
}

const std::unordered_map<std::string, const Hook*>& Table() {
    static const std::unordered_map<std::string, const Hook*> table = [] {
        std::unordered_map<std::string, const Hook*> t;
        for (const Hook& hook : kHooks) t[GLName(hook.name)] = &hook;
        return t;
    }();
    return table;
}

Proc StandIn(const char* name, Proc real) {
    if (!real || !name) return real;
    const auto& table = Table();
    const auto it = table.find(name);
    if (it == table.end()) return real;
    const Hook& hook = *it->second;
    if (*hook.real == nullptr) ++countedFunctions;
    *hook.real = real;
    return hook.standIn();
}

bool IsGLLibrary(const char* file) {
    static const char* const names[] = {"libEGL.so.1", "libGLX.so.0", "libGL.so.1"};
    for (const char* n : names)
        if (std::strcmp(file, n) == 0) return true;
    return false;
}

}  // namespace

void InterceptGLLookups() { intercepting = true; }
void SetGLCounting(bool on) { counting = on; }
std::uint64_t GLCalls() { return calls; }
int CountedGLFunctions() { return countedFunctions; }

}  // namespace bench

extern "C" {

__attribute__((visibility("default"))) void (*eglGetProcAddress(const char* name))() {
    using GetProc = void (*(*)(const char*))();
    static const auto real = reinterpret_cast<GetProc>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    const auto fn = real ? real(name) : nullptr;
    return bench::intercepting ? bench::StandIn(name, fn) : fn;
}

__attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    using Open = void* (*)(const char*, int);
    static const Open real = [] {
        void* f = dlvsym(RTLD_NEXT, "dlopen", "GLIBC_2.34");
        if (!f) f = dlvsym(RTLD_NEXT, "dlopen", "GLIBC_2.2.5");
        return reinterpret_cast<Open>(f);
    }();
    if (bench::intercepting && file && (mode & RTLD_NOLOAD) && bench::IsGLLibrary(file)) return nullptr;
    return real(file, mode);
}

}  // extern "C"
