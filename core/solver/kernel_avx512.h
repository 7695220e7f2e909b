#pragma once

// The inner-node update from AVX-512 lanes, eight nodes at a time, with the
// bits the x87 code gives:
//
//   out = (double)((cL * ((long double)right + left)) / A + kI * T)
//
// Each lane is approximated in double-double arithmetic with a proven bound
// on its distance from the x87 result; a lane whose whole interval rounds to
// one double is certified, every other lane is left to the caller's x87 code.
// Internal to the solver; open to the tests, which compare the certified
// lanes with the x87 expression on arrays.
//
// The kernel needs the default MXCSR (round to nearest, no flush to zero, no
// denormals as zero) and a processor with AVX-512 F, DQ and VL; the x87
// results it reproduces are those of the default x87 control word (64-bit
// precision, round to nearest). The caller checks both before each use.

#include <cstdint>

namespace solver_avx512 {

// The constants of a run: alpha = cL / A to 2^-105 and kI exactly, each as
// the sum of two doubles.
struct Constants {
    double alphaHi = 0;
    double alphaLo = 0;
    double kIHi = 0;
    double kILo = 0;
};

// Whether this processor (and its operating system) runs AVX-512 F, DQ and VL.
bool Supported();

// The kernel's constants for the run's x87 constants. False, leaving `out`
// as it was, when they lie outside the window where the bound is proven:
// |cL / A| and |kI| within 2^+-60 and |cL| and |A| within 2^+-8000 (so none
// is zero, infinite or NaN). Raises no floating-point flag but inexact.
bool MakeConstants(long double cL, long double kI, long double A, Constants& out);

// Room the list of uncertain nodes needs past the nodes' count: the kernels
// write it a whole vector at a time.
constexpr std::int32_t kUncertainSlack = 8;

// The nodes m = 0 .. count - 1 of a step: out[m] from old[m - 1], old[m],
// old[m + 1] (old[-1] and old[count] are read). Returns how many nodes it
// left uncertain and writes their indices, ascending, to uncertain[0 ..]
// (which has room for count + kUncertainSlack entries; those past the
// returned count are meaningless). The value of such a node in `out` is
// meaningless; the caller computes it with the x87 code.
// Requires Supported() and the default MXCSR; `old` and `out` must not
// overlap. Raises no floating-point flag.
std::int32_t CertifiedInnerNodes(const Constants& c, const double* old, double* out,
                                 std::int32_t count, std::int32_t* uncertain);

} // namespace solver_avx512
