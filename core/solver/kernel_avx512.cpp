#include "core/solver/kernel_avx512.h"

#include <bit>
#include <cmath>

// GCC 12's intrinsics with embedded rounding pass an undefined vector as the
// unused merge source, which -Wmaybe-uninitialized reports in its header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Only the functions marked PLATEFIELD_AVX512 use AVX-512; the rest of this
// file, like the rest of the program, runs on any x86-64 processor.
#define PLATEFIELD_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl")))

// ---- Why a certified lane is the x87 result ----------------------------------
//
// The x87 code makes five operations, each rounded to a 64-bit significand,
// then stores to double:  s = Tr + Tl,  p = cL s,  q = p / A,  x = kI T,
// r = q + x,  out = RN(r).  Let S = Tr + Tl, Q = alpha S (alpha = cL / A) and
// X = kI T be the exact values, u = 2^-64.
//
// (1) The x87 error. With finite inputs and the constants in the window,
//     every intermediate is zero or of magnitude within 2^-9200 .. 2^9200,
//     inside the extended range (normal from 2^-16382), so each operation
//     has a relative error of at most u: q = Q (1+e1)(1+e2)(1+e3),
//     x = X (1+e4), r = (q + x)(1+e5), and
//     |r - (Q + X)| <= ((1+u)^4 - 1)|Q| + ((1+u)^2 - 1)|X|
//                   <= 4.001 u |Q| + 2.001 u |X| <= 6.002 u max(|Q|, |X|).
// (2) The approximation. y = yHi + yLo is Q + X in double-double: Tr + Tl
//     and qHi + xHi with their exact errors (Fast2Sum on the operands
//     ordered by magnitude), alpha as alphaHi + alphaLo to 2^-105, kI
//     exactly, the products' errors exactly (FMA), alphaLo sLo left out.
//     Its error is below 2^-100 (|Q| + |X|), plus at most 2^-1072 where a
//     low part falls into the double's subnormal range.
// (3) The radius. B = 6.0039 u max(|qHi|, |xHi|) + 2^-1000, rounded to
//     nearest, exceeds the sum of (1) and (2): qHi and xHi lie within 2^-50
//     of Q and X, and the spare 0.0014 u (|Q| + |X|) and 2^-1000 take up
//     the rest. So r lies in [y - B, y + B]. (The absolute term is a normal
//     double, since a subnormal operand costs a microcode assist in every
//     lane; it leaves results below about 2^-940 to the x87 code.)
// (4) Monotone rounding to double. lo = RN(yHi + RD(yLo - B)) and
//     hi = RN(yHi + RU(yLo + B)) are roundings to nearest of values below
//     and above r, so lo <= RN(r) <= hi. Where hi - lo is +0, lo and hi are
//     the same finite double and RN(r), the x87 store, is that double: ties
//     to even included, and the double-rounding tie too (an r exactly
//     between two doubles puts lo and hi apart). Infinite and NaN ends give
//     a NaN or an infinite difference.
// (5) Zeros. Where S = 0 and T = 0 exactly, q and x are signed zeros and r
//     takes the IEEE sign of their sum; qHi = alphaHi sHi, xHi = kIHi T and
//     yHi = qHi + xHi follow the same sign rules, the low parts are zeros,
//     and B is made 0 there: then RD(yLo - 0) is -0, lo = yHi with its sign,
//     hi = +0, and hi - lo = +0. Elsewhere B >= 2^-1000 keeps a zero lo
//     and hi from passing for each other.
//
// The window: finite inputs, and constants with |cL / A| and |kI| within
// 2^+-60 and |cL| and |A| within 2^+-8000 (checked once a run; the solver's
// cL and A, made of doubles, lie within 2^+-4400). An infinite or NaN
// input, and every overflow in the lane (a result beyond the doubles
// included), makes yHi, yLo or B infinite or NaN, and with them lo or hi:
// the lane is not certified. So the x87 code computes every lane where one
// of its operations can fault (an invalid operation needs an infinity or a
// NaN, division by zero a zero A, an overflow a result beyond the doubles),
// and a step raises exactly the faults it raises today. The vector
// operations suppress every exception ({sae}): the kernel raises no flag.

