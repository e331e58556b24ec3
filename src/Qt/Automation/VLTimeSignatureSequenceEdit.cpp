/*
 * Shows and edits the time-signature changes of a timeline. A change can be dragged, or a new one
 * put on the middle line, and allowedTimeSignatureChangeTime snaps it to a whole pulse of an
 * earlier signature. A press on a label, or on the first change's line, opens a menu instead:
 * openPopup holds the change in popupModifier_ and popupItemIndex_ until a choice commits it or a
 * cancel, a plain close or a change of the items lets it go. The list is read and written under
 * the breakpoints services lock, mostly by copying what is needed and drawing or measuring after
 * its release.
 */
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLBreakpointInteractionDelegates.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditSelectionInteractionDelegates.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"
#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/VLQtFindVLMainWindow.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// ---- Where a change may stand

double allowedTimeSignatureChangeTime(std::span<const TimeSignatureTimepoint> points, double x, int leaveOut)
{
    // Each change except leaveOut offers one candidate, the whole pulse after it that is nearest
    // to x but still before its follower, and the nearest candidate wins. With changes at 0 and
    // 48, pulses of 24 and x = 55, the first is held to 24 (distance 31) and the second offers 72
    // (distance 17), so 72 is returned.
    const int count = static_cast<int>(points.size());
    bool resultFound = false;
    double best = 0.0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i) {
        if (i == leaveOut || !points[std::size_t(i)].value)
            continue;
        const double c = points[std::size_t(i)].time;
        const double p = points[std::size_t(i)].value->basicPulseTicks();
        // Written negated so that a NaN pulse is skipped along with zero and negative ones, none
        // of which could be divided by below.
        if (!(p > 0.0))
            continue;
        int next = i + 1;
        // The change being dragged must not limit its predecessor, or it could not be moved later
        // than its own old place.
        if (next == leaveOut)
            ++next;
        // An x before the change, or within one pulse of it, still gives the first pulse: a
        // candidate never falls on the change itself.
        double k = (x - c > p) ? std::round((x - c) / p) : 1.0;
        if (next < count) {
            // The last k whose time lies strictly before the next change.
            const double n = points[std::size_t(next)].time;
            // For a follower 48 ticks on and a pulse of 24 this is ceil(2) - 1 = 1; for one 50
            // ticks on it is ceil(2.08) - 1 = 2, since 48 still lies before 50.
            double largest = std::ceil((n - c) / p) - 1.0;
            // Past 2^53 pulses a step of one is lost in rounding: step down
            // to the next smaller double instead, so that the search ends.
            while (largest >= 1.0 && c + largest * p >= n)
                largest = largest - 1.0 < largest ? largest - 1.0 : std::nextafter(largest, 0.0);
            k = std::min(k, largest);
        }
        // The follower is at most one pulse away, so there is no room between the two.
        if (k < 1.0)
            continue;
        const double candidate = c + k * p;
        const double distance = std::abs(candidate - x);
        // Later changes come later in the list: on a tie, theirs wins.
        if (distance <= bestDistance) {
            best = candidate;
            bestDistance = distance;
            resultFound = true;
        }
    }
    // The last change has no follower to limit it, so a candidate is found whenever that change
    // has a value and a positive pulse. Callers must pass a list with at least one usable change
    // besides leaveOut; otherwise the result stays 0.
    VL_ASSERT_MSG(resultFound, "resultFound");
    return best;
}

// ---- The drag

void TimeSignatureDragInfo::update(QPoint& point, QMouseEvent*)
{
    VLTimeSignatureSequenceEdit* lane = edit();
    const double x = point.x() + grabOffset().x();
    double t = 0.0;
    {
        VLExtendedBreakpointsServicesLocker locker(lane->extendedBreakpointsServices());
        // Leaving out the dragged change measures its place from the other changes' pulses and not
        // from its own.
        t = allowedTimeSignatureChangeTime(lane->timeSignatureTimepoints()->points(), lane->xToTime(x),
                                           itemIndex());
    }
    t = std::clamp(t, minimumTime(), maximumTime());
    // The preview gets the unsnapped pixel, so it follows the mouse smoothly while the point
    // itself jumps from pulse to pulse.
    lane->setDragPreviewX(x);
    lane->itemChanged(itemIndex());
    const TimeSignatureTimepoint before = currentPoint();
    // Only the time is written and the signature is kept. When the write is refused, the
    // manipulation keeps its last reported time.
    if (!writePoint(TimeSignatureTimepoint{t, before.value}))
        return;
    lane->updateManipulation(itemIndex(), t);
    lane->repaintPreview();
}

