#pragma once

// What the plot window draws, computed apart from the widgets: the profile of
// a field of any size reduced to a few points per pixel column, the exact
// solution sampled across the plate, and the largest deviation between the
// two.

#include "core/history.h"
#include "core/sheet.h"
#include "files/csv_table.h"

#include <QList>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The points (depth, T) of a field's line. Up to 2 * columns nodes every node
// is a point. Beyond that the plate is cut into `columns` equal runs of nodes
// and each run gives its smallest and its largest value, in the order they
// occur, at the depths of those nodes, and the line starts at node 0 and
// ends at node N: drawn as a line they cover the same pixels as every node
// would, at any N, from at most 2 * columns + 2 points.
QList<QPointF> ProfilePoints(std::span<const double> T, double h, int columns);

// The exact solution at `samples` evenly spread depths from 0 to h (at least
// 2); empty when it does not apply at this time.
QList<QPointF> ExactProfile(const ExactSolution& exact, double time, double h, int samples);

// The largest |T - T_exact| over the nodes and the model time it belongs to.
// With more than maxNodes + 1 nodes it is taken over maxNodes + 1 nodes
// spread evenly from node 0 to node N (their count in `nodesCompared`).
struct Deviation {
    double value = 0;
    double time = 0;
    std::int32_t nodesCompared = 0;
    std::int32_t nodeCount = 0;
};
std::optional<Deviation> LargestDeviation(std::span<const double> T, double h, double time,
                                          const ExactSolution& exact, std::int32_t maxNodes);

// A finished calculation as the plot shows it: the inputs, the final field
// and the history of its snapshots (whose last time is the end of the run).
struct CalculationResult {
    TInputData input;
    std::vector<double> T;
    std::vector<HistorySample> history;

    double EndTime() const { return history.empty() ? 0 : history.back().time; }
};
using SharedResult = std::shared_ptr<const CalculationResult>;
