// One linked GL program, compiled through a process-wide cache keyed by GL context and
// source text: instances of an effect in one context share one GL program per source.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <GL/glew.h>

struct ProgramCacheEntry;

namespace ffgl {
// Lookups of a parameter or uniform by its name, counted for the whole process, so a test can
// tell that a steady frame makes none.
long NameLookupCount();
void NoteNameLookup();
}  // namespace ffgl

// Holds a reference to a cached GL program: movable (the source is left empty), never copied,
// so every reference is given back exactly once.
class ShaderProgram {
public:
    ShaderProgram() = default;
    ShaderProgram(ShaderProgram&& other) noexcept { TakeFrom(other); }
    ShaderProgram& operator=(ShaderProgram&& other) noexcept;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;
    // No GL call here: GL objects are released only through Release() with the context current.
    // A program still held here was never released, and says so.
    ~ShaderProgram();

    // Both texts must be non-empty.
    bool Compile(const char* vertex, const char* fragment);
    void Release();
    // The name a failed compile is reported under.
    void SetName(const char* name) { name_ = name; }
    const char* name() const { return name_; }
    bool IsReady() const { return program_ != 0; }
    GLuint program() const { return program_; }

    // A location straight from GL, for set-up after linking; passes use resolved locations.
    GLint LookUp(const char* name) const;
    // By name through a small cache: for derived effects' hooks and tests, not the passes.
    GLint Location(const char* name);
    void SetInt(const char* name, int v) { Uniform1i(Location(name), v); }
    void SetFloat(const char* name, float v) { Uniform1f(Location(name), v); }
    void SetVec2(const char* name, float x, float y) { Uniform2f(Location(name), x, y); }

    // Uniforms by resolved location, with this program current. A location the program does
    // not have (-1) is never sent, nor a value the program already holds: instances sharing the
    // GL program share what was last sent to it, so one instance's value is never assumed by
    // another. Values are compared bit for bit.
    void Uniform1f(GLint location, float v);
    void Uniform2f(GLint location, float x, float y);
    void Uniform1i(GLint location, int v);

    // The number of cache entries alive in the current context (for tests and diagnostics).
    static size_t CachedProgramCount();

    // Tests only: called with the stages of every compile request, cached or not, so a test can
    // hold what the plugin compiles against its table of programs. Null removes the observer.
    using CompileObserver = void (*)(const char* vertex, const char* fragment);
    static void SetCompileObserverForTesting(CompileObserver observer);

private:
    bool CompileStage(GLenum stage, const char* source, GLuint* out);
    void DeleteStages();
    void TakeFrom(ShaderProgram& other) noexcept;

    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
    GLuint program_ = 0;
    // Ordered with a transparent comparator so a lookup by const char* allocates nothing.
    std::map<std::string, GLint, std::less<>> locations_;
    ProgramCacheEntry* entry_ = nullptr;
    const char* name_ = "unnamed";
};

// Makes a program current for one pass; no program is current afterwards.
class ScopedProgram {
public:
    explicit ScopedProgram(const ShaderProgram& p) { glUseProgram(p.program()); }
    ~ScopedProgram() { glUseProgram(0); }
    ScopedProgram(const ScopedProgram&) = delete;
    ScopedProgram& operator=(const ScopedProgram&) = delete;
};
