#pragma once

// Ctrl-C (SIGINT) and SIGTERM during a batch run end it cleanly instead of
// killing the process where it stands. The handler only notes the signal;
// the run looks at the note where stopping leaves nothing half done (after a
// step of the calculation, at its pauses within long steps, before a row of
// a table or a line of the report) and unwinds from there with Interrupted:
// the progress line is cleared, a file being saved is dropped and the old
// one stays (the safe write), standard output ends at the end of a line, and
// the exit status is 128 + the signal (130, 143). The handler is set for one
// signal only: a second Ctrl-C ends the process at once, should a reader
// of standard output hold the run up.

#include <cstdint>

// Thrown where the run looks at a noted signal. Not an AppError: it shows
// no message.
struct Interrupted {
    int signal = 0;
};

class InterruptionHandlers {
public:
    // Notes SIGINT and SIGTERM from now on (and forgets any noted before).
    InterruptionHandlers();
    // Puts the previous handlers back.
    ~InterruptionHandlers();
    InterruptionHandlers(const InterruptionHandlers&) = delete;
    InterruptionHandlers& operator=(const InterruptionHandlers&) = delete;
};

// The signal noted, 0 when none; a load of one atomic, so it may be asked
// after every step.
int NotedSignal();

// Throws Interrupted when a signal has been noted.
void ThrowIfInterrupted();
