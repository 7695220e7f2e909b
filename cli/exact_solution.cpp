#include "cli/exact_solution.h"

ExactSolution ExactSolutionFor(const TInputData&) {
    // The analytic series solution is not part of the program yet: the
    // tables leave their exact columns empty until it is.
    return {};
}
