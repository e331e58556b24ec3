/*
 * Paints preset points as flags with numbered buttons and turns a press on a button into one
 * checked edit. Hit testing gives the button its own part, createButtonDelegate answers that part
 * with a hovering delegate, and the delegate's startDrag calls choosePreset, which returns only
 * after the menu has closed. While trackedItem_ is set, itemsChanged only repaints and
 * paintContents draws that point's button pressed. List data is copied out under the services
 * lock, and the lock's scope ends before a signal is emitted, so connected code runs without it.
 */
#include "Qt/Automation/VLPresetBreakpointEdit.h"

#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLTimelineEditSelectionInteractionDelegates.h"

#include <QtCore/QBitArray>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <memory>

namespace {

constexpr int kToolTipTimeFormat = 7;

// The cast is unchecked, so these actions may serve only this kind of lane; createButtonDelegate
// ensures that by passing itself.
VLPresetBreakpointEdit& presetLane(VLTimelineEditWidgetStdManipBase& lane)
{
    return static_cast<VLPresetBreakpointEdit&>(lane);
}

} // namespace

// ---- The button's hover

void PresetButtonHoverDelegateActions::highlight(VLTimelineEditWidgetStdManipBase& lane, int, int item)
{
    lane.repaintItem(item);
    lane.setCursor(Qt::ArrowCursor);
}

void PresetButtonHoverDelegateActions::unhighlight(VLTimelineEditWidgetStdManipBase& lane, int, int item)
{
    // The list may have shrunk since the item was highlighted, so a stale index is skipped.
    if (item >= 0 && item < lane.itemCount())
        lane.repaintItem(item);
}

void PresetButtonHoverDelegateActions::reset(VLTimelineEditWidgetStdManipBase& lane, int, int)
{
    lane.update();
}

VLWidgetInteractionDelegate*
PresetButtonHoverDelegateActions::startDrag(VLTimelineEditWidgetStdManipBase& lane, QMouseEvent*, int,
                                            int item)
{
    // The hover delegate is tracking while the menu runs; afterwards the
    // lane goes idle.
    presetLane(lane).choosePreset(item);
    // The lane may have been destroyed during the menu, so nothing touches it after choosePreset.
    return nullptr;
}

// ---- The lane

VLPresetBreakpointEdit::VLPresetBreakpointEdit(QWidget* parent)
    : VLDiscreteBreakpointEditT<PresetTimepoints, VLPresetBreakpointEdit>(parent)
{
    // Wide enough for itemRect, which reaches 4 pixels left and 30 right of a point.
    itemLeftExtent_ = 5;
    itemRightExtent_ = 30;
}

VLPresetBreakpointEdit::~VLPresetBreakpointEdit() = default;

// For a point at (100, 50) the button covers columns 104 to 125 and rows 30 to 42. The inner box
// in hitTestItemHandle spells out the same offsets and must change with it.
QRect VLPresetBreakpointEdit::buttonRect(const QPoint& position)
{
    return QRect(position.x() + 4, position.y() - 20, 22, 13);
}

QRect VLPresetBreakpointEdit::itemRect(int index) const
{
    const QPoint p = itemPosition(index);
    return QRect(p + QPoint(-4, -23), p + QPoint(30, 4));
}

void VLPresetBreakpointEdit::itemsChanged()
{
    // The base handling is skipped, not postponed: choosePreset ends with a plain repaint.
    if (trackedItem_ >= 0) {
        update();
        return;
    }
    VLDiscreteBreakpointEditT<PresetTimepoints, VLPresetBreakpointEdit>::itemsChanged();
}

void VLPresetBreakpointEdit::itemChanged(int index)
{
    repaintItem(index);
}

QString VLPresetBreakpointEdit::presetItemText(int number)
{
    QString text;
    // The slot writes through a pointer to this local, so it must be connected directly; with no
    // slot connected the text stays empty.
    emit updatePresetItemText(&text, number);
    return text;
}

