#include "core/analytic_deviation.h"

#include <algorithm>
#include <cmath>

std::optional<Deviation> LargestDeviation(std::span<const double> T, double H, double time,
                                          const ExactSolution& exact, std::int32_t maxNodes,
                                          const ExactNodeVisitor& onNode) {
    if (!exact || T.empty())
        return std::nullopt;
    const auto n = static_cast<std::int32_t>(T.size() - 1);
    const std::int32_t compared = n == 0 ? 0 : std::clamp(maxNodes, 1, n);
    Deviation d;
    d.time = time;
    d.nodeCount = n + 1;
    d.nodesCompared = compared + 1;
    bool everyValue = true;
    // A node's exact value: false when the search is over (a value missing
    // and nobody to tell the rest to).
    const auto compare = [&](std::int32_t i, const std::optional<double>& v) {
        if (onNode)
            onNode(i, v);
        if (!v) {
            everyValue = false;
            return static_cast<bool>(onNode);
        }
        // Also when the exact value and T are far apart the difference is a
        // double: both are doubles of at most the same magnitude.
        d.value = std::max(d.value, std::abs(T[static_cast<std::size_t>(i)] - *v));
        return true;
    };
    if (compared == n) {
        // Every node: the exact values a run at a time, one batch call each.
        constexpr std::int32_t kRun = 1024;
        std::optional<double> values[kRun];
        for (std::int32_t first = 0; first <= n; first += kRun) {
            const std::int32_t count = std::min(kRun, n - first + 1);
            exact.Nodes(time, H, n, first, std::span(values, static_cast<std::size_t>(count)));
            for (std::int32_t k = 0; k < count; ++k)
                if (!compare(first + k, values[k]))
                    return std::nullopt;
        }
    } else {
        // A few thousand nodes spread over a larger grid, each on its own.
        for (std::int32_t k = 0; k <= compared; ++k) {
            const auto i = static_cast<std::int32_t>(static_cast<std::int64_t>(k) * n / compared);
            if (!compare(i, exact(time, NodeDepth(i, H, n))))
                return std::nullopt;
        }
    }
    if (!everyValue)
        return std::nullopt;
    return d;
}
