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

// The points (origin + depth, T) of a field's line: the origin is 0 for a
// plate and the inner radius R for a cylinder or a sphere, whose line runs
// over r. Up to 2 * columns nodes every node
// is a point. Beyond that the plate is cut into `columns` equal runs of nodes
// and each run gives its smallest and its largest value, in the order they
// occur, at the depths of those nodes, and the line starts at node 0 and
// ends at node N: drawn as a line they cover the same pixels as every node
// would, at any N, from at most 2 * columns + 2 points.
QList<QPointF> ProfilePoints(std::span<const double> T, double h, int columns, double origin = 0);

// The exact solution at `samples` evenly spread depths from 0 to h (at least
// 2), y NaN at the depths where it does not apply at this time, each drawn
// at origin + depth; empty when there is no exact solution at all.
QList<QPointF> ExactProfile(const ExactSolution& exact, double time, double h, int samples,
                            double origin = 0);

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
