#include "cli/exact_solution.h"

#include "core/analytic.h"

ExactSolution ExactSolutionFor(const TInputData& input) {
    // Set up once (eigenvalues and coefficients), then asked for every node
    // or snapshot of the tables.
    const AnalyticSolution solution(input);
    if (!solution.Applies()) {
        return {};
    }
    return [solution](double time, double x) { return solution.At(time, x); };
}
