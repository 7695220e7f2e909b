#pragma once

// The exact solution of the plate the solver models: a plate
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
// At early times the series needs ever more terms (about 1.5 / sqrt Fo),
// so there the plate is taken as two semi-infinite solids, one at each face
// (core/analytic_short_time.h), with a proven bound on what the other face
// and the reflections between them add. Each value comes from one form: the
// series wherever 70 terms or fewer bring its rest below the tolerance (from
// Fo about 4.5e-4 on), the short-time form below that, where what the far
// face and the reflections add is below 1e-200 of the range and its bound
// (core/analytic_short_time.h) below 4e-14, nearly all of it the rise
// beyond 5.5 diffusion lengths from a face, which it leaves out.
//
// Accuracy: within 1e-9 of the range max(|Tn - Tf1|, |Tn - Tf2|, |Tf1 - Tf2|)
// wherever a value is given, at every time. The value at time 0 is Tn exactly.
//
// Empty (std::nullopt) only where the plate is outside the model: H, p, c or
// Lyambda not positive and finite; alfa1 or alfa2 negative or not finite; Tn,
// Tf1 or Tf2 not finite (OutsideRow names the first); and for a time negative
// or not finite, or x not within [0, H]. N and t1 are not used.
//
// Examples (B1 = 1, B2 = 10, Tn = 20, Tf1 = 100, Tf2 = 0, Fo = 0.1, e.g.
// H = p = c = Lyambda = 1, alfa1 = 1, alfa2 = 10, time = 0.1):
//   xi    0        1/4      1/2      3/4      1
//   T     41.5652  29.1136  20.1574  12.2709  3.6309
// and on the same plate, T = 20 at time 0; T -> 100 (11 - 10 xi) / 21 as time grows;
// at time 1e-4 (short-time form) T = 20.8948 at xi = 0, 20 at xi = 1/2 and
// 17.9291 at xi = 1; with alfa1 = alfa2 = 0, T = 20 at every time; time 0.1
// with H = 0 is empty.

#include "core/sheet.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// Built once for a plate and then asked for many depths and times: the
// eigenvalues and coefficients are computed the first time a Fourier number
// needs them and kept. All members are safe to call from several threads at
// once; copies share what has been computed.
// The row of the parameter sheet (index into kRowLabels) of the first of the
// nine values the series read that lies outside the model, in sheet order:
// Tn, Tf1 or Tf2 not finite, alfa1 or alfa2 negative or not finite, H, p, c
// or Lyambda not positive and finite; empty where all fit. The plate's and
// the bodies' series share it.
std::optional<int> FirstRowOutsideModel(const TInputData& input);

class AnalyticSolution {
public:
    // The most terms the series is ever summed to (Eigenvalue gives them
    // all), enough for 1e-9 from Fo = kMinFourier on; below that only the
    // short-time form answers.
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

    // At(time, NodeDepth(i, H, N)) for the nodes i = first .. first + out.size() - 1 of a
    // grid of N intervals, written to out, in one pass that costs about as much as a
    // few terms per node whatever the time: the nodes the short-time form finds
    // untouched cost nothing, and the series' terms rotate from node to node (each
    // value within 1e-12 of the range of At's, rounding apart). False, out untouched,
    // where At is empty, and when the nodes are not all within 0..N.
    bool Profile(double time, std::int32_t N, std::int32_t first, std::span<double> out) const;

    // Each form on its own, to check one against the other: the series (empty
    // where kMaxTerms terms do not bring its rest below the tolerance), the
    // short-time form, and the bound on the short-time form's error as a
    // fraction of the range (+infinity from Fo = 1/2 on). Empty where At is
    // and at time 0.
    std::optional<double> SeriesAt(double time, double x) const;
    std::optional<double> ShortTimeAt(double time, double x) const;
    std::optional<double> ShortTimeError(double time) const;

    // beta_m for m = 1..kMaxTerms, empty for another m or when !Applies().
    // With both faces insulated, beta_m = (m - 1) pi.
    std::optional<long double> Eigenvalue(int m) const;

private:
    struct State;
    std::shared_ptr<const State> state_;
    std::optional<int> outsideRow_;
};

// The depth of node i of N intervals on a plate of thickness H: i * H / N,
// computed in extended precision and rounded once to double, so that it is
// the double nearest to the exact quotient (except, rarely, by one unit when
// the quotient lies within an extended-precision unit of a midpoint between
// two doubles). Node 0 is at 0 and node N at H exactly.
double NodeDepth(std::int32_t i, double H, std::int32_t N);

// AnalyticSolution(input).At(time, x), for a single value.
std::optional<double> AnalyticTemperature(const TInputData& input, double time, double x);
