#include "ui/plot_axes.h"

#include <QChart>
#include <QFontMetricsF>
#include <QValueAxis>
#include <QXYSeries>

#include <algorithm>
#include <cfloat>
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

// The round step after `step`: 1 -> 2 -> 5 -> 10.
static double NextRoundStep(double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double mantissa = std::round(step / power);
    return mantissa < 2 ? 2 * power : mantissa < 5 ? 5 * power : 10 * power;
}

QString LabelFormat(double min, double max, double step) {
    const double largest = std::max(std::abs(min), std::abs(max));
    // The position of the step's first digit and of the largest label's.
    const int stepDigit = static_cast<int>(std::floor(std::log10(step) + 1e-9));
    const int largestDigit =
        largest > 0 ? static_cast<int>(std::floor(std::log10(largest) + 1e-9)) : stepDigit;
    if (largestDigit < 6 && stepDigit > -7)
        return QStringLiteral("%.%1f").arg(std::max(0, -stepDigit));
    // Far from 1 either way: the digits from the largest's first to the step's.
    return QStringLiteral("%.%1e").arg(std::clamp(largestDigit - stepDigit, 0, 16));
}

AxisTicks FittedTicks(double min, double max, double pixels,
                      const std::function<double(const QString&)>& room) {
    // A range wider than the largest double counts as that wide.
    const double span = std::min(max - min, DBL_MAX);
    if (!(span > 0))
        return {1, QStringLiteral("%g")};
    double step = RoundStep(span);
    for (;;) {
        const QString format = LabelFormat(min, max, step);
        // The widest labels are those at the ends.
        const double first = std::ceil(min / step) * step;
        const double last = std::floor(max / step) * step;
        const double widest = std::max(room(QString::asprintf(qPrintable(format), first)),
                                       room(QString::asprintf(qPrintable(format), last)));
        const double labels = std::floor(span / step) + 1;
        // A single label always fits.
        if (labels <= 2 || labels * widest <= pixels || !(pixels > 0))
            return {step, format};
        step = NextRoundStep(step);
    }
}

QValueAxis* ValueAxis(QChart* chart, Qt::Orientation orientation) {
    const QList<QAbstractAxis*> axes = chart->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
}

// The fitted ticks of `axis` over [min, max], in its chart's plot area.
static AxisTicks TicksOf(const QValueAxis* axis, double min, double max) {
    const auto* chart = qobject_cast<const QChart*>(axis->parent());
    const bool across = axis->orientation() == Qt::Horizontal;
    const double pixels = chart == nullptr ? 0
                          : across         ? chart->plotArea().width()
                                           : chart->plotArea().height();
    const QFontMetricsF metrics(axis->labelsFont());
    // Labels side by side need their width and some space between; one
    // above another, a line and a half.
    return FittedTicks(min, max, pixels, [&](const QString& label) {
        return across ? metrics.horizontalAdvance(label) + metrics.averageCharWidth() * 2
                      : metrics.height() * 1.5;
    });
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
    const AxisTicks ticks = TicksOf(x, xMin, xMax);
    if (x->tickInterval() != ticks.step || x->tickType() != QValueAxis::TicksDynamic) {
        x->setTickType(QValueAxis::TicksFixed);
        x->setRange(xMin, xMax);
        x->setTickAnchor(0);
        x->setTickInterval(ticks.step);
        x->setTickType(QValueAxis::TicksDynamic);
    } else {
        x->setRange(xMin, xMax);
    }
    x->setLabelFormat(ticks.format);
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
    const auto fit = [axis] {
        const double min = axis->min();
        const double max = axis->max();
        if (axis->tickType() != QValueAxis::TicksDynamic || !(min < max))
            return;
        const AxisTicks ticks = TicksOf(axis, min, max);
        if (axis->tickInterval() != ticks.step)
            axis->setTickInterval(ticks.step);
        if (axis->labelFormat() != ticks.format)
            axis->setLabelFormat(ticks.format);
    };
    QObject::connect(axis, &QValueAxis::rangeChanged, axis, fit);
    if (const auto* chart = qobject_cast<const QChart*>(axis->parent()))
        QObject::connect(chart, &QChart::plotAreaChanged, axis, fit);
}

LogRange LogTimeRange(std::span<const double> times, double end, int most) {
    double first = end;
    for (const double t : times) {
        if (t > 0) {
            first = t;
            break;
        }
    }
    if (!(first > 0) || !(end > 0) || !std::isfinite(end)) {
        first = 1;
        end = 10;
    }
    // Whole decades, labelled at every decade up to `most` labels, beyond
    // that at whole multiples of a power of ten: n + 1 labels over n steps.
    const auto lo = static_cast<int>(std::floor(std::log10(first)));
    const auto hi = std::max(static_cast<int>(std::ceil(std::log10(end))), lo + 1);
    const int steps = std::max(1, most - 1);
    int every = std::max(1, (hi - lo + steps - 1) / steps);
    // Aligned to multiples of `every`, the ends may need one step more. A
    // step as long as the whole range is enough: then the ends are at most
    // one step beyond it on each side (two steps where the range holds 1),
    // however few labels fit.
    while (every < hi - lo && (every * static_cast<int>(std::ceil(double(hi) / every)) -
                               every * static_cast<int>(std::floor(double(lo) / every))) /
                                      every >
                                  steps)
        ++every;
    const int from = std::max(every * static_cast<int>(std::floor(double(lo) / every)), -300);
    const int to = every * static_cast<int>(std::ceil(double(hi) / every));
    const double max = to > 308 ? DBL_MAX : std::pow(10.0, to);
    return {std::pow(10.0, from), max, std::pow(10.0, every)};
}
