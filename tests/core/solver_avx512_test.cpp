// The certified AVX-512 kernel alone, against the x87 expression it stands
// for, on arrays: the cases both certified kernels share
// (certified_kernel_cases.h), with a kernel that raises no floating-point
// flag at all.

#include "core/solver/kernel_avx512.h"
#include "tests/core/certified_kernel_cases.h"

#include <gtest/gtest.h>

namespace {

using namespace certified_kernel_cases;

struct Avx512Kernel {
    using Constants = solver_avx512::Constants;
    static constexpr const char* kMissing = "no AVX-512 F, DQ and VL on this processor";
    // Not even inexact.
    static constexpr int kFlagsLeftUp = 0;
    static constexpr auto Supported = &solver_avx512::Supported;
    static constexpr auto MakeConstants = &solver_avx512::MakeConstants;
    static constexpr auto CertifiedInnerNodes = &solver_avx512::CertifiedInnerNodes;
};

INSTANTIATE_TYPED_TEST_SUITE_P(SolverAvx512, CertifiedKernel, Avx512Kernel);

} // namespace
