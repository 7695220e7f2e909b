#include "core/analytic_short_time.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

using Ext = long double;
constexpr Ext kPi = std::numbers::pi_v<Ext>;
constexpr Ext kSqrtPi = 1.772453850905516027298167483341145183L;

// Where erfc(y) exp(y^2) is taken from its asymptotic series instead: there
// six terms leave less than (11)!! / (2 y^2)^6 = 3e-15 of it out, and below
// it erfc(y) (above 1e-296) and exp(y^2) stay well inside long double.
constexpr Ext kAsymptotic = 26;

// exp(-z^2) erfcx(y) = exp(-z^2 + y^2) erfc(y) for y = z + b >= 26, z, b >= 0.
Ext ScaledTail(Ext z, Ext y) {
    const Ext w = 1 / (2 * y * y);
    // 1 - w + 3 w^2 - 15 w^3 + 105 w^4 - 945 w^5, by Horner.
    const Ext series = 1 - w * (1 - w * (3 - w * (15 - w * (105 - w * 945))));
    return std::exp(-z * z) * series / (kSqrtPi * y);
}

} // namespace

long double ShortTimeRise(long double eta, long double B, long double fourier) {
    const Ext root = std::sqrt(fourier);
    const Ext z = eta / (2 * root);
    if (B == 0 || !(z < kShortTimeReach))
        return 0;
    const Ext b = B * root;
    const Ext y = z + b;
    // exp(B eta + B^2 Fo) = exp(b (2 z + b)) = exp(y^2 - z^2), at most
    // exp(676) below kAsymptotic.
    const Ext far = y < kAsymptotic ? std::erfc(y) * std::exp(b * (2 * z + b)) : ScaledTail(z, y);
    return std::erfc(z) - far;
}

long double ShortTimeBound(long double B1, long double B2, long double d1, long double d2,
                           long double range, long double fourier) {
    if (!(fourier < 0.5L))
        return std::numeric_limits<Ext>::infinity();
    const Ext q = std::exp(-1 / (4 * fourier));
    const Ext r = 2 * std::sqrt(fourier / kPi);
    const Ext C = 1 + 2 * q / -std::expm1(-2 / fourier);
    const Ext slope = 1 / std::sqrt(kPi * fourier);
    // What the far solid puts at a face, and how much of it reaches the plate.
    const auto residual = [&](Ext dFar, Ext BFar, Ext BNear) {
        return std::fabs(dFar) * q *
               (std::min({BFar, BFar * r, slope}) + BNear * std::min(Ext(1), r));
    };
    const auto reach = [&](Ext BNear) { return BNear > 0 ? std::min(r * C, 1 / BNear) : r * C; };
    const Ext e = reach(B1) * residual(d2, B2, B1) + reach(B2) * residual(d1, B1, B2);
    // At most erfc(kShortTimeReach) |d| from each face where its rise is
    // cut, counted twice over.
    static const Ext kCutRise = std::erfc(kShortTimeReach);
    const Ext cut = 2 * kCutRise * (std::fabs(d1) + std::fabs(d2));
    return (e + cut) / range;
}
