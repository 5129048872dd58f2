#include "tools/ffrender/interrupt.h"

#include <atomic>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#endif

namespace ffrender {
namespace {

// Written from a signal handler (or Windows' handler thread) and read by the render thread:
// only a lock-free atomic is safe in both places.
std::atomic<int> g_request{0};
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt flag must be lock-free");

#ifdef _WIN32

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_request.store(event == CTRL_C_EVENT ? 1 : 2);
    return TRUE;
}

#else

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction g_previous[2];

void OnSignal(int signal) { g_request.store(signal); }

#endif

}  // namespace

#ifdef _WIN32

InterruptWatch::InterruptWatch() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
InterruptWatch::~InterruptWatch() { SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

std::string InterruptName() {
    switch (g_request.load()) {
        case 0: return std::string();
        case 1: return "Ctrl+C";
        default: return "Ctrl+Break";
    }
}

#else

InterruptWatch::InterruptWatch() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Reads from ffmpeg and waits on the writer go on as if nothing happened. The first signal
    // stops the render in order; a second one, from someone who will not wait, ends us at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

InterruptWatch::~InterruptWatch() {
    for (size_t i = 0; i < 2; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

std::string InterruptName() {
    switch (g_request.load()) {
        case 0: return std::string();
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "a signal";
    }
}

#endif

bool Interrupted() { return g_request.load() != 0; }

}  // namespace ffrender
