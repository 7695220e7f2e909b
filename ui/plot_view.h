#pragma once

// A chart view of the plot window, zoomed and panned as a user does it:
// a rectangle dragged with the left mouse button or the wheel around the
// pointer (also + and -) zooms in, the right or the middle button held
// (also the arrow keys) pans, and Home asks for the whole picture. It adds
// the time its pictures take to a counter, so that the window knows what a
// frame costs.

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QWheelEvent>

#include <cmath>
#include <functional>

class PlotView : public QChartView {
public:
    PlotView(QChart* chart, QWidget* parent, qint64* paintNs);

    // True once the user has zoomed or panned, until the whole picture
    // comes back: the window then leaves the axes as they are.
    bool Zoomed() const { return zoomed_; }
    void Whole() { zoomed_ = false; }
    // Asked for the whole picture (Home).
    std::function<void()> onWhole;

    // Zooms by `factor` (below 1: in) around `at`, in view coordinates.
    void ZoomAround(QPointF at, double factor);
    void Pan(double dx, double dy);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A notch of the wheel zooms in to kWheelZoom of the view, or out.
    void wheelEvent(QWheelEvent* event) override {
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0)
            ZoomAround(event->position(), std::pow(kWheelZoom, notches));
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr double kWheelZoom = 0.8;

    // The ranges of the chart's axes, to tell a dragged rectangle from a click.
    QList<double> Ranges() const;

    qint64* paintNs_;
    bool zoomed_ = false;
    bool panning_ = false;
    QPointF panFrom_;
    QList<double> rangesBefore_;
};
