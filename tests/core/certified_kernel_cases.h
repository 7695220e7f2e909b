#pragma once

// What the tests of the two certified kernels (AVX-512 and AVX2) share: each
// kernel alone, against the x87 expression it stands for, on arrays. Every
// lane it certifies must carry the x87 bits, and every lane whose x87
// evaluation faults must be left uncertain. The cases are built where a
// bound is easiest to get wrong: exact ties at each 64-bit rounding, results
// exactly between two doubles, cancellation to zeros of either sign, the
// ends of the window, infinities and NaNs, x87 errors as large as five
// roundings make them next to a result exactly between two doubles, the
// last nodes of an array; then many random lanes.
//
// The helpers and the typed suite CertifiedKernel take a kernel's traits:
//
//   struct Kernel {
//       using Constants = ...;                  // the kernel's constants
//       static constexpr const char* kMissing;  // why it is skipped
//       static constexpr int kFlagsLeftUp;      // the FE_ flags it may leave up
//       static constexpr auto Supported = ...;  // the kernel's functions
//       static constexpr auto MakeConstants = ...;
//       static constexpr auto CertifiedInnerNodes = ...;
//   };
//
// and each kernel's test file instantiates the suite for its kernel.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace certified_kernel_cases {

using Ext = long double;

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr int kFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The x87 inner-node expression, as the solver writes it. The store to a
// volatile is made before anything that follows, the reading of the fault
// flags included.
inline double X87(Ext cL, Ext kI, Ext A, double left, double T, double right) {
    volatile double result =
        static_cast<double>((cL * (static_cast<Ext>(right) + left)) / A + kI * T);
    return result;
}

struct Constants {
    Ext cL;
    Ext kI;
    Ext A;
};

struct Tally {
    long long certified = 0;
    long long uncertain = 0;
    long long mismatches = 0;
    long long faultsCertified = 0;
    std::string firstProblem;
};

inline std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

// Runs the kernel over nodes[1 .. size - 2]: which lanes it left uncertain.
template <class Kernel>
std::vector<bool> Run(const typename Kernel::Constants& c, const std::vector<double>& nodes,
                      std::vector<double>& out) {
    const auto count = static_cast<std::int32_t>(nodes.size()) - 2;
    // The list has room for count + kUncertainSlack entries; a guard entry
    // past it catches a write beyond.
    constexpr std::int32_t kGuard = -12345;
    std::vector<std::int32_t> list(count + solver_avx512::kUncertainSlack + 1, kGuard);
    const std::int32_t left =
        Kernel::CertifiedInnerNodes(c, nodes.data() + 1, out.data(), count, list.data());
    EXPECT_EQ(list.back(), kGuard) << "the list written past its room";
    std::vector<bool> uncertain(count);
    EXPECT_GE(left, 0);
    EXPECT_LE(left, count);
    for (std::int32_t i = 0; i < left && i <= count; ++i) {
        const std::int32_t m = list[i];
        EXPECT_TRUE(m >= 0 && m < count) << "node " << m << " of " << count << " listed";
        if (i > 0) {
            EXPECT_GT(m, list[i - 1]) << "the list not ascending";
        }
        if (m >= 0 && m < count)
            uncertain[m] = true;
    }
    return uncertain;
}

