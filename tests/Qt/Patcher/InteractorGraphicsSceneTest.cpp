// The interactor scene driven by real scene events sent to it: dispatch
// order, installation and removal while a dispatch runs, deferred item
// deletion and the shared animation timer.

#include "Qt/Patcher/InteractorGraphicsScene.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimerEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Logs "<name>:<operation>" for every call; a test may hook any operation.
class LoggingInteractor : public GraphicsSceneInteractor
{
public:
    // The log is held by reference and the deletion flag by pointer, so both must outlive the
    // interactor. A null flag means the test doesn't ask about deletion.
    LoggingInteractor(InteractorGraphicsScene* scene, std::string name, Log& log, bool* deleted = nullptr)
        : GraphicsSceneInteractor(scene), name_(std::move(name)), log_(log), deleted_(deleted)
    {
    }
    // Tells a test through its own flag that the interactor is gone, since the pointer the test
    // holds must not be read after remove().
    ~LoggingInteractor() override
    {
        if (deleted_ != nullptr)
            *deleted_ = true;
    }

    void contextMenu(QGraphicsSceneContextMenuEvent*) override { called("contextMenu"); }
    void mousePress(QGraphicsSceneMouseEvent*) override { called("mousePress"); }
    void mouseMove(QGraphicsSceneMouseEvent*) override { called("mouseMove"); }
    void mouseRelease(QGraphicsSceneMouseEvent*) override { called("mouseRelease"); }
    void mouseDoubleClick(QGraphicsSceneMouseEvent*) override { called("mouseDoubleClick"); }
    void itemHoverLeave(QGraphicsSceneHoverEvent*) override { called("itemHoverLeave"); }
    void keyPress(QKeyEvent*) override { called("keyPress"); }
    void keyRelease(QKeyEvent*) override { called("keyRelease"); }
    void focusIn(QFocusEvent*) override { called("focusIn"); }
    void focusOut(QFocusEvent*) override { called("focusOut"); }
    void timerTick(QTimerEvent*) override { called("timerTick"); }

    std::function<void(LoggingInteractor&, const std::string&)> hook;

private:
    // Writes the log entry before running the hook, so the call is recorded even when the hook
    // removes this interactor. Nothing may touch a member after the hook returns. The operation
    // string survives the removal because it is a temporary of the calling handler, not a member.
    void called(const std::string& operation)
    {
        log_.push_back(name_ + ":" + operation);
        if (hook)
            hook(*this, operation); // may delete this interactor
    }

    std::string name_;
    Log& log_;
    bool* deleted_;
};

// An item that says when it is deleted, and takes mouse presses and
// context-menu requests when asked to.
class LoggingItem : public QGraphicsRectItem
{
public:
    // The rectangle spans (0, 0) to (100, 100), so an item left at the scene's origin covers the
    // point (10, 10) that makeEvent() uses.
    LoggingItem(Log& log, std::string name)
        : QGraphicsRectItem(0, 0, 100, 100), log_(log), name_(std::move(name))
    {
    }
    ~LoggingItem() override
    {
        // The entry is written before onDelete runs, so anything the callback causes is logged
        // after it. Both members are still alive here, because members are destroyed after the
        // destructor body.
        log_.push_back(name_ + ":deleted");
        if (onDelete)
            onDelete();
    }
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        log_.push_back(name_ + ":itemPress");
        event->accept();
    }
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override
    {
        log_.push_back(name_ + ":itemContextMenu");
        // An ignored request stays open for whoever comes next. An accepted one ends with this
        // item.
        if (acceptsContextMenu)
            event->accept();
        else
            event->ignore();
    }

    bool acceptsContextMenu = false;
    std::function<void()> onDelete;
    // Incremented through a pointer already handed over for deletion, so an item deleted too early
    // turns into a write to freed memory.
    int touched = 0;

private:
    Log& log_;
    std::string name_;
};

// Delivery is synchronous: when this returns, the handlers have run and the log can be checked at
// once. The caller keeps ownership of the event, which may therefore live on the stack.
void send(QObject* receiver, QEvent* event)
{
    QCoreApplication::sendEvent(receiver, event);
}

