#include "core/solver.h"

#include "core/error.h"
#include "core/fpu.h"
#include "core/kernel_choice.h"
#include "core/solver_avx512.h"
#include "core/solver_blocks.h"
#include "core/solver_detail.h"
#include "core/solver_steps.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

static_assert(LDBL_MANT_DIG == 64, "the solver needs the 80-bit extended long double");

using namespace solver_steps;

namespace {

// Arrays of 2^28 nodes or more are refused outright.
constexpr std::int32_t kMaxNodes = std::int32_t{1} << 28;

// Extended arithmetic with the fault flags tested after every operation, so
// that the first operation to fault names the error.
struct Checked {
    static Ext Done(Ext r) {
        Settle(r);
        ThrowIfFpFault();
        return r;
    }
    static Ext Add(Ext a, Ext b) { return Done(a + b); }
    static Ext Sub(Ext a, Ext b) { return Done(a - b); }
    static Ext Mul(Ext a, Ext b) { return Done(a * b); }
    static Ext Div(Ext a, Ext b) { return Done(a / b); }
    static double Store(Ext a) {
        double d = static_cast<double>(a);
        Settle(d);
        ThrowIfFpFault();
        return d;
    }
    static long long Round(Ext a) {
        long long r = RoundToInteger(a);
        asm volatile("" : "+m"(r) : : "memory");
        ThrowIfFpFault();
        return r;
    }
};

// The coefficients are computed in the order the node formulas meet them,
// each operation checked: node 0 divides by A first, so when A (and with it
// E) is zero that division is the first fault, as in the formulas in full.
// With A non-zero none of them can fault.
Face FaceCoefficients(const Scheme& s, Ext c1, double alfa, double Tf) {
    using C = Checked;
    const Ext ca = C::Mul(C::Mul(2, alfa), s.dt);
    const Ext k = C::Sub(C::Sub(1, C::Div(c1, s.A)), C::Div(ca, s.E));
    return {k, C::Div(C::Mul(ca, Tf), s.E)};
}

Coefficients MakeCoefficients(const Scheme& s, const solver_detail::Tuning& tuning) {
    using C = Checked;
    Coefficients k;
    k.c1 = C::Mul(C::Mul(2, s.in.Lyambda), s.dt);
    k.face1 = FaceCoefficients(s, k.c1, s.in.alfa1, s.in.Tf1);
    k.face2 = FaceCoefficients(s, k.c1, s.in.alfa2, s.in.Tf2);
    k.cL = C::Mul(s.in.Lyambda, s.dt);
    k.kI = C::Sub(1, C::Div(k.c1, s.A));
    // The vector kernel's constants raise no flag; the x87 kernel runs alone
    // where the few bytes of its state cannot be had.
    k.vector.reset(new (std::nothrow) KernelChoice(tuning, k.cL, k.kI, s.A));
    return k;
}

// A face node written out in full, every operation checked:
//   X    := ((1 - ((2 L) dt) / A) - ((2 alfa) dt) / E) * T
//   Tnew := ((((2 L) dt) * neighbour) / A + X) + (((2 alfa) dt) * Tf) / E
double CheckedFace(const Scheme& s, double alfa, double Tf, double T, double neighbour) {
    using C = Checked;
    const Ext twoL = C::Mul(2, s.in.Lyambda);
    const Ext twoA = C::Mul(2, alfa);
    const Ext X = C::Mul(
        C::Sub(C::Sub(1, C::Div(C::Mul(twoL, s.dt), s.A)), C::Div(C::Mul(twoA, s.dt), s.E)), T);
    const Ext first = C::Div(C::Mul(C::Mul(twoL, s.dt), neighbour), s.A);
    const Ext last = C::Div(C::Mul(C::Mul(twoA, s.dt), Tf), s.E);
    return C::Store(C::Add(C::Add(first, X), last));
}

// An inner node written out in full, every operation checked:
//   X    := (1 - ((2 L) dt) / A) * T
//   Tnew := ((L dt) * (right + left)) / A + X
double CheckedInner(const Scheme& s, double left, double T, double right) {
    using C = Checked;
    const Ext X = C::Mul(C::Sub(1, C::Div(C::Mul(C::Mul(2, s.in.Lyambda), s.dt), s.A)), T);
    const Ext sum = C::Add(right, left);
    return C::Store(C::Add(C::Div(C::Mul(C::Mul(s.in.Lyambda, s.dt), sum), s.A), X));
}

// One whole step from the previous values `old` into `out`, checked operation
// by operation in the order time, node 0, node N, inner nodes ascending, then
// the progress value. Throws the first fault. Returns the new time.
double CheckedStep(const Scheme& s, double time, const double* old, double* out,
                   long long& progress, const Interruptions& run) {
    using C = Checked;
    const std::int32_t n = s.in.N;
    const double newTime = C::Store(C::Add(time, s.dt));
    out[0] = CheckedFace(s, s.in.alfa1, s.in.Tf1, old[0], old[1]);
    out[n] = CheckedFace(s, s.in.alfa2, s.in.Tf2, old[n], old[n - 1]);
    for (std::int32_t i = 1; i < n; ++i) {
        out[i] = CheckedInner(s, old[i - 1], old[i], old[i + 1]);
        if (i % kPauseNodes == 0)
            run.Pause();
    }
    progress = C::Round(C::Div(newTime, s.t1h));
    return newTime;
}

// Whether the step maps an inner node of the uniform starting field to
// itself, to the bit and raising no fault flag. So it does for the worked
// examples: a plate at rest away from its faces stays at rest until the
// heat reaches it. Leaves the flags clear.
bool UniformStays(const Scheme& s, const Coefficients& k) {
    const double Tn = s.in.Tn;
    ClearFpFaults();
    double T = InnerNode(k.cL, k.kI, s.A, Tn, Tn, Tn);
    Settle(T);
    const bool flags = X87FaultRaised();
    ClearFpFaults();
    return !flags && std::memcmp(&T, &Tn, sizeof T) == 0;
}

// The vector kernel takes the inner nodes this many at a time, then the x87
// code computes the lanes it left uncertain while they are in the cache.
constexpr std::int32_t kVectorChunk = 2048;

// Gives the system `advice` for the whole pages of `page` bytes (a power of
// two) that lie within the `count` values from `first`. Advice the system
// does not know is ignored, and the pages behave as before.
void AdviseWholePages(const double* first, std::size_t count, std::uintptr_t page, int advice) {
    const auto from = (reinterpret_cast<std::uintptr_t>(first) + page - 1) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(first + count) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, advice);
}