// Runs the kernel over nodes[1 .. size - 2] and checks every lane against
// the x87 expression on the same three values, and that the kernel raised
// no flag but those it may leave up.
template <class Kernel> Tally Check(const Constants& k, const std::vector<double>& nodes) {
    Tally t;
    typename Kernel::Constants c;
    if (!Kernel::MakeConstants(k.cL, k.kI, k.A, c)) {
        t.firstProblem = "constants outside the window";
        return t;
    }
    const auto count = static_cast<std::int32_t>(nodes.size()) - 2;
    std::vector<double> out(count);
    std::feclearexcept(FE_ALL_EXCEPT);
    const std::vector<bool> uncertain = Run<Kernel>(c, nodes, out);
    if (std::fetestexcept(FE_ALL_EXCEPT & ~Kernel::kFlagsLeftUp) != 0)
        t.firstProblem = "the kernel raised a floating-point flag it must not";
    for (std::int32_t m = 0; m < count; ++m) {
        const double left = nodes[m], T = nodes[m + 1], right = nodes[m + 2];
        std::feclearexcept(FE_ALL_EXCEPT);
        const double expected = X87(k.cL, k.kI, k.A, left, T, right);
        const bool faults = std::fetestexcept(kFaults) != 0;
        if (uncertain[m]) {
            ++t.uncertain;
            continue;
        }
        ++t.certified;
        const bool same = Bits(out[m]) == Bits(expected);
        t.mismatches += same ? 0 : 1;
        t.faultsCertified += faults ? 1 : 0;
        if ((!same || faults) && t.firstProblem.empty()) {
            char text[200];
            std::snprintf(text, sizeof text, "lane %d: %a %a %a gives %a, x87 %a%s", m, left, T,
                          right, out[m], expected, faults ? " with a fault" : "");
            t.firstProblem = text;
        }
    }
    return t;
}

// Whether the lane at `m` (m indexing nodes[1 ..]) was left uncertain.
template <class Kernel>
bool Uncertain(const Constants& k, const std::vector<double>& nodes, std::int32_t m) {
    typename Kernel::Constants c;
    if (!Kernel::MakeConstants(k.cL, k.kI, k.A, c))
        return true;
    std::vector<double> out(nodes.size() - 2);
    return Run<Kernel>(c, nodes, out)[m];
}

// No certified lane differs from the x87 result or faults in the x87 code,
// and the kernel raised no flag it must not.
inline testing::AssertionResult Clean(const Tally& t) {
    if (!t.firstProblem.empty())
        return testing::AssertionFailure() << t.mismatches << " mismatches, " << t.faultsCertified
                                           << " faulting lanes certified; " << t.firstProblem;
    return testing::AssertionSuccess()
           << t.certified << " certified, " << t.uncertain << " uncertain";
}

// Each lane (left, T, right) laid out three nodes apart, so that the lanes
// between them (two of the triples' values with a neighbour's) are tested
// too; padded so that the count is not a multiple of 8.
inline std::vector<double> Lay(const std::vector<std::array<double, 3>>& lanes) {
    std::vector<double> nodes;
    for (const auto& lane : lanes)
        nodes.insert(nodes.end(), lane.begin(), lane.end());
    nodes.push_back(1.0);
    nodes.push_back(-3.0);
    return nodes;
}

// A 64-bit significand 1 + m 2^-63 (m odd), whose products with 1.5 2^e end
// exactly halfway between two 64-bit values.
inline Ext OddSignificand(std::uint64_t m) {
    return 1 + std::ldexp(static_cast<Ext>(m | 1), -63);
}

// Each test skipped where the processor lacks the kernel.
template <class Kernel> class CertifiedKernel : public testing::Test {
protected:
    void SetUp() override {
        if (!Kernel::Supported())
            GTEST_SKIP() << Kernel::kMissing;
    }
};

TYPED_TEST_SUITE_P(CertifiedKernel);

