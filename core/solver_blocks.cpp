#include "core/solver_blocks.h"

#include "core/error.h"
#include "core/solver_threads.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

namespace solver_steps {

namespace {

// Waits for the worker's task, pausing now and then while it lasts.
std::uint16_t AwaitWorker(WorkerThread& worker, const Interruptions& run) {
    if (run.pause == nullptr)
        return worker.Wait();
    constexpr std::chrono::microseconds kPauseWait(250);
    std::uint16_t status = 0;
    while (!worker.WaitFor(kPauseWait, status))
        run.Pause();
    return status;
}

// Deeper blocks than this gain nothing and only cost ghost nodes.
constexpr std::int32_t kMaxBlockSteps = 1 << 16;
// The progress calls of a block come after it, all at once: a block of at
// most this many node updates (some 6 ms on two cores) keeps them, and the
// window events they let through, coming on a plate of any size.
constexpr long long kMaxBlockUpdates = 1 << 23;

// `steps` steps of the nodes [lo, hi) from the block's start values `cur`
// into `nxt`. Step j computes those nodes and (steps - j) more on each side
// where the plate goes on, from the values of step j - 1 in a buffer; the
// first step reads `cur`, and the last one writes only [lo, hi), straight
// into `nxt`. Every value is the one-thread value: each is computed by the
// same formula from the same previous values. buffer[0] and buffer[1] hold
// node `base` at index 0. With `changes`, the nodes of the last step that
// differ from the step before are marked in the record of `share`.
void ComputePiece(const Scheme& s, const Coefficients& k, double* const buffer[2],
                  std::int32_t base, std::int32_t lo, std::int32_t hi, const double* cur,
                  double* nxt, std::int32_t steps, InnerKernel kernel, ChangedBlocks* changes,
                  int share) {
    const std::int32_t end = s.in.N + 1;
    for (std::int32_t j = 1; j <= steps; ++j) {
        const std::int32_t reach = steps - j;
        const std::int32_t from = std::max(0, lo - reach);
        const std::int32_t to = std::min(end, hi + reach);
        const double* old = j == 1 ? cur + from : buffer[(j - 1) & 1] + (from - base);
        double* out = j == steps ? nxt + from : buffer[j & 1] + (from - base);
        StepNodes(s, k, old, out, from, to, kernel);
    }
    if (changes != nullptr) {
        const double* old = steps == 1 ? cur + lo : buffer[(steps - 1) & 1] + (lo - base);
        changes->Record(share, old, nxt + lo, lo, hi);
    }
}

// A share of the nodes, [lo, hi), computed a block at a time in pieces of at
// most a chunk's nodes: a piece and its extra nodes stay in the core's cache
// through the block's steps, where a sweep over a long share would bring
// every node in from memory at every step.
struct Share {
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    std::int32_t pieces = 1;
    std::int32_t depth = 0; // the most extra nodes a piece needs on a side
    std::int32_t piece = 1; // the most nodes of a piece (the buffers hold them)
    std::unique_ptr<double[]> buffer[2];

