/*
 * Checks the size, placement and hiding of the one tool tip label that the application shares. The
 * fixture gives the label a hand-driven clock and shows a small widget at a known place on the
 * screen; the tests then show the label beside a rectangle, send mouse and window events, and read
 * its geometry or visibility. Since the label outlives each test, it has to be hidden and given
 * back the system clock afterwards.
 */
#include "Qt/Widgets/VLToolTipLabel.h"

#include "Support/AppearanceSchemes.h"
#include "Support/ManualWidgetClock.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtGui/QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

class ToolTipLabelTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
        label()->setClock(clock_);
        // Positions are taken relative to the available area, not to (0, 0), so the tests do not
        // depend on the screen's size or on a task bar.
        available_ = QGuiApplication::primaryScreen()->availableGeometry();
        widget_.setGeometry(available_.left() + 100, available_.top() + 100, 80, 30);
        widget_.show();
    }
    void TearDown() override
    {
        // The clock is a member of the fixture and goes away with it, while the label stays. So
        // the label is hidden and switched to the system clock before the fixture ends.
        label()->hide();
        label()->setClock(VLWidgetClock::system());
        SettingsFolderFixture::TearDown();
    }

    static VLToolTipLabel* label() { return VLToolTipLabel::instance(); }

    void showBesideWidget(const QString& text, int minimumTextWidth = 0)
    {
        // The rectangle is the rightmost 10 pixels of the 80 wide widget, so a label to the right
        // of it starts just outside the widget.
        VLToolTipLabel::showText(text, minimumTextWidth, &widget_,
                                 QRect(widget_.mapToGlobal(QPoint(70, 0)), QSize(10, 30)), VLToolTipLabel::RightOf);
    }

    ManualWidgetClock clock_;
    QRect available_;
    QWidget widget_;
};

TEST_F(ToolTipLabelTest, TheWidestTextsWidthKeepsTheLabelSteady)
{
    EXPECT_EQ(label(), VLToolTipLabel::instance());
    EXPECT_TRUE(label()->windowFlags() & Qt::ToolTip);
    const QStringList values = {"-100.0 dB", "1.0 dB", "-12.5 dB", "0.0 dB"};
    const int widest = VLToolTipLabel::textWidth("-100.0 dB");
    QList<int> steady;
    QList<int> fitting;
    for (const QString& value : values) {
        // Shown twice per value: first with the widest text's width as the minimum, then with a
        // minimum of 0, which lets the text alone decide.
        showBesideWidget(value, widest);
        EXPECT_TRUE(label()->isVisible());
        EXPECT_EQ(label()->text(), value);
        steady << label()->width();
        showBesideWidget(value);
        fitting << label()->width();
    }
    for (int width : steady)
        EXPECT_EQ(width, steady.first());
    // For the widest text itself the minimum changes nothing, so textWidth() agrees with the width
    // the label takes by itself.
    EXPECT_EQ(fitting.first(), steady.first());
    EXPECT_LT(fitting[1], fitting[0]);
    // To the right of the rectangle, top edges aligned.
    EXPECT_EQ(label()->frameGeometry().topLeft(), widget_.mapToGlobal(QPoint(80, 0)));
}

