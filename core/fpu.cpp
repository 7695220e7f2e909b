/*
 * Tests and clears the sticky fault flags through cfenv and loads the rounding settings with
 * inline assembly.
 */
#include "core/fpu.h"

#include "core/error.h"

#include <cfenv>

namespace {
constexpr int kFaults = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
// The six sticky exception flags of MXCSR; the rest are controls.
constexpr std::uint32_t kSseFlags = 0x3F;
} // namespace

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
    // Cleared before the throw, or the next check would report this fault again.
    ClearFpFaults();
    // With several flags up, invalid wins over division by zero, and that over overflow.
    if (raised & FE_INVALID)
        Fail(messages::kInvalidOperation);
    if (raised & FE_DIVBYZERO)
        Fail(messages::kDivisionByZero);
    Fail(messages::kOverflow);
}

void SetFpControl(const FpControl& control) {
    std::uint16_t x87 = control.x87;
    asm volatile("fldcw %0" : : "m"(x87) : "memory");
    std::uint32_t sse;
    asm volatile("stmxcsr %0" : "=m"(sse) : : "memory");
    // Raised flags are kept and the controls replaced; control.sse must have its low six bits
    // clear, or the OR would raise flags.
    sse = (sse & kSseFlags) | control.sse;
    asm volatile("ldmxcsr %0" : : "m"(sse) : "memory");
}

FpControl CurrentFpControl() {
    return {X87Control(), SseControl()};
}
