// Any eleven texts through ReadInputData and the solver: reading ends in the
// sheet or a parse message; a calculation ends in a result or one of its own
// messages within a bound of steps known beforehand; and the production
// solver and the two-thread path, forced on at any N with shallow blocks and
// small pieces, give the one-thread outcome to the bit: the node values,
// every progress value and the message.
//
// Input: lines 0..10 are the rows; the bytes after the eleventh line break
// set the run: byte 0 the steps (1..256) that a longer duration is cut to,
// byte 1 the round depth (1..256), byte 2 the nodes of a piece (0: a whole
// share), byte 3 bit 0 whether a late worker's share is taken back, bit 1
// whether two threads start from N = 0 rather than 1, and bit 2 whether the
// two threads compute every node of every step rather than only the blocks
// whose neighbourhood changed, bits 3-4 the body (0 or 3 a plate, 1 a
// long cylinder, 2 a sphere), whose inner radius is bytes 4..11 as a double
// (0 where they are missing), bits 5-6 the two threads' vector kernel (1
// AVX2, 2 AVX-512, else the best the processor runs) and bit 7 whether it is
// forced on rather than left to choose. One thread computing every node, and
// one thread with the AVX2 kernel forced on, give the one-thread outcome
// too. Plates finer than 64 intervals are made coarser, so that every run is
// short.

#include "check.h"
#include "core/error.h"
#include "core/sheet.h"
#include "core/solver.h"
#include "core/solver/tuning.h"
#include "core/time_step.h"
#include "tests/core/solver_harness.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using solver_harness::Outcome;
using solver_tuning::Tuning;

constexpr std::int32_t kMaxIntervals = 64;
// N + 1 from this up is refused before anything is allocated.
constexpr std::int32_t kRefusedNodes = std::int32_t{1} << 28;

struct Run {
    std::size_t steps = 256;
    Tuning twoThreads;
    Body body = Body::Plate;
    double R = 0;
};

Run RunSettings(std::string_view bytes) {
    const auto byte = [&](std::size_t i) {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
    };
    Run run;
    run.steps = 1 + (byte(0) == 0 ? 255 : byte(0) - 1);
    Tuning& t = run.twoThreads;
    t.minNodes = (byte(3) & 2) != 0 ? 0 : 1;
    t.roundSteps = static_cast<std::int32_t>(1 + (byte(1) == 0 ? 255 : byte(1) - 1));
    t.chunkNodes = byte(2) == 0 ? std::numeric_limits<std::int32_t>::max()
                                : static_cast<std::int32_t>(byte(2));
    t.minRunUpdates = 0;
    t.takeBack = (byte(3) & 1) != 0;
    t.skipUnchanged = (byte(3) & 4) == 0;
    const unsigned kernel = (byte(3) >> 5) & 3;
    t.vectorKernel = kernel == 1   ? solver_tuning::VectorKernel::avx2
                     : kernel == 2 ? solver_tuning::VectorKernel::avx512
                                   : solver_tuning::VectorKernel::best;
    t.vectorPath = (byte(3) & 0x80) != 0 ? solver_tuning::VectorPath::forcedOn
                                         : solver_tuning::VectorPath::automatic;
    const unsigned body = (byte(3) >> 3) & 3;
    run.body = body == 1 ? Body::Cylinder : body == 2 ? Body::Sphere : Body::Plate;
    if (bytes.size() >= 12)
        std::memcpy(&run.R, bytes.data() + 4, sizeof run.R);
    return run;
}

// Cuts a duration of more than `steps` time steps to a little under that
// many. Where the time step is not a positive double the solver faults or
// stalls at the first step.
void Shorten(TInputData& in, std::size_t steps) {
    if (in.N <= 0)
        return;
    const double step = TimeStep(in);
    if (step > 0 && step <= DBL_MAX && in.t1 / step > static_cast<double>(steps))
        in.t1 = step * (static_cast<double>(steps) - 0.5);
}

