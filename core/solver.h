#pragma once

// The explicit finite-difference scheme for a plate heated or cooled by a fluid
// on each face. Every expression is evaluated in 80-bit extended precision and
// rounded to double only where it is stored (dx, dt, time, T[i]). Every new
// node value of a step is computed from the previous step's values.
//
// onStep(position) is called after every step with round(time / (t1 / 100)),
// ties to even, low 32 bits. Faults (division by zero, invalid operation,
// overflow) end the calculation with an AppError carrying the first fault's
// message; so do an impossible array size and a step that does not advance
// the model time.
//
// On a large plate a long run shares the nodes with a worker thread, with
// the same results, progress values and messages to the bit. onStep is
// called on the calling thread only, once a step and in order, though a few
// dozen steps at a time; it may run an event loop, start another
// calculation or throw, which ends this one and its worker.

#include "core/sheet.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

using StepCallback = std::function<void(std::int32_t position)>;

std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep);

// The node values of a running calculation and the model time they belong to.
// The values are valid only during the call.
using SnapshotObserver = std::function<void(double time, std::span<const double> T)>;

// The same calculation, with the same results, progress calls and messages,
// that also shows onSnapshot the field as it goes: the starting field at time
// 0, then after the progress call of every step whose position differs from
// that of the last snapshot (so about a hundred times a run), and always after
// the progress call of the last step, whose field is the result to the bit.
// Times increase from one snapshot to the next. When two threads share the
// run, the snapshots come at the end of a block of steps (up to a few dozen),
// after its progress calls, whenever a position of the block differs from the
// last snapshot's. onSnapshot may throw, which ends the calculation.
std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep,
                                              const SnapshotObserver& onSnapshot);

// Called on the calling thread within work that would otherwise run long
// without a progress call: filling the node arrays, and a step or a block of
// steps of over some quarter of a million node updates, every that many
// updates (a fraction of a millisecond). It may let window events through,
// start another calculation or throw, which ends this one and its worker
// within as long; the rounding settings and the fault flags are put back as
// they were after it returns, so what it computes never counts as a fault
// of the step.
using PauseCallback = std::function<void()>;

// What a run computes, counted on the calling thread as it goes, so that a
// progress call sees the count up to its step. A step computes only the
// nodes whose neighbourhood changed in the step before, so a run's cost
// follows its heat (few nodes early on a large plate, none once the field
// has settled): what those who estimate the time left need to know.
struct ChangeStats {
    // Blocks of 64 nodes computed, once for every step that computes them
    // (the last, short block of a plate counts as one).
    long long computedBlocks = 0;
    // On two threads, the node updates computed in each thread's part of
    // the blocks of steps (the calling thread's first), ghost nodes left out.
    long long sharedUpdates[2] = {0, 0};
};

// snapshotNow, when given, asks for one more snapshot: set to true (from
// onStep or onPause, on the calling thread), it makes the snapshot after the
// next step (on two threads, the next block of steps) come whatever that
// step's position, and the solver sets it back to false when it shows it.
// Such a snapshot comes only at a position equal to that of the snapshot
// before it (a position that has moved on gives one anyway), so the snapshots
// without a request stay exactly those above: a caller can tell them apart
// by the last position onStep gave before each snapshot, which differs from
// that of the snapshot before it, besides the first and the last one.
//
// work, when given, counts what the run computes (ChangeStats) as it goes.
std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep,
                                              const SnapshotObserver& onSnapshot,
                                              const PauseCallback& onPause,
                                              bool* snapshotNow = nullptr,
                                              ChangeStats* work = nullptr);
