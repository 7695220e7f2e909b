#pragma once

// The exact solution of a long cylinder and of a sphere: a wall R <= r <= R + H
// at Tn everywhere at time 0, fluid Tf1 with coefficient alfa1 at r = R (none
// when R = 0: then r = 0 is the axis or the centre), fluid Tf2 with alfa2 at
// r = R + H. In the wall's own scale (rho = r / H, rho0 = R / H, rho1 = rho0 + 1,
// B = alfa H / Lyambda, Fo = a time / H^2, k = 1 for the cylinder and 2 for
// the sphere) the field solves T_Fo = rho^-k (rho^k T_rho)_rho with
// T_rho = B1 (T - Tf1) at rho0 and T_rho = B2 (Tf2 - T) at rho1, and is
//
//   T = Ts(rho) + sum over m >= 1 of c_m X_m(rho) exp(-lambda_m^2 Fo),
//
// the steady profile Ts = Tf1 + (Tf2 - Tf1) B2 (1 + B1 l(rho)) / (B1 kappa + B2 + B1 B2 l(rho1))
// with l = rho0 ln(rho / rho0) (cylinder, A + B ln r) or rho0 (rho - rho0) / rho
// (sphere, A + B / r), kappa = (rho0 / rho1)^k: the plate's own formula as rho0
// grows, and Tf2 for a solid body. The eigenfunctions:
//   cylinder  X = a J0(lambda rho) + b Y0(lambda rho), X(rho0) = 1, X'(rho0) = B1 X(rho0)
//             (J0(lambda rho) for a solid one);
//   sphere    X = cos(lambda (rho - rho0) - phi) / rho: u = rho X solves u'' + lambda^2 u = 0,
//             a plate with Biot numbers A1 = B1 + 1 / rho0 (a fixed zero, sin, at a
//             solid sphere's centre) and A2 = B2 - 1 / rho1, which may be negative.
// c_m expands the initial deviation Tn - Ts in them with the weight rho^k, from
// closed forms of the integrals (Lommel's for the cylinder's norm).
//
// Every eigenvalue, none skipped, and how that is proved:
//   sphere    lambda_m is the one root of lambda - atan(A1 / lambda) - atan(A2 / lambda)
//             = (m - 1) pi (the Pruefer angle of u at rho1 against its boundary value;
//             an eigenfunction with m - 1 zeros is the m-th), bracketed in
//             ((m - 3/2) pi, m pi), where that function has opposite signs.
//   solid cylinder  lambda J1(lambda) = B2 J0(lambda): lambda J1 / J0 rises steadily
//             between zeros of J0 (its derivative is lambda (J0^2 + J1^2) / J0^2) and
//             is 0 at the zeros of J1, which interlace with those of J0, so the m-th
//             root lies alone in (j1,m-1, j0,m) (j1,0 = 0), the zeros from the library.
//   hollow cylinder  Sturm counting: the number of eigenvalues below lambda is the
//             number of zeros of X(.; lambda) in (rho0, rho1) plus one when
//             X (X' + B2 X) < 0 at rho1 (the Pruefer angle of X at rho1, which rises
//             with lambda, against its boundary value). The zeros are counted from
//             the phase: with J0 = M cos theta, Y0 = M sin theta (M > 0, theta
//             continuous), X = C M(x) cos(theta(x) - psi) at x = lambda rho, so its
//             zeros are where theta - psi crosses pi / 2 + k pi, and theta at the
//             two faces gives their number at once. theta is atan2(Y0, J0) plus the
//             multiple of 2 pi that puts theta - x within (-pi / 2, -pi / 4):
//             theta' = 2 / (pi x M^2) (DLMF 10.18.8) and x M^2 < 2 / pi (below), so
//             theta - x rises, from -pi / 2 at 0 to -pi / 4 at infinity. Each
//             eigenvalue is bracketed between two points whose counts are m - 1 and
//             m, and found by regula falsi on X' + B2 X at rho1, which changes sign
//             once there. A count costs eight Bessel functions, whatever lambda.
//
// Bessel functions: Boost.Math's cyl_bessel_j / cyl_neumann / cyl_bessel_j_zero
// in long double for the eigen data. Measured on 400 arguments from 1e-3 to 3e4
// (log-uniform) against Boost at 50 digits: Boost's long double J0, J1, Y0, Y1
// are within 15 units of the last place (mean about 1) of the modulus
// sqrt(J^2 + Y^2); the standard library's std::cyl_bessel_j / std::cyl_neumann
// (libstdc++ 12) are off by up to 36000 units (mean about 1000), though both
// keep the Wronskian J1 Y0 - J0 Y1 = 2 / (pi x) to 15 units. Boost is also five
// times faster here. The sums over the nodes take each cylinder term in
// double: Boost's J0 and Y0 in double below x = 250, above it M and theta from
// Boost's large-argument series, the phase's large part lambda (rho - rho0)
// kept apart so that no argument is large.
//
// Terms: enough that a bound on the rest is below 5e-10 of the range. With f
// the initial deviation over the range (|f| <= 1), c_m its coefficients and
// ||X||^2 the integral of rho^k X^2 over the wall, Bessel's inequality gives
// sum c_m^2 ||X_m||^2 <= V (V the integral of rho^k), and by Cauchy-Schwarz
//   |rest| <= range sqrt(V) sqrt(sum over m > M of S_m^2 exp(-2 lambda_m^2 Fo)),
// S_m = max |X_m| / ||X_m||, with lambda_m >= L_m.
//   sphere    S_m <= 2 min(lambda + 1, 1 / rho0) (from |u| <= min(1, lambda rho)
//             times sqrt 2 over its norm), taken as S_m^2 <= 4 (lambda + 1)
//             min(lambda + 1, 1 / rho0); L_m = (m - 3/2) pi from the bracket.
//   cylinder  From Nicholson's formula M(x)^2 = (8 / pi^2) int_0^inf K0(2 x sinh t) dt
//             (DLMF 10.9.30): M falls, as K0 does; and with u = 2 x sinh t,
//             mu(x) = x M(x)^2 = (8 / pi^2) int_0^inf K0(u) x / sqrt(u^2 + 4 x^2) du
//             rises, to 2 / pi. So theta' = 2 / (pi mu) > 1.
//             L_m: X_m has m - 1 zeros in the wall (Sturm oscillation), and theta
//             grows there by less than lambda + pi / 4 (theta - x within
//             (-pi / 2, -pi / 4)), so m - 2 < (lambda + pi / 4) / pi: lambda_m >
//             (m - 9/4) pi. For a hollow one also lambda_m > (m - 3/2) pi - 1 / (2 rho0):
//             w = sqrt(rho) X solves w'' + (lambda^2 + 1 / (4 rho^2)) w = 0, so its
//             zeros lie at least pi / sqrt(lambda^2 + 1 / (4 rho0^2)) apart (Sturm
//             comparison), and w w' > 0 at rho0 keeps the first zero half that far.
//             The norm: on the outer half of the wall x >= lambda / 2 (rho >= 1/2),
//             and dx = (pi / 2) mu dtheta, so
//               ||X||^2 >= (C^2 / lambda^2) (pi / 2) mu(lambda / 2)^2 int cos^2(theta - psi) dtheta
//                       >= (C^2 / lambda^2) (pi / 4) mu(lambda / 2)^2 (lambda / 2 - |sin(lambda /
//                       2)|),
//             theta growing there by at least lambda / 2 (an interval of length l
//             holds at least (l - |sin l|) / 2 of cos^2, which rises with l).
//             The maximum: |X| <= C M(x) <= C M(lambda rho0) (hollow), |J0| <= 1 = C
//             (solid). As lambda / 2 - |sin(lambda / 2)| >= lambda / 4 for lambda >= 4,
//             and M falls and mu rises, for lambda >= L >= 4
//               S^2 <= 16 lambda sup^2 / (pi mu(L / 2)^2),  sup^2 = M(L rho0)^2 or 1,
//             taken a percent larger for the rounding of the Bessel functions in
//             it. The count starts where L >= 4 (three terms at most).
//   Each term of the sum then falls from its peak in lambda on; a term whose L_m
//   lies below the peak is at most the peak, and beyond it the sum is at most
//   the first term plus the integral over pi. The series answers from Fo =
//   kMinFourier on.
//
// Below kMinFourier, a hollow sphere with A2 = B2 - 1 / rho1 > 0 has a
// short-time form with a proven bound: u = rho (T - Tn) solves u_Fo = u''
// from u = 0, with u' = A1 (u - U1) at rho0 and u' = A2 (U2 - u) at rho1,
// U1 = rho0 B1 (Tf1 - Tn) / A1 and U2 = rho1 B2 (Tf2 - Tn) / A2: exactly the
// plate of unit thickness with Biot numbers A1, A2 and fluids U1, U2 at 0.
// So u is the plate's short-time form (core/analytic_short_time.h) within
// its ShortTimeBound, which grows with Fo and so is taken at kMinFourier,
// and T = Tn + u / rho within that bound over rho0 (plus 1e-17 (|U1| +
// |U2|) / rho0 for the rounding of the two rises). Where this is below
// 5e-10 of the range the form answers; else there is no value. Left out,
// and why:
//   A2 <= 0 (B2 <= 1 / rho1): the plate's bound rests on the maximum
//     principle at each face (G / B -+ e has data of one sign), which a
//     face whose Biot number is negative, or zero with a flux, breaks; a
//     bound for it would have to be derived anew.
//   the solid sphere: its centre is a fixed zero of u, and T - Tn = u / rho
//     there divides u's error by rho -> 0; the plate's bound on u says
//     nothing of T near the centre.
//   the cylinder: no change of variable makes its equation a plate's (the
//     term T' / rho stays).
// ExactNoValueReason (core/exact_solution.h) says why there is no value.
//
// Accuracy: within 1e-9 of the range max(|Tn - Tf1|, |Tn - Tf2|, |Tf1 - Tf2|)
// (|Tn - Tf2| for a solid body) wherever a value is given. Tn exactly at time 0
// and where the body can never change.
//
// Empty (std::nullopt) where the body is outside the model: the plate's rows
// (OutsideRow names the first), or R negative or not finite, or R / H beyond
// the double range (OutsideRow empty then); for a time negative or not finite
// or below kMinFourier (but where the short-time form answers), or x not
// within [0, H].

