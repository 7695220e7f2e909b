// The one-thread loop: a step, its fault test (and checked replay), then
// what follows every step; settled steps a batch at a time.

#include "core/solver/run.h"

#include "core/fpu.h"
#include "core/solver/kernels.h"

#include <algorithm>
#include <utility>

namespace solver_internal {

double Run::FastStep(double time, const double* old, double* out, long long& progress,
                     ChangeRecord& changes, std::uint16_t control) const {
    const std::int32_t n = s_.in.N;
    const Ext A = s_.A;
    const Scheme& s = s_;
    const Coefficients& k = k_;
    const double newTime = static_cast<double>(static_cast<Ext>(time) + s.dt);
    // A callback may have changed the rounding settings since the last step.
    // MXCSR, which takes a while to read, is read only where the vector
    // kernel may run, and only for a step that computes nodes: on a settled
    // field the read took a quarter of a step's time. The x87 control word
    // comes from the caller, who read it for the step already: each read
    // is a store the next load waits for, and at N = 100 the three reads a
    // step made took 6 % of its time.
    const auto innerKernel = [&] {
        return k.vector != nullptr && n - 1 >= k.vector->minNodes() ? ThreadKernel(k, true, control)
                                                                    : InnerKernel{};
    };
    if (changes.on())
        changes.BeginStep(control);
    if (changes.on() && !changes.Dense()) {
        // Only the blocks whose neighbourhood changed, in pieces of at most
        // kPauseNodes with a pause between them.
        std::int32_t sincePause = 0;
        InnerKernel kernel;
        bool kernelRead = false;
        changes.ForEachActive(1, [&](std::int32_t from, std::int32_t to) {
            if (!kernelRead) {
                kernel = innerKernel();
                kernelRead = true;
            }
            for (std::int32_t lo = from; lo < to;) {
                if (sincePause >= kPauseNodes) {
                    interruptions_.Pause();
                    sincePause = 0;
                }
                const std::int32_t hi = to - lo > kPauseNodes ? lo + kPauseNodes : to;
                StepNodes(s, k, old + lo, out + lo, lo, hi, kernel);
                changes.Record(0, old + lo, out + lo, lo, hi);
                sincePause += hi - lo;
                lo = hi;
            }
        });
        changes.EndStep();
    } else if (k.body) {
        changes.CountEvery(1);
        for (std::int32_t from = 0;;) {
            const std::int32_t to = std::min(n + 1, from + kPauseNodes);
            BodyNodes(*k.body, n, old + from, out + from, from, to);
            from = to;
            if (from > n)
                break;
            interruptions_.Pause();
        }
    } else {
        changes.CountEvery(1);
        const InnerKernel kernel = innerKernel();
        out[0] = FaceNode(k, k.face1, A, old[0], old[1]);
        out[n] = FaceNode(k, k.face2, A, old[n], old[n - 1]);
        const std::int32_t inner = n - 1;
        for (std::int32_t from = 0;;) {
            const std::int32_t count = std::min(kPauseNodes, inner - from);
            InnerNodes(k, A, old + 1 + from, out + 1 + from, count, kernel);
            from += count;
            if (from >= inner)
                break;
            interruptions_.Pause();
        }
    }
    progress = RoundToInteger(static_cast<Ext>(newTime) / s.t1h);
    return newTime;
}

void Run::Recompute(std::int32_t count) {
    ChangeRecord everyNode;
    for (std::int32_t m = 0; m < count; ++m) {
        long long progress;
        time_ = FastStep(time_, current_, next_, progress, everyNode, X87Control());
        std::swap(current_, next_);
    }
}

void Run::Plan(double time, std::int32_t depth, StepPlan& plan) const {
    ClearX87Flags();
    plan.ends = false;
    plan.stalls = false;
    std::int32_t j = 0;
    // The model time goes from step to step through memory alone: the sum
    // in extended precision stored as a double, and that double loaded for
    // the next sum and for the progress value (t / t1h, rounded to an
    // integer). Compiled, the time also went through an SSE register and
    // back in every step, a second wait for a store on the chain.
    double newTime = time;
    while (j < depth) {
        long long progress;
        asm volatile("fldl %[time]\n\t"
                     "faddl %[dt]\n\t"
                     "fstpl %[time]\n\t"
                     "fldt %[t1h]\n\t"
                     "fdivrl %[time]\n\t"
                     "fistpll %[progress]"
                     : [time] "+m"(newTime), [progress] "=m"(progress)
                     : [dt] "m"(s_.dt), [t1h] "m"(s_.t1h)
                     : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)",
                       "st(7)");
        plan.times[j] = newTime;
        plan.progress[j++] = static_cast<std::int32_t>(static_cast<std::uint64_t>(progress));
        const double previous = time;
        time = newTime;
        if (time > s_.in.t1) {
            plan.ends = true;
            break;
        }
        if (!(time > previous)) {
            plan.stalls = true;
            break;
        }
    }
    plan.steps = j;
    plan.time = time;
    plan.status = X87Status();
}

// Once a step has changed no node, every step after it leaves the field as
// it is until a callback changes the rounding settings. Such steps are made
// a batch at a time: their times and progress values first, with one test
// of the flags for the batch, then the calls. A settled step then costs its
// time, its progress value and its calls, and no longer waits for its own
// division to finish before the next begins (some 20 ns a step before).
bool Run::Steps(long long limit) {
    double t = time_;
    double* cur = current_;
    double* nxt = next_;
    bool ended = false;
    constexpr std::int32_t kSettledBatch = 64;
    std::int32_t settledProgress[kSettledBatch];
    double settledTimes[kSettledBatch];
    // Steps to make one by one, each with its own test of the flags, before
    // the next batch: the steps of a batch whose flags went up, so that the
    // first fault is named as ever.
    long long single = 0;
    while (limit > 0) {
        const std::uint16_t control = X87Control();
        if (single == 0 && changes_.on() && changes_.Settled(control)) {
            StepPlan plan;
            plan.progress = settledProgress;
            plan.times = settledTimes;
            Plan(t, static_cast<std::int32_t>(std::min<long long>(limit, kSettledBatch)), plan);
            if ((plan.status & kX87Faults) != 0) {
                ClearFpFaults();
                single = plan.steps;
                continue;
            }
            for (std::int32_t j = 0; j < plan.steps; ++j) {
                // Both arrays hold the settled field; they change places as
                // after any step.
                std::swap(cur, nxt);
                t = settledTimes[j];
                --limit;
                ended = AfterStep(settledProgress[j], t, cur);
                if (ended)
                    break;
                // Later steps of the batch were planned under the settings
                // of before the call.
                if (X87Control() != control)
                    break;
            }
            if (ended)
                break;
            continue;
        }
        if (single > 0)
            --single;
        --limit;
        long long progress = 0;
        double newTime = FastStep(t, cur, nxt, progress, changes_, control);
        Settle(newTime);
        if (X87FaultRaised()) {
            // Replay the step from its saved start, every operation checked,
            // to name the first fault. (Flags left by the caller's own work
            // in onStep land here too; the replay then finds no fault, and
            // the next step computes every node again.)
            ClearFpFaults();
            newTime = CheckedStep(t, cur, nxt, progress);
            changes_.MarkAll();
        }
        std::swap(cur, nxt);
        t = newTime;
        ended = AfterStep(static_cast<std::int32_t>(static_cast<std::uint64_t>(progress)), t, cur);
        if (ended)
            break;
    }
    time_ = t;
    current_ = cur;
    next_ = nxt;
    return ended;
}

} // namespace solver_internal