// Maps in the whole pages of fresh storage that `count` values from `first`
// cover, in one call: a page fault for each 4 KiB costs twice as long on a
// virtual machine. Where the system cannot (before Linux 5.14), the first
// writes fault the pages in as before.
void Prefault(const double* first, std::size_t count) {
    constexpr std::size_t kMinBytes = std::size_t{1} << 20; // below, faults are few
    if (count * sizeof(double) >= kMinBytes)
        AdviseWholePages(first, count, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)),
                         MADV_POPULATE_WRITE);
}

// Asks for the arrays' storage in huge pages where the system lends them on
// request: a large array then takes a page fault per 2 MiB instead of per
// 4 KiB. Only whole 2 MiB pages inside the storage are asked for.
void AdviseHugePages(const std::vector<double>& v) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    AdviseWholePages(v.data(), v.capacity(), kHuge, MADV_HUGEPAGE);
}

} // namespace

namespace solver_steps {

// Fills `v`, its capacity reserved, up to `size` values, in pieces of
// kPauseNodes with the run's interruptions between them.
void Fill(std::vector<double>& v, std::size_t size, double value, const Interruptions& run,
          bool caller) {
    while (v.size() < size) {
        const std::size_t piece = std::min<std::size_t>(size - v.size(), kPauseNodes);
        Prefault(v.data() + v.size(), piece);
        v.insert(v.end(), piece, value);
        if (v.size() < size && run.Between(caller))
            return;
    }
}

// The nodes 0 .. count - 1 from old[-1] .. old[count], a chunk at a time by
// the vector kernel while the thread's choice keeps it, the rest by the
// x87 kernel. Needs the default rounding settings.
void VectorInnerNodes(const Coefficients& k, KernelSlot& slot, const Ext& A, const double* old,
                      double* out, std::int32_t count) {
    // (The constants are read where the x87 code needs them: held in x87
    // registers across the kernel's call, they would be stored and loaded
    // again around it.)
    std::uint8_t uncertain[kVectorChunk / 8];
    for (std::int32_t from = 0; from < count; from += kVectorChunk) {
        const std::int32_t n = std::min(kVectorChunk, count - from);
        const double* o = old + from;
        double* w = out + from;
        if (!slot.vector()) {
            X87InnerNodes(k, A, o, w, n);
            slot.AfterX87(n);
            continue;
        }
        if (!solver_avx512::CertifiedInnerNodes(k.vector->constants(), o, w, n, uncertain)) {
            slot.AfterVector(n, 0);
            continue;
        }
        const Ext cL = k.cL;
        const Ext kI = k.kI;
        std::int32_t redone = 0;
        solver_avx512::ForEachUncertain(uncertain, n, [&](std::int32_t m) {
            w[m] = InnerNode(cL, kI, A, o[m - 1], o[m], o[m + 1]);
            ++redone;
        });
        slot.AfterVector(n, redone);
    }
}

// One step with the held coefficients; the fault flags are tested by the
// caller once per step. A long step pauses every kPauseNodes inner nodes.
double FastStep(const Scheme& s, const Coefficients& k, double time, const double* old, double* out,
                long long& progress, const Interruptions& run, ChangedBlocks& changes) {
    const std::int32_t n = s.in.N;
    const Ext A = s.A;
    const double newTime = static_cast<double>(static_cast<Ext>(time) + s.dt);
    // A callback may have changed the rounding settings since the last step.
    // MXCSR, which takes a while to read, is read only where the vector
    // kernel may run, and only for a step that computes nodes: on a settled
    // field the read took a quarter of a step's time.
    const auto innerKernel = [&] {
        return n - 1 >= kMinVectorNodes ? ThreadKernel(k, true) : InnerKernel{};
    };
    if (changes.on())
        changes.BeginStep(X87Control());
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
                    run.Pause();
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
    } else {
        if (changes.on())
            changes.DenseStep();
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
            run.Pause();
        }
    }
    progress = RoundToInteger(static_cast<Ext>(newTime) / s.t1h);
    return newTime;
}