QString VLPresetBreakpointEdit::itemTimeText(int index) const
{
    PresetTimepoint p{};
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (list_ == nullptr || index < 0 || index >= list_->pointCount())
            return QString();
        // Copied so that the lock is gone before the signal in presetItemText runs.
        p = list_->point(index);
    }
    return timeToText(p.time, kToolTipTimeFormat) + QLatin1Char('\n') +
           const_cast<VLPresetBreakpointEdit*>(this)->presetItemText(p.value);
}

void VLPresetBreakpointEdit::hitTestItemHandle(int& part, int& item, const QPoint& point,
                                               Qt::KeyboardModifiers) const
{
    // Both boxes are relative to the point with inclusive corners: the outer one matches itemRect,
    // the inner one buttonRect.
    hitTestItemsInTwoBoxes(QRect(QPoint(-4, -23), QPoint(30, 4)), QRect(QPoint(4, -20), QPoint(25, -8)), part,
                           item, point);
}

VLWidgetInteractionDelegate* VLPresetBreakpointEdit::createButtonDelegate(int part, int item)
{
    if (part != HANDLE_INNER_BOX_PART)
        return nullptr;
    return new VLHoveringOverInteractionDelegateT<PresetButtonHoverDelegateActions>(this, part, item);
}

void VLPresetBreakpointEdit::choosePreset(int item)
{
    std::unique_ptr<Modifier> modifier;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (list_ == nullptr || item < 0 || item >= list_->pointCount())
            return;
        // Made before the menu opens, because it holds the start revision that the later check
        // compares against.
        modifier = std::make_unique<Modifier>(*list_, item);
    }
    trackedItem_ = item;
    repaintItem(item);
    emit manipulationInitiated(VL_TIMELINE_MAXIMUM_TIME);

    QMenu menu;
    emit updatePresetMenuActions(&menu);
    // The menu lives on the stack without a parent, so a lane destroyed during exec does not
    // delete it.
    menu_ = &menu;
    // The button's bottom row is 8 above the point, so the menu opens directly below its left
    // edge.
    const QPoint at = mapToGlobal(itemPosition(item) + QPoint(4, -7));
    emit manipulationSuspended();
    // The lane may go while the menu runs its own event loop.
    QPointer<VLPresetBreakpointEdit> alive(this);
    QAction* chosen = menu.exec(at);
    if (alive.isNull())
        return;
    menu_ = nullptr;

    double time = 0.0;
    {
        // The point may have gone during the menu; the time reported is then 0.
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (list_ != nullptr && item < list_->pointCount())
            time = list_->pointTime(item);
    }
    emit manipulationResumed(time);

    bool written = false;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        // Written only into the list the press saw: the engine may have
        // recorded into it, or an undo changed it, while the menu ran.
        const bool unchanged =
            list_ != nullptr && &modifier->list() == list_ && list_->revision() == modifier->startRevision();
        // A choice made on a changed list is dropped and ends as cancelled, just like a dismissed
        // menu.
        if (chosen != nullptr && unchanged) {
            PresetTimepoint p = modifier->point();
            // Whoever fills the menu must store the preset number as the action's data; an action
            // without data would write 0.
            p.value = chosen->data().toInt();
            modifier->setPoint(p);
            modifier->commit();
            written = true;
        } else if (unchanged) {
            if (const AbstractTimepointMemento* before = modifier->memento())
                modifier->list().movePointSilently(modifier->currentIndex(), modifier->originalIndex(),
                                                   *before);
        }
        // Destroyed here so that it still goes under the lock and before the closing signals.
        modifier.reset();
    }
    if (written)
        emit manipulationCompleted();
    else
        emit manipulationCancelled();
    // Cleared last, so that a list change reported during the edit or its closing signals still
    // only repaints.
    trackedItem_ = -1;
    update();
}

