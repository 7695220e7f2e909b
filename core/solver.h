#pragma once

// The explicit finite-difference scheme for a plate heated or cooled by a fluid
// on each face. Every expression is evaluated in 80-bit extended precision and
// rounded to double only where it is stored (dx, dt, time, T[i]). Every new
// node value of a step is computed from the previous step's values.
//
// onStep(position) is called after every step with round(time / (t1 / 100)),
// ties to even, low 32 bits. Faults (division by zero, invalid operation,
// overflow) end the calculation with an AppError carrying the first fault's
// message; so do an impossible array size and a step that does not advance
// the model time.
//
// On a large plate a long run shares the nodes with a worker thread, with
// the same results, progress values and messages to the bit. onStep is
// called on the calling thread only, once a step and in order, though a few
// dozen steps at a time; it may run an event loop, start another
// calculation or throw, which ends this one and its worker.

#include "core/sheet.h"

#include <cstdint>
#include <functional>
#include <vector>

using StepCallback = std::function<void(std::int32_t position)>;

std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep);