TEST_F(ToolTipLabelTest, PlacementsKeepTheLabelBesideTheRectangleAndOnTheScreen)
{
    const QRect inside(available_.left() + 200, available_.top() + 200, 40, 20);
    struct Case
    {
        const char* what;
        QRect rectangle;
        VLToolTipLabel::Placement placement;
    };
    const Case cases[] = {
        {"right of", inside, VLToolTipLabel::RightOf},
        {"above", inside, VLToolTipLabel::Above},
        {"below", inside, VLToolTipLabel::Below},
        {"at the right edge", QRect(available_.right() - 19, available_.top() + 200, 20, 20), VLToolTipLabel::RightOf},
        {"at the bottom", QRect(available_.left() + 200, available_.bottom() - 5, 20, 20), VLToolTipLabel::Below},
    };
    for (const Case& c : cases) {
        // Without a widget only the rectangle and the screen decide the place; the pull towards a
        // widget is checked after the loop.
        VLToolTipLabel::showText("0.25", 0, nullptr, c.rectangle, c.placement);
        const QRect frame = label()->frameGeometry();
        EXPECT_TRUE(available_.contains(frame)) << c.what;
        switch (c.placement) {
        case VLToolTipLabel::Above:
            // QRect::bottom() is top + height - 1, so this means touching without a gap or an
            // overlap.
            EXPECT_EQ(frame.bottom(), c.rectangle.top() - 1) << c.what;
            EXPECT_EQ(frame.left(), c.rectangle.left()) << c.what;
            break;
        case VLToolTipLabel::Below:
            // The 50 here and the 100 below only sort the cases into roomy and cramped ones; they
            // are not distances the label keeps.
            if (c.rectangle.bottom() < available_.bottom() - 50)
                EXPECT_EQ(frame.top(), c.rectangle.bottom() + 1) << c.what;
            else
                EXPECT_EQ(frame.bottom(), available_.bottom()) << c.what;
            break;
        case VLToolTipLabel::RightOf:
            if (c.rectangle.right() < available_.right() - 100)
                EXPECT_EQ(frame.left(), c.rectangle.right() + 1) << c.what;
            else // flipped to the left of the rectangle
                EXPECT_EQ(frame.right(), c.rectangle.left()) << c.what;
            EXPECT_EQ(frame.top(), c.rectangle.top()) << c.what;
            break;
        }
    }

    // A widget far from the rectangle draws the label to within 5 pixels of it.
    VLToolTipLabel::showText("0.25", 0, &widget_, inside, VLToolTipLabel::RightOf);
    const QRect widget(widget_.mapToGlobal(QPoint(0, 0)), widget_.size());
    // The widget spans 100..179 by 100..129 from the area's corner, so the label goes to (184,
    // 134) instead of (240, 200) beside the rectangle.
    EXPECT_EQ(label()->frameGeometry().left(), widget.right() + 5);
    EXPECT_EQ(label()->frameGeometry().top(), widget.bottom() + 5);
}

TEST_F(ToolTipLabelTest, ARightPressHidesAtOnceALeftDragDoesNot)
{
    showBesideWidget("1.0");
    QTest::mousePress(&widget_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(&widget_, QPoint(30, 10));
    QTest::mouseRelease(&widget_, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    // The label must survive a drag with the left button, during which a slider's value would be
    // shown in it.
    EXPECT_TRUE(label()->isVisible());
    QTest::mousePress(&widget_, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(label()->isVisible());
    QTest::mouseRelease(&widget_, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));

    showBesideWidget("1.0");
    QEvent deactivate(QEvent::WindowDeactivate);
    // sendEvent() delivers at once, so the result can be checked without running the event loop.
    QApplication::sendEvent(&widget_, &deactivate);
    EXPECT_FALSE(label()->isVisible());
}

TEST_F(ToolTipLabelTest, LeavingAWidgetHidesItShortlyAfterUnlessShownAgain)
{
    showBesideWidget("1.0");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget_, &leave);
    // Leaving starts a delay of 300 ms: still visible at 299, hidden at 300.
    clock_.advance(299);
    EXPECT_TRUE(label()->isVisible());
    clock_.advance(1);
    EXPECT_FALSE(label()->isVisible());

    showBesideWidget("1.0");
    QApplication::sendEvent(&widget_, &leave);
    clock_.advance(200);
    // Showing the label again cancels the pending hide, which would otherwise fall 100 ms into the
    // next advance.
    showBesideWidget("1.1");
    clock_.advance(200);
    EXPECT_TRUE(label()->isVisible());

    // Hidden, it no longer watches the application.
    label()->hide();
    QApplication::sendEvent(&widget_, &leave);
    // A leave event now starts no timer, and the earlier ones have left none running.
    EXPECT_EQ(clock_.activeTimerCount(), 0);

    // The mouse entering the label hides it.
    showBesideWidget("1.0");
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), label()->mapToGlobal(QPointF(2, 2)));
    // Sent to the label itself, not to the widget, and it takes effect without the delay.
    QApplication::sendEvent(label(), &enter);
    EXPECT_FALSE(label()->isVisible());
}

} // namespace