    void Allocate(std::int32_t from, std::int32_t to, std::int32_t end, std::int32_t blockSteps,
                  std::int32_t chunk) {
        lo = from;
        hi = to;
        const std::int32_t nodes = to - from;
        pieces = nodes / chunk + (nodes % chunk != 0);
        // No step of a block looks further than the plate goes.
        depth = std::min(blockSteps, end);
        piece = std::max(nodes / pieces + (nodes % pieces != 0), std::int32_t{1});
        // With the record of changed blocks a thread may take more than its
        // share: room for a chunk's nodes (or the whole plate) keeps such a
        // part in one piece. Split in two, a part of 505 nodes at N = 1000
        // computed the ghost nodes of two pieces, some 10 % more work.
        piece = std::max(piece, std::min(chunk, end));
        const auto size = static_cast<std::size_t>(piece) + 2 * static_cast<std::size_t>(depth);
        for (auto& b : buffer)
            b = std::make_unique_for_overwrite<double[]>(size);
    }
};

// Between pieces, every kPauseNodes node updates or so, the run's
// interruptions: the calling thread pauses, the worker gives up once the run
// is abandoned. With the record of changed blocks, the thread takes the
// nodes [from, to) instead of its share's: the stretches to compute are
// halved between the threads wherever the heat is, in pieces no larger
// than the share's buffers hold.
void ComputeShare(const Scheme& s, const Coefficients& k, const Share& share, std::int32_t from,
                  std::int32_t to, const double* cur, double* nxt, std::int32_t steps,
                  const Interruptions& run, bool caller, ChangedBlocks& changes, int index) {
    double* const buffer[2] = {share.buffer[0].get(), share.buffer[1].get()};
    // Read once for the share: no callback runs within it, and a pause
    // between its pieces leaves the rounding settings as they were.
    const InnerKernel kernel = ThreadKernel(k, caller);
    long long sincePause = 0;
    if (!changes.on()) {
        const long long nodes = share.hi - share.lo;
        for (std::int32_t p = 0; p < share.pieces; ++p) {
            const auto lo = static_cast<std::int32_t>(share.lo + nodes * p / share.pieces);
            const auto hi = static_cast<std::int32_t>(share.lo + nodes * (p + 1) / share.pieces);
            ComputePiece(s, k, buffer, lo - share.depth, lo, hi, cur, nxt, steps, kernel, nullptr,
                         index);
            sincePause += static_cast<long long>(hi - lo) * steps;
            if (p + 1 < share.pieces && sincePause >= kPauseNodes) {
                sincePause = 0;
                if (run.Between(caller))
                    return;
            }
        }
        return;
    }
    // Only the stretches the record asks for, in pieces of at most
    // share.piece nodes; the nodes between them keep their values through
    // the block, and are copied into `nxt`. A copied node counts as one
    // update towards the next pause.
    const auto between = [&](long long work) {
        sincePause += work;
        if (sincePause < kPauseNodes)
            return false;
        sincePause = 0;
        return run.Between(caller);
    };
    const auto copy = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t lo = from; lo < to;) {
            const std::int32_t hi = to - lo > kPauseNodes ? lo + kPauseNodes : to;
            std::memcpy(nxt + lo, cur + lo, static_cast<std::size_t>(hi - lo) * sizeof(double));
            if (between(hi - lo))
                return true;
            lo = hi;
        }
        return false;
    };
    // Where the arrays are known to agree, only the nodes the last block
    // computed: copying the whole rest of the plate every block took most
    // of an early run's time at N = 10^5.
    const std::int32_t* before = changes.previousRuns();
    std::int32_t next = 0;
    const auto keep = [&](std::int32_t from, std::int32_t to) {
        if (!changes.previousKnown())
            return copy(from, to);
        for (; next < changes.previousRunCount(); ++next) {
            if (before[2 * next + 1] <= from)
                continue;
            if (before[2 * next] >= to)
                break;
            if (copy(std::max(from, before[2 * next]), std::min(to, before[2 * next + 1])))
                return true;
            if (before[2 * next + 1] > to)
                break;
        }
        return false;
    };
    const std::int32_t* runs = changes.runs();
    std::int32_t done = from;
    for (std::int32_t r = 0; r < changes.runCount(); ++r) {
        const std::int32_t first = std::max(runs[2 * r], from);
        const std::int32_t last = std::min(runs[2 * r + 1], to);
        if (first >= last)
            continue;
        if (keep(done, first))
            return;
        const long long nodes = last - first;
        const auto pieces = static_cast<std::int32_t>((nodes + share.piece - 1) / share.piece);
        for (std::int32_t p = 0; p < pieces; ++p) {
            const auto lo = static_cast<std::int32_t>(first + nodes * p / pieces);
            const auto hi = static_cast<std::int32_t>(first + nodes * (p + 1) / pieces);
            ComputePiece(s, k, buffer, lo - share.depth, lo, hi, cur, nxt, steps, kernel, &changes,
                         index);
            changes.CountShared(index, static_cast<long long>(hi - lo) * steps);
            if (between(static_cast<long long>(hi - lo) * steps))
                return;
        }
        done = last;
    }
    keep(done, to);
}

