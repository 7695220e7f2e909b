#include "core/analytic.h"

#include "core/analytic_short_time.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

using Ext = long double;
constexpr Ext kPi = std::numbers::pi_v<Ext>;

// What the terms left out of the sum may add up to, as a fraction of the
// range; the rest of the 1e-9 is far more than the rounding ever takes.
constexpr double kTailTolerance = 5e-10;

// How many terms leave a rest below kTailTolerance of the range at Fo.
//
// Normalised, the eigenfunctions are orthonormal on [0, 1] and never exceed
// sqrt 2 (the squared norm of b cos(b xi) + B1 sin(b xi) is at least half its
// squared amplitude), and the initial deviation from the steady part is at
// most the range, so by Cauchy-Schwarz and Bessel's inequality the terms after
// the M-th add up to at most
//   sqrt 2 range sqrt(sum over m > M of exp(-2 beta_m^2 Fo))
//     <= sqrt 2 range exp(-M^2 pi^2 Fo) / sqrt(1 - exp(-2 (2M + 1) pi^2 Fo)),
// because beta_m > (m - 1) pi and k^2 - M^2 >= (2M + 1)(k - M). With
// M = kMaxTerms that is 2.7e-10 of the range at Fo = kMinFourier, and it only
// falls as Fo grows, so no Fourier number from there on needs more terms.
int TermsFor(Ext fourier) {
    const double fo = fourier > 1e300L ? 1e300 : static_cast<double>(fourier);
    const double pi2fo = std::numbers::pi * std::numbers::pi * fo;
    const double wanted = std::log(std::numbers::sqrt2 / kTailTolerance);
    // M solves M^2 pi^2 Fo >= wanted + correction(M), the correction falling
    // as M grows: taking it at the M that ignores it gives a sufficient M.
    const double first = std::ceil(std::sqrt(wanted / pi2fo));
    const double correction = -0.5 * std::log(-std::expm1(-2 * (2 * first + 1) * pi2fo));
    const double terms = std::ceil(std::sqrt((wanted + correction) / pi2fo));
    return static_cast<int>(std::clamp(terms, 1.0, double(AnalyticSolution::kMaxTerms + 1)));
}

// What the short-time form may miss, as a fraction of the range, for it to
// answer: a tenth of the 1e-9 promised, so that the two forms agree to
// 1e-10 wherever the choice could fall on either.
constexpr long double kShortTimeTolerance = 5e-11L;

// The series answers wherever it needs at most this many terms (from Fo
// about 4.5e-4 on), the short-time form below that: there what it leaves
// out is below 1e-200, and its few erfc per node within 11 sqrt(Fo) of a
// face (nothing deeper) cost less than the terms would. Here the two cost
// about the same in a profile (some 110 ns a node: 70 rotating terms, or
// the short-time form on half the nodes).
constexpr int kSeriesTerms = 70;

// The nodes a profile's series part rotates from one exact start: over 256
// steps the rotation's rounding stays below 1e-13 of a term.
constexpr int kRotationRun = 256;

// One term of the series, with the eigenfunction written as
// cos(beta xi - phase) = (beta cos(beta xi) + B1 sin(beta xi)) / hypot(beta, B1),
// phase = atan(B1 / beta), and its coefficient as a fraction of the range.
struct Mode {
    Ext beta;
    double betaD;
    double betaSquared;
    double phase;
    double coefficient;
};

constexpr int kChunk = 256;
constexpr int kChunks = (AnalyticSolution::kMaxTerms + kChunk - 1) / kChunk;

} // namespace

struct AnalyticSolution::State {
    double H = 0;
    double Tn = 0;
    Ext B1 = 0, B2 = 0;
    Ext fourierPerTime = 0; // a / H^2
    bool still = false;     // no face can ever change the plate
    Ext steady0 = 0, steady1 = 0;
    Ext range = 0;
    Ext d1 = 0, d2 = 0; // Tf1 - Tn, Tf2 - Tn
    // The initial deviation from the steady part, P + Q xi, over the range.
    Ext P = 0, Q = 0;

    // Modes 1..ready are computed, in chunks that never move once made, so
    // readers take them without the lock once they see `ready` high enough.
    mutable std::mutex mutex;
    mutable std::atomic<int> ready{0};
    mutable std::array<std::unique_ptr<Mode[]>, kChunks> chunks;

