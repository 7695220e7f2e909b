#pragma once

// What the solver's tests and its fuzzer share: a recorder of everything a
// run shows its observer and how it ends, the comparison of two records to
// the bit, the table of ways to force the solver's paths, and a generator of
// random sheets. No test framework here: the fuzzer uses it too.

#include "core/error.h"
#include "core/solver.h"
#include "core/solver/tuning.h"
#include "core/time_step.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace solver_harness {

using solver_tuning::Counters;
using solver_tuning::Tuning;
using solver_tuning::VectorKernel;
using solver_tuning::VectorPath;

// What a run showed its observer, in order, and how it ended.
struct Outcome {
    std::vector<double> T; // the result, empty after an error
    std::vector<std::int32_t> progress;
    // Each snapshot's time, its field (one after the other in
    // snapshotFields), whether it was requested, and how many progress
    // calls came before it.
    std::vector<double> snapshotTimes;
    std::vector<double> snapshotFields;
    std::vector<bool> snapshotRequested;
    std::vector<std::size_t> snapshotAfter;
    std::string error; // the message, empty when the run finished
    // Where a test's reference kernel met its fault: the step (0 before the
    // first) and the node being updated (-1 outside the node updates).
    std::int32_t faultStep = -1;
    std::int32_t faultNode = -1;
    long long steps = 0;
    double endTime = 0;

    std::span<const double> Snapshot(std::size_t i) const {
        const std::size_t size = snapshotFields.size() / snapshotTimes.size();
        return {snapshotFields.data() + i * size, size};
    }
};

// How a run is made and what of it is recorded.
struct Recording {
    // The tuning, or null for the specified call, CalculateTemperatureField
    // (Calculate with the production tuning where snapshots are recorded).
    const Tuning* tuning = nullptr;
    bool snapshots = false;
    // Called after each progress call is recorded, with its position.
    std::function<void(std::int32_t)> alsoOnStep;
    // Called within long work, as the run's pause.
    std::function<void()> onPause;
    // Asked within alsoOnStep or onPause, for snapshots now.
    RunControl* control = nullptr;
    Counters* counters = nullptr;
};

inline Outcome Record(const TInputData& in, const Recording& how = {}) {
    Outcome out;
    RunObserver observer;
    observer.onStep = [&](const RunProgress& progress) {
        out.progress.push_back(progress.position);
        if (how.alsoOnStep)
            how.alsoOnStep(progress.position);
    };
    if (how.snapshots) {
        observer.onSnapshot = [&](const RunSnapshot& snapshot) {
            out.snapshotTimes.push_back(snapshot.time);
            out.snapshotFields.insert(out.snapshotFields.end(), snapshot.T.begin(),
                                      snapshot.T.end());
            out.snapshotRequested.push_back(snapshot.requested);
            out.snapshotAfter.push_back(out.progress.size());
        };
    }
    observer.onPause = how.onPause;
    const auto keep = [&out](RunResult r) {
        out.T = std::move(r.T);
        out.steps = r.steps;
        out.endTime = r.endTime;
    };
    try {
        if (how.tuning != nullptr) {
            keep(solver_tuning::Calculate(in, *how.tuning, observer, how.control, how.counters));
        } else if (how.snapshots || how.onPause || how.control != nullptr) {
            keep(Calculate(in, RunOptions{}, observer, how.control));
        } else {
            out.T = CalculateTemperatureField(in, [&](std::int32_t position) {
                out.progress.push_back(position);
                if (how.alsoOnStep)
                    how.alsoOnStep(position);
            });
            out.steps = static_cast<long long>(out.progress.size());
        }
    } catch (const AppError& e) {
        out.error = e.message();
    }
    return out;
}

inline Outcome Record(const TInputData& in, const Tuning& tuning,
                      std::function<void(std::int32_t)> alsoOnStep = nullptr) {
    Recording how;
    how.tuning = &tuning;
    how.alsoOnStep = std::move(alsoOnStep);
    return Record(in, how);
}

