#include "core/solver/two_threads.h"

#include "core/error.h"
#include "core/fpu.h"
#include "core/solver/kernels.h"
#include "core/solver/memory.h"
#include "core/solver/run.h"
#include "core/solver/worker_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

namespace solver_internal {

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

// Deeper rounds than this gain nothing and only cost ghost nodes.
constexpr std::int32_t kMaxRoundSteps = 1 << 16;
// The progress calls of a round come after it, all at once: a round of at
// most this many node updates (some 6 ms on two cores) keeps them, and the
// window events they let through, coming on a plate of any size.
constexpr long long kMaxRoundUpdates = 1 << 23;

// A thread's share of the nodes, [lo, hi), computed a round at a time in
// pieces of at most a chunk's nodes: a piece and its ghost nodes stay in the
// core's cache through the round's steps, where a sweep over a long share
// would bring every node in from memory at every step.
struct Share {
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    std::int32_t pieces = 1;
    std::int32_t depth = 0; // the most ghost nodes a piece needs on a side
    std::int32_t piece = 1; // the most nodes of a piece (the buffers hold them)
    std::unique_ptr<double[]> buffer[2];

    void Allocate(std::int32_t from, std::int32_t to, std::int32_t end, std::int32_t roundSteps,
                  std::int32_t chunk) {
        lo = from;
        hi = to;
        const std::int32_t nodes = to - from;
        pieces = nodes / chunk + (nodes % chunk != 0);
        // No step of a round looks further than the plate goes.
        depth = std::min(roundSteps, end);
        piece = std::max(nodes / pieces + (nodes % pieces != 0), std::int32_t{1});
        // With the record of changed nodes a thread may take more than its
        // share: room for a chunk's nodes (or the whole plate) keeps such a
        // part in one piece. Split in two, a part of 505 nodes at N = 1000
        // computed the ghost nodes of two pieces, some 10 % more work.
        piece = std::max(piece, std::min(chunk, end));
        const auto size = static_cast<std::size_t>(piece) + 2 * static_cast<std::size_t>(depth);
        for (auto& b : buffer)
            b = std::make_unique_for_overwrite<double[]>(size);
    }
};

// What both threads read of a round: the scheme, the field at its start
// (`cur`, whole until the round is accepted) and the array its last step
// writes (`nxt`).
struct RoundWork {
    const Scheme* s = nullptr;
    const Coefficients* k = nullptr;
    const Interruptions* interruptions = nullptr;
    ChangeRecord* changes = nullptr;
    const double* cur = nullptr;
    double* nxt = nullptr;
    std::int32_t steps = 0;
};

// One thread's part of a round, on the thread that computes it. Between
// pieces, every kPauseNodes node updates or so, the run's interruptions: the
// calling thread pauses, the worker gives up once the run is abandoned.
class SharePass {
public:
    SharePass(const RoundWork& round, const Share& share, bool caller, int index)
        : round_(round), share_(share), caller_(caller), index_(index),
          // Read once for the part: no callback runs within it, and a pause
          // between its pieces leaves the rounding settings as they were.
          kernel_(ThreadKernel(*round.k, caller)), buffer_{share.buffer[0].get(),
                                                           share.buffer[1].get()} {}

    // The share's nodes, or with the record of changed nodes the nodes
    // [from, to) instead: the stretches to compute are halved between the
    // threads wherever the heat is, in pieces no larger than the share's
    // buffers hold.
    void Compute(std::int32_t from, std::int32_t to) {
        if (round_.changes->on())
            Stretches(from, to);
        else
            Whole();
    }

private:
    // `steps` steps of the nodes [lo, hi) from the round's start values into
    // nxt. Step j computes those nodes and (steps - j) more on each side
    // where the plate goes on, from the values of step j - 1 in a buffer;
    // the first step reads cur, and the last one writes only [lo, hi),
    // straight into nxt. Every value is the one-thread value: each is
    // computed by the same formula from the same previous values. The
    // buffers hold node lo - depth at index 0. With `record`, the nodes of
    // the last step that differ from the step before are marked in this
    // thread's record.
    void Piece(std::int32_t lo, std::int32_t hi, bool record) {
        const RoundWork& r = round_;
        const std::int32_t base = lo - share_.depth;
        const std::int32_t end = r.s->in.N + 1;
        for (std::int32_t j = 1; j <= r.steps; ++j) {
            const std::int32_t reach = r.steps - j;
            const std::int32_t from = std::max(0, lo - reach);
            const std::int32_t to = std::min(end, hi + reach);
            const double* old = j == 1 ? r.cur + from : buffer_[(j - 1) & 1] + (from - base);
            double* out = j == r.steps ? r.nxt + from : buffer_[j & 1] + (from - base);
            StepNodes(*r.s, *r.k, old, out, from, to, kernel_);
        }
        if (record) {
            const double* old =
                r.steps == 1 ? r.cur + lo : buffer_[(r.steps - 1) & 1] + (lo - base);
            r.changes->Record(index_, old, r.nxt + lo, lo, hi);
        }
    }

