/*
 * Shows a path inside a frame and lets the user move, rotate or scale it with the mouse, keeping a
 * drawn copy, path_, in step with the contraption's properties. Changes from outside arrive
 * through uiUpdated, which copies each changed property into path_ and asks for a repaint. The
 * user's changes go the other way: pathChanged and dragStep update path_ themselves and write the
 * properties. All painting and mouse input of the trajectory frame comes in through eventFilter,
 * with the drag mode and last pointer position kept between events.
 */
#include "Qt/ContraptionEditors/Effects/SSpatForm.h"

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/AppearanceColours.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

namespace {

Property* named(const SignalProcessor& contraption, const char* name)
{
    return contraption.propertyTable().rep().findProperty(name);
}

Qt::KeyboardModifiers heldModifiers(const QMouseEvent* event)
{
    // An event's own modifiers are those held when it was generated; the application's current
    // state serves only when there is no event.
    return event != nullptr ? event->modifiers() : QApplication::keyboardModifiers();
}

int modeForModifiers(Qt::KeyboardModifiers modifiers)
{
    // Control is tested first, so it wins when Shift is held as well.
    if (modifiers & Qt::ControlModifier)
        return SSpatForm::RotateDrag;
    if (modifiers & Qt::ShiftModifier)
        return SSpatForm::ScaleDrag;
    return SSpatForm::MoveDrag;
}

} // namespace

SSpatForm::SSpatForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT(parent, view), pathSegments_(named(contraption(), "PathSegments")),
      pathRotation_(named(contraption(), "PathRotation")), pathScale_(named(contraption(), "PathScale")),
      pathOriginX_(named(contraption(), "PathOriginX")), pathOriginY_(named(contraption(), "PathOriginY"))
{
    connect(pathFrame, &VLTrigSplineEdit::changed, this, &SSpatForm::pathChanged);
    trajectoryFrame->setMouseTracking(true);
    // The form paints the frame and handles its mouse input from outside, so eventFilter sees
    // nothing until this is installed.
    trajectoryFrame->installEventFilter(this);
}

SSpatForm::~SSpatForm() = default;

// Maps path coordinates, -1 to 1 on each axis with y upward, to pixels with y downward. In a 200
// by 100 frame, (0.5, 0.5) lands at (150, 25). The half sizes are whole pixels, because the
// integer division comes before the conversion to double.
QPointF SSpatForm::viewPoint(float x, float y) const
{
    const QRect contents = trajectoryFrame->contentsRect();
    const double hw = contents.width() / 2;
    const double hh = contents.height() / 2;
    return QPointF(hw + x * hw, hh - y * hh);
}

// Keeps the angle and its stored sine and cosine in agreement; setting rotation_ alone would leave
// the other two at the old angle.
void SSpatForm::setRotation(double angle)
{
    path_.rotation_ = angle;
    path_.sinRotation_ = std::sin(angle);
    path_.cosRotation_ = std::cos(angle);
}

void SSpatForm::pathChanged()
{
    const QByteArray text = pathFrame->pointsText().toLatin1();
    // A change signal that carries the text the property already holds ends here, so setting the
    // editor's text from uiUpdated cannot write the property back.
    if (pathSegments_.value() == text.toStdString())
        return;
    pathSegments_.write(text.toStdString());
    path_.setControlPoints(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    trajectoryFrame->update();
}

void SSpatForm::uiUpdated()
{
    bool repaint = false;
    if (pathSegments_.changed()) {
        // A moved property always sets the drawn path, even when its text is
        // the editor's own; a text the editor refuses leaves the editor's
        // curve as it was.
        const std::string text = pathSegments_.value();
        const QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        if (pathFrame->pointsText() != shown)
            pathFrame->setPointsText(shown);
        path_.setControlPoints(text);
        repaint = true;
    }
    if (pathRotation_.changed()) {
        setRotation(pathRotation_.value());
        repaint = true;
    }
    if (pathScale_.changed()) {
        path_.scale_ = pathScale_.value();
        repaint = true;
    }
    // Both are asked before the test: inside the || itself, a change of x would skip the call for
    // y, whose change would then stay pending until the next refresh.
    const bool xMoved = pathOriginX_.changed();
    const bool yMoved = pathOriginY_.changed();
    if (xMoved || yMoved) {
        path_.originX_ = static_cast<float>(pathOriginX_.value());
        path_.originY_ = static_cast<float>(pathOriginY_.value());
        repaint = true;
    }
    if (repaint)
        trajectoryFrame->update();
}

bool SSpatForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == trajectoryFrame) {
        switch (event->type()) {
        case QEvent::Paint:
            paintTrajectory();
            break;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            startDrag(mouse->position().toPoint(), mouse->button(), heldModifiers(mouse));
            break;
        }
        case QEvent::MouseMove:
            // Mouse tracking also delivers moves with no button down, so only a started drag may
            // act on them.
            if (dragMode_ != NoDrag) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                // The mode is chosen afresh on each move, so pressing or releasing Control or
                // Shift in mid-drag switches between moving, rotating and scaling without a new
                // press.
                dragMode_ = modeForModifiers(heldModifiers(mouse));
                dragStep(mouse->position().toPoint());
            }
            break;
        case QEvent::MouseButtonRelease:
            // Releasing another button leaves the drag running.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                dragMode_ = NoDrag;
            break;
        default:
            break;
        }
    }
    return VLContraptionEditorContentWidget::eventFilter(watched, event);
}

void SSpatForm::startDrag(const QPoint& position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (button != Qt::LeftButton)
        return;
    lastX_ = position.x();
    lastY_ = position.y();
    dragMode_ = modeForModifiers(modifiers);
}

