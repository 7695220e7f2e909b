#pragma once

// The inner-node update from AVX2 and FMA lanes, eight nodes at a time (two
// vectors of four), with the bits the x87 code gives:
//
//   out = (double)((cL * ((long double)right + left)) / A + kI * T)
//
// The same contract as the AVX-512 kernel (kernel_avx512.h): each lane is
// approximated in double-double arithmetic with a proven bound on its
// distance from the x87 result; a lane whose whole interval rounds to one
// double is certified, every other lane is left to the caller's x87 code.
// AVX2 has no rounding per instruction, so the bound is widened until the
// interval's ends may be rounded to nearest (kernel_avx2.cpp says why that
// suffices). The constants, their window and the masks are the AVX-512
// kernel's. Internal to the solver; open to the tests.
//
// The kernel needs the default MXCSR (round to nearest, no flush to zero, no
// denormals as zero) and a processor and operating system that run AVX2 and
// FMA; the x87 results it reproduces are those of the default x87 control
// word. The caller checks both before each use.

#include "core/solver/kernel_avx512.h"

#include <cstdint>

namespace solver_avx2 {

// alpha = cL / A to 2^-105 and kI exactly, each as the sum of two doubles,
// made by MakeConstants within its window: |cL / A| and |kI| within 2^+-60,
// |cL| and |A| within 2^+-8000.
using solver_avx512::Constants;
using solver_avx512::kUncertainSlack;
using solver_avx512::MakeConstants;

// Whether this processor runs AVX2 and FMA and its operating system saves
// the YMM registers (cpuid and XCR0).
bool Supported();

// The nodes m = 0 .. count - 1 of a step: out[m] from old[m - 1], old[m],
// old[m + 1] (old[-1] and old[count] are read). Returns how many nodes it
// left uncertain and writes their indices, ascending, to uncertain[0 ..]
// (which has room for count + kUncertainSlack entries; those past the
// returned count are meaningless). The value of such a node in `out` is
// meaningless; the caller computes it with the x87 code.
// Requires Supported() and the default MXCSR; `old` and `out` must not
// overlap. Leaves the invalid, division-by-zero and overflow flags of MXCSR
// as it found them (it may raise inexact, underflow and denormal, which no
// fault test reads).
std::int32_t CertifiedInnerNodes(const Constants& c, const double* old, double* out,
                                 std::int32_t count, std::int32_t* uncertain);

} // namespace solver_avx2