// One event of each kind the scene dispatches, at (10, 10) where a test's
// item may lie.
std::unique_ptr<QEvent> makeEvent(QEvent::Type type, int timerId)
{
    switch (type) {
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseRelease:
    case QEvent::GraphicsSceneMouseDoubleClick:
    case QEvent::GraphicsSceneMouseMove: {
        auto event = std::make_unique<QGraphicsSceneMouseEvent>(type);
        event->setScenePos(QPointF(10, 10));
        // button() is what caused the event and buttons() is what is held afterwards. A move
        // therefore has no causing button but the left one held, as in a drag, while a release is
        // caused by the left button and leaves none held.
        event->setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event->setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        return event;
    }
    case QEvent::GraphicsSceneContextMenu: {
        auto event = std::make_unique<QGraphicsSceneContextMenuEvent>(type);
        event->setScenePos(QPointF(10, 10));
        return event;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return std::make_unique<QKeyEvent>(type, Qt::Key_A, Qt::NoModifier, "a");
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        return std::make_unique<QFocusEvent>(type, Qt::OtherFocusReason);
    case QEvent::Timer:
        // Only this case uses timerId; callers making other kinds of event can pass 0.
        return std::make_unique<QTimerEvent>(timerId);
    default:
        return nullptr;
    }
}

class InteractorSceneTest : public ::testing::Test
{
protected:
    // Installs a logging interactor the way gestures do: made and appended
    // in one step.
    LoggingInteractor* install(const std::string& name, bool* deleted = nullptr)
    {
        // The scene takes over the interactor: remove() deletes it, and so does the scene's
        // destructor if it is still installed. The returned pointer is good only until then.
        auto* interactor = new LoggingInteractor(&scene_, name, log_, deleted);
        scene_.addInteractor(interactor);
        return interactor;
    }
    // An interactor removed while a dispatch runs leaves a null entry in the list until the
    // outermost loop has ended. This shows whether such an entry is still there.
    bool hasNullEntry() const
    {
        return std::find(scene_.interactors().begin(), scene_.interactors().end(), nullptr) !=
               scene_.interactors().end();
    }

    // Declared before the scene so that it is destroyed after it. Items still in the scene at the
    // end of a test write to the log from their destructors.
    Log log_;
    InteractorGraphicsScene scene_;
};

TEST_F(InteractorSceneTest, EveryHandlerFlushesHandsToTheItemsDispatchesAndFlushesAgain)
{
    struct Row
    {
        QEvent::Type type;
        const char* operation;
    };
    const Row table[] = {
        {QEvent::GraphicsSceneMousePress, "mousePress"},
        {QEvent::GraphicsSceneMouseRelease, "mouseRelease"},
        {QEvent::GraphicsSceneMouseDoubleClick, "mouseDoubleClick"},
        {QEvent::GraphicsSceneMouseMove, "mouseMove"},
        {QEvent::GraphicsSceneContextMenu, "contextMenu"},
        {QEvent::KeyPress, "keyPress"},
        {QEvent::KeyRelease, "keyRelease"},
        {QEvent::FocusIn, "focusIn"},
        {QEvent::FocusOut, "focusOut"},
        {QEvent::Timer, "timerTick"},
    };
    LoggingInteractor* first = install("A");
    LoggingInteractor* second = install("B");
    // Gives the timer row a valid id, so that its event counts as a tick. Only A acquires the
    // timer, yet the table expects B to get timerTick too: ticks go to the installed interactors,
    // not just to the holder.
    scene_.acquireAnimationTimer(first);
    // A hands an item over in its handler; B, later in the same loop, still
    // uses it.
    LoggingItem* handedOver = nullptr;
    // Makes a new item for every row. The one from the previous row has been deleted by then, so
    // the pointer must be replaced before B's hook uses it, which holds because A was installed
    // first.
    first->hook = [&](LoggingInteractor&, const std::string&) {
        handedOver = new LoggingItem(log_, "during");
        scene_.addItem(handedOver);
        scene_.deleteItemLater(handedOver);
    };
    second->hook = [&](LoggingInteractor&, const std::string&) {
        ASSERT_NE(handedOver, nullptr);
        ++handedOver->touched;
        handedOver->setPos(1, 1);
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.operation);
        // An item handed over before the event is gone before anything of
        // the event runs.
        auto* before = new LoggingItem(log_, "before");
        scene_.addItem(before);
        scene_.deleteItemLater(before);
        // Drops what the previous row logged. The item just handed over is not in the log yet,
        // since no event has been sent and no event loop has run.
        log_.clear();
        std::unique_ptr<QEvent> event = makeEvent(row.type, scene_.animationTimerId());
        send(&scene_, event.get());
        const std::string op = row.operation;
        // For the mousePress row this reads before:deleted, A:mousePress, B:mousePress,
        // during:deleted. The last entry shows that the second flush waits until the whole loop is
        // done, not just A's handler.
        const Log expected{"before:deleted", "A:" + op, "B:" + op, "during:deleted"};
        EXPECT_EQ(log_, expected);
        EXPECT_FALSE(scene_.hasItemsWaitingForDeletion());
    }
    scene_.releaseAnimationTimer(first);
    first->remove();
    second->remove();
}

