// How the channel container moves through time: the scroll range, zoom,
// following the playback, auto-scroll while dragging, the caret and resizes.

#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLTimelineChannelPanel.h"
#include "Qt/Automation/VLTimelineEditWidget.h"
#include "Qt/Automation/VLTimelineRuler.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Qt/Widgets/VLZoomingScrollBar.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>

#include <algorithm>
#include <cmath>

namespace {

// The scroll range does not shrink below this, so even an empty timeline leaves something to
// scroll and zoom.
constexpr double kShortestExtent = 3072.0;
// Free room kept after the last content, so that its end is not glued to the edge of the range.
constexpr double kExtentMargin = 768.0;
// In milliseconds, as startTimer takes it; one auto-scroll step is made per tick.
constexpr int kAutoScrollInterval = 75;
// Zooming in is refused once a lane shows this many pixels per unit of time.
constexpr double kMostPixelsPerClock = 40.0;

} // namespace

int VLTimelineChannelContainer::rulerInnerWidth() const
{
    return ruler_->innerWidth();
}

double VLTimelineChannelContainer::visibleStartTime() const
{
    return scrollBar_->value();
}

double VLTimelineChannelContainer::visibleSpan() const
{
    return scrollBar_->visibleRange();
}

bool VLTimelineChannelContainer::isFollowingPlayback() const
{
    return followButton_->isChecked();
}

void VLTimelineChannelContainer::setFollowingPlayback(bool follow)
{
    followButton_->setChecked(follow);
}

// Takes the largest of several candidate ends. With the furthest point at 5000 and nothing later,
// the extent is 5000 + 768 = 5768; with the furthest at 1000 it stays 3072.
double VLTimelineChannelContainer::timelineExtent() const
{
    double extent = kShortestExtent;
    // An active end as far as the points may lie (a pattern's length from a
    // document) is held the same way.
    if (ruler_->isActiveRangeEndDraggable())
        extent =
            std::max(extent, std::min(ruler_->activeEndTime(), VL_TIMELINE_MAXIMUM_TIME) + kExtentMargin);
    // The playback position is not held to the timeline's last time as the other ends are, so the
    // range follows it wherever it goes.
    extent = std::max(extent, playbackTime_ + kExtentMargin);
    // A document may hold points at any finite time, but the lanes edit and
    // draw their grid only up to the timeline's last time: past it the grid
    // walk would start from that time and step across the whole distance.
    extent = std::max(extent, std::min(furthestTimepoint_, VL_TIMELINE_MAXIMUM_TIME) + kExtentMargin);
    // A paste leaves the caret after what it inserted, however long the
    // clipping (another program may have put it there): held as the points.
    extent = std::max(extent, std::min(ruler_->selectionEndTime(), VL_TIMELINE_MAXIMUM_TIME) + kExtentMargin);
    // The window on view counts as content. Without this, deleting the last points could put the
    // end of the range before the end of what is being shown.
    extent = std::max(extent, scrollBar_->value() + scrollBar_->visibleRange());
    return extent;
}

void VLTimelineChannelContainer::updateScrollRange()
{
    const double extent = timelineExtent();
    if (scrollBar_->maximum() != extent)
        scrollBar_->setMaximum(extent);
}

// Scans every lane, so it is meant for changes of content; updateScrollRange alone is enough when
// only the playback, the selection or the view moved.
void VLTimelineChannelContainer::recalculateFurthestTimepoint()
{
    double furthest = 0.0;
    forEachLane([&furthest](VLTimelineEditWidget* lane) {
        furthest = std::max(furthest, lane->furthestTimepoint());
    });
    // A disabled loop does not hold the range open.
    if (ruler_->isLoopEnabled())
        furthest = std::max(furthest, ruler_->loopEnd());
    // Stored as found, without a cap; timelineExtent limits it on each use.
    furthestTimepoint_ = furthest;
    updateScrollRange();
}

