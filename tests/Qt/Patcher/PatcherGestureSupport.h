#pragma once

// The patcher's own gestures driven through a plain view with real mouse and
// key events, over the real patch model and undo history; the slow click and
// the animations run on a clock the test steps.

#include "PatcherTestSupport.h"

#include "Qt/Patcher/PatcherInteractors.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimerEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace patchertest {

using Links = std::set<std::pair<int, int>>;

class PatcherGestureFixture : public PatcherDocumentFixture
{
protected:
    PatcherGestureFixture() : view_(&scene_)
    {
        InteractorClock::setTimeSource([this] { return now_; });
        view_.resize(800, 600);
        view_.setSceneRect(-200, -200, 780, 580);
        view_.show();
    }
    ~PatcherGestureFixture() override
    {
        InteractorClock::setTimeSource(nullptr);
        VLToolTipLabel::instance()->hide();
    }

    QPoint at(const QPointF& scenePoint) { return view_.mapFromScene(scenePoint); }
    QPoint at(QGraphicsItem* item, const QPointF& local) { return at(item->mapToScene(local)); }
    // A point of the body left of the label's text.
    QPoint bodyPoint(PatcherNode* node) { return at(node, QPointF(2.0, 0.0)); }
    QPoint tabPoint(PatcherPort* port)
    {
        return at(port, QPointF(0.0, port->direction() == INLET_PORT ? -3.0 : 3.0));
    }
    QPoint handlePoint(PatcherPort* port)
    {
        PatcherConnectionsBundleHandle* handle = port->bundleHandle();
        EXPECT_NE(handle, nullptr);
        return at(handle, handle->handleRect().center());
    }

    void press(const QPoint& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(view_.viewport(), button, modifiers, point);
    }
    void move(const QPoint& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseEvent(QTest::MouseMove, view_.viewport(), Qt::NoButton, modifiers, point);
    }
    void release(const QPoint& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(view_.viewport(), button, modifiers, point);
    }
    // A key with the modifiers held once it went down or up. As a keyboard
    // sends it, a modifier key's event carries the state before it, which
    // the event's modifiers() turns into the state after.
    void key(QEvent::Type type, int code, Qt::KeyboardModifiers after)
    {
        Qt::KeyboardModifiers raw = after;
        if (code == Qt::Key_Shift)
            raw ^= Qt::ShiftModifier;
        else if (code == Qt::Key_Control)
            raw ^= Qt::ControlModifier;
        else if (code == Qt::Key_Alt)
            raw ^= Qt::AltModifier;
        QKeyEvent event(type, code, raw);
        ASSERT_EQ(event.modifiers(), after);
        QApplication::sendEvent(&view_, &event);
    }
    void contextMenu(const QPoint& point)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, view_.viewport()->mapToGlobal(point));
        QApplication::sendEvent(view_.viewport(), &event);
    }
    // One tick of the scene's shared timer after the clock moved on.
    void tick(int64_t milliseconds)
    {
        now_ += milliseconds;
        if (scene_.animationTimerRefCount() == 0)
            return;
        QTimerEvent event(scene_.animationTimerId());
        QCoreApplication::sendEvent(&scene_, &event);
    }

    template <class T>
    T* installed()
    {
        for (GraphicsSceneInteractor* interactor : scene_.interactors())
            if (auto* found = dynamic_cast<T*>(interactor))
                return found;
        return nullptr;
    }

    // Outlet to inlet pairs of the audio connections from one contraption to
    // another, as the graph holds them.
    Links links(const SignalProcessor* from, const SignalProcessor* to)
    {
        Links result;
        for (ProcessingConnection* connection : graph().audioConnections())
            if (connection->fromContraption() == from && connection->toContraption() == to)
                result.insert({connection->fromOutlet(), connection->toInlet()});
        return result;
    }
    std::size_t connectionCount()
    {
        return graph().audioConnections().size() + graph().midiConnections().size();
    }
    // A connection made outside any verb, as a document load makes it.
    void connect(SignalProcessor* from, int outlet, SignalProcessor* to, int inlet)
    {
        ASSERT_NE(patch().connectAudio(from, outlet, to, inlet), nullptr);
    }

    // The gesture's one verb, and undoing it gives the text back.
    void expectOneVerbUndoneTo(const std::string& verb, std::size_t stackBefore, const std::string& textBefore)
    {
        expectSceneMirrorsPatch("after the gesture");
        ASSERT_EQ(history().undoStackSize(), stackBefore + 1);
        EXPECT_EQ(history().undoVerbName(), verb);
        ASSERT_TRUE(history().undo());
        EXPECT_EQ(text(), textBefore);
        expectSceneMirrorsPatch("undone");
    }

    int64_t now_ = 1000;
    QGraphicsView view_;
};

} // namespace patchertest
