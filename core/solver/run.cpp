#include "core/solver/run.h"

#include "core/error.h"
#include "core/fpu.h"
#include "core/solver/kernel_choice.h"
#include "core/solver/memory.h"
#include "core/solver/two_threads.h"

#include <limits>
#include <utility>

namespace solver_internal {

namespace {

// Arrays of 2^28 nodes or more are refused outright.
constexpr std::int32_t kMaxNodes = std::int32_t{1} << 28;

} // namespace

Run::Run(const TInputData& input, const Tuning& tuning, int threads, StepCalls calls,
         const RunObserver& observer, RunControl* control)
    : tuning_(tuning), calls_(calls), control_(control) {
    // N + 1 in 32-bit arithmetic that wraps around, as the node count is kept.
    const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(input.N) + 1u);
    if (count <= 0 || count >= kMaxNodes)
        Fail(messages::kRangeCheck);
    size_ = static_cast<std::size_t>(count);
    mayShare_ = threads >= 2 && input.N >= tuning.minNodes;
    // The arrays are filled only once it is known who fills them: the first
    // touch of fresh storage costs a page fault per page (some 10 us each on
    // a virtual machine, as long as a step of 6000 nodes), and two threads
    // take them in parallel.
    ReserveNodes(T_, spare_, size_);
    interruptions_.pause = observer.onPause ? &observer.onPause : nullptr;
    onSnapshot_ = observer.onSnapshot ? &observer.onSnapshot : nullptr;

    ClearFpFaults();
    s_ = Scheme::Of(input);
    k_ = Coefficients::Of(s_, tuning);
    changes_.Start(count, tuning.skipUnchanged);
    if (UniformStays(s_, k_))
        changes_.StartUniform(X87Control());
    progress_.mostWorkPerStep = changes_.blocks() + 1;
}

RunResult Run::Go(solver_tuning::Counters* counters) {
    const auto count = [&] {
        if (counters == nullptr)
            return;
        if (k_.vector)
            k_.vector->AddTo(*counters);
        counters->computedBlocks += changes_.computedBlocks();
        counters->sharedUpdates[0] += changes_.sharedUpdates(0);
        counters->sharedUpdates[1] += changes_.sharedUpdates(1);
    };
    try {
        if (!(mayShare_ && RunShared(*this))) {
            FillHere();
            FirstSnapshot();
            Steps(std::numeric_limits<long long>::max());
        }
    } catch (...) {
        count();
        ReleaseAside(std::move(T_), std::move(spare_));
        throw;
    }
    count();
    RunResult result;
    const bool inT = current_ == T_.data();
    ReleaseAside(std::move(inT ? spare_ : T_));
    result.T = std::move(inT ? T_ : spare_);
    result.steps = progress_.steps;
    result.endTime = time_;
    result.work = progress_.work;
    return result;
}

void Run::FillHere() {
    Fill(T_, size_, s_.in.Tn, interruptions_, true);
    Fill(spare_, size_, s_.in.Tn, interruptions_, true);
    current_ = T_.data();
    next_ = spare_.data();
}

void Run::SnapshotAfter(std::int32_t position, bool ended, double time, const double* field) {
    // A requested snapshot at an unchanged position leaves lastShown_ as it
    // was, so the others come exactly where they would without it.
    const bool asked = control_ != nullptr && control_->TakeSnapshotRequest();
    const bool requested = asked && position == lastShown_ && !ended;
    lastShown_ = position;
    Show(time, field, requested);
}

void Run::FirstSnapshot() {
    if (onSnapshot_ != nullptr)
        Show(0, current_, false);
}

void Run::Show(double time, const double* field, bool requested) {
    (*onSnapshot_)(RunSnapshot{time, std::span<const double>(field, size_), requested});
    // What the observer computes is no fault of the next step's.
    ClearFpFaults();
}

} // namespace solver_internal

using solver_internal::Run;
using solver_internal::StepCalls;

// From bench/solver_bench on two cores: docs/performance.md has the figures
// behind each of these.
solver_tuning::Tuning solver_tuning::Production() {
    Tuning t;
    t.minNodes = 400;
    t.roundSteps = 48;
    t.minSharedUpdates = static_cast<long long>(t.minNodes) * t.roundSteps;
    t.chunkNodes = 8192;
    t.minRunUpdates = 1000000;
    return t;
}

namespace {

const solver_tuning::Tuning& ProductionTuning() {
    static const solver_tuning::Tuning production = solver_tuning::Production();
    return production;
}

StepCalls ProgressCalls(const RunObserver& observer) {
    return {observer.onStep ? &observer.onStep : nullptr, nullptr};
}

} // namespace

RunResult Calculate(const TInputData& input, const RunOptions& options, const RunObserver& observer,
                    RunControl* control) {
    Run run(input, ProductionTuning(), options.threads, ProgressCalls(observer), observer, control);
    return run.Go(nullptr);
}

std::vector<double> solver_tuning::CalculateTemperatureField(const TInputData& input,
                                                             const StepCallback& onStep,
                                                             const Tuning& tuning,
                                                             Counters* counters) {
    static const RunObserver none;
    Run run(input, tuning, RunOptions{}.threads, {nullptr, onStep ? &onStep : nullptr}, none,
            nullptr);
    return run.Go(counters).T;
}

std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep) {
    return solver_tuning::CalculateTemperatureField(input, onStep, ProductionTuning());
}

RunResult solver_tuning::Calculate(const TInputData& input, const Tuning& tuning,
                                   const RunObserver& observer, RunControl* control,
                                   Counters* counters) {
    Run run(input, tuning, 2, ProgressCalls(observer), observer, control);
    return run.Go(counters);
}