    const Mode& ModeAt(int index) const { return chunks[index / kChunk][index % kChunk]; }
    enum class Form { kSeries, kShortTime, kNone };
    Form FormAt(Ext fourier) const;
    // The terms' factors c_m exp(-beta_m^2 Fo), for `terms` terms from Prepare.
    void Amplitudes(Ext fourier, int terms, double* out) const;
    double Series(Ext fourier, double x) const;
    double ShortTime(Ext fourier, double x) const;
    void SeriesProfile(Ext fourier, std::int32_t N, std::int32_t first,
                       std::span<double> out) const;
    void Prepare(int count) const;
    Ext Root(int m) const;
    Mode MakeMode(int m) const;
};

// beta_m as (m - 1) pi + d, d in (0, pi). In the phase form of the
// characteristic equation,
//   g(d) = d - atan(B1 / beta) - atan(B2 / beta) = 0,
// g rises steadily (g' >= 1) from below zero at d = 0 to above it at d = pi, so
// there is exactly one root in each interval, and g is concave, so a Newton
// step from above lands below the root and from there Newton climbs to it
// without overshooting. Solving for d rather than beta keeps its digits
// when the root hugs (m - 1) pi (tiny B), and long double keeps mpi - beta
// when it hugs m pi (huge B).
Ext AnalyticSolution::State::Root(int m) const {
    const Ext base = (m - 1) * kPi;
    const Ext sum = B1 + B2, product = B1 * B2;
    // atan y <= y gives d <= upper; atan(B / beta) >= pi/2 - beta / B gives
    // beta >= m pi B1 B2 / (B1 B2 + B1 + B2). They pin the root tightly when B
    // is tiny and huge respectively, where it sits near an end.
    const Ext upper = 2 * sum / (base + std::sqrt(base * base + 4 * sum));
    const Ext lower = kPi * (product - (m - 1) * sum) / (product + sum);
    Ext lo = std::max(Ext(0), lower);
    Ext hi = std::min(kPi, upper);
    Ext d = upper < kPi ? upper : (lower > 0 ? lower : (m == 1 ? kPi / 2 : Ext(0)));
    Ext lastStep = kPi;
    for (int i = 0; i < 400; ++i) {
        const Ext beta = base + d;
        const Ext g = d - std::atan2(B1, beta) - std::atan2(B2, beta);
        if (g < 0)
            lo = d;
        else if (g > 0)
            hi = d;
        else
            return d;
        const Ext slope = 1 + B1 / (beta * beta + B1 * B1) + B2 / (beta * beta + B2 * B2);
        const Ext step = g / slope;
        const Ext tolerance = 4 * LDBL_EPSILON * beta;
        if (std::fabs(step) <= tolerance)
            return d - step;
        Ext next = d - step;
        // Bisect where Newton would leave the bracket or is not at least
        // halving its steps (far from the root on the steep side near beta = 0).
        if (!(next > lo && next < hi) || std::fabs(step) > lastStep / 2)
            next = (lo + hi) / 2;
        lastStep = std::fabs(next - d);
        d = next;
        if (hi - lo <= tolerance)
            break;
    }
    return d;
}

Mode AnalyticSolution::State::MakeMode(int m) const {
    const Ext beta = (m - 1) * kPi + Root(m);
    // cos(beta - phase) = (-1)^(m-1) cos(atan(B2 / beta)) at the far face.
    const Ext s = m % 2 == 1 ? 1 : -1;
    // No overflow or underflow: B^2 and beta^2 stay well inside long double.
    const Ext r1 = std::sqrt(beta * beta + B1 * B1), r2 = std::sqrt(beta * beta + B2 * B2);
    const Ext sin1 = B1 / r1, sin2 = B2 / r2;
    // The integrals over [0, 1] of X = cos(beta xi - phase), of xi X and of
    // X^2, in forms free of cancellation when beta is tiny.
    const Ext integral = (sin1 + s * sin2) / beta;
    const Ext moment =
        s * sin2 / beta +
        (s > 0 ? (B1 - B2) * (B1 + B2) / (beta * r1 * r2 * (r1 + r2)) : -(1 / r1 + 1 / r2) / beta);
    const Ext norm = (1 + B1 / (r1 * r1) + B2 / (r2 * r2)) / 2;
    Mode mode;
    mode.beta = beta;
    mode.betaD = static_cast<double>(beta);
    mode.betaSquared = static_cast<double>(beta * beta);
    mode.phase = static_cast<double>(std::atan2(B1, beta));
    mode.coefficient = static_cast<double>((P * integral + Q * moment) / norm);
    return mode;
}