struct BlockJob {
    const Scheme* s = nullptr;
    const Coefficients* k = nullptr;
    const Share* share = nullptr;
    std::int32_t from = 0; // the nodes the worker takes, with the record
    std::int32_t to = 0;
    const Interruptions* run = nullptr;
    ChangedBlocks* changes = nullptr;
    const double* cur = nullptr;
    double* nxt = nullptr;
    std::int32_t steps = 0;
};

void RunBlockJob(void* context) noexcept {
    const BlockJob& job = *static_cast<const BlockJob*>(context);
    ComputeShare(*job.s, *job.k, *job.share, job.from, job.to, job.cur, job.nxt, job.steps,
                 *job.run, false, *job.changes, 1);
}

struct FillJob {
    std::vector<double>* T = nullptr;
    std::size_t size = 0;
    double value = 0;
    const Interruptions* run = nullptr;
};

void RunFillJob(void* context) noexcept {
    const FillJob& job = *static_cast<const FillJob*>(context);
    Fill(*job.T, job.size, job.value, *job.run, false); // within the capacity reserved
}

bool ShareRun(const Scheme& s, const Coefficients& k, const solver_detail::Tuning& tuning,
              std::vector<double>& T, std::vector<double>& spare, double& time, double*& current,
              double*& next, const StepCallback& onStep, Snapshots& snapshots,
              const Interruptions& run, ChangedBlocks& changes, std::int32_t blockSteps,
              StepPlan& plan, Share (&shares)[2], std::optional<WorkerThread>& worker) {
    const std::int32_t end = s.in.N + 1;
    // The worker, where it has been started, fills T while the caller
    // touches the spare array.
    FillJob fill{&T, static_cast<std::size_t>(end), s.in.Tn, &run};
    if (worker)
        worker->Offer(&RunFillJob, &fill, CurrentFpControl());
    Fill(spare, static_cast<std::size_t>(end), s.in.Tn, run, true);
    if (!worker || (tuning.takeBack && worker->TakeBack()))
        Fill(T, static_cast<std::size_t>(end), s.in.Tn, run, true);
    else
        AwaitWorker(*worker, run);
    current = T.data();
    next = spare.data();
    snapshots.Start(current);

    MakePlan(s, time, blockSteps, plan);

    BlockJob job{&s,   &k,       &shares[1], shares[1].lo, shares[1].hi,
                 &run, &changes, nullptr,    nullptr,      0};
    for (;;) {
        // The block's start values stay whole in `current` until the block
        // is accepted: the threads write only into `next` and their own
        // buffers.
        const FpControl control = CurrentFpControl();
        bool alone = false;
        std::int32_t middle = shares[0].hi;
        if (changes.on()) {
            changes.BeginBlock(control.x87);
            changes.PlanBlock(plan.steps);
            alone = changes.runNodes() * plan.steps < tuning.minSharedUpdates;
            // Heat from one face alone would leave the other thread's half
            // of the plate with nothing to compute.
            middle = changes.Middle();
            job.from = middle;
        }
        if (!alone && !worker) {
            // The first block worth sharing starts the worker; without one,
            // the calling thread goes on alone.
            try {
                worker.emplace();
            } catch (const std::system_error&) {
            } catch (const std::bad_alloc&) {
            }
            alone = !worker;
        }
        job.cur = current;
        job.nxt = next;
        job.steps = plan.steps;
        if (!alone)
            worker->Offer(&RunBlockJob, &job, control);
        ClearX87Flags();
        ComputeShare(s, k, shares[0], 0, middle, current, next, plan.steps, run, true, changes, 0);
        std::uint16_t status = plan.status;
        if (alone || (tuning.takeBack && worker->TakeBack()))
            ComputeShare(s, k, shares[1], middle, end, current, next, plan.steps, run, true,
                         changes, 1);
        else
            status |= AwaitWorker(*worker, run);
        status |= X87Status();
        if ((status & kX87Faults) != 0) {
            // A fault somewhere in the block: the one-thread loop replays it
            // from its start, making its progress calls and naming the
            // first fault.
            ClearFpFaults();
            changes.MarkAll();
            if (RunSteps(s, k, time, current, next, onStep, snapshots, run, changes, plan.steps))
                return true;
        } else {
            const double start = time;
            if (changes.on())
                changes.EndBlock();
            std::swap(current, next);
            time = plan.time;
            std::int32_t calls = 0;
            while (calls < plan.steps) {
                onStep(plan.progress[calls++]);
                if (calls < plan.steps && !(CurrentFpControl() == control))
                    break;
            }
            if (calls < plan.steps) {
                // The call changed the rounding settings, under which one
                // thread computes the block's later steps. Recompute the
                // steps made so far (no fault among them) under the old
                // settings, then go on step by step under the new ones.
                const FpControl changed = CurrentFpControl();
                SetFpControl(control);
                time = start;
                std::swap(current, next);
                ChangedBlocks everyNode;
                for (std::int32_t m = 0; m < calls; ++m) {
                    long long progress;
                    time = FastStep(s, k, time, current, next, progress, run, everyNode);
                    std::swap(current, next);
                }
                SetFpControl(changed);
                ClearFpFaults();
                changes.MarkAll();
                if (RunSteps(s, k, time, current, next, onStep, snapshots, run, changes,
                             plan.steps - calls))
                    return true;
            } else {
                snapshots.After(plan.progress[plan.steps - 1], plan.ends, time, current);
                if (plan.ends)
                    return true;
                if (plan.stalls)
                    Fail(messages::kTimeStalled);
            }
        }
        MakePlan(s, time, blockSteps, plan);
    }
}

} // namespace

