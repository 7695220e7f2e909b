#pragma once

// What the plot window draws, computed apart from the widgets: the profile of
// a field of any size reduced to a few points per pixel column, the exact
// solution sampled across the plate (the largest deviation between the two
// is core/analytic_deviation.h).

#include "core/analytic_deviation.h"
#include "core/history.h"
#include "core/history_series.h"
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
// 2), y NaN at the depths where it does not apply at this time; empty when
// there is no exact solution at all.
QList<QPointF> ExactProfile(const ExactSolution& exact, double time, double h, int samples);

// Picks the tables' history out of the snapshots of a run in which the plot
// asked for extra ones. The solver shows a snapshot at the start, whenever
// the position of the step before it differs from that of the snapshot
// before, and after the last step; an extra one comes only at a position
// equal to that of the snapshot before it. So a snapshot belongs to the
// tables when it is the first, the last (its time is past t1), or the last
// position seen differs from that of the tables' last sample: exactly the
// snapshots of the same run without extra ones.
class TableSampler {
public:
    explicit TableSampler(double t1) : t1_(t1) {}
    // Every progress position the run gives, in order.
    void Position(std::int32_t position) { seen_ = position; }
    // For each snapshot, in order: true when it goes into the tables.
    bool Take(double time) {
        const bool take = first_ || seen_ != taken_ || time > t1_;
        first_ = false;
        if (take)
            taken_ = seen_;
        return take;
    }

private:
    double t1_;
    bool first_ = true;
    std::int32_t seen_ = 0;
    std::int32_t taken_ = 0;
};

// The runs of a line between the points it does not have: a point whose y is
// NaN cuts the line there, and each piece holds the points between two such
// cuts (a piece of one point is kept: it shows where a curve begins or ends).
QList<QList<QPointF>> LinePieces(const QList<QPointF>& points);

// A finished calculation as the plot shows it: the inputs, the final field
// and the history of its snapshots (whose last time is the end of the run),
// for the tables, and the plot's own history of the nodes it followed.
struct CalculationResult {
    TInputData input;
    std::vector<double> T;
    std::vector<HistorySample> history;
    PlotHistory plotHistory;

    double EndTime() const { return history.empty() ? 0 : history.back().time; }
};
using SharedResult = std::shared_ptr<const CalculationResult>;
