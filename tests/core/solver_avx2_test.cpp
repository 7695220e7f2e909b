// The certified AVX2 kernel alone, against the x87 expression it stands for,
// on arrays: the cases both certified kernels share
// (certified_kernel_cases.h), with a kernel that must leave the fault flags
// as it found them, whichever were up before it.

#include "core/solver/kernel_avx2.h"
#include "tests/core/certified_kernel_cases.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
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

TEST_F(SolverAvx2, TheFaultFlagsAreLeftAsTheKernelFoundThem) {
    // Lanes that make the vector operations invalid (inf - inf, NaNs) and
    // overflow (products beyond the doubles), under constants far from 1.
    std::vector<double> nodes;
    for (double v : {kInf, -kInf, kNaN, DBL_MAX, -DBL_MAX, 1.0, 0x1p-1074})
        nodes.insert(nodes.end(), {v, 1.0, v, -v, v});
    solver_avx2::Constants c;
    ASSERT_TRUE(solver_avx2::MakeConstants(std::ldexp(1.0L, 58), std::ldexp(1.0L, 59), 1.0L, c));
    std::vector<double> out(nodes.size() - 2);
    std::vector<std::int32_t> list(out.size() + solver_avx2::kUncertainSlack);
    // MXCSR's invalid (1), division by zero (4) and overflow (8), and
    // inexact (32), up before the kernel in every combination.
    const unsigned flags = 0x01 | 0x04 | 0x08;
    for (unsigned before : {0u, 0x01u, 0x04u, 0x08u, 0x0Du, 0x20u}) {
        const unsigned saved = _mm_getcsr();
        _mm_setcsr((saved & ~0x3Fu) | before);
        solver_avx2::CertifiedInnerNodes(c, nodes.data() + 1, out.data(),
                                         static_cast<std::int32_t>(out.size()), list.data());
        const unsigned after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after & flags, before & flags) << "flags before " << before;
        // The controls unchanged.
        EXPECT_EQ(after & ~0x3Fu, saved & ~0x3Fu) << "flags before " << before;
    }
}

} // namespace
