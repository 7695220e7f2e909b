#include "cli/interruption.h"

#include <atomic>
#include <csignal>

#include <signal.h>

namespace {

// Set by the handler, which may run on any thread (the solver's worker
// too): an atomic that never takes a lock is safe in a handler.
std::atomic<int> gNoted{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction gPreviousInt;
struct sigaction gPreviousTerm;

extern "C" void NoteSignal(int signal) {
    gNoted.store(signal, std::memory_order_relaxed);
}

void Install(int signal, struct sigaction* previous) {
    sigaction(signal, nullptr, previous);
    if (previous->sa_handler == SIG_IGN) {
        return; // started to ignore it (in the background of a script): keep to that
    }
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read from a terminal waiting for the data file returns
    // and looks at the note. SA_RESETHAND: the second signal is not caught.
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
}

} // namespace

InterruptionHandlers::InterruptionHandlers() {
    gNoted.store(0, std::memory_order_relaxed);
    Install(SIGINT, &gPreviousInt);
    Install(SIGTERM, &gPreviousTerm);
}

InterruptionHandlers::~InterruptionHandlers() {
    sigaction(SIGINT, &gPreviousInt, nullptr);
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
}

int NotedSignal() {
    return gNoted.load(std::memory_order_relaxed);
}

void ThrowIfInterrupted() {
    if (const int signal = NotedSignal()) {
        throw Interrupted{signal};
    }
}
