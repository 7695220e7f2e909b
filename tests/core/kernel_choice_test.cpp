// The choice between the vector and the x87 kernel within a run, fed with
// made-up counts of uncertain lanes.

#include "core/solver/kernel_choice.h"

#include "core/solver/kernel_avx2.h"
#include "core/solver/kernel_avx512.h"
#include "core/solver/tuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using solver_internal::KernelChoice;
using solver_internal::KernelSlot;
using solver_tuning::VectorKernel;
using solver_tuning::VectorPath;

constexpr std::int32_t kSample = KernelSlot::kSampleLanes;
// The AVX-512 kernel's share on long stretches (the calls below take
// kSample lanes, or an eighth of them), and the most uncertain lanes in a
// sample that still keep that kernel.
constexpr std::int32_t kShare = KernelSlot::kAvx512.longShare;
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
    // Each kernel's share, on stretches shorter than kLongStretch and on
    // long ones: the most uncertain lanes a sample may have keep the vector
    // kernel, one more sends the run to the x87 kernel. Forced on, the
    // vector kernel stays with every lane uncertain. Every lane is counted.
    constexpr std::int32_t kShort = KernelSlot::kLongStretch - 1;
    constexpr std::int32_t kLong = KernelSlot::kLongStretch;
    const struct {
        bool automatic;
        KernelSlot::Limits limits;
        std::int32_t stretch; // lanes a call
        std::int32_t share;   // the one that applies
    } cases[] = {
        {true, KernelSlot::kAvx512, kShort, KernelSlot::kAvx512.share},
        {true, KernelSlot::kAvx512, kLong, KernelSlot::kAvx512.longShare},
        {true, KernelSlot::kAvx2, kShort, KernelSlot::kAvx2.share},
        {true, KernelSlot::kAvx2, kLong, KernelSlot::kAvx2.longShare},
        {false, KernelSlot::kAvx2, kShort, 1},
    };
    for (const auto& c : cases) {
        const std::string where = std::string(c.automatic ? "automatic" : "forced") +
                                  ", stretches of " + std::to_string(c.stretch);
        // Samples of whole stretches, each with the most uncertain lanes
        // the share bears, spread over its stretches.
        const std::int32_t stretches = (kSample + c.stretch - 1) / c.stretch;
        const std::int32_t lanes = stretches * c.stretch;
        const std::int32_t bearable = lanes / c.share;
        KernelSlot slot(c.automatic, c.limits);
        EXPECT_EQ(slot.minNodes(), c.automatic ? c.limits.minNodes : KernelSlot::kMinNodes);
        for (int sample = 0; sample < 100; ++sample)
            for (std::int32_t i = 0; i < stretches; ++i)
                slot.AfterVector(c.stretch, bearable / stretches + (i < bearable % stretches));
        EXPECT_TRUE(slot.vector()) << where;
        EXPECT_EQ(slot.stats.toX87, 0) << where;
        EXPECT_EQ(slot.stats.vectorLanes, 100LL * lanes) << where;
        EXPECT_EQ(slot.stats.uncertainLanes, 100LL * bearable) << where;
        if (!c.automatic)
            continue;
        for (std::int32_t i = 0; i < stretches; ++i)
            slot.AfterVector(c.stretch, bearable / stretches + (i <= bearable % stretches));
        EXPECT_FALSE(slot.vector()) << where << ": one lane more";
    }
}

TEST(KernelChoice, GoesOverToX87AndTriesAgainLessAndLessOften) {
    KernelSlot slot(true, KernelSlot::kAvx512);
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
