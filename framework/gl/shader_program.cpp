#include "framework/gl/shader_program.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "diagnostics/log/log_output.h"
#include "ffgl/platform/gl_loader.h"
#include "ffgl/platform/platform.h"

// What this process last sent to each uniform location of one GL program. Locations past the
// table are always sent.
struct UniformValues {
    enum Kind : std::uint8_t { kNone, kFloat, kVec2, kInt };
    struct Slot {
        std::uint32_t bits[2];
        Kind kind;
    };
    static constexpr GLint kSlots = 128;
    Slot slots[kSlots] = {};

    // True when the value must be sent; notes it as sent.
    bool Changed(GLint location, Kind kind, std::uint32_t a, std::uint32_t b) {
        if (location >= kSlots) return true;
        Slot& slot = slots[location];
        if (slot.kind == kind && slot.bits[0] == a && slot.bits[1] == b) return false;
        slot = {{a, b}, kind};
        return true;
    }
    void Forget(GLint location) {
        if (location >= 0 && location < kSlots) slots[location].kind = kNone;
    }
};

struct ProgramCacheEntry {
    void* context = nullptr;
    std::string key;
    GLuint program = 0;
    int references = 0;
    UniformValues values;
};

namespace ffgl {
namespace {
std::atomic<long> nameLookups{0};
}  // namespace

long NameLookupCount() { return nameLookups.load(std::memory_order_relaxed); }
void NoteNameLookup() { nameLookups.fetch_add(1, std::memory_order_relaxed); }
}  // namespace ffgl

namespace {

// Entries are never moved once created (the list holds pointers), so a ShaderProgram can
// keep its entry pointer across other instances' inserts and removals.
struct ProgramCache {
    std::mutex mutex;
    std::vector<std::unique_ptr<ProgramCacheEntry>> entries;
};

std::atomic<ShaderProgram::CompileObserver> compileObserver{nullptr};

ProgramCache& Cache() {
    // Created on first use, thread-safely, and never destroyed: instances may be released
    // from a host's static destructors after ours have run.
    static ProgramCache* cache = new ProgramCache();
    return *cache;
}

std::uint32_t Bits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

std::string CacheKey(const char* vertex, const char* geometry, const char* fragment,
                     const std::vector<std::string>& varyings) {
    std::string key = vertex;
    key += '\x01';
    if (geometry) key += geometry;
    key += '\x01';
    if (fragment) key += fragment;
    key += '\x01';
    for (const auto& v : varyings) {
        key += v;
        key += '\x02';
    }
    return key;
}

const char* StagePrefix(GLenum stage) {
    switch (stage) {
        case GL_VERTEX_SHADER: return "Vertex Shader error: ";
        case GL_GEOMETRY_SHADER: return "Geometry Shader error: ";
        default: return "Fragment Shader error: ";
    }
}

std::string InfoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return {};
    std::string log(static_cast<size_t>(length), '\0');
    if (isProgram)
        glGetProgramInfoLog(object, length, nullptr, &log[0]);
    else
        glGetShaderInfoLog(object, length, nullptr, &log[0]);
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

}  // namespace

bool ShaderProgram::CompileStage(GLenum stage, const char* source, GLuint* out) {
    GLuint shader = glCreateShader(stage);
    if (!shader) return false;
    *out = shader;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        diagnostics::Log(std::string(StagePrefix(stage)) + InfoLog(shader, false));
        return false;
    }
    return true;
}

void ShaderProgram::DeleteStages() {
    for (GLuint* s : {&vertexShader_, &geometryShader_, &fragmentShader_}) {
        if (*s) {
            if (ffgl::GLReleaseAllowed()) {
                if (program_) glDetachShader(program_, *s);
                glDeleteShader(*s);
            }
            *s = 0;
        }
    }
}

