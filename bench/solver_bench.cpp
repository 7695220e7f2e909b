// Solver throughput, measured in one run against two references:
//   reference   the formulas as written, one thread, fault flags tested once a step;
//   production  CalculateTemperatureField, which picks one or two threads by N;
//   one thread  the production solver held to the calling thread;
//   two threads the production solver sharing the nodes with a worker at any N;
//   double      the same formulas in plain double (a speed reference only; its
//               results differ in the last digits);
//   x87         the production solver with the vector path forced off: every
//               inner node by the x87 kernel, as before the AVX-512 kernel,
//               on one thread and on two.
// Inputs: the second worked example (a 20 mm steel-like plate) with the
// duration stretched so that every run makes a few million node updates, and
// at least 400 steps: the first touch of the freshly allocated arrays costs a
// page fault per 4 KiB (some 10 us each on a virtual machine), which in a
// run of a few dozen steps on 100000 nodes would outweigh the arithmetic.
// After the table the program prints the ratios of the references to the
// production solver per N, and the speed-up of two threads over one, from
// which the production solver's threshold is chosen. TwoThreadsRound shows
// how the round depth (steps between two meetings of the threads) and the
// chunk (nodes a thread takes through a round at a time) tell.
//
// A second table sets the certified vector kernel the processor runs best
// (AVX-512 where it is there) beside the x87 kernel on one thread and two,
// with the share of its lanes it left to the x87 code, and the AVX2 kernel
// forced beside the x87 kernel in the same way.
// A third does the same on plates whose constants are short fractions: the
// first worked example's plate with H = N (so dx = 1 and dt = 0.5 stay as
// in the example: cL = 0.5, A = 2.5, kI = 0.6), and a plate with cL = 0.2,
// A = 2, kI = 0.8 (L = 1, alfa = 3, p c = 2, dx = 1), which puts a tenth of
// the results exactly between two doubles, where the run goes over to the
// x87 kernel; the same plate at N = 16 to 10000 with the AVX2 kernel forced
// on and left to choose gives the share of uncertain lanes past which that
// kernel stops paying. VectorKernel, Avx2Kernel and X87Kernel time the
// inner-node kernels alone on nodes that stay in the cache, without the
// faces, the time, the progress and the step's fault test around them.

#include "core/solver.h"
#include "core/solver/kernel_avx2.h"
#include "core/solver/kernel_avx512.h"
#include "core/solver/scheme.h"
#include "core/solver/tuning.h"
#include "core/time_step.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const std::int32_t kSizes[] = {1, 4, 10, 100, 1000, 10000, 100000, 1000000};
// Sizes around the threshold from which the production solver takes two
// threads, measured for the paths that can take them.
const std::int32_t kThresholdSizes[] = {200, 300, 400, 600};

using solver_tuning::Tuning;
using solver_tuning::VectorKernel;
using solver_tuning::VectorPath;

struct Workload {
    TInputData in;
    long long steps;
};

// The plates, each at N intervals.
enum class Plate { example2, example1, shortFractions, insulated };

TInputData PlateInput(Plate plate, std::int32_t n) {
    switch (plate) {
    case Plate::example1:
        return {20, 100, 100, 1, 1, static_cast<double>(n), 2.5, 1, 1, 0, n};
    case Plate::shortFractions:
        return {20, 100, 100, 3, 3, static_cast<double>(n), 2, 1, 1, 0, n};
    case Plate::insulated: // the second example with face 2 insulated
        return {15, 300, -20, 45.5, 0, 20, 7.8, 0.46, 0.5, 0, n};
    case Plate::example2:
        break;
    }
    return {15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 0, n};
}

Workload MakeWorkload(std::int32_t n, Plate plate = Plate::example2) {
    TInputData in = PlateInput(plate, n);
    const long long steps = std::max(400LL, 4000000LL / (n + 1));
    in.t1 = (static_cast<double>(steps) - 0.5) * TimeStep(in);
    return {in, steps};
}

