// The editors pane's desk on real widgets, offscreen: the scroll bars fitted
// to what lies on the canvas, the scroll that brings a frame into sight, and
// the coalesced update. Plain widgets on the canvas stand where frames go:
// the desk fits itself to every visible child of the canvas alike.

#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

struct PaneFixture : ::testing::Test
{
    PaneFixture()
    {
        pane.resize(400, 300);
        pane.show();
    }

    QWidget* place(const QRect& geometry)
    {
        auto* widget = new QWidget(pane.canvas());
        widget->setGeometry(geometry);
        widget->show();
        return widget;
    }

    QScrollBar& horizontal() { return *pane.horizontalScrollBar(); }
    QScrollBar& vertical() { return *pane.verticalScrollBar(); }
    QPoint inViewport(QWidget* widget) { return widget->mapTo(pane.viewport(), QPoint(0, 0)); }

    VLContraptionEditorsPane pane;
};

TEST_F(PaneFixture, WithNothingVisibleBothBarsReadZero)
{
    pane.updateScrollbars();
    EXPECT_EQ(horizontal().value(), 0);
    EXPECT_EQ(horizontal().maximum(), 0);

    QWidget* far = place(QRect(3000, 2000, 200, 100));
    pane.updateScrollbars();
    horizontal().setValue(1000);
    vertical().setValue(500);
    EXPECT_EQ(pane.canvas()->pos(), QPoint(-1000, -500));

    far->hide();
    pane.updateScrollbars();
    for (QScrollBar* bar : {&horizontal(), &vertical()}) {
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(bar->maximum(), 0);
    }
    EXPECT_EQ(pane.canvas()->pos(), QPoint(0, 0));
}

TEST_F(PaneFixture, TheRangeReachesBackToTheOrigin)
{
    place(QRect(8'000'000, 50, 200, 100));
    pane.updateScrollbars();
    const int viewportWidth = pane.viewport()->width();
    EXPECT_EQ(horizontal().maximum(), 8'000'200 - viewportWidth);
    EXPECT_EQ(horizontal().singleStep(), 10);
    EXPECT_EQ(horizontal().pageStep(), viewportWidth);
    EXPECT_EQ(vertical().maximum(), std::max(0, 150 - pane.viewport()->height()));
    EXPECT_EQ(pane.canvas()->size(), QSize(8'388'606, 8'388'606));
}