TEST_F(InteractorSceneTest, ItemsHandleAnEventBeforeTheInteractors)
{
    auto* item = new LoggingItem(log_, "item");
    scene_.addItem(item);
    LoggingInteractor* interactor = install("A");
    auto press = makeEvent(QEvent::GraphicsSceneMousePress, 0);
    send(&scene_, press.get());
    EXPECT_EQ(log_, (Log{"item:itemPress", "A:mousePress"}));
    interactor->remove();
}

TEST_F(InteractorSceneTest, AContextMenuTakenByAnItemNeverReachesTheInteractors)
{
    auto* item = new LoggingItem(log_, "item");
    scene_.addItem(item);
    LoggingInteractor* interactor = install("A");
    // The same item and interactor serve both rounds. Only the item's answer changes, so the
    // difference in the log comes from that alone.
    for (const bool accepts : {true, false}) {
        SCOPED_TRACE(accepts);
        item->acceptsContextMenu = accepts;
        log_.clear();
        auto request = makeEvent(QEvent::GraphicsSceneContextMenu, 0);
        // Qt's own default leaves a new event accepted; the scene ignores it
        // before the items see it.
        request->accept();
        send(&scene_, request.get());
        if (accepts)
            EXPECT_EQ(log_, (Log{"item:itemContextMenu"}));
        else
            EXPECT_EQ(log_, (Log{"item:itemContextMenu", "A:contextMenu"}));
    }
    interactor->remove();
}

TEST_F(InteractorSceneTest, AnInteractorRemovingItselfIsNotCalledAgainAndIsPurgedAfterTheLoop)
{
    bool deleted = false;
    LoggingInteractor* leaving = install("A", &deleted);
    LoggingInteractor* staying = install("B");
    leaving->hook = [this](LoggingInteractor& self, const std::string&) {
        // This closure lives in the interactor that remove() deletes: what it
        // needs afterwards is copied out first.
        auto* const fixture = this;
        self.remove();
        // Removed during the dispatch: only nulled so far.
        EXPECT_TRUE(fixture->hasNullEntry());
    };
    // The press calls A, whose hook removes it, and the list goes from two entries to one null and
    // B. The null is purged before send() returns, leaving one entry. The release that follows
    // checks that A is really out of the dispatch.
    auto press = makeEvent(QEvent::GraphicsSceneMousePress, 0);
    send(&scene_, press.get());
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(hasNullEntry());
    ASSERT_EQ(scene_.interactors().size(), 1u);
    log_.clear();
    auto release = makeEvent(QEvent::GraphicsSceneMouseRelease, 0);
    send(&scene_, release.get());
    EXPECT_EQ(log_, (Log{"B:mouseRelease"}));
    staying->remove();
    EXPECT_TRUE(scene_.interactors().empty());
}

