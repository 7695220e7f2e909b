#include "core/time_step.h"

#include <cfenv>
#include <cfloat>
#include <cmath>

static_assert(LDBL_MANT_DIG == 64, "the time step is evaluated in 80-bit extended precision");

namespace {

using Ext = long double;

// Keeps a value computed in a register from being reused past a point
// where it must have been rounded to double, as the solver stores it.
double Stored(Ext value) {
    volatile double stored = static_cast<double>(value);
    return stored;
}

} // namespace

double TimeStep(const TInputData& input) {
    // A plate the solver refuses (N = 0, H = 0) divides by zero here too:
    // that fault is the solver's to report, not this function's.
    std::fenv_t caller;
    std::feholdexcept(&caller);
    const double dx = Stored(static_cast<Ext>(input.H) / static_cast<Ext>(input.N));
    const double M = input.alfa1 > input.alfa2 ? input.alfa1 : input.alfa2;
    const Ext D = static_cast<Ext>(M) * dx + input.Lyambda;
    const Ext pc = 0.4L * input.p * input.c;
    const double dt = Stored(static_cast<Ext>(dx) * dx * pc / D);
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
