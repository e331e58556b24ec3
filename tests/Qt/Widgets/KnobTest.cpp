/*
 * Tests how a knob answers the mouse, shares its cached pictures and draws its value, and how a
 * tool button shifts when down and passes on right clicks. The drag tests feed mouse events to a
 * shown knob and read its value and signal counts. The drawing tests grab a widget, which paints
 * it even when it was not shown, and sample single pixels. Painting is also what gives a knob its
 * entry in the shared table of pixmaps, so the cache tests grab first and count afterwards. That
 * table is expected to be empty once no knob is left.
 */
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLKnobCachedPixmaps.h"
#include "Qt/Widgets/VLToolButton.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtGui/QContextMenuEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

class KnobTest : public SettingsFolderFixture
{
protected:
    // Runs before each test, because TheArcFollowsTheValueInBothSchemes ends in the light scheme
    // and the next test must not inherit it.
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    }

    // A reference to the live table, so that entryCount() follows the knobs as they come and go.
    static auto& knobTable() { return VLKnobCachedPixmaps::table(); }

    // A knob shown in a window of its own, for the mouse.
    static std::unique_ptr<VLKnob> shownKnob(double minimum, double maximum, double value)
    {
        auto knob = std::make_unique<VLKnob>();
        knob->resize(60, 60);
        // The range goes in before the value, so that a start such as -0.005 is set against the
        // range the test asked for. The caller owns the knob; its destruction at the end of the
        // test also gives up its table entry.
        knob->setRange(minimum, maximum);
        knob->setValue(value);
        knob->show();
        return knob;
    }

    // Presses at the first y, moves through the others in order and releases at the last, all at x
    // = 30. Each y is one move event, so {30, 28} is a single jump of two pixels, not two steps of
    // one. The list must not be empty, since front() and back() are read unchecked.
    static void drag(VLKnob& knob, std::vector<int> ys, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(&knob, Qt::LeftButton, modifiers, QPoint(30, ys.front()));
        for (std::size_t i = 1; i < ys.size(); ++i)
            QTest::mouseEvent(QTest::MouseMove, &knob, Qt::NoButton, modifiers, QPoint(30, ys[i]));
        QTest::mouseRelease(&knob, Qt::LeftButton, modifiers, QPoint(30, ys.back()));
    }
};

TEST_F(KnobTest, DraggingUpIncreasesAndStopsOnceAtZero)
{
    // In the range -1 to 1 the value -0.005 lies at (-0.005 + 1) / 2 = 0.4975 of the travel, just
    // short of the middle. One pixel is 0.01 of the travel, or 0.02 in value.
    auto knob = shownKnob(-1, 1, -0.005);
    QSignalSpy changed(knob.get(), &VLAbstractSingleValueWidget::valueChanged);
    QSignalSpy pressed(knob.get(), &VLAbstractMousePressWidget::widgetPressed);
    QSignalSpy released(knob.get(), &VLAbstractMousePressWidget::widgetReleased);

    QTest::mousePress(knob.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_TRUE(knob->beingPressed());
    QTest::mouseEvent(QTest::MouseMove, knob.get(), Qt::NoButton, Qt::NoModifier, QPoint(30, 29));
    EXPECT_EQ(knob->value(), 0.0); // 0.4975 + 0.01 passes 0.5 by less than a step
    QTest::mouseEvent(QTest::MouseMove, knob.get(), Qt::NoButton, Qt::NoModifier, QPoint(30, 28));
    EXPECT_NEAR(knob->value(), 0.02, 1e-12);
    QTest::mouseRelease(knob.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 28));
    EXPECT_FALSE(knob->beingPressed());
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 1);
    // Two moves, two changes: to 0.0 and to 0.02. The press and the release add none. ASSERT,
    // because at(0) below needs an element.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toDouble(), 0.0);

    // Passing zero by a step or more is not caught.
    knob->setValue(-0.01);
    // From 0.495 one event of two pixels leads to 0.515. That is 0.015 past the middle, more than
    // the 0.01 of one pixel, so the value runs on to 0.03.
    drag(*knob, {30, 28});
    EXPECT_NEAR(knob->value(), 0.03, 1e-12);
}

