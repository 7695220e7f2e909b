#pragma once

// How the solver shares the nodes with a second thread, open to the tests and
// the benchmark so that they can force either path on any plate.
//
// With two threads the calling thread takes the nodes [0, S) and a worker the
// nodes [S, N], S = (N + 1) / 2. The steps go in blocks of up to blockSteps
// steps, and each thread computes its share of a block on its own, from the
// values at the block's start: at a block's step j it also computes the
// (blockSteps - j) nodes beyond its share that its later steps need, so the
// threads meet once a block only. Every node value is the one-thread value to
// the bit, whichever thread computes it. A block in which either thread's
// fault flags went up is replayed by the one-thread loop from the values
// saved at its start, which makes the progress calls and names the first
// fault exactly as one thread does. The progress calls are made on the
// calling thread only, after each block.

#include "core/solver.h"

#include <cstdint>
#include <limits>

namespace solver_detail {

// Which code computes the inner nodes. Automatic: the certified AVX-512
// kernel, as long as the share of its lanes left uncertain (each then
// computed by the x87 code as well) stays small enough for it to pay; the
// run measures that share over its first steps and now and then after, and
// goes over to the x87 kernel and back. ForcedOn keeps the vector kernel
// whatever that share; ForcedOff computes every node with the x87 kernel.
// Either way the vector kernel runs only on a processor with AVX-512 F, DQ
// and VL, while the x87 control word and MXCSR hold their defaults, and on
// constants within its window; the results are the same to the bit.
enum class VectorPath { automatic, forcedOn, forcedOff };

// What the inner-node kernels did in a run, for the tests and the benchmark;
// counted only where the vector kernel can run at all (the processor has
// AVX-512, the constants lie in its window, the path is not forced off) and
// a step has at least 8 inner nodes.
struct KernelStats {
    long long vectorLanes = 0;    // node updates the vector kernel made
    long long uncertainLanes = 0; // of these, the ones the x87 code computed
    long long x87Lanes = 0;       // node updates the x87 kernel made alone
    int toX87 = 0;                // times the run went over to the x87 kernel
    int backToVector = 0;         // times it found the vector kernel paying again
};

// What the record of changed blocks saved in a run (core/solver.h).
using ::ChangeStats;

struct Tuning {
    // Two threads from this N up; below it the one-thread loop alone.
    std::int32_t minNodes = std::numeric_limits<std::int32_t>::max();
    // The most steps between two meetings of the threads (at least 1).
    std::int32_t blockSteps = 1;
    // The most nodes a thread takes through all the steps of a block at a
    // time (at least 1), so that they stay in its core's cache.
    std::int32_t chunkNodes = std::numeric_limits<std::int32_t>::max();
    // The worker is started only when the run looks like making at least
    // this many node updates and the process may use two cores; 0 starts it
    // regardless.
    long long minRunUpdates = 0;
    // A block of steps that computes fewer node updates than this (the rest
    // of the plate keeping its values) is computed by the calling thread
    // alone, and the worker is started only for the first block that does
    // not; 0 shares every block.
    long long minSharedUpdates = 0;
    // Whether the caller, done with its own share of a block, computes the
    // worker's share itself when the worker has not started it yet (asleep,
    // or sharing a core). Tests turn this off so that the worker computes
    // every share of its own.
    bool takeBack = true;
    VectorPath vectorPath = VectorPath::automatic;
    // Whether a step computes only the blocks of nodes whose neighbourhood
    // changed in the last one (the rest keep their values to the bit); off,
    // every node is computed in every step. The results are the same.
    bool skipUnchanged = true;
    // Where a run adds what its kernels did; none when null.
    KernelStats* stats = nullptr;
    // Where a run counts the blocks it computed; none when null.
    ChangeStats* changes = nullptr;
};

// The tuning CalculateTemperatureField uses, chosen from the benchmark.
Tuning ProductionTuning();

std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep,
                                              const Tuning& tuning,
                                              const SnapshotObserver& onSnapshot = {},
                                              const PauseCallback& onPause = {},
                                              bool* snapshotNow = nullptr);

} // namespace solver_detail