inline bool SameBits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// What differs between two records, to the bit (a NaN's payload and the
// sign of a zero count); empty when nothing does. Steps and end times are
// compared only where both runs finished.
inline std::string Difference(const Outcome& actual, const Outcome& expected) {
    if (actual.error != expected.error)
        return "error \"" + actual.error + "\" instead of \"" + expected.error + "\"";
    if (actual.progress != expected.progress)
        return std::to_string(actual.progress.size()) + " progress values instead of " +
               std::to_string(expected.progress.size()) + ", or other values";
    if (!SameBits(actual.snapshotTimes, expected.snapshotTimes) ||
        actual.snapshotAfter != expected.snapshotAfter ||
        actual.snapshotRequested != expected.snapshotRequested)
        return std::to_string(actual.snapshotTimes.size()) + " snapshots instead of " +
               std::to_string(expected.snapshotTimes.size()) + ", or at other times";
    if (!SameBits(actual.snapshotFields, expected.snapshotFields))
        return "other snapshot fields";
    if (actual.T.size() != expected.T.size())
        return std::to_string(actual.T.size()) + " nodes instead of " +
               std::to_string(expected.T.size());
    for (std::size_t i = 0; i < actual.T.size(); ++i)
        if (std::memcmp(&actual.T[i], &expected.T[i], sizeof(double)) != 0)
            return "node " + std::to_string(i) + " is " + std::to_string(actual.T[i]) +
                   " instead of " + std::to_string(expected.T[i]);
    return {};
}

// A plate of N intervals running `steps` steps, with the solver's time step.
inline TInputData Lasting(TInputData in, std::int32_t n, long long steps) {
    in.N = n;
    in.t1 = TimeStep(in) * (static_cast<double>(steps) - 0.5);
    return in;
}

// ---- Ways to force the solver's paths ---------------------------------------

constexpr std::int32_t kWhole = std::numeric_limits<std::int32_t>::max();

inline const char* Name(VectorPath v) {
    switch (v) {
    case VectorPath::forcedOn:
        return "vector path forced on";
    case VectorPath::forcedOff:
        return "vector path forced off";
    case VectorPath::automatic:
        break;
    }
    return "vector path automatic";
}

inline const char* Name(VectorKernel k) {
    switch (k) {
    case VectorKernel::avx2:
        return "AVX2 kernel";
    case VectorKernel::avx512:
        return "AVX-512 kernel";
    case VectorKernel::best:
        break;
    }
    return "best kernel";
}

// The one-thread loop alone.
inline Tuning OneThread(VectorPath vector = VectorPath::automatic, bool skipUnchanged = true,
                        VectorKernel kernel = VectorKernel::best) {
    Tuning t = solver_tuning::Production();
    t.minNodes = std::numeric_limits<std::int32_t>::max();
    t.vectorPath = vector;
    t.skipUnchanged = skipUnchanged;
    t.vectorKernel = kernel;
    return t;
}

// How the two-thread path is forced on at any N: `depth` steps a round,
// each thread's share taken through a round in pieces of at most `chunk`
// nodes; the worker computes its share of every round unless `takeBack` lets
// the caller compute it when the worker is late, as in production.
struct Mode {
    std::int32_t depth;
    std::int32_t chunk;
    bool takeBack;
    VectorPath vector = VectorPath::automatic;
    bool skipUnchanged = true;
    VectorKernel kernel = VectorKernel::best;
};

inline std::string Describe(const Mode& m) {
    std::string out = "depth " + std::to_string(m.depth);
    if (m.chunk != kWhole)
        out += ", pieces of " + std::to_string(m.chunk);
    out += m.takeBack ? ", late worker's share taken back" : "";
    if (m.vector != VectorPath::automatic)
        out += std::string(", ") + Name(m.vector);
    if (!m.skipUnchanged)
        out += ", every node";
    if (m.kernel != VectorKernel::best)
        out += std::string(", ") + Name(m.kernel);
    return out;
}

inline Tuning TwoThreads(const Mode& m) {
    Tuning t;
    t.minNodes = 1;
    t.roundSteps = m.depth;
    t.chunkNodes = m.chunk;
    t.minRunUpdates = 0;
    t.takeBack = m.takeBack;
    t.vectorPath = m.vector;
    t.skipUnchanged = m.skipUnchanged;
    t.vectorKernel = m.kernel;
    return t;
}