TYPED_TEST_P(CertifiedKernel, TiesAtEachExtendedRoundingAreCertifiedOnlyCorrectly) {
    std::mt19937_64 rng(7);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto sign = [&] { return (rng() & 1) != 0 ? -1.0 : 1.0; };
    const Constants generic{0.37L, 0.258L, 1.9L};
    struct Family {
        const char* name;
        Constants k;
        std::vector<std::array<double, 3>> lanes;
    };
    std::vector<Family> families;
    {
        // Tr + Tl exactly halfway between two 64-bit values.
        Family f{"s = Tr + Tl", generic, {}};
        for (int i = 0; i < 4000; ++i) {
            const int e = static_cast<int>(rng() % 40) - 20;
            const double big = std::ldexp(uniform(1, 2), e) * sign();
            const double tiny = std::ldexp(static_cast<double>(2 * (rng() % 8) + 1), e - 64);
            f.lanes.push_back({tiny * sign(), uniform(-300, 300), big});
        }
        families.push_back(f);
    }
    {
        // cL s exactly halfway: cL = 1 + m 2^-63, s = 1.5 2^e, A a power of
        // two (so the division is exact).
        for (int j = 0; j < 8; ++j) {
            Family f{"p = cL s", {OddSignificand(rng()), 0.375L, std::ldexp(1.0L, j - 3)}, {}};
            for (int i = 0; i < 500; ++i) {
                const int e = static_cast<int>(rng() % 20) - 10;
                const double s = std::ldexp(1.5, e) * sign();
                f.lanes.push_back({s / 3, uniform(-1, 1), 2 * s / 3});
                f.lanes.push_back({0.0, std::ldexp(uniform(1, 2), e), s});
            }
            families.push_back(f);
        }
    }
    {
        // kI T exactly halfway: kI = 1 + m 2^-63, T = 1.5 2^e.
        for (int j = 0; j < 8; ++j) {
            Family f{"x = kI T", {0.1L + j, OddSignificand(rng()), 2.5L}, {}};
            for (int i = 0; i < 500; ++i) {
                const int e = static_cast<int>(rng() % 20) - 10;
                f.lanes.push_back({uniform(-5, 5), std::ldexp(1.5, e) * sign(), uniform(-5, 5)});
            }
            families.push_back(f);
        }
    }
    {
        // q + x exactly halfway at 64 bits: q = Tr + Tl exactly (cL = A = 1),
        // x = kI T an odd multiple of 2^-64 below it (kI = 2^-60, the
        // window's edge).
        Family f{"r = q + x", {1.0L, std::ldexp(1.0L, -60), 1.0L}, {}};
        for (int i = 0; i < 4000; ++i) {
            const double q = std::ldexp(1.0, static_cast<int>(rng() % 8));
            const double odd = static_cast<double>(2 * (rng() % 1024) + 1);
            f.lanes.push_back({q / 2, std::ldexp(odd, -4) * q * sign(), q / 2});
        }
        families.push_back(f);
    }
    for (const Family& f : families) {
        const Tally t = Check<TypeParam>(f.k, Lay(f.lanes));
        EXPECT_TRUE(Clean(t)) << f.name;
        // The bound is not so wide that it certifies nothing.
        EXPECT_GT(t.certified, t.uncertain) << f.name;
    }
}

TYPED_TEST_P(CertifiedKernel, ResultsExactlyBetweenTwoDoublesAreLeftUncertain) {
    // cL = A = 1 and kI = 2^-60: q = Tr + Tl = 1, x = T 2^-60. The x87 sum is
    // rounded to 64 bits, then to double: where it ends exactly between two
    // doubles, the second rounding goes to even, wherever the exact sum lay.
    const Constants k{1.0L, std::ldexp(1.0L, -60), 1.0L};
    struct Case {
        const char* name;
        double xIn64ths; // x in units of 2^-64
        double expected; // the x87 result
    };
    const Case cases[] = {
        // 1 + 2^-53: a tie at double, to even.
        {"exactly between", 2048, 1.0},
        // 1 + 2^-53 + 2^-64: the 64-bit rounding (a tie, to even) lands on
        // the midpoint, and the double rounding goes down, although the
        // exact sum lies above the midpoint.
        {"just above, rounded onto it", 2049, 1.0},
        // 1 + 2^-53 - 2^-64: a 64-bit tie to the midpoint as well.
        {"just below, rounded onto it", 2047, 1.0},
        // 1 + 3 2^-53: a tie at double, to even (upward here).
        {"three halves of an ulp", 6144, 1.0 + std::ldexp(1.0, -51)},
    };
    for (const Case& c : cases) {
        for (double scale : {1.0, -1.0, 0x1p-300, -0x1p+300}) {
            const double T = std::ldexp(c.xIn64ths, -4) * scale;
            const std::vector<double> nodes{scale / 2, T, scale / 2};
            EXPECT_EQ(X87(k.cL, k.kI, k.A, nodes[0], nodes[1], nodes[2]), c.expected * scale)
                << c.name << ": the case is not what it claims";
            EXPECT_TRUE(Uncertain<TypeParam>(k, nodes, 0)) << c.name << " at scale " << scale;
        }
    }
    // Nearby results at least a few 2^-64 from the midpoint are certified.
    const std::vector<double> nearby{0.5, std::ldexp(2048.0 + 64, -4), 0.5};
    EXPECT_FALSE(Uncertain<TypeParam>(k, nearby, 0));
    EXPECT_TRUE(Clean(Check<TypeParam>(k, nearby)));
}

