#pragma once

// One calculation as an object: the scheme and its coefficients, the field
// (two arrays and the model time), the caller's observer and control, the
// snapshots and the record of changed nodes. Its loops are its methods: the
// one-thread loop (one_thread.cpp), the rounds of steps on two threads
// (two_threads.cpp, RunShared) and the checked replay that names a
// step's first fault (checked_replay.cpp). Whatever loop made a step,
// AfterStep does what follows it. docs/solver.md draws the whole.

#include "core/error.h"
#include "core/solver.h"
#include "core/solver/change_record.h"
#include "core/solver/interruptions.h"
#include "core/solver/scheme.h"
#include "core/solver/tuning.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace solver_internal {

class SharedRun;

// How the caller hears of the steps: the whole RunProgress, or the position
// alone (the specified call, whose callback costs a settled step a fifth of
// its time if it has to be adapted).
struct StepCalls {
    const std::function<void(const RunProgress&)>* progress = nullptr;
    const std::function<void(std::int32_t)>* position = nullptr;
};

// The time and progress values of the coming steps. They do not depend on
// the nodes, so they are known before the nodes are computed, and so is
// where the run ends (time past t1) or stalls: the plan ends there.
struct StepPlan {
    std::int32_t* progress = nullptr; // room for the most steps asked for
    double* times = nullptr;          // room for as many
    std::int32_t steps = 0;
    double time = 0; // after the plan's steps
    bool ends = false;
    bool stalls = false;
    std::uint16_t status = 0; // the x87 flags their computation raised
};

class Run {
public:
    // Checks the node count, reserves the arrays and derives the scheme, in
    // that order, so that the first of these faults is the one reported.
    Run(const TInputData& input, const Tuning& tuning, int threads, StepCalls calls,
        const RunObserver& observer, RunControl* control);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Runs to t1 and hands the field over. `counters`, where not null, gets
    // what the paths did, also when the run throws.
    RunResult Go(solver_tuning::Counters* counters);

private:
    friend bool RunShared(Run& run);
    friend class SharedRun;

    // The one-thread loop from the field as it stands, at most `limit` steps;
    // true when the model time has passed t1.
    bool Steps(long long limit);
    // One step from `time` and the values in `old` into `out`, with the held
    // coefficients; the fault flags are tested by the caller. Returns the
    // new time, its progress value in `progress`. `changes`, when on, has
    // the step compute only the blocks it must. `control` is the x87
    // control word the step runs under, read by the caller.
    double FastStep(double time, const double* old, double* out, long long& progress,
                    ChangeRecord& changes, std::uint16_t control) const;
    // `count` steps with every node computed, from current_ and time_, the
    // arrays swapped after each, with no call: the steps a round made before
    // a progress call changed the rounding settings, made again.
    void Recompute(std::int32_t count);
    // The same step again, every operation checked in the order time, node
    // 0, node N, inner nodes ascending, then the progress value. Throws the
    // first fault. Returns the new time.
    double CheckedStep(double time, const double* old, double* out, long long& progress) const;
    // Plans at most `depth` steps from `time`, with the x87 flags cleared
    // first.
    void Plan(double time, std::int32_t depth, StepPlan& plan) const;

    // What follows a step, whichever loop made it: the step counted, the
    // progress call, the end test, the snapshot where `field` (the new
    // values) is at hand, the stall test. True when the run has ended.
    bool AfterStep(std::int32_t position, double time, const double* field);
    // The snapshot of a step whose field is at hand, once one is due.
    void SnapshotAfter(std::int32_t position, bool ended, double time, const double* field);
    // The starting field, at time 0.
    void FirstSnapshot();
    void Show(double time, const double* field, bool requested);
    // The node arrays filled with the starting temperature on this thread.
    void FillHere();

    Scheme s_;
    Coefficients k_;
    const Tuning& tuning_;
    bool mayShare_ = false;
    std::size_t size_ = 0; // N + 1 nodes

    // The field: every step writes its new values into the other of two
    // arrays, so the previous step's values stay whole until the step is
    // complete; the one that holds the last step's values is the result.
    std::vector<double> T_;
    std::vector<double> spare_;
    double* current_ = nullptr;
    double* next_ = nullptr;
    double time_ = 0; // of the values in current_

    StepCalls calls_;
    const std::function<void(const RunSnapshot&)>* onSnapshot_ = nullptr;
    RunControl* control_ = nullptr;
    RunProgress progress_;
    std::int32_t lastShown_ = 0; // the position of the last snapshot
    Interruptions interruptions_;
    ChangeRecord changes_;
};

// Inline: a settled step costs little more than this, some 12 ns, and a
// call of its own added a tenth to it.
inline bool Run::AfterStep(std::int32_t position, double time, const double* field) {
    const double previous = progress_.time;
    progress_.position = position;
    ++progress_.steps;
    progress_.time = time;
    progress_.work = progress_.steps + changes_.computedBlocks();
    if (calls_.position != nullptr)
        (*calls_.position)(position);
    else if (calls_.progress != nullptr)
        (*calls_.progress)(progress_);
    const bool ended = time > s_.in.t1;
    // A snapshot when the position has moved on since the last one, after
    // the last step, and when the caller asks for one.
    if (field != nullptr && onSnapshot_ != nullptr &&
        (position != lastShown_ || ended || (control_ != nullptr && control_->SnapshotRequested())))
        SnapshotAfter(position, ended, time, field);
    if (ended)
        return true;
    if (!(time > previous))
        Fail(messages::kTimeStalled);
    return false;
}

} // namespace solver_internal