void VLTimelineChannelContainer::updateScrollSteps()
{
    const double step = ruler_->labelStep();
    scrollBar_->setSingleScrollStep(step);
    // A page leaves one label step of the old view visible: with a range of 1000 and a step of 100
    // it moves by 900. It is 0 when the step is wider than the view.
    scrollBar_->setPageScrollStep(std::max(0.0, scrollBar_->visibleRange() - step));
}

// The scroll bar holds the visible range, and this copies it to the ruler and the lanes. Code that
// moves the bar has to call this afterwards, or hand the range over itself as setPlaybackTime
// does.
void VLTimelineChannelContainer::updateRulerAndPanelsVisibleTimeRangeFromHScrollBar()
{
    const double start = scrollBar_->value();
    const double end = start + scrollBar_->visibleRange();
    auto apply = [start, end](VLTimelineEditWidget* lane) {
        lane->setVisibleRange(start, end);
        lane->updatePlaybackCursorX();
        lane->update();
    };
    apply(ruler_);
    forEachLane(apply);
    updateScrollSteps();
}

void VLTimelineChannelContainer::setVisibleTimeRange(double start, double end)
{
    // Written as a negation so that a NaN bound is refused along with an empty or reversed range.
    if (!(end > start))
        return;
    // The span goes first because updateScrollRange reads it, and the start goes last so that it
    // is set against the new maximum.
    scrollBar_->setVisibleRange(end - start);
    updateScrollRange();
    scrollBar_->setValue(start);
    updateRulerAndPanelsVisibleTimeRangeFromHScrollBar();
}

// Grows the range first so that the start fits: with a maximum of 3072 and a span of 1000, a start
// of 2500 raises the maximum to 3500. It moves only the bar; the caller still has to update the
// ruler and the lanes.
void VLTimelineChannelContainer::setVisibleStart(double start)
{
    if (start + scrollBar_->visibleRange() > scrollBar_->maximum())
        scrollBar_->setMaximum(start + scrollBar_->visibleRange());
    scrollBar_->setValue(start);
}

// ---- Scroll bar

void VLTimelineChannelContainer::horizontalScrollBarPressed()
{
    // Taking hold of the bar ends the following for good: the release clears only the flag below,
    // and the user has to switch following on again.
    uncheckFollow();
    userManipulating_ = true;
}

void VLTimelineChannelContainer::horizontalScrollBarReleased()
{
    userManipulating_ = false;
}

void VLTimelineChannelContainer::horizontalScrollBarScrolled(int code, bool atEnd)
{
    if (code == VLZoomingScrollBar::SingleStepForward && atEnd) {
        // Past the content: the range grows so that the user can go on.
        const double step = scrollBar_->singleScrollStep();
        // Computed before the range changes. At value 2072 with a span of 1000, a maximum of 3072
        // and a step of 96, the maximum becomes 3168 and the value 2168, which is again the very
        // end.
        const double start = scrollBar_->value() + step;
        scrollBar_->setMaximum(scrollBar_->maximum() + step);
        scrollBar_->setValue(start);
    } else {
        // Since the extent includes the view, scrolling back lets a range that was grown earlier
        // shrink again.
        updateScrollRange();
    }
    updateRulerAndPanelsVisibleTimeRangeFromHScrollBar();
    emit userChangedVisibleTimeRange(scrollBar_->value(), scrollBar_->value() + scrollBar_->visibleRange());
}

// Halves the span around the middle of the view: a start of 1000 and a span of 800 become 1200 and
// 400.
void VLTimelineChannelContainer::horizontalScrollBarZoomIn()
{
    const double w = rulerInnerWidth();
    const double s = scrollBar_->visibleRange();
    if (!(w / s < kMostPixelsPerClock))
        return;
    // At the bar's smallest span nothing is left to halve, and the test below returns without
    // emitting a change.
    const double span = std::max(s / 2.0, scrollBar_->minimumVisibleRange());
    if (span == s)
        return;
    const double extent = timelineExtent();
    // The middle is kept only as far as the limits allow: the start is held at 0 and the end at
    // the extent.
    double start = std::max(0.0, scrollBar_->value() + (s - span) / 2.0);
    if (start + span > extent)
        start = std::max(0.0, extent - span);
    scrollBar_->setVisibleRange(span);
    scrollBar_->setValue(start);
    updateRulerAndPanelsVisibleTimeRangeFromHScrollBar();
    emit userChangedVisibleTimeRange(start, start + span);
}

