#pragma once

// What lets a long run be interrupted: the caller's pause callback, run on
// the calling thread every kPauseNodes node updates or so within long work,
// and the flag that tells the worker the run is being given up.

#include <atomic>
#include <cfenv>
#include <cstdint>
#include <functional>

namespace solver_internal {

// About a tenth to a third of a millisecond of node updates, and some
// milliseconds of the checked ones.
constexpr std::int32_t kPauseNodes = std::int32_t{1} << 18;

struct Interruptions {
    const std::function<void()>* pause = nullptr; // null when nobody asked for pauses
    mutable std::atomic<bool> abandoned{false};

    // Runs the pause callback; the floating-point environment (rounding
    // settings and flags) is that of before the call after it returns. A
    // throw from it gives the run up at once: the worker learns it before
    // the unwinding, which can take a while the first time, has begun.
    void Pause() const {
        if (pause == nullptr)
            return;
        std::fenv_t environment;
        std::fegetenv(&environment);
        try {
            (*pause)();
        } catch (...) {
            abandoned.store(true, std::memory_order_relaxed);
            throw;
        }
        std::fesetenv(&environment);
    }

    // Between two pieces of long work: the calling thread pauses, the worker
    // learns whether the run is being given up. True when it is to stop.
    bool Between(bool caller) const {
        if (caller) {
            Pause();
            return false;
        }
        return abandoned.load(std::memory_order_relaxed);
    }
};

} // namespace solver_internal
