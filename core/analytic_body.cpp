#include "core/analytic_body.h"

#include "core/analytic.h"
#include "core/analytic_short_time.h"

#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/tools/toms748_solve.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

using Ext = long double;
constexpr Ext kPi = std::numbers::pi_v<Ext>;

// What the terms left out may add up to, as a fraction of the range.
constexpr double kTailTolerance = 5e-10;
// What the hollow sphere's short-time form may be off by, as a fraction of the range.
constexpr long double kShortTimeTolerance = 5e-10L;

Ext J0(Ext x) {
    return boost::math::cyl_bessel_j(0, x);
}
Ext J1(Ext x) {
    return boost::math::cyl_bessel_j(1, x);
}
Ext Y0(Ext x) {
    return boost::math::cyl_neumann(0, x);
}
Ext Y1(Ext x) {
    return boost::math::cyl_neumann(1, x);
}

// J0, Y0, J1 and Y1 at one point, in long double.
struct Bessels {
    Ext j0, y0, j1, y1;
};
Bessels BesselsAt(Ext x) {
    return {J0(x), Y0(x), J1(x), Y1(x)};
}

// J0 and Y0 in double, Boost's rational forms called directly: its
// cyl_bessel_j(0, x) computes a double in long double by default, and even
// told not to goes a longer way, five times the cost (within 3e-15 of the
// modulus sqrt(J0^2 + Y0^2) of long double Boost below x = 250, measured).
using InDouble = boost::math::policies::policy<boost::math::policies::promote_double<false>>;
double J0d(double x) {
    return boost::math::detail::bessel_j0(x);
}
double Y0d(double x) {
    return boost::math::detail::bessel_y0(x, InDouble());
}

// From this argument on, J0 and Y0 are taken in double from Boost's own
// large-argument forms (A&S 9.2.28, 9.2.29): J0 = M cos theta, Y0 = M sin
// theta with M and theta - (x - pi / 4) series in 1 / x. Measured against
// long double Boost, J0 from them is within 3e-15 of M from x = 80 on, 1e-15
// from 120 (6e-12 from 30); Boost itself takes them from 250 on.
constexpr double kLargeArgument = 100;

double ModulusD(double x) {
    return boost::math::detail::asymptotic_bessel_amplitude(0.0, x);
}
template <class T> T PhaseLessX(T x) {
    return boost::math::detail::asymptotic_bessel_phase_mx(T(0), x);
}

// theta(x), the continuous phase of J0 + i Y0, from atan2(Y0, J0): theta - x
// rises from -pi / 2 at 0 to -pi / 4 at infinity (header), which fixes the
// multiple of 2 pi.
Ext Phase(Ext x, Ext j0, Ext y0) {
    const Ext t = std::atan2(y0, j0);
    return t + 2 * kPi * std::round((x - 3 * kPi / 8 - t) / (2 * kPi));
}

// One term: lambda and the coefficient (a fraction of the range) of its
// eigenfunction, cos(lambda (rho - rho0) - phase) rho1 / rho for the sphere,
// a J0(lambda rho) + b Y0(lambda rho) for the cylinder, which is also
// modulus M(x) cos(lambda (rho - rho0) + phase + theta(x) - (x - pi / 4)),
// x = lambda rho (theta and M of J0 + i Y0, the eigenfunction's modulus
// being modulus M and its phase theta - psi, psi = atan2(b, a)).
struct Mode {
    Ext lambda;
    double lambdaD;
    Ext a, b;
    double aD, bD;
    double modulus;
    double phase;
    double coefficient;
};

constexpr int kChunk = 256;
constexpr int kChunks = (BodySolution::kMaxTerms + kChunk - 1) / kChunk;

// The root of f in [lo, hi], where f(lo) and f(hi) have opposite signs, to
// four units of the last place, by Boost's TOMS 748 (Alefeld, Potra and Shi:
// inverse cubic interpolation kept within the bracket, which it shrinks
// every step), a few evaluations for a smooth f.
template <class F> Ext Root(F f, Ext lo, Ext hi, Ext flo, Ext fhi) {
    if (flo == 0)
        return lo;
    if (fhi == 0)
        return hi;
    std::uintmax_t iterations = 200;
    const auto [a, b] = boost::math::tools::toms748_solve(
        f, lo, hi, flo, fhi, boost::math::tools::eps_tolerance<Ext>(64), iterations);
    return (a + b) / 2;
}

} // namespace