    // Counts `work` node updates towards the next pause; true when the run
    // is given up.
    bool Between(long long work) {
        sincePause_ += work;
        if (sincePause_ < kPauseNodes)
            return false;
        sincePause_ = 0;
        return round_.interruptions->Between(caller_);
    }

    void Whole() {
        const long long nodes = share_.hi - share_.lo;
        for (std::int32_t p = 0; p < share_.pieces; ++p) {
            const auto lo = static_cast<std::int32_t>(share_.lo + nodes * p / share_.pieces);
            const auto hi = static_cast<std::int32_t>(share_.lo + nodes * (p + 1) / share_.pieces);
            Piece(lo, hi, false);
            if (p + 1 < share_.pieces && Between(static_cast<long long>(hi - lo) * round_.steps))
                return;
        }
    }

    // The nodes [from, to) keep their values through the round: copied into
    // nxt, each counting as one update towards the next pause.
    bool Copy(std::int32_t from, std::int32_t to) {
        for (std::int32_t lo = from; lo < to;) {
            const std::int32_t hi = to - lo > kPauseNodes ? lo + kPauseNodes : to;
            std::memcpy(round_.nxt + lo, round_.cur + lo,
                        static_cast<std::size_t>(hi - lo) * sizeof(double));
            if (Between(hi - lo))
                return true;
            lo = hi;
        }
        return false;
    }

    // The same, where the arrays are known to agree copying only the nodes
    // the last round computed: copying the whole rest of the plate every
    // round took most of an early run's time at N = 10^5.
    bool Keep(std::int32_t from, std::int32_t to) {
        const ChangeRecord& changes = *round_.changes;
        if (!changes.previousKnown())
            return Copy(from, to);
        const std::span<const Stretch> before = changes.previousStretches();
        for (; nextBefore_ < before.size(); ++nextBefore_) {
            const Stretch& b = before[nextBefore_];
            if (b.to <= from)
                continue;
            if (b.from >= to)
                break;
            if (Copy(std::max(from, b.from), std::min(to, b.to)))
                return true;
            if (b.to > to)
                break;
        }
        return false;
    }

    // Only the stretches the record asks for, in pieces of at most
    // share.piece nodes; the nodes between them are kept.
    void Stretches(std::int32_t from, std::int32_t to) {
        ChangeRecord& changes = *round_.changes;
        std::int32_t done = from;
        for (const Stretch& stretch : changes.stretches()) {
            const std::int32_t first = std::max(stretch.from, from);
            const std::int32_t last = std::min(stretch.to, to);
            if (first >= last)
                continue;
            if (Keep(done, first))
                return;
            const long long nodes = last - first;
            const auto pieces =
                static_cast<std::int32_t>((nodes + share_.piece - 1) / share_.piece);
            for (std::int32_t p = 0; p < pieces; ++p) {
                const auto lo = static_cast<std::int32_t>(first + nodes * p / pieces);
                const auto hi = static_cast<std::int32_t>(first + nodes * (p + 1) / pieces);
                Piece(lo, hi, true);
                const long long updates = static_cast<long long>(hi - lo) * round_.steps;
                changes.CountShared(index_, updates);
                if (Between(updates))
                    return;
            }
            done = last;
        }
        Keep(done, to);
    }

