#pragma once

// The series the plot's history chart shows, apart from the widgets: the
// temperatures of the nodes the user follows at every snapshot the plot saw,
// beside the exact solution at the same time and depth, and the points of
// each node's two lines. The chart takes a run's snapshots as they come and
// asks only for the points it has not drawn yet; on a logarithmic time axis
// t = 0 has no place, and its points are left out.

#include "core/exact_solution.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The plot's own history of a run: the model time and the temperatures of
// the nodes the user follows at every snapshot the plot saw, the extra ones
// it asked for between two progress positions included.
struct PlotHistory {
    std::vector<std::int32_t> nodes; // ascending, each within 0..N
    std::vector<double> times;
    std::vector<double> values; // nodes.size() values a snapshot, snapshot by snapshot

    std::size_t size() const { return times.size(); }
    double Value(std::size_t sample, std::size_t node) const {
        return values[sample * nodes.size() + node];
    }
    void Append(double time, std::span<const double> T);
};

// A point of a history line; value NaN where the line has none (the exact
// solution does not apply there).
struct SeriesPoint {
    double time;
    double value;
    friend bool operator==(const SeriesPoint&, const SeriesPoint&) = default;
};

class HistorySeries {
public:
    // A new run on a plate of thickness H and N intervals following `nodes`,
    // beside `exact` (empty: no exact lines have points).
    void Start(std::vector<std::int32_t> nodes, double H, std::int32_t N, ExactSolution exact);

    // Takes the samples of `history` (of the same nodes) from the first it
    // does not hold on, each with its exact values; returns how many it held
    // before.
    std::size_t Append(const PlotHistory& history);

    // The samples held.
    const PlotHistory& History() const { return history_; }
    // The exact value of node k (its place in the nodes) at a sample, NaN
    // where there is none.
    double Exact(std::size_t sample, std::size_t k) const {
        return exact_[sample * history_.nodes.size() + k];
    }

    // The computed and the exact line of node k from sample `from` on,
    // appended to the two; with logTime the samples at t <= 0 are left out.
    void AddPoints(std::size_t k, std::size_t from, bool logTime,
                   std::vector<SeriesPoint>& computed, std::vector<SeriesPoint>& exact) const;

private:
    PlotHistory history_;
    std::vector<double> depths_; // of the nodes followed
    ExactSolution solution_;
    std::vector<double> exact_; // as history_.values
};
