/*
 * Passes scene events first to the ordinary item handling and then to a list of installed
 * interactors, and manages what they share: deferred item deletion and one animation timer. A
 * dispatch may nest and may change the list, so removals during it only null the entry and the
 * outermost loop purges them. Deferred items collect in a helper object that is flushed around
 * event handling, or by the event loop if nothing flushes it sooner. The timer is counted by its
 * holders and runs only while there is one.
 */
#include "Qt/Patcher/InteractorGraphicsScene.h"

#include "Portable/Foundation/Assert.h"

#include <QtCore/QEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGraphicsItem>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGraphicsSceneHoverEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <algorithm>

// Whoever deletes an interactor must clear scene_ first, as remove and removeRemainingInteractors
// do.
GraphicsSceneInteractor::~GraphicsSceneInteractor()
{
    VL_ASSERT(scene_ == 0);
}

// Ends in "delete this", so the interactor must come from new and nobody may touch it afterwards.
// A running dispatch copes because its list entry has been nulled.
void GraphicsSceneInteractor::remove()
{
    InteractorGraphicsScene* scene = scene_;
    if (scene != nullptr) {
        scene->releaseAnimationTimer(this);
        scene->removeInteractor(this);
    }
    scene_ = nullptr;
    delete this;
}

InteractorGraphicsSceneDeleteLaterHelper::InteractorGraphicsSceneDeleteLaterHelper(
    InteractorGraphicsScene* scene)
    : scene_(scene)
{
}

InteractorGraphicsSceneDeleteLaterHelper::~InteractorGraphicsSceneDeleteLaterHelper()
{
    // An item's destructor may hand further items to this helper; they form
    // the next round.
    while (!items_.empty()) {
        // Swapping leaves items_ free to grow while this round is deleted; pushing into the vector
        // being walked would invalidate the loop.
        std::vector<QGraphicsItem*> round;
        round.swap(items_);
        for (QGraphicsItem* item : round)
            delete item;
    }
    // The scene's pointer is cleared only after the last round, so items handed over by
    // destructors land in this helper and not in a new one.
    if (scene_ != nullptr) {
        InteractorGraphicsSceneDeleteLaterHelper* deleteLaterHelper = this;
        VL_ASSERT(deleteLaterHelper == scene_->deleteLaterHelper_);
        scene_->deleteLaterHelper_ = nullptr;
    }
}

InteractorGraphicsScene::InteractorGraphicsScene(QObject* parent) : QGraphicsScene(parent) {}

// Items go before interactors, and both while the scene's own members still exist.
InteractorGraphicsScene::~InteractorGraphicsScene()
{
    flushDeletedItems();
    removeRemainingInteractors();
    VL_ASSERT(animationTimerRefCount_ == 0);
}

void InteractorGraphicsScene::removeRemainingInteractors()
{
    // Not through remove: the derived scene an interactor expects may already
    // be gone. The timer goes first, so that the count check below holds when
    // the scene closes during an animation or a slow click.
    while (!interactors_.empty()) {
        GraphicsSceneInteractor* interactor = interactors_.front();
        // Taken off the list before the delete, so the list holds no dangling entry while the
        // destructor runs.
        interactors_.pop_front();
        if (interactor == nullptr)
            continue;
        releaseAnimationTimer(interactor);
        interactor->scene_ = nullptr;
        delete interactor;
    }
    purgePending_ = false;
}

// The scene deletes what is still installed when it closes, so the interactor must be
// heap-allocated.
void InteractorGraphicsScene::addInteractor(GraphicsSceneInteractor* interactor)
{
    interactors_.push_back(interactor);
}

bool InteractorGraphicsScene::removeInteractor(GraphicsSceneInteractor* interactor)
{
    const auto found = std::find(interactors_.begin(), interactors_.end(), interactor);
    const bool result = interactor != nullptr && found != interactors_.end();
    VL_ASSERT(result);
    // Erasing the entry would invalidate the position a running dispatch stands on; nulling keeps
    // it valid, and the loop skips the entry.
    if (dispatchDepth_ > 0) {
        *found = nullptr;
        purgePending_ = true;
    } else {
        interactors_.erase(found);
    }
    return result;
}

// The first item creates the helper and schedules its deletion; later ones join the same batch. An
// item must be handed over only once, since each entry is deleted.
void InteractorGraphicsScene::deleteItemLater(QGraphicsItem* item)
{
    const bool isNew = deleteLaterHelper_ == nullptr;
    if (isNew)
        deleteLaterHelper_ = new InteractorGraphicsSceneDeleteLaterHelper(this);
    deleteLaterHelper_->items_.push_back(item);
    if (isNew)
        deleteLaterHelper_->deleteLater();
}

void InteractorGraphicsScene::flushDeletedItems()
{
    if (deleteLaterHelper_ != nullptr) {
        // Deleting the helper directly also discards its pending deleteLater, and its destructor
        // resets the pointer checked below.
        delete deleteLaterHelper_;
        VL_ASSERT(deleteLaterHelper_ == 0);
    }
}

