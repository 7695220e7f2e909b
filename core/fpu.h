#pragma once

// Floating-point faults are never silent: division by zero, invalid operation
// and overflow end the calculation with their message. The hardware's sticky
// flags (x87 and SSE) are cleared before a checked stretch of arithmetic and
// tested after it. The settings that decide how results round (the x87
// control word and MXCSR) are read and set here too, and nowhere else.

#include <cstdint>

// Clears the division-by-zero, invalid and overflow flags.
void ClearFpFaults();

// True when division by zero, invalid operation or overflow has been raised
// since the last ClearFpFaults.
bool FpFaultRaised();

// The floating-point control settings that decide how results round: the x87
// control word (precision and rounding) and the control bits of MXCSR.
struct FpControl {
    std::uint16_t x87 = 0;
    std::uint32_t sse = 0;
    bool operator==(const FpControl&) const = default;
};

// The calling thread's current settings.
FpControl CurrentFpControl();
// Makes `control` the calling thread's settings; the exception flags stay.
void SetFpControl(const FpControl& control);

// The control bits of MXCSR alone (the six exception flags cleared).
inline std::uint32_t SseControl() {
    std::uint32_t sse;
    asm volatile("stmxcsr %0" : "=m"(sse) : : "memory");
    return sse & ~std::uint32_t{0x3F};
}

// The x87 control word alone (precision and rounding of the x87 unit): a
// few cycles fewer than CurrentFpControl, which reads MXCSR as well.
inline std::uint16_t X87Control() {
    std::uint16_t control;
    asm volatile("fnstcw %0" : "=m"(control) : : "memory");
    return control;
}

// The x87 exception flags: cleared with fnclex, read with fnstsw. The solver
// tests invalid operation, division by zero and overflow.
inline void ClearX87Flags() {
    asm volatile("fnclex" : : : "memory");
}
inline std::uint16_t X87Status() {
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=am"(status) : : "memory");
    return status;
}
inline constexpr std::uint16_t kX87Faults = 0x0D; // IE | ZE | OE

// The fast test of the x87 unit alone, which does all of the solver's
// extended arithmetic and its stores into doubles: true when its invalid,
// division-by-zero or overflow flag is up. A few cycles, no call.
inline bool X87FaultRaised() {
    return (X87Status() & kX87Faults) != 0;
}

// Throws the AppError of the raised fault, if any: "Invalid floating point
// operation", "Floating point division by zero" or "Floating point overflow".
void ThrowIfFpFault();
