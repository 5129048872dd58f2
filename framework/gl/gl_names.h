// What every owner of a GL name does when it lets the name go. GL hands a deleted name to
// the next object created, so a binding shadow that still held the old name would take the
// new object for bound and skip its bind; the released name is therefore told to the shadow
// of the frame in progress on this thread. A frame's shadow is rebuilt when it begins, so a
// release between frames needs nobody told.
#pragma once

#include <GL/glew.h>

namespace ffgl {

enum class GLNameKind : unsigned char { Program, Framebuffer, Texture, VertexArray };

class ReleasedNameListener {
public:
    virtual void NameReleased(GLNameKind kind, GLuint name) = 0;

protected:
    ~ReleasedNameListener() = default;
};

// The listener of this thread (one frame runs on a thread at a time); null for none.
void ListenForReleasedNames(ReleasedNameListener* listener);
// Stops `listener` if it is this thread's.
void StopListening(const ReleasedNameListener* listener);
// Called by owners for each name they delete (or forget).
void NoteReleased(GLNameKind kind, GLuint name);

// Whether an owner destroyed while still holding a name says so. On by default in debug
// builds; it never calls GL (a destructor may run with any context current, or none).
bool UnreleasedChecks();
void SetUnreleasedChecks(bool on);
// The one line an owner's destructor writes when `name` was never released.
void NoteUnreleased(const char* owner, GLuint name);

}  // namespace ffgl