TEST_F(KnobTest, TravelTakesOneHundredPixelsOrAThousandWithCtrl)
{
    auto knob = shownKnob(0, 10, 0);
    // 50 pixels of 1000 are 0.05 of the travel, which is 0.5 in a range of 10. The next drag is
    // without Ctrl, so the same 50 pixels are half the travel and add 5. Each drag starts from the
    // value the last one left.
    drag(*knob, {200, 150}, Qt::ControlModifier);
    EXPECT_NEAR(knob->value(), 0.5, 1e-9);
    drag(*knob, {200, 150});
    EXPECT_NEAR(knob->value(), 5.5, 1e-9);
    drag(*knob, {200, 100});
    EXPECT_EQ(knob->value(), 10.0); // limited at the maximum
    drag(*knob, {0, 300});
    EXPECT_EQ(knob->value(), 0.0);

    // Only the left button drags.
    QSignalSpy changed(knob.get(), &VLAbstractSingleValueWidget::valueChanged);
    // Were this a drag, the 30 pixels up would raise the value from 0 to 3 and send a signal.
    QTest::mousePress(knob.get(), Qt::RightButton, Qt::NoModifier, QPoint(30, 30));
    QTest::mouseEvent(QTest::MouseMove, knob.get(), Qt::NoButton, Qt::NoModifier, QPoint(30, 0));
    EXPECT_FALSE(knob->beingPressed());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(KnobTest, KnobsOfOneSizePolarityAndPaletteShareOneEntry)
{
    // Holds only if the knobs of earlier tests are gone, so no test may leave one alive.
    EXPECT_EQ(knobTable().entryCount(), 0);
    {
        QWidget form;
        std::vector<VLKnob*> knobs;
        for (int i = 0; i < 50; ++i) {
            auto* knob = new VLKnob(&form);
            // Ten knobs to a row, 40 pixels apart. All are 36 pixels square, and they differ only
            // in value, which must not lead to separate entries.
            knob->setGeometry((i % 10) * 40, (i / 10) * 40, 36, 36);
            knob->setValue(i / 50.0);
            knobs.push_back(knob);
        }
        // Grabbing the form paints its children too, so every knob fetches its entry here.
        form.grab();
        EXPECT_EQ(knobTable().entryCount(), 1);
        const VLKnobCachedPixmaps* shared = knobs.front()->cachedPixmaps();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->referenceCount(), 50);
        for (VLKnob* knob : knobs)
            EXPECT_EQ(knob->cachedPixmaps(), shared);
        // A key built from the same diameter, polarity and palette must find the same entry, so
        // the palette is compared by content and not by knob.
        EXPECT_EQ(knobTable().referenceCountOf(VLKnobCachedPixmapsKey(36, false, knobs.front()->palette())),
                  50);

        // Another diameter, polarity or palette: another entry, at the next paint.
        knobs[0]->resize(40, 40);
        knobs[1]->setCentreDetentIsEnabled(true); // shows at the next paint, without a resize
        QPalette palette = knobs[2]->palette();
        palette.setColor(QPalette::WindowText, Qt::yellow);
        knobs[2]->setPalette(palette);
        form.grab();
        // The entry shared by the remaining 47 knobs, and one each for the three that were
        // changed.
        EXPECT_EQ(knobTable().entryCount(), 4);
        EXPECT_EQ(shared->referenceCount(), 47);

        // The last of these deletions drops the shared entry, so shared must not be used from here
        // on. The three changed knobs keep theirs until the form deletes them at the end of the
        // block.
        for (int i = 3; i < 50; ++i)
            delete knobs[static_cast<std::size_t>(i)];
        EXPECT_EQ(knobTable().entryCount(), 3);
    }
    EXPECT_EQ(knobTable().entryCount(), 0);
}

