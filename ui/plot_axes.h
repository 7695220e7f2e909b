#pragma once

// The plot window's axes: labelled at some five round steps (1, 2 or 5
// times a power of ten) from 0, whatever the range, also while the user
// zooms or pans, and set only when their range really changes; the y range
// of what a chart draws, and the whole decades of a logarithmic time axis.

#include <QString>
#include <Qt>

#include <span>
#include <utility>

class QChart;
class QValueAxis;

// A value axis labelled "%g", added to the chart on that side.
QValueAxis* AddAxis(QChart* chart, Qt::Alignment side, const QString& title);

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into about
// five parts.
double RoundStep(double span);

// The chart's first value axis of that orientation, or null.
QValueAxis* ValueAxis(QChart* chart, Qt::Orientation orientation);

// An axis over [xMin, xMax] exactly (an empty range: one unit from xMin),
// labelled at round multiples from 0.
void SetRoundRange(QValueAxis* x, double xMin, double xMax);

// The y axis over round bounds around [lo, hi] (an empty range: 0 to 1).
void SetRoundY(QValueAxis* y, double lo, double hi);

// The range of the y values of a chart's visible series (lo > hi: none).
std::pair<double, double> YRange(QChart* chart);

// Keeps an axis's labels at some five round steps however its range changes.
void KeepRoundTicks(QValueAxis* axis);

// A logarithmic time axis's range: whole decades from the first time after
// 0 among `times` to `end` (1 to 10 when there is none).
//   {0, 0.03, 2}, end 400 -> {0.01, 1000}
std::pair<double, double> LogTimeRange(std::span<const double> times, double end);