struct BodySolution::State {
    bool sphere = false;
    bool solid = false;
    double H = 0;
    double Tn = 0;
    Ext rho0 = 0, rho1 = 1;
    Ext B1 = 0, B2 = 0; // B1 = 0 for a solid body: no fluid acts on the axis
    Ext A1 = 0, A2 = 0; // the sphere's plate Biot numbers for u = rho T
    // The hollow sphere's short-time form (header): where it answers, and
    // the fluids of the plate u = rho (T - Tn) solves.
    bool shortTime = false;
    Ext U1 = 0, U2 = 0;
    Ext fourierPerTime = 0;
    bool still = false;
    Ext range = 0;
    Ext steady0 = 0, steady1 = 0; // Ts = steady0 + steady1 l(rho)
    Ext P = 0, Q = 0;             // (Tn - Ts) / range = P + Q l(rho)
    Ext volume = 0;               // the integral of rho^k over the wall

    mutable std::mutex mutex;
    mutable std::atomic<int> ready{0};
    mutable std::array<std::unique_ptr<Mode[]>, kChunks> chunks;
    // Where the hollow cylinder's search goes on: a point with m - 1
    // eigenvalues below it (m = ready + 1), and the step to try from it.
    mutable Ext searchFrom = 0;
    mutable Ext searchStep = 1;

    const Mode& ModeAt(int index) const { return chunks[index / kChunk][index % kChunk]; }
    Ext Ell(Ext rho) const;
    int TermsFor(Ext fourier) const;
    double Mu(double y) const;
    double SupSquared(double L) const;
    void Prepare(int count) const;
    Mode MakeMode(int m) const;
    Ext SphereRoot(int m) const;
    Ext SolidCylinderRoot(int m) const;
    Ext HollowCylinderRoot() const;
    // The cylinder's X = a J0 + b Y0 with X(rho0) = 1, X'(rho0) = B1.
    void Combination(Ext lambda, Ext& a, Ext& b) const;
    // The same from J0, Y0, J1, Y1 at lambda rho0.
    void Combination(Ext lambda, const Bessels& in, Ext& a, Ext& b) const;
    Ext EndResidual(Ext lambda) const;
    // (and X' + B2 X at rho1 in *residual when asked)
    int Count(Ext lambda, Ext* residual = nullptr) const;
    double Value(Ext fourier, Ext rho, const double* amplitudes, int terms) const;
    double ShortValue(Ext fourier, Ext xi) const;
    void Amplitudes(Ext fourier, int terms, double* out) const;
};

Ext BodySolution::State::Ell(Ext rho) const {
    if (solid)
        return 0;
    const Ext xi = rho - rho0;
    return sphere ? rho0 * xi / rho : rho0 * std::log1p(xi / rho0);
}

