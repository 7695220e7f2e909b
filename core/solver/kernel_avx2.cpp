#include "core/solver/kernel_avx2.h"

#include <array>
#include <bit>
#include <cmath>
#include <cpuid.h>
#include <immintrin.h>

// Only the functions marked PLATEFIELD_AVX2 use AVX2 and FMA; the rest of
// this file, like the rest of the program, runs on any x86-64 processor.
#define PLATEFIELD_AVX2 __attribute__((target("avx2,fma")))

// ---- Why a certified lane is the x87 result ----------------------------------
//
// The x87 code makes five operations, each rounded to a 64-bit significand,
// then stores to double:  s = Tr + Tl,  p = cL s,  q = p / A,  x = kI T,
// r = q + x,  out = RN(r).  Let S = Tr + Tl, Q = alpha S (alpha = cL / A) and
// X = kI T be the exact values, u = 2^-64 the x87 unit's relative rounding
// error and e = 2^-53 the double's. RN is rounding to nearest, ties to even,
// the only rounding used here. A double operation rounded to nearest has a
// relative error of at most e, plus at most 2^-1075 where its result falls
// below 2^-1022; a sum's error (TwoSum) and a product's (FMA) are exact as
// long as nothing overflows, but for that same 2^-1075 where the product's
// error lies below the subnormals' spacing.
//
// (1) The x87 error. With finite inputs and the constants in the window
//     (below), every intermediate is zero or of magnitude within
//     2^-9200 .. 2^9200, inside the extended range (normal from 2^-16382),
//     so each operation has a relative error of at most u:
//     q = Q (1+e1)(1+e2)(1+e3), x = X (1+e4), r = (q + x)(1+e5), and
//     |r - (Q + X)| <= ((1+u)^4 - 1)|Q| + ((1+u)^2 - 1)|X|
//                   <= 4.001 u |Q| + 2.001 u |X|.
// (2) The constants (MakeConstants). aH + aL = alpha (1 + d) with
//     |d| <= 2^-113 + 2^-106 < 2^-105: the quotient in __float128 is
//     rounded once (2^-113), aH is its double and aL the double of the
//     rest, which is below e |aH| and rounded with at most e of itself
//     (2^-106 |alpha|); |aL| <= e |aH|. kH + kL = kI exactly: kI has 64
//     significant bits, kH its double, and the remaining at most 12 bits
//     fit kL (a normal double, since |kI| >= 2^-60).
// (3) The approximation y = yHi + yLo of Q + X, with M = max(|qHi|, |xHi|):
//     sHi + sLo = S exactly (TwoSum: |sLo| <= e |sHi|);
//     qHi + qErr = aH sHi and xHi + xErr = kH T exactly (FMA);
//     t = RN(aL sHi + qErr)      |t| <= 2.01 e M, its rounding 2.01 e^2 M;
//     qLow = RN(aH sLo + t)      |qLow| <= 3.02 e M, rounding 3.02 e^2 M;
//     aL sLo left out            at most 1.01 e^2 M;
//     d above                    at most 2^-105 |Q| <= 2.01 e^2 M;
//     xLow = RN(kL T + xErr)     |xLow| <= 2.01 e M, rounding 2.01 e^2 M;
//     yHi + yErr = qHi + xHi exactly (TwoSum: |yErr| <= 2.01 e M);
//     w = RN(qLow + xLow)        |w| <= 5.04 e M, rounding 5.03 e^2 M;
//     yLo = RN(w + yErr)         |yLo| <= 7.06 e M, rounding 7.05 e^2 M.
//     So |y - (Q + X)| <= 22.14 e^2 M < 2^-101 M, plus at most
//     7 * 2^-1075 < 2^-1072 from the seven roundings that may fall into the
//     subnormals (qErr, t, qLow, xErr, xLow, w, yLo). TwoSum is used for
//     both sums rather than Fast2Sum, which would need the operands ordered
//     by magnitude (AVX2 has no vrangepd to do it in one instruction).
// (4) Together. qHi is alpha S to within 4 e, and xHi is kI T to within
//     2 e, so |Q| <= (1 + 4e)|qHi| and |X| <= (1 + 2e)|xHi| (plus 2^-1073
//     where they underflow), and by (1) and (3), since M <= |qHi| + |xHi|,
//         |r - y| <= 4.0011 u |qHi| + 2.0011 u |xHi| + 2^-101 (|qHi| + |xHi|)
//                    + 2^-1072
//                 <= 4.0012 u |qHi| + 2.0012 u |xHi| + 2^-1072.
//     (The two terms keep their own weights: where the run's kI is near 1
//     and cL / A small, as on every plate, the bound is some 2 u |X|, a
//     third of 6 u max(|Q|, |X|), and so are the lanes it leaves near a
//     rounding boundary.)
// (5) The radius, and the ends rounded to nearest. AVX2 cannot round an
//     end down or up, so the radius is wider than |r - y| by what rounding
//     the ends to nearest can take back:
//         B = RN(cQ |qHi| + RN(cX |xHi| + a)),
//         cQ = (4 + 1/128) u,  cX = (2 + 1/128) u,  a = 2^-1000,
//         dLo = RN(yLo - B),  lo = RN(yHi + dLo),
//         dHi = RN(yLo + B),  hi = RN(yHi + dHi).
//     B lies within (cQ |qHi| + cX |xHi| + a)(1 +- e)^2, so
//     B <= 6.02 u M + 1.01 a, and
//     dLo <= yLo - B + e |yLo - B| + 2^-1075
//         <= yLo - B + e (7.06 e + 6.02 u) M + 1.01 e a + 2^-1075
//         <= yLo - B + 2^-102 M + 2^-1051,
//     so yHi + dLo
//         <= y - (4.0077 u |qHi| + 2.0077 u |xHi| + 0.99 a) + 2^-102 M + 2^-1051
//         <= y - 4.0076 u |qHi| - 2.0076 u |xHi| - 2^-1001
//         <= y - |r - y| <= r,
//     and likewise yHi + dHi >= r. The spare 0.0064 u (|qHi| + |xHi|)
//     covers what (1) to (4) round up; a needs to be no larger than some
//     2^-1050 and is a normal double because a subnormal operand costs a
//     microcode assist in every lane (it leaves results below about 2^-940
//     to the x87 code). cQ and cX are exact in binary, and their products
//     with doubles cannot overflow.
// (6) Monotone rounding to double. Rounding to nearest is monotone, so
//     lo = RN(yHi + dLo) <= RN(r) <= RN(yHi + dHi) = hi. Where hi - lo is
//     +0, lo and hi are the same finite double (or hi = +0 and lo = -0,
//     which needs both ends within 2^-1075 of zero: impossible, since by
//     (5) they lie at least 2 (0.99 a - 2^-1051) >= 2^-1000 apart), and
//     RN(r), the x87 store, is that double: ties to even included, and the
//     double-rounding tie too (an r exactly between two doubles lies inside
//     the interval, whose ends then round apart, or onto the same double
//     RN(r) gives).
//     Infinite and NaN ends give a NaN or an infinite difference.
// (7) Zeros. Where S = 0 and T = 0 exactly (sHi and T both signed zeros,
//     which a sum of doubles gives only when it is exactly zero), q and x
//     are signed zeros and r takes the IEEE sign of their sum; qHi =
//     aH sHi, xHi = kH T and yHi = qHi + xHi follow the same sign rules (aH
//     has the sign of cL / A, kH that of kI), so yHi is the result and the
//     lane is certified with it. The interval above is not used there: it
//     holds both signs.
//
// The window: finite inputs, and constants with |cL / A| and |kI| within
// 2^+-60 and |cL| and |A| within 2^+-8000 (MakeConstants, checked once a
// run; the solver's cL and A, made of doubles, lie within 2^+-4400). An
// infinite or NaN input makes sLo, xErr or yHi a NaN (inf - inf in the
// TwoSum, inf - inf in the FMA, or the NaN itself), and every overflow in
// the lane (a result beyond the doubles included) makes yHi, yLo, B or hi
// infinite or NaN: the lane is not certified. So the x87 code computes every
// lane where one of its operations can fault (an invalid operation needs an
// infinity or a NaN, division by zero a zero A, an overflow a result beyond
// the doubles), and a step raises exactly the faults it raises today. The
// vector operations do raise flags in MXCSR (inf - inf is invalid, a product
// may overflow); the kernel puts the invalid, division-by-zero and overflow
// flags back as it found them when it has raised any of them.