// Rounds of one step (the threads meet every step), of a few steps, of odd
// depths that leave a short last round, and deeper than most runs here;
// shares in pieces of one node, of a few and of more; and shares taken back.
// The inner nodes of each share through the vector kernel where it can run
// (the best the processor runs, or the AVX2 kernel on one that also runs
// AVX-512; the choice left to the run, or forced on) and through the x87
// kernel alone.
constexpr Mode kModes[] = {
    {1, kWhole, false},
    {2, kWhole, false},
    {3, kWhole, false},
    {7, kWhole, false},
    {64, kWhole, false},
    {2, 1, false},
    {7, 3, false},
    {64, 10, false},
    {7, kWhole, true},
    {64, 5, true},
    {64, 20, true, VectorPath::forcedOn},
    {3, kWhole, false, VectorPath::forcedOff},
    {7, 3, false, VectorPath::forcedOn, true, VectorKernel::avx2},
    {64, kWhole, true, VectorPath::automatic, true, VectorKernel::avx2},
};

// ---- Random sheets --------------------------------------------------------------

// Mostly physical values, with zeros, negatives, tiny and huge magnitudes
// mixed in so that faults arise at different steps and nodes; durations of a
// bounded number of steps, or odd ones.
class SheetGenerator {
public:
    explicit SheetGenerator(unsigned seed) : rng_(seed) {}

    TInputData Next() {
        TInputData in;
        in.Tn = Value(-50, 400);
        in.Tf1 = Value(-50, 400);
        in.Tf2 = Value(-50, 400);
        in.alfa1 = Value(0, 100);
        in.alfa2 = Value(0, 100);
        in.H = Value(0.5, 50);
        in.p = Value(0.5, 10);
        in.c = Value(0.1, 2);
        in.Lyambda = Value(0.05, 60);
        const int kind = Pick(20);
        in.N = kind == 0 ? Pick(5) - 2 : (kind < 4 ? 1 + Pick(3000) : 1 + Pick(60));
        const double dt = in.N > 0 ? TimeStep(in) : 0;
        const int steps = Pick(kind < 4 ? 4 : 120);
        switch (Pick(12)) {
        case 0:
            in.t1 = 0;
            break;
        case 1:
            in.t1 = -Uniform(0, 10);
            break;
        case 2:
            in.t1 = 1e-300;
            break;
        default:
            in.t1 = std::isfinite(dt) && dt > 0 ? dt * (steps + Uniform(0, 1)) : Uniform(0, 5);
        }
        // A tiny but positive step against a fixed duration would take
        // billions of steps (or stall only after 2^53 of them).
        if (std::isfinite(dt) && dt > 0 && in.t1 / dt > 1000)
            in.t1 = dt * (steps + Uniform(0, 1));
        std::feclearexcept(FE_ALL_EXCEPT);
        return in;
    }

    // A cylinder or a sphere, solid (a third of them) or hollow, with the
    // values of Next and an inner radius of the same kind; its duration in
    // its own time steps.
    TInputData NextBody() {
        TInputData in = Next();
        in.body = Pick(2) == 0 ? Body::Cylinder : Body::Sphere;
        in.R = Pick(3) == 0 ? 0 : Value(0, 100);
        if (in.N > 0 && in.t1 > 0) {
            const double dt = TimeStep(in);
            if (std::isfinite(dt) && dt > 0)
                in.t1 = dt * (Pick(in.N > 60 ? 4 : 120) + Uniform(0, 1));
        }
        std::feclearexcept(FE_ALL_EXCEPT);
        return in;
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }

    double Value(double lo, double hi) {
        switch (Pick(40)) {
        case 0:
            return 0;
        case 1:
            return -Uniform(lo, hi);
        case 2:
            return Uniform(lo, hi) * 1e300;
        case 3:
            return -Uniform(lo, hi) * 1e300;
        case 4:
            return Uniform(lo, hi) * 1e-300;
        case 5:
            return 1e-320;
        default:
            return Uniform(lo, hi);
        }
    }

    std::mt19937_64 rng_;
};

} // namespace solver_harness