// The smallest M whose rest is below kTailTolerance (header): the squared
// rest over range^2 is at most V sum over m > M of S_m^2 exp(-2 lambda_m^2 Fo),
// with lambda_m >= L_m, L_{m+1} = L_m + pi. A term g(lambda) of that sum falls
// from its peak on; each term whose L_m lies below the peak is at most the
// peak, and beyond it the sum is at most the first term plus the integral / pi.
int BodySolution::State::TermsFor(Ext fourier) const {
    const double fo = static_cast<double>(std::min(fourier, Ext(1e300)));
    const double a = 2 * fo;
    const double pi = std::numbers::pi;
    const double gauss0 = 0.5 * std::sqrt(pi / a);
    std::function<double(int)> rest;
    if (sphere) {
        // S_m^2 = 4 (lambda + 1) min(lambda + 1, 1 / rho0), L_m = (m - 3/2) pi.
        // The helpers are copied into `rest`, which outlives this block:
        // they hold their values, not references to it.
        const double inverseRho0 = solid ? 0.0 : static_cast<double>(1 / rho0);
        const auto g = [=](double lambda) {
            const double l1 = lambda + 1;
            const double m = inverseRho0 > 0 ? std::min(l1, inverseRho0) : l1;
            return l1 * m * std::exp(-a * lambda * lambda);
        };
        // The integral from L to infinity of (lambda + 1)^p exp(-a lambda^2), p = 1, 2.
        const auto integral = [=](double L, int p) {
            const double e = std::exp(-a * L * L);
            const double gauss = gauss0 * std::erfc(L * std::sqrt(a));
            const double first = e / (2 * a) + gauss; // lambda^1 + lambda^0
            if (p == 1)
                return first;
            return L * e / (2 * a) + gauss / (2 * a) + e / a + gauss; // lambda^2 + 2 lambda + 1
        };
        const double peakAt = (-1 + std::sqrt(1 + 4 / fo)) / 2;
        const double gPeak = g(peakAt);
        const double scale = 4 * static_cast<double>(volume);
        rest = [=](int M) {
            const double L = std::max(0.0, (M + 1 - 1.5) * pi);
            double sum = 0;
            double from = L;
            if (L < peakAt) {
                const double below = std::ceil((peakAt - L) / pi);
                sum += below * gPeak;
                from = L + below * pi;
            }
            const double tail = inverseRho0 > 0
                                    ? std::min(integral(from, 2), inverseRho0 * integral(from, 1))
                                    : integral(from, 2);
            sum += g(from) + tail / pi;
            return std::sqrt(scale * sum);
        };
    } else {
        // S_m^2 <= K lambda for lambda >= L >= 4, K = 16 sup^2 / (pi mu(L / 2)^2),
        // sup^2 = 1 (solid) or M(L rho0)^2; L_m = (m - 9/4) pi, and also
        // (m - 3/2) pi - 1 / (2 rho0) for a hollow one. g = lambda exp(-a lambda^2)
        // peaks at 1 / sqrt(2 a); its integral from L is exp(-a L^2) / (2 a).
        const double peakAt = 1 / std::sqrt(2 * a);
        const auto g = [=](double lambda) { return lambda * std::exp(-a * lambda * lambda); };
        const double gPeak = g(peakAt);
        const double shift = solid ? 1e300 : static_cast<double>(std::min(0.5L / rho0, 1e300L));
        rest = [=, this](int M) {
            const double L = std::max((M + 1 - 2.25) * pi, (M + 1 - 1.5) * pi - shift);
            if (!(L >= 4))
                return std::numeric_limits<double>::infinity();
            const double K = 16 * SupSquared(L) / (pi * std::pow(Mu(L / 2), 2)) * 1.01;
            double sum = 0;
            double from = L;
            if (L < peakAt) {
                const double below = std::ceil((peakAt - L) / pi);
                sum += below * gPeak;
                from = L + below * pi;
            }
            sum += g(from) + std::exp(-a * from * from) / (2 * a * pi);
            return std::sqrt(static_cast<double>(volume) * K * sum);
        };
    }
    if (rest(kMaxTerms) > kTailTolerance)
        return kMaxTerms + 1;
    int lo = 0, hi = kMaxTerms; // rest(hi) is small enough
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (rest(mid) <= kTailTolerance ? hi : lo) = mid;
    }
    return std::max(hi, 1);
}

// mu(y) = y M(y)^2, M^2 = J0^2 + Y0^2, in double (for the bound, which takes a
// percent more).
double BodySolution::State::Mu(double y) const {
    const double j = J0d(y), n = Y0d(y);
    return y * (j * j + n * n);
}

// The square of a bound on the eigenfunction X (X(rho0) = 1) over the wall
// for lambda >= L, as a multiple of C^2: 1 for J0, M(L rho0)^2 (M falls)
// for a hollow cylinder, in long double where L rho0 is below the double range.
double BodySolution::State::SupSquared(double L) const {
    if (solid)
        return 1;
    const Ext x = L * rho0;
    if (x >= 1e-300) {
        const double xd = static_cast<double>(x);
        const double j = J0d(xd), n = Y0d(xd);
        return j * j + n * n;
    }
    return static_cast<double>(J0(x) * J0(x) + Y0(x) * Y0(x));
}