void MakePlan(const Scheme& s, double time, std::int32_t depth, StepPlan& plan) {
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
                     : [dt] "m"(s.dt), [t1h] "m"(s.t1h)
                     : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)",
                       "st(7)");
        if (plan.times != nullptr)
            plan.times[j] = newTime;
        plan.progress[j++] = static_cast<std::int32_t>(static_cast<std::uint64_t>(progress));
        const double previous = time;
        time = newTime;
        if (time > s.in.t1) {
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

// The one-thread loop from `time` and the values in `current`, at most `limit`
// steps: a step, its fault test (and checked replay), the progress call, the
// end and the stall test. Returns true when the model time has passed t1.
//
// Once a step has changed no node, every step after it leaves the field as
// it is until a callback changes the rounding settings. Such steps are made
// a batch at a time: their times and progress values first, with one test
// of the flags for the batch, then the calls. A settled step then costs its
// time, its progress value and its calls, and no longer waits for its own
// division to finish before the next begins (some 20 ns a step before).
bool RunSteps(const Scheme& s, const Coefficients& k, double& time, double*& current, double*& next,
              const StepCallback& onStep, Snapshots& snapshots, const Interruptions& run,
              ChangedBlocks& changes, long long limit) {
    double t = time;
    double* cur = current;
    double* nxt = next;
    bool ended = false;
    constexpr std::int32_t kSettledBatch = 64;
    std::int32_t settledProgress[kSettledBatch];
    double settledTimes[kSettledBatch];
    // Steps to make one by one, each with its own test of the flags, before
    // the next batch: the steps of a batch whose flags went up, so that the
    // first fault is named as ever.
    long long single = 0;
    while (limit > 0) {
        const std::uint16_t control = changes.on() ? X87Control() : 0;
        if (single == 0 && changes.on() && changes.Settled(control)) {
            StepPlan plan;
            plan.progress = settledProgress;
            plan.times = settledTimes;
            MakePlan(s, t, static_cast<std::int32_t>(std::min<long long>(limit, kSettledBatch)),
                     plan);
            if ((plan.status & kX87Faults) != 0) {
                ClearFpFaults();
                single = plan.steps;
                continue;
            }
            for (std::int32_t j = 0; j < plan.steps; ++j) {
                // Both arrays hold the settled field; they change places as
                // after any step.
                std::swap(cur, nxt);
                const double previous = t;
                t = settledTimes[j];
                --limit;
                onStep(settledProgress[j]);
                ended = t > s.in.t1;
                snapshots.After(settledProgress[j], ended, t, cur);
                if (ended)
                    break;
                if (!(t > previous))
                    Fail(messages::kTimeStalled);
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
        double newTime = FastStep(s, k, t, cur, nxt, progress, run, changes);
        Settle(newTime);
        if (X87FaultRaised()) {
            // Replay the step from its saved start, every operation checked,
            // to name the first fault. (Flags left by the caller's own work
            // in onStep land here too; the replay then finds no fault, and
            // the next step computes every node again.)
            ClearFpFaults();
            newTime = CheckedStep(s, t, cur, nxt, progress, run);
            changes.MarkAll();
        }
        std::swap(cur, nxt);
        const double previous = t;
        t = newTime;
        const auto position = static_cast<std::int32_t>(static_cast<std::uint64_t>(progress));
        onStep(position);
        ended = t > s.in.t1;
        snapshots.After(position, ended, t, cur);
        if (ended)
            break;
        if (!(t > previous))
            Fail(messages::kTimeStalled);
    }
    time = t;
    current = cur;
    next = nxt;
    return ended;
}

} // namespace solver_steps

namespace {

// Gives two large arrays back to the system on a thread of their own:
// returning gigabytes of touched pages takes a tenth of a second or more,
// which a stopped run should not keep its caller waiting for. Small arrays,
// and any where no thread can be had, are freed here.
void ReleaseAside(std::vector<double> a, std::vector<double> b = {}) {
    constexpr std::size_t kLarge = std::size_t{1} << 22; // values: 32 MiB
    if (a.capacity() + b.capacity() < kLarge)
        return;
    try {
        std::thread([a = std::move(a), b = std::move(b)] {}).detach();
    } catch (const std::system_error&) {
    }
}

// The run from the start values on: with a worker where one pays and can be
// had, else on the calling thread alone.
void Run(const Scheme& s, const Coefficients& k, const solver_detail::Tuning& tuning, bool mayShare,
         std::vector<double>& T, std::vector<double>& spare, double& time, double*& current,
         double*& next, const StepCallback& onStep, Snapshots& snapshots, Interruptions& run,
         ChangedBlocks& changes) {
    const TInputData& input = s.in;
    const auto size = static_cast<std::size_t>(input.N) + 1;
    if (!(mayShare && RunTwoThreads(s, k, tuning, T, spare, time, current, next, onStep, snapshots,
                                    run, changes))) {
        Fill(T, size, input.Tn, run, true);
        Fill(spare, size, input.Tn, run, true);
        current = T.data();
        next = spare.data();
        snapshots.Start(current);
        RunSteps(s, k, time, current, next, onStep, snapshots, run, changes,
                 std::numeric_limits<long long>::max());
    }
}

// Storage for the nodes; a size that cannot be had is "Out of memory".
template <class Make> auto Allocate(Make make) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        Fail(messages::kOutOfMemory);
    } catch (const std::length_error&) {
        Fail(messages::kOutOfMemory);
    }
}

} // namespace

