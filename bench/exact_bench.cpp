// The exact solution's profile of 10^4 nodes, as the plot, the tables and
// the largest deviation ask it (ExactSolution::Nodes, in runs of 1024), for
// the plate, the solid and the hollow (R = H / 2) cylinder and sphere, at
// Fourier numbers 1, 1e-2, 1e-4 and 1e-6, all in one run:
//   Cold   a new solution for every profile: the eigenvalues and
//          coefficients found afresh, as the first profile of a run pays;
//   Warm   one solution asked again, the eigen data kept.
// Compare the bodies' times with the plate's in the same run. The sheet is
// the second worked example's (Biot numbers 1820 and 480 on a plate of
// 20 mm); the Fourier number is turned into the time the profile is asked at.

#include "core/exact_solution.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kNodes = 10'000;
constexpr double kFouriers[] = {1, 1e-2, 1e-4, 1e-6};

struct Shape {
    const char* name;
    Body body;
    double R;
};
constexpr Shape kShapes[] = {
    {"plate", Body::Plate, 0},
    {"solid cylinder", Body::Cylinder, 0},
    {"hollow cylinder", Body::Cylinder, 10},
    {"solid sphere", Body::Sphere, 0},
    {"hollow sphere", Body::Sphere, 10},
};

TInputData Sheet(const Shape& shape) {
    // Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
    TInputData in{15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 0, kNodes};
    in.body = shape.body;
    in.R = shape.R;
    return in;
}

// A hair above the Fourier number, so that rounding never puts Fo = 1e-6
// below the least one the bodies' series answers from.
double TimeOf(const TInputData& in, double fourier) {
    return fourier * in.H * in.H * in.p * in.c / in.Lyambda * (1 + 1e-12);
}

void Args(benchmark::internal::Benchmark* b) {
    for (int shape = 0; shape < static_cast<int>(std::size(kShapes)); ++shape)
        for (int k = 0; k < static_cast<int>(std::size(kFouriers)); ++k)
            b->Args({shape, k});
    b->Unit(benchmark::kMillisecond);
}

void Run(benchmark::State& state, bool cold) {
    const Shape& shape = kShapes[state.range(0)];
    const double fourier = kFouriers[state.range(1)];
    const TInputData in = Sheet(shape);
    const double time = TimeOf(in, fourier);
    std::vector<std::optional<double>> out(kNodes + 1);
    ExactSolution kept = ExactSolutionOf(in);
    if (!cold)
        kept.Nodes(time, in.H, kNodes, 0, out); // the eigen data found before the timing
    for (auto _ : state) {
        const ExactSolution exact = cold ? ExactSolutionOf(in) : kept;
        exact.Nodes(time, in.H, kNodes, 0, out);
        if (!out[kNodes / 2])
            state.SkipWithError("no value");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * (kNodes + 1));
    state.SetLabel(std::string(shape.name) + ", Fo " + std::to_string(fourier));
}

void Cold(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(Cold)->Apply(Args);

void Warm(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(Warm)->Apply(Args);

} // namespace

BENCHMARK_MAIN();