// ---- Delegates of the label

namespace {

VLTimeSignatureSequenceEdit& signatureLane(VLTimelineEditWidgetStdManipBase& lane)
{
    // The cast holds because the delegates that use these actions are created in
    // VLTimeSignatureSequenceEdit::createDelegateForPart, which passes its own lane.
    return static_cast<VLTimeSignatureSequenceEdit&>(lane);
}

// Over a change's label (or the first change's line): a press opens the
// change's signature menu.
struct TimeSignatureButtonHoverDelegateActions
{
    static constexpr bool emitsDoubleClick = false;
    static void highlight(VLTimelineEditWidgetStdManipBase& lane, int, int item)
    {
        lane.repaintItem(item);
        lane.setCursor(Qt::ArrowCursor);
    }
    static void unhighlight(VLTimelineEditWidgetStdManipBase& lane, int, int item)
    {
        // The item may have gone from the list since it was highlighted, so its index is checked
        // first.
        if (item >= 0 && item < lane.itemCount())
            lane.repaintItem(item);
    }
    static void reset(VLTimelineEditWidgetStdManipBase& lane, int, int) { lane.update(); }
    static VLWidgetInteractionDelegate* startDrag(VLTimelineEditWidgetStdManipBase& lane, QMouseEvent*, int,
                                                  int item)
    {
        // The press starts no drag: the delegate that openPopup returns takes over while the menu
        // shows.
        return signatureLane(lane).openPopup(item);
    }
};

// Current while the signature menu shows.
class TimeSignatureEditPopupMenuVisibleIdleDelegate
    : public VLIdleInteractionDelegate<VLTimeSignatureSequenceEdit>
{
public:
    explicit TimeSignatureEditPopupMenuVisibleIdleDelegate(VLTimeSignatureSequenceEdit* lane)
        : VLIdleInteractionDelegate<VLTimeSignatureSequenceEdit>(lane), lane_(lane)
    {
    }

    VLWidgetInteractionDelegate* cancelRequested() override
    {
        // The change gets its old value back before the lane returns to an idle delegate.
        lane_->abandonPopupWithRevert();
        return lane_->createDelegateForPart(NO_PART, INVALID_ITEM_INDEX);
    }
    VLWidgetInteractionDelegate* interrupted() override { return cancelRequested(); }
    VLWidgetInteractionDelegate* itemsChanged() override
    {
        // The list has changed under the menu, so the popup is dropped without writing the
        // remembered point back over it.
        lane_->dropPopup();
        return lane_->createDelegateForPart(NO_PART, INVALID_ITEM_INDEX);
    }

private:
    VLTimeSignatureSequenceEdit* lane_;
};

QColor faded(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

} // namespace

// ---- The lane

VLTimeSignatureSequenceEdit::VLTimeSignatureSequenceEdit(QWidget* parent)
    : VLTimelineEditWidgetStdManipBase(parent)
{
    setMinimumHeight(25);
    setMouseTracking(true);
    itemLeftExtent_ = 7;
    itemRightExtent_ = 3;
}

VLTimeSignatureSequenceEdit::~VLTimeSignatureSequenceEdit() = default;

void VLTimeSignatureSequenceEdit::setTimepoints(TimeSignatureTimepoints* list)
{
    // Null is allowed: the hit tests then find nothing, and a paint shows just the background and
    // the middle line.
    list_ = list;
    update();
}

int VLTimeSignatureSequenceEdit::middleLine() const
{
    // Half of the height between the margins, measured from the top margin: with margins of 4 and
    // a contents height of 40 this is 4 + 32 / 2 = 20.
    return topMargin() + (contentsRect().height() - topMargin() - bottomMargin()) / 2;
}

QFont VLTimeSignatureSequenceEdit::labelFont() const
{
    // The labels' face is fixed so that their width, which the hit test
    // uses, does not follow the desktop's font.
    QFont font(QStringLiteral("Liberation Sans"));
    // A label is two rows of text, so each gets half of the height between the margins. Qt needs a
    // pixel size above zero, hence the lower bound for a very low lane.
    font.setPixelSize(std::max(1, (contentsRect().height() - topMargin() - bottomMargin()) / 2));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

int VLTimeSignatureSequenceEdit::labelWidth(const TimeSignature& signature) const
{
    const QFontMetrics metrics(labelFont());
    const int numerator = metrics.horizontalAdvance(QString::fromStdString(signature.numeratorText()));
    const int denominator = metrics.horizontalAdvance(QString::fromStdString(signature.denominatorText()));
    // The wider of the two rows decides, and the added space is the gap between the change's line
    // and the text.
    return std::max(numerator, denominator) + metrics.horizontalAdvance(QLatin1Char(' '));
}

double VLTimeSignatureSequenceEdit::pointTime(int index) const
{
    // Takes the lock itself, and the callers here call it outside their own locked blocks. An
    // index that is out of range gives 0.
    VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
    if (list_ == nullptr || index < 0 || index >= list_->pointCount())
        return 0.0;
    return list_->point(index).time;
}

void VLTimeSignatureSequenceEdit::repaintPreview()
{
    const int x = static_cast<int>(dragPreviewX_);
    // The preview's label is not measured here; 64 pixels to the right are allowed for it.
    repaintXSpan(x - itemLeftExtent_, x + itemRightExtent_ + 64);
}

// ---- Geometry and hit tests

QPoint VLTimeSignatureSequenceEdit::itemPosition(int index) const
{
    return QPoint(static_cast<int>(std::lround(timeToX(pointTime(index)))), middleLine());
}

QRect VLTimeSignatureSequenceEdit::itemRect(int index) const
{
    const QPoint p = itemPosition(index);
    return QRect(p - QPoint(21, 21), p + QPoint(21, 21));
}

int VLTimeSignatureSequenceEdit::itemRightExtent(int index) const
{
    TimeSignatureRef signature;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (list_ == nullptr || index < 0 || index >= list_->pointCount())
            return itemRightExtent_;
        // Only the reference is copied under the lock; the text is measured after its release,
        // with the reference keeping the signature alive.
        signature = list_->point(index).value;
    }
    if (!signature)
        return itemRightExtent_;
    return labelWidth(*signature) + 3 + 3;
}

void VLTimeSignatureSequenceEdit::valueAreaExtent(int& top, int& bottom) const
{
    top = topMargin();
    // The bottom is exclusive: the last row of the area is bottom - 1, as drawPlaybackCursor uses
    // it.
    bottom = height() - bottomMargin();
}

void VLTimeSignatureSequenceEdit::hitTestItemHandle(int& part, int& item, const QPoint& point,
                                                    Qt::KeyboardModifiers) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    if (list_ == nullptr)
        return;
    int top = 0;
    int bottom = 0;
    valueAreaExtent(top, bottom);
    const int half = (bottom - top) / 2;
    const int middle = middleLine();
    if (std::abs(point.y() - middle) > half)
        return;
    // Searched from the last change back, so that where a label reaches over the next change's
    // line the later change is hit.
    for (int i = itemCount() - 1; i >= 0; --i) {
        const int x = itemPosition(i).x();
        if (point.x() >= x - 2 && point.x() <= x + itemRightExtent(i) - 1) {
            item = i;
            // The line's own zone runs from 2 pixels left of it to 3 right, and the label takes
            // the rest. For a change at 100 with an extent of 30, 98 to 103 is the handle and 104
            // to 129 the label.
            part = point.x() - x >= 4 ? LABEL_PART : ITEM_HANDLE_PART;
            return;
        }
    }
}