TYPED_TEST_P(CertifiedKernel, ZerosCarryTheSignsOfTheX87Sum) {
    // Every sign of every zero input and constant: the result is a zero
    // whose sign follows the IEEE rules through the five operations, and the
    // kernel certifies it.
    for (int signs = 0; signs < 64; ++signs) {
        auto s = [&](int bit) { return (signs >> bit) & 1 ? -1.0 : 1.0; };
        const Constants k{0.3L * s(3), 0.7L * s(4), 1.7L * s(5)};
        const std::vector<double> nodes{0.0 * s(0), 0.0 * s(1), 0.0 * s(2)};
        const Tally t = Check<TypeParam>(k, nodes);
        EXPECT_TRUE(Clean(t)) << "signs " << signs;
        EXPECT_EQ(t.certified, 1) << "signs " << signs;
    }
    // Cancellation: q = -x exactly (cL = A = 1, kI = -1, Tr + Tl = T) gives
    // +0; and Tr = -Tl gives q = 0, the result x.
    const Constants cancel{1.0L, -1.0L, 1.0L};
    std::vector<std::array<double, 3>> lanes;
    for (double v : {1.0, -1.0, 3.75, -0x1p-900, 0x1p+900, 1e-300})
        lanes.push_back({v / 2, v, v / 2});
    for (double v : {2.5, -7.0, 0x1p-1000})
        lanes.push_back({v, 1.25, -v});
    EXPECT_TRUE(Clean(Check<TypeParam>(cancel, Lay(lanes))));
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const std::vector<double> one(lanes[i].begin(), lanes[i].end());
        const double r = X87(cancel.cL, cancel.kI, cancel.A, one[0], one[1], one[2]);
        if (r == 0) {
            EXPECT_FALSE(std::signbit(r)) << "cancellation gives +0";
        }
    }
}

