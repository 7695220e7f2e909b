// The certified AVX2 kernel alone, against the x87 expression it stands for,
// on arrays: the cases both certified kernels share
// (certified_kernel_cases.h), with a kernel that must leave the fault flags
// as it found them; and those built for this kernel's bound: x87 errors as
// large as five roundings make them next to a result exactly between two
// doubles, the fault flags up before the kernel, the last nodes of an array.

#include "core/solver/kernel_avx2.h"
#include "tests/core/certified_kernel_cases.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <xmmintrin.h>

namespace {

using namespace certified_kernel_cases;

struct Avx2Kernel {
    using Constants = solver_avx2::Constants;
    static constexpr const char* kMissing = "no AVX2 and FMA on this processor";
    // Inexact and underflow may stay up (and denormal, which <cfenv> does
    // not name): no fault test reads them. Never invalid, division by zero
    // or overflow.
    static constexpr int kFlagsLeftUp = FE_INEXACT | FE_UNDERFLOW;
    static constexpr auto Supported = &solver_avx2::Supported;
    static constexpr auto MakeConstants = &solver_avx2::MakeConstants;
    static constexpr auto CertifiedInnerNodes = &solver_avx2::CertifiedInnerNodes;
};

INSTANTIATE_TYPED_TEST_SUITE_P(SolverAvx2, CertifiedKernel, Avx2Kernel);

using SolverAvx2 = CertifiedKernel<Avx2Kernel>;

// A lane whose x87 result lies exactly between two doubles, the exact value
// of the update some 4 u (u = 2^-64) above it, and the ties at double going
// down: the largest x87 errors this test could build, close to the bound's
// 6 u M, each of the five roundings pulling the same way.
//   cL = A = 1, Tr = 1, Tl = 2^-64 - 2^-100: S = 1 + 2^-64 - 2^-100 rounds
//   to s = 1, u below S;
//   kI T = X just below xt + 2^-64, xt = 1 + (2k + 1) 2^-52 + 2^-63: x = xt,
//   u below X (kI of 64 bits, T in [0.5, 1), searched for);
//   s + x = r + 2^-63, r = 2 + (2k + 1) 2^-52: a tie at 64 bits, to even, r,
//   2 u below s + x;
//   r lies exactly between 2 + k 2^-51 and the next double; k even: the x87
//   store gives 2 + k 2^-51, while every value above r rounds up.
// So r is 3.99 u below Q + X, with |Q| and |X| at 1 or just above: a
// radius below that (the kernel's halved, about 3 u there) certifies the
// lane with the wrong double, and the kernel must leave it uncertain.
struct FarLane {
    Ext kI;
    double left, T, right;
    double x87; // the x87 result
};

std::vector<FarLane> FarLanes(std::mt19937_64& rng, int count) {
    using U128 = unsigned __int128;
    std::vector<FarLane> lanes;
    while (static_cast<int>(lanes.size()) < count) {
        const std::uint64_t k = 2 * (rng() % (1 << 20));
        // xt in units of 2^-63, the product kI T in units of 2^-116 (kI =
        // K 2^-63, T = Tm 2^-53), and the tie between xt and the next 64-bit
        // value above it.
        const std::uint64_t xt = (std::uint64_t{1} << 63) + ((2 * k + 1) << 11) + 1;
        const U128 tie = (static_cast<U128>(xt) << 53) + (U128{1} << 52);
        for (int tries = 0; tries < 100000; ++tries) {
            const std::uint64_t Tm = (std::uint64_t{1} << 52) | (rng() >> 12);
            const U128 K = (tie - 1) / Tm;
            if (K >> 64 != 0 || K >> 63 == 0)
                continue; // kI outside [1, 2)
            // X below the tie by less than 2^-72: x87's error there is u(1 - 2^-8).
            if (tie - K * Tm >= (U128{1} << 44))
                continue;
            FarLane lane;
            lane.kI = std::ldexp(static_cast<Ext>(static_cast<std::uint64_t>(K)), -63);
            lane.T = std::ldexp(static_cast<double>(Tm), -53);
            lane.left = std::ldexp(1.0, -64) - std::ldexp(1.0, -100);
            lane.right = 1;
            lane.x87 = 2 + std::ldexp(static_cast<double>(k), -51);
            lanes.push_back(lane);
            break;
        }
    }
    return lanes;
}

TEST_F(SolverAvx2, TheLargestX87ErrorsNextToAMidpointAreLeftUncertain) {
    std::mt19937_64 rng(26);
    long long uncertain = 0;
    long long lanes = 0;
    for (const FarLane& far : FarLanes(rng, 300)) {
        // Either sign, at several scales (every value stays normal), and
        // the two neighbours either way round.
        for (double scale : {1.0, -1.0, 0x1p-600, -0x1p+900, 0x1p+40}) {
            for (bool swapped : {false, true}) {
                double left = far.left * scale, right = far.right * scale;
                if (swapped)
                    std::swap(left, right);
                const double T = far.T * scale;
                const Constants k{1.0L, far.kI, 1.0L};
                ASSERT_EQ(X87(k.cL, k.kI, k.A, left, T, right), far.x87 * scale)
                    << "the case is not what it claims";
                // The lane alone, then among others: eight copies and a tail.
                std::vector<std::array<double, 3>> copies(9, {left, T, right});
                const Tally t = Check<Avx2Kernel>(k, Lay(copies));
                ASSERT_TRUE(Clean(t)) << "scale " << scale;
                uncertain += Uncertain<Avx2Kernel>(k, {left, T, right}, 0);
                ++lanes;
            }
        }
    }
    EXPECT_EQ(uncertain, lanes);
}

TEST_F(SolverAvx2, TheFaultFlagsAreLeftAsTheKernelFoundThem) {
    // Lanes that make the vector operations invalid (inf - inf, NaNs) and
    // overflow (products beyond the doubles), under constants far from 1.
    std::vector<double> nodes;
    for (double v : {kInf, -kInf, kNaN, DBL_MAX, -DBL_MAX, 1.0, 0x1p-1074})
        nodes.insert(nodes.end(), {v, 1.0, v, -v, v});
    solver_avx2::Constants c;
    ASSERT_TRUE(solver_avx2::MakeConstants(std::ldexp(1.0L, 58), std::ldexp(1.0L, 59), 1.0L, c));
    std::vector<double> out(nodes.size() - 2);
    std::vector<std::uint8_t> masks((out.size() + 7) / 8);
    // MXCSR's invalid (1), division by zero (4) and overflow (8), and
    // inexact (32), up before the kernel in every combination.
    const unsigned flags = 0x01 | 0x04 | 0x08;
    for (unsigned before : {0u, 0x01u, 0x04u, 0x08u, 0x0Du, 0x20u}) {
        const unsigned saved = _mm_getcsr();
        _mm_setcsr((saved & ~0x3Fu) | before);
        solver_avx2::CertifiedInnerNodes(c, nodes.data() + 1, out.data(),
                                         static_cast<std::int32_t>(out.size()), masks.data());
        const unsigned after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after & flags, before & flags) << "flags before " << before;
        // The controls unchanged.
        EXPECT_EQ(after & ~0x3Fu, saved & ~0x3Fu) << "flags before " << before;
    }
}