void VLTimeSignatureSequenceEdit::hitTest(int& part, int& item, const QPoint& point,
                                          Qt::KeyboardModifiers) const
{
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    // The line can be grabbed up to 4 pixels above or below it. The item reported is the change
    // before the point, which names the segment that starts there.
    if (list_ != nullptr && std::abs(point.y() - middleLine()) < 5) {
        part = VALUE_LINE_PART;
        item = itemIndexBeforeX(point);
    }
}

VLWidgetInteractionDelegate* VLTimeSignatureSequenceEdit::createDelegateForPart(int part, int item)
{
    // The part decides what a later press does: a label opens the menu, a movable handle starts a
    // drag, and the middle line inserts a change.
    switch (part) {
    case SELECTION_AREA_PART:
        return new VLHoveringOverInteractionDelegateT<SelectionAreaHoverDelegateActions>(this, part, item);
    case ITEM_HANDLE_PART:
        // The first change does not move: its line opens its menu.
        if (item == 0)
            return new VLHoveringOverInteractionDelegateT<TimeSignatureButtonHoverDelegateActions>(this, part,
                                                                                                   item);
        return new VLHoveringOverInteractionDelegateT<HandleHoverDelegateActions>(this, part, item);
    case VALUE_LINE_PART:
        return new VLHoveringOverInteractionDelegateT<LineHoverDelegateActions>(this, part, item);
    case LABEL_PART:
        return new VLHoveringOverInteractionDelegateT<TimeSignatureButtonHoverDelegateActions>(this, part,
                                                                                               item);
    default:
        VL_ASSERT_MSG(part == NO_PART, "part == NO_PART");
        return new VLIdleInteractionDelegate<VLTimeSignatureSequenceEdit>(this);
    }
}