// From bench/solver_bench on two cores (a node update takes about 1.5 ns on
// one): two threads break even near N = 150 and are 1.4 times as fast at
// N = 400, 1.7 at 1000 and 1.85 from 10000 up. Block depths from 16 to 128
// and chunks from 2048 to 32768 nodes differ by less than the noise there;
// 48 steps keep a meeting (about a microsecond) small against a block even
// at N = 400, and 8192 nodes of a piece (two buffers of 66 KB) stay in the
// core's cache. Starting the worker costs up to some 200 us on a virtual
// machine, a twentieth of a run of a million node updates.
//
// A block of steps of fewer node updates than a whole block of the smallest
// plate that shares (400 nodes, 48 steps) goes to the calling thread alone:
// waking the worker and waiting for it costs microseconds on an idle
// machine, and up to a time slice of the system's when other work shares
// the cores. Early in a run at N = 10^4, blocks over the few hundred nodes
// the heat has reached went 3-10 times as fast on the calling thread alone
// on a busy machine. A bar of 2^16 kept the whole of a plate of 1000 nodes
// (48 000 updates a block) on one thread, at 1.7 times the time of two.
solver_detail::Tuning solver_detail::ProductionTuning() {
    Tuning t;
    t.minNodes = 400;
    t.blockSteps = 48;
    t.minSharedUpdates = static_cast<long long>(t.minNodes) * t.blockSteps;
    t.chunkNodes = 8192;
    t.minRunUpdates = 1000000;
    return t;
}