void VLPresetBreakpointEdit::drawFlagWithButton(QPainter* painter, double x, double y, int number,
                                                bool hovered, bool pressed, bool available)
{
    // The caller's colours are put back at the end, so paintContents can set them once for all its
    // flags.
    const QPen pen = painter->pen();
    const QBrush brush = painter->brush();
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    drawFlag(painter, x, y, 29);
    const QPoint position(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    QRectF text = buttonRect(position);
    if (hovered) {
        painter->setPen(Qt::NoPen);
        // Radii of 25 exceed half of the 22 by 13 box, so Qt limits them and the button becomes an
        // ellipse.
        painter->setBrush(colours->colour("SchematicFill"));
        painter->drawRoundedRect(text, 25, 25);
        painter->setPen(colours->colour("SchematicLine"));
    } else if (pressed) {
        painter->setPen(colours->colour("ActivatedSchematicLine"));
        painter->setBrush(colours->colour("ActivatedSchematicFill"));
        painter->drawRoundedRect(text, 25, 25);
        text.translate(1, 1);
    }
    if (!available) {
        const QColor line = pen.color();
        const QColor fill = brush.color();
        // Dims the number by moving it towards the fill: on a darker fill a line value of 200
        // drops to 100. It comes after the hover and pressed pens, so it overrides them.
        painter->setPen(fill.value() < line.value() ? line.darker(200) : line.lighter(200));
    }
    painter->drawText(text.toAlignedRect(), Qt::AlignCenter, QString::number(number));
    painter->setPen(pen.color());
    painter->setBrush(QBrush(brush.color()));
}

void VLPresetBreakpointEdit::paintContents(QPaintEvent* event, QPainter* painter)
{
    const QRect exposed = event->rect();
    // A flag extends to the right, so a point up to 29 pixels left of the exposed area can still
    // show in it.
    const double t0 = clampToActiveRange(xToTime(exposed.left() - 29));
    const double t1 = clampToActiveRange(xToTime(exposed.right() + 4));
    const int current = collectPoints(t0, t1, drawn_);
    const VLWidgetInteractionDelegate* delegate = currentDelegate();
    const int part = delegate->part();
    int highlighted = part == ITEM_HANDLE_PART || part == HANDLE_INNER_BOX_PART ? current : -1;
    // While the menu runs the tracked point stays pressed.
    int pressed = -1;
    if (trackedItem_ >= 0) {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (list_ != nullptr && trackedItem_ < list_->pointCount()) {
            const PresetTimepoint tracked = list_->point(trackedItem_);
            for (std::size_t i = 0; i < drawn_.size(); ++i) {
                // Indices into drawn_ differ from list indices, so the tracked point is found by
                // equality.
                if (drawn_[i] == tracked)
                    pressed = static_cast<int>(i);
            }
        }
    }

    paintBaseline(event, painter, exposed.right() + 29);
    if (!isEnabled())
        return;

    QFont font(QStringLiteral("Arial"), 9);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setStyleStrategy(QFont::PreferDefault);
    painter->setFont(font);
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    QBitArray available;
    emit updatePresetAvailableStates(&available);
    const auto isAvailable = [&](int number) {
        // Preset numbers start at 1 and bits at 0, so preset 3 reads bit 2. Numbers beyond the
        // array count as empty, which dims all buttons if no slot answers.
        return number >= 1 && number - 1 < available.size() && available.testBit(number - 1);
    };
    // Stays just under one half: with a baseline of 40, the button's rounding still gives row 40.
    const double y = baselineY() + 0.499;
    // Must be false while tracking, since drawFlagWithButton tests hovered before pressed.
    const bool buttonHovered = part == HANDLE_INNER_BOX_PART && !delegate->isTracking();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(colours->colour("SchematicLine"));
    painter->setBrush(colours->colour("SchematicFill"));
    for (int i = 0; i < static_cast<int>(drawn_.size()); ++i) {
        if (i == highlighted)
            continue;
        const PresetTimepoint& p = drawn_[std::size_t(i)];
        drawFlagWithButton(painter, timeToX(p.time), y, p.value, false, i == pressed, isAvailable(p.value));
    }
    // Drawn last so that it lies on top of overlapping neighbours.
    if (highlighted >= 0) {
        const bool dragging = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING) != 0;
        painter->setPen(colours->colour("SchematicLine"));
        painter->setBrush(
            colours->colour(dragging ? "HighlightedActivatedSchematicFill" : "HoveredSchematicFill"));
        const PresetTimepoint& p = drawn_[std::size_t(highlighted)];
        drawFlagWithButton(painter, timeToX(p.time), y, p.value, buttonHovered, highlighted == pressed,
                           isAvailable(p.value));
    }
}