// ---- Drags

void VLTimeSignatureSequenceEdit::completeManipulation(int index)
{
    // The preview may stand off the snapped place when the button is released, so both places are
    // repainted.
    repaintPreview();
    repaintItem(index);
    emit manipulationCompleted();
}

VLBreakpointDragInfo* VLTimeSignatureSequenceEdit::createItemDragInfo(int, int item, const QPoint& point,
                                                                      Qt::KeyboardModifiers)
{
    // Read before the block below, since itemPosition takes the lock itself.
    const QPoint position = itemPosition(item);
    std::unique_ptr<TimeSignatureTimepoints::TimepointModifier> modifier;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (list_ == nullptr || item < 0 || item >= list_->pointCount())
            return nullptr;
        modifier = std::make_unique<TimeSignatureTimepoints::TimepointModifier>(*list_, item);
    }
    dragPreviewX_ = position.x();
    // The offset keeps the line at its distance from the mouse: pressed at 103 with the change at
    // 100 it is -3, which the drag adds to each later mouse x.
    return new TimeSignatureDragInfo(QPointF(position - point), point, item, this, std::move(modifier));
}

VLBreakpointDragInfo* VLTimeSignatureSequenceEdit::createNewItemDragInfo(int& dragPart, int, int,
                                                                         const QPoint& point,
                                                                         Qt::KeyboardModifiers)
{
    std::unique_ptr<TimeSignatureTimepoints::TimepointModifier> modifier;
    int index = 0;
    double time = 0.0;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        // With -1 no change is left out, as the new one is not in the list yet.
        time = allowedTimeSignatureChangeTime(list_->points(), xToTime(point.x()), -1);
        modifier = std::make_unique<TimeSignatureTimepoints::TimepointModifier>(*list_, time);
        // The modifier decides where in the list the new change belongs, so the index is asked of
        // it and not worked out here.
        index = modifier->currentIndex();
    }
    // From here on the new change is dragged by its handle, like an existing one.
    dragPart = ITEM_HANDLE_PART;
    const QPoint position(static_cast<int>(std::lround(timeToX(time))), middleLine());
    dragPreviewX_ = position.x();
    // The snapped place can lie away from the press. If it is at 110 and the press at 100, the
    // offset of 10 keeps the change there until the mouse moves.
    return new TimeSignatureDragInfo(QPointF(position - point), point, index, this, std::move(modifier));
}

// ---- The signature menu

VLWidgetInteractionDelegate* VLTimeSignatureSequenceEdit::openPopup(int item)
{
    // The menu is made once, owned by the lane, and refilled at each opening, so its signals are
    // connected just once.
    if (popupMenu_ == nullptr) {
        popupMenu_ = new QMenu(this);
        connect(popupMenu_, &QMenu::triggered, this,
                &VLTimeSignatureSequenceEdit::timeSignaturesPopupMenuTriggered);
        connect(popupMenu_, &QMenu::aboutToHide, this,
                &VLTimeSignatureSequenceEdit::timeSignaturesPopupMenuAboutToHide);
    }
    // Hidden before the new index is stored, so that the slot for a closing menu cannot end the
    // popup that is being opened.
    popupMenu_->hide();
    popupItemIndex_ = item;
    TimeSignatureRef current;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        // The modifier remembers the point as it was; abandonPopupWithRevert takes its memento to
        // put that back.
        popupModifier_ = std::make_unique<TimeSignatureTimepoints::TimepointModifier>(*list_, item);
        current = list_->point(item).value;
    }
    repaintItem(item);
    emit manipulationInitiated(VL_TIMELINE_MAXIMUM_TIME);
    TimeSignaturePool* pool = list_->persistenceContext().pool;
    if (pool != nullptr) {
        fillTimeSignatureMenu(*pool, popupMenu_, current);
    } else {
        popupMenu_->clear();
    }
    // Until a dialog is installed "Other..." could only be cancelled.
    const QList<QAction*> actions = popupMenu_->actions();
    // An entry without a signature in its data is the one that leads to the dialog.
    if (!actions.isEmpty() && variantToPointer(actions.back()->data()) == nullptr)
        actions.back()->setEnabled(timeSignatureDialogInstalled());
    // The manipulation rests while the menu is open; the revert, the plain close and the choice
    // emit manipulationResumed before they end it.
    emit manipulationSuspended();
    clearToolTip();
    // popup() returns at once, unlike exec(), so the delegate returned below is current while the
    // menu is open.
    popupMenu_->popup(mapToGlobal(itemPosition(item) + QPoint(4, -7)));
    return new TimeSignatureEditPopupMenuVisibleIdleDelegate(this);
}

