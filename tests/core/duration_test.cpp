// A duration read in the units a person reads it in, every value at the
// edges of a unit, and values no clock could hold.

#include "core/duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Unit = DurationReading::Unit;

TEST(ReadDuration, TheLargestUnitAndTheNextWithoutOverflow) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        Unit unit;
        long long count;
        long long rest;
    } cases[] = {
        // The header's examples.
        {125, Unit::minutes, 2, 5},
        {90061, Unit::days, 1, 1},
        {1e308, Unit::beyond, 1000, 0},
        // The edges of each unit, and parts of a second cut off.
        {-5, Unit::seconds, 0, 0},
        {59.99, Unit::seconds, 59, 0},
        {60, Unit::minutes, 1, 0},
        {3599, Unit::minutes, 59, 59},
        {3600, Unit::hours, 1, 0},
        {86399, Unit::hours, 23, 59},
        {86400, Unit::days, 1, 0},
        {kYearSeconds - 1, Unit::days, 365, 5},
        {kYearSeconds, Unit::years, 1, 0},
        {999.99 * kYearSeconds, Unit::years, 999, 0},
        {1000.0 * kYearSeconds, Unit::beyond, 1000, 0},
        {inf, Unit::beyond, 1000, 0},
        {std::nan(""), Unit::beyond, 1000, 0},
    };
    for (const auto& c : cases) {
        const DurationReading d = ReadDuration(c.seconds);
        EXPECT_EQ(d.unit, c.unit) << c.seconds;
        EXPECT_EQ(d.count, c.count) << c.seconds;
        EXPECT_EQ(d.rest, c.rest) << c.seconds;
    }
}

} // namespace
