// The replay of a step whose fault flags went up: every operation checked,
// so that the first to fault names the error, as the formulas in full meet
// them.

#include "core/solver/run.h"

namespace solver_internal {

double Run::CheckedStep(double time, const double* old, double* out, long long& progress) const {
    using C = CheckedOps;
    const Scheme& s = s_;
    const std::int32_t n = s.in.N;
    const double newTime = C::Store(C::Add(time, s.dt));
    const BodyCoefficients* body = k_.body.get();
    out[0] = body ? CheckedBodyNode(*body, n, 0, old)
                  : CheckedFace(s, s.in.alfa1, s.in.Tf1, old[0], old[1]);
    out[n] = body ? CheckedBodyNode(*body, n, n, old)
                  : CheckedFace(s, s.in.alfa2, s.in.Tf2, old[n], old[n - 1]);
    for (std::int32_t i = 1; i < n; ++i) {
        out[i] = body ? CheckedBodyNode(*body, n, i, old)
                      : CheckedInner(s, old[i - 1], old[i], old[i + 1]);
        if (i % kPauseNodes == 0)
            interruptions_.Pause();
    }
    progress = C::Round(C::Div(newTime, s.t1h));
    return newTime;
}

} // namespace solver_internal