TEST_F(KnobTest, PositionsAreRenderedInTheBackgroundAndOnDemand)
{
    auto knob = shownKnob(0, 1, 1.0);
    knob->grab();
    EXPECT_EQ(knob->frameIndex(), 399); // the maximum, drawn at t = 0.9975
    VLKnobCachedPixmaps* entry = const_cast<VLKnobCachedPixmaps*>(knob->cachedPixmaps());
    ASSERT_NE(entry, nullptr);
    // So far the event loop has not run, so the set cannot be complete. The loop below lets it
    // run, and its limit of 1000 turns makes a set that never completes fail the test instead of
    // hanging it.
    EXPECT_FALSE(entry->isComplete());
    // 33 positions per event-loop turn: the whole set in 13 turns.
    for (int turn = 0; turn < 1000 && !entry->isComplete(); ++turn)
        QTest::qWait(1);
    EXPECT_TRUE(entry->isComplete());
    for (int i : {0, 33, 34, 366, 399}) {
        const VLKnobCachedPixmaps::Frame& frame = entry->frame(i);
        EXPECT_TRUE(frame.rendered);
        ASSERT_NE(frame.keyFrame, nullptr);
        EXPECT_EQ(frame.keyFrame->size(), QSize(60, 60));
        EXPECT_FALSE(frame.delta.isNull()) << i; // the pointer always moves
    }
    // The numbers fit 399 / 12 = 33.25 positions to a key frame: 33 is just below the first
    // boundary and 34 just above, and 366 / 33.25 = 11.007 gives 11. The last position would give
    // 12, but belongs to 11 as well.
    EXPECT_EQ(VLKnobCachedPixmaps::keyIndex(33), 0);
    EXPECT_EQ(VLKnobCachedPixmaps::keyIndex(34), 1);
    EXPECT_EQ(VLKnobCachedPixmaps::keyIndex(366), 11);
    EXPECT_EQ(VLKnobCachedPixmaps::keyIndex(399), 11);

    // 0.5 × 399 = 199.5 is rounded down. Position 200 would begin at 200 / 399, about 0.5013.
    knob->setValue(0.5);
    EXPECT_EQ(knob->frameIndex(), 199);
    knob->setValue(0.501); // floor(0.501 × 399) is still 199
    EXPECT_EQ(knob->frameIndex(), 199);
}

// The colour of the knob's ring at the angle (degrees, counter-clockwise from
// three o'clock) between the outer edge and the cap.
QColor ringColour(const QImage& image, double degrees)
{
    // The centre of the middle pixel, so that the truncation below picks the pixel holding the
    // point. For a width of 61, c is 30.5 and r is 28.2; at 90 degrees that is pixel (30, 2). The
    // sine is subtracted because y grows downwards. The height is not read, so the image must be
    // square.
    const double c = (image.width() - 1) / 2.0 + 0.5;
    const double r = (image.width() - 1) / 2.0 - 1.8;
    const double radians = degrees * std::numbers::pi / 180;
    return image.pixelColor(static_cast<int>(c + r * std::cos(radians)),
                            static_cast<int>(c - r * std::sin(radians)));
}

bool isArc(const QColor& colour)
{
    // Rests on the arc being green in both schemes; a grey has equal red and green and gives 0.
    return colour.green() - colour.red() > 30;
}

