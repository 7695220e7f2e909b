#pragma once

// The exact (series) solution of the plate the solver models: a plate
// 0 <= x <= H at Tn everywhere at time 0, fluid Tf1 with coefficient alfa1 at
// x = 0, fluid Tf2 with alfa2 at x = H, conductivity Lyambda, density p, heat
// capacity c. With B1 = alfa1 H / Lyambda, B2 = alfa2 H / Lyambda,
// a = Lyambda / (p c), Fo = a time / H^2 and xi = x / H:
//
//   T = Tf1 + (Tf2 - Tf1) B2 (1 + B1 xi) / (B1 + B2 + B1 B2)
//       + sum over m >= 1 of c_m exp(-beta_m^2 Fo) (beta_m cos(beta_m xi) + B1 sin(beta_m xi))
//
// where beta_m is the root of (B1 B2 - beta^2) sin beta + beta (B1 + B2) cos beta = 0
// in ((m - 1) pi, m pi) and c_m expands the initial deviation from the steady
// part (linear in xi) in the eigenfunctions. A face with alfa = 0 is
// insulated: with one such face the plate tends to the other fluid's
// temperature; when the plate can never change (both faces insulated, or
// every face that has a fluid has it at Tn) the value is Tn at every time.
//
// Accuracy: within 1e-9 of the range max(|Tn - Tf1|, |Tn - Tf2|, |Tf1 - Tf2|)
// wherever a value is given. Terms are summed until a bound on the rest is
// below that, so a late time costs a few terms; at most kMaxTerms = 10000
// terms, which is enough from Fo = kMinFourier = 2.5e-8 on. The value at
// time 0 is Tn exactly.
//
// Empty (std::nullopt) where the series does not apply: H, p, c or Lyambda
// not positive and finite; alfa1 or alfa2 negative or not finite; Tn, Tf1 or
// Tf2 not finite; x not within [0, H]; time negative or not finite; and
// 0 < Fo < kMinFourier on a plate that changes. N and t1 are not used.
//
// Examples (B1 = 1, B2 = 10, Tn = 20, Tf1 = 100, Tf2 = 0, Fo = 0.1, e.g.
// H = p = c = Lyambda = 1, alfa1 = 1, alfa2 = 10, time = 0.1):
//   xi    0        1/4      1/2      3/4      1
//   T     41.5652  29.1136  20.1574  12.2709  3.6309
// and on the same plate, T = 20 at time 0; T -> 100 (11 - 10 xi) / 21 as time grows;
// with alfa1 = alfa2 = 0, T = 20 at every time; time 0.1 with H = 0 is empty.

#include "core/sheet.h"

#include <memory>
#include <optional>

// Built once for a plate and then asked for many depths and times: the
// eigenvalues and coefficients are computed the first time a Fourier number
// needs them and kept. All members are safe to call from several threads at
// once; copies share what has been computed.
class AnalyticSolution {
public:
    static constexpr int kMaxTerms = 10000;
    static constexpr double kMinFourier = 2.5e-8;

    explicit AnalyticSolution(const TInputData& input);

    // False when the inputs are outside the series' domain (then At is always empty).
    bool Applies() const;

    // The row of the parameter sheet (index into kRowLabels, 0..10) of the first input,
    // in sheet order, that puts the plate outside the model; empty when Applies().
    std::optional<int> OutsideRow() const;

    // The temperature at depth x (from face 1) and model time `time`.
    std::optional<double> At(double time, double x) const;

    // beta_m for m = 1..kMaxTerms, empty for another m or when !Applies().
    // With both faces insulated, beta_m = (m - 1) pi.
    std::optional<long double> Eigenvalue(int m) const;

private:
    struct State;
    std::shared_ptr<const State> state_;
    std::optional<int> outsideRow_;
};

// AnalyticSolution(input).At(time, x), for a single value.
std::optional<double> AnalyticTemperature(const TInputData& input, double time, double x);
