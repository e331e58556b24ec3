/*
 * Turns mouse and modifier-key input on one frame into writes to 28 weight properties, and paints
 * the weights there as bars and, in a second frame, the function they add up to. eventFilter()
 * routes the frames' paint, mouse and resize events to the private methods. An edit runs from
 * press() or move() through hitTest() to applyEdit(), which writes the properties; uiUpdated()
 * asks for a repaint once it sees a weight change. Hit testing and painting share the layout set
 * on resize, so they agree on where a column lies. Column c holds the weight of harmonic c + 1, so
 * even columns carry odd harmonics.
 */
#include "Qt/ContraptionEditors/Effects/ShaperForm.h"

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/AppearanceColours.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

Qt::KeyboardModifiers applicationModifiers()
{
    return QApplication::keyboardModifiers();
}

// Shared by all forms, not kept per form; null passed to setModifiersSource() brings the
// application's own keys back.
ShaperForm::ModifiersSource modifiersSource = applicationModifiers;

int modeForModifiers(Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // The pair is tested before the single keys, or Ctrl+Shift would already return as plain Ctrl.
    if (ctrl && shift)
        return ShaperForm::AllHarmonics;
    if (ctrl)
        return ShaperForm::EvenHarmonics;
    if (shift)
        return ShaperForm::OddHarmonics;
    return ShaperForm::OneHarmonic;
}

} // namespace

void ShaperForm::setModifiersSource(ModifiersSource source)
{
    modifiersSource = source != nullptr ? source : applicationModifiers;
}

ShaperForm::ShaperForm(QWidget* parent, ContraptionView* view) : VLContraptionUiContentWidgetT(parent, view)
{
    weights_.reserve(kWeightCount);
    // The properties count from 1 and the vector from 0: weights_[0] follows "Weight_1" and
    // weights_[27] follows "Weight_28".
    for (int k = 1; k <= kWeightCount; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "Weight_%d", k);
        weights_.emplace_back(contraption().propertyTable().rep().findProperty(name));
    }
    // With this attribute Qt does not clear the frames before a paint, so paintWeights() and
    // paintCurve() must fill the whole contents rectangle themselves.
    harmonicWeightingsFrame->setAttribute(Qt::WA_OpaquePaintEvent);
    shapingFunctionFrame->setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, and the highlight could not
    // follow a hovering pointer.
    harmonicWeightingsFrame->setMouseTracking(true);
    harmonicWeightingsFrame->installEventFilter(this);
    shapingFunctionFrame->installEventFilter(this);
}

ShaperForm::~ShaperForm() = default;

void ShaperForm::uiUpdated()
{
    bool moved = false;
    // changed() stands left of the || so that it is called for each weight; the other way round,
    // the first change found would skip the rest.
    for (auto& weight : weights_)
        moved = weight.changed() || moved;
    if (moved) {
        curveValid_ = false;
        harmonicWeightingsFrame->update();
        shapingFunctionFrame->update();
    }
}

bool ShaperForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == shapingFunctionFrame && event->type() == QEvent::Paint)
        paintCurve();
    if (watched == harmonicWeightingsFrame) {
        switch (event->type()) {
        case QEvent::Paint:
            paintWeights();
            break;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            press(mouse->position().toPoint(), mouse->button());
            break;
        }
        case QEvent::MouseButtonRelease:
            // Only the left button starts a drag, so letting go of another one leaves the drag
            // running.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                dragging_ = false;
            break;
        case QEvent::MouseMove:
            move(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::Enter:
            updateEditMode();
            // Pressing Ctrl or Shift over a resting mouse brings no mouse event, so a timer reads
            // the keys while the pointer is over the frame. The test for 0 keeps a repeated Enter
            // from starting a second timer and losing the first one's id.
            if (timerId_ == 0)
                timerId_ = startTimer(kModeTimerMs);
            break;
        case QEvent::Leave:
            leave();
            break;
        case QEvent::Resize:
            layoutWeights(static_cast<QResizeEvent*>(event)->size());
            break;
        default:
            break;
        }
    }
    return VLContraptionEditorContentWidget::eventFilter(watched, event);
}

