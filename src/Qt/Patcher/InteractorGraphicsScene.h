#pragma once

#include <QtCore/QObject>
#include <QtWidgets/QGraphicsScene>

#include <list>
#include <vector>

class InteractorGraphicsScene;
class QFocusEvent;
class QGraphicsItem;
class QGraphicsSceneContextMenuEvent;
class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;
class QKeyEvent;
class QTimerEvent;

// A short-lived behaviour object of a scene: whatever starts a gesture makes
// one, installs it with InteractorGraphicsScene::addInteractor, and it follows
// the events it cares about until it removes and deletes itself. Every
// handler is empty by default.
class GraphicsSceneInteractor
{
public:
    explicit GraphicsSceneInteractor(InteractorGraphicsScene* scene) : scene_(scene) {}
    // The interactor must have been removed from its scene (assertion
    // "scene_ == 0").
    virtual ~GraphicsSceneInteractor();

    GraphicsSceneInteractor(const GraphicsSceneInteractor&) = delete;
    GraphicsSceneInteractor& operator=(const GraphicsSceneInteractor&) = delete;

    // Releases the animation timer if held, leaves the scene's list and
    // deletes the interactor.
    virtual void remove();

    // A context-menu request that no item accepted.
    virtual void contextMenu(QGraphicsSceneContextMenuEvent*) {}
    virtual void mousePress(QGraphicsSceneMouseEvent*) {}
    // Also fed with drag-move positions by the patcher view.
    virtual void mouseMove(QGraphicsSceneMouseEvent*) {}
    virtual void mouseRelease(QGraphicsSceneMouseEvent*) {}
    virtual void mouseDoubleClick(QGraphicsSceneMouseEvent*) {}
    // Called by the item that made a hover interactor; never dispatched.
    virtual void itemHoverEnter(QGraphicsSceneHoverEvent*) {}
    virtual void itemHoverLeave(QGraphicsSceneHoverEvent*) {}
    virtual void keyPress(QKeyEvent*) {}
    virtual void keyRelease(QKeyEvent*) {}
    virtual void focusIn(QFocusEvent*) {}
    virtual void focusOut(QFocusEvent*) {}
    // A tick of the scene's shared animation timer.
    virtual void timerTick(QTimerEvent*) {}

    InteractorGraphicsScene* scene() const { return scene_; }
    bool holdsAnimationTimer() const { return holdsAnimationTimer_; }

protected:
    InteractorGraphicsScene* scene_;

private:
    friend class InteractorGraphicsScene;
    bool holdsAnimationTimer_ = false;
};

// Holds the items handed to deleteItemLater until the scene's next flush, or
// the event loop, deletes it; it deletes them in rounds, since an item's
// destructor may hand over further items.
class InteractorGraphicsSceneDeleteLaterHelper : public QObject
{
    Q_OBJECT
public:
    explicit InteractorGraphicsSceneDeleteLaterHelper(InteractorGraphicsScene* scene);
    ~InteractorGraphicsSceneDeleteLaterHelper() override;

private:
    friend class InteractorGraphicsScene;
    InteractorGraphicsScene* scene_;
    std::vector<QGraphicsItem*> items_;
};

// A graphics scene whose gestures live in interactors: every event is first
// handled by the ordinary scene machinery (the items), then offered to every
// installed interactor in installation order. Interactors may be installed
// and removed while an event is dispatched. The scene also deletes items
// later (after the current event) and runs one shared 12 ms animation timer
// whose ticks go to the interactors. GUI thread only.
class InteractorGraphicsScene : public QGraphicsScene
{
    Q_OBJECT
public:
    static constexpr int ANIMATION_TIMER_INTERVAL_MS = 12;

    explicit InteractorGraphicsScene(QObject* parent = nullptr);
    // Flushes the deferred deletions and removes the interactors still
    // installed (releasing their timer references first).
    ~InteractorGraphicsScene() override;

    void addInteractor(GraphicsSceneInteractor* interactor);
    // During a dispatch the entry is only nulled and purged after the
    // outermost loop. An interactor that is not installed is a programming
    // error (assertion "result").
    bool removeInteractor(GraphicsSceneInteractor* interactor);

    // The item survives the current event and is deleted before the next.
    void deleteItemLater(QGraphicsItem* item);
    void flushDeletedItems();

    void dispatchMouseMove(QGraphicsSceneMouseEvent* event);
    void dispatchItemHoverLeave(QGraphicsSceneHoverEvent* event);

    void acquireAnimationTimer(GraphicsSceneInteractor* interactor);
    void releaseAnimationTimer(GraphicsSceneInteractor* interactor);

    // Installed interactors, nulled entries included (for inspection).
    const std::list<GraphicsSceneInteractor*>& interactors() const { return interactors_; }
    int animationTimerRefCount() const { return animationTimerRefCount_; }
    int animationTimerId() const { return animationTimerId_; }
    bool hasItemsWaitingForDeletion() const { return deleteLaterHelper_ != nullptr; }

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

    // Removes what is still installed; a derived scene whose interactors need
    // it calls this in its own destructor.
    void removeRemainingInteractors();

private:
    friend class InteractorGraphicsSceneDeleteLaterHelper;

    template <class Event>
    void dispatch(void (GraphicsSceneInteractor::*operation)(Event*), Event* event);
    // Flush, the base handling, one dispatch loop, flush.
    template <class Event, class Base>
    void handle(Base base, void (GraphicsSceneInteractor::*operation)(Event*), Event* event);

    std::list<GraphicsSceneInteractor*> interactors_;
    int dispatchDepth_ = 0;
    bool purgePending_ = false;
    int animationTimerRefCount_ = 0;
    int animationTimerId_ = -1;
    InteractorGraphicsSceneDeleteLaterHelper* deleteLaterHelper_ = nullptr;
};
