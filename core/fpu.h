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

// Throws the AppError of the raised fault, if any: "Invalid floating point
// operation", "Floating point division by zero" or "Floating point overflow".
void ThrowIfFpFault();