// The reverse of zooming in: a start of 1200 and a span of 400 become 1000 and 800, shifted where
// needed to stay between 0 and the extent.
void VLTimelineChannelContainer::horizontalScrollBarZoomOut()
{
    const double s = scrollBar_->visibleRange();
    // The span cannot exceed the whole range, so zooming out ends when everything is on view.
    const double span = std::min(2.0 * s, scrollBar_->maximum());
    if (span == s)
        return;
    const double extent = timelineExtent();
    double start = std::max(0.0, scrollBar_->value() - (span - s) / 2.0);
    if (start + span > extent)
        start = std::max(0.0, extent - span);
    scrollBar_->setVisibleRange(span);
    scrollBar_->setValue(start);
    updateRulerAndPanelsVisibleTimeRangeFromHScrollBar();
    emit userChangedVisibleTimeRange(start, start + span);
}

void VLTimelineChannelContainer::wheelEvent(QWheelEvent* event)
{
    // A wheel event that a scroll bar ignores travels up to its parents and would arrive here
    // again; without this test it would be sent back down endlessly.
    if (inWheel_)
        return;
    // Cleared on every way out, a throwing handler included.
    struct Guard
    {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(inWheel_);
    const QPoint delta = event->angleDelta();
    // The axis with the larger movement wins and a tie scrolls vertically. The event goes on whole
    // to that one bar.
    QWidget* target = std::abs(delta.x()) > std::abs(delta.y())
                          ? static_cast<QWidget*>(scrollBar_)
                          : static_cast<QWidget*>(table_->verticalScrollBar());
    QApplication::sendEvent(target, event);
}

// ---- Following the playback

void VLTimelineChannelContainer::setPlaybackTime(double time)
{
    if (time == playbackTime_)
        return;
    // The previous time is needed below to tell how far the playback advanced since the last call.
    const double old = playbackTime_;
    playbackTime_ = time;
    const double w = rulerInnerWidth();
    const double s = scrollBar_->visibleRange();
    const double start = scrollBar_->value();
    bool scrolled = false;
    // Before the ruler has a width there is no scale, and s / w below would divide by zero.
    if (w > 0) {
        // The cursor's pixel position under the current view, compared with the middle of the
        // table, where following tries to keep it.
        const int x = static_cast<int>(w * (time - start) / s + ruler_->leftMargin());
        const int m = table_->width() / 2;
        if (isFollowingPlayback() && !userManipulating_ && x != m) {
            // k is the time per pixel, d the time by which the cursor is off the middle and a the
            // latest advance. The view moves by the advance plus 30 percent of the rest, so it
            // glides to the middle instead of jumping. With k = 2, d = 100 and a = 10, v is 27 and
            // the view moves by 37.
            const double k = s / w;
            const double d = (x - m) * k;
            const double a = time - old;
            const double v = 0.3 * (d - a);
            // Once the correction is a pixel or less, the whole distance is taken at once, so that
            // the glide ends.
            const double u = std::abs(v) > k ? a + v : d;
            // Near time 0 the view cannot move left, so the cursor runs to the middle on its own
            // before scrolling starts.
            const double newStart = std::max(0.0, start + u);
            if (newStart != start) {
                setVisibleStart(newStart);
                // Read back from the bar so that the lanes show exactly the start it holds.
                const double begin = scrollBar_->value();
                const double end = begin + s;
                auto apply = [this, begin, end](VLTimelineEditWidget* lane) {
                    lane->setVisibleRange(begin, end);
                    lane->setPlaybackTime(playbackTime_);
                    lane->updatePlaybackCursorX();
                    lane->update();
                };
                apply(ruler_);
                forEachLane(apply);
                scrolled = true;
            }
        }
    }
    // With the view unmoved only the cursor needs refreshing, not the whole lanes. The ruler shows
    // it regardless of playbackCursorShown_.
    if (!scrolled) {
        ruler_->setPlaybackTime(time);
        ruler_->refreshPlaybackCursor();
        if (playbackCursorShown_)
            forEachLane([time](VLTimelineEditWidget* lane) {
                lane->setPlaybackTime(time);
                lane->refreshPlaybackCursor();
            });
    }
    // Playback may have run past the old extent, whichever branch was taken.
    updateScrollRange();
}

// ---- Auto-scroll

void VLTimelineChannelContainer::startAutoScroll(int mode, QWidget* target)
{
    // Bit 1 of the mode scrolls in time and bit 2 scrolls the rows. A repeated call replaces mode
    // and target but keeps the running timer, so frequent mouse moves do not put off the next
    // step.
    autoScrollMode_ = mode;
    autoScrollTarget_ = target;
    if (autoScrollTimer_ == 0)
        autoScrollTimer_ = startTimer(kAutoScrollInterval);
}

void VLTimelineChannelContainer::stopAutoScroll()
{
    if (autoScrollTimer_ != 0)
        killTimer(autoScrollTimer_);
    // An id of 0 stands for no timer, both here and in timerEvent.
    autoScrollTimer_ = 0;
    autoScrollTarget_ = nullptr;
}

void VLTimelineChannelContainer::autoScrollStep()
{
    if (autoScrollTarget_ == nullptr)
        return;
    const QPoint global = QCursor::pos();
    // Table coordinates, which the margins and the viewport's geometry below are also given in.
    const QPoint p = table_->mapFromGlobal(global);
    bool startChanged = false;
    bool beyondVertically = false;
    if ((autoScrollMode_ & 1) != 0) {
        const double start = scrollBar_->value();
        const double step = scrollBar_->singleScrollStep();
        double newStart = start;
        // The label column counts as being left of the lanes. Scrolling left stops at 0, while
        // scrolling right has no end because setVisibleStart grows the range.
        if (p.x() < labelColumnWidth() + ruler_->leftMargin() && start > 0.0)
            newStart = std::max(0.0, start - step);
        else if (p.x() > table_->width() - ruler_->rightMargin())
            newStart = start + step;
        if (newStart != start) {
            setVisibleStart(newStart);
            updateRulerAndPanelsVisibleTimeRangeFromHScrollBar();
            emit userChangedVisibleTimeRange(scrollBar_->value(),
                                             scrollBar_->value() + scrollBar_->visibleRange());
            startChanged = true;
        }
    }
    if ((autoScrollMode_ & 2) != 0) {
        QScrollBar* vertical = table_->verticalScrollBar();
        const QRect contents = table_->viewport()->geometry();
        if (p.y() < contents.top()) {
            // Set even if the bar is hidden or at its limit, so that the drag target still gets
            // its move event.
            beyondVertically = true;
            if (vertical->isVisible())
                vertical->setValue(std::max(0, vertical->value() - vertical->singleStep()));
        } else if (p.y() > contents.bottom()) {
            beyondVertically = true;
            if (vertical->isVisible())
                vertical->setValue(std::min(vertical->maximum(), vertical->value() + vertical->singleStep()));
        }
    }
    // A mouse held still sends no events, so one is made up at its current position, with the
    // buttons and modifiers held now.
    if (startChanged || beyondVertically) {
        // The drag follows what moved under the mouse.
        QMouseEvent move(QEvent::MouseMove, QPointF(autoScrollTarget_->mapFromGlobal(global)),
                         QPointF(global), Qt::NoButton, QApplication::mouseButtons(),
                         QApplication::keyboardModifiers());
        // Delivered before the call returns, so the event can live on the stack.
        QApplication::sendEvent(autoScrollTarget_, &move);
    }
}

// ---- Caret

void VLTimelineChannelContainer::startCaretBlinking()
{
    if (insertingPanel_)
        return;
    // The flash time covers a full cycle of on and off, so half of it is one phase: 1000 ms gives
    // a toggle every 500 ms.
    if (caretTimer_ == 0)
        caretTimer_ = startTimer(std::max(1, QApplication::cursorFlashTime() / 2));
    // The caret appears at once rather than after the first tick.
    if (!caretsShown_)
        showCarets();
}

void VLTimelineChannelContainer::stopCaretBlinking()
{
    if (caretTimer_ != 0)
        killTimer(caretTimer_);
    caretTimer_ = 0;
    hideCarets();
}

void VLTimelineChannelContainer::showCarets()
{
    caretsShown_ = true;
    // Only lanes that show the selection light their caret, but the shared flag flips for all, so
    // that they blink in step.
    forEachLane([](VLTimelineEditWidget* lane) {
        if (lane->isSelectionShown()) {
            lane->setCaretPhase(true);
            lane->repaintCaret();
        }
    });
}

void VLTimelineChannelContainer::hideCarets()
{
    caretsShown_ = false;
    forEachLane([](VLTimelineEditWidget* lane) {
        // Tests the phase and not the selection, so a lane that lost the selection while its caret
        // was lit is cleared too.
        if (lane->caretPhase()) {
            lane->setCaretPhase(false);
            lane->repaintCaret();
        }
    });
}

void VLTimelineChannelContainer::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Only an empty selection has a blinking caret.
    if (!insertingPanel_ && ruler_->selectionStartTime() == ruler_->selectionEndTime())
        startCaretBlinking();
}