TEST_F(SolverAvx2, EveryCountOfNodesIsComputedWithinItsArrays) {
    // Counts around the eight nodes of a mask byte: the last 1 to 7 nodes go
    // through a copy; nothing past out[count - 1] or the last mask byte is
    // written.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> temperature(-20, 300);
    const Constants k{0.37L, 0.258L, 1.9L};
    solver_avx2::Constants c;
    ASSERT_TRUE(solver_avx2::MakeConstants(k.cL, k.kI, k.A, c));
    for (std::int32_t count = 1; count <= 40; ++count) {
        std::vector<double> nodes(count + 2);
        for (double& v : nodes)
            v = temperature(rng);
        EXPECT_TRUE(Clean(Check<Avx2Kernel>(k, nodes))) << "count " << count;
        std::vector<double> out(count + 8, -1.0);
        std::vector<std::uint8_t> masks(100, 0xA5);
        solver_avx2::CertifiedInnerNodes(c, nodes.data() + 1, out.data(), count, masks.data());
        for (std::size_t i = count; i < out.size(); ++i)
            EXPECT_EQ(out[i], -1.0) << "count " << count << ": node " << i << " written";
        for (std::size_t i = (count + 7) / 8; i < masks.size(); ++i)
            EXPECT_EQ(masks[i], 0xA5) << "count " << count << ": mask byte " << i << " written";
    }
}

} // namespace