void AnalyticSolution::State::Prepare(int count) const {
    if (ready.load(std::memory_order_acquire) >= count)
        return;
    std::lock_guard lock(mutex);
    const int have = ready.load(std::memory_order_relaxed);
    if (have >= count)
        return;
    const int target = std::min(kMaxTerms, (count + 7) / 8 * 8);
    for (int i = have; i < target; ++i) {
        std::unique_ptr<Mode[]>& chunk = chunks[i / kChunk];
        if (!chunk)
            chunk = std::make_unique_for_overwrite<Mode[]>(kChunk);
        chunk[i % kChunk] = MakeMode(i + 1);
    }
    ready.store(target, std::memory_order_release);
}

std::optional<int> FirstRowOutsideModel(const TInputData& in) {
    const auto positive = [](double v) { return v > 0 && std::isfinite(v); };
    const auto nonNegative = [](double v) { return v >= 0 && std::isfinite(v); };
    // In the order of the sheet's rows, so that the first one found is the
    // first a user reads from the top.
    const bool fits[] = {std::isfinite(in.Tn),  std::isfinite(in.Tf1), std::isfinite(in.Tf2),
                         nonNegative(in.alfa1), nonNegative(in.alfa2), positive(in.H),
                         positive(in.p),        positive(in.c),        positive(in.Lyambda)};
    for (int row = 0; row < static_cast<int>(std::size(fits)); ++row)
        if (!fits[row])
            return row;
    return std::nullopt;
}

AnalyticSolution::AnalyticSolution(const TInputData& in) {
    outsideRow_ = FirstRowOutsideModel(in);
    if (outsideRow_)
        return;
    auto s = std::make_shared<State>();
    const Ext H = in.H, Tn = in.Tn, Tf1 = in.Tf1, Tf2 = in.Tf2;
    s->H = in.H;
    s->Tn = in.Tn;
    // Long double holds every B and B^2 that doubles can make.
    s->B1 = in.alfa1 * H / in.Lyambda;
    s->B2 = in.alfa2 * H / in.Lyambda;
    s->fourierPerTime = in.Lyambda / (static_cast<Ext>(in.p) * in.c) / (H * H);
    s->still = (s->B1 == 0 && s->B2 == 0) ||
               ((s->B1 == 0 || in.Tf1 == in.Tn) && (s->B2 == 0 || in.Tf2 == in.Tn));
    s->range = std::max({std::fabs(Tn - Tf1), std::fabs(Tn - Tf2), std::fabs(Tf1 - Tf2)});
    s->d1 = Tf1 - Tn;
    s->d2 = Tf2 - Tn;
    if (!s->still) {
        const Ext B1 = s->B1, B2 = s->B2;
        const Ext D = (Tf2 - Tf1) * B2 / (B1 + B2 + B1 * B2);
        s->steady0 = Tf1 + D;
        s->steady1 = D * B1;
        s->P = (Tn - s->steady0) / s->range;
        s->Q = -s->steady1 / s->range;
    }
    state_ = std::move(s);
}

bool AnalyticSolution::Applies() const {
    return state_ != nullptr;
}

std::optional<int> AnalyticSolution::OutsideRow() const {
    return outsideRow_;
}

AnalyticSolution::State::Form AnalyticSolution::State::FormAt(Ext fourier) const {
    const int terms = TermsFor(fourier);
    if (terms <= kSeriesTerms)
        return Form::kSeries;
    if (ShortTimeBound(B1, B2, d1, d2, range, fourier) <= kShortTimeTolerance)
        return Form::kShortTime;
    // Never reached by a plate of finite inputs (the short-time bound is met
    // far beyond where the series needs more than kSeriesTerms), kept so that
    // no value is ever given that neither form vouches for.
    return terms <= kMaxTerms ? Form::kSeries : Form::kNone;
}

