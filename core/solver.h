#pragma once

// The explicit finite-difference scheme for a plate heated or cooled by a fluid
// on each face. Every expression is evaluated in 80-bit extended precision and
// rounded to double only where it is stored (dx, dt, time, T[i]). Every new
// node value of a step is computed from the previous step's values.
//
// One call runs a calculation: options in, an observer told where the run is
// as it goes, a result with the field and what the run cost. Faults (division
// by zero, invalid operation, overflow) end the calculation with an AppError
// carrying the first fault's message; so do an impossible array size and a
// step that does not advance the model time.
//
// On a large plate a long run shares the nodes with a worker thread, with
// the same results, progress calls, snapshots and messages to the bit. The
// observer is called on the calling thread only, once a step and in order,
// though on two threads a few dozen steps at a time; it may run an event
// loop, start another calculation or throw, which ends this one and its
// worker. docs/solver.md shows the way from this call to the kernels.

#include "core/sheet.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// ---- Options ---------------------------------------------------------------

struct RunOptions {
    // The most threads that compute the nodes: 2 lets a long run on a large
    // plate share them with a worker where a second core is free; 1 keeps
    // the run on the calling thread (a sweep that already fills every core).
    int threads = 2;
};

// ---- Observer --------------------------------------------------------------

// Where a run is, after a step.
struct RunProgress {
    // round(time / (t1 / 100)), ties to even, low 32 bits: the percent of
    // the duration reached, as the progress bar takes it.
    std::int32_t position = 0;
    long long steps = 0; // steps made
    double time = 0;     // the model time they reached
    // The work done so far, in units of what a step costs besides its
    // nodes (as much as a few dozen node updates): one for each step and
    // one for each block of nodes it computed. A step computes only the
    // nodes whose neighbourhood changed in the step before, so a run's
    // cost follows its heat: few nodes early on a large plate, none once
    // the field has settled; what those who estimate the time left need.
    long long work = 0;
    // The most work one step can take: every node computed.
    long long mostWorkPerStep = 0;
};

// The node values of a running calculation and the model time they belong
// to. The values are valid only during the call.
struct RunSnapshot {
    double time = 0;
    std::span<const double> T;
    // Whether it came because RunControl asked for it: then it stands at the
    // position of the snapshot before it. The others come by themselves.
    bool requested = false;
};

// Asks a running calculation for things from within its callbacks, on the
// calling thread.
class RunControl {
public:
    // Asks for one more snapshot: asked in a progress call, right after it
    // (on two threads, at the end of its round); asked in a pause, after the
    // step or round it interrupts. It comes whatever the position, and the
    // snapshots that come by themselves stay exactly where they are.
    void RequestSnapshot() { snapshot_ = true; }
    // Whether a request is still to be answered.
    bool SnapshotRequested() const { return snapshot_; }
    // For the run: takes the request, answered.
    bool TakeSnapshotRequest() {
        const bool asked = snapshot_;
        snapshot_ = false;
        return asked;
    }

private:
    bool snapshot_ = false;
};

struct RunObserver {
    // After every step, with where the run is.
    std::function<void(const RunProgress&)> onStep;
    // The starting field at time 0, then after the progress call of every
    // step whose position differs from that of the last snapshot (so about a
    // hundred times a run), where RunControl asked for one, and always after
    // the progress call of the last step,
    // whose field is the result to the bit. Times increase from one snapshot
    // to the next. When two threads share the run, the snapshots come at the end
    // of a round of steps (up to a few dozen), after its progress calls,
    // whenever a position of the round differs from the last snapshot's.
    std::function<void(const RunSnapshot&)> onSnapshot;
    // Within work that would otherwise run long without a progress call:
    // filling the node arrays, and a step or a round of steps of over some
    // quarter of a million node updates, every that many updates (a fraction
    // of a millisecond). It may let window events through, start another
    // calculation or throw, which ends this one and its worker within as
    // long; the rounding settings and the fault flags are put back as they
    // were after it returns, so what it computes never counts as a fault of
    // the step.
    std::function<void()> onPause;
};

// ---- Result ----------------------------------------------------------------

struct RunResult {
    std::vector<double> T; // the field after the last step, N + 1 values
    long long steps = 0;
    double endTime = 0; // the model time of the last step, past t1
    long long work = 0; // as RunProgress counts it
};

RunResult Calculate(const TInputData& input, const RunOptions& options, const RunObserver& observer,
                    RunControl* control = nullptr);

// The field after t1, calling onStep(position) after every step with the
// position RunProgress describes: Calculate with default options and no
// other calls. (The time step itself: core/time_step.h.)
using StepCallback = std::function<void(std::int32_t position)>;
std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep);
