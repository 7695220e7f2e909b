#pragma once

// The plot window's axes: labelled at round steps (1, 2 or 5 times a power
// of ten) from 0, some five of them or as many as the labels leave room for
// side by side, each label with the decimals its step needs, whatever the
// range, also while the user zooms or pans; set only when their range really
// changes; the y range of what a chart draws, and the decades of a
// logarithmic time axis, a label at every one or every few of them.

#include <QString>
#include <Qt>

#include <functional>
#include <span>
#include <utility>

class QChart;
class QValueAxis;

// A value axis labelled "%g", added to the chart on that side.
QValueAxis* AddAxis(QChart* chart, Qt::Alignment side, const QString& title);

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into about
// five parts.
double RoundStep(double span);

// The labels of an axis over [min, max] at multiples of `step`: printf's
// format with as many decimals as the step needs, and no more (%g would
// print 18.4 beside 18.41, and 1000 for 1000.001), in the %e form for
// numbers of more than six digits before or after the point.
//   0..30 step 5 -> "%.0f"; 18.4..18.46 step 0.01 -> "%.2f";
//   0..1e308 step 2e307 -> "%.1e"; 1e6..1.0005e6 step 100 -> "%.4e"
QString LabelFormat(double min, double max, double step);

struct AxisTicks {
    double step;
    QString format;
};

// The step and the format of an axis over [min, max] of `pixels` on the
// screen: about five parts, or fewer where the labels would not fit,
// `room(label)` being the room one label takes along the axis (its width,
// or its height on an upright axis) with the space between two.
AxisTicks FittedTicks(double min, double max, double pixels,
                      const std::function<double(const QString&)>& room);

// The chart's first value axis of that orientation, or null.
QValueAxis* ValueAxis(QChart* chart, Qt::Orientation orientation);

// An axis over [xMin, xMax] exactly (an empty range: one unit from xMin),
// labelled at round multiples from 0.
void SetRoundRange(QValueAxis* x, double xMin, double xMax);

// The y axis over round bounds around [lo, hi] (an empty range: 0 to 1).
void SetRoundY(QValueAxis* y, double lo, double hi);

// The range of the y values of a chart's visible series (lo > hi: none).
std::pair<double, double> YRange(QChart* chart);

// Keeps an axis's labels at fitted round steps however its range or its
// chart's size changes.
void KeepRoundTicks(QValueAxis* axis);

// A logarithmic time axis's range and base: from the first time after 0
// among `times` to `end` (1 to 10 when there is none), in whole decades,
// labelled at every decade up to `most` labels, beyond that at every few
// decades (the base a power of ten), so that a run of a huge t1 neither
// draws hundreds of lines nor cuts its labels; whole steps of the base at
// both ends (but the largest double).
//   {0, 0.03, 2}, end 400 -> {0.01, 1000, base 10}
//   {0, 0.001}, end 1e308, most 8 -> {1e-52, the largest double, base 1e52}
struct LogRange {
    double min;
    double max;
    double base;
};
LogRange LogTimeRange(std::span<const double> times, double end, int most = 8);