std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep) {
    static const solver_detail::Tuning tuning = solver_detail::ProductionTuning();
    return solver_detail::CalculateTemperatureField(input, onStep, tuning);
}

std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep,
                                              const SnapshotObserver& onSnapshot) {
    static const solver_detail::Tuning tuning = solver_detail::ProductionTuning();
    return solver_detail::CalculateTemperatureField(input, onStep, tuning, onSnapshot);
}

std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep,
                                              const SnapshotObserver& onSnapshot,
                                              const PauseCallback& onPause, bool* snapshotNow,
                                              ChangeStats* work) {
    static const solver_detail::Tuning production = solver_detail::ProductionTuning();
    solver_detail::Tuning tuning = production;
    tuning.changes = work;
    return solver_detail::CalculateTemperatureField(input, onStep, tuning, onSnapshot, onPause,
                                                    snapshotNow);
}

std::vector<double>
solver_detail::CalculateTemperatureField(const TInputData& input, const StepCallback& onStep,
                                         const Tuning& tuning, const SnapshotObserver& onSnapshot,
                                         const PauseCallback& onPause, bool* snapshotNow) {
    using C = Checked;
    // N + 1 in 32-bit arithmetic that wraps around, as the node count is kept.
    const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(input.N) + 1u);
    if (count <= 0 || count >= kMaxNodes)
        Fail(messages::kRangeCheck);
    const auto size = static_cast<std::size_t>(count);
    // Every step writes its new values into the other of two arrays, so the
    // previous step's values stay whole until the step is complete; the one
    // that holds the last step's values is the result. They are filled only
    // once it is known who fills them: the first touch of fresh storage costs
    // a page fault per page (some 10 us each on a virtual machine, as long
    // as a step of 6000 nodes; large arrays are asked for in 2 MiB pages),
    // and two threads take them in parallel.
    const bool mayShare = input.N >= tuning.minNodes;
    std::vector<double> T;
    std::vector<double> spare;
    Allocate([&] {
        T.reserve(size);
        spare.reserve(size);
        return true;
    });
    AdviseHugePages(T);
    AdviseHugePages(spare);
    Interruptions run;
    run.pause = onPause ? &onPause : nullptr;

    ClearFpFaults();
    Scheme s;
    s.in = input;
    s.dx = C::Store(C::Div(input.H, static_cast<Ext>(input.N)));
    const double M = input.alfa1 > input.alfa2 ? input.alfa1 : input.alfa2;
    const Ext D = C::Add(C::Mul(M, s.dx), input.Lyambda);
    // 0.8 of the stability limit p c dx^2 / (2 (Lyambda + alfa dx)) of a face
    // node, taken with the larger coefficient; 0.4L is the extended value.
    s.dt = C::Store(C::Div(C::Mul(C::Mul(s.dx, s.dx), C::Mul(C::Mul(0.4L, input.p), input.c)), D));
    s.A = C::Mul(C::Mul(s.dx, s.dx), C::Mul(input.p, input.c));
    s.E = C::Mul(C::Mul(input.p, input.c), s.dx);
    s.t1h = C::Div(input.t1, 100);

    const Coefficients k = MakeCoefficients(s, tuning);
    Snapshots snapshots;
    snapshots.observer = onSnapshot ? &onSnapshot : nullptr;
    snapshots.size = size;
    snapshots.request = snapshotNow;
    ChangedBlocks changes;
    changes.Start(count, tuning.skipUnchanged, tuning.changes);
    if (UniformStays(s, k))
        changes.StartUniform(X87Control());
    double time = 0;
    double* current = nullptr;
    double* next = nullptr;
    try {
        Run(s, k, tuning, mayShare, T, spare, time, current, next, onStep, snapshots, run, changes);
    } catch (...) {
        ReleaseAside(std::move(T), std::move(spare));
        throw;
    }
    const bool inT = current == T.data();
    ReleaseAside(std::move(inT ? spare : T));
    return std::move(inT ? T : spare);
}
