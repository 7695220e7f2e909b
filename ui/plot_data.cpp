#include "ui/plot_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

QList<QPointF> ProfilePoints(std::span<const double> T, double h, int columns) {
    const auto count = static_cast<std::int64_t>(T.size());
    const auto n = static_cast<std::int32_t>(count - 1);
    QList<QPointF> points;
    if (count == 0)
        return points;
    columns = std::max(columns, 1);
    if (count <= 2 * static_cast<std::int64_t>(columns)) {
        points.reserve(count);
        for (std::int32_t i = 0; i <= n; ++i)
            points.append({NodeDepth(i, h, n), T[static_cast<std::size_t>(i)]});
        return points;
    }
    points.reserve(2 * columns + 2);
    for (int c = 0; c < columns; ++c) {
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
            if (!edges[k] || nodes[k] == last)
                continue;
            last = nodes[k];
            points.append({NodeDepth(static_cast<std::int32_t>(last), h, n),
                           T[static_cast<std::size_t>(last)]});
        }
    }
    return points;
}

QList<QPointF> ExactProfile(const ExactSolution& exact, double time, double h, int samples) {
    QList<QPointF> points;
    if (!exact)
        return points;
    samples = std::max(samples, 2);
    points.reserve(samples);
    for (int k = 0; k < samples; ++k) {
        const double x = k == samples - 1 ? h : h * k / (samples - 1);
        const std::optional<double> v = exact(time, x);
        points.append({x, v ? *v : std::numeric_limits<double>::quiet_NaN()});
    }
    return points;
}

void PlotHistory::Append(double time, std::span<const double> T) {
    times.push_back(time);
    for (const std::int32_t node : nodes)
        values.push_back(T[static_cast<std::size_t>(node)]);
}

QList<QList<QPointF>> LinePieces(const QList<QPointF>& points) {
    QList<QList<QPointF>> pieces;
    bool open = false;
    for (const QPointF& p : points) {
        if (std::isnan(p.y())) {
            open = false;
            continue;
        }
        if (!open)
            pieces.append(QList<QPointF>());
        open = true;
        pieces.back().append(p);
    }
    return pieces;
}

std::optional<Deviation> LargestDeviation(std::span<const double> T, double h, double time,
                                          const ExactSolution& exact, std::int32_t maxNodes) {
    if (!exact || T.empty())
        return std::nullopt;
    const auto n = static_cast<std::int32_t>(T.size() - 1);
    const std::int32_t compared = n == 0 ? 0 : std::clamp(maxNodes, 1, n);
    Deviation d;
    d.time = time;
    d.nodeCount = n + 1;
    d.nodesCompared = compared + 1;
    if (compared == n) {
        // Every node: the exact values a run at a time, one batch call each.
        constexpr std::int32_t kRun = 1024;
        std::optional<double> values[kRun];
        for (std::int32_t first = 0; first <= n; first += kRun) {
            const std::int32_t count = std::min(kRun, n - first + 1);
            exact.Nodes(time, h, n, first, std::span(values, static_cast<std::size_t>(count)));
            for (std::int32_t k = 0; k < count; ++k) {
                const std::optional<double>& v = values[k];
                if (!v)
                    return std::nullopt;
                d.value = std::max(d.value, std::abs(T[static_cast<std::size_t>(first + k)] - *v));
            }
        }
        return d;
    }
    // A few thousand nodes spread over a larger grid, each on its own.
    for (std::int32_t k = 0; k <= compared; ++k) {
        const auto i = static_cast<std::int32_t>(static_cast<std::int64_t>(k) * n / compared);
        const std::optional<double> v = exact(time, NodeDepth(i, h, n));
        if (!v)
            return std::nullopt;
        d.value = std::max(d.value, std::abs(T[static_cast<std::size_t>(i)] - *v));
    }
    return d;
}
