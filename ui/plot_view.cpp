/*
 * Turns mouse and key input into zooms and scrolls of the chart, and remembers whether the user
 * has changed the view. The wheel, the keys and panning drags go through ZoomAround and Pan, which
 * set the flag; a left drag is left to QChartView's rubber band, and the axis ranges saved at the
 * press are compared at the release to see whether it zoomed.
 */
#include "ui/plot_view.h"

#include <QChart>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QValueAxis>

#include <cmath>

// The counter is not owned and is written at each paint without a null test, so it must outlive
// the view.
PlotView::PlotView(QChart* chart, QWidget* parent, qint64* paintNs)
    : QChartView(chart, parent), paintNs_(paintNs) {
    setRubberBand(QChartView::RectangleRubberBand);
    setFocusPolicy(Qt::StrongFocus);
}

void PlotView::ZoomAround(QPointF at, double factor) {
    const QRectF area = chart()->plotArea();
    QPointF c = chart()->mapFromScene(mapToScene(at.toPoint()));
    if (!area.contains(c))
        c = area.center();
    zoomed_ = true;
    // The point c keeps its relative place: with the area from 0 to 100, c = 25 and factor 0.8,
    // the rectangle runs from 5 to 85, and c is still a quarter of the way in. A factor above 1
    // makes it larger than the area, which zooms out.
    chart()->zoomIn(QRectF(c + (area.topLeft() - c) * factor, area.size() * factor));
}

void PlotView::Pan(double dx, double dy) {
    zoomed_ = true;
    chart()->scroll(dx, dy);
}

void PlotView::paintEvent(QPaintEvent* event) {
    QElapsedTimer clock;
    clock.start();
    QChartView::paintEvent(event);
    *paintNs_ += clock.nsecsElapsed();
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    // These buttons stay away from QChartView, which zooms out when the right one is released with
    // a rubber band set.
    if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        panning_ = true;
        panFrom_ = event->position();
        event->accept();
        return;
    }
    rangesBefore_ = Ranges();
    QChartView::mousePressEvent(event);
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    if (panning_) {
        const QPointF d = event->position() - panFrom_;
        // Moving the start point makes d the step since the last event, not the whole drag.
        panFrom_ = event->position();
        // The signs differ because view y grows downwards while a positive dy scrolls up; the
        // curves follow the pointer.
        Pan(-d.x(), d.y());
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (panning_ && (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton)) {
        panning_ = false;
        event->accept();
        return;
    }
    // A dragged rectangle zooms into it (a click does nothing): the
    // window must not fit the axes again meanwhile.
    const bool was = zoomed_;
    zoomed_ = true;
    QChartView::mouseReleaseEvent(event);
    // After a plain click the flag returns to its earlier value, which may already be true.
    if (Ranges() == rangesBefore_)
        zoomed_ = was;
}

void PlotView::keyPressEvent(QKeyEvent* event) {
    const QRectF area = chart()->plotArea();
    const double stepX = area.width() / 10;
    const double stepY = area.height() / 10;
    const QPointF centre = mapFromScene(chart()->mapToScene(area.center()));
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomAround(centre, kWheelZoom);
        break;
    case Qt::Key_Minus:
        ZoomAround(centre, 1 / kWheelZoom);
        break;
    case Qt::Key_Left:
        Pan(-stepX, 0);
        break;
    case Qt::Key_Right:
        Pan(stepX, 0);
        break;
    case Qt::Key_Up:
        Pan(0, stepY);
        break;
    case Qt::Key_Down:
        Pan(0, -stepY);
        break;
    case Qt::Key_Home:
        // The flag is not cleared here: the callback has to call Whole().
        if (onWhole)
            onWhole();
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

QList<double> PlotView::Ranges() const {
    QList<double> r;
    for (QAbstractAxis* axis : chart()->axes()) {
        if (auto* v = qobject_cast<QValueAxis*>(axis))
            r << v->min() << v->max();
        else if (auto* l = qobject_cast<QLogValueAxis*>(axis))
            r << l->min() << l->max();
    }
    return r;
}