TYPED_TEST_P(CertifiedKernel, TheWindowsEdgesAndBeyond) {
    // Constants just inside and just outside the window.
    typename TypeParam::Constants c;
    const struct {
        const char* name;
        Constants k;
        bool inside;
    } constants[] = {
        {"alpha near 2^-60", {std::ldexp(1.0L, -59), 0.5L, 1.0L}, true},
        {"alpha near 2^60", {std::ldexp(1.0L, 59), 0.5L, 1.0L}, true},
        {"alpha at 2^-61", {std::ldexp(1.0L, -61), 0.5L, 1.0L}, false},
        {"alpha at 2^61", {std::ldexp(1.0L, 61), 0.5L, 1.0L}, false},
        {"kI at 2^-60", {0.25L, std::ldexp(1.0L, -60), 1.0L}, true},
        {"kI just below 2^60", {0.25L, std::ldexp(1.0L, 60) - 1, 1.0L}, true},
        {"kI at 2^60", {0.25L, std::ldexp(1.0L, 60), 1.0L}, false},
        {"kI below 2^-60", {0.25L, std::ldexp(1.0L, -61), 1.0L}, false},
        {"kI zero", {0.25L, 0.0L, 1.0L}, false},
        {"cL zero", {0.0L, 0.5L, 1.0L}, false},
        {"A zero", {0.25L, 0.5L, 0.0L}, false},
        {"A infinite", {0.25L, 0.5L, kInf}, false},
        {"kI NaN", {0.25L, kNaN, 1.0L}, false},
        {"cL and A of 2^-9000", {std::ldexp(1.0L, -9000), 0.5L, std::ldexp(1.0L, -9000)}, false},
        {"cL and A of 2^4000", {std::ldexp(1.0L, 4000), 0.5L, std::ldexp(1.0L, 4001)}, true},
    };
    for (const auto& k : constants) {
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(TypeParam::MakeConstants(k.k.cL, k.k.kI, k.k.A, c), k.inside) << k.name;
        EXPECT_EQ(std::fetestexcept(kFaults), 0) << k.name;
    }
    // Node values at the ends of the doubles, with constants at the ends of
    // their window: results that overflow, underflow into the subnormals or
    // lie at the largest double.
    const double values[] = {DBL_MAX,   -DBL_MAX,    DBL_MAX / 2, 0x1.fffffffffffffp+1022,
                             DBL_MIN,   -DBL_MIN,    0x1p-1074,   -0x1p-1074,
                             0x1p-1000, 0x1.8p-1022, 0x1p-940,    1.0,
                             -3.5,      0.0,         -0.0,        0x1p+1000};
    const Constants edges[] = {
        {std::ldexp(1.0L, -59), std::ldexp(1.0L, -60), 1.0L},
        {std::ldexp(1.0L, 59), std::ldexp(1.0L, 59), 1.0L},
        {0.3L, 0.4L, 1.0L},
        {std::ldexp(3.0L, 57), -std::ldexp(1.0L, -59), -2.0L},
        {1.0L, 1.0L, 1.0L},
    };
    std::vector<double> nodes;
    for (double a : values)
        for (double b : values)
            for (double d : values)
                nodes.insert(nodes.end(), {a, b, d});
    for (const Constants& k : edges) {
        const Tally t = Check<TypeParam>(k, nodes);
        EXPECT_TRUE(Clean(t));
        EXPECT_GT(t.certified, 0);
    }
    // A sum whose double part stays the largest double while its low part
    // carries it past the rounding boundary into infinity: both ends of the
    // interval round to infinity, and the x87 store overflows. (alpha =
    // 1 + 2^-53 - 2^-60 is 1 + alphaLo in doubles.)
    const Constants carried{1 + std::ldexp(1.0L, -53) - std::ldexp(1.0L, -60), 1.0L, 1.0L};
    for (double sign : {1.0, -1.0}) {
        const std::vector<double> beyond{0.0, 0.0, sign * DBL_MAX, 0.0};
        EXPECT_TRUE(Clean(Check<TypeParam>(carried, beyond)));
        EXPECT_TRUE(Uncertain<TypeParam>(carried, beyond, 0));
    }
}

TYPED_TEST_P(CertifiedKernel, InfinitiesAndNaNsAreLeftToTheX87Code) {
    const double special[] = {kInf, -kInf, kNaN, -kNaN};
    const double ordinary[] = {0.0, -0.0, 1.5, -2e300, 0x1p-1074, DBL_MAX};
    std::vector<double> nodes;
    for (double s : special)
        for (double o : ordinary)
            nodes.insert(nodes.end(), {s, o, o, s, s, o, -s, o});
    const Constants k{0.3L, 0.4L, 1.0L};
    const Tally t = Check<TypeParam>(k, nodes);
    EXPECT_TRUE(Clean(t));
    // Only lanes of ordinary values can be certified.
    long long ordinaryLanes = 0;
    for (std::size_t m = 1; m + 1 < nodes.size(); ++m)
        ordinaryLanes +=
            std::isfinite(nodes[m - 1]) && std::isfinite(nodes[m]) && std::isfinite(nodes[m + 1]);
    EXPECT_LE(t.certified, ordinaryLanes);
}