// Applies the movement since the last handled position, not since the press. Each mode updates
// path_ itself, because a property written here is not meant to come back through uiUpdated as a
// change.
void SSpatForm::dragStep(const QPoint& position)
{
    const QRect contents = trajectoryFrame->contentsRect();
    // The full contents width stands for 2 units, from -1 to 1: 50 pixels in a width of 200 give
    // 0.5. The vertical factor is negative because pixels count downward, so dragging up raises
    // the value.
    float dx = float(position.x() - lastX_) * 2.0f / float(contents.width());
    float dy = float(position.y() - lastY_) * -2.0f / float(contents.height());
    switch (dragMode_) {
    case MoveDrag: {
        // The step is cut, not the sum, so the origin stops at the edge: 0.9 with a step of 0.3
        // leaves a step of 0.1.
        if (path_.originX_ + dx > 1.0f)
            dx = 1.0f - path_.originX_;
        else if (path_.originX_ + dx < -1.0f)
            dx = -1.0f - path_.originX_;
        if (path_.originY_ + dy > 1.0f)
            dy = 1.0f - path_.originY_;
        else if (path_.originY_ + dy < -1.0f)
            dy = -1.0f - path_.originY_;
        path_.originX_ += dx;
        path_.originY_ += dy;
        pathOriginX_.write(double(path_.originX_));
        pathOriginY_.write(double(path_.originY_));
        break;
    }
    case RotateDrag: {
        // Only vertical movement turns the path. The loops then bring the angle back between
        // -kRotationWrap and kRotationWrap, so repeated dragging cannot make it grow without end.
        double angle = path_.rotation_ + dy * kRotationStep;
        while (angle > kRotationWrap)
            angle -= kRotationWrap;
        while (angle < -kRotationWrap)
            angle += kRotationWrap;
        setRotation(angle);
        pathRotation_.write(angle);
        break;
    }
    case ScaleDrag: {
        // Scaling adds the vertical movement instead of multiplying by it, so equal drags change
        // the scale equally until a limit is reached.
        const double scale = std::clamp(path_.scale_ + dy, kMinimumScale, kMaximumScale);
        path_.scale_ = scale;
        pathScale_.write(scale);
        break;
    }
    default:
        break;
    }
    // The position is stored even when a limit cut the movement, so reversing the pointer takes
    // effect at once.
    trajectoryFrame->update();
    lastX_ = position.x();
    lastY_ = position.y();
}

// Must run during the frame's paint event, since QPainter may not draw on a widget outside one.
// Later parts cover earlier ones: background, origin cross, path, start marker, then the L and R
// boxes.
void SSpatForm::paintTrajectory()
{
    QPainter painter(trajectoryFrame);
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    const QRect contents = trajectoryFrame->contentsRect();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(contents, colours->colour("SchematicBase"));
    const int hw = contents.width() / 2;
    const int hh = contents.height() / 2;

    painter.setPen(colours->colour("SchematicGrid"));
    const int cx = static_cast<int>(hw + path_.originX_ * hw);
    const int cy = static_cast<int>(hh - path_.originY_ * hh);
    painter.drawLine(cx - 4, cy, cx + 4, cy);
    painter.drawLine(cx, cy - 4, cx, cy + 4);

    painter.setRenderHint(QPainter::Antialiasing, true);
    // The curve parameter runs from 0 to the point count, or to 1 with fewer than three points, in
    // about 200 steps whatever the count: 4 points give steps of 0.02.
    const int n = std::max(path_.pointCount() < 3 ? 1 : path_.pointCount(), 1);
    const double step = double(n) / 200.0;
    QPolygonF polygon;
    for (float p = 0.0f; p <= float(n); p = float(double(p) + step)) {
        float x = 0.0f;
        float y = 0.0f;
        path_.pointAt(p, x, y);
        polygon << viewPoint(x, y);
    }
    painter.setPen(colours->colour("SchematicLine"));
    painter.setBrush(Qt::NoBrush);
    // drawPolygon joins the last sample to the first, so the outline closes even if float rounding
    // drops the final sample.
    painter.drawPolygon(polygon, Qt::OddEvenFill);

    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!polygon.isEmpty()) {
        const QPointF first = polygon.front();
        // Marks where the path starts, at parameter 0.
        painter.fillRect(QRect(int(first.x() - 1), int(first.y() - 1), 4, 4),
                         trajectoryFrame->palette().highlight());
    }

    painter.setPen(colours->colour("SchematicBackgroundText"));
    const QFontMetrics metrics(trajectoryFrame->font());
    const QRect l = metrics.boundingRect(QStringLiteral("L"));
    const QRect r = metrics.boundingRect(QStringLiteral("R"));
    // The largest of the four letter measures sets one side for both boxes, so they match in any
    // font.
    const int s = std::max({l.width(), l.height(), r.width(), r.height()}) + 4;
    const int top = contents.bottom() - s - 3;
    const QRect boxes[2] = {QRect(3, top, s, s), QRect(contents.right() - s - 3, top, s, s)};
    const QString letters[2] = {QStringLiteral("L"), QStringLiteral("R")};
    const QRect bounds[2] = {l, r};
    for (int i = 0; i < 2; ++i) {
        painter.fillRect(boxes[i], colours->colour("SchematicBase"));
        painter.drawRect(boxes[i]);
        // drawText takes the baseline, not the top, so the letter is placed up from the box's
        // bottom. A 6-pixel wide letter in a 14-pixel box starts 4 pixels in.
        painter.drawText(boxes[i].left() + (s - bounds[i].width()) / 2,
                         boxes[i].bottom() - (s - bounds[i].height()) / 2, letters[i]);
    }
}