TEST_F(InteractorSceneTest, RemovalInANestedDispatchIsPurgedOnlyAfterTheOutermostLoop)
{
    LoggingInteractor* outer = install("A");
    LoggingInteractor* inner = install("B");
    bool nullAfterNestedLoop = false;
    // The nested move is offered to A as well, so this hook is entered again from inside itself.
    // Without the check on the operation it would start another move each time and never end.
    outer->hook = [&](LoggingInteractor&, const std::string& operation) {
        if (operation != "mousePress")
            return;
        QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
        scene_.dispatchMouseMove(&move);
        // Taken between the two loops: the nested one has finished, but the press loop is still
        // walking the same list. Purging now would shift entries under it, so B's null must still
        // be there.
        nullAfterNestedLoop = hasNullEntry();
    };
    inner->hook = [&](LoggingInteractor& self, const std::string& operation) {
        if (operation == "mouseMove")
            self.remove();
    };
    auto press = makeEvent(QEvent::GraphicsSceneMousePress, 0);
    send(&scene_, press.get());
    // B left in the nested move loop and was not offered the press after.
    EXPECT_EQ(log_, (Log{"A:mousePress", "A:mouseMove", "B:mouseMove"}));
    EXPECT_TRUE(nullAfterNestedLoop);
    EXPECT_FALSE(hasNullEntry());
    EXPECT_EQ(scene_.interactors().size(), 1u);
    outer->remove();
}

TEST_F(InteractorSceneTest, AnInteractorInstalledDuringAPressGetsThatPress)
{
    LoggingInteractor* starter = install("A");
    LoggingInteractor* started = nullptr;
    // The null check keeps this to one installation. B is appended while the loop is running, so
    // the loop has to notice the longer list to reach it in the same press.
    starter->hook = [&](LoggingInteractor&, const std::string& operation) {
        if (operation == "mousePress" && started == nullptr)
            started = install("B");
    };
    auto press = makeEvent(QEvent::GraphicsSceneMousePress, 0);
    send(&scene_, press.get());
    EXPECT_EQ(log_, (Log{"A:mousePress", "B:mousePress"}));
    starter->remove();
    started->remove();
}

TEST_F(InteractorSceneTest, TwoAcquiresStartOneTimerAndADoubleReleaseChangesNothing)
{
    LoggingInteractor* first = install("A");
    LoggingInteractor* second = install("B");
    scene_.acquireAnimationTimer(first);
    const int id = scene_.animationTimerId();
    EXPECT_GT(id, 0);
    scene_.acquireAnimationTimer(second);
    // A repeated acquire by the same interactor is not counted: A gives 1, B gives 2, and this
    // call leaves it at 2.
    scene_.acquireAnimationTimer(second);
    EXPECT_EQ(scene_.animationTimerId(), id);
    EXPECT_EQ(scene_.animationTimerRefCount(), 2);

    // The timer really ticks, every 12 ms, to both. Waits for the ticks
    // rather than a fixed time: a loaded or instrumented run may see fewer
    // ticks in any given window.
    const auto ticks = [&](const std::string& who) {
        return std::count(log_.begin(), log_.end(), who + ":timerTick");
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks("A") >= 2; }, 5000));
    // One tick is dispatched to both interactors before control returns to the wait, so the counts
    // match whatever number of ticks came.
    EXPECT_EQ(ticks("A"), ticks("B"));

    scene_.releaseAnimationTimer(first);
    // The first release takes the count from 2 to 1. If the second counted too, it would reach 0
    // and stop the timer B still needs, which the wait for B's tick below would reveal.
    scene_.releaseAnimationTimer(first);
    EXPECT_EQ(scene_.animationTimerRefCount(), 1);
    EXPECT_FALSE(first->holdsAnimationTimer());
    log_.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks("B") >= 1; }, 5000));

    scene_.releaseAnimationTimer(second);
    EXPECT_EQ(scene_.animationTimerRefCount(), 0);
    // Lets a tick that was already pending arrive before the log is cleared, so it can't be
    // mistaken for a later one. The 40 ms wait then covers three periods of 12 ms, enough for a
    // running timer to show itself.
    QCoreApplication::processEvents();
    log_.clear();
    QTest::qWait(40);
    EXPECT_EQ(ticks("A") + ticks("B"), 0);
    // The id stays; its event is no tick once the timer stopped.
    EXPECT_EQ(scene_.animationTimerId(), id);
    QTimerEvent stale(id);
    send(&scene_, &stale);
    EXPECT_EQ(ticks("A") + ticks("B"), 0);
    first->remove();
    second->remove();
}

