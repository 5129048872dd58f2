/*
 * Keeps one listener pointer per thread and hands it the GL names that owners release, and reports
 * names never released while that check is on.
 */
#include "framework/gl/gl_names.h"

#include <atomic>
#include <string>

#include "diagnostics/log/failures.h"

namespace ffgl {

namespace {
thread_local ReleasedNameListener* tListener = nullptr;

#ifdef NDEBUG
std::atomic<bool> unreleasedChecks{false};
#else
std::atomic<bool> unreleasedChecks{true};
#endif
}  // namespace

void ListenForReleasedNames(ReleasedNameListener* listener) { tListener = listener; }

void StopListening(const ReleasedNameListener* listener) {
    // The comparison keeps a frame state that is destroyed late from detaching another that has
    // since registered on this thread.
    if (tListener == listener) tListener = nullptr;
}

void NoteReleased(GLNameKind kind, GLuint name) {
    if (tListener && name) tListener->NameReleased(kind, name);
}

bool UnreleasedChecks() { return unreleasedChecks.load(std::memory_order_relaxed); }
void SetUnreleasedChecks(bool on) { unreleasedChecks.store(on, std::memory_order_relaxed); }

void NoteUnreleased(const char* owner, GLuint name) {
    if (UnreleasedChecks()) diagnostics::Report(diagnostics::Failure::OwnerNotReleased, {owner, std::to_string(name)});
}

}  // namespace ffgl