TEST_F(PaneFixture, AFrameIsScrolledIntoSight)
{
    // Frames far apart so that the range lets every correction be made.
    place(QRect(5000, 5000, 10, 10));
    struct Case
    {
        const char* what;
        QRect frame;
        QPoint scrollValues;
        // Where the frame's corner ends up in the viewport; -1 for the
        // viewport's far edge less the frame's extent.
        QPoint expected;
    };
    const Case cases[] = {
        {"in sight already", QRect(100, 50, 100, 50), {0, 0}, {100, 50}},
        {"cut off at the right and bottom", QRect(700, 600, 100, 50), {0, 0}, {-1, -1}},
        {"scrolled past", QRect(100, 50, 100, 50), {300, 200}, {0, 0}},
        {"wider and higher than the view, spanning it",
         QRect(100, 100, 2000, 2000),
         {200, 200},
         {-100, -100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* frame = place(c.frame);
        pane.updateScrollbars();
        horizontal().setValue(c.scrollValues.x());
        vertical().setValue(c.scrollValues.y());
        pane.ensureEditorVisible(frame);
        const QSize viewport = pane.viewport()->size();
        const QPoint expected(c.expected.x() == -1 ? viewport.width() - c.frame.width() : c.expected.x(),
                              c.expected.y() == -1 ? viewport.height() - c.frame.height() : c.expected.y());
        EXPECT_EQ(inViewport(frame), expected);
        delete frame;
    }
}

TEST_F(PaneFixture, AFrameFarOnTheDeskIsReachedBeforeTheBarsWereFitted)
{
    QWidget* far = place(QRect(8'000'000, 40, 200, 100));
    pane.ensureEditorVisible(far);
    const QPoint at = inViewport(far);
    EXPECT_GE(at.x(), 0);
    EXPECT_LE(at.x() + far->width(), pane.viewport()->width());
    EXPECT_EQ(at.y(), 40);
}

// Counts the queued calls that reach the pane.
struct QueuedCallCounter : QObject
{
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
    int count = 0;
};

TEST_F(PaneFixture, ABurstOfTriggersQueuesOneUpdate)
{
    QCoreApplication::processEvents();
    QueuedCallCounter counter;
    pane.installEventFilter(&counter);
    QWidget* frame = place(QRect(900, 10, 100, 50));
    EXPECT_FALSE(pane.isUpdatePending());

    pane.updateScrollbarsLater();
    pane.resize(410, 300);
    pane.updateScrollbarsLater();
    EXPECT_TRUE(pane.isUpdatePending());
    // Not fitted yet: the frame lies beyond the range.
    EXPECT_EQ(horizontal().maximum(), 0);

    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(pane.isUpdatePending());
    EXPECT_EQ(horizontal().maximum(), 1000 - pane.viewport()->width());

    pane.removeEventFilter(&counter);

    // Once run, the next trigger queues again.
    delete frame;
    pane.updateScrollbarsLater();
    EXPECT_TRUE(pane.isUpdatePending());
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.isUpdatePending());
    EXPECT_EQ(horizontal().maximum(), 0);
}

TEST(EditorsPaneTest, WhatQueuesAnUpdate)
{
    VLContraptionEditorsPane pane;
    // Hidden, a resize leaves the bars alone.
    pane.resize(300, 200);
    EXPECT_FALSE(pane.isUpdatePending());

    // A child of the pane itself going away does queue one.
    auto* child = new QObject(&pane);
    EXPECT_FALSE(pane.isUpdatePending());
    delete child;
    EXPECT_TRUE(pane.isUpdatePending());
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.isUpdatePending());

    // Shown, a resize queues one too.
    pane.show();
    QCoreApplication::processEvents();
    pane.resize(320, 200);
    EXPECT_TRUE(pane.isUpdatePending());
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.isUpdatePending());
}

TEST(EditorsPaneTest, TheWheelTakesTheFocusAndScrolls)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* pane = new VLContraptionEditorsPane(&window);
    layout->addWidget(field);
    layout->addWidget(pane);
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* far = new QWidget(pane->canvas());
    far->setGeometry(0, 3000, 100, 50);
    far->show();
    pane->updateScrollbars();
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    const QPointF at(20, 20);
    QWheelEvent wheel(at, pane->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pane->viewport(), &wheel);
    EXPECT_TRUE(pane->hasFocus());
    EXPECT_GT(pane->verticalScrollBar()->value(), 0);
}

TEST(EditorsPaneTest, OnePaneForTheProgram)
{
    VLContraptionEditorsPane* pane = VLContraptionEditorsPane::instance();
    EXPECT_EQ(VLContraptionEditorsPane::instance(), pane);
    EXPECT_EQ(pane->parent(), nullptr);
    EXPECT_EQ(pane->canvas()->parentWidget(), pane->viewport());
    EXPECT_FALSE(pane->canvas()->testAttribute(Qt::WA_NativeWindow));
    EXPECT_EQ(pane->focusPolicy(), Qt::StrongFocus);
}

// The main window owns the program's pane as its central widget; once the
// window is gone with it, the pane asked for is a live one.
TEST(EditorsPaneTest, TheProgramsPaneOutlivedByItsWindowIsNotHandedOut)
{
    QPointer<VLContraptionEditorsPane> owned = VLContraptionEditorsPane::instance();
    {
        QMainWindow window;
        window.setCentralWidget(owned);
        window.show();
    }
    ASSERT_TRUE(owned.isNull());
    // Only live widgets are listed; the check reads no deleted memory.
    VLContraptionEditorsPane* pane = VLContraptionEditorsPane::instance();
    ASSERT_TRUE(QApplication::allWidgets().contains(pane));
    EXPECT_EQ(VLContraptionEditorsPane::instance(), pane);
    EXPECT_EQ(pane->parent(), nullptr);
    EXPECT_EQ(pane->canvas()->parentWidget(), pane->viewport());
}

} // namespace