namespace solver_avx512 {

namespace {

constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
constexpr int kDown = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
constexpr int kUp = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;

// 6.0039 u (u = 2^-64), exact in binary, and the absolute term that covers
// underflow in the low parts.
constexpr double kRadius = (6.0 + 1.0 / 256) / 18446744073709551616.0;
const double kRadiusAbsolute = std::ldexp(1.0, -1000);

// The window of the constants, as binary exponents.
constexpr int kMaxExponent = 59;
constexpr int kMaxFactorExponent = 8000;

// vrangepd selections: the operand of larger or smaller magnitude with its
// sign, and the larger magnitude.
constexpr int kLargerMagnitude = 0x7;
constexpr int kSmallerMagnitude = 0x6;
constexpr int kMagnitudeOfLarger = 0xB;

struct Lanes {
    __m512d alphaHi, alphaLo, kIHi, kILo, radius, radiusAbsolute;
};

PLATEFIELD_AVX512 inline __m512d Add(__m512d a, __m512d b) {
    return _mm512_add_round_pd(a, b, kNearest);
}
PLATEFIELD_AVX512 inline __m512d Sub(__m512d a, __m512d b) {
    return _mm512_sub_round_pd(a, b, kNearest);
}
PLATEFIELD_AVX512 inline __m512d Mul(__m512d a, __m512d b) {
    return _mm512_mul_round_pd(a, b, kNearest);
}
// a b + c and a b - c, rounded once.
PLATEFIELD_AVX512 inline __m512d MulAdd(__m512d a, __m512d b, __m512d c) {
    return _mm512_fmadd_round_pd(a, b, c, kNearest);
}
PLATEFIELD_AVX512 inline __m512d MulSub(__m512d a, __m512d b, __m512d c) {
    return _mm512_fmsub_round_pd(a, b, c, kNearest);
}

// a + b split into its rounded sum and the exact error (Fast2Sum on the
// operands ordered by magnitude).
PLATEFIELD_AVX512 inline __m512d TwoSum(__m512d a, __m512d b, __m512d& error) {
    const __m512d sum = Add(a, b);
    const __m512d larger = _mm512_range_round_pd(a, b, kLargerMagnitude, _MM_FROUND_NO_EXC);
    const __m512d smaller = _mm512_range_round_pd(a, b, kSmallerMagnitude, _MM_FROUND_NO_EXC);
    error = Sub(smaller, Sub(sum, larger));
    return sum;
}

// Eight nodes: the result in `out`, the mask of the lanes left uncertain
// returned.
PLATEFIELD_AVX512 inline __mmask8 Certify(const Lanes& c, __m512d left, __m512d T, __m512d right,
                                          __m512d& out) {
    // S = Tr + Tl exactly.
    __m512d sLo;
    const __m512d sHi = TwoSum(right, left, sLo);
    // Q and X: high parts and exact product errors.
    const __m512d qHi = Mul(c.alphaHi, sHi);
    const __m512d qErr = MulSub(c.alphaHi, sHi, qHi);
    const __m512d xHi = Mul(c.kIHi, T);
    const __m512d xErr = MulSub(c.kIHi, T, xHi);
    __m512d yErr;
    const __m512d yHi = TwoSum(qHi, xHi, yErr);
    // The low part: every term of order 2^-53 of Q or X, those of Q and
    // those of X summed apart so that the chain of dependent roundings is
    // short.
    const __m512d qLow = MulAdd(c.alphaHi, sLo, MulAdd(c.alphaLo, sHi, qErr));
    const __m512d xLow = MulAdd(c.kILo, T, xErr);
    const __m512d yLo = Add(Add(qLow, xLow), yErr);
    // Lanes other than S = 0 and T = 0: some bit but the signs set in sHi or T.
    const __m512i magnitude = _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF);
    const __mmask8 nonZero = _mm512_test_epi64_mask(
        _mm512_or_si512(_mm512_castpd_si512(sHi), _mm512_castpd_si512(T)), magnitude);
    // The radius within which the x87 result lies, zero where S = T = 0.
    const __m512d larger = _mm512_range_round_pd(qHi, xHi, kMagnitudeOfLarger, _MM_FROUND_NO_EXC);
    const __m512d radius =
        _mm512_maskz_fmadd_round_pd(nonZero, c.radius, larger, c.radiusAbsolute, kNearest);
    // The interval's ends rounded to double; equal and finite when their
    // difference is +0.
    const __m512d lo = Add(yHi, _mm512_sub_round_pd(yLo, radius, kDown));
    const __m512d hi = Add(yHi, _mm512_add_round_pd(yLo, radius, kUp));
    const __m512d apart = Sub(hi, lo);
    out = lo;
    return _mm512_test_epi64_mask(_mm512_castpd_si512(apart), _mm512_castpd_si512(apart));
}

// The indices base + j of the lanes j set in `lanes`, ascending, written
// from list[count] on as a whole vector of eight (the entries past the new
// count are left meaningless): the new count. No branch on the mask, whose
// bits come at the end of the kernel's longest chains; a branch on them
// mispredicts on the short-fraction constants, where uncertain lanes are
// a few per cent.
PLATEFIELD_AVX512 inline std::int32_t Append(std::int32_t* list, std::int32_t count, __mmask8 lanes,
                                             __m256i base) {
    // (The compress into a register: its form with a memory operand is
    // microcoded on some processors.)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(list + count),
                        _mm256_maskz_compress_epi32(lanes, base));
    return count + std::popcount(_cvtmask8_u32(lanes));
}

