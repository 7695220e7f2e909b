/*
 * Tries the units from smallest to largest, so the first limit not reached picks the unit.
 */
#include "core/duration.h"

#include <cmath>

DurationReading ReadDuration(double seconds) {
    using Unit = DurationReading::Unit;
    // Negated so that NaN, which fails every comparison, also returns before the cast to long
    // long.
    if (!(seconds < static_cast<double>(kMostYears * kYearSeconds)))
        return {Unit::beyond, kMostYears, 0}; // also an infinity or a NaN
    const auto whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    if (whole < 60)
        return {Unit::seconds, whole, 0};
    if (whole < 3600)
        return {Unit::minutes, whole / 60, whole % 60};
    if (whole < 86400)
        return {Unit::hours, whole / 3600, whole % 3600 / 60};
    if (whole < kYearSeconds)
        return {Unit::days, whole / 86400, whole % 86400 / 3600};
    return {Unit::years, whole / kYearSeconds, 0};
}
