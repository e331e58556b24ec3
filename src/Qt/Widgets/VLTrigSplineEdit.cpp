/*
 * Edits a closed smooth curve through three or more points, held in points_ as coordinates with 0
 * at the centre and y upwards. computeGeometry refreshes the scale and centre that turn them into
 * pixels on each resize. A press chooses the gesture in mode_ and may add, delete or mark a point;
 * moves then apply mouse differences to one point or to all, and the release emits changed once if
 * anything was modified. curvePixel serves both painting and hit testing. startIndex_ marks where
 * the text form begins and does not alter the curve.
 */
#include "Qt/Widgets/VLTrigSplineEdit.h"

#include "Qt/AppearanceColours.h"

#include <QtCore/QLineF>
#include <QtCore/QStringList>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The furthest a point drag goes from the centre on either axis; setPointsText accepts up to 1.
constexpr double POINT_LIMIT = 0.98;

} // namespace

VLTrigSplineEdit::VLTrigSplineEdit(QWidget* parent) : QFrame(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    points_ = {{0, 0.5}, {-0.5, 0.2}, {0.5, -0.2}};
    // The four weights add up to 1 at each sample. At t = 0 they are 0, 0, 1, 0 and towards t = 1
    // they approach 0, 1, 0, 0, so a segment runs from its third point to its second and passes
    // through both. The slope at each end is half the difference of the two neighbouring points,
    // which matches the adjoining segment and avoids a kink.
    for (int i = 0; i < SAMPLE_COUNT; ++i) {
        const float t = static_cast<float>(i) / SAMPLE_COUNT;
        const float a = t * static_cast<float>(std::numbers::pi / 2);
        const float c = std::cos(a);
        const float s = std::sin(a);
        const auto k = static_cast<std::size_t>(i);
        basis_[0][k] = 0.5f * c * (c - 1);
        basis_[1][k] = 0.5f * s * (s + 1);
        basis_[2][k] = 0.5f * c * (c + 1);
        basis_[3][k] = 0.5f * s * (s - 1);
    }
    computeGeometry();
}

VLTrigSplineEdit::~VLTrigSplineEdit() = default;

QString VLTrigSplineEdit::pointsText() const
{
    QStringList pairs;
    const int n = static_cast<int>(points_.size());
    for (int i = 0; i < n; ++i) {
        // Starts at startIndex_ and wraps: points A, B, C with start 1 are written B, C, A, and
        // reading that back makes B index 0.
        const Point& p = points_[static_cast<std::size_t>((startIndex_ + i) % n)];
        pairs << QString::number(p.x, 'g', 6) + "," + QString::number(p.y, 'g', 6);
    }
    return pairs.join(", ");
}

bool VLTrigSplineEdit::setPointsText(const QString& text)
{
    const QStringList parts = text.split(',');
    if (parts.size() % 2 != 0 || parts.size() < 6)
        return false;
    std::vector<Point> read;
    read.reserve(static_cast<std::size_t>(parts.size() / 2));
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        bool xOk = false;
        bool yOk = false;
        const double x = parts[i].toDouble(&xOk);
        const double y = parts[i + 1].toDouble(&yOk);
        if (!xOk || !yOk || !std::isfinite(x) || !std::isfinite(y))
            return false;
        read.push_back({static_cast<float>(std::clamp(x, -1.0, 1.0)), static_cast<float>(std::clamp(y, -1.0, 1.0))});
    }
    // Reached only when every number was good, so a bad text leaves the curve as it was. changed
    // is not emitted.
    points_ = std::move(read);
    startIndex_ = 0;
    // Ends a running point drag, whose index may not exist in the new list.
    activePoint_ = -1;
    computePointsBounds();
    update();
    return true;
}

QPointF VLTrigSplineEdit::pixelPosition(const Point& point) const
{
    return QPointF(point.x * scaleX_ + centreX_, centreY_ - point.y * scaleY_);
}

void VLTrigSplineEdit::computeGeometry()
{
    const QRect contents = contentsRect();
    // For contents 203 pixels wide the scale is 100 and the centre 101 from the left, so -1 and 1
    // land on pixels 1 and 201, one inside each edge.
    scaleX_ = static_cast<float>(contents.width() - 3) / 2;
    scaleY_ = static_cast<float>(contents.height() - 3) / 2;
    centreX_ = contents.left() + contents.width() / 2;
    centreY_ = contents.top() + contents.height() / 2;
    computePointsBounds();
}