// lambda - atan(A1 / lambda) - atan(A2 / lambda) - (m - 1) pi: negative
// below the m-th root, positive above it, in ((m - 3/2) pi, m pi).
Ext BodySolution::State::SphereRoot(int m) const {
    const Ext base = (m - 1) * kPi;
    const auto f = [&](Ext lambda) {
        const Ext inner = solid ? kPi / 2 : std::atan2(A1, lambda);
        return lambda - base - inner - std::atan2(A2, lambda);
    };
    const Ext hi = m * kPi;
    Ext lo = std::max(Ext(0), base - kPi / 2);
    if (m == 1) {
        // f(0+) may vanish (A2 < 0); the root is the one sign change, so any
        // point with f < 0 lies below it.
        lo = hi / 2;
        for (int i = 0; i < 20000 && !(f(lo) < 0); ++i)
            lo /= 2;
    }
    return Root(f, lo, hi, f(lo), f(hi));
}

Ext BodySolution::State::SolidCylinderRoot(int m) const {
    const Ext lo = m == 1 ? Ext(0) : boost::math::cyl_bessel_j_zero(Ext(1), m - 1);
    const Ext hi = boost::math::cyl_bessel_j_zero(Ext(0), m);
    const auto f = [&](Ext lambda) { return lambda * J1(lambda) - B2 * J0(lambda); };
    return Root(f, lo, hi, f(lo), f(hi));
}

void BodySolution::State::Combination(Ext lambda, Ext& a, Ext& b) const {
    Combination(lambda, BesselsAt(lambda * rho0), a, b);
}

void BodySolution::State::Combination(Ext lambda, const Bessels& in, Ext& a, Ext& b) const {
    const Ext scale = -kPi * rho0 / 2;
    a = scale * (lambda * in.y1 + B1 * in.y0);
    b = -scale * (lambda * in.j1 + B1 * in.j0);
}

// X'(rho1) + B2 X(rho1): zero exactly at the eigenvalues.
Ext BodySolution::State::EndResidual(Ext lambda) const {
    Ext a, b;
    Combination(lambda, a, b);
    const Ext x = lambda * rho1;
    const Ext X = a * J0(x) + b * Y0(x);
    const Ext dX = -lambda * (a * J1(x) + b * Y1(x));
    return dX + B2 * X;
}

// The number of eigenvalues below lambda (Sturm counting, header), the
// zeros of X = C M(x) cos(theta(x) - psi) counted from the phase at the two
// faces.
int BodySolution::State::Count(Ext lambda, Ext* residual) const {
    const Ext x0 = lambda * rho0, x1 = lambda * rho1;
    const Bessels in = BesselsAt(x0), out = BesselsAt(x1);
    Ext a, b;
    Combination(lambda, in, a, b);
    const Ext psi = std::atan2(b, a);
    const auto before = [&](Ext theta) { return std::floor((theta - psi - kPi / 2) / kPi); };
    const Ext zeros = before(Phase(x1, out.j0, out.y0)) - before(Phase(x0, in.j0, in.y0));
    // X(rho1) has the sign the zeros leave it (X(rho0) = 1).
    const bool positive = std::fmod(zeros, Ext(2)) == 0;
    const Ext X = a * out.j0 + b * out.y0;
    const Ext dX = -lambda * (a * out.j1 + b * out.y1);
    if (residual)
        *residual = dX + B2 * X;
    return static_cast<int>(zeros) + (positive != (dX + B2 * X > 0) ? 1 : 0);
}