void VLTimeSignatureSequenceEdit::abandonPopupWithRevert()
{
    // Without an open popup there is nothing to revert, so a second call does no harm.
    if (popupItemIndex_ < 0)
        return;
    const int item = popupItemIndex_;
    // Cleared first, so that the menu's hide does not drop the popup.
    popupItemIndex_ = -1;
    if (popupMenu_ != nullptr)
        popupMenu_->hide();
    emit manipulationResumed(pointTime(item));
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        if (popupModifier_ != nullptr) {
            AbstractTimepointList& list = popupModifier_->list();
            if (const AbstractTimepointMemento* before = popupModifier_->memento())
                list.movePointSilently(popupModifier_->currentIndex(), popupModifier_->originalIndex(),
                                       *before);
            popupModifier_.reset();
        }
    }
    emit manipulationCancelled();
    if (item < itemCount())
        repaintItem(item);
}

void VLTimeSignatureSequenceEdit::dropPopup()
{
    // Unlike abandonPopupWithRevert this writes nothing to the list and emits no manipulation
    // signal.
    if (popupItemIndex_ < 0)
        return;
    popupItemIndex_ = -1;
    popupModifier_.reset();
    if (popupMenu_ != nullptr)
        popupMenu_->hide();
    update();
}

void VLTimeSignatureSequenceEdit::timeSignaturesPopupMenuAboutToHide()
{
    // When an entry is chosen, Qt hides the menu before it emits triggered. The index and the
    // modifier must outlive that hide, because timeSignaturesPopupMenuTriggered needs both.
    if (popupItemIndex_ < 0 || popupMenu_->activeAction() != nullptr)
        return;
    const int item = popupItemIndex_;
    popupItemIndex_ = -1;
    popupMenu_->hide();
    emit manipulationResumed(pointTime(item));
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        // The open menu has changed nothing in the point, so dropping the modifier is enough and
        // no old value need be written.
        popupModifier_.reset();
    }
    emit manipulationCancelled();
}

void VLTimeSignatureSequenceEdit::timeSignaturesPopupMenuTriggered(QAction* action)
{
    if (popupItemIndex_ < 0 || popupModifier_ == nullptr)
        return;
    const int item = popupItemIndex_;
    // Each signature entry carries a pointer to its signature; a null pointer stands for the entry
    // that opens the dialog.
    auto* chosen = static_cast<const TimeSignature*>(variantToPointer(action->data()));
    TimeSignatureRef signature(chosen);
    if (chosen == nullptr) {
        TimeSignatureRef current;
        {
            // The dialog starts from the signature the change has now, copied under the lock,
            // which is released before the dialog runs.
            VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
            current = popupModifier_->point().value;
        }
        QWidget* parent = VLQtFindVLMainWindowIfAny(this);
        signature = execTimeSignatureDialog(parent != nullptr ? parent : window(), current);
        // The dialog ran its own event loop: the popup may be gone.
        if (popupItemIndex_ < 0 || popupModifier_ == nullptr) {
            cancelManipulation();
            return;
        }
        // An empty result means the dialog was cancelled: the change keeps its old signature.
        if (!signature) {
            abandonPopupWithRevert();
            cancelManipulation();
            return;
        }
    }
    emit manipulationResumed(pointTime(item));
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        // The time is taken over from the point and just the signature is replaced.
        const TimeSignatureTimepoint point = popupModifier_->point();
        popupModifier_->setPoint(TimeSignatureTimepoint{point.time, signature});
        popupModifier_->commit();
        popupModifier_.reset();
    }
    emit manipulationCompleted();
    if (item < itemCount())
        repaintItem(item);
    // Cleared before cancelManipulation, so that a cancel which reaches the menu's delegate finds
    // no popup and does not revert the choice just committed.
    popupItemIndex_ = -1;
    cancelManipulation();
}