bool ShaderProgram::Compile(const char* vertex, const char* geometry, const char* fragment) {
    if (!vertex || !*vertex) return false;
    if ((!fragment || !*fragment) && feedbackVaryings_.empty()) return false;
    if (const CompileObserver observer = compileObserver.load(std::memory_order_relaxed))
        observer(vertex, geometry, fragment);
    Release();

    std::string key = CacheKey(vertex, geometry, fragment, feedbackVaryings_);
    void* context = platform::CurrentGLContext();
    ProgramCache& cache = Cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (auto& e : cache.entries) {
            if (e->context == context && e->key == key && glIsProgram(e->program)) {
                ++e->references;
                entry_ = e.get();
                program_ = e->program;
                locations_.clear();
                return true;
            }
        }
    }

    // Compile outside the lock: a driver compile can take long, and other contexts on other
    // threads must not wait for it.
    bool ok = CompileStage(GL_VERTEX_SHADER, vertex, &vertexShader_);
    if (ok && geometry && *geometry) ok = CompileStage(GL_GEOMETRY_SHADER, geometry, &geometryShader_);
    if (ok && fragment && *fragment) ok = CompileStage(GL_FRAGMENT_SHADER, fragment, &fragmentShader_);
    if (ok) {
        program_ = glCreateProgram();
        ok = program_ != 0;
    }
    if (ok) {
        for (GLuint s : {vertexShader_, geometryShader_, fragmentShader_})
            if (s) glAttachShader(program_, s);
        if (!feedbackVaryings_.empty()) {
            std::vector<const char*> names;
            for (const auto& v : feedbackVaryings_) names.push_back(v.c_str());
            glTransformFeedbackVaryings(program_, static_cast<GLsizei>(names.size()), names.data(),
                                        GL_INTERLEAVED_ATTRIBS);
        }
        glLinkProgram(program_);
        GLint linked = GL_FALSE;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            diagnostics::Log(std::string(StagePrefix(GL_FRAGMENT_SHADER)) + InfoLog(program_, true));
            ok = false;
        }
    }
    if (!ok) {
        DeleteStages();
        if (program_) glDeleteProgram(program_);
        program_ = 0;
        diagnostics::Log(std::string("Program ") + name_ + ": compile or link failed");
        return false;
    }
    DeleteStages();
    locations_.clear();

    auto entry = std::make_unique<ProgramCacheEntry>();
    entry->context = context;
    entry->key = std::move(key);
    entry->program = program_;
    entry->references = 1;
    entry_ = entry.get();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.push_back(std::move(entry));
    return true;
}

void ShaderProgram::Release() {
    if (entry_) {
        ProgramCache& cache = Cache();
        bool deleteProgram = false;
        GLuint name = entry_->program;
        void* owner = entry_->context;
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            if (--entry_->references <= 0) {
                for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
                    if (it->get() == entry_) {
                        cache.entries.erase(it);
                        break;
                    }
                }
                deleteProgram = true;
            }
        }
        if (deleteProgram) {
            // A name means something only in its own context: deleting it in another one would
            // delete whatever that context calls by the same name.
            if (!ffgl::GLReleaseAllowed() || owner != platform::CurrentGLContext()) {
                diagnostics::Log(std::string("Program ") + name_ + " left undeleted: its GL context is not current");
            } else if (glIsProgram(name)) {
                glDeleteProgram(name);
            }
        }
        entry_ = nullptr;
    } else if (program_ && ffgl::GLReleaseAllowed() && glIsProgram(program_)) {
        glDeleteProgram(program_);
    }
    DeleteStages();
    program_ = 0;
    locations_.clear();
}

GLint ShaderProgram::LookUp(const char* name) const {
    ffgl::NoteNameLookup();
    return program_ ? glGetUniformLocation(program_, name) : -1;
}

GLint ShaderProgram::Location(const char* name) {
    ffgl::NoteNameLookup();
    if (!program_) return -1;
    auto it = locations_.find(name);
    if (it != locations_.end()) return it->second;
    const GLint location = glGetUniformLocation(program_, name);
    locations_.emplace(name, location);
    return location;
}

void ShaderProgram::SetCompileObserverForTesting(CompileObserver observer) {
    compileObserver.store(observer, std::memory_order_relaxed);
}

size_t ShaderProgram::CachedProgramCount() {
    void* context = platform::CurrentGLContext();
    ProgramCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    size_t n = 0;
    for (const auto& e : cache.entries)
        if (e->context == context) ++n;
    return n;
}

void ShaderProgram::Uniform1f(GLint location, float v) {
    if (location < 0) return;
    if (!entry_ || entry_->values.Changed(location, UniformValues::kFloat, Bits(v), 0)) glUniform1f(location, v);
}

void ShaderProgram::Uniform2f(GLint location, float x, float y) {
    if (location < 0) return;
    if (!entry_ || entry_->values.Changed(location, UniformValues::kVec2, Bits(x), Bits(y)))
        glUniform2f(location, x, y);
}

void ShaderProgram::Uniform1i(GLint location, int v) {
    if (location < 0) return;
    if (!entry_ || entry_->values.Changed(location, UniformValues::kInt, static_cast<std::uint32_t>(v), 0))
        glUniform1i(location, v);
}

void ShaderProgram::SetVec3(const char* name, float x, float y, float z) {
    const GLint location = Location(name);
    if (entry_) entry_->values.Forget(location);
    glUniform3f(location, x, y, z);
}

void ShaderProgram::SetVec4(const char* name, float x, float y, float z, float w) {
    const GLint location = Location(name);
    if (entry_) entry_->values.Forget(location);
    glUniform4f(location, x, y, z, w);
}
