#pragma once

// The time step of a calculation, the one the solver takes (core/solver/
// scheme.h computes it for both), for those who follow a run from its
// progress calls: the solver calls onStep once a step, so after k calls the
// model time is k time steps (to within the rounding of its running sum,
// some k units in the last place), and the share of the run done is that
// over the duration t1.

#include "core/sheet.h"

// The time step the solver takes for these inputs, to the bit: for a plate
// 0.8 of the stability limit p c dx^2 / (2 (Lyambda + alfa dx)) of a face
// node, with the larger heat-transfer coefficient; for a cylinder or a
// sphere 0.8 of its strictest node's limit (core/solver/scheme.h); evaluated
// in extended precision as the solver does. Inputs the solver refuses give whatever the arithmetic
// gives (an infinity, a NaN); the caller's floating-point flags are left as they were.
double TimeStep(const TInputData& input);

// The share of the duration one step advances, dt / t1, or 0 when that is
// no finite positive number (a run of a single step with t1 <= 0, inputs the
// solver refuses).
double StepShare(const TInputData& input);