void VLTrigSplineEdit::computePointsBounds()
{
    if (points_.empty())
        return;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const Point& point : points_) {
        const QPointF position = pixelPosition(point);
        const int x = static_cast<int>(position.x());
        const int y = static_cast<int>(position.y());
        if (first) {
            left = right = x;
            top = bottom = y;
            first = false;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // The margin leaves room for the point markers: points between pixels 50 and 150 give 45 to
    // 154.
    pointsBounds_ = QRect(QPoint(left - 5, top - 5), QPoint(right + 4, bottom + 4));
}

void VLTrigSplineEdit::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    computeGeometry();
}

QPointF VLTrigSplineEdit::curvePixel(int segment, int k) const
{
    const int n = static_cast<int>(points_.size());
    // Wraps negative indices too: with four points, segment 0 uses points 1, 2, 3, 0 and so runs
    // from point 3 to point 2.
    auto at = [&](int i) -> const Point& { return points_[static_cast<std::size_t>(((i % n) + n) % n)]; };
    const Point& p0 = at(segment - 3);
    const Point& p1 = at(segment - 2);
    const Point& p2 = at(segment - 1);
    const Point& p3 = at(segment);
    const auto i = static_cast<std::size_t>(k);
    const float b0 = basis_[0][i], b1 = basis_[1][i], b2 = basis_[2][i], b3 = basis_[3][i];
    const float x = b0 * static_cast<float>(p0.x) + b1 * static_cast<float>(p1.x) + b2 * static_cast<float>(p2.x) +
                    b3 * static_cast<float>(p3.x);
    const float y = b0 * static_cast<float>(p0.y) + b1 * static_cast<float>(p1.y) + b2 * static_cast<float>(p2.y) +
                    b3 * static_cast<float>(p3.y);
    return QPointF(x * scaleX_ + static_cast<float>(centreX_), static_cast<float>(centreY_) - y * scaleY_);
}

int VLTrigSplineEdit::pointAt(const QPoint& position) const
{
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const QPointF pixel = pixelPosition(points_[i]);
        const int px = static_cast<int>(pixel.x());
        const int py = static_cast<int>(pixel.y());
        if (px - 2 <= position.x() && position.x() <= px + 3 && py - 2 <= position.y() && position.y() <= py + 3)
            return static_cast<int>(i);
    }
    return -1;
}

bool VLTrigSplineEdit::segmentHit(int segment, const QPoint& position) const
{
    const QPointF m(position);
    // Two crossed diagonals, because a curve running along one of them still cuts the other.
    const QLineF diagonal1(m + QPointF(-4, -4), m + QPointF(4, 4));
    const QLineF diagonal2(m + QPointF(4, -4), m + QPointF(-4, 4));
    QPointF previous = curvePixel(segment, 0);
    for (int k = 4; k < SAMPLE_COUNT; k += 4) {
        const QPointF next = curvePixel(segment, k);
        const QLineF line(previous, next);
        if (line.intersects(diagonal1, nullptr) == QLineF::BoundedIntersection ||
            line.intersects(diagonal2, nullptr) == QLineF::BoundedIntersection)
            return true;
        previous = next;
    }
    return false;
}

void VLTrigSplineEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    modified_ = false;
    const QPoint position = event->position().toPoint();
    lastMousePosition_ = position;
    const int hit = pointAt(position);
    const int n = static_cast<int>(points_.size());
    const Qt::KeyboardModifiers modifiers = event->modifiers();

    if (modifiers & Qt::ControlModifier) {
        if (hit < 0 || n >= 4) {
            if (hit >= 0) {
                points_.erase(points_.begin() + hit);
                // Points after the deleted one move down by one, so the start index follows its
                // point. Deleting the start itself passes the mark to the point before it, or at
                // index 0 to the one that takes its place.
                if (startIndex_ >= hit)
                    startIndex_ = std::max(startIndex_ - 1, 0);
                modified_ = true;
                update();
            }
            mode_ = MoveCurve;
            computePointsBounds();
            return;
        }
        // Three points are the least a curve can have: the click grabs the point.
    } else if (modifiers & Qt::ShiftModifier) {
        mode_ = MoveCurve;
        if (hit < 0) {
            computePointsBounds();
            return;
        }
        startIndex_ = hit;
        modified_ = true;
        update();
        return;
    }

    if (hit >= 0) {
        activePoint_ = hit;
        mode_ = MovePoint;
        update();
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (!segmentHit(i, position))
            continue;
        // Segment i joins points i - 1 and i - 2, and the new point goes between them: with four
        // points, segment 3 inserts at 2, segment 0 at 3, and segment 1, which joins points 0 and
        // 3, appends at 4.
        const int index = i == 0 ? n - 1 : i == 1 ? n : i - 1;
        const Point created{static_cast<float>((position.x() - centreX_) / scaleX_),
                            static_cast<float>(-(position.y() - centreY_) / scaleY_)};
        points_.insert(points_.begin() + index, created);
        if (startIndex_ >= index)
            ++startIndex_;
        activePoint_ = index;
        mode_ = MovePoint;
        modified_ = true;
        update();
        return;
    }
    mode_ = MoveCurve;
    // Point drags do not update pointsBounds_, so it is measured again before it limits this move.
    computePointsBounds();
}

