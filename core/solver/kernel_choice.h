#pragma once

// The choice of kernel for the inner nodes: once a run, which certified
// vector kernel the processor runs (AVX-512 where it is there, else AVX2 and
// FMA, else none), and within the run, per thread, between that kernel and
// the x87 kernel. Both give the same bits; what differs is the
// time. A lane the vector kernel cannot certify costs the vector work and
// the x87 work both, and some constants made of short fractions (cL = 0.2,
// A = 2, kI = 0.8 and the like) put many results exactly between two
// doubles, which no bound can decide: there the x87 kernel alone is the
// faster. So a run measures
// the uncertain share over its first lanes and keeps measuring while the
// vector kernel runs; past a small share it goes over to the x87 kernel,
// and tries the vector kernel again after a number of lanes that doubles
// with every try that fails, so that on such a run the tries cost about a
// per cent.

#include "core/fpu.h"
#include "core/solver/kernel_avx2.h"
#include "core/solver/kernel_avx512.h"
#include "core/solver/tuning.h"

#include <algorithm>
#include <cstdint>
#include <thread>

namespace solver_internal {

// One thread's choice. The calling thread of a run and its worker each have
// one, on a cache line of its own, so neither writes where the other does.
class alignas(64) KernelSlot {
public:
    // Where a vector kernel pays against the x87 kernel, measured for each
    // on a processor that runs it (kernel_choice.cpp).
    struct Limits {
        // Past one uncertain lane in `share`, the x87 kernel alone is the
        // faster; past one in `longShare` where the stretches the kernel
        // takes average kLongStretch inner nodes or more. (A lane left
        // uncertain costs the x87 update; a short stretch has it wait on
        // the kernel's latency too.)
        std::int32_t share;
        std::int32_t longShare;
        // A stretch of fewer inner nodes goes to the x87 kernel alone.
        std::int32_t minNodes;
    };
    static constexpr std::int32_t kLongStretch = 96;
    static constexpr Limits kAvx512{12, 4, 28};
    static constexpr Limits kAvx2{32, 12, 64};
    // Forced on, a kernel takes every stretch of eight inner nodes or more,
    // whatever the share.
    static constexpr std::int32_t kMinNodes = 8;

    KernelSlot() = default;
    // Left to choose when `automatic`, else forced on.
    KernelSlot(bool automatic, const Limits& limits) : automatic_(automatic), limits_(limits) {
        if (!automatic)
            limits_.minNodes = kMinNodes;
    }

    // Whether the next lanes go through the vector kernel.
    bool vector() const { return vector_; }
    // The fewest inner nodes the vector kernel takes in one stretch.
    std::int32_t minNodes() const { return limits_.minNodes; }

    // After `lanes` lanes of the vector kernel, `uncertain` of them left to
    // the x87 code.
    void AfterVector(std::int32_t lanes, std::int32_t uncertain) {
        stats.vectorLanes += lanes;
        stats.uncertainLanes += uncertain;
        sampleLanes_ += lanes;
        sampleUncertain_ += uncertain;
        ++sampleStretches_;
        if (sampleLanes_ >= kSampleLanes)
            Judge();
    }

    // After `lanes` lanes of the x87 kernel by choice.
    void AfterX87(std::int32_t lanes) {
        stats.x87Lanes += lanes;
        untilTry_ -= lanes;
        if (untilTry_ <= 0) {
            vector_ = true;
            trying_ = true;
        }
    }

    // After `lanes` lanes the vector kernel could not take (rounding
    // settings other than the defaults): they say nothing of its worth.
    void AfterX87Only(std::int32_t lanes) { stats.x87Lanes += lanes; }

    // What this thread's kernels did (solver_tuning::Counters).
    struct {
        long long vectorLanes = 0;
        long long uncertainLanes = 0;
        long long x87Lanes = 0;
        int toX87 = 0;
        int backToVector = 0;
    } stats;

    // The share is judged over at least kSampleLanes lanes; the vector
    // kernel is tried again after kFirstTry lanes of the x87 kernel, then
    // after twice as many for every try that fails, up to kLongestWait.
    static constexpr long long kSampleLanes = 2048;
    static constexpr long long kFirstTry = 1 << 16;
    static constexpr long long kLongestWait = 1 << 23;

private:
    void Judge() {
        const bool longStretches = sampleLanes_ >= kLongStretch * sampleStretches_;
        const std::int32_t share = longStretches ? limits_.longShare : limits_.share;
        if (automatic_ && sampleUncertain_ * share > sampleLanes_) {
            vector_ = false;
            ++stats.toX87;
            untilTry_ = wait_;
            wait_ = std::min(2 * wait_, kLongestWait);
        } else {
            if (trying_)
                ++stats.backToVector;
            wait_ = kFirstTry;
        }
        trying_ = false;
        sampleLanes_ = 0;
        sampleUncertain_ = 0;
        sampleStretches_ = 0;
    }

    bool automatic_ = false;
    Limits limits_ = kAvx512;
    bool vector_ = true;
    bool trying_ = false;
    long long sampleLanes_ = 0;
    long long sampleUncertain_ = 0;
    long long sampleStretches_ = 0;
    long long untilTry_ = 0;
    long long wait_ = kFirstTry;
};

// The vector kernel's state for one run: which kernel and its constants, or
// that none can run at all (no AVX2 and no AVX-512, constants outside the
// window, forced off), and the two threads' choices.
class KernelChoice {
public:
    enum class Kernel { none, avx2, avx512 };
    // A kernel's entry: solver_avx512::CertifiedInnerNodes or
    // solver_avx2::CertifiedInnerNodes, which take the same constants.
    using Certify = std::int32_t (*)(const solver_avx512::Constants&, const double*, double*,
                                     std::int32_t, std::int32_t*);

    // The kernel that runs on this processor for `wanted`.
    static Kernel Available(solver_tuning::VectorKernel wanted);

    KernelChoice(const solver_tuning::Tuning& tuning, long double cL, long double kI,
                 long double A);
    KernelChoice(const KernelChoice&) = delete;
    KernelChoice& operator=(const KernelChoice&) = delete;

    bool possible() const { return kernel_ != Kernel::none; }
    // The fewest inner nodes a stretch needs for the vector kernel (the same
    // for both threads).
    std::int32_t minNodes() const { return slots_[0].minNodes(); }
    Kernel kernel() const { return kernel_; }
    Certify certify() const { return certify_; }
    // Whether the rounding settings are those the vector kernel reproduces
    // (checked before each use, since a progress call may change them): all
    // x87 exceptions masked, 64-bit precision, round to nearest (bits 6 and
    // 12 and up of the control word mean nothing); in MXCSR all exceptions
    // masked, round to nearest, no flush to zero, no denormals as zero (the
    // six flags aside).
    static bool DefaultFpControl() { return IsDefault(CurrentFpControl()); }
    static bool IsDefault(const FpControl& control) {
        return (control.x87 & 0x0F3F) == 0x033F && control.sse == 0x1F80;
    }
    const solver_avx512::Constants& constants() const { return constants_; }

    // The choice of the thread that started the run.
    KernelSlot& caller() { return slots_[0]; }
    // The choice of the calling thread: the run's own, or its worker.
    KernelSlot& current() { return slots_[std::this_thread::get_id() == owner_ ? 0 : 1]; }

    // Adds both threads' counts to `counters`, once the worker has ended.
    void AddTo(solver_tuning::Counters& counters) const;

private:
    KernelSlot slots_[2];
    solver_avx512::Constants constants_;
    Kernel kernel_ = Kernel::none;
    Certify certify_ = nullptr;
    std::thread::id owner_;
};

} // namespace solver_internal