void AnalyticSolution::State::Amplitudes(Ext fourier, int terms, double* out) const {
    // The terms in double: each is needed to far fewer digits than the 1e-9
    // of the range, and double exp is many times faster. From the second
    // term on beta >= pi, so beta^2 Fo beyond 1e300 only means a factor 0
    // (exp(-745) is already below the smallest double); the first beta can
    // be below the double range, so its factor is taken in long double.
    const double fo = fourier > 1e300L ? 1e300 : static_cast<double>(fourier);
    const Mode& first = ModeAt(0);
    const Ext firstExponent = std::min(first.beta * first.beta * fourier, Ext(800));
    out[0] = first.coefficient * std::exp(-static_cast<double>(firstExponent));
    for (int start = 0; start < terms; start += kChunk) {
        const Mode* chunk = chunks[start / kChunk].get();
        const int end = std::min(kChunk, terms - start);
        for (int j = start == 0 ? 1 : 0; j < end; ++j)
            out[start + j] =
                chunk[j].coefficient * std::exp(-std::min(chunk[j].betaSquared * fo, 800.0));
    }
}

double AnalyticSolution::State::Series(Ext fourier, double x) const {
    const int terms = std::min(TermsFor(fourier), kMaxTerms);
    Prepare(terms);
    const double xi = x / H;
    double sum = 0;
    double amplitudes[kChunk];
    for (int start = 0; start < terms; start += kChunk) {
        const int count = std::min(kChunk, terms - start);
        if (start == 0) {
            Amplitudes(fourier, count, amplitudes);
        } else {
            // Only the first chunk needs the long double first term.
            const double fo = fourier > 1e300L ? 1e300 : static_cast<double>(fourier);
            for (int j = 0; j < count; ++j) {
                const Mode& mode = ModeAt(start + j);
                amplitudes[j] =
                    mode.coefficient * std::exp(-std::min(mode.betaSquared * fo, 800.0));
            }
        }
        for (int j = 0; j < count; ++j) {
            const Mode& mode = ModeAt(start + j);
            sum += amplitudes[j] * std::cos(mode.betaD * xi - mode.phase);
        }
    }
    return static_cast<double>(steady0 + steady1 * xi + range * sum);
}

double AnalyticSolution::State::ShortTime(Ext fourier, double x) const {
    // The depths from each face in long double: H - x is exact there.
    const Ext h = H;
    const Ext rise1 = ShortTimeRise(x / h, B1, fourier);
    const Ext rise2 = ShortTimeRise((h - x) / h, B2, fourier);
    return static_cast<double>(Tn + d1 * rise1 + d2 * rise2);
}

// Across evenly spaced nodes each term's cos(beta xi - phase) is a rotation
// by beta / N from one node to the next: the profile takes each term's cos
// and sin exactly at the first node of a run of kRotationRun nodes and
// rotates from there, a few multiplications per term and node instead of a cos.
void AnalyticSolution::State::SeriesProfile(Ext fourier, std::int32_t N, std::int32_t first,
                                            std::span<double> out) const {
    const int terms = TermsFor(fourier);
    Prepare(terms);
    std::vector<double> amplitude(static_cast<std::size_t>(terms));
    std::vector<double> stepCos(amplitude.size()), stepSin(amplitude.size());
    Amplitudes(fourier, terms, amplitude.data());
    for (int m = 0; m < terms; ++m) {
        const Ext step = ModeAt(m).beta / N;
        stepCos[m] = static_cast<double>(std::cos(step));
        stepSin[m] = static_cast<double>(std::sin(step));
    }
    const std::size_t count = out.size();
    double sums[kRotationRun];
    for (std::size_t start = 0; start < count; start += kRotationRun) {
        const std::size_t run = std::min<std::size_t>(kRotationRun, count - start);
        const auto node = static_cast<std::int32_t>(first + static_cast<std::int64_t>(start));
        const double xi = NodeDepth(node, H, N) / H;
        std::fill_n(sums, run, 0.0);
        // Four terms side by side: each rotation waits for its previous
        // node, so one term alone would leave the processor idle.
        constexpr int kLanes = 4;
        for (int m0 = 0; m0 < terms; m0 += kLanes) {
            const int lanes = std::min(kLanes, terms - m0);
            double a[kLanes] = {}, sc[kLanes] = {1, 1, 1, 1}, ss[kLanes] = {};
            double c[kLanes] = {}, sn[kLanes] = {};
            for (int j = 0; j < lanes; ++j) {
                const Mode& mode = ModeAt(m0 + j);
                a[j] = amplitude[m0 + j];
                sc[j] = stepCos[m0 + j];
                ss[j] = stepSin[m0 + j];
                const double angle = mode.betaD * xi - mode.phase;
                c[j] = std::cos(angle);
                sn[j] = std::sin(angle);
            }
            for (std::size_t k = 0; k < run; ++k) {
                // Unused lanes have a = 0 and add exact zeros.
                sums[k] += a[0] * c[0] + a[1] * c[1] + (a[2] * c[2] + a[3] * c[3]);
                for (int j = 0; j < kLanes; ++j) {
                    const double next = c[j] * sc[j] - sn[j] * ss[j];
                    sn[j] = sn[j] * sc[j] + c[j] * ss[j];
                    c[j] = next;
                }
            }
        }
        for (std::size_t k = 0; k < run; ++k) {
            const double x = NodeDepth(node + static_cast<std::int32_t>(k), H, N) / H;
            out[start + k] = static_cast<double>(steady0 + steady1 * x + range * sums[k]);
        }
    }
}

