// The choice between the vector and the x87 kernel within a run, fed with
// made-up counts of uncertain lanes.

#include "core/solver/kernel_choice.h"

#include "core/solver/kernel_avx2.h"
#include "core/solver/kernel_avx512.h"
#include "core/solver/tuning.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using solver_internal::KernelChoice;
using solver_internal::KernelSlot;
using solver_tuning::VectorKernel;
using solver_tuning::VectorPath;

constexpr std::int32_t kSample = KernelSlot::kSampleLanes;
// The share of the AVX-512 kernel's, and the most uncertain lanes in a
// sample that still keep that kernel.
constexpr std::int32_t kShare = KernelSlot::kShareAvx512;
constexpr std::int32_t kBearable = kSample / kShare;

// Runs the x87 kernel for `lanes` lanes, a step of 1000 lanes at a time,
// while the slot keeps choosing it; returns the lanes run.
long long RunX87(KernelSlot& slot, long long lanes) {
    long long run = 0;
    while (run < lanes && !slot.vector()) {
        slot.AfterX87(1000);
        run += 1000;
    }
    return run;
}

TEST(KernelChoice, KeepsTheVectorKernelWhileFewLanesAreUncertainOrWhenForcedOn) {
    // The automatic choice with the most uncertain lanes a sample may have,
    // under either kernel's share, and the kernel forced on with every lane
    // uncertain: either way the vector kernel stays, and every lane is
    // counted.
    const struct {
        bool automatic;
        std::int32_t share;
        std::int32_t uncertain; // a sample's
    } cases[] = {{true, KernelSlot::kShareAvx512, kSample / KernelSlot::kShareAvx512},
                 {true, KernelSlot::kShareAvx2, kSample / KernelSlot::kShareAvx2},
                 {false, KernelSlot::kShareAvx2, kSample}};
    for (const auto& c : cases) {
        KernelSlot slot(c.automatic, c.share, KernelSlot::kMinNodes);
        for (int i = 0; i < 1000; ++i)
            slot.AfterVector(kSample, c.uncertain);
        EXPECT_TRUE(slot.vector()) << c.automatic;
        EXPECT_EQ(slot.stats.toX87, 0) << c.automatic;
        EXPECT_EQ(slot.stats.vectorLanes, 1000LL * kSample) << c.automatic;
        EXPECT_EQ(slot.stats.uncertainLanes, 1000LL * c.uncertain) << c.automatic;
    }
}

TEST(KernelChoice, GoesOverToX87AndTriesAgainLessAndLessOften) {
    KernelSlot slot(true, kShare, KernelSlot::kMinNodes);
    // Small calls make up a sample.
    for (int i = 0; i < 7; ++i)
        slot.AfterVector(kSample / 8, kSample / 8);
    EXPECT_TRUE(slot.vector());
    slot.AfterVector(kSample / 8, 0);
    ASSERT_FALSE(slot.vector());
    EXPECT_EQ(slot.stats.toX87, 1);
    // Each failed try doubles the wait, up to the longest.
    long long wait = KernelSlot::kFirstTry;
    for (int attempt = 0; attempt < 12; ++attempt) {
        const long long run = RunX87(slot, 2 * KernelSlot::kLongestWait);
        EXPECT_GE(run, wait) << "attempt " << attempt;
        EXPECT_LT(run, wait + 1000) << "attempt " << attempt;
        ASSERT_TRUE(slot.vector());
        slot.AfterVector(kSample, kBearable + 1);
        ASSERT_FALSE(slot.vector());
        wait = std::min(2 * wait, KernelSlot::kLongestWait);
    }
    EXPECT_EQ(slot.stats.toX87, 13);
    EXPECT_EQ(slot.stats.backToVector, 0);
    // A try that pays brings the vector kernel back for good, and the wait
    // after a later failure starts over.
    RunX87(slot, 2 * KernelSlot::kLongestWait);
    slot.AfterVector(kSample, 0);
    EXPECT_TRUE(slot.vector());
    EXPECT_EQ(slot.stats.backToVector, 1);
    slot.AfterVector(kSample, kSample);
    ASSERT_FALSE(slot.vector());
    const long long run = RunX87(slot, 2 * KernelSlot::kLongestWait);
    EXPECT_LT(run, KernelSlot::kFirstTry + 1000);
}

TEST(KernelChoice, TakesAVX512OverAVX2AndEitherWhenForced) {
    using Kernel = KernelChoice::Kernel;
    const bool avx512 = solver_avx512::Supported();
    const bool avx2 = solver_avx2::Supported();
    const Kernel best = avx512 ? Kernel::avx512 : avx2 ? Kernel::avx2 : Kernel::none;
    const struct {
        VectorPath path;
        VectorKernel kernel;
        long double kI; // 0.5 inside the window, 2^-70 outside
        Kernel expected;
    } cases[] = {
        {VectorPath::automatic, VectorKernel::best, 0.5L, best},
        {VectorPath::forcedOn, VectorKernel::best, 0.5L, best},
        {VectorPath::forcedOn, VectorKernel::avx2, 0.5L, avx2 ? Kernel::avx2 : Kernel::none},
        {VectorPath::automatic, VectorKernel::avx512, 0.5L, avx512 ? Kernel::avx512 : Kernel::none},
        {VectorPath::forcedOff, VectorKernel::avx2, 0.5L, Kernel::none},
        {VectorPath::forcedOn, VectorKernel::avx2, 0x1p-70L, Kernel::none},
    };
    for (const auto& c : cases) {
        solver_tuning::Tuning tuning;
        tuning.vectorPath = c.path;
        tuning.vectorKernel = c.kernel;
        KernelChoice choice(tuning, 0.25L, c.kI, 1.5L);
        const int i = static_cast<int>(&c - cases);
        EXPECT_EQ(choice.kernel(), c.expected) << "case " << i;
        EXPECT_EQ(choice.possible(), c.expected != Kernel::none) << "case " << i;
        if (c.expected == Kernel::none)
            continue;
        // The counts name the AVX2 kernel's lanes as such, and no other's.
        choice.caller().AfterVector(1000, 3);
        solver_tuning::Counters counters;
        choice.AddTo(counters);
        EXPECT_EQ(counters.vectorLanes, 1000) << "case " << i;
        EXPECT_EQ(counters.avx2Lanes, c.expected == Kernel::avx2 ? 1000 : 0) << "case " << i;
    }
}

} // namespace
