#include "core/time_step.h"

#include "core/solver/scheme.h"

#include <cfenv>
#include <cmath>

double TimeStep(const TInputData& input) {
    // A plate the solver refuses (N = 0, H = 0) divides by zero here too:
    // that fault is the solver's to report, not this function's.
    std::fenv_t caller;
    std::feholdexcept(&caller);
    const double dt = solver_internal::StepsOf<solver_internal::PlainOps>(input).dt;
    std::fesetenv(&caller);
    return dt;
}

double StepShare(const TInputData& input) {
    std::fenv_t caller;
    std::feholdexcept(&caller);
    const double share = TimeStep(input) / input.t1;
    std::fesetenv(&caller);
    return std::isfinite(share) && share > 0 ? share : 0;
}
