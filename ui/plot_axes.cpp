#include "ui/plot_axes.h"

#include <QChart>
#include <QValueAxis>
#include <QXYSeries>

#include <algorithm>
#include <cmath>
#include <limits>

QValueAxis* AddAxis(QChart* chart, Qt::Alignment side, const QString& title) {
    auto* axis = new QValueAxis(chart);
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(axis, side);
    return axis;
}

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into about
// five parts.
double RoundStep(double span) {
    const double raw = span / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    return raw / power >= 5 ? 5 * power : raw / power >= 2 ? 2 * power : power;
}

QValueAxis* ValueAxis(QChart* chart, Qt::Orientation orientation) {
    const QList<QAbstractAxis*> axes = chart->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
}

// Each change of an axis's range makes the chart lay out every series again
// (a stroke of each line, for the mouse), the most costly part of a frame,
// so an axis is set only when its range really changes.
void SetRoundRange(QValueAxis* x, double xMin, double xMax) {
    if (!(xMin < xMax))
        xMax = xMin + 1;
    if (x->min() == xMin && x->max() == xMax)
        return;
    // The interval follows the range with the fixed ticks on in between: a
    // new range under the old interval could ask the axis for millions of
    // ticks.
    const double step = RoundStep(xMax - xMin);
    if (x->tickInterval() != step || x->tickType() != QValueAxis::TicksDynamic) {
        x->setTickType(QValueAxis::TicksFixed);
        x->setRange(xMin, xMax);
        x->setTickAnchor(0);
        x->setTickInterval(step);
        x->setTickType(QValueAxis::TicksDynamic);
    } else {
        x->setRange(xMin, xMax);
    }
}

// The y axis over round bounds around [lo, hi] (an empty range: 0 to 1).
void SetRoundY(QValueAxis* y, double lo, double hi) {
    if (!(lo <= hi)) {
        lo = 0;
        hi = 1;
    }
    if (hi - lo < 1e-12 * std::max(std::abs(lo), 1.0)) {
        const double pad = std::max(std::abs(lo) * 1e-3, 0.5);
        lo -= pad;
        hi += pad;
    }
    const double yStep = RoundStep(hi - lo);
    // Labelled like the x axis, so that a zoomed view keeps round labels.
    SetRoundRange(y, std::floor(lo / yStep) * yStep, std::ceil(hi / yStep) * yStep);
}

// The range of the y values of a chart's visible series.
std::pair<double, double> YRange(QChart* chart) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (QAbstractSeries* s : chart->series()) {
        if (!s->isVisible())
            continue;
        for (const QPointF& p : static_cast<QXYSeries*>(s)->points()) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    }
    return {lo, hi};
}

// Keeps an axis's labels at some five round steps however the user zooms
// or pans: a view zoomed out a thousandfold under the old interval would
// ask the axis for thousands of ticks.
void KeepRoundTicks(QValueAxis* axis) {
    if (axis == nullptr)
        return;
    QObject::connect(axis, &QValueAxis::rangeChanged, axis, [axis](qreal min, qreal max) {
        if (axis->tickType() != QValueAxis::TicksDynamic || !(min < max))
            return;
        const double step = RoundStep(max - min);
        if (axis->tickInterval() != step)
            axis->setTickInterval(step);
    });
}

std::pair<double, double> LogTimeRange(std::span<const double> times, double end) {
    double first = end;
    for (const double t : times) {
        if (t > 0) {
            first = t;
            break;
        }
    }
    if (!(first > 0) || !(end > 0)) {
        first = 1;
        end = 10;
    }
    const double min = std::pow(10.0, std::floor(std::log10(first)));
    double max = std::pow(10.0, std::ceil(std::log10(end)));
    if (!(max > min))
        max = min * 10;
    return {min, max};
}