TYPED_TEST_P(CertifiedKernel, ManyRandomLanes) {
    std::mt19937_64 rng(20261215);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    long long certified = 0;
    long long lanes = 0;
    // Physical fields (smooth and rough) under constants of the kind the
    // scheme makes, kI = 1 - 2 cL / A as the solver rounds it.
    for (int run = 0; run < 40; ++run) {
        const Ext A = uniform(0.01, 50);
        const Ext cL = A * uniform(0.001, 0.45);
        const Ext kI = 1 - (2 * cL) / A;
        std::vector<double> nodes(5003);
        double T = uniform(-50, 400);
        for (double& v : nodes) {
            T += run % 2 ? uniform(-1, 1) : uniform(-100, 100);
            v = T;
        }
        const Tally t = Check<TypeParam>({cL, kI, A}, nodes);
        EXPECT_TRUE(Clean(t)) << "run " << run;
        certified += t.certified;
        lanes += t.certified + t.uncertain;
    }
    // Generic constants leave well under one lane in a hundred uncertain.
    EXPECT_GT(certified, lanes * 99 / 100);
    // Raw bit patterns (NaNs, infinities, subnormals, every magnitude), and
    // constants spread over the whole window.
    for (int run = 0; run < 40; ++run) {
        auto anywhere = [&](int exponents) {
            const double sign = (rng() & 1) != 0 ? -1.0 : 1.0;
            return std::ldexp(static_cast<Ext>(uniform(1, 2) * sign),
                              static_cast<int>(rng() % exponents) - exponents / 2);
        };
        const Ext A = anywhere(60);
        const Ext cL = A * anywhere(100);
        const Ext kI = anywhere(100);
        std::vector<double> nodes(2501);
        for (double& v : nodes)
            v = run % 2 ? std::bit_cast<double>(rng())
                        : std::ldexp(uniform(-2, 2), static_cast<int>(rng() % 2100) - 1080);
        EXPECT_TRUE(Clean(Check<TypeParam>({cL, kI, A}, nodes))) << "run " << run;
    }
}

// A lane built next to a midpoint between two doubles, with its x87 result.
struct FarLane {
    Ext kI;
    Ext A = 1;
    double left, T, right;
    double x87;
};

using U128 = unsigned __int128;

// What a lane of ProductLanes is built around, for an even k below 2^20: xt
// in units of 2^-63, in [1, 2); Tr; the x87 result.
struct ProductTarget {
    std::uint64_t xt;
    double right;
    double x87;
};

// Lanes with cL = A = 1, Tl = 2^-64 - 2^-100, and kI of 64 bits in [1, 2)
// and T in [0.5, 1) searched for: their product X just below xt + 2^-64
// (by less than 2^-72), so that the x87 product x = xt lies u (1 - 2^-8) or
// more below X.
inline std::vector<FarLane> ProductLanes(std::mt19937_64& rng, int count,
                                         ProductTarget (*target)(std::uint64_t k)) {
    std::vector<FarLane> lanes;
    while (static_cast<int>(lanes.size()) < count) {
        const ProductTarget t = target(2 * (rng() % (1 << 20)));
        // The product kI T in units of 2^-116 (kI = K 2^-63, T = Tm 2^-53),
        // and the tie between xt and the next 64-bit value above it.
        const U128 tie = (static_cast<U128>(t.xt) << 53) + (U128{1} << 52);
        for (int tries = 0; tries < 100000; ++tries) {
            const std::uint64_t Tm = (std::uint64_t{1} << 52) | (rng() >> 12);
            const U128 K = (tie - 1) / Tm;
            if (K >> 64 != 0 || K >> 63 == 0)
                continue; // kI outside [1, 2)
            if (tie - K * Tm >= (U128{1} << 44))
                continue;
            FarLane lane;
            lane.kI = std::ldexp(static_cast<Ext>(static_cast<std::uint64_t>(K)), -63);
            lane.T = std::ldexp(static_cast<double>(Tm), -53);
            lane.left = std::ldexp(1.0, -64) - std::ldexp(1.0, -100);
            lane.right = t.right;
            lane.x87 = t.x87;
            lanes.push_back(lane);
            break;
        }
    }
    return lanes;
}

// A lane whose x87 result lies exactly between two doubles, the exact value
// of the update some 4 u (u = 2^-64) above it, and the ties at double going
// down: the largest x87 errors this test could build, close to either
// kernel's bound (6 u there), each of the five roundings pulling the same
// way.
//   cL = A = 1, Tr = 1, Tl = 2^-64 - 2^-100: S = 1 + 2^-64 - 2^-100 rounds
//   to s = 1, u below S;
//   kI T = X just below xt + 2^-64, xt = 1 + (2k + 1) 2^-52 + 2^-63: x = xt,
//   u below X (kI of 64 bits, T in [0.5, 1), searched for);
//   s + x = r + 2^-63, r = 2 + (2k + 1) 2^-52: a tie at 64 bits, to even, r,
//   2 u below s + x;
//   r lies exactly between 2 + k 2^-51 and the next double; k even: the x87
//   store gives 2 + k 2^-51, while every value above r rounds up.
// So r is 3.99 u below Q + X, with |Q| and |X| at 1 or just above: a
// radius below that (either kernel's halved, about 3 u there) certifies the
// lane with the wrong double, and the kernel must leave it uncertain.
inline ProductTarget ErrorInQAndX(std::uint64_t k) {
    return {(std::uint64_t{1} << 63) + ((2 * k + 1) << 11) + 1, 1.0,
            2 + std::ldexp(static_cast<double>(k), -51)};
}

