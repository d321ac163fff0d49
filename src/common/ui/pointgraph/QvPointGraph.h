#pragma once

// A polyline of a few points over a labelled grid, whose points the user
// drags with the mouse. The wizards draw their calibration, V/f and ramp
// curves with it. It knows nothing about parameters: the owner fills the
// points, sets the ranges, reacts to a moved point through OnPointMoved and
// asks for a redraw with Paint.
//
// Geometry: the plot starts 30 pixels from the left edge and 10 from the
// top and is the widget's width minus 50 by its height minus 30 pixels; y
// grows upward. Points are in per mille of the plot (0..1000 on both axes)
// when PerMille is 1, else in axis units (XMin..XMax, YMin..YMax). The grid
// and its labels always follow the axis ranges. Coordinates are mapped with
// integer arithmetic that truncates toward zero.
//
// An empty or reversed range, a negative step or a widget smaller than
// 51 x 31 pixels leaves only the background drawn; the mapping then answers
// the plot's origin instead of dividing by zero.
//
// This file builds into a small library of its own (quorvel_pointgraph),
// which the main program and the getting-started wizard programs link.

#include <QPoint>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

class TQvPointGraph : public QWidget {
    Q_OBJECT
public:
    static constexpr int LeftMargin = 30;
    static constexpr int TopMargin = 10;
    static constexpr int MinWidth = 51;
    static constexpr int MinHeight = 31;

    explicit TQvPointGraph(QWidget* parent = nullptr);

    // Number of points in use.
    int PointCount() const { return int(Points.size()); }
    // Size of the plot, set by every Paint (and every repaint).
    qint32 PlotWidth = 0;
    qint32 PlotHeight = 0;
    // Ranges and grid steps in axis units; a step of 0 means "choose one"
    // (a tenth of the range, at least 1), which is then kept in the field.
    qint32 XMin = 0, XMax = 100, XStep = 0;
    qint32 YMin = 0, YMax = 100, YStep = 0;
    // 1: points in per mille of the plot; else in axis units.
    quint8 PerMille = 1;
    // The grid labels show the grid value divided by this.
    qint32 LabelDivisor = 1;
    // 1: the user may drag points.
    quint8 Draggable = 1;
    // The points; owners change the coordinates of existing points directly.
    std::vector<QPoint> Points;
    // The point being dragged, -1 when none. Owners leave the points alone
    // while it is 0 or above.
    qint32 DragIndex = -1;

    // After a dragged point moved and before the repaint; the owner may
    // correct any point.
    std::function<void(TQvPointGraph& graph, int index)> OnPointMoved;
    // After the grid, before the curve.
    std::function<void(TQvPointGraph& graph, QPainter& canvas)> OnPaintBackground;
    // After the point markers.
    std::function<void(TQvPointGraph& graph, QPainter& canvas)> OnPaintOverlay;

    // Adds a point; answers its index (the count before adding).
    int AddPoint(QPoint point);
    // Takes the new plot size and chosen steps and redraws everything.
    void Paint();

    qint32 XToPixel(qint32 x) const;
    qint32 YToPixel(qint32 y) const;
    // The coordinates of a pixel; not clamped to the ranges.
    QPoint PixelToPoint(qint32 column, qint32 row) const;
    // The point whose pixel lies strictly within 5 pixels of the position on
    // both axes: the first such point after point 0 wins at once, point 0
    // only when no other is caught; -1 for none.
    int PointAt(qint32 column, qint32 row) const;

    // The mouse handlers (also reached through the widget's mouse events).
    void ImageMouseDown(qint32 column, qint32 row);
    void ImageMouseMove(qint32 column, qint32 row);
    void ImageMouseUp(qint32 column, qint32 row);

    // Whether the grid, curve and markers can be drawn at the current size,
    // ranges and steps.
    bool CanDraw() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Prepare();
    void Render(QPainter& canvas);
};
