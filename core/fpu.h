#pragma once

// Floating-point faults are never silent: division by zero, invalid operation
// and overflow end the calculation with their message. The hardware's sticky
// flags (x87 and SSE) are cleared before a checked stretch of arithmetic and
// tested after it.

// Clears the division-by-zero, invalid and overflow flags.
void ClearFpFaults();

// True when division by zero, invalid operation or overflow has been raised
// since the last ClearFpFaults.
bool FpFaultRaised();

// The fast test of the x87 unit alone, which does all of the solver's
// extended arithmetic and its stores into doubles: true when its invalid,
// division-by-zero or overflow flag is up. A few cycles, no call.
inline bool X87FaultRaised() {
    unsigned short status;
    asm volatile("fnstsw %0" : "=am"(status) : : "memory");
    return (status & 0x0D) != 0; // IE | ZE | OE
}

// Throws the AppError of the raised fault, if any: "Invalid floating point
// operation", "Floating point division by zero" or "Floating point overflow".
void ThrowIfFpFault();