TEST_F(InteractorSceneTest, TimerEventsOfOtherTimersAreNotTicks)
{
    LoggingInteractor* interactor = install("A");
    scene_.acquireAnimationTimer(interactor);
    // A real timer on the same scene has an id different from the animation timer's while both
    // run. Its event is sent by hand, so the test needn't wait out the 1000 ms.
    const int foreign = scene_.startTimer(1000);
    QTimerEvent event(foreign);
    send(&scene_, &event);
    EXPECT_TRUE(log_.empty());
    QTimerEvent tick(scene_.animationTimerId());
    send(&scene_, &tick);
    EXPECT_EQ(log_, (Log{"A:timerTick"}));
    scene_.killTimer(foreign);
    // The interactor still holds the timer here. Removing it gives up that hold, so the count
    // drops from 1 to 0 without an explicit release.
    interactor->remove();
    EXPECT_EQ(scene_.animationTimerRefCount(), 0);
}

TEST_F(InteractorSceneTest, ItemsDeletedLaterGoInRoundsAndOtherwiseWithTheEventLoop)
{
    // An item whose destructor hands over another: both go in one flush.
    auto* second = new LoggingItem(log_, "second");
    scene_.addItem(second);
    auto* first = new LoggingItem(log_, "first");
    scene_.addItem(first);
    // The second item is handed over while the flush is already deleting the first. The flush must
    // therefore look again after each round until nothing is waiting; a single pass would leave
    // the second item behind.
    first->onDelete = [&] { scene_.deleteItemLater(second); };
    scene_.deleteItemLater(first);
    scene_.flushDeletedItems();
    EXPECT_EQ(log_, (Log{"first:deleted", "second:deleted"}));
    EXPECT_FALSE(scene_.hasItemsWaitingForDeletion());

    // Without a scene event the event loop deletes the helper.
    log_.clear();
    auto* idle = new LoggingItem(log_, "idle");
    scene_.addItem(idle);
    scene_.deleteItemLater(idle);
    EXPECT_TRUE(scene_.hasItemsWaitingForDeletion());
    // Deferred deletions are normally carried out by a running event loop. The test has none, so
    // it asks for just that kind of posted event to be delivered now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log_, (Log{"idle:deleted"}));
    EXPECT_FALSE(scene_.hasItemsWaitingForDeletion());
}

TEST(InteractorSceneLifetime, InteractorsLeftInstalledAreRemovedWithTheSceneTimerFirst)
{
    // The log and both flags stand outside the inner block because they are written while the
    // scene is being destroyed at its end.
    Log log;
    bool animatingDeleted = false;
    bool clickingDeleted = false;
    {
        InteractorGraphicsScene scene;
        auto* animating = new LoggingInteractor(&scene, "animation", log, &animatingDeleted);
        scene.addInteractor(animating);
        scene.acquireAnimationTimer(animating);
        auto* clicking = new LoggingInteractor(&scene, "click", log, &clickingDeleted);
        scene.addInteractor(clicking);
        auto* item = new LoggingItem(log, "item");
        scene.addItem(item);
        scene.deleteItemLater(item);
    }
    EXPECT_TRUE(animatingDeleted);
    EXPECT_TRUE(clickingDeleted);
    // One entry means the waiting item was deleted exactly once and no interactor operation, such
    // as a timer tick, was called during the teardown.
    EXPECT_EQ(log, (Log{"item:deleted"}));
}

TEST(InteractorSceneDeathTest, RemovingAnInteractorThatIsNotInstalledIsAProgrammingError)
{
    Log log;
    // The statement runs in a child process, which must die with a message matching the text
    // below. Constructing the interactor with the scene doesn't install it; only addInteractor()
    // does, so the removal finds no entry.
    EXPECT_DEATH(
        {
            InteractorGraphicsScene scene;
            LoggingInteractor stranger(&scene, "stranger", log);
            scene.removeInteractor(&stranger);
        },
        "Assertion failed: result");
}

} // namespace