// The scheme written out as the formulas read, in arithmetic R (the plain
// loop: its own time step, as the formulas read, is its reference too).
template <class R>
std::vector<double> Straightforward(const TInputData& in, const StepCallback& onStep) {
    const std::int32_t n = in.N;
    std::vector<double> T(n + 1, in.Tn), next(n + 1);
    std::feclearexcept(FE_ALL_EXCEPT);
    const double dx = static_cast<double>(in.H / static_cast<R>(n));
    const double M = in.alfa1 > in.alfa2 ? in.alfa1 : in.alfa2;
    const R D = M * static_cast<R>(dx) + in.Lyambda;
    const double dt =
        static_cast<double>((static_cast<R>(dx) * dx) * ((static_cast<R>(0.4L) * in.p) * in.c) / D);
    const R A = (static_cast<R>(dx) * dx) * (static_cast<R>(in.p) * in.c);
    const R E = (static_cast<R>(in.p) * in.c) * dx;
    const R t1h = static_cast<R>(in.t1) / 100;
    const R L = in.Lyambda;
    auto face = [&](double alfa, double Tf, double Ti, double neighbour) {
        const R X = ((1 - ((2 * L) * dt) / A) - ((2 * static_cast<R>(alfa)) * dt) / E) * Ti;
        return static_cast<double>(((((2 * L) * dt) * neighbour) / A + X) +
                                   (((2 * static_cast<R>(alfa)) * dt) * Tf) / E);
    };
    double time = 0;
    for (;;) {
        time = static_cast<double>(static_cast<R>(time) + dt);
        next[0] = face(in.alfa1, in.Tf1, T[0], T[1]);
        next[n] = face(in.alfa2, in.Tf2, T[n], T[n - 1]);
        for (std::int32_t i = 1; i < n; ++i) {
            const R X = (1 - ((2 * L) * dt) / A) * T[i];
            next[i] =
                static_cast<double>(((L * dt) * (static_cast<R>(T[i + 1]) + T[i - 1])) / A + X);
        }
        const long long progress = std::llrint(static_cast<R>(time) / t1h);
        if (std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW))
            throw std::runtime_error("fault");
        T.swap(next);
        onStep(static_cast<std::int32_t>(progress));
        if (time > in.t1)
            break;
    }
    return T;
}

using Solver = std::function<std::vector<double>(const TInputData&, const StepCallback&)>;

void Run(benchmark::State& state, const Solver& solve, Plate plate = Plate::example2) {
    const Workload w = MakeWorkload(static_cast<std::int32_t>(state.range(0)), plate);
    const StepCallback onStep = [](std::int32_t p) { benchmark::DoNotOptimize(p); };
    for (auto _ : state) {
        std::vector<double> T = solve(w.in, onStep);
        benchmark::DoNotOptimize(T.data());
    }
    state.counters["steps"] = static_cast<double>(w.steps);
    state.counters["updates"] = static_cast<double>(w.steps) * (w.in.N + 1);
}

// A run of the solver with `tuning`, and what its inner-node kernels did:
// the share of the inner nodes the vector kernel took, and the share of
// those it left uncertain.
void RunTuned(benchmark::State& state, const Tuning& tuning, Plate plate = Plate::example2) {
    solver_tuning::Counters stats;
    Run(
        state,
        [&tuning, &stats](const TInputData& in, const StepCallback& onStep) {
            return solver_tuning::CalculateTemperatureField(in, onStep, tuning, &stats);
        },
        plate);
    const double inner = static_cast<double>(stats.vectorLanes + stats.x87Lanes);
    state.counters["vector"] = inner > 0 ? stats.vectorLanes / inner : 0;
    state.counters["uncertain"] =
        stats.vectorLanes > 0 ? static_cast<double>(stats.uncertainLanes) / stats.vectorLanes : 0;
}

Solver Tuned(const Tuning& tuning) {
    return [tuning](const TInputData& in, const StepCallback& onStep) {
        return solver_tuning::CalculateTemperatureField(in, onStep, tuning);
    };
}

Tuning OneThread() {
    Tuning t = solver_tuning::Production();
    t.minNodes = std::numeric_limits<std::int32_t>::max();
    return t;
}

Tuning TwoThreads() {
    Tuning t = solver_tuning::Production();
    t.minNodes = 1;
    t.minRunUpdates = 0;
    return t;
}

Tuning X87(Tuning t) {
    t.vectorPath = VectorPath::forcedOff;
    return t;
}