std::optional<double> AnalyticSolution::At(double time, double x) const {
    const State* s = state_.get();
    if (!s || !(time >= 0 && std::isfinite(time)) || !(x >= 0 && x <= s->H))
        return std::nullopt;
    if (time == 0 || s->still)
        return s->Tn;
    const Ext fourier = s->fourierPerTime * time;
    switch (s->FormAt(fourier)) {
    case State::Form::kSeries:
        return s->Series(fourier, x);
    case State::Form::kShortTime:
        return s->ShortTime(fourier, x);
    case State::Form::kNone:
        break;
    }
    return std::nullopt;
}

bool AnalyticSolution::Profile(double time, std::int32_t N, std::int32_t first,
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
    switch (s->FormAt(fourier)) {
    case State::Form::kSeries:
        if (N == 0) {
            if (!out.empty())
                out[0] = s->Series(fourier, 0);
        } else {
            s->SeriesProfile(fourier, N, first, out);
        }
        return true;
    case State::Form::kShortTime: {
        // Beyond kShortTimeReach diffusion lengths from both faces a node is
        // at Tn exactly, as At finds it; the nodes within a millionth more
        // than that of a face are computed, so rounding never decides.
        const long double reach = 2 * kShortTimeReach * std::sqrt(fourier) * (1 + 1e-6L) * N + 2;
        const std::int64_t near1 = reach < N ? static_cast<std::int64_t>(reach) : N + 1;
        const std::int64_t near2 = N - near1;
        for (std::size_t k = 0; k < out.size(); ++k) {
            const std::int64_t i = first + static_cast<std::int64_t>(k);
            out[k] = i < near1 || i > near2
                         ? s->ShortTime(fourier, NodeDepth(static_cast<std::int32_t>(i), s->H, N))
                         : s->Tn;
        }
        return true;
    }
    case State::Form::kNone:
        break;
    }
    return false;
}

std::optional<double> AnalyticSolution::SeriesAt(double time, double x) const {
    const State* s = state_.get();
    if (!s || !(time > 0 && std::isfinite(time)) || !(x >= 0 && x <= s->H))
        return std::nullopt;
    if (s->still)
        return s->Tn;
    const Ext fourier = s->fourierPerTime * time;
    if (TermsFor(fourier) > kMaxTerms)
        return std::nullopt;
    return s->Series(fourier, x);
}

std::optional<double> AnalyticSolution::ShortTimeAt(double time, double x) const {
    const State* s = state_.get();
    if (!s || !(time > 0 && std::isfinite(time)) || !(x >= 0 && x <= s->H))
        return std::nullopt;
    if (s->still)
        return s->Tn;
    return s->ShortTime(s->fourierPerTime * time, x);
}

std::optional<double> AnalyticSolution::ShortTimeError(double time) const {
    const State* s = state_.get();
    if (!s || !(time > 0 && std::isfinite(time)))
        return std::nullopt;
    if (s->still)
        return 0.0;
    return static_cast<double>(
        ShortTimeBound(s->B1, s->B2, s->d1, s->d2, s->range, s->fourierPerTime * time));
}

std::optional<long double> AnalyticSolution::Eigenvalue(int m) const {
    const State* s = state_.get();
    if (!s || m < 1 || m > kMaxTerms)
        return std::nullopt;
    if (s->B1 == 0 && s->B2 == 0)
        return (m - 1) * kPi;
    s->Prepare(m);
    return s->ModeAt(m - 1).beta;
}

double NodeDepth(std::int32_t i, double H, std::int32_t N) {
    if (i == 0) {
        return 0; // also on a plate of no intervals
    }
    return static_cast<double>(i * static_cast<long double>(H) / N);
}

std::optional<double> AnalyticTemperature(const TInputData& input, double time, double x) {
    return AnalyticSolution(input).At(time, x);
}