void VLTimelineChannelContainer::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // While a panel is being inserted, focus changes leave the caret as it is.
    if (!insertingPanel_)
        stopCaretBlinking();
}

void VLTimelineChannelContainer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == autoScrollTimer_ && autoScrollTimer_ != 0) {
        autoScrollStep();
    } else if (event->timerId() == caretTimer_ && caretTimer_ != 0) {
        if (caretsShown_)
            hideCarets();
        else
            showCarets();
    } else {
        QWidget::timerEvent(event);
    }
}

// ---- Resize

void VLTimelineChannelContainer::resizeEvent(QResizeEvent* event)
{
    // Taken before the layout runs, since the ratio of old to new width scales the span below.
    const int oldInner = rulerInnerWidth();
    QWidget::resizeEvent(event);
    // The lanes are laid out by now only once the layout ran: do it here so
    // that the span follows the new width at once.
    if (layout() != nullptr)
        layout()->activate();
    const int newInner = rulerInnerWidth();
    const int c = width() - newInner;
    if (c > 0)
        scrollBar_->setMinimumVisibleRange(c / 40.0);
    // Keeps the pixels per unit of time: 1600 shown on 800 pixels becomes 2000 on 1000. A width of
    // 0 on either side gives no usable ratio, and the span is left alone.
    if (oldInner > 0 && newInner > 0 && newInner != oldInner)
        scrollBar_->setVisibleRange(scrollBar_->visibleRange() * newInner / oldInner);
    updateRulerAndPanelsVisibleTimeRangeFromHScrollBar();
    QScrollBar* vertical = table_->verticalScrollBar();
    // Half the viewport, between 1 and 25 pixels: a height of 30 gives 15, a height of 400 gives
    // 25.
    vertical->setSingleStep(std::clamp(table_->viewport()->height() / 2, 1, 25));
    updateScrollBarCorner();
}

// The filler takes the width of the vertical bar, and none while that is hidden, so it has to be
// called again whenever the bar appears or goes.
void VLTimelineChannelContainer::updateScrollBarCorner()
{
    QScrollBar* vertical = table_->verticalScrollBar();
    const int w = vertical->isVisible() ? vertical->width() : 0;
    scrollBarFiller_->setMinimumSize(w, w > 0 ? 1 : 0);
}
