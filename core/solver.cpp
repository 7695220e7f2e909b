#include "core/solver.h"

#include "core/error.h"
#include "core/fpu.h"
#include "core/kernel_choice.h"
#include "core/solver_avx512.h"
#include "core/solver_detail.h"
#include "core/solver_threads.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

static_assert(LDBL_MANT_DIG == 64, "the solver needs the 80-bit extended long double");

namespace {

using Ext = long double;

// Arrays of 2^28 nodes or more are refused outright.
constexpr std::int32_t kMaxNodes = std::int32_t{1} << 28;

// Keeps the compiler from moving a floating-point operation across a test of
// the fault flags: the value is forced to memory before anything that follows.
inline void Settle(Ext& v) {
    asm volatile("" : "+m"(v) : : "memory");
}
inline void Settle(double& v) {
    asm volatile("" : "+m"(v) : : "memory");
}

inline long long RoundToInteger(Ext x);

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

// The quantities of the scheme that stay fixed for a whole calculation.
struct Scheme {
    TInputData in;
    double dx = 0;
    double dt = 0;
    Ext A = 0;   // (dx * dx) * (p * c)
    Ext E = 0;   // (p * c) * dx
    Ext t1h = 0; // t1 / 100, the model time of one percent
};

// What lets a long run be interrupted: the caller's pause callback, run on
// the calling thread every kPauseNodes node updates or so within long work,
// and the flag that tells the worker the run is being given up.
struct Interruptions {
    const PauseCallback* pause = nullptr; // null when nobody asked for pauses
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

// About a tenth to a third of a millisecond of node updates, and some
// milliseconds of the checked ones.
constexpr std::int32_t kPauseNodes = std::int32_t{1} << 18;

// Maps in the whole pages of fresh storage that `count` values from `first`
// cover, in one call: a page fault for each 4 KiB costs twice as long on a
// virtual machine. Where the system cannot (before Linux 5.14), the first
// writes fault the pages in as before.
void Prefault(double* first, std::size_t count) {
    constexpr std::size_t kMinBytes = std::size_t{1} << 20; // below, faults are few
    if (count * sizeof(double) < kMinBytes)
        return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(first) + page - 1) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(first + count) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// Asks for the arrays' storage in huge pages where the system lends them on
// request: a large array then takes a page fault per 2 MiB instead of per
// 4 KiB. Only whole 2 MiB pages inside the storage are asked for.
void AdviseHugePages(const std::vector<double>& v) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    const auto first = reinterpret_cast<std::uintptr_t>(v.data());
    const auto from = (first + kHuge - 1) & ~(kHuge - 1);
    const auto to = (first + v.capacity() * sizeof(double)) & ~(kHuge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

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

// The coefficients of one face: new T = ((c1 * neighbour) / A + k * T) + b.
struct Face {
    Ext k = 0;
    Ext b = 0;
};

// Coefficients held for the fast steps. They are subexpressions of the node
// formulas, so the products with the node values are made in the same order
// and round the same way as the formulas written out in full.
struct Coefficients {
    Ext c1 = 0; // (2 * Lyambda) * dt
    Ext cL = 0; // Lyambda * dt
    Ext kI = 0; // 1 - c1 / A
    Face face1; // alfa1, Tf1
    Face face2; // alfa2, Tf2
    // The certified vector kernel for the inner nodes, and its choice.
    std::unique_ptr<KernelChoice> vector;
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

// Rounds to the nearest 64-bit integer, ties to even (the x87 default
// rounding); a value beyond the range raises the invalid-operation flag.
inline long long RoundToInteger(Ext x) {
    long long r;
    asm volatile("fistpll %0" : "=m"(r) : "t"(x) : "st");
    return r;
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

// The node formulas with the held coefficients, shared by the one-thread step
// and the blocks of the two-thread path so that both round alike.
inline double FaceNode(const Coefficients& k, const Face& f, Ext A, double T, double neighbour) {
    return static_cast<double>(((k.c1 * neighbour) / A + f.k * T) + f.b);
}
inline double InnerNode(Ext cL, Ext kI, Ext A, double left, double T, double right) {
    return static_cast<double>((cL * (static_cast<Ext>(right) + left)) / A + kI * T);
}

// The vector kernel takes the inner nodes this many at a time, then the x87
// code computes the lanes it left uncertain while they are in the cache.
constexpr std::int32_t kVectorChunk = 2048;
// Fewer inner nodes than this go to the x87 code alone.
constexpr std::int32_t kMinVectorNodes = 8;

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
            for (std::int32_t m = 0; m < n; ++m)
                w[m] = InnerNode(k.cL, k.kI, A, o[m - 1], o[m], o[m + 1]);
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

// How a thread computes inner nodes through a stretch of work in which
// nothing can change the rounding settings: its kernel choice (null where the
// vector kernel cannot run at all) and whether the settings are the defaults
// that kernel needs. Reading them is not free: at N = 100 the reads took 8 %
// of a step's samples in a profile, and the two-thread blocks, which read
// them once a share instead of once a step, went 5-10 % faster.
struct InnerKernel {
    KernelSlot* slot = nullptr;
    bool defaults = false;
};

// `caller` is true on the thread that started the run.
InnerKernel ThreadKernel(const Coefficients& k, bool caller) {
    KernelChoice* vector = k.vector.get();
    if (vector == nullptr || !vector->possible())
        return {};
    return {caller ? &vector->caller() : &vector->current(), KernelChoice::DefaultFpControl()};
}

// The inner nodes of a step: out[m] from old[m - 1], old[m], old[m + 1] for
// m = 0 .. count - 1.
// The faults stay the x87 code's: the vector kernel certifies only lanes in
// which none of the five extended operations can fault, raises no flag
// itself and leaves every other lane to InnerNode (solver_avx512.cpp says
// why), so a step's flag test, its checked replay and the first fault's
// message are what they were.
inline void InnerNodes(const Coefficients& k, Ext A, const double* old, double* out,
                       std::int32_t count, InnerKernel kernel) {
    KernelSlot* slot = count >= kMinVectorNodes ? kernel.slot : nullptr;
    if (slot != nullptr && slot->vector() && kernel.defaults) {
        VectorInnerNodes(k, *slot, A, old, out, count);
        return;
    }
    const Ext cL = k.cL;
    const Ext kI = k.kI;
    for (std::int32_t m = 0; m < count; ++m)
        out[m] = InnerNode(cL, kI, A, old[m - 1], old[m], old[m + 1]);
    if (slot == nullptr)
        return;
    if (slot->vector())
        slot->AfterX87Only(count); // other rounding settings
    else
        slot->AfterX87(count);
}

// One step with the held coefficients; the fault flags are tested by the
// caller once per step. A long step pauses every kPauseNodes inner nodes.
inline double FastStep(const Scheme& s, const Coefficients& k, double time, const double* old,
                       double* out, long long& progress, const Interruptions& run) {
    const std::int32_t n = s.in.N;
    const Ext A = s.A;
    const double newTime = static_cast<double>(static_cast<Ext>(time) + s.dt);
    out[0] = FaceNode(k, k.face1, A, old[0], old[1]);
    out[n] = FaceNode(k, k.face2, A, old[n], old[n - 1]);
    const std::int32_t inner = n - 1;
    // A callback may have changed the rounding settings since the last step.
    const InnerKernel kernel = ThreadKernel(k, true);
    for (std::int32_t from = 0;;) {
        const std::int32_t count = std::min(kPauseNodes, inner - from);
        InnerNodes(k, A, old + 1 + from, out + 1 + from, count, kernel);
        from += count;
        if (from >= inner)
            break;
        run.Pause();
    }
    progress = RoundToInteger(static_cast<Ext>(newTime) / s.t1h);
    return newTime;
}

// Shows the observer the field when the progress position has moved on since
// the last snapshot, and after the last step.
struct Snapshots {
    const SnapshotObserver* observer = nullptr; // null when nobody watches
    std::size_t size = 0;
    std::int32_t last = 0;

    void Start(const double* T) {
        if (observer != nullptr)
            Show(0, T);
    }
    void After(std::int32_t position, bool ended, double time, const double* T) {
        if (observer != nullptr && (position != last || ended)) {
            last = position;
            Show(time, T);
        }
    }

private:
    void Show(double time, const double* T) {
        (*observer)(time, std::span<const double>(T, size));
        // What the observer computes is no fault of the next step's.
        ClearFpFaults();
    }
};

// The one-thread loop from `time` and the values in `current`, at most `limit`
// steps: a step, its fault test (and checked replay), the progress call, the
// end and the stall test. Returns true when the model time has passed t1.
bool RunSteps(const Scheme& s, const Coefficients& k, double& time, double*& current, double*& next,
              const StepCallback& onStep, Snapshots& snapshots, const Interruptions& run,
              long long limit) {
    double t = time;
    double* cur = current;
    double* nxt = next;
    bool ended = false;
    for (; limit > 0; --limit) {
        long long progress = 0;
        double newTime = FastStep(s, k, t, cur, nxt, progress, run);
        Settle(newTime);
        if (X87FaultRaised()) {
            // Replay the step from its saved start, every operation checked,
            // to name the first fault. (Flags left by the caller's own work
            // in onStep land here too; the replay then finds no fault.)
            ClearFpFaults();
            newTime = CheckedStep(s, t, cur, nxt, progress, run);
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

// ---- Two threads -------------------------------------------------------------

// Deeper blocks than this gain nothing and only cost ghost nodes.
constexpr std::int32_t kMaxBlockSteps = 1 << 16;
// The progress calls of a block come after it, all at once: a block of at
// most this many node updates (some 6 ms on two cores) keeps them, and the
// window events they let through, coming on a plate of any size.
constexpr long long kMaxBlockUpdates = 1 << 23;

// The nodes [from, to) of one step. old[0] and out[0] stand for node `from`;
// `old` holds the previous values one node beyond the range on each side
// where the plate goes on.
inline void StepNodes(const Scheme& s, const Coefficients& k, const double* old, double* out,
                      std::int32_t from, std::int32_t to, InnerKernel kernel) {
    const std::int32_t n = s.in.N;
    const Ext A = s.A;
    std::int32_t first = from;
    std::int32_t last = to;
    if (from == 0) {
        out[0] = FaceNode(k, k.face1, A, old[0], old[1]);
        first = 1;
    }
    if (to == n + 1) {
        out[n - from] = FaceNode(k, k.face2, A, old[n - from], old[n - from - 1]);
        last = n;
    }
    InnerNodes(k, A, old + (first - from), out + (first - from), last - first, kernel);
}

// `steps` steps of the nodes [lo, hi) from the block's start values `cur`
// into `nxt`. Step j computes those nodes and (steps - j) more on each side
// where the plate goes on, from the values of step j - 1 in a buffer; the
// first step reads `cur`, and the last one writes only [lo, hi), straight
// into `nxt`. Every value is the one-thread value: each is computed by the
// same formula from the same previous values. buffer[0] and buffer[1] hold
// node `base` at index 0.
void ComputePiece(const Scheme& s, const Coefficients& k, double* const buffer[2],
                  std::int32_t base, std::int32_t lo, std::int32_t hi, const double* cur,
                  double* nxt, std::int32_t steps, InnerKernel kernel) {
    const std::int32_t end = s.in.N + 1;
    for (std::int32_t j = 1; j <= steps; ++j) {
        const std::int32_t reach = steps - j;
        const std::int32_t from = std::max(0, lo - reach);
        const std::int32_t to = std::min(end, hi + reach);
        const double* old = j == 1 ? cur + from : buffer[(j - 1) & 1] + (from - base);
        double* out = j == steps ? nxt + from : buffer[j & 1] + (from - base);
        StepNodes(s, k, old, out, from, to, kernel);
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
    std::unique_ptr<double[]> buffer[2];

    void Allocate(std::int32_t from, std::int32_t to, std::int32_t end, std::int32_t blockSteps,
                  std::int32_t chunk) {
        lo = from;
        hi = to;
        const std::int32_t nodes = to - from;
        pieces = nodes / chunk + (nodes % chunk != 0);
        // No step of a block looks further than the plate goes.
        depth = std::min(blockSteps, end);
        const std::int32_t piece = nodes / pieces + (nodes % pieces != 0);
        const auto size = static_cast<std::size_t>(piece) + 2 * static_cast<std::size_t>(depth);
        for (auto& b : buffer)
            b = std::make_unique_for_overwrite<double[]>(size);
    }
};

// Between pieces, every kPauseNodes node updates or so, the run's
// interruptions: the calling thread pauses, the worker gives up once the run
// is abandoned.
void ComputeShare(const Scheme& s, const Coefficients& k, const Share& share, const double* cur,
                  double* nxt, std::int32_t steps, const Interruptions& run, bool caller) {
    double* const buffer[2] = {share.buffer[0].get(), share.buffer[1].get()};
    // Read once for the share: no callback runs within it, and a pause
    // between its pieces leaves the rounding settings as they were.
    const InnerKernel kernel = ThreadKernel(k, caller);
    const long long nodes = share.hi - share.lo;
    long long sincePause = 0;
    for (std::int32_t p = 0; p < share.pieces; ++p) {
        const auto lo = static_cast<std::int32_t>(share.lo + nodes * p / share.pieces);
        const auto hi = static_cast<std::int32_t>(share.lo + nodes * (p + 1) / share.pieces);
        ComputePiece(s, k, buffer, lo - share.depth, lo, hi, cur, nxt, steps, kernel);
        sincePause += static_cast<long long>(hi - lo) * steps;
        if (p + 1 < share.pieces && sincePause >= kPauseNodes) {
            sincePause = 0;
            if (run.Between(caller))
                return;
        }
    }
}

// The time and progress values of a block's steps. They do not depend on the
// nodes, so they are known before the nodes are computed, and so is where the
// run ends (time past t1) or stalls: the block ends there.
struct BlockPlan {
    std::unique_ptr<std::int32_t[]> progress;
    std::int32_t steps = 0;
    double time = 0; // after the block
    bool ends = false;
    bool stalls = false;
    std::uint16_t status = 0; // the x87 flags their computation raised
};

void MakePlan(const Scheme& s, double time, std::int32_t depth, BlockPlan& plan) {
    ClearX87Flags();
    plan.ends = false;
    plan.stalls = false;
    std::int32_t j = 0;
    while (j < depth) {
        double newTime = static_cast<double>(static_cast<Ext>(time) + s.dt);
        Settle(newTime);
        const long long progress = RoundToInteger(static_cast<Ext>(newTime) / s.t1h);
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

struct BlockJob {
    const Scheme* s = nullptr;
    const Coefficients* k = nullptr;
    const Share* share = nullptr;
    const Interruptions* run = nullptr;
    const double* cur = nullptr;
    double* nxt = nullptr;
    std::int32_t steps = 0;
};

void RunBlockJob(void* context) noexcept {
    const BlockJob& job = *static_cast<const BlockJob*>(context);
    ComputeShare(*job.s, *job.k, *job.share, job.cur, job.nxt, job.steps, *job.run, false);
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
              const Interruptions& run, std::int32_t blockSteps, BlockPlan& plan,
              Share (&shares)[2], WorkerThread& worker);

// The whole run, from T and `spare` (their storage reserved, not yet filled),
// with the nodes shared with a worker thread; `current` and `next` end as the
// one-thread loop leaves them. Returns false, with nothing computed and the
// flags clear, when the run is too short to pay for a thread, or a second
// core, the thread or its storage cannot be had.
bool RunTwoThreads(const Scheme& s, const Coefficients& k, const solver_detail::Tuning& tuning,
                   std::vector<double>& T, std::vector<double>& spare, double& time,
                   double*& current, double*& next, const StepCallback& onStep,
                   Snapshots& snapshots, Interruptions& run) {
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
    BlockPlan plan;
    Share shares[2];
    std::optional<WorkerThread> worker;
    try {
        plan.progress = std::make_unique_for_overwrite<std::int32_t[]>(blockSteps);
        const std::int32_t chunk = std::max(tuning.chunkNodes, std::int32_t{1});
        const std::int32_t split = end / 2;
        shares[0].Allocate(0, split, end, blockSteps, chunk);
        shares[1].Allocate(split, end, end, blockSteps, chunk);
        worker.emplace();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }

    try {
        return ShareRun(s, k, tuning, T, spare, time, current, next, onStep, snapshots, run,
                        blockSteps, plan, shares, *worker);
    } catch (...) {
        // The worker gives its task up at its next piece, and is waited for
        // before the storage it works on goes.
        run.abandoned.store(true, std::memory_order_relaxed);
        throw;
    }
}

bool ShareRun(const Scheme& s, const Coefficients& k, const solver_detail::Tuning& tuning,
              std::vector<double>& T, std::vector<double>& spare, double& time, double*& current,
              double*& next, const StepCallback& onStep, Snapshots& snapshots,
              const Interruptions& run, std::int32_t blockSteps, BlockPlan& plan,
              Share (&shares)[2], WorkerThread& worker) {
    const std::int32_t end = s.in.N + 1;
    // The worker fills T while the caller touches the spare array.
    FillJob fill{&T, static_cast<std::size_t>(end), s.in.Tn, &run};
    worker.Offer(&RunFillJob, &fill, CurrentFpControl());
    Fill(spare, static_cast<std::size_t>(end), s.in.Tn, run, true);
    if (tuning.takeBack && worker.TakeBack())
        Fill(T, static_cast<std::size_t>(end), s.in.Tn, run, true);
    else
        AwaitWorker(worker, run);
    current = T.data();
    next = spare.data();
    snapshots.Start(current);

    MakePlan(s, time, blockSteps, plan);

    BlockJob job{&s, &k, &shares[1], &run, nullptr, nullptr, 0};
    for (;;) {
        // The block's start values stay whole in `current` until the block
        // is accepted: the threads write only into `next` and their own
        // buffers.
        const FpControl control = CurrentFpControl();
        job.cur = current;
        job.nxt = next;
        job.steps = plan.steps;
        worker.Offer(&RunBlockJob, &job, control);
        ClearX87Flags();
        ComputeShare(s, k, shares[0], current, next, plan.steps, run, true);
        std::uint16_t status = plan.status;
        if (tuning.takeBack && worker.TakeBack())
            ComputeShare(s, k, shares[1], current, next, plan.steps, run, true);
        else
            status |= AwaitWorker(worker, run);
        status |= X87Status();
        if ((status & kX87Faults) != 0) {
            // A fault somewhere in the block: the one-thread loop replays it
            // from its start, making its progress calls and naming the
            // first fault.
            ClearFpFaults();
            if (RunSteps(s, k, time, current, next, onStep, snapshots, run, plan.steps))
                return true;
        } else {
            const double start = time;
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
                for (std::int32_t m = 0; m < calls; ++m) {
                    long long progress;
                    time = FastStep(s, k, time, current, next, progress, run);
                    std::swap(current, next);
                }
                SetFpControl(changed);
                ClearFpFaults();
                if (RunSteps(s, k, time, current, next, onStep, snapshots, run, plan.steps - calls))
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
         double*& next, const StepCallback& onStep, Snapshots& snapshots, Interruptions& run) {
    const TInputData& input = s.in;
    const auto size = static_cast<std::size_t>(input.N) + 1;
    if (!(mayShare &&
          RunTwoThreads(s, k, tuning, T, spare, time, current, next, onStep, snapshots, run))) {
        Fill(T, size, input.Tn, run, true);
        Fill(spare, size, input.Tn, run, true);
        current = T.data();
        next = spare.data();
        snapshots.Start(current);
        RunSteps(s, k, time, current, next, onStep, snapshots, run,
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
solver_detail::Tuning solver_detail::ProductionTuning() {
    Tuning t;
    t.minNodes = 400;
    t.blockSteps = 48;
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
                                              const PauseCallback& onPause) {
    static const solver_detail::Tuning tuning = solver_detail::ProductionTuning();
    return solver_detail::CalculateTemperatureField(input, onStep, tuning, onSnapshot, onPause);
}

std::vector<double> solver_detail::CalculateTemperatureField(const TInputData& input,
                                                             const StepCallback& onStep,
                                                             const Tuning& tuning,
                                                             const SnapshotObserver& onSnapshot,
                                                             const PauseCallback& onPause) {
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
    // a page fault per 4 KiB (some 10 us each on a virtual machine, as long
    // as a step of 6000 nodes), and two threads take them in parallel.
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
    double time = 0;
    double* current = nullptr;
    double* next = nullptr;
    try {
        Run(s, k, tuning, mayShare, T, spare, time, current, next, onStep, snapshots, run);
    } catch (...) {
        ReleaseAside(std::move(T), std::move(spare));
        throw;
    }
    const bool inT = current == T.data();
    ReleaseAside(std::move(inT ? spare : T));
    return std::move(inT ? T : spare);
}
