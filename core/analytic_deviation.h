#pragma once

// How far a computed field is from the plate's exact solution: the largest
// |T - T_exact| over the nodes, which the plot window states under its charts
// and the command line's summary puts in its last column.

#include "core/exact_solution.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>

struct Deviation {
    double value = 0; // the largest |T - T_exact|
    double time = 0;  // the model time of the field
    std::int32_t nodesCompared = 0;
    std::int32_t nodeCount = 0;
};

// The exact value of one compared node (empty where it does not apply).
using ExactNodeVisitor = std::function<void(std::int32_t node, const std::optional<double>& value)>;

// The largest |T - T_exact| over the nodes of the field T (N + 1 values on a
// plate of thickness H) at model time `time`. Up to maxNodes + 1 nodes every
// node is compared, their exact values a run of nodes at a time (the plate's
// own solution computes a run in one pass); with more, maxNodes + 1 nodes
// spread evenly from node 0 to node N, each asked on its own. Empty when
// there is no exact solution, T is empty, or the exact solution does not
// apply at one of the compared nodes. onNode, when given, sees the exact
// value of every compared node in order, also after one that does not apply.
//   T {1, 1.5, 1} against an exact 1 everywhere -> value 0.5, 3 of 3 nodes
std::optional<Deviation>
LargestDeviation(std::span<const double> T, double H, double time, const ExactSolution& exact,
                 std::int32_t maxNodes = std::numeric_limits<std::int32_t>::max(),
                 const ExactNodeVisitor& onNode = {});
