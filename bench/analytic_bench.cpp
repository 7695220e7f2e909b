// The exact solution over a profile of 10^6 nodes at Fourier numbers from
// 1e-12 to 10, all in one run:
//   Profile     AnalyticSolution::Profile in runs of 1024 nodes, as the
//               profile table asks it;
//   At          At node by node (short-time form or series, per node);
//   OldSeries   the series alone node by node, as every value was computed
//               before the short-time form (SeriesAt); at small Fourier
//               numbers thousands of terms a node, so it is timed on 1000
//               nodes spread over the plate and counted per node;
//   Table       the whole profile table of 10^6 nodes as a user saves it
//               (WriteProfileTable into a sink that only counts bytes), with
//               the exact column, beside
//   TableBare   the same table with no exact solution (empty cells): the
//               plain formatting loop the exact column adds to.
// Compare items_per_second (nodes per second) within one run: Profile
// against OldSeries is the speed-up of the batch call, Table against
// TableBare what the exact column costs in a saved table.
// The plate: the second worked example (B1 = 1820, B2 = 480, H^2 / a =
// 2870 s); the Fourier number is turned into the time the table is asked at.

#include "core/analytic.h"
#include "files/csv_table.h"
#include "files/file_write.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::int32_t kNodes = 1'000'000;
// Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
const TInputData kPlate{15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 0, kNodes};
const double kFouriers[] = {1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 2e-3, 0.1, 10};

double TimeOf(double fourier) {
    return fourier * kPlate.H * kPlate.H * kPlate.p * kPlate.c / kPlate.Lyambda;
}

void FourierArgs(benchmark::internal::Benchmark* b) {
    for (int k = 0; k < static_cast<int>(std::size(kFouriers)); ++k)
        b->Arg(k);
    b->Unit(benchmark::kMillisecond);
}

double FourierOf(const benchmark::State& state) {
    const double fourier = kFouriers[state.range(0)];
    return fourier;
}

void Profile(benchmark::State& state) {
    const AnalyticSolution solution(kPlate);
    const double time = TimeOf(FourierOf(state));
    std::vector<double> out(kNodes + 1);
    for (auto _ : state) {
        for (std::int32_t first = 0; first <= kNodes; first += 1024) {
            const std::size_t count = std::min<std::size_t>(1024, out.size() - first);
            if (!solution.Profile(time, kNodes, first,
                                  std::span<double>(out).subspan(first, count)))
                state.SkipWithError("no profile");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * (kNodes + 1));
    state.SetLabel("Fo " + std::to_string(FourierOf(state)));
}
BENCHMARK(Profile)->Apply(FourierArgs);

void At(benchmark::State& state) {
    const AnalyticSolution solution(kPlate);
    const double time = TimeOf(FourierOf(state));
    for (auto _ : state) {
        double sum = 0;
        for (std::int32_t i = 0; i <= kNodes; ++i)
            sum += *solution.At(time, NodeDepth(i, kPlate.H, kNodes));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kNodes + 1));
    state.SetLabel("Fo " + std::to_string(FourierOf(state)));
}
BENCHMARK(At)->Apply(FourierArgs);

void OldSeries(benchmark::State& state) {
    const AnalyticSolution solution(kPlate);
    const double time = TimeOf(FourierOf(state));
    constexpr std::int32_t kSampled = 1000;
    if (!solution.SeriesAt(time, 0)) {
        state.SkipWithError("beyond the series' 10000 terms");
        return;
    }
    for (auto _ : state) {
        double sum = 0;
        for (std::int32_t k = 0; k <= kSampled; ++k)
            sum += *solution.SeriesAt(
                time, NodeDepth(static_cast<std::int32_t>(std::int64_t{k} * kNodes / kSampled),
                                kPlate.H, kNodes));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kSampled + 1));
    state.SetLabel("Fo " + std::to_string(FourierOf(state)));
}
BENCHMARK(OldSeries)->Apply(FourierArgs);

// A sink that keeps only the count of bytes, as a fast disk would take them.
class CountingSink final : public ByteSink {
public:
    void Write(std::string_view bytes) override { size += bytes.size(); }
    std::size_t size = 0;
};

void WriteTable(benchmark::State& state, const ExactSolution& exact) {
    const std::vector<double> T(kNodes + 1, 42.125);
    const double time = TimeOf(FourierOf(state));
    for (auto _ : state) {
        CountingSink sink;
        WriteProfileTable(sink, kPlate.H, T, time, exact);
        benchmark::DoNotOptimize(sink.size);
    }
    state.SetItemsProcessed(state.iterations() * (kNodes + 1));
    state.SetLabel("Fo " + std::to_string(FourierOf(state)));
}

void Table(benchmark::State& state) {
    WriteTable(state, ExactSolutionOf(kPlate));
}
BENCHMARK(Table)->Apply(FourierArgs);

void TableBare(benchmark::State& state) {
    WriteTable(state, ExactSolution());
}
BENCHMARK(TableBare)->Apply(FourierArgs);

} // namespace

BENCHMARK_MAIN();
