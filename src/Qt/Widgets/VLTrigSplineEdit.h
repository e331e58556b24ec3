#pragma once

#include <QtWidgets/QFrame>

#include <array>
#include <vector>

// Shows and edits a closed smooth curve through at least three control points
// in the square from -1 to 1 (y grows upwards). Each segment blends four
// neighbouring points with trigonometric weights, so the curve passes
// through every point. Drag a point to move it, click on the curve to insert
// one, Ctrl-click to delete one, Shift-click to make it the start point,
// drag empty space to move the whole curve. The curve travels as text:
// "x,y, x,y, ..." from the start point. GUI thread.
class VLTrigSplineEdit : public QFrame
{
    Q_OBJECT

public:
    static constexpr int SAMPLE_COUNT = 256;

    struct Point
    {
        double x = 0;
        double y = 0;
    };

    explicit VLTrigSplineEdit(QWidget* parent = nullptr);
    ~VLTrigSplineEdit() override;

    // The points from the start point on, wrapping around.
    QString pointsText() const;
    // Reads document text. An odd count of fields, a field that is not
    // a finite number, or fewer than three pairs keep the current curve and
    // answer false. Coordinates are limited to [-1, 1] and stored in single
    // precision; the first pair becomes the start point. No changed().
    bool setPointsText(const QString& text);

    const std::vector<Point>& points() const { return points_; }
    int startIndex() const { return startIndex_; }
    // The pixel position of a curve point (x to the right, y downwards).
    QPointF pixelPosition(const Point& point) const;
    QRect pointsBounds() const { return pointsBounds_; }
    // Sample k (0 .. 255) of segment i in pixels: the segment runs from point
    // i - 1 (k = 0) towards point i - 2, indices taken around the curve.
    QPointF curvePixel(int segment, int k) const;

signals:
    // The mouse was released after an edit.
    void changed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void computeGeometry();
    void computePointsBounds();
    int pointAt(const QPoint& position) const;
    bool segmentHit(int segment, const QPoint& position) const;

    enum Mode
    {
        MovePoint = 0,
        MoveCurve = 1,
    };

    Mode mode_ = MovePoint;
    std::vector<Point> points_;
    int startIndex_ = 0;
    float scaleX_ = 1;
    float scaleY_ = 1;
    int centreX_ = 0;
    int centreY_ = 0;
    int activePoint_ = -1;
    QPoint lastMousePosition_;
    QRect pointsBounds_;
    bool modified_ = false;
    std::array<std::array<float, SAMPLE_COUNT>, 4> basis_{};
};
