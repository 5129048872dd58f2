// One linked GL program, compiled through a process-wide cache keyed by GL context and
// source text: instances of an effect in one context share one GL program per source.
#pragma once

#include <string>
#include <functional>
#include <map>
#include <vector>

#include <GL/glew.h>

struct ProgramCacheEntry;

namespace ffgl {
// Lookups of a parameter or uniform by its name, counted for the whole process, so a test can
// tell that a steady frame makes none.
long NameLookupCount();
void NoteNameLookup();
}  // namespace ffgl

class ShaderProgram {
public:
    ShaderProgram() = default;
    // No GL call here: GL objects are released only through Release() with the context current.
    ~ShaderProgram() = default;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // vertex must be non-empty; geometry may be null or empty; fragment must be non-empty.
    bool Compile(const char* vertex, const char* geometry, const char* fragment);
    bool Compile(const std::string& vertex, const std::string& fragment) {
        return Compile(vertex.c_str(), nullptr, fragment.c_str());
    }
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
    void SetVec3(const char* name, float x, float y, float z);
    void SetVec4(const char* name, float x, float y, float z, float w);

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
    using CompileObserver = void (*)(const char* vertex, const char* geometry, const char* fragment);
    static void SetCompileObserverForTesting(CompileObserver observer);

private:
    bool CompileStage(GLenum stage, const char* source, GLuint* out);
    void DeleteStages();

    GLuint vertexShader_ = 0;
    GLuint geometryShader_ = 0;
    GLuint fragmentShader_ = 0;
    GLuint program_ = 0;
    // Ordered with a transparent comparator so a lookup by const char* allocates nothing.
    std::map<std::string, GLint, std::less<>> locations_;
    std::vector<std::string> feedbackVaryings_;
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