    const RoundWork& round_;
    const Share& share_;
    bool caller_;
    int index_; // 0 the calling thread's part, 1 the worker's
    InnerKernel kernel_;
    double* const buffer_[2];
    long long sincePause_ = 0;
    std::size_t nextBefore_ = 0; // the first of the last round's stretches not yet passed
};

// The worker's part of a round: its share, or the nodes [from, to).
struct RoundJob {
    const RoundWork* round = nullptr;
    const Share* share = nullptr;
    std::int32_t from = 0;
    std::int32_t to = 0;
};

void RunRoundJob(void* context) noexcept {
    const RoundJob& job = *static_cast<const RoundJob*>(context);
    SharePass(*job.round, *job.share, false, 1).Compute(job.from, job.to);
}

struct FillJob {
    std::vector<double>* T = nullptr;
    std::size_t size = 0;
    double value = 0;
    const Interruptions* interruptions = nullptr;
};

void RunFillJob(void* context) noexcept {
    const FillJob& job = *static_cast<const FillJob*>(context);
    Fill(*job.T, job.size, job.value, *job.interruptions, false); // within the capacity reserved
}

} // namespace

// The state of the shared run. The worker is the last member: it is ended,
// after finishing a task in hand, before the buffers and jobs it reads go.
class SharedRun {
public:
    SharedRun(Run& run, std::int32_t roundSteps);
    // Runs to the end; true once the model time has passed t1.
    bool Go();

private:
    bool AfterRound(const FpControl& control);

    Run& run_;
    std::int32_t roundSteps_;
    std::unique_ptr<std::int32_t[]> progress_;
    std::unique_ptr<double[]> times_;
    StepPlan plan_;
    Share shares_[2];
    RoundWork round_;
    RoundJob job_;
    FillJob fill_;
    std::optional<WorkerThread> worker_;
};

SharedRun::SharedRun(Run& run, std::int32_t roundSteps) : run_(run), roundSteps_(roundSteps) {
    const Tuning& tuning = run.tuning_;
    const std::int32_t end = run.s_.in.N + 1;
    progress_ = std::make_unique_for_overwrite<std::int32_t[]>(roundSteps);
    times_ = std::make_unique_for_overwrite<double[]>(roundSteps);
    plan_.progress = progress_.get();
    plan_.times = times_.get();
    const std::int32_t chunk = std::max(tuning.chunkNodes, std::int32_t{1});
    const std::int32_t split = end / 2;
    shares_[0].Allocate(0, split, end, roundSteps, chunk);
    shares_[1].Allocate(split, end, end, roundSteps, chunk);
    round_ = {&run.s_, &run.k_, &run.interruptions_, &run.changes_, nullptr, nullptr, 0};
    job_ = {&round_, &shares_[1], shares_[1].lo, shares_[1].hi};
    // With the record of changed nodes, the worker is started only once a
    // round is worth sharing: early in a run on a large plate the heat
    // reaches too few nodes for a thread to pay, and starting one costs up
    // to hundreds of microseconds.
    if (!run.changes_.on() || tuning.minSharedUpdates <= 0)
        worker_.emplace();
}