namespace solver_avx2 {

namespace {

// (4 + 1/128) u and (2 + 1/128) u (u = 2^-64), the weights of |Q| and |X|,
// exact in binary, and the absolute term that covers underflow in the low
// parts.
constexpr double kRadiusQ = (4.0 + 1.0 / 128) / 18446744073709551616.0;
constexpr double kRadiusX = (2.0 + 1.0 / 128) / 18446744073709551616.0;
const double kRadiusAbsolute = std::ldexp(1.0, -1000);

// The MXCSR flags a fault test reads: invalid, division by zero, overflow.
constexpr unsigned kFaultFlags = 0x01 | 0x04 | 0x08;

struct Lanes {
    __m256d alphaHi, alphaLo, kIHi, kILo, radiusQ, radiusX, radiusAbsolute, magnitude;
};

// a + b split into its rounded sum and the exact error (TwoSum: no order of
// the operands needed).
PLATEFIELD_AVX2 inline __m256d TwoSum(__m256d a, __m256d b, __m256d& error) {
    const __m256d sum = _mm256_add_pd(a, b);
    const __m256d bPart = _mm256_sub_pd(sum, a);
    const __m256d aPart = _mm256_sub_pd(sum, bPart);
    error = _mm256_add_pd(_mm256_sub_pd(a, aPart), _mm256_sub_pd(b, bPart));
    return sum;
}

// Four nodes: the result in `out`, the mask of the lanes left uncertain
// returned (bit j for lane j).
PLATEFIELD_AVX2 inline int Certify(const Lanes& c, __m256d left, __m256d T, __m256d right,
                                   __m256d& out) {
    // S = Tr + Tl exactly.
    __m256d sLo;
    const __m256d sHi = TwoSum(right, left, sLo);
    // Q and X: high parts and exact product errors.
    const __m256d qHi = _mm256_mul_pd(c.alphaHi, sHi);
    const __m256d qErr = _mm256_fmsub_pd(c.alphaHi, sHi, qHi);
    const __m256d xHi = _mm256_mul_pd(c.kIHi, T);
    const __m256d xErr = _mm256_fmsub_pd(c.kIHi, T, xHi);
    __m256d yErr;
    const __m256d yHi = TwoSum(qHi, xHi, yErr);
    // The low part: every term of order 2^-53 of Q or X, those of Q and
    // those of X summed apart so that the chain of dependent roundings is
    // short.
    const __m256d qLow = _mm256_fmadd_pd(c.alphaHi, sLo, _mm256_fmadd_pd(c.alphaLo, sHi, qErr));
    const __m256d xLow = _mm256_fmadd_pd(c.kILo, T, xErr);
    const __m256d yLo = _mm256_add_pd(_mm256_add_pd(qLow, xLow), yErr);
    // The radius within which the x87 result lies.
    const __m256d radius = _mm256_fmadd_pd(
        c.radiusQ, _mm256_and_pd(qHi, c.magnitude),
        _mm256_fmadd_pd(c.radiusX, _mm256_and_pd(xHi, c.magnitude), c.radiusAbsolute));
    // The interval's ends rounded to double; equal and finite when their
    // difference is +0.
    const __m256d lo = _mm256_add_pd(yHi, _mm256_sub_pd(yLo, radius));
    const __m256d hi = _mm256_add_pd(yHi, _mm256_add_pd(yLo, radius));
    const __m256i apart = _mm256_castpd_si256(_mm256_sub_pd(hi, lo));
    const __m256d same = _mm256_castsi256_pd(_mm256_cmpeq_epi64(apart, _mm256_setzero_si256()));
    // Lanes where S = 0 and T = 0: no bit but the signs set in sHi or T.
    const __m256d zero = _mm256_cmp_pd(_mm256_or_pd(sHi, T), _mm256_setzero_pd(), _CMP_EQ_OQ);
    out = _mm256_blendv_pd(lo, yHi, zero);
    return _mm256_movemask_pd(_mm256_or_pd(same, zero)) ^ 0xF;
}

// The eight nodes old[0 .. 7] (old[-1] and old[8] read) into out[0 .. 7]:
// the mask of the lanes left uncertain returned (bit j for node j).
PLATEFIELD_AVX2 inline int CertifyEight(const Lanes& c, const double* old, double* out) {
    __m256d first, second;
    const int a =
        Certify(c, _mm256_loadu_pd(old - 1), _mm256_loadu_pd(old), _mm256_loadu_pd(old + 1), first);
    const int b = Certify(c, _mm256_loadu_pd(old + 3), _mm256_loadu_pd(old + 4),
                          _mm256_loadu_pd(old + 5), second);
    _mm256_storeu_pd(out, first);
    _mm256_storeu_pd(out + 4, second);
    return a | (b << 4);
}

// For each eight-bit mask, its lanes as eight bytes, those set first in
// ascending order.
constexpr auto kLaneBytes = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        int shift = 0;
        for (std::uint64_t lane = 0; lane < 8; ++lane) {
            if ((mask >> lane & 1) != 0) {
                table[mask] |= lane << shift;
                shift += 8;
            }
        }
    }
    return table;
}();