void ShaperForm::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timerId_)
        updateEditMode();
    else
        VLContraptionUiContentWidgetT::timerEvent(event);
}

void ShaperForm::layoutWeights(const QSize& size)
{
    // Polishing applies the style's font first, so the digits measured below have the size they
    // are drawn with.
    harmonicWeightingsFrame->ensurePolished();
    const int w = size.width();
    // Dividing by 30 leaves about one column's width free on each side of the 28: a width of 300
    // gives columns of 10 and a margin of 10. The minimum of 1 keeps hitTest() from dividing by
    // zero.
    columnWidth_ = std::max(w / 30, 1);
    halfWidth_ = columnWidth_ / 2;
    margin_ = (w - kWeightCount * columnWidth_) / 2;
    const QRect digits = QFontMetrics(harmonicWeightingsFrame->font()).boundingRect(QStringLiteral("99"));
    axisY_ = size.height() - 3 - (digits.bottom() - digits.top());
}

void ShaperForm::updateEditMode()
{
    const int mode = modeForModifiers(modifiersSource());
    // The mode changes only while the pointer is inside the frame, so a drag carried past the edge
    // keeps the mode it had there.
    if (mode != editMode_ && harmonicWeightingsFrame->contentsRect().contains(hover_)) {
        editMode_ = mode;
        harmonicWeightingsFrame->update();
    }
}

std::pair<float, int> ShaperForm::hitTest(const QPoint& position) const
{
    // The clamps let a drag beyond the bars go on editing the outermost column. With the even
    // harmonics the range is 1 to 27, with the odd ones 0 to 26, so both ends are columns of the
    // edited kind.
    int column = (position.x() - margin_) / columnWidth_;
    if (editMode_ == EvenHarmonics)
        column = std::clamp(column, 1, kWeightCount - 1);
    else if (editMode_ == OddHarmonics)
        column = std::clamp(column, 0, kWeightCount - 2);
    else
        column = std::clamp(column, 0, kWeightCount - 1);
    // The scale runs from 0 on the axis to 1 at margin_, which serves as the top distance too.
    // With the axis at 100 and a margin of 10, y = 55 gives 45 / 90 = 0.5.
    const float value = float(axisY_ - position.y()) / float(std::max(axisY_ - margin_, 1));
    return {std::clamp(value, 0.0f, 1.0f), column};
}

void ShaperForm::press(const QPoint& position, Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    dragging_ = true;
    // The order matters: updateEditMode() tests hover_, and hitTest() clamps by the mode. With the
    // anchor on the pressed column, the first applyEdit() has no distance to span and writes at
    // most that column.
    hover_ = position;
    updateEditMode();
    anchor_ = hitTest(position).second;
    applyEdit(position);
}

void ShaperForm::move(const QPoint& position)
{
    hover_ = position;
    updateEditMode();
    if (!dragging_)
        harmonicWeightingsFrame->update();
    else
        applyEdit(position);
}

void ShaperForm::leave()
{
    // This point lies outside the frame, so no column counts as hovered and updateEditMode()
    // cannot set a mode until the pointer is back.
    hover_ = QPoint(-1, -1);
    if (editMode_ != NoEdit)
        editMode_ = NoEdit;
    harmonicWeightingsFrame->update();
    if (timerId_ != 0) {
        killTimer(timerId_);
        timerId_ = 0;
    }
}

void ShaperForm::applyEdit(const QPoint& position)
{
    const auto [value, column] = hitTest(position);
    // One lock round the edit's writes: a block hears all of a line or none.
    contraption().lockPatch();
    switch (editMode_) {
    case OneHarmonic:
        // The anchor's weight is written, not that of the column under the pointer, so moving
        // sideways in a drag cannot spill into neighbouring harmonics.
        weights_[std::size_t(anchor_)].ref().set(double(value));
        break;
    case EvenHarmonics:
        // Over a column of the other parity nothing is written and the anchor stays, so the next
        // matching column is joined to the last one edited.
        if (column % 2 == 1) {
            writeLine(column, value, 2);
            anchor_ = column;
        }
        break;
    case OddHarmonics:
        if (column % 2 == 0) {
            writeLine(column, value, 2);
            anchor_ = column;
        }
        break;
    case AllHarmonics:
        writeLine(column, value, 1);
        anchor_ = column;
        break;
    default:
        break;
    }
    unlockPatch();
    updateUi();
}