// The time of the last step rounds within an ulp or so of the duration, so
// a run takes at most one step more than it was cut to; the bound leaves
// room for more and still catches a run that goes on.
Outcome Calculate(const TInputData& in, const Tuning* tuning, std::size_t bound) {
    solver_harness::Recording how;
    how.tuning = tuning;
    std::size_t steps = 0;
    how.alsoOnStep = [&](std::int32_t) {
        FUZZ_CHECK(++steps <= bound, "the run goes past " + std::to_string(bound) + " steps");
    };
    return solver_harness::Record(in, how);
}

std::string Describe(const Outcome& o) {
    return std::to_string(o.T.size()) + " nodes, " + std::to_string(o.progress.size()) +
           " steps, error " + Escaped(o.error);
}

bool SameOutcome(const Outcome& a, const Outcome& b) {
    return solver_harness::Difference(a, b).empty();
}

bool IsCalculationMessage(std::string_view message) {
    for (const std::string_view known :
         {messages::kDivisionByZero, messages::kInvalidOperation, messages::kOverflow,
          messages::kRangeCheck, messages::kOutOfMemory, messages::kTimeStalled,
          messages::kNegativeRadius})
        if (message == known)
            return true;
    return false;
}

std::string FirstSheetError(const SheetTexts& texts, TInputData& in) {
    try {
        in = ReadInputData(texts);
    } catch (const AppError& e) {
        return e.message();
    }
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    SheetTexts texts;
    for (std::string& text : texts) {
        const std::size_t end = input.find('\n');
        text = std::string(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    const Run run = RunSettings(input);

    TInputData in;
    if (const std::string error = FirstSheetError(texts, in); !error.empty()) {
        bool named = error == messages::kOverflow ||
                     error == "'" + texts[10] + "' is not a valid integer value";
        for (int row = 0; row < 10; ++row)
            named = named || error == "'" + texts[row] + "' is not a valid floating point value";
        FUZZ_CHECK(named, "ReadInputData failed with " + Escaped(error));
        return 0;
    }
    // A plate of at most 64 intervals; N outside the node range stays, for
    // it is refused before any storage is taken.
    if (in.N > kMaxIntervals && in.N < kRefusedNodes - 1)
        in.N = 1 + in.N % kMaxIntervals;
    in.body = run.body;
    in.R = run.R;
    Shorten(in, run.steps);

    const std::size_t bound = 2 * run.steps + 16;
    Tuning oneThread;
    oneThread.minNodes = std::numeric_limits<std::int32_t>::max();
    const Outcome one = Calculate(in, &oneThread, bound);
    FUZZ_CHECK(one.error.empty() || IsCalculationMessage(one.error),
               "the calculation failed with " + Escaped(one.error));
    if (one.error.empty()) {
        FUZZ_CHECK(one.T.size() == static_cast<std::size_t>(in.N) + 1 && !one.progress.empty(),
                   "a result of " + Describe(one) + " for N = " + std::to_string(in.N));
    }
    Tuning everyNode = oneThread;
    everyNode.skipUnchanged = false;
    const Outcome full = Calculate(in, &everyNode, bound);
    FUZZ_CHECK(SameOutcome(full, one), "one thread computing every node gave " + Describe(full) +
                                           ", skipping the unchanged blocks " + Describe(one));
    Tuning avx2 = oneThread;
    avx2.vectorPath = solver_tuning::VectorPath::forcedOn;
    avx2.vectorKernel = solver_tuning::VectorKernel::avx2;
    const Outcome viaAvx2 = Calculate(in, &avx2, bound);
    FUZZ_CHECK(SameOutcome(viaAvx2, one), "one thread with the AVX2 kernel forced on gave " +
                                              Describe(viaAvx2) + ", with the best kernel " +
                                              Describe(one));
    const Outcome production = Calculate(in, nullptr, bound);
    FUZZ_CHECK(SameOutcome(production, one), "the production tuning gave " + Describe(production) +
                                                 ", one thread " + Describe(one));
    const Outcome two = Calculate(in, &run.twoThreads, bound);
    FUZZ_CHECK(SameOutcome(two, one), "two threads (depth " +
                                          std::to_string(run.twoThreads.roundSteps) + ", pieces " +
                                          std::to_string(run.twoThreads.chunkNodes) + ") gave " +
                                          Describe(two) + ", one thread " + Describe(one));
    return 0;
}
