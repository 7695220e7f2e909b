/*
 * Keeps its own copy of a run's samples and works out the exact value beside each one once, when
 * the sample arrives. Start fixes the nodes and their depths and drops the earlier run; Append
 * then takes only what is new, and AddPoints turns stored samples into points.
 */
#include "core/history_series.h"

#include "core/analytic.h"

#include <limits>
#include <optional>
#include <utility>

void PlotHistory::Append(double time, std::span<const double> T) {
    times.push_back(time);
    for (const std::int32_t node : nodes)
        values.push_back(T[static_cast<std::size_t>(node)]);
}

void HistorySeries::Start(std::vector<std::int32_t> nodes, double H, std::int32_t N,
                          ExactSolution exact) {
    history_ = PlotHistory{};
    history_.nodes = std::move(nodes);
    depths_.clear();
    for (const std::int32_t node : history_.nodes)
        depths_.push_back(NodeDepth(node, H, N));
    solution_ = std::move(exact);
    exact_.clear();
}

std::size_t HistorySeries::Append(const PlotHistory& history) {
    const std::size_t from = history_.size();
    const std::size_t count = history_.nodes.size();
    for (std::size_t i = from; i < history.size(); ++i) {
        const double time = history.times[i];
        history_.times.push_back(time);
        // Filled in the order Value and Exact index: with 2 nodes, sample 3 of node 1 is at 3 * 2
        // + 1 = 7.
        for (std::size_t k = 0; k < count; ++k) {
            history_.values.push_back(history.Value(i, k));
            std::optional<double> exact;
            if (solution_)
                exact = solution_(time, depths_[k]);
            // NaN rather than no entry, so exact_ stays as long as the values and one index serves
            // both.
            exact_.push_back(exact ? *exact : std::numeric_limits<double>::quiet_NaN());
        }
    }
    return from;
}

void HistorySeries::AddPoints(std::size_t k, std::size_t from, bool logTime,
                              std::vector<SeriesPoint>& computed,
                              std::vector<SeriesPoint>& exact) const {
    for (std::size_t i = from; i < history_.size(); ++i) {
        const double time = history_.times[i];
        // A logarithmic axis has no place for t = 0.
        if (logTime && !(time > 0))
            continue;
        // Both lines gain a point together, so their indices stay paired.
        computed.push_back({time, history_.Value(i, k)});
        exact.push_back({time, Exact(i, k)});
    }
}
