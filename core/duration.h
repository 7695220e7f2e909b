#pragma once

// How long a duration is, in the units a person reads it in: seconds,
// minutes and hours within a day, days and hours within a year, years up to
// a thousand, and past that only that it is longer. The window and the
// command line each put the reading in words of their own language, so both
// say the same; no value overflows it (an infinity or a NaN, from a run that
// will never end, reads as longer than the limit).
//
// Examples: ReadDuration(125) is {minutes, 2, 5}; ReadDuration(90061) is
// {days, 1, 1} (a day, an hour and a minute: the minute left out);
// ReadDuration(1e308) is {beyond, 1000, 0}.

struct DurationReading {
    enum class Unit { seconds, minutes, hours, days, years, beyond };
    Unit unit = Unit::seconds; // the largest unit not zero, or beyond the limit
    long long count = 0;       // of that unit (the limit in years, when beyond)
    long long rest = 0;        // of the next smaller one: seconds, minutes or hours
};

// A year of 365.25 days, and the most years read as a number.
inline constexpr long long kYearSeconds = 31557600;
inline constexpr long long kMostYears = 1000;

// `seconds` cut to whole seconds towards zero (the caller rounds as it
// means to); negative as zero.
DurationReading ReadDuration(double seconds);
