// The choice between the vector and the x87 kernel within a run, fed with
// made-up counts of uncertain lanes.

#include "core/solver/kernel_choice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using solver_internal::KernelSlot;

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
        KernelSlot slot(c.automatic, c.share);
        for (int i = 0; i < 1000; ++i)
            slot.AfterVector(kSample, c.uncertain);
        EXPECT_TRUE(slot.vector()) << c.automatic;
        EXPECT_EQ(slot.stats.toX87, 0) << c.automatic;
        EXPECT_EQ(slot.stats.vectorLanes, 1000LL * kSample) << c.automatic;
        EXPECT_EQ(slot.stats.uncertainLanes, 1000LL * c.uncertain) << c.automatic;
    }
}

TEST(KernelChoice, GoesOverToX87AndTriesAgainLessAndLessOften) {
    KernelSlot slot(true, kShare);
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

} // namespace