// The same next to a midpoint with Q all but zero, the error in X alone:
// two roundings pulling the same way, where the bound on X's share is
// 2 u |X|.
//   cL = A = 1, Tl = 2^-64 - 2^-100, Tr = 0: q = Q = Tl;
//   kI T = X just below xt + 2^-64, xt = 1 + (2k + 1) 2^-53 (kI of 64 bits,
//   T in [0.5, 1), searched for): x = xt, u (1 - 2^-8) below X;
//   q + x = xt + 2^-64 - 2^-100 rounds to xt, u below it;
//   xt lies exactly between 1 + k 2^-52 and the next double; k even: the
//   x87 store gives 1 + k 2^-52, while every value above xt rounds up.
// So xt is 1.99 u below Q + X, with |X| at 1: a radius of u |X| (the AVX2
// kernel's weight of |X| halved) certifies the lane with the wrong double.
inline ProductTarget ErrorInX(std::uint64_t k) {
    return {(std::uint64_t{1} << 63) + ((2 * k + 1) << 10), 0.0,
            1 + std::ldexp(static_cast<double>(k), -52)};
}

// And next to a midpoint with X all but zero, the error in Q alone:
// three roundings pulling the same way, each u (1 - 2^-8) or more, where
// the bound on Q's share is 4 u |Q|.
//   cL = kI = 1, Tl = T = 2^-64 - 2^-100, Tr just above 1 + 2^-18: S = Tr + Tl
//   rounds to s = Tr, u below S;
//   s / A just below q + 2^-64, q = 1 + (2k + 1) 2^-53 (A of 64 bits
//   searched for): q, u below s / A;
//   q + x = q + 2^-64 - 2^-100 rounds to q, u below it;
//   q lies exactly between 1 + k 2^-52 and the next double; k even: the x87
//   store gives 1 + k 2^-52, while every value above q rounds up.
// So q is 2.99 u below Q + X, with |Q| at 1: a radius of 2 u |Q| (the AVX2
// kernel's weight of |Q| halved) certifies the lane with the wrong double.
inline std::vector<FarLane> QuotientLanes(std::mt19937_64& rng, int count) {
    std::vector<FarLane> lanes;
    while (static_cast<int>(lanes.size()) < count) {
        const std::uint64_t k = 2 * (rng() % (1 << 19));
        // q + 2^-64 in units of 2^-64: an odd N, the tie between q and the
        // next 64-bit value above it.
        const U128 N = (static_cast<U128>((std::uint64_t{1} << 52) + k) << 12) + (1 << 11) + 1;
        for (int tries = 0; tries < 100000; ++tries) {
            // Tr = Tm 2^-52, A = Am 2^-63: s / A = Tm 2^75 / Am in units of
            // 2^-64, below N by gap / Am where Am = Tm 2^75 / N + 1.
            const std::uint64_t Tm = (std::uint64_t{1} << 52) + (std::uint64_t{1} << 34) +
                                     (rng() % (std::uint64_t{1} << 33));
            const U128 scaled = static_cast<U128>(Tm) << 75;
            const U128 Am = scaled / N + 1;
            if (Am >> 64 != 0 || Am >> 63 == 0)
                continue; // A outside [1, 2)
            // s / A below the tie by less than 2^-72: an error of u (1 - 2^-8).
            const U128 gap = Am * N - scaled;
            if (gap >= (Am >> 8))
                continue;
            FarLane lane;
            lane.kI = 1;
            lane.A = std::ldexp(static_cast<Ext>(static_cast<std::uint64_t>(Am)), -63);
            lane.left = std::ldexp(1.0, -64) - std::ldexp(1.0, -100);
            lane.T = lane.left;
            lane.right = std::ldexp(static_cast<double>(Tm), -52);
            lane.x87 = 1 + std::ldexp(static_cast<double>(k), -52);
            lanes.push_back(lane);
            break;
        }
    }
    return lanes;
}