void VLTrigSplineEdit::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    float dx = static_cast<float>(position.x() - lastMousePosition_.x());
    float dy = static_cast<float>(lastMousePosition_.y() - position.y());
    if (mode_ == MovePoint && activePoint_ >= 0) {
        Point& point = points_[static_cast<std::size_t>(activePoint_)];
        // The limit stops outward moves only: 0.95 + 0.1 ends at 0.98, a point at 0.99 read from a
        // text stays there, and moving inwards is free.
        auto moved = [](double from, double by) {
            const double to = from + by;
            if (by > 0 && to > POINT_LIMIT)
                return std::max(from, POINT_LIMIT);
            if (by < 0 && to < -POINT_LIMIT)
                return std::min(from, -POINT_LIMIT);
            return to;
        };
        point.x = moved(point.x, dx / scaleX_);
        point.y = moved(point.y, dy / scaleY_);
        modified_ = true;
        update();
    } else if (mode_ == MoveCurve && (event->buttons() & Qt::LeftButton)) {
        // With bounds starting at 45 and contents at 0, a dx of -60 is cut to -45; with bounds
        // already at -3 it becomes 0.
        const QRect contents = contentsRect();
        // Pixel y grows downwards: a curve moving up by dy moves its bounds by -dy.
        // A curve already over an edge (points at the drag limits, or from a
        // text) keeps where it is on that side: the limit only ever shortens
        // a move, never turns it round.
        if (dx < 0 && pointsBounds_.left() + dx < contents.left())
            dx = std::min(0.0f, static_cast<float>(contents.left() - pointsBounds_.left()));
        else if (dx > 0 && pointsBounds_.right() + dx > contents.right())
            dx = std::max(0.0f, static_cast<float>(contents.right() - pointsBounds_.right()));
        if (dy > 0 && pointsBounds_.top() - dy < contents.top())
            dy = std::max(0.0f, static_cast<float>(pointsBounds_.top() - contents.top()));
        else if (dy < 0 && pointsBounds_.bottom() - dy > contents.bottom())
            dy = std::min(0.0f, static_cast<float>(pointsBounds_.bottom() - contents.bottom()));
        for (Point& point : points_) {
            point.x += dx / scaleX_;
            point.y += dy / scaleY_;
        }
        // dx and dy are whole pixels even after the limit, so the casts lose nothing.
        pointsBounds_.translate(static_cast<int>(dx), -static_cast<int>(dy));
        modified_ = true;
        update();
    }
    // Updated even when the move was cut short, so the drag turns back as soon as the mouse does.
    lastMousePosition_ = position;
}

void VLTrigSplineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    activePoint_ = -1;
    if (modified_) {
        modified_ = false;
        emit changed();
    }
    update();
}

void VLTrigSplineEdit::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    const QRect contents = contentsRect();
    QPainter painter(this);
    painter.fillRect(contents, colours->colour("SchematicBase"));

    painter.setPen(colours->colour("SchematicGrid"));
    painter.drawLine(centreX_ - 4, centreY_, centreX_ + 4, centreY_);
    painter.drawLine(centreX_, centreY_ - 4, centreX_, centreY_ + 4);

    // The curve can swing beyond its points, so it must be kept off the frame.
    painter.setClipRect(contents);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(colours->colour("SchematicLine"));
    const int n = static_cast<int>(points_.size());
    QPolygonF polyline(SAMPLE_COUNT);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < SAMPLE_COUNT; ++k)
            polyline[k] = curvePixel(i, k);
        painter.drawPolyline(polyline);
    }

    const QBrush startBrush = palette().highlight();
    // Drawn after the curve so that the markers lie on top. The start point keeps its highlight
    // fill even while dragged; only its outline turns active.
    for (int i = 0; i < n; ++i) {
        const QPointF p = pixelPosition(points_[static_cast<std::size_t>(i)]);
        const bool active = i == activePoint_;
        painter.setPen(colours->colour(active ? "ActivatedSchematicLine" : "SchematicLine"));
        painter.setBrush(i == startIndex_ ? startBrush
                                          : QBrush(colours->colour(active ? "ActivatedSchematicFill" : "SchematicFill")));
        painter.drawRoundedRect(QRectF(p.x() - 2, p.y() - 3, 5, 5), 50, 50, Qt::RelativeSize);
    }
}