// The next eigenvalue: from a point with m - 1 below it, steps on until a
// point has m below it (halving a step that passes two), then the root of
// EndResidual between the two points.
Ext BodySolution::State::HollowCylinderRoot() const {
    const int m = ready.load(std::memory_order_relaxed) + 1;
    const auto f = [&](Ext lambda) { return EndResidual(lambda); };
    if (m >= 3) {
        // First a narrow bracket where the last two put the next one
        // (consecutive eigenvalues tend to pi apart): when its counts are
        // m - 1 and m, regula falsi needs a few steps in it.
        const Ext last = ModeAt(m - 2).lambda;
        const Ext gap = last - ModeAt(m - 3).lambda;
        const Ext lo = last + gap * (63.0L / 64), hi = last + gap * (65.0L / 64);
        Ext flo, fhi;
        if (Count(lo, &flo) == m - 1 && Count(hi, &fhi) == m && (flo < 0) != (fhi < 0)) {
            searchFrom = hi;
            searchStep = gap * 1.25L;
            return Root(f, lo, hi, flo, fhi);
        }
    }
    Ext from = searchFrom, step = searchStep;
    Ext to = from + step;
    for (int i = 0; i < 100000; ++i) {
        const int below = Count(to);
        if (below == m)
            break;
        if (below < m) {
            from = to;
            step *= 2;
        } else {
            step /= 2;
        }
        to = from + step;
    }
    const Ext lo = from == 0 ? to * LDBL_EPSILON : from;
    const Ext flo = f(lo), fhi = f(to);
    Ext root;
    if ((flo < 0) != (fhi < 0)) {
        root = Root(f, lo, to, flo, fhi);
    } else {
        // Rounding hid the sign change: bisect on the count itself.
        Ext l = lo, h = to;
        for (int i = 0; i < 80 && h - l > 4 * LDBL_EPSILON * h; ++i) {
            const Ext mid = (l + h) / 2;
            (Count(mid) >= m ? h : l) = mid;
        }
        root = (l + h) / 2;
    }
    searchFrom = to;
    searchStep = std::max(root - (m > 1 ? ModeAt(m - 2).lambda : Ext(0)), to - root) * 1.25L;
    return root;
}

Mode BodySolution::State::MakeMode(int m) const {
    Mode mode{};
    if (sphere) {
        const Ext lambda = SphereRoot(m);
        const Ext s = m % 2 == 1 ? 1 : -1;
        const Ext r2 = std::sqrt(lambda * lambda + A2 * A2);
        Ext sin1 = 1, invR1 = 0, weight1 = 0;
        if (!solid) {
            const Ext r1 = std::sqrt(lambda * lambda + A1 * A1);
            sin1 = A1 / r1;
            invR1 = 1 / r1;
            weight1 = A1 / (r1 * r1);
        }
        // u0 / rho1 = p + q xi, expanded in cos(lambda xi - phase).
        const Ext p = P * rho0 / rho1, q = (P + Q * rho0) / rho1;
        const Ext integral = (sin1 + s * A2 / r2) / lambda;
        const Ext moment = s * A2 / (r2 * lambda) + (s / r2 - invR1) / lambda;
        const Ext norm = (1 + weight1 + A2 / (r2 * r2)) / 2;
        mode.lambda = lambda;
        mode.lambdaD = static_cast<double>(lambda);
        mode.phase = static_cast<double>(solid ? kPi / 2 : std::atan2(A1, lambda));
        mode.coefficient = static_cast<double>((p * integral + q * moment) / norm);
        return mode;
    }
    const Ext lambda = solid ? SolidCylinderRoot(m) : HollowCylinderRoot();
    Ext a = 1, b = 0;
    // J0 = M cos theta: modulus 1, phase -pi / 4 for the solid cylinder.
    Ext modulus = 1, phase = -kPi / 4;
    if (!solid) {
        // zeta = theta(x0) - psi, from X(rho0) = C M cos zeta = 1 and
        // X'(rho0) = B1 with M' / M = -(J0 J1 + Y0 Y1) / M^2 and
        // theta' = 2 / (pi x M^2): tan zeta = -(pi x0 / 2) (J0 J1 + Y0 Y1
        // + B1 M^2 / lambda), cos zeta > 0. Neither holds a large number, so
        // the phase stays exact however far the wall is from the axis.
        const Ext x0 = lambda * rho0;
        const Bessels in = BesselsAt(x0);
        Combination(lambda, in, a, b);
        const Ext m2 = in.j0 * in.j0 + in.y0 * in.y0;
        const Ext tanZeta = -kPi * x0 / 2 * (in.j0 * in.j1 + in.y0 * in.y1 + B1 * m2 / lambda);
        const Ext lessX =
            x0 >= kLargeArgument ? PhaseLessX(x0) : Phase(x0, in.j0, in.y0) - x0 + kPi / 4;
        modulus = std::sqrt((1 + tanZeta * tanZeta) / m2);
        phase = std::atan(tanZeta) - lessX;
    }
    const Ext x = lambda * rho1;
    const Ext X0 = 1;
    const Ext X1 = a * J0(x) + (solid ? 0 : b * Y0(x));
    const Ext l2 = lambda * lambda;
    // The integrals of rho X and rho l X (from the equation, by parts) and
    // of rho X^2 (Lommel), with the boundary conditions put in.
    const Ext first = (rho0 * B1 * X0 + rho1 * B2 * X1) / l2;
    const Ext second = (Ell(rho1) * rho1 * B2 * X1 + rho0 * (X1 - X0)) / l2;
    const Ext norm =
        (rho1 * rho1 * X1 * X1 * (1 + B2 * B2 / l2) - rho0 * rho0 * X0 * X0 * (1 + B1 * B1 / l2)) /
        2;
    mode.lambda = lambda;
    mode.lambdaD = static_cast<double>(lambda);
    mode.a = a;
    mode.b = b;
    mode.aD = static_cast<double>(a);
    mode.bD = static_cast<double>(b);
    mode.modulus = static_cast<double>(modulus);
    mode.phase = static_cast<double>(phase);
    mode.coefficient = static_cast<double>((P * first + Q * second) / norm);
    return mode;
}