template <class Event>
void InteractorGraphicsScene::dispatch(void (GraphicsSceneInteractor::*operation)(Event*), Event* event)
{
    // A handler can cause another event on this scene. The inner loop then ends at depth 1 and
    // leaves nulled entries alone, since the outer loop may stand on one; the purge waits for
    // depth 0.
    ++dispatchDepth_;
    // std::list keeps its positions while entries are appended, so
    // interactors installed by an earlier one's handler are reached too.
    for (auto position = interactors_.begin(); position != interactors_.end(); ++position) {
        GraphicsSceneInteractor* interactor = *position;
        if (interactor != nullptr)
            (interactor->*operation)(event);
    }
    --dispatchDepth_;
    if (dispatchDepth_ == 0 && purgePending_) {
        interactors_.remove(nullptr);
        purgePending_ = false;
    }
}

template <class Event, class Base>
void InteractorGraphicsScene::handle(Base base, void (GraphicsSceneInteractor::*operation)(Event*),
                                     Event* event)
{
    // Items queued earlier must not see this event. Those queued by the base handling stay alive
    // until the interactors have run.
    flushDeletedItems();
    base();
    dispatch(operation, event);
    flushDeletedItems();
}

// Reaches the interactors only; the items do not see the event through this call.
void InteractorGraphicsScene::dispatchMouseMove(QGraphicsSceneMouseEvent* event)
{
    flushDeletedItems();
    dispatch(&GraphicsSceneInteractor::mouseMove, event);
    flushDeletedItems();
}

void InteractorGraphicsScene::dispatchItemHoverLeave(QGraphicsSceneHoverEvent* event)
{
    flushDeletedItems();
    dispatch(&GraphicsSceneInteractor::itemHoverLeave, event);
    flushDeletedItems();
}

// Two holders share one timer: the first takes the count from 0 to 1 and starts it, the second
// makes it 2. The flag makes a repeated call by the same interactor harmless to the count.
void InteractorGraphicsScene::acquireAnimationTimer(GraphicsSceneInteractor* interactor)
{
    if (interactor->holdsAnimationTimer_)
        return;
    if (animationTimerRefCount_ == 0)
        animationTimerId_ = startTimer(ANIMATION_TIMER_INTERVAL_MS);
    ++animationTimerRefCount_;
    interactor->holdsAnimationTimer_ = true;
}

// Does nothing for an interactor that holds no reference, so remove can call it unasked. The timer
// stops when the last holder lets go.
void InteractorGraphicsScene::releaseAnimationTimer(GraphicsSceneInteractor* interactor)
{
    if (!interactor->holdsAnimationTimer_)
        return;
    --animationTimerRefCount_;
    if (animationTimerRefCount_ == 0)
        killTimer(animationTimerId_);
    interactor->holdsAnimationTimer_ = false;
}

bool InteractorGraphicsScene::event(QEvent* event)
{
    // Mouse moves have no handler override here and are dispatched after the base call instead.
    // Unlike in handle, items queued by the base handling are already gone when the interactors
    // get the move.
    const bool result = QGraphicsScene::event(event);
    flushDeletedItems();
    if (event->type() == QEvent::GraphicsSceneMouseMove)
        dispatchMouseMove(static_cast<QGraphicsSceneMouseEvent*>(event));
    return result;
}

void InteractorGraphicsScene::timerEvent(QTimerEvent* event)
{
    // Other timers of the scene are neither ticks nor the base class's
    // business. The id outlives the timer, so a stopped timer's id that Qt
    // hands out again is not taken for a tick.
    if (animationTimerRefCount_ == 0 || event->timerId() != animationTimerId_)
        return;
    flushDeletedItems();
    dispatch(&GraphicsSceneInteractor::timerTick, event);
    flushDeletedItems();
}

void InteractorGraphicsScene::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    flushDeletedItems();
    // Events start out accepted, so this is cleared first; acceptance afterwards means the base
    // handling found a taker, and the interactors are left out.
    event->ignore();
    QGraphicsScene::contextMenuEvent(event);
    if (!event->isAccepted())
        dispatch(&GraphicsSceneInteractor::contextMenu, event);
    flushDeletedItems();
}

void InteractorGraphicsScene::focusInEvent(QFocusEvent* event)
{
    // The lambda names the base class's handler explicitly, as an unqualified call would come back
    // to this override. The handlers below follow the same pattern.
    handle([&] { QGraphicsScene::focusInEvent(event); }, &GraphicsSceneInteractor::focusIn, event);
}

void InteractorGraphicsScene::focusOutEvent(QFocusEvent* event)
{
    handle([&] { QGraphicsScene::focusOutEvent(event); }, &GraphicsSceneInteractor::focusOut, event);
}

void InteractorGraphicsScene::keyPressEvent(QKeyEvent* event)
{
    handle([&] { QGraphicsScene::keyPressEvent(event); }, &GraphicsSceneInteractor::keyPress, event);
}

void InteractorGraphicsScene::keyReleaseEvent(QKeyEvent* event)
{
    handle([&] { QGraphicsScene::keyReleaseEvent(event); }, &GraphicsSceneInteractor::keyRelease, event);
}

void InteractorGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The items come first, so an interactor installed by an item's press handler still receives
    // that same press.
    handle([&] { QGraphicsScene::mousePressEvent(event); }, &GraphicsSceneInteractor::mousePress, event);
}

void InteractorGraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    handle([&] { QGraphicsScene::mouseReleaseEvent(event); }, &GraphicsSceneInteractor::mouseRelease, event);
}

void InteractorGraphicsScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // Qt sends this in place of the second press, so interactors that follow presses do not get a
    // mousePress for it.
    handle([&] { QGraphicsScene::mouseDoubleClickEvent(event); }, &GraphicsSceneInteractor::mouseDoubleClick,
           event);
}