bool RunTwoThreads(const Scheme& s, const Coefficients& k, const solver_detail::Tuning& tuning,
                   std::vector<double>& T, std::vector<double>& spare, double& time,
                   double*& current, double*& next, const StepCallback& onStep,
                   Snapshots& snapshots, Interruptions& run, ChangedBlocks& changes) {
    const std::int32_t end = s.in.N + 1;
    if (tuning.minRunUpdates > 0) {
        // Starting a thread costs up to hundreds of microseconds. The
        // estimate of the steps to come decides only who computes the
        // nodes, never their values; its flags are cleared.
        const Ext steps = (static_cast<Ext>(s.in.t1) - time) / s.dt;
        const bool pays = steps * end >= static_cast<Ext>(tuning.minRunUpdates);
        ClearFpFaults();
        if (!pays || AvailableCores() < 2)
            return false;
    }
    const auto blockSteps = static_cast<std::int32_t>(std::clamp<long long>(
        std::min<long long>(tuning.blockSteps, kMaxBlockUpdates / end), 1, kMaxBlockSteps));
    StepPlan plan;
    std::unique_ptr<std::int32_t[]> progress;
    Share shares[2];
    std::optional<WorkerThread> worker;
    try {
        progress = std::make_unique_for_overwrite<std::int32_t[]>(blockSteps);
        plan.progress = progress.get();
        const std::int32_t chunk = std::max(tuning.chunkNodes, std::int32_t{1});
        const std::int32_t split = end / 2;
        shares[0].Allocate(0, split, end, blockSteps, chunk);
        shares[1].Allocate(split, end, end, blockSteps, chunk);
        // With the record of changed blocks, the worker is started only
        // once a block is worth sharing: early in a run on a large plate the
        // heat reaches too few nodes for a thread to pay, and starting one
        // costs up to hundreds of microseconds.
        if (!changes.on() || tuning.minSharedUpdates <= 0)
            worker.emplace();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }

    try {
        return ShareRun(s, k, tuning, T, spare, time, current, next, onStep, snapshots, run,
                        changes, blockSteps, plan, shares, worker);
    } catch (...) {
        // The worker gives its task up at its next piece, and is waited for
        // before the storage it works on goes.
        run.abandoned.store(true, std::memory_order_relaxed);
        throw;
    }
}

} // namespace solver_steps