TEST_F(KnobTest, TheArcFollowsTheValueInBothSchemes)
{
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        VLKnob knob;
        knob.resize(61, 61);
        // Unipolar: the arc runs clockwise from 225° (lower left).
        knob.setValue(0.75); // to 225 - 202.5 = 22.5°
        QImage image = knob.grab().toImage();
        // The whole travel is 270 degrees, so 0.75 covers 202.5. 30 degrees is just before the
        // arc's end and 10 just past it; 250 lies in the gap at the bottom, which the arc never
        // enters.
        for (double angle : {200.0, 135.0, 90.0, 45.0, 30.0})
            EXPECT_TRUE(isArc(ringColour(image, angle))) << schemeName(scheme) << " at " << angle;
        for (double angle : {10.0, -30.0, 250.0})
            EXPECT_FALSE(isArc(ringColour(image, angle))) << schemeName(scheme) << " at " << angle;
        // Near the start the arc has the minimum colour, near the end the
        // maximum colour (the lighter green of both schemes).
        EXPECT_LT(ringColour(image, 210).value(), ringColour(image, 35).value()) << schemeName(scheme);

        knob.setValue(0.25); // to 225 - 67.5 = 157.5°
        image = knob.grab().toImage();
        EXPECT_TRUE(isArc(ringColour(image, 180)));
        EXPECT_FALSE(isArc(ringColour(image, 90)));

        // Bipolar: from the top, to the left below the centre, none at it.
        knob.setCentreDetentIsEnabled(true);
        knob.resize(61, 60);
        knob.resize(61, 61);
        knob.setRange(-1, 1);
        knob.setValue(0);
        image = knob.grab().toImage();
        // 95 and 85 degrees lie close on either side of the top, where even a short arc from the
        // centre would show.
        for (double angle : {150.0, 95.0, 85.0, 30.0})
            EXPECT_FALSE(isArc(ringColour(image, angle))) << schemeName(scheme) << " centre at " << angle;
        knob.setValue(-1); // 135° to the left of the top: up to 225°
        image = knob.grab().toImage();
        for (double angle : {100.0, 150.0, 215.0})
            EXPECT_TRUE(isArc(ringColour(image, angle))) << schemeName(scheme) << " minimum at " << angle;
        // One angle on the far side of the top and one beyond the arc's end at 225 degrees.
        for (double angle : {80.0, 235.0})
            EXPECT_FALSE(isArc(ringColour(image, angle))) << schemeName(scheme) << " minimum at " << angle;
    }
}

TEST_F(KnobTest, ThePointerPointsAtTheValue)
{
    VLKnob knob;
    knob.resize(61, 61);
    const QColor pointer = knob.palette().windowText().color();
    // Samples one pixel 18.375 from the centre: at 90 degrees (30, 12), at 225 degrees (17, 43).
    // The constants hold for the size of 61 set above and must change with it.
    auto pointerAt = [&](const QImage& image, double degrees) {
        const double c = 30.5;
        const double r = (60 - 11) / 2.0 * 0.75; // between the pointer's ends
        const double radians = degrees * std::numbers::pi / 180;
        return colourDistance(image.pixelColor(static_cast<int>(c + r * std::cos(radians)),
                                               static_cast<int>(c - r * std::sin(radians))),
                              pointer) < 40;
    };
    knob.setValue(0.5); // straight up
    QImage image = knob.grab().toImage();
    EXPECT_TRUE(pointerAt(image, 90));
    EXPECT_FALSE(pointerAt(image, 225));
    knob.setValue(0);
    image = knob.grab().toImage();
    EXPECT_TRUE(pointerAt(image, 225));
    EXPECT_FALSE(pointerAt(image, 90));
}

TEST_F(KnobTest, ToolButtonsShiftWhenDownAndLeaveRightClicksWhenDisabled)
{
    QWidget parent;
    parent.setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy menu(&parent, &QWidget::customContextMenuRequested);
    auto* button = new VLToolButton(&parent);
    button->setText("M");
    button->resize(30, 24);
    EXPECT_TRUE(button->autoRaise());
    EXPECT_EQ(button->foregroundRole(), QPalette::Text);

    // The smallest rectangle round the pixels in the text colour, empty if there are none. Uniting
    // with the empty start rectangle yields the first pixel's own.
    auto inkBounds = [&](const QImage& image) {
        const QColor text = button->palette().text().color();
        QRect bounds;
        // Inside the panel's outline; the pressed fill is close to the text
        // colour, the glyph's core pixels are the text colour itself.
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 3; x < image.width() - 3; ++x)
                if (colourDistance(image.pixelColor(x, y), text) < 8)
                    bounds |= QRect(x, y, 1, 1);
        return bounds;
    };
    const QRect up = inkBounds(button->grab().toImage());
    button->setDown(true);
    const QRect down = inkBounds(button->grab().toImage());
    // Without ink both rectangles would be empty and the comparison of their corners would say
    // nothing about the text.
    ASSERT_FALSE(up.isEmpty());
    EXPECT_EQ(down.topLeft(), up.topLeft() + QPoint(1, 1));

    button->setDown(false);
    button->setEnabled(false);
    // Sent straight to the disabled button. The signal comes from the parent, which shows that the
    // event was passed up to it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &event);
    EXPECT_EQ(menu.count(), 1);
}

} // namespace