TYPED_TEST_P(CertifiedKernel, TheLargestX87ErrorsNextToAMidpointAreLeftUncertain) {
    std::mt19937_64 rng(26);
    long long uncertain = 0;
    long long lanes = 0;
    std::vector<FarLane> farLanes = ProductLanes(rng, 300, ErrorInQAndX);
    for (const std::vector<FarLane>& more :
         {QuotientLanes(rng, 300), ProductLanes(rng, 300, ErrorInX)})
        farLanes.insert(farLanes.end(), more.begin(), more.end());
    for (const FarLane& far : farLanes) {
        // Either sign, at several scales (every value stays normal), and
        // the two neighbours either way round.
        for (double scale : {1.0, -1.0, 0x1p-600, -0x1p+900, 0x1p+40}) {
            for (bool swapped : {false, true}) {
                double left = far.left * scale, right = far.right * scale;
                if (swapped)
                    std::swap(left, right);
                const double T = far.T * scale;
                const Constants k{1.0L, far.kI, far.A};
                ASSERT_EQ(X87(k.cL, k.kI, k.A, left, T, right), far.x87 * scale)
                    << "the case is not what it claims";
                // The lane alone, then among others: eight copies and a tail.
                std::vector<std::array<double, 3>> copies(9, {left, T, right});
                const Tally t = Check<TypeParam>(k, Lay(copies));
                ASSERT_TRUE(Clean(t)) << "scale " << scale;
                uncertain += Uncertain<TypeParam>(k, {left, T, right}, 0);
                ++lanes;
            }
        }
    }
    EXPECT_EQ(uncertain, lanes);
}

TYPED_TEST_P(CertifiedKernel, EveryCountOfNodesIsComputedWithinItsArrays) {
    // Counts around the eight nodes of a mask byte: the last 1 to 7 nodes
    // are computed apart; nothing past out[count - 1] or the last mask byte
    // is written.
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> temperature(-20, 300);
    const Constants k{0.37L, 0.258L, 1.9L};
    typename TypeParam::Constants c;
    ASSERT_TRUE(TypeParam::MakeConstants(k.cL, k.kI, k.A, c));
    for (std::int32_t count = 1; count <= 40; ++count) {
        std::vector<double> nodes(count + 2);
        for (double& v : nodes)
            v = temperature(rng);
        EXPECT_TRUE(Clean(Check<TypeParam>(k, nodes))) << "count " << count;
        std::vector<double> out(count + 8, -1.0);
        std::vector<std::int32_t> list(100, -1);
        TypeParam::CertifiedInnerNodes(c, nodes.data() + 1, out.data(), count, list.data());
        for (std::size_t i = count; i < out.size(); ++i)
            EXPECT_EQ(out[i], -1.0) << "count " << count << ": node " << i << " written";
        for (std::size_t i = count + solver_avx512::kUncertainSlack; i < list.size(); ++i)
            EXPECT_EQ(list[i], -1) << "count " << count << ": list entry " << i << " written";
    }
}

REGISTER_TYPED_TEST_SUITE_P(CertifiedKernel, TiesAtEachExtendedRoundingAreCertifiedOnlyCorrectly,
                            ResultsExactlyBetweenTwoDoublesAreLeftUncertain,
                            ZerosCarryTheSignsOfTheX87Sum, TheWindowsEdgesAndBeyond,
                            InfinitiesAndNaNsAreLeftToTheX87Code, ManyRandomLanes,
                            TheLargestX87ErrorsNextToAMidpointAreLeftUncertain,
                            EveryCountOfNodesIsComputedWithinItsArrays);

} // namespace certified_kernel_cases
