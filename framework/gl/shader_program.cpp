/*
 * Compiles and links vertex and fragment texts into GL programs and shares them through a
 * mutex-guarded, process-wide cache. Compile gives up whatever the instance held, then joins a
 * matching cache entry or builds a program and adds an entry; Release drops one reference, and the
 * last one erases the entry and deletes the program. An entry also carries the table of values
 * last sent to its program, which the Uniform methods consult to skip repeats. These methods need
 * the program's own context to be current, and the Uniform methods also need the program in use.
 */
#include "framework/gl/shader_program.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "diagnostics/log/failures.h"
#include "diagnostics/log/log_output.h"
#include "ffgl/platform/gl_loader.h"
#include "ffgl/platform/platform.h"
#include "framework/gl/gl_names.h"

// What this process last sent to each uniform location of one GL program. Locations past the
// table are always sent.
struct UniformValues {
    // kNone is zero, so a zero-filled table starts with no value known and the first send to a
    // location goes through.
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
        // The kind is compared as well as the bits: float 0.0 and int 0 are both all zero bits,
        // yet after Uniform1f(3, 0.0f) a call of Uniform1i(3, 0) is still sent.
        if (slot.kind == kind && slot.bits[0] == a && slot.bits[1] == b) return false;
        slot = {{a, b}, kind};
        return true;
    }
    void Forget(GLint location) {
        if (location >= 0 && location < kSlots) slots[location].kind = kNone;
    }
};

// A program shared by the instances of one context. The cache mutex guards references; values is
// used without it, which relies on a context being current on one thread at a time.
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

// Goes through memcpy because reading a float through an integer pointer is undefined. Comparing
// bits makes a NaN equal to itself, while 0.0 and -0.0 (0x80000000) count as different.
std::uint32_t Bits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The separator keeps the boundary in the key: "ab" with "c" and "a" with "bc" would otherwise
// both give "abc".
std::string CacheKey(const char* vertex, const char* fragment) {
    std::string key = vertex;
    key += '\x01';
    key += fragment;
    return key;
}

const char* StageName(GLenum stage) { return stage == GL_VERTEX_SHADER ? "Vertex" : "Fragment"; }

std::string InfoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return {};
    // GL's length counts the terminating null, so the log "error" reports 6; the buffer takes all
    // 6 and the loop below trims it to 5.
    std::string log(static_cast<size_t>(length), '\0');
    if (isProgram)
        glGetProgramInfoLog(object, length, nullptr, &log[0]);
    else
        glGetShaderInfoLog(object, length, nullptr, &log[0]);
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

}  // namespace

// Stores the shader name in out before compiling, so after a failed compile the caller still holds
// it and DeleteStages can delete it.
bool ShaderProgram::CompileStage(GLenum stage, const char* source, GLuint* out) {
    GLuint shader = glCreateShader(stage);
    if (!shader) return false;
    *out = shader;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        diagnostics::Report(diagnostics::Failure::ShaderStage, {StageName(stage), InfoLog(shader, false)});
        return false;
    }
    return true;
}

// Where GL release is not allowed, the names are only zeroed. Detaching needs program_, so callers
// run this before they clear it.
void ShaderProgram::DeleteStages() {
    for (GLuint* s : {&vertexShader_, &fragmentShader_}) {
        if (*s) {
            if (ffgl::GLReleaseAllowed()) {
                if (program_) glDetachShader(program_, *s);
                glDeleteShader(*s);
            }
            *s = 0;
        }
    }
}