void ShaperForm::writeLine(int column, float value, int step)
{
    // Neighbouring columns have nothing between them to fill, and this also keeps a zero distance
    // out of the division below.
    if (std::abs(column - anchor_) <= 1) {
        weights_[std::size_t(column)].ref().set(double(value));
        return;
    }
    // A fast drag skips columns, so the gap is filled from the new column back towards the anchor,
    // which is not rewritten. From anchor 2 at 0.2 to column 6 at 1.0 the slope is -0.2: step 1
    // writes 1.0, 0.8, 0.6 and 0.4 to columns 6, 5, 4 and 3, and step 2 writes only columns 6 and
    // 4.
    const double slope = (weights_[std::size_t(anchor_)].value() - value) / double(column - anchor_);
    const int direction = anchor_ > column ? step : -step;
    for (int i = column; direction > 0 ? i < anchor_ : i > anchor_; i += direction)
        weights_[std::size_t(i)].ref().set(value + double(column - i) * slope);
}

bool ShaperForm::insideBars(const QPoint& position) const
{
    // Unlike hitTest(), which clamps to the nearest column, this tells whether the pointer is
    // really over the bars. The right edge is exclusive because it would already be column 28.
    return position.y() >= 1 && position.y() <= axisY_ && position.x() >= margin_ &&
           position.x() < margin_ + kWeightCount * columnWidth_;
}

void ShaperForm::paintWeights()
{
    QPainter painter(harmonicWeightingsFrame);
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(harmonicWeightingsFrame->contentsRect(), colours->colour("SchematicBase"));
    QPen pen = painter.pen();
    pen.setWidth(2 * halfWidth_);
    // A flat cap ends the stroke exactly at the axis and the scale top; a square one would reach
    // past both by half the pen's width.
    pen.setCapStyle(Qt::FlatCap);
    const int hovered = hitTest(hover_).second;
    auto highlight = [&](int column, QRgb colour) {
        pen.setColor(QColor::fromRgb(colour));
        painter.setPen(pen);
        painter.drawLine(columnCentre(column), axisY_, columnCentre(column), margin_);
    };
    int label = -1;
    const bool hoverInside = insideBars(hover_);
    if (editMode_ == OneHarmonic) {
        // During a drag the highlight stays on the anchor, the column being written, wherever the
        // pointer goes.
        const int column = dragging_ ? anchor_ : (hoverInside ? hovered : -1);
        if (column >= 0) {
            highlight(column, column % 2 == 0 ? kOddHighlight : kEvenHighlight);
            label = column;
        }
    } else {
        if (editMode_ == OddHarmonics || editMode_ == AllHarmonics)
            for (int c = 0; c < kWeightCount; c += 2)
                highlight(c, kOddHighlight);
        if (editMode_ == EvenHarmonics || editMode_ == AllHarmonics)
            for (int c = 1; c < kWeightCount; c += 2)
                highlight(c, kEvenHighlight);
        label = dragging_ ? anchor_ : (hoverInside ? hovered : -1);
    }
    if (label >= 0) {
        painter.setPen(colours->colour("SchematicLine"));
        const QString text = QString::number(label);
        const QFontMetrics metrics(harmonicWeightingsFrame->font());
        const QRect bounds = metrics.boundingRect(text);
        painter.drawText(columnCentre(label) - metrics.horizontalAdvance(text) / 2,
                         axisY_ + (bounds.bottom() - bounds.top()), text);
    }
    pen.setWidth(halfWidth_);
    for (int parity = 0; parity < 2; ++parity) {
        pen.setColor(QColor::fromRgb(parity == 0 ? kOddBar : kEvenBar));
        painter.setPen(pen);
        for (int c = parity; c < kWeightCount; c += 2) {
            const float weight = float(weights_[std::size_t(c)].value());
            // The inverse of hitTest()'s scale: with the axis at 100 and a margin of 10, a weight
            // of 0.5 ends at y = 55. A bar that rounds to no height is not drawn.
            const int y = static_cast<int>(float(axisY_) - float(axisY_ - margin_) * weight);
            if (y != axisY_)
                painter.drawLine(columnCentre(c), axisY_, columnCentre(c), y);
        }
    }
    // Drawn last so that the axis lies over the feet of the bars.
    QPen axis(colours->colour("SchematicLine"));
    axis.setWidth(1);
    painter.setPen(axis);
    painter.drawLine(margin_, axisY_, margin_ + kWeightCount * columnWidth_, axisY_);
}

