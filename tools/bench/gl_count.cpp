#include "tools/bench/gl_count.h"

#include <GL/glew.h>
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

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

bool drawTiming = false;
GLuint currentProgram = 0;
std::vector<TimedDraw> timedDraws;

// What the plugin compiled, seen on its way to GL, to name its programs by their fragment text.
std::unordered_map<GLuint, GLenum> shaderTypes;
std::unordered_map<GLuint, std::string> shaderLabels;
std::unordered_map<GLuint, std::string> programLabels;

// The first line of the text after its "#" lines when it is a comment, up to its first comma,
// colon or full stop; "effect" for the effect program, whose text starts with declarations.
std::string LabelOf(GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    std::string text;
    for (GLsizei i = 0; i < count && strings; ++i) {
        if (!strings[i]) continue;
        text += lengths && lengths[i] >= 0 ? std::string(strings[i], static_cast<size_t>(lengths[i])) : strings[i];
    }
    size_t line = 0;
    while (line < text.size() && text[line] == '#') {
        const size_t next = text.find('\n', line);
        line = next == std::string::npos ? text.size() : next + 1;
    }
    if (text.compare(line, 3, "// ") != 0) return "effect";
    const size_t start = line + 3;
    const size_t end = text.find_first_of(",:.\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void NoteSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    shaderLabels[shader] = LabelOf(count, strings, lengths);
}

void NoteAttach(GLuint program, GLuint shader) {
    const auto type = shaderTypes.find(shader);
    const auto label = shaderLabels.find(shader);
    if (type != shaderTypes.end() && type->second == GL_FRAGMENT_SHADER && label != shaderLabels.end())
        programLabels[program] = label->second;
}

// Around one GL call: when `timed`, the call runs alone between two finishes and is kept.
class TimedCall {
public:
    explicit TimedCall(bool isDraw) : timed_(isDraw && drawTiming) {
        if (!timed_) return;
        glFinish();  // this executable's own GL entry: the same context, and never counted
        start_ = std::chrono::steady_clock::now();
    }
    ~TimedCall() {
        if (!timed_) return;
        glFinish();
        const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start_;
        timedDraws.push_back({currentProgram, ms.count()});
    }
    TimedCall(const TimedCall&) = delete;
    TimedCall& operator=(const TimedCall&) = delete;

private:
    bool timed_;
    std::chrono::steady_clock::time_point start_;
};

constexpr bool SameName(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

template <auto A, auto B>
constexpr bool SameEntry() {
    if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
        return A == B;
    } else {
        return false;
    }
}

// One stand-in per GLEW entry: Tag (the entry's address) only keeps them apart.
template <auto Tag, typename Fn = std::remove_pointer_t<decltype(Tag)>>
struct PointerHook;

template <auto Tag, typename R, typename... A>
struct PointerHook<Tag, R(GLAPIENTRY*)(A...)> {
    static inline Proc real = nullptr;
    static R GLAPIENTRY Call(A... a) {
        Count();
        const auto call = reinterpret_cast<R(GLAPIENTRY*)(A...)>(real);
        if constexpr (SameEntry<Tag, &__glewUseProgram>()) currentProgram = (a, ...);
        if constexpr (SameEntry<Tag, &__glewShaderSource>()) NoteSource(a...);
        if constexpr (SameEntry<Tag, &__glewAttachShader>()) NoteAttach(a...);
        if constexpr (SameEntry<Tag, &__glewCreateShader>()) {
            const GLuint shader = call(a...);
            shaderTypes[shader] = (a, ...);
            return shader;
        }
        TimedCall timed(SameEntry<Tag, &__glewDrawArraysInstanced>());
        return call(a...);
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
        TimedCall timed(SameName(#name, "glDrawArrays"));         \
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
void SetDrawTiming(bool on) { drawTiming = on; }
std::vector<TimedDraw> TakeTimedDraws() { return std::exchange(timedDraws, {}); }
std::string ProgramLabel(unsigned program) {
    const auto it = programLabels.find(program);
    return it == programLabels.end() ? "unknown program" : it->second;
}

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