// The nodes f + j for the lanes j set in the eight-bit mask `lanes`, f the
// value in every lane of `first`, ascending, written from list[count] on,
// eight entries at once (those past the new count are left
// meaningless): the new count. No branch on the mask, whose bits come at the
// end of the kernel's longest chains; a branch on them mispredicts on the
// short-fraction constants, where uncertain lanes are a few per cent.
PLATEFIELD_AVX2 inline std::int32_t Append(std::int32_t* list, std::int32_t count, int lanes,
                                           __m256i first) {
    const auto mask = static_cast<unsigned>(lanes) & 0xFF;
    const __m256i nodes = _mm256_add_epi32(
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kLaneBytes[mask]))), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(list + count), nodes);
    return count + std::popcount(mask);
}

PLATEFIELD_AVX2 std::int32_t CertifyAll(const Constants& k, const double* old, double* out,
                                        std::int32_t count, std::int32_t* uncertain) {
    const Lanes c{_mm256_set1_pd(k.alphaHi),
                  _mm256_set1_pd(k.alphaLo),
                  _mm256_set1_pd(k.kIHi),
                  _mm256_set1_pd(k.kILo),
                  _mm256_set1_pd(kRadiusQ),
                  _mm256_set1_pd(kRadiusX),
                  _mm256_set1_pd(kRadiusAbsolute),
                  _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF))};
    const __m256i eight = _mm256_set1_epi32(8);
    __m256i first = _mm256_setzero_si256();
    std::int32_t m = 0;
    std::int32_t left = 0;
    for (; m + 8 <= count; m += 8) {
        left = Append(uncertain, left, CertifyEight(c, old + m, out + m), first);
        first = _mm256_add_epi32(first, eight);
    }
    if (m < count && count >= 8) {
        // The last 1 to 7 nodes: the eight nodes that end with them, again
        // for those the loop computed already (to the same bits), their
        // lanes shifted down to the first of them.
        const std::int32_t rest = count - m;
        const std::int32_t from = count - 8;
        left = Append(uncertain, left, CertifyEight(c, old + from, out + from) >> (8 - rest),
                      _mm256_set1_epi32(m));
    } else if (m < count) {
        // Fewer than eight nodes in all: through a copy padded with zeros,
        // so that nothing beyond old[count] is read, nothing beyond
        // out[count - 1] written.
        const std::int32_t rest = count - m;
        alignas(32) double in[10] = {};
        alignas(32) double result[8];
        for (std::int32_t i = 0; i < rest + 2; ++i)
            in[i] = old[m - 1 + i];
        const int lanes = CertifyEight(c, in + 1, result) & ((1 << rest) - 1);
        for (std::int32_t i = 0; i < rest; ++i)
            out[m + i] = result[i];
        left = Append(uncertain, left, lanes, _mm256_set1_epi32(m));
    }
    return left;
}

} // namespace

bool Supported() {
    static const bool supported = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return false;
        const bool fma = (ecx & bit_FMA) != 0;
        const bool osxsave = (ecx & bit_OSXSAVE) != 0;
        const bool avx = (ecx & bit_AVX) != 0;
        if (!fma || !osxsave || !avx)
            return false;
        // The operating system saves the SSE and the upper YMM halves (XCR0
        // bits 1 and 2) on a context switch.
        unsigned xcr0 = 0, xcr0High = 0;
        asm volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
        if ((xcr0 & 0x6) != 0x6)
            return false;
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
            return false;
        return (ebx & bit_AVX2) != 0;
    }();
    return supported;
}

std::int32_t CertifiedInnerNodes(const Constants& c, const double* old, double* out,
                                 std::int32_t count, std::int32_t* uncertain) {
    unsigned before;
    asm volatile("stmxcsr %0" : "=m"(before) : : "memory");
    const std::int32_t left = CertifyAll(c, old, out, count, uncertain);
    unsigned after;
    asm volatile("stmxcsr %0" : "=m"(after) : : "memory");
    if ((after & ~before & kFaultFlags) != 0)
        asm volatile("ldmxcsr %0" : : "m"(before) : "memory");
    return left;
}

} // namespace solver_avx2
