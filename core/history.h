#pragma once

// The history of a calculation: the model time and the temperatures of
// node 0 (face 1), node N / 2 (the middle) and node N (face 2) at each
// snapshot the solver shows, the last of them the end of the run.

#include "core/solver.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct HistorySample {
    double time = 0;
    double T0 = 0;
    double Tmid = 0;
    double TN = 0;
};

// The node whose temperature is the middle of the history: N / 2 rounded
// down (the face 1 node when N = 1).
inline std::int32_t MiddleNode(std::int32_t N) {
    return N / 2;
}

// The sample of one snapshot's field (N + 1 values).
inline HistorySample SampleOf(double time, std::span<const double> T) {
    const auto N = static_cast<std::int32_t>(T.size() - 1);
    return {time, T.front(), T[static_cast<std::size_t>(MiddleNode(N))], T.back()};
}

// An observer that appends each snapshot's sample to `history`.
inline std::function<void(const RunSnapshot&)> RecordHistory(std::vector<HistorySample>& history) {
    return [&history](const RunSnapshot& snapshot) {
        history.push_back(SampleOf(snapshot.time, snapshot.T));
    };
}