bool ShaderProgram::Compile(const char* vertex, const char* fragment) {
    if (!vertex || !*vertex || !fragment || !*fragment) return false;
    if (const CompileObserver observer = compileObserver.load(std::memory_order_relaxed)) observer(vertex, fragment);
    // Empty texts were turned away above with the held program intact; from here on a failure
    // leaves the instance empty. If this gives up the last reference, even the same source is
    // compiled again.
    Release();

    std::string key = CacheKey(vertex, fragment);
    void* context = platform::CurrentGLContext();
    ProgramCache& cache = Cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (auto& e : cache.entries) {
            // The context is tested before glIsProgram, because GL can be asked about a name only
            // in the name's own context. An entry whose name is no longer a program is passed
            // over, and a new entry is added beside it.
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
    bool ok = CompileStage(GL_VERTEX_SHADER, vertex, &vertexShader_) &&
              CompileStage(GL_FRAGMENT_SHADER, fragment, &fragmentShader_);
    if (ok) {
        program_ = glCreateProgram();
        ok = program_ != 0;
    }
    if (ok) {
        glAttachShader(program_, vertexShader_);
        glAttachShader(program_, fragmentShader_);
        glLinkProgram(program_);
        GLint linked = GL_FALSE;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            diagnostics::Report(diagnostics::Failure::ShaderStage, {StageName(GL_FRAGMENT_SHADER), InfoLog(program_, true)});
            ok = false;
        }
    }
    if (!ok) {
        DeleteStages();
        if (program_) glDeleteProgram(program_);
        program_ = 0;
        diagnostics::Report(diagnostics::Failure::ProgramLink, {name_});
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
    // A second search would find nothing new: entries match only within one context, and that
    // context is current on this thread.
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.push_back(std::move(entry));
    return true;
}

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept {
    if (this != &other) {
        // Assigning over a held program would lose its reference: the caller releases first.
        if (program_) ffgl::NoteUnreleased("ShaderProgram", program_);
        TakeFrom(other);
    }
    return *this;
}

ShaderProgram::~ShaderProgram() {
    if (program_) ffgl::NoteUnreleased("ShaderProgram", program_);
}

// The source keeps its reporting name. A moved-from map has unspecified contents, hence the
// explicit clear.
void ShaderProgram::TakeFrom(ShaderProgram& other) noexcept {
    vertexShader_ = other.vertexShader_;
    fragmentShader_ = other.fragmentShader_;
    program_ = other.program_;
    locations_ = std::move(other.locations_);
    entry_ = other.entry_;
    name_ = other.name_;
    other.vertexShader_ = 0;
    other.fragmentShader_ = 0;
    other.program_ = 0;
    other.locations_.clear();
    other.entry_ = nullptr;
}

void ShaderProgram::Release() {
    if (entry_) {
        ProgramCache& cache = Cache();
        bool deleteProgram = false;
        // Copied out now because erasing the entry below destroys it; the GL calls then run after
        // the lock is dropped.
        GLuint name = entry_->program;
        void* owner = entry_->context;
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            // With two instances, the first Release goes from 2 to 1 and deletes nothing; the
            // second reaches 0 and removes the entry.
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
                diagnostics::Report(diagnostics::Failure::ProgramLeftUndeleted, {name_});
            } else {
                ffgl::NoteReleased(ffgl::GLNameKind::Program, name);
                if (glIsProgram(name)) glDeleteProgram(name);
            }
        }
        entry_ = nullptr;
    } else if (program_ && ffgl::GLReleaseAllowed() && glIsProgram(program_)) {
        ffgl::NoteReleased(ffgl::GLNameKind::Program, program_);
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
    // A result of -1 is stored too, so a name the program lacks costs one GL query, not one per
    // call.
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
    // Changed notes the value before GL gets it, so with another program in use this one would
    // miss the value and later equal calls would be skipped.
    if (!entry_ || entry_->values.Changed(location, UniformValues::kFloat, Bits(v), 0)) glUniform1f(location, v);
}

void ShaderProgram::Uniform2f(GLint location, float x, float y) {
    if (location < 0) return;
    if (!entry_ || entry_->values.Changed(location, UniformValues::kVec2, Bits(x), Bits(y)))
        glUniform2f(location, x, y);
}

void ShaderProgram::Uniform1i(GLint location, int v) {
    if (location < 0) return;
    // The cast keeps different ints different: -1 becomes 0xFFFFFFFF.
    if (!entry_ || entry_->values.Changed(location, UniformValues::kInt, static_cast<std::uint32_t>(v), 0))
        glUniform1i(location, v);
}