bool SharedRun::Go() {
    Run& r = run_;
    const Tuning& tuning = r.tuning_;
    ChangeRecord& changes = r.changes_;
    const std::int32_t end = r.s_.in.N + 1;
    // The worker, where it has been started, fills T while the caller
    // touches the spare array.
    fill_ = {&r.T_, static_cast<std::size_t>(end), r.s_.in.Tn, &r.interruptions_};
    if (worker_)
        worker_->Offer(&RunFillJob, &fill_, CurrentFpControl());
    Fill(r.spare_, static_cast<std::size_t>(end), r.s_.in.Tn, r.interruptions_, true);
    if (!worker_ || (tuning.takeBack && worker_->TakeBack()))
        Fill(r.T_, static_cast<std::size_t>(end), r.s_.in.Tn, r.interruptions_, true);
    else
        AwaitWorker(*worker_, r.interruptions_);
    r.current_ = r.T_.data();
    r.next_ = r.spare_.data();
    r.FirstSnapshot();

    r.Plan(r.time_, roundSteps_, plan_);
    for (;;) {
        // The round's start values stay whole in current_ until the round is
        // accepted: the threads write only into next_ and their own buffers.
        const FpControl control = CurrentFpControl();
        bool alone = false;
        std::int32_t middle = shares_[0].hi;
        if (changes.on()) {
            changes.BeginRound(control.x87);
            changes.PlanRound(plan_.steps);
            alone = changes.stretchNodes() * plan_.steps < tuning.minSharedUpdates;
            // Heat from one face alone would leave the other thread's half
            // of the plate with nothing to compute.
            middle = changes.Middle();
            job_.from = middle;
        } else {
            changes.CountEvery(plan_.steps);
        }
        if (!alone && !worker_) {
            // The first round worth sharing starts the worker; without one,
            // the calling thread goes on alone.
            try {
                worker_.emplace();
            } catch (const std::system_error&) {
            } catch (const std::bad_alloc&) {
            }
            alone = !worker_;
        }
        round_.cur = r.current_;
        round_.nxt = r.next_;
        round_.steps = plan_.steps;
        if (!alone)
            worker_->Offer(&RunRoundJob, &job_, control);
        ClearX87Flags();
        SharePass(round_, shares_[0], true, 0).Compute(0, middle);
        std::uint16_t status = plan_.status;
        if (alone || (tuning.takeBack && worker_->TakeBack()))
            SharePass(round_, shares_[1], true, 1).Compute(middle, end);
        else
            status |= AwaitWorker(*worker_, r.interruptions_);
        status |= X87Status();
        if ((status & kX87Faults) != 0) {
            // A fault somewhere in the round: the one-thread loop replays it
            // from its start, making its progress calls and naming the first
            // fault.
            ClearFpFaults();
            changes.MarkAll();
            if (r.Steps(plan_.steps))
                return true;
        } else if (AfterRound(control)) {
            return true;
        }
        r.Plan(r.time_, roundSteps_, plan_);
    }
}

// The round accepted: its steps' calls, and the snapshot after the last.
bool SharedRun::AfterRound(const FpControl& control) {
    Run& r = run_;
    const double start = r.time_;
    if (r.changes_.on())
        r.changes_.EndRound();
    std::swap(r.current_, r.next_);
    r.time_ = plan_.time;
    std::int32_t calls = 0;
    while (calls < plan_.steps) {
        const bool last = calls + 1 == plan_.steps;
        if (r.AfterStep(plan_.progress[calls], plan_.times[calls], last ? r.current_ : nullptr))
            return true;
        ++calls;
        if (!last && !(CurrentFpControl() == control))
            break;
    }
    if (calls == plan_.steps)
        return false;
    // The call changed the rounding settings, under which one thread
    // computes the round's later steps. Recompute the steps made so far (no
    // fault among them) under the old settings, then go on step by step
    // under the new ones.
    const FpControl changed = CurrentFpControl();
    SetFpControl(control);
    r.time_ = start;
    std::swap(r.current_, r.next_);
    r.Recompute(calls);
    SetFpControl(changed);
    ClearFpFaults();
    r.changes_.MarkAll();
    return r.Steps(plan_.steps - calls);
}

bool RunShared(Run& run) {
    const Tuning& tuning = run.tuning_;
    const std::int32_t end = run.s_.in.N + 1;
    if (tuning.minRunUpdates > 0) {
        // Starting a thread costs up to hundreds of microseconds. The
        // estimate of the steps to come decides only who computes the
        // nodes, never their values; its flags are cleared.
        const Ext steps = (static_cast<Ext>(run.s_.in.t1) - run.time_) / run.s_.dt;
        const bool pays = steps * end >= static_cast<Ext>(tuning.minRunUpdates);
        ClearFpFaults();
        if (!pays || AvailableCores() < 2)
            return false;
    }
    const auto roundSteps = static_cast<std::int32_t>(std::clamp<long long>(
        std::min<long long>(tuning.roundSteps, kMaxRoundUpdates / end), 1, kMaxRoundSteps));
    std::optional<SharedRun> shared;
    try {
        shared.emplace(run, roundSteps);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }
    try {
        return shared->Go();
    } catch (...) {
        // The worker gives its task up at its next piece, and is waited for
        // before the storage it works on goes.
        run.interruptions_.abandoned.store(true, std::memory_order_relaxed);
        throw;
    }
}

} // namespace solver_internal