// ---- Paint

void VLTimeSignatureSequenceEdit::drawPlaybackCursor(QPainter* painter)
{
    int top = 0;
    int bottom = 0;
    valueAreaExtent(top, bottom);
    painter->setPen(palette().color(QPalette::Text));
    painter->drawLine(playbackCursorX(), top, playbackCursorX(), bottom - 1);
}

void VLTimeSignatureSequenceEdit::paintContents(QPaintEvent* event, QPainter* painter)
{
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    const QRect exposed = event->rect();
    const int w = width();
    const int h = height();
    painter->setRenderHint(QPainter::Antialiasing, false);

    // 1, 2. The changes to draw, copied under the lock.
    struct Change
    {
        TimeSignatureTimepoint point;
        int index;
        double x;
    };
    std::vector<Change> changes;
    const VLWidgetInteractionDelegate* delegate = currentDelegate();
    // A change dragged out of the lane is left out of the drawing, as if it were already removed.
    const bool draggedOff = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING_OUTSIDE) != 0;
    if (list_ != nullptr) {
        // The 29 pixels to the left take in changes whose labels reach into the exposed part.
        const double t0 = clampToActiveRange(xToTime(exposed.left() - 29));
        const double t1 = xToTime(exposed.right() + 4);
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        const int count = list_->pointCount();
        // Starts with the change in force at t0, because its bar lines run on into the exposed
        // part. A result of -1, no change that early, becomes 0.
        int first = std::max(0, list_->indexOfLastPointAtOrBefore(t0));
        for (int i = first; i < count; ++i) {
            const TimeSignatureTimepoint& p = list_->point(i);
            if (!(draggedOff && i == delegate->itemIndex()))
                changes.push_back(Change{p, i, 0.0});
            // Tested after the push, so the first change beyond the exposed part is copied too:
            // the one before it needs its time and place as an end.
            if (p.time > t1)
                break;
        }
    }
    for (Change& c : changes)
        c.x = timeToX(c.point.time);
    // An index into changes, not into the list; it stays -1 when the delegate's item was not
    // copied.
    int highlighted = -1;
    if (delegate->part() == ITEM_HANDLE_PART || delegate->part() == LABEL_PART) {
        for (std::size_t i = 0; i < changes.size(); ++i)
            if (changes[i].index == delegate->itemIndex())
                highlighted = static_cast<int>(i);
    }

    // 3. Background.
    painter->fillRect(rect(), palette().color(QPalette::Active, QPalette::Window));
    const QRect inner(QPoint(leftMargin(), topMargin()),
                      QPoint(w - 1 - rightMargin(), h - 1 - bottomMargin()));
    int a = 0;
    int b = 0;
    activeRangePixels(a, b);
    painter->fillRect(inner.intersected(QRect(QPoint(a, inner.top()), QPoint(b, inner.bottom()))),
                      colours->colour("SchematicBase"));
    const QColor nonActive = colours->colour("NonActiveSchematicBase");
    if (0 < a && a < w)
        painter->fillRect(
            inner.intersected(QRect(QPoint(inner.left(), inner.top()), QPoint(a, inner.bottom()))),
            nonActive);
    if (b < w)
        painter->fillRect(
            inner.intersected(QRect(QPoint(b, inner.top()), QPoint(inner.right(), inner.bottom()))),
            nonActive);

    // 4. The middle line, its hovered segment in the hover colour.
    const double middle = middleLine();
    // The hovered segment needs vertices of its own, which are then 1 and 2. Before the first
    // change it starts at time 0, and after the last it ends 29 pixels past the exposed part,
    // where its end is not seen.
    std::vector<QPointF> vertices;
    vertices.emplace_back(timeToX(0.0), middle);
    int hoverFirst = -1;
    int hoverLast = -1;
    if (delegate->part() == VALUE_LINE_PART && list_ != nullptr) {
        const int before = delegate->itemIndex();
        const double from = before >= 0 ? timeToX(pointTime(before)) : timeToX(0.0);
        const double to = before + 1 < itemCount() ? timeToX(pointTime(before + 1)) : exposed.right() + 29;
        vertices.emplace_back(from, middle);
        vertices.emplace_back(to, middle);
        hoverFirst = 1;
        hoverLast = 2;
    }
    vertices.emplace_back(exposed.right() + 29, middle);
    paintPointsWithSelection(painter, this, event, palette(), colours, vertices, hoverFirst, hoverLast, true);
    painter->setRenderHint(QPainter::Antialiasing, false);

    // A disabled lane shows no changes, only its background and middle line.
    if (!isEnabled())
        return;

    // 5. Changes, labels, bar lines and the marks of incomplete bars.
    const QFont font = labelFont();
    painter->setFont(font);
    const QFontMetrics metrics(font);
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    const int top = topMargin();
    const int valueHeight = (contentsRect().height() - topMargin() - bottomMargin()) / 2;
    const QColor line = colours->colour("SchematicLine");
    const bool dragging = (delegate->stateFlags() & VLWidgetInteractionDelegate::DRAGGING) != 0;
    const bool hovering = (delegate->stateFlags() & VLWidgetInteractionDelegate::HOVERING) != 0;

    // The narrower row is centred on the wider one: with widths of 10 and 16 the numerator moves 3
    // pixels right. A star, if asked for, is counted in the numerator's width.
    auto drawLabel = [&](double x, const TimeSignature& signature, const QColor& colour, bool star) {
        const QString numerator = QString::fromStdString(signature.numeratorText()) + (star ? "*" : "");
        const QString denominator = QString::fromStdString(signature.denominatorText());
        const int nw = metrics.horizontalAdvance(numerator);
        const int dw = metrics.horizontalAdvance(denominator);
        const int left = static_cast<int>(x) + space + 2;
        painter->setPen(colour);
        painter->drawText(QRect(left + std::max(0, dw - nw) / 2, top, nw, valueHeight), Qt::AlignVCenter,
                          numerator);
        painter->drawText(QRect(left + std::max(0, nw - dw) / 2, top + valueHeight, dw, valueHeight),
                          Qt::AlignVCenter, denominator);
    };
    auto drawStarBefore = [&](double x, const QColor& colour) {
        const int starWidth = metrics.horizontalAdvance(QStringLiteral("* "));
        painter->setPen(colour);
        painter->drawText(QRect(static_cast<int>(x) - 1 - starWidth, top, starWidth, valueHeight),
                          Qt::AlignVCenter, QStringLiteral("*"));
    };

    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& change = changes[i];
        if (!change.point.value)
            continue;
        const TimeSignature& signature = *change.point.value;
        const bool isHighlighted = static_cast<int>(i) == highlighted;
        QColor lineColour = line;
        QColor labelColour = line;
        if (isHighlighted) {
            if (dragging) {
                lineColour = labelColour = colours->colour("ActivatedSchematicLine");
            } else if (hovering && delegate->part() == ITEM_HANDLE_PART) {
                lineColour = colours->colour("HoveredSchematicLine");
            } else if (hovering && delegate->part() == LABEL_PART) {
                labelColour = colours->colour("HoveredSchematicLine");
            }
        }
        const double x = change.x;
        QPen changePen(lineColour, 2);
        // A flat cap ends the line exactly at the margins; a square one would stick out by half
        // the pen's width.
        changePen.setCapStyle(Qt::FlatCap);
        painter->setPen(changePen);
        painter->drawLine(QPointF(x, top), QPointF(x, h - bottomMargin()));

        const double p = signature.basicPulseTicks();
        const double bar = signature.barTicks();
        const bool hasNext = i + 1 < changes.size();
        double nextTime = 0.0;
        double nextX = 0.0;
        bool onPulse = true;
        bool onBar = true;
        if (hasNext) {
            nextTime = changes[i + 1].point.time;
            nextX = changes[i + 1].x;
            // With a pulse of 24, a bar of 96 and the next change 120 ticks on there are 5 pulses
            // but 1.25 bars: on a pulse, yet the last bar is incomplete. The tolerance absorbs
            // rounding in the division.
            const double pulses = (nextTime - change.point.time) / p;
            onPulse = std::abs(pulses - std::round(pulses)) < 1e-9;
            const double bars = (nextTime - change.point.time) / bar;
            onBar = std::abs(bars - std::round(bars)) < 1e-9;
        }
        int reserve = 0;
        // A next change that is off the pulse is marked by a zigzag to the left of its line, if
        // there is room. Each turn of the loop draws two strokes, 4 pixels high together, and the
        // reserve keeps labels and bar lines clear of it.
        if (hasNext && !onPulse && nextX - x > 8) {
            painter->setPen(QPen(lineColour, 0));
            const int zx = static_cast<int>(nextX);
            for (int y = top + 1;; y += 6) {
                if (y + 2 >= h - bottomMargin())
                    break;
                painter->drawLine(zx - 4, y, zx - 6, y + 2);
                if (y + 4 >= h - bottomMargin())
                    break;
                painter->drawLine(zx - 6, y + 2, zx - 4, y + 4);
            }
            reserve = 6;
        }
        // Measured with the star even when none is drawn, so that one width serves both the plain
        // label and the starred one.
        const int d =
            std::max(metrics.horizontalAdvance(QString::fromStdString(signature.numeratorText()) + "*"),
                     metrics.horizontalAdvance(QString::fromStdString(signature.denominatorText()))) +
            space + 3;
        // After the last copied change the limit is w + d, so its label is drawn wherever its line
        // is inside the widget, even if the edge cuts the text.
        const double limit = hasNext ? nextX - reserve - 3 : w + d;
        bool labelDrawn = false;
        double labelRight = x;
        if (x >= leftMargin() && x + d < limit) {
            drawLabel(x, signature, labelColour, false);
            labelDrawn = true;
            // The change lies left of the visible part but is still in force, so its label is held
            // at the left margin and faded.
            labelRight = x + d;
        } else if (x < leftMargin() && leftMargin() + d < limit) {
            drawLabel(leftMargin(), signature, faded(line, 128), false);
            labelDrawn = true;
            labelRight = leftMargin() + d;
        }

        // The width of a bar in pixels: a bar of 96 ticks in a lane of 800 pixels showing 1920
        // ticks is 40 wide. Below 15 the bar lines are left out as too dense.
        const double barWidth = bar * innerWidth() / (visibleEndTime() - visibleStartTime());
        const bool barLines = barWidth >= 15.0;
        double lastBarX = x;
        if (barLines) {
            painter->setPen(QPen(line, 0));
            const double endX = std::min(limit, static_cast<double>(exposed.right() + 29));
            // Skips straight to the last bar line at or before the label's end or the exposed
            // edge, but never to 0, which is the change's own line.
            double k =
                std::max(1.0, std::floor((xToTime(std::max(labelRight, static_cast<double>(exposed.left()))) -
                                          change.point.time) /
                                         bar));
            for (;; k += 1.0) {
                // Worked out from k each time and not by adding up bars, so rounding errors do not
                // grow along a long stretch.
                const double t = change.point.time + k * bar;
                if (hasNext && t >= nextTime)
                    break;
                const double bx = timeToX(t);
                if (bx >= endX)
                    break;
                lastBarX = bx;
                if (bx > labelRight)
                    painter->drawLine(QPointF(bx, top + 5), QPointF(bx, h - 5 - bottomMargin()));
            }
            // The loop may stop early at endX, so the start of the last bar is found directly: for
            // a next change 200 ticks on and bars of 96 it is floor(2.08) * 96 = 192.
            if (hasNext) {
                const double lastBar =
                    change.point.time + std::floor((nextTime - change.point.time) / bar) * bar;
                lastBarX = timeToX(lastBar);
            }
        }
        // An incomplete last bar is marked by a star. With bar lines the signature is repeated,
        // starred, at that bar's start if it fits, else a lone star goes before the next change;
        // without bar lines the lone star needs a drawn label and room beside it.
        if (hasNext && onPulse && !onBar) {
            const int starWidth = metrics.horizontalAdvance(QStringLiteral("* "));
            if (barLines) {
                if (lastBarX > labelRight && lastBarX + d < limit)
                    drawLabel(lastBarX, signature, line, true);
                else
                    drawStarBefore(nextX, line);
            } else if (labelDrawn && nextX - starWidth > labelRight) {
                drawStarBefore(nextX, line);
            }
        }
    }

    // 6. The dragged change where the mouse holds it.
    if (dragging && highlighted >= 0 && delegate->part() == ITEM_HANDLE_PART) {
        const Change& change = changes[std::size_t(highlighted)];
        if (change.point.value) {
            const QColor preview = faded(colours->colour("ActivatedSchematicLine"), 128);
            QPen pen(preview, 2);
            pen.setCapStyle(Qt::FlatCap);
            painter->setPen(pen);
            painter->drawLine(QPointF(dragPreviewX_, top), QPointF(dragPreviewX_, h - bottomMargin()));
            drawLabel(dragPreviewX_, *change.point.value, preview, false);
        }
    }
}
