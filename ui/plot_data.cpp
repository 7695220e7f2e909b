/*
 * Turns fields into point lists, keeping no state between calls. ProfilePoints thins a long field
 * to its extremes per column, while ExactProfile samples a function and marks depths without a
 * value as NaN. LinePieces splits a line at such marks, so they must still be in the list it gets.
 */
#include "ui/plot_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

QList<QPointF> ProfilePoints(std::span<const double> T, double h, int columns, double origin) {
    const auto count = static_cast<std::int64_t>(T.size());
    const auto n = static_cast<std::int32_t>(count - 1);
    QList<QPointF> points;
    if (count == 0)
        return points;
    columns = std::max(columns, 1);
    if (count <= 2 * static_cast<std::int64_t>(columns)) {
        points.reserve(count);
        for (std::int32_t i = 0; i <= n; ++i)
            points.append({origin + NodeDepth(i, h, n), T[static_cast<std::size_t>(i)]});
        return points;
    }
    points.reserve(2 * columns + 2);
    for (int c = 0; c < columns; ++c) {
        // With 10 nodes and 3 columns the runs are 0-2, 3-5 and 6-9: no gaps, and at least two
        // nodes in each, since count exceeds 2 * columns here.
        const std::int64_t from = count * c / columns;
        const std::int64_t to = count * (c + 1) / columns;
        std::int64_t lo = from;
        std::int64_t hi = from;
        for (std::int64_t i = from + 1; i < to; ++i) {
            const double v = T[static_cast<std::size_t>(i)];
            if (v < T[static_cast<std::size_t>(lo)])
                lo = i;
            if (v > T[static_cast<std::size_t>(hi)])
                hi = i;
        }
        // The line starts at face 1 and ends at face 2 whatever the
        // extremes of the first and the last column.
        std::int64_t nodes[4] = {from, std::min(lo, hi), std::max(lo, hi), to - 1};
        const bool edges[4] = {c == 0, true, true, c == columns - 1};
        std::int64_t last = -1;
        for (int k = 0; k < 4; ++k) {
            // The candidates ascend, so comparing with the last one added drops every repeat: a
            // flat middle run gives one point.
            if (!edges[k] || nodes[k] == last)
                continue;
            last = nodes[k];
            points.append({origin + NodeDepth(static_cast<std::int32_t>(last), h, n),
                           T[static_cast<std::size_t>(last)]});
        }
    }
    return points;
}

QList<QPointF> ExactProfile(const ExactSolution& exact, double time, double h, int samples,
                            double origin) {
    QList<QPointF> points;
    if (!exact)
        return points;
    samples = std::max(samples, 2);
    points.reserve(samples);
    for (int k = 0; k < samples; ++k) {
        // Takes h itself for the last sample, so that rounding cannot put it beside the face.
        const double x = k == samples - 1 ? h : h * k / (samples - 1);
        const std::optional<double> v = exact(time, x);
        points.append({origin + x, v ? *v : std::numeric_limits<double>::quiet_NaN()});
    }
    return points;
}

QList<QList<QPointF>> LinePieces(const QList<QPointF>& points) {
    QList<QList<QPointF>> pieces;
    bool open = false;
    for (const QPointF& p : points) {
        if (std::isnan(p.y())) {
            open = false;
            continue;
        }
        // A piece opens only when a point arrives, so NaNs in a row leave no empty ones: NaN, 1,
        // 2, NaN, NaN, 3 gives {1, 2} and {3}.
        if (!open)
            pieces.append(QList<QPointF>());
        open = true;
        pieces.back().append(p);
    }
    return pieces;
}
