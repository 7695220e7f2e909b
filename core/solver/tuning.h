#pragma once

// The settings that only the tests and the benchmark change: every path of
// the solver forced on or off on any plate, and what the paths did, counted.
// The results, progress calls, snapshots and messages are the same to the
// bit under every tuning; only the time differs.

#include "core/solver.h"

#include <cstdint>
#include <limits>

namespace solver_tuning {

// Which code computes the inner nodes. Automatic: a certified vector
// kernel, as long as the share of its lanes left uncertain (each then
// computed by the x87 code as well) stays small enough for it to pay; the
// run measures that share over its first steps and now and then after, and
// goes over to the x87 kernel and back. ForcedOn keeps the vector kernel
// whatever that share; ForcedOff computes every node with the x87 kernel.
// Either way a vector kernel runs only on a processor that has it (see
// VectorKernel), while the x87 control word and MXCSR hold their defaults,
// and on constants within its window.
enum class VectorPath { automatic, forcedOn, forcedOff };

// Which certified vector kernel the vector path takes: the best this
// processor runs (AVX-512 F, DQ and VL where it has them, else AVX2 and
// FMA), or one of the two alone, so that the tests and the benchmark can
// run each on a processor that has both. A kernel the processor lacks
// leaves the vector path unable to run, as if forced off.
enum class VectorKernel { best, avx2, avx512 };

struct Tuning {
    // Two threads from this N up; below it the one-thread loop alone.
    std::int32_t minNodes = std::numeric_limits<std::int32_t>::max();
    // The most steps in a round, between two meetings of the threads (at
    // least 1).
    std::int32_t roundSteps = 1;
    // The most nodes a thread takes through all the steps of a round at a
    // time (at least 1), so that they stay in its core's cache.
    std::int32_t chunkNodes = std::numeric_limits<std::int32_t>::max();
    // The worker is started only when the run looks like making at least
    // this many node updates and the process may use two cores; 0 starts it
    // regardless.
    long long minRunUpdates = 0;
    // A round that computes fewer node updates than this (the rest of the
    // plate keeping its values) is computed by the calling thread alone, and
    // the worker is started only for the first round that does not; 0
    // shares every round.
    long long minSharedUpdates = 0;
    // Whether the caller, done with its own share of a round, computes the
    // worker's share itself when the worker has not started it yet (asleep,
    // or sharing a core). Tests turn this off so that the worker computes
    // every share of its own.
    bool takeBack = true;
    VectorPath vectorPath = VectorPath::automatic;
    VectorKernel vectorKernel = VectorKernel::best;
    // Whether a step computes only the blocks of nodes whose neighbourhood
    // changed in the last one (the rest keep their values to the bit); off,
    // every node is computed in every step.
    bool skipUnchanged = true;
};

// The tuning Calculate uses, chosen from the benchmark (docs/performance.md).
Tuning Production();

// What the paths of a run did. The kernels' counts are made only where a
// vector kernel can run at all (the processor has it, the constants lie in
// its window, the path is not forced off) and a step has at least 8 inner
// nodes.
struct Counters {
    long long vectorLanes = 0;    // node updates the vector kernel made
    long long uncertainLanes = 0; // of these, the ones the x87 code computed
    long long avx2Lanes = 0;      // of the vector kernel's updates, the AVX2 kernel's
    long long x87Lanes = 0;       // node updates the x87 kernel made alone
    int toX87 = 0;                // times the run went over to the x87 kernel
    int backToVector = 0;         // times it found the vector kernel paying again
    // Blocks of 64 nodes computed, once for every step that computes them
    // (the last, short block of a plate counts as one).
    long long computedBlocks = 0;
    // On two threads, the node updates computed in each thread's part of the
    // rounds (the calling thread's first), ghost nodes left out.
    long long sharedUpdates[2] = {0, 0};
};

// Calculate under `tuning`. `counters`, where given, adds what the run did,
// also when it ends with an error.
RunResult Calculate(const TInputData& input, const Tuning& tuning, const RunObserver& observer = {},
                    RunControl* control = nullptr, Counters* counters = nullptr);

// CalculateTemperatureField under `tuning`: the position alone after each
// step, as the specified call gives it, so that a benchmark times each
// tuning with the same calls as the production solver.
std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep,
                                              const Tuning& tuning, Counters* counters = nullptr);

} // namespace solver_tuning