void BodySolution::State::Prepare(int count) const {
    if (ready.load(std::memory_order_acquire) >= count)
        return;
    std::lock_guard lock(mutex);
    const int target = std::min(kMaxTerms, count);
    for (int i = ready.load(std::memory_order_relaxed); i < target; ++i) {
        std::unique_ptr<Mode[]>& chunk = chunks[i / kChunk];
        if (!chunk)
            chunk = std::make_unique<Mode[]>(kChunk);
        chunk[i % kChunk] = MakeMode(i + 1);
        ready.store(i + 1, std::memory_order_release);
    }
}

void BodySolution::State::Amplitudes(Ext fourier, int terms, double* out) const {
    for (int m = 0; m < terms; ++m) {
        const Mode& mode = ModeAt(m);
        const Ext exponent = std::min(mode.lambda * mode.lambda * fourier, Ext(800));
        out[m] = mode.coefficient * std::exp(-static_cast<double>(exponent));
    }
}

double BodySolution::State::Value(Ext fourier, Ext rho, const double* amplitudes, int terms) const {
    (void)fourier;
    Ext sum = 0;
    if (sphere) {
        // Each term in double (a far smaller error than the tolerance asks),
        // over rho at the end; sin(lambda rho) / rho -> lambda at a solid
        // sphere's centre.
        const double xi = static_cast<double>(rho - rho0);
        double terms0 = 0;
        for (int m = 0; m < terms; ++m) {
            if (amplitudes[m] == 0)
                continue;
            const Mode& mode = ModeAt(m);
            terms0 += amplitudes[m] * (rho == 0 ? static_cast<double>(mode.lambda)
                                                : std::cos(mode.lambdaD * xi - mode.phase));
        }
        sum = rho == 0 ? Ext(terms0) : terms0 * rho1 / rho;
    } else {
        // Each term in double: from x = lambda rho = kLargeArgument on by the
        // modulus and the phase, the phase's large part lambda (rho - rho0)
        // kept apart so that no argument is large; below it by J0 and Y0
        // themselves.
        const double rhoD = static_cast<double>(rho);
        const double xi = static_cast<double>(rho - rho0);
        double terms0 = 0;
        for (int m = 0; m < terms; ++m) {
            if (amplitudes[m] == 0)
                continue;
            const Mode& mode = ModeAt(m);
            const double x = mode.lambdaD * rhoD;
            double shape;
            if (x >= kLargeArgument) {
                shape = mode.modulus * ModulusD(x) *
                        std::cos(mode.lambdaD * xi + mode.phase + PhaseLessX(x));
            } else {
                shape = mode.aD * J0d(x) + (solid ? 0.0 : mode.bD * Y0d(x));
            }
            terms0 += amplitudes[m] * shape;
        }
        sum = terms0;
    }
    return static_cast<double>(steady0 + steady1 * Ell(rho) + range * sum);
}

// T = Tn + u / rho, u the plate's two semi-infinite solids in rho: fluid U1
// through A1 at rho0, U2 through A2 at rho1.
double BodySolution::State::ShortValue(Ext fourier, Ext xi) const {
    const Ext u = U1 * ShortTimeRise(xi, A1, fourier) + U2 * ShortTimeRise(1 - xi, A2, fourier);
    return static_cast<double>(Tn + u / (rho0 + xi));
}