void ShaperForm::validateCurve()
{
    if (curveValid_)
        return;
    // One sample for each pixel from x0 to x1 in paintCurve(), whose borders take the other 8. At
    // least 2 samples keep half from being zero.
    const int n = std::max(shapingFunctionFrame->contentsRect().width() - 8, 2);
    curve_.assign(std::size_t(n), 0.0f);
    const int half = n / 2;
    float largest = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float x = float(i - half) / float(half);
        float y = x * float(weights_[0].value());
        float previous = 1.0f;
        float current = x;
        for (int k = 2; k <= kWeightCount; ++k) {
            // The Chebyshev recurrence, T(k) = 2x T(k-1) - T(k-2). T(k) turns a full-scale cosine
            // into its k-th harmonic, which is why each weight controls one harmonic. At x = 0.5
            // the terms run 0.5, -0.5, -1.
            const float next = 2.0f * x * current - previous;
            previous = current;
            current = next;
            y += current * float(weights_[std::size_t(k - 1)].value());
        }
        curve_[std::size_t(i)] = y;
        largest = std::max(largest, std::fabs(y));
    }
    // The largest excursion is scaled to touch 0 or 1, with zero output at 0.5. When all weights
    // are zero the scale stays 1 and the curve is a flat line at 0.5.
    const float scale = largest > 0.0f ? 1.0f / largest : 1.0f;
    for (float& value : curve_)
        value = (value * scale + 1.0f) * 0.5f;
    curveValid_ = true;
}

void ShaperForm::paintCurve()
{
    validateCurve();
    QPainter painter(shapingFunctionFrame);
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    const QRect contents = shapingFunctionFrame->contentsRect();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(contents, colours->colour("NonActiveSchematicBase"));
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int x0 = contents.left() + 5;
    const int x1 = contents.right() - 3;
    const int w = x1 - x0;
    const int y0 = contents.top() + 5;
    const int y1 = contents.bottom() - 3;
    const int h = y1 - y0;
    const QColor grid = colours->colour("SchematicGrid");
    painter.fillRect(QRect(QPoint(contents.left(), y1), QPoint(contents.right(), contents.bottom())), grid);
    painter.fillRect(QRect(QPoint(x1, contents.top()), QPoint(contents.right(), contents.bottom())), grid);
    painter.fillRect(QRect(QPoint(contents.left(), contents.top()), QPoint(contents.right(), y0 - 1)), grid);
    painter.fillRect(QRect(QPoint(contents.left(), contents.top()), QPoint(x0 - 1, contents.bottom())), grid);
    painter.fillRect(QRect(x0 + w / 2, contents.top(), 1, contents.height()), grid);
    painter.fillRect(QRect(x0, y0 + h / 2, w, 1), grid);
    // Screen y grows downwards, so a value of 1 is drawn at y0 and 0 at y1.
    QPolygonF line;
    for (std::size_t i = 0; i < curve_.size(); ++i)
        line << QPointF(x0 + double(i), y1 - double(curve_[i]) * h);
    painter.setPen(colours->colour("SchematicLine"));
    painter.drawPolyline(line);
}