#include "core/sheet.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class BodySolution {
public:
    // The series answers from this Fourier number on.
    static constexpr double kMinFourier = 1e-6;
    // The most terms ever summed.
    static constexpr int kMaxTerms = 20000;

    // For a cylinder or a sphere (a plate input is taken as outside the model).
    explicit BodySolution(const TInputData& input);

    bool Applies() const;
    // The sheet row (0..10) of the first input that puts the body outside the
    // model; empty when Applies() or when only R does.
    std::optional<int> OutsideRow() const;

    // The temperature at depth x from face 1 (r = R + x) and model time `time`.
    std::optional<double> At(double time, double x) const;

    // At(time, NodeDepth(i, H, N)) for nodes first .. first + out.size() - 1, the
    // eigen data set up once for all of them; false, out untouched, where At is
    // empty or the nodes are not within 0..N.
    bool Profile(double time, std::int32_t N, std::int32_t first, std::span<double> out) const;

    // lambda_m (on the scale of H) for m = 1..kMaxTerms; empty otherwise or when !Applies().
    std::optional<long double> Eigenvalue(int m) const;

    // For a solid body: the m-th term's amplitude at the axis or the centre at
    // Fo = 0 over Tn - Tf2 (the first is the textbooks' one-term coefficient).
    std::optional<double> CentreCoefficient(int m) const;

    // How many terms the series sums at `time` (0 where no series is summed).
    int TermsAt(double time) const;

    // The hollow sphere's short-time form on its own, to hold against the
    // series: empty where it is not used (above), and from Fo = 1e-4 on (its
    // bound, taken at kMinFourier, is the same to 1e-1000 up to there).
    std::optional<double> ShortTimeAt(double time, double x) const;

    // The series at (time, x) summed to `terms` terms with every term in long
    // double from the library's Bessel functions (no large-argument form):
    // the reference that At, its terms in double, is held against. Empty
    // where At is, where the series is not summed, or terms is not within
    // 1..kMaxTerms.
    std::optional<double> ReferenceAt(double time, double x, int terms) const;

private:
    struct State;
    std::shared_ptr<const State> state_;
    std::optional<int> outsideRow_;
};