BodySolution::BodySolution(const TInputData& in) {
    outsideRow_ = FirstRowOutsideModel(in);
    if (outsideRow_)
        return;
    if (in.body == Body::Plate || !(in.R >= 0 && std::isfinite(in.R)))
        return;
    const Ext H = in.H;
    const Ext rho0 = in.R / H;
    if (!std::isfinite(rho0) || !std::isfinite(static_cast<double>(rho0 + 1)))
        return;
    auto s = std::make_shared<State>();
    s->sphere = in.body == Body::Sphere;
    s->solid = IsSolid(in.body, in.R);
    s->H = in.H;
    s->Tn = in.Tn;
    s->rho0 = rho0;
    s->rho1 = rho0 + 1;
    s->B1 = s->solid ? 0 : in.alfa1 * H / in.Lyambda;
    s->B2 = in.alfa2 * H / in.Lyambda;
    s->fourierPerTime = in.Lyambda / (static_cast<Ext>(in.p) * in.c) / (H * H);
    const Ext Tn = in.Tn, Tf1 = in.Tf1, Tf2 = in.Tf2;
    if (s->solid) {
        s->still = s->B2 == 0 || in.Tf2 == in.Tn;
        s->range = std::fabs(Tn - Tf2);
    } else {
        s->still = (s->B1 == 0 && s->B2 == 0) ||
                   ((s->B1 == 0 || in.Tf1 == in.Tn) && (s->B2 == 0 || in.Tf2 == in.Tn));
        s->range = std::max({std::fabs(Tn - Tf1), std::fabs(Tn - Tf2), std::fabs(Tf1 - Tf2)});
    }
    const Ext rho1 = s->rho1;
    s->volume =
        s->sphere ? (rho1 * rho1 * rho1 - rho0 * rho0 * rho0) / 3 : (rho1 * rho1 - rho0 * rho0) / 2;
    if (s->sphere) {
        s->A1 = s->B1 + (s->solid ? 0 : 1 / rho0);
        s->A2 = s->B2 - 1 / rho1;
    }
    if (!s->still) {
        const Ext B1 = s->B1, B2 = s->B2;
        const Ext ratio = rho0 / rho1;
        const Ext kappa = s->sphere ? ratio * ratio : ratio;
        const Ext D = (Tf2 - Tf1) * B2 / (B1 * kappa + B2 + B1 * B2 * s->Ell(rho1));
        s->steady0 = s->solid ? Tf2 : Tf1 + D;
        s->steady1 = s->solid ? 0 : D * B1;
        s->P = (Tn - s->steady0) / s->range;
        s->Q = -s->steady1 / s->range;
        if (s->sphere && !s->solid && s->A2 > 0) {
            s->U1 = rho0 * B1 * (Tf1 - Tn) / s->A1;
            s->U2 = rho1 * B2 * (Tf2 - Tn) / s->A2;
            // The plate's bound on u at the latest Fourier number the form
            // is used at (it grows with Fo), and the rounding of the two
            // rises, over rho >= rho0.
            const Ext bound = (ShortTimeBound(s->A1, s->A2, s->U1, s->U2, 1, kMinFourier) +
                               1e-17L * (std::fabs(s->U1) + std::fabs(s->U2))) /
                              rho0;
            s->shortTime = bound <= kShortTimeTolerance * s->range;
        }
    }
    state_ = std::move(s);
}

bool BodySolution::Applies() const {
    return state_ != nullptr;
}

std::optional<int> BodySolution::OutsideRow() const {
    return outsideRow_;
}

int BodySolution::TermsAt(double time) const {
    const State* s = state_.get();
    if (!s || s->still || !(time > 0 && std::isfinite(time)))
        return 0;
    return s->TermsFor(s->fourierPerTime * time);
}

std::optional<double> BodySolution::At(double time, double x) const {
    const State* s = state_.get();
    if (!s || !(time >= 0 && std::isfinite(time)) || !(x >= 0 && x <= s->H))
        return std::nullopt;
    if (time == 0 || s->still)
        return s->Tn;
    const Ext fourier = s->fourierPerTime * time;
    if (fourier < kMinFourier) {
        if (!s->shortTime)
            return std::nullopt;
        return s->ShortValue(fourier, static_cast<Ext>(x) / s->H);
    }
    const int terms = s->TermsFor(fourier);
    if (terms > kMaxTerms)
        return std::nullopt;
    s->Prepare(terms);
    std::vector<double> amplitudes(static_cast<std::size_t>(terms));
    s->Amplitudes(fourier, terms, amplitudes.data());
    return s->Value(fourier, s->rho0 + static_cast<Ext>(x) / s->H, amplitudes.data(), terms);
}