PLATEFIELD_AVX512 std::int32_t CertifyAll(const Constants& k, const double* old, double* out,
                                          std::int32_t count, std::int32_t* uncertain) {
    const Lanes c{_mm512_set1_pd(k.alphaHi), _mm512_set1_pd(k.alphaLo),
                  _mm512_set1_pd(k.kIHi),    _mm512_set1_pd(k.kILo),
                  _mm512_set1_pd(kRadius),   _mm512_set1_pd(kRadiusAbsolute)};
    const __m256i eight = _mm256_set1_epi32(8);
    __m256i nodes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    std::int32_t m = 0;
    std::int32_t left = 0;
    for (; m + 8 <= count; m += 8) {
        __m512d result;
        const __mmask8 lanes = Certify(c, _mm512_loadu_pd(old + m - 1), _mm512_loadu_pd(old + m),
                                       _mm512_loadu_pd(old + m + 1), result);
        _mm512_storeu_pd(out + m, result);
        left = Append(uncertain, left, lanes, nodes);
        nodes = _mm256_add_epi32(nodes, eight);
    }
    if (m < count) {
        // The last 1 to 7 nodes: the lanes beyond are neither read nor written.
        const auto tail = static_cast<__mmask8>((1u << (count - m)) - 1);
        __m512d result;
        const __mmask8 lanes =
            _kand_mask8(tail, Certify(c, _mm512_maskz_loadu_pd(tail, old + m - 1),
                                      _mm512_maskz_loadu_pd(tail, old + m),
                                      _mm512_maskz_loadu_pd(tail, old + m + 1), result));
        _mm512_mask_storeu_pd(out + m, tail, result);
        left = Append(uncertain, left, lanes, nodes);
    }
    return left;
}

} // namespace

bool Supported() {
    static const bool supported = __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("avx512dq") &&
                                  __builtin_cpu_supports("avx512vl");
    return supported;
}

bool MakeConstants(long double cL, long double kI, long double A, Constants& out) {
    // The tests use no arithmetic that could raise a fault flag: the
    // exponents of finite non-zero values, and only then the quotient.
    auto usable = [](long double v) { return std::isfinite(v) && v != 0; };
    if (!usable(cL) || !usable(kI) || !usable(A))
        return false;
    if (std::abs(std::ilogb(cL)) > kMaxFactorExponent ||
        std::abs(std::ilogb(A)) > kMaxFactorExponent)
        return false;
    const int kIExponent = std::ilogb(kI);
    if (kIExponent < -kMaxExponent - 1 || kIExponent > kMaxExponent)
        return false; // |kI| outside [2^-60, 2^60)
    // |cL / A| lies within 2^(e - 1) .. 2^(e + 1), e the exponents' difference.
    const int alphaExponent = std::ilogb(cL) - std::ilogb(A);
    if (alphaExponent < -kMaxExponent || alphaExponent > kMaxExponent)
        return false;
    // cL / A to 113 bits, split into two doubles: within 2^-105 together.
    const __float128 alpha = static_cast<__float128>(cL) / static_cast<__float128>(A);
    out.alphaHi = static_cast<double>(alpha);
    out.alphaLo = static_cast<double>(alpha - static_cast<__float128>(out.alphaHi));
    // kI has 64 bits: its double and the exact remainder.
    out.kIHi = static_cast<double>(kI);
    out.kILo = static_cast<double>(kI - static_cast<long double>(out.kIHi));
    return true;
}

std::int32_t CertifiedInnerNodes(const Constants& c, const double* old, double* out,
                                 std::int32_t count, std::int32_t* uncertain) {
    return CertifyAll(c, old, out, count, uncertain);
}

} // namespace solver_avx512
