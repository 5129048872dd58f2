// Ctrl+C and termination requests during a render. The handler only raises a flag; the render
// loop looks at it between frames and stops, so the files written so far are finished (or
// removed) by the ordinary code paths instead of being cut off mid-write.
#pragma once

#include <string>

namespace ffrender {

// Installs the handlers (SIGINT and SIGTERM; on Windows a console handler for Ctrl+C and
// Ctrl+Break) for its lifetime, then puts back the ones it found.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
};

bool Interrupted();
// What asked us to stop ("SIGINT", "SIGTERM", "Ctrl+C", "Ctrl+Break"); "" when nothing did.
std::string InterruptName();

}  // namespace ffrender