bool BodySolution::Profile(double time, std::int32_t N, std::int32_t first,
                           std::span<double> out) const {
    const State* s = state_.get();
    if (!s || !(time >= 0 && std::isfinite(time)) || N < 0 || first < 0 ||
        static_cast<std::int64_t>(first) + static_cast<std::int64_t>(out.size()) - 1 > N)
        return false;
    if (time == 0 || s->still) {
        std::fill(out.begin(), out.end(), s->Tn);
        return true;
    }
    const Ext fourier = s->fourierPerTime * time;
    if (fourier < kMinFourier) {
        if (!s->shortTime)
            return false;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const double x = NodeDepth(first + static_cast<std::int32_t>(k), s->H, N);
            out[k] = s->ShortValue(fourier, static_cast<Ext>(x) / s->H);
        }
        return true;
    }
    const int terms = s->TermsFor(fourier);
    if (terms > kMaxTerms)
        return false;
    s->Prepare(terms);
    std::vector<double> amplitudes(static_cast<std::size_t>(terms));
    s->Amplitudes(fourier, terms, amplitudes.data());
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double x = NodeDepth(first + static_cast<std::int32_t>(k), s->H, N);
        out[k] = s->Value(fourier, s->rho0 + static_cast<Ext>(x) / s->H, amplitudes.data(), terms);
    }
    return true;
}

std::optional<double> BodySolution::ShortTimeAt(double time, double x) const {
    const State* s = state_.get();
    if (!s || s->still || !s->shortTime || !(time > 0 && std::isfinite(time)) ||
        !(x >= 0 && x <= s->H))
        return std::nullopt;
    const Ext fourier = s->fourierPerTime * time;
    if (!(fourier < 1e-4L))
        return std::nullopt;
    return s->ShortValue(fourier, static_cast<Ext>(x) / s->H);
}

std::optional<double> BodySolution::ReferenceAt(double time, double x, int terms) const {
    const State* s = state_.get();
    if (!s || s->still || !(time > 0 && std::isfinite(time)) || !(x >= 0 && x <= s->H) ||
        terms < 1 || terms > kMaxTerms)
        return std::nullopt;
    const Ext fourier = s->fourierPerTime * time;
    if (fourier < kMinFourier)
        return std::nullopt;
    s->Prepare(terms);
    const Ext rho = s->rho0 + static_cast<Ext>(x) / s->H;
    Ext sum = 0;
    for (int m = 0; m < terms; ++m) {
        const Mode& mode = s->ModeAt(m);
        const Ext amplitude = mode.coefficient * std::exp(-mode.lambda * mode.lambda * fourier);
        Ext shape;
        if (s->sphere) {
            shape = rho == 0 ? mode.lambda
                             : std::cos(mode.lambda * (rho - s->rho0) - mode.phase) * s->rho1 / rho;
        } else {
            const Ext at = mode.lambda * rho;
            shape = mode.a * J0(at) + (s->solid ? 0 : mode.b * Y0(at));
        }
        sum += amplitude * shape;
    }
    return static_cast<double>(s->steady0 + s->steady1 * s->Ell(rho) + s->range * sum);
}

std::optional<long double> BodySolution::Eigenvalue(int m) const {
    const State* s = state_.get();
    if (!s || m < 1 || m > kMaxTerms || (s->B1 == 0 && s->B2 == 0))
        return std::nullopt;
    s->Prepare(m);
    return s->ModeAt(m - 1).lambda;
}

std::optional<double> BodySolution::CentreCoefficient(int m) const {
    const State* s = state_.get();
    if (!s || !s->solid || s->still || m < 1 || m > kMaxTerms)
        return std::nullopt;
    s->Prepare(m);
    const Mode& mode = s->ModeAt(m - 1);
    const Ext atCentre = s->sphere ? mode.lambda : 1;
    return static_cast<double>(mode.coefficient * atCentre * s->range / (s->Tn - s->steady0));
}