// The AVX2 kernel alone, forced on or left to choose between it and the x87
// kernel as on a processor without AVX-512.
Tuning Avx2(Tuning t, VectorPath path = VectorPath::forcedOn) {
    t.vectorPath = path;
    t.vectorKernel = VectorKernel::avx2;
    return t;
}

void BM_Reference(benchmark::State& s) {
    Run(s, &Straightforward<long double>);
}
void BM_Production(benchmark::State& s) {
    Run(s, [](const TInputData& in, const StepCallback& onStep) {
        return CalculateTemperatureField(in, onStep);
    });
}
void BM_OneThread(benchmark::State& s) {
    RunTuned(s, OneThread());
}
void BM_TwoThreads(benchmark::State& s) {
    RunTuned(s, TwoThreads());
}
void BM_OneThreadX87(benchmark::State& s) {
    RunTuned(s, X87(OneThread()));
}
void BM_TwoThreadsX87(benchmark::State& s) {
    RunTuned(s, X87(TwoThreads()));
}
void BM_OneThreadAvx2(benchmark::State& s) {
    RunTuned(s, Avx2(OneThread()));
}
void BM_TwoThreadsAvx2(benchmark::State& s) {
    RunTuned(s, Avx2(TwoThreads()));
}
void BM_Example1(benchmark::State& s) {
    RunTuned(s, OneThread(), Plate::example1);
}
void BM_Example1X87(benchmark::State& s) {
    RunTuned(s, X87(OneThread()), Plate::example1);
}
void BM_Example1Avx2(benchmark::State& s) {
    RunTuned(s, Avx2(OneThread()), Plate::example1);
}
void BM_ShortFractions(benchmark::State& s) {
    RunTuned(s, OneThread(), Plate::shortFractions);
}
void BM_ShortFractionsX87(benchmark::State& s) {
    RunTuned(s, X87(OneThread()), Plate::shortFractions);
}
void BM_ShortFractionsAvx2(benchmark::State& s) {
    RunTuned(s, Avx2(OneThread()), Plate::shortFractions);
}
void BM_ShortFractionsAvx2Auto(benchmark::State& s) {
    RunTuned(s, Avx2(OneThread(), VectorPath::automatic), Plate::shortFractions);
}
void BM_Double(benchmark::State& s) {
    Run(s, &Straightforward<double>);
}
// Arguments: N, the round depth and the chunk.
void BM_TwoThreadsRound(benchmark::State& s) {
    Tuning t = TwoThreads();
    t.roundSteps = static_cast<std::int32_t>(s.range(1));
    t.chunkNodes = static_cast<std::int32_t>(s.range(2));
    Run(s, Tuned(t));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (std::int32_t n : kSizes)
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

void ThreadSizes(benchmark::internal::Benchmark* b) {
    Sizes(b);
    for (std::int32_t n : kThresholdSizes)
        b->Arg(n);
}

void ShortFractionSizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

// From a third of the lanes uncertain (N = 16) to a thousandth (N = 10000).
void ShareSizes(benchmark::internal::Benchmark* b) {
    for (std::int32_t n : {16, 24, 40, 64, 100, 10000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->MinTime(0.3);
}

BENCHMARK(BM_Reference)->Apply(Sizes);
BENCHMARK(BM_Production)->Apply(ThreadSizes);
BENCHMARK(BM_OneThread)->Apply(ThreadSizes);
BENCHMARK(BM_OneThreadX87)->Apply(ThreadSizes);
BENCHMARK(BM_TwoThreads)->Apply(ThreadSizes);
BENCHMARK(BM_TwoThreadsX87)->Apply(ThreadSizes);
BENCHMARK(BM_OneThreadAvx2)->Apply(ThreadSizes);
BENCHMARK(BM_TwoThreadsAvx2)->Apply(ThreadSizes);
BENCHMARK(BM_Double)->Apply(Sizes);
BENCHMARK(BM_Example1)->Apply(ShortFractionSizes);
BENCHMARK(BM_Example1X87)->Apply(ShortFractionSizes);
BENCHMARK(BM_Example1Avx2)->Apply(ShortFractionSizes);
BENCHMARK(BM_ShortFractions)->Apply(ShortFractionSizes);
BENCHMARK(BM_ShortFractionsX87)->Apply(ShareSizes);
BENCHMARK(BM_ShortFractionsAvx2)->Apply(ShareSizes);
BENCHMARK(BM_ShortFractionsAvx2Auto)->Apply(ShareSizes);
BENCHMARK(BM_TwoThreadsRound)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {16, 48, 128}, {2048, 8192, 32768}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

// The inner-node kernels alone, on `count` nodes of a field of random
// temperatures that stays in the core's cache: the certified vector kernel
// (with the x87 redo of the lanes it leaves uncertain) and the x87 kernel,
// on the second worked example's constants at N = 10000. The counter is
// the time per node.
struct KernelBench {
    long double cL = 0, kI = 0, A = 0;
    std::vector<double> old, out;
    std::vector<std::int32_t> uncertain;

    explicit KernelBench(std::int32_t count) {
        using Ext = long double;
        const TInputData in = PlateInput(Plate::example2, 10000);
        const double dx = static_cast<double>(in.H / static_cast<Ext>(in.N));
        const double dt = TimeStep(in);
        A = (static_cast<Ext>(dx) * dx) * (static_cast<Ext>(in.p) * in.c);
        cL = static_cast<Ext>(in.Lyambda) * dt;
        kI = 1 - ((2 * static_cast<Ext>(in.Lyambda)) * dt) / A;
        std::mt19937_64 random(1);
        std::uniform_real_distribution<double> temperature(-20, 300);
        old.resize(static_cast<std::size_t>(count) + 2);
        for (double& v : old)
            v = temperature(random);
        out.resize(static_cast<std::size_t>(count));
        uncertain.resize(static_cast<std::size_t>(count + solver_avx512::kUncertainSlack));
    }
    // The solver's own x87 formula for an inner node.
    double X87Node(std::int32_t m) const {
        return solver_internal::InnerNode(cL, kI, A, old[m], old[m + 1], old[m + 2]);
    }
};

void SetPerNode(benchmark::State& state, std::int32_t count) {
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(count),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// A certified kernel (both take the same constants) on a processor that
// runs it, with the x87 redo of the lanes it leaves uncertain.
using Certify = std::int32_t (*)(const solver_avx512::Constants&, const double*, double*,
                                 std::int32_t, std::int32_t*);

void CertifiedKernel(benchmark::State& state, bool supported, Certify certify,
                     const char* missing) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    KernelBench k(count);
    solver_avx512::Constants c;
    if (!supported || !solver_avx512::MakeConstants(k.cL, k.kI, k.A, c)) {
        state.SkipWithError(missing);
        return;
    }
    long long redone = 0;
    for (auto _ : state) {
        const std::int32_t left =
            certify(c, k.old.data() + 1, k.out.data(), count, k.uncertain.data());
        for (std::int32_t i = 0; i < left; ++i)
            k.out[k.uncertain[i]] = k.X87Node(k.uncertain[i]);
        redone += left;
        benchmark::DoNotOptimize(k.out.data());
        benchmark::ClobberMemory();
    }
    SetPerNode(state, count);
    state.counters["uncertain"] =
        static_cast<double>(redone) / (static_cast<double>(state.iterations()) * count);
}

void BM_VectorKernel(benchmark::State& state) {
    CertifiedKernel(state, solver_avx512::Supported(), &solver_avx512::CertifiedInnerNodes,
                    "no AVX-512 F, DQ and VL here");
}

void BM_Avx2Kernel(benchmark::State& state) {
    CertifiedKernel(state, solver_avx2::Supported(), &solver_avx2::CertifiedInnerNodes,
                    "no AVX2 and FMA here");
}

void BM_X87Kernel(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    KernelBench k(count);
    for (auto _ : state) {
        for (std::int32_t m = 0; m < count; ++m)
            k.out[m] = k.X87Node(m);
        benchmark::DoNotOptimize(k.out.data());
        benchmark::ClobberMemory();
    }
    SetPerNode(state, count);
}

BENCHMARK(BM_VectorKernel)->Arg(96)->Arg(2048);
BENCHMARK(BM_Avx2Kernel)->Arg(96)->Arg(2048);
BENCHMARK(BM_X87Kernel)->Arg(96)->Arg(2048);

// The cost of watching a run: each iteration runs the production solver
// without an observer and then with one that keeps, of every snapshot, the
// time and three nodes (what a history of the faces needs), so that both see
// the same state of the machine. The counters give both times and their
// ratio; the snapshots come about a hundred times a run, plus the start and
// the end.
void BM_Snapshots(benchmark::State& state) {
    const Workload w = MakeWorkload(static_cast<std::int32_t>(state.range(0)));
    RunObserver plainObserver;
    plainObserver.onStep = [](const RunProgress& p) { benchmark::DoNotOptimize(p.position); };
    std::vector<double> history;
    RunObserver watching = plainObserver;
    watching.onSnapshot = [&](const RunSnapshot& snapshot) {
        const std::span<const double> T = snapshot.T;
        history.insert(history.end(), {snapshot.time, T.front(), T[T.size() / 2], T.back()});
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration plain{}, watched{};
    long long snapshots = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::vector<double> T = Calculate(w.in, RunOptions{}, plainObserver).T;
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(T.data());
        history.clear();
        T = Calculate(w.in, RunOptions{}, watching).T;
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(T.data());
        plain += t1 - t0;
        watched += t2 - t1;
        snapshots = static_cast<long long>(history.size() / 4);
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double p = std::chrono::duration<double, std::milli>(plain).count();
    const double o = std::chrono::duration<double, std::milli>(watched).count();
    state.counters["plain_ms"] = benchmark::Counter(p / static_cast<double>(state.iterations()));
    state.counters["watched_ms"] = benchmark::Counter(o / static_cast<double>(state.iterations()));
    state.counters["watched/plain"] = o / p;
    state.counters["snapshots"] = static_cast<double>(snapshots);
}
BENCHMARK(BM_Snapshots)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// How soon a stop takes effect on the largest plates, where a single step
// takes longer than a user waits. The run lets its caller in (to let window
// events through) every so often, also within a step; a stop is taken at
// the next such pause and ends the run with an exception. Each iteration
// runs the production solver on N nodes for one step (a run that short stays
// on one thread) or for three (shared with a worker), times the gaps between
// its pauses and progress calls from the start to the end, and in a second
// run throws from a pause in the middle of the first step, timing the time
// until the caller has the exception (the worker waited for, the arrays
// handed to a thread that gives them back). The stop takes at most the
// largest gap plus that.
void BM_StopLatency(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    TInputData in = PlateInput(Plate::example2, n);
    in.t1 = state.range(1) == 1 ? -1 : 2.5 * TimeStep(in);
    using Clock = std::chrono::steady_clock;
    double largestGap = 0, largestUnwind = 0;
    for (auto _ : state) {
        Clock::time_point last = Clock::now();
        const auto gap = [&] {
            const Clock::time_point now = Clock::now();
            largestGap =
                std::max(largestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        };
        RunObserver timing;
        timing.onStep = [&](const RunProgress&) { gap(); };
        timing.onPause = gap;
        std::vector<double> T = Calculate(in, RunOptions{}, timing).T;
        gap();
        benchmark::DoNotOptimize(T.data());
        T = {};
        // The arrays go back to the system on a thread of their own; its
        // work is not the next run's.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        struct Stopped {};
        bool stepping = false;
        int pausesInStep = 0;
        Clock::time_point thrown;
        RunObserver stopping;
        stopping.onSnapshot = [&](const RunSnapshot& snapshot) { stepping = snapshot.time == 0; };
        stopping.onPause = [&] {
            if (stepping && ++pausesInStep == n / (1 << 20)) {
                thrown = Clock::now();
                throw Stopped();
            }
        };
        try {
            T = Calculate(in, RunOptions{}, stopping).T;
        } catch (const Stopped&) {
            largestUnwind =
                std::max(largestUnwind,
                         std::chrono::duration<double, std::milli>(Clock::now() - thrown).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    state.counters["largest_gap_ms"] = largestGap;
    state.counters["unwind_ms"] = largestUnwind;
    state.counters["stop_within_ms"] = largestGap + largestUnwind;
}
BENCHMARK(BM_StopLatency)
    ->ArgsProduct({{1 << 24, 1 << 26, (1 << 28) - 2}, {1, 3}})
    ->ArgNames({"N", "steps"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// ---- Runs as users make them -------------------------------------------------
//
// Whole runs in the regimes users meet, each iteration timing in turn the
// plain loop (Straightforward<long double>, one thread, every node of every
// step), the production solver, the production solver with the vector path
// forced off, with the record of changed blocks switched off (every node of
// every step, as before it), and held to one thread. Each column is a time
// per node update (the run's time over steps * (N + 1)), and each ratio is
// to the plain loop of the same iteration, so a change in the machine's
// other load between iterations moves both. Run with --benchmark_filter=Run
// --benchmark_repetitions=3 for ranges.
//
// Short runs (transients), runs well past the step from which the field no
// longer changes (N = 4: step 71 281 at N = 5 for the second example, 576 for
// the first example's constants at N = 4; N = 100: 1 303 558 and 161 367),
// early runs on large plates, where the heat has reached a few hundred nodes
// from each face (or from one, the other insulated: the threads must share
// what it reached), and a plate on which nearly every node changes all along.
struct Regime {
    const char* name;
    Plate plate;
    std::int32_t n;
    long long steps;
};

const Regime kRegimes[] = {
    {"ex2 N=4 5e6 steps", Plate::example2, 4, 5000000},
    {"ex2 N=10 2e6", Plate::example2, 10, 2000000},
    {"ex2 N=100 2e4", Plate::example2, 100, 20000},
    {"ex2 N=100 2e6", Plate::example2, 100, 2000000},
    {"ex1 N=4 5e6", Plate::example1, 4, 5000000},
    {"ex1 N=100 2e6", Plate::example1, 100, 2000000},
    {"ex1 N=300 4.4e6", Plate::example1, 300, 4400000},
    {"ex2 N=1e4 2000", Plate::example2, 10000, 2000},
    {"ex2 N=1e4 2e5", Plate::example2, 10000, 200000},
    {"ex2 N=1e5 2000", Plate::example2, 100000, 2000},
    {"ex2 N=1000 2e5", Plate::example2, 1000, 200000},
    {"ex2 alfa2=0 N=1e5 2e4", Plate::insulated, 100000, 20000},
};

// The variants of a run, in the order an iteration times them.
const char* const kVariants[] = {"plain",      "production", "x87",      "every node",
                                 "one thread", "avx2",       "avx2 auto"};

// Spins on this core and another for `time`.
void KeepBothCoresBusy(std::chrono::milliseconds time) {
    const auto spin = [time] {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
        }
    };
    std::thread other(spin);
    spin();
    other.join();
}

void BM_Run(benchmark::State& state) {
    const Regime& r = kRegimes[state.range(0)];
    TInputData in = PlateInput(r.plate, r.n);
    in.t1 = (static_cast<double>(r.steps) - 0.5) * TimeStep(in);
    const Tuning x87 = X87(solver_tuning::Production());
    Tuning everyNode = solver_tuning::Production();
    everyNode.skipUnchanged = false;
    const Tuning oneThread = OneThread();
    const Tuning avx2 = Avx2(solver_tuning::Production());
    const Tuning avx2Auto = Avx2(solver_tuning::Production(), VectorPath::automatic);
    const Solver solvers[] = {&Straightforward<long double>,
                              [](const TInputData& i, const StepCallback& onStep) {
                                  return CalculateTemperatureField(i, onStep);
                              },
                              Tuned(x87),
                              Tuned(everyNode),
                              Tuned(oneThread),
                              Tuned(avx2),
                              Tuned(avx2Auto)};
    long long steps = 0;
    const StepCallback onStep = [&steps](std::int32_t p) {
        ++steps;
        benchmark::DoNotOptimize(p);
    };
    using Clock = std::chrono::steady_clock;
    double seconds[std::size(kVariants)] = {};
    std::vector<double> first;
    for (auto _ : state) {
        double total = 0;
        for (std::size_t v = 0; v < std::size(kVariants); ++v) {
            steps = 0;
            // Each variant starts with the heap's free pages given back, as
            // a run in a fresh process would: otherwise a variant finds the
            // pages the one before it left, or pays for the plain loop's
            // being trimmed (the production solver, right after it, took
            // 130-200 page faults a run at N = 10^5 over 2000 steps where
            // the later variants took none, and twice their time).
            malloc_trim(0);
            // And with both cores awake. After the plain loop's tens of
            // milliseconds on one core the other sleeps, and a worker
            // thread waits for it to wake: only the variant right after the
            // plain loop paid for that (the production solver took
            // 0.049-0.062 of the plain loop at N = 10^4 over 2000 steps, and
            // 0.040-0.045 run again after the others). 40 ms of idleness
            // before every variant, tried first, read the runs at N = 1000
            // some 9 % higher on average. The spinning thread is also the
            // process's first, whose start (half a millisecond or more: its
            // stack, the thread library's first start) had fallen on the
            // first variant to run on two threads (0.103 of the plain loop
            // for production at N = 10^4 over 2000 steps, about 0.05 after).
            KeepBothCoresBusy(std::chrono::milliseconds(2));
            const Clock::time_point t0 = Clock::now();
            std::vector<double> T = solvers[v](in, onStep);
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            benchmark::DoNotOptimize(T.data());
            if (steps != r.steps)
                state.SkipWithError("the run made another number of steps");
            // Every variant gives the plain loop's bits.
            if (v == 0)
                first = T;
            else if (T != first)
                state.SkipWithError("a variant's result differs from the plain loop's");
            seconds[v] += t;
            total += t;
        }
        state.SetIterationTime(total);
    }
    const double updates =
        static_cast<double>(state.iterations()) * static_cast<double>(r.steps) * (r.n + 1);
    for (std::size_t v = 0; v < std::size(kVariants); ++v) {
        state.counters[kVariants[v]] = seconds[v] * 1e9 / updates;
        if (v > 0)
            state.counters[std::string(kVariants[v]) + "/plain"] = seconds[v] / seconds[0];
    }
}
BENCHMARK(BM_Run)
    ->DenseRange(0, static_cast<int>(std::size(kRegimes)) - 1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Collects each run's time per node update for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_name.function_name == "BM_Run") {
                if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                    regimes_[std::stoi(r.run_name.args)].push_back(r.counters);
                continue;
            }
            const auto updates = r.counters.find("updates");
            if (r.run_type != Run::RT_Iteration || updates == r.counters.end())
                continue;
            // Rows by N; the runs with more arguments are not in the table.
            if (r.run_name.args.find('/') != std::string::npos)
                continue;
            const double ns =
                r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            const std::int32_t n = std::stoi(r.run_name.args);
            const std::string name = r.run_name.function_name.substr(3);
            perNode_[n][name] = ns / updates->second.value;
            const auto uncertain = r.counters.find("uncertain");
            if (uncertain != r.counters.end())
                uncertain_[n][name] = uncertain->second.value;
        }
    }
    void PrintAll() const {
        PrintRegimes();
        PrintRatios();
        // The certified vector kernel against the x87 kernel, one thread and
        // two; then on plates of short-fraction constants (one thread).
        PrintKernelPairs({{"one thread", "OneThread", "OneThreadX87"},
                          {"two threads", "TwoThreads", "TwoThreadsX87"}});
        PrintKernelPairs({{"one, AVX2", "OneThreadAvx2", "OneThreadX87"},
                          {"two, AVX2", "TwoThreadsAvx2", "TwoThreadsX87"}});
        PrintKernelPairs({{"example 1", "Example1", "Example1X87"},
                          {"short fracts", "ShortFractions", "ShortFractionsX87"}});
        PrintKernelPairs({{"ex. 1, AVX2", "Example1Avx2", "Example1X87"},
                          {"one, AVX2", "OneThreadAvx2", "OneThreadX87"}});
        // The AVX2 kernel forced on and left to choose, on the plate of
        // short fractions: where forced on it stops paying, and the choice.
        PrintKernelPairs({{"short, AVX2", "ShortFractionsAvx2", "ShortFractionsX87"},
                          {"short, AVX2 au", "ShortFractionsAvx2Auto", "ShortFractionsX87"}});
    }

private:
    double Get(std::int32_t n, const char* name) const {
        const auto row = perNode_.find(n);
        if (row == perNode_.end())
            return NAN;
        const auto f = row->second.find(name);
        return f == row->second.end() ? NAN : f->second;
    }
    double Uncertain(std::int32_t n, const char* name) const {
        const auto row = uncertain_.find(n);
        if (row == uncertain_.end())
            return NAN;
        const auto f = row->second.find(name);
        return f == row->second.end() ? NAN : 100 * f->second;
    }

    // Two runs of the vector path side by side, each beside the same run
    // with the x87 kernel alone: their times, the ratio and the share of the
    // vector kernel's lanes left uncertain.
    struct KernelPair {
        const char* label;
        const char* automatic; // the benchmark's name without BM_
        const char* x87;
    };
    void PrintKernelPairs(const KernelPair (&pairs)[2]) const {
        std::printf("\n%8s", "N");
        for (const KernelPair& p : pairs)
            std::printf(" %14s %11s %9s %11s", p.label, "x87 alone", "auto/x87", "uncertain");
        std::printf("\n%8s", "");
        for (std::size_t i = 0; i < std::size(pairs); ++i)
            std::printf(" %14s %11s %9s %11s", "ns/node", "ns/node", "", "%");
        std::printf("\n");
        for (const auto& row : perNode_) {
            const std::int32_t n = row.first;
            if (std::isnan(Get(n, pairs[0].automatic)) && std::isnan(Get(n, pairs[1].automatic)))
                continue;
            std::printf("%8d", n);
            for (const KernelPair& p : pairs) {
                const double a = Get(n, p.automatic), x = Get(n, p.x87);
                std::printf(" %14.3f %11.3f %8.3fx %11.4f", a, x, a / x, Uncertain(n, p.automatic));
            }
            std::printf("\n");
        }
    }

    void PrintRatios() const {
        std::printf("\n%8s %11s %11s %11s %11s %11s %9s %9s %9s %9s %11s\n", "N", "reference",
                    "production", "one thread", "two threads", "double", "ref/prod", "dbl/prod",
                    "one/two", "one/prod", "production");
        std::printf("%8s %11s %11s %11s %11s %11s %9s %9s %9s %9s %11s\n", "", "ns/node", "ns/node",
                    "ns/node", "ns/node", "ns/node", "", "", "", "", "ns/step");
        for (const auto& [n, row] : perNode_) {
            const double ref = Get(n, "Reference"), prod = Get(n, "Production"),
                         one = Get(n, "OneThread"), two = Get(n, "TwoThreads"),
                         dbl = Get(n, "Double");
            if (std::isnan(ref) && std::isnan(prod))
                continue;
            std::printf(
                "%8d %11.3f %11.3f %11.3f %11.3f %11.3f %8.2fx %8.2fx %8.2fx %8.2fx %11.1f\n", n,
                ref, prod, one, two, dbl, ref / prod, dbl / prod, one / two, one / prod,
                prod * (n + 1));
        }
    }

    // Whole runs: per regime, the plain loop's ns per node update and each
    // variant's ratio to it, as the range over the repetitions.
    void PrintRegimes() const {
        if (regimes_.empty())
            return;
        std::printf("\n%-18s %13s", "run", "plain ns/node");
        for (std::size_t v = 1; v < std::size(kVariants); ++v)
            std::printf(" %17s", kVariants[v]);
        std::printf(" %13s\n", "prod ns/step");
        for (const auto& regime : regimes_) {
            // (Not a structured binding: clang 14 lets no lambda capture one.)
            const auto& reps = regime.second;
            const Regime& r = kRegimes[regime.first];
            const auto range = [&](const std::string& name, double scale) {
                double lo = INFINITY, hi = -INFINITY;
                for (const auto& counters : reps) {
                    const auto c = counters.find(name);
                    if (c == counters.end())
                        continue;
                    lo = std::min(lo, c->second.value * scale);
                    hi = std::max(hi, c->second.value * scale);
                }
                return std::pair(lo, hi);
            };
            const auto [plo, phi] = range("plain", 1);
            std::printf("%-18s %6.2f-%-6.2f", r.name, plo, phi);
            for (std::size_t v = 1; v < std::size(kVariants); ++v) {
                const auto [lo, hi] = range(std::string(kVariants[v]) + "/plain", 1);
                std::printf(" %7.3f-%-7.3fx", lo, hi);
            }
            const auto [slo, shi] = range("production", r.n + 1);
            std::printf(" %6.1f-%-6.1f\n", slo, shi);
        }
    }

    std::map<int, std::vector<benchmark::UserCounters>> regimes_;
    std::map<std::int32_t, std::map<std::string, double>> perNode_;
    std::map<std::int32_t, std::map<std::string, double>> uncertain_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintAll();
    benchmark::Shutdown();
    return 0;
}
