#include "core/fpu.h"

#include "core/error.h"

#include <cfenv>

namespace {
constexpr int kFaults = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
}

void ClearFpFaults() {
    std::feclearexcept(kFaults);
}

bool FpFaultRaised() {
    return std::fetestexcept(kFaults) != 0;
}

void ThrowIfFpFault() {
    const int raised = std::fetestexcept(kFaults);
    if (raised == 0)
        return;
    ClearFpFaults();
    if (raised & FE_INVALID)
        Fail(messages::kInvalidOperation);
    if (raised & FE_DIVBYZERO)
        Fail(messages::kDivisionByZero);
    Fail(messages::kOverflow);
}
