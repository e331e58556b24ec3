/*
 * Checks a slider with two thumbs that bound a range of values. The tests press at a pixel, send
 * moves or keys with chosen modifiers, and then read back values, highlights, thumb positions or
 * painted pixels. Where the press lands and which modifiers are held together decide which thumbs
 * move. The expected numbers rest on the geometry set up by the fixture, where one pixel is a
 * hundredth of the travel. The pixmap tables are shared between widgets, so the test that counts
 * their entries needs earlier sliders to be gone.
 */
#include "Qt/Widgets/VLRangeSlider.h"
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Widgets/VLSliderSlotCachedPixmaps.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class RangeSliderTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    }

    // 117 pixels long: a travel of 100 pixels, one hundredth per pixel.
    static std::unique_ptr<VLRangeSlider> slider(double lower = 0.3, double upper = 0.6)
    {
        // Each thumb is 9 pixels long and they share one pixel when they touch, which takes 17 of
        // the 117 pixels and leaves 100 for the travel. A value v puts the lower thumb at 100 * v
        // and the upper one at 100 * v + 8, so 0.3 and 0.6 give 30 and 68.
        auto s = std::make_unique<VLRangeSlider>();
        s->resize(117, 20);
        s->show();
        s->setValues(lower, upper);
        return s;
    }

    // Positions along the axis that grab each thumb or neither, for the
    // values the fixture sets: the lower thumb's zone is 30 .. 40, the
    // upper's 69 .. 78.
    static constexpr int LOWER = 35;
    static constexpr int UPPER = 73;
    static constexpr int BETWEEN = 55;
};

// Sends the key straight to the slider, without needing focus, and with exactly the modifier state
// the caller gives. That lets a test imitate platforms that report the state before the key as
// well as those that report it after.
void sendKey(VLRangeSlider& s, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(&s, &event);
}

// QTest's moves carry no modifiers: a move with the drag's own.
void dragTo(VLRangeSlider& s, int x, Qt::KeyboardModifiers modifiers)
{
    // A move names no button as its cause; the held left button goes into the separate button
    // state, which is what marks it as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), s.mapToGlobal(QPointF(x, 10)), Qt::NoButton, Qt::LeftButton,
                     modifiers);
    QApplication::sendEvent(&s, &move);
}

TEST_F(RangeSliderTest, ModifiersChooseWhatADragMoves)
{
    const auto none = Qt::NoModifier;
    const auto shift = Qt::ShiftModifier;
    const auto alt = Qt::AltModifier;
    const auto both = Qt::ShiftModifier | Qt::AltModifier;
    struct Case
    {
        int grab;
        Qt::KeyboardModifiers modifiers;
        // The target is the thumb under the pointer, not the one that moves: with Alt on the lower
        // thumb it is LowerThumb although just the upper value changes.
        VLRangeSlider::DragTarget target;
        double lower, upper;
    };
    // Dragged 10 pixels to the right: 0.1.
    const Case cases[] = {
        {LOWER, none, VLRangeSlider::LowerThumb, 0.4, 0.6},  {LOWER, shift, VLRangeSlider::LowerThumb, 0.4, 0.7},
        {LOWER, alt, VLRangeSlider::LowerThumb, 0.3, 0.7},   {LOWER, both, VLRangeSlider::LowerThumb, 0.4, 0.5},
        {UPPER, none, VLRangeSlider::UpperThumb, 0.3, 0.7},  {UPPER, shift, VLRangeSlider::UpperThumb, 0.4, 0.7},
        {UPPER, alt, VLRangeSlider::UpperThumb, 0.4, 0.6},   {UPPER, both, VLRangeSlider::UpperThumb, 0.2, 0.7},
        {BETWEEN, none, VLRangeSlider::NoThumb, 0.4, 0.7},   {BETWEEN, shift, VLRangeSlider::NoThumb, 0.3, 0.7},
        {BETWEEN, alt, VLRangeSlider::NoThumb, 0.4, 0.6},    {BETWEEN, both, VLRangeSlider::NoThumb, 0.2, 0.7},
    };
    for (const Case& c : cases) {
        // A new slider per case keeps the starting values at 0.3 and 0.6, on which the grab
        // positions and the highlight checks depend.
        auto s = slider();
        QSignalSpy changed(s.get(), &VLAbstractRangeValueWidget::valuesChanged);
        QTest::mousePress(s.get(), Qt::LeftButton, c.modifiers, QPoint(c.grab, 10));
        EXPECT_EQ(s->dragTarget(), c.target) << c.grab << " " << c.modifiers;
        dragTo(*s, c.grab + 10, c.modifiers);
        EXPECT_NEAR(s->lowerValue(), c.lower, 1e-12) << c.grab << " " << c.modifiers;
        EXPECT_NEAR(s->upperValue(), c.upper, 1e-12) << c.grab << " " << c.modifiers;
        // A thumb is highlighted exactly when the drag moves it.
        EXPECT_EQ(s->lowerThumbHighlighted(), c.lower != 0.3) << c.grab << " " << c.modifiers;
        EXPECT_EQ(s->upperThumbHighlighted(), c.upper != 0.6) << c.grab << " " << c.modifiers;
        // One move gives one signal, even when it changes both values.
        EXPECT_EQ(changed.count(), 1);
        QTest::mouseRelease(s.get(), Qt::LeftButton, c.modifiers, QPoint(c.grab + 10, 10));
        EXPECT_FALSE(s->lowerThumbHighlighted());
        EXPECT_FALSE(s->upperThumbHighlighted());
    }
}

TEST_F(RangeSliderTest, ShiftPressedOrReleasedMidDragChangesWhatMovesAtOnce)
{
    auto s = slider();
    QTest::mousePress(s.get(), Qt::LeftButton, Qt::AltModifier, QPoint(LOWER, 10));
    EXPECT_FALSE(s->lowerThumbHighlighted());
    EXPECT_TRUE(s->upperThumbHighlighted());
    dragTo(*s, LOWER + 5, Qt::AltModifier);
    EXPECT_NEAR(s->upperValue(), 0.65, 1e-12);

    // As the X11 platform makes them: with the state from before the key.
    sendKey(*s, QEvent::KeyPress, Qt::Key_Shift, Qt::AltModifier);
    // The event's state still lacks Shift, so the slider has to add the pressed key itself to
    // arrive at Shift and Alt, which moves both thumbs.
    EXPECT_TRUE(s->lowerThumbHighlighted()); // before the pointer moves
    EXPECT_TRUE(s->upperThumbHighlighted());
    dragTo(*s, LOWER + 10, Qt::ShiftModifier | Qt::AltModifier);
    // The drag goes on from the values at the moment of the change, 0.3 and 0.65, and counts just
    // the 5 pixels since. Reckoned from the press with the new modifiers, it would give 0.4 and
    // 0.5.
    EXPECT_NEAR(s->lowerValue(), 0.35, 1e-12);
    EXPECT_NEAR(s->upperValue(), 0.6, 1e-12);

    // Here the state still contains the Shift being released, so the slider has to take it out.
    // With Alt alone the lower thumb stays at 0.35 and the upper gains the last 2 pixels.
    sendKey(*s, QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_FALSE(s->lowerThumbHighlighted());
    dragTo(*s, LOWER + 12, Qt::AltModifier);
    EXPECT_NEAR(s->lowerValue(), 0.35, 1e-12);
    EXPECT_NEAR(s->upperValue(), 0.62, 1e-12);
    QTest::mouseRelease(s.get(), Qt::LeftButton, Qt::AltModifier, QPoint(LOWER + 12, 10));

    // With the state after the key, as QTest makes them, the same.
    QTest::mousePress(s.get(), Qt::LeftButton, Qt::NoModifier, QPoint(BETWEEN, 10));
    // Between the thumbs the drag started by moving both; Alt leaves the lower one moving, and its
    // release brings the upper one back.
    sendKey(*s, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(s->lowerThumbHighlighted());
    EXPECT_FALSE(s->upperThumbHighlighted());
    sendKey(*s, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_TRUE(s->upperThumbHighlighted());
    QTest::mouseRelease(s.get(), Qt::LeftButton, Qt::NoModifier, QPoint(BETWEEN, 10));

    // While pressed, Alt is the slider's, not the menu bar's.
    for (bool pressed : {false, true}) {
        if (pressed)
            QTest::mousePress(s.get(), Qt::LeftButton, Qt::NoModifier, QPoint(BETWEEN, 10));
        // Qt sends this event to ask a widget whether it wants a key before shortcuts are tried;
        // accepting it claims the key.
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
        // Events start out accepted, so without this the unpressed case could not tell a refusal
        // from an untouched event.
        override.ignore();
        QApplication::sendEvent(s.get(), &override);
        EXPECT_EQ(override.isAccepted(), pressed);
    }
}

TEST_F(RangeSliderTest, ThumbsStopAtEachOtherAndAtTheEnds)
{
    struct Case
    {
        const char* what;
        int grab;
        Qt::KeyboardModifiers modifiers;
        int by;
        double lower, upper;
    };
    // A single thumb stops at the other, but a moving pair stops as soon as one of them is
    // blocked. Widening by 50 pixels asks for -0.2 and 1.1; the lower thumb reaches 0 after 0.3,
    // so the upper stops at 0.9 as well. Narrowing ends at the midpoint, 0.45. With Control, 10
    // pixels count as one, so 0.3 becomes 0.31.
    const Case cases[] = {
        {"lower past upper", LOWER, Qt::NoModifier, 60, 0.6, 0.6},
        {"upper past lower", UPPER, Qt::NoModifier, -60, 0.3, 0.3},
        {"range against the maximum", BETWEEN, Qt::NoModifier, 100, 0.7, 1.0},
        {"range against the minimum", BETWEEN, Qt::NoModifier, -100, 0.0, 0.3},
        {"widened symmetrically", UPPER, Qt::ShiftModifier | Qt::AltModifier, 20, 0.1, 0.8},
        {"widened to the ends", UPPER, Qt::ShiftModifier | Qt::AltModifier, 50, 0.0, 0.9},
        {"narrowed until they meet", UPPER, Qt::ShiftModifier | Qt::AltModifier, -50, 0.45, 0.45},
        {"fine steps", LOWER, Qt::ControlModifier, 10, 0.31, 0.6},
    };
    for (const Case& c : cases) {
        auto s = slider();
        QTest::mousePress(s.get(), Qt::LeftButton, c.modifiers, QPoint(c.grab, 10));
        // The whole distance comes in one event, so the limits must hold for a jump and not just
        // for small steps.
        dragTo(*s, c.grab + c.by, c.modifiers);
        EXPECT_NEAR(s->lowerValue(), c.lower, 1e-12) << c.what;
        EXPECT_NEAR(s->upperValue(), c.upper, 1e-12) << c.what;
    }
}

TEST_F(RangeSliderTest, ThumbsMovingTogetherStopOnceAtZero)
{
    // Range -1 .. 1: a pixel is 0.01 of the position, 0.02 of the value.
    struct Case
    {
        const char* what;
        double lower, upper;
        int grab;
        Qt::KeyboardModifiers modifiers;
        int by;
        double expectedLower, expectedUpper;
    };
    // When a pair moves and one value would pass zero by less than a pixel's step, it stops at
    // zero and the other moves by the same shortened amount. From -0.01, one pixel would give
    // 0.01; the move is cut to 0.01, so 0.5 becomes 0.51. Two pixels would reach 0.03, more than a
    // step beyond, and are not cut. A thumb moving alone does not stop. Except in the "lower
    // alone" case, the grabs lie between the thumbs.
    const Case cases[] = {
        {"both across zero", -0.01, 0.5, 60, Qt::NoModifier, 1, 0.0, 0.51},
        {"both back across zero", 0.01, 0.5, 65, Qt::NoModifier, -1, 0.0, 0.49},
        {"upper across zero, both", -0.5, -0.01, 40, Qt::NoModifier, 1, -0.49, 0.0},
        {"mirrored across zero", -0.01, 0.5, 75, Qt::ShiftModifier | Qt::AltModifier, -1, 0.0, 0.49},
        {"lower alone", -0.01, 0.5, 52, Qt::NoModifier, 1, 0.01, 0.5},
        {"more than a step beyond", -0.01, 0.5, 60, Qt::NoModifier, 2, 0.03, 0.54},
    };
    for (const Case& c : cases) {
        auto s = slider();
        // The range comes first, because the negative values lie outside the initial 0 .. 1.
        s->setRange(-1, 1);
        s->setValues(c.lower, c.upper);
        QTest::mousePress(s.get(), Qt::LeftButton, c.modifiers, QPoint(c.grab, 10));
        dragTo(*s, c.grab + c.by, c.modifiers);
        EXPECT_NEAR(s->lowerValue(), c.expectedLower, 1e-12) << c.what;
        EXPECT_NEAR(s->upperValue(), c.expectedUpper, 1e-12) << c.what;
        // Zero must be hit exactly; the tolerance above would also accept a tiny rounding
        // remainder.
        if (c.expectedLower == 0.0) {
            EXPECT_EQ(s->lowerValue(), 0.0) << c.what;
        }
        if (c.expectedUpper == 0.0) {
            EXPECT_EQ(s->upperValue(), 0.0) << c.what;
        }
    }
}

TEST_F(RangeSliderTest, ThumbsArePlacedToAnEighthOfAPixel)
{
    struct Case
    {
        double lower, upper;
        int lowerPixel, lowerPhase, upperPixel, upperPhase;
    };
    // The phase counts eighths of a pixel, rounded to the nearest. 0.503 lies at 50.3, and 0.3 * 8
    // = 2.4 gives phase 2. 0.5094 lies at 50.94, where 7.52 eighths round to 8 and carry over into
    // pixel 51 with phase 0.
    const Case cases[] = {
        {0.5, 0.5, 50, 0, 58, 0},
        {0.503, 0.50875, 50, 2, 58, 7},
        {0.0, 1.0, 0, 0, 108, 0},
        {0.5094, 0.6, 51, 0, 68, 0},
    };
    auto s = slider();
    for (const Case& c : cases) {
        s->setValues(c.lower, c.upper);
        EXPECT_EQ(s->lowerThumbPixel(), c.lowerPixel) << c.lower;
        EXPECT_EQ(s->lowerThumbPhase(), c.lowerPhase) << c.lower;
        EXPECT_EQ(s->upperThumbPixel(), c.upperPixel) << c.upper;
        EXPECT_EQ(s->upperThumbPhase(), c.upperPhase) << c.upper;
    }
    // Vertical: the minimum at the bottom, the upper thumb above the lower.
    VLRangeSlider vertical;
    vertical.setOrientation(Qt::Vertical);
    vertical.resize(20, 117);
    vertical.show();
    // Both values of a new slider are at the minimum. Pixels count from the top, so the lower
    // thumb is at 108 - 100 * v and the upper at 100 - 100 * v.
    EXPECT_EQ(vertical.lowerThumbPixel(), 108);
    EXPECT_EQ(vertical.upperThumbPixel(), 100);
    vertical.setValues(0.5, 1.0);
    EXPECT_EQ(vertical.lowerThumbPixel(), 58);
    EXPECT_EQ(vertical.upperThumbPixel(), 0);
    // A drag upwards on the lower thumb raises it.
    QTest::mousePress(&vertical, Qt::LeftButton, Qt::NoModifier, QPoint(10, 117 - 55));
    // The press at y 62 falls on the lower thumb, which covers 58 .. 67 for the value 0.5. Moving
    // to y 52 is 10 pixels up, thus plus 0.1.
    EXPECT_EQ(vertical.dragTarget(), VLRangeSlider::LowerThumb);
    QTest::mouseMove(&vertical, QPoint(10, 117 - 65));
    EXPECT_NEAR(vertical.lowerValue(), 0.6, 1e-12);
}

TEST_F(RangeSliderTest, SlidersOfOneKeyShareTheirPictures)
{
    auto& slotEntries = VLSliderSlotCachedPixmaps::table();
    auto& thumbs = CachedRangeThumbPixmaps::table();
    // The tables outlive the tests, so this also requires sliders of earlier tests to have
    // released their entries.
    EXPECT_EQ(slotEntries.entryCount(), 0);
    EXPECT_EQ(thumbs.entryCount(), 0);
    auto first = slider();
    auto second = slider();
    auto plain = std::make_unique<VLSlider>();
    plain->resize(117, 20);
    // Grabbing paints the widget at once, so each slider has looked up its pictures before the
    // pointers are compared.
    first->grab();
    second->grab();
    plain->grab();
    EXPECT_EQ(first->cachedSlotPixmaps(), second->cachedSlotPixmaps());
    EXPECT_EQ(first->cachedSlotPixmaps(), plain->cachedSlotPixmaps()); // the slot is the sliders'
    EXPECT_EQ(first->cachedThumbPixmaps(), second->cachedThumbPixmaps());
    // Both range sliders and the plain one hold the slot entry; the thumbs are held by the two
    // range sliders alone.
    EXPECT_EQ(first->cachedSlotPixmaps()->referenceCount(), 3);
    EXPECT_EQ(first->cachedThumbPixmaps()->referenceCount(), 2);
    EXPECT_EQ(slotEntries.entryCount(), 1);
    EXPECT_EQ(thumbs.entryCount(), 1);
    EXPECT_EQ(CachedThumbPixmaps::table().entryCount(), 1); // the slider's own thumbs apart

    second->setTickStyle(VLWidgetTickSpec::Auto); // a narrower slot and thumbs
    second->grab();
    // The new tick style changes the key of the second slider, which moves to entries of its own.
    // The old ones stay, as the first slider still uses them.
    EXPECT_EQ(slotEntries.entryCount(), 2);
    EXPECT_EQ(thumbs.entryCount(), 2);
    second.reset();
    plain.reset();
    // An entry goes when its last user does: the second slider's entries had no other user, while
    // those of the first remain until it is destroyed too.
    EXPECT_EQ(slotEntries.entryCount(), 1);
    EXPECT_EQ(thumbs.entryCount(), 1);
    first.reset();
    EXPECT_EQ(slotEntries.entryCount(), 0);
    EXPECT_EQ(thumbs.entryCount(), 0);
}

TEST_F(RangeSliderTest, TheIndicatorFillsTheSlotBetweenTheThumbs)
{
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        auto s = std::make_unique<VLRangeSlider>();
        s->resize(217, 24);
        s->setValues(0.25, 0.75); // thumbs at 50 and 158
        const QImage image = s->grab().toImage();
        // Compares green with red instead of testing for a fixed colour, so the same check serves
        // both schemes.
        auto greenish = [](const QColor& c) { return c.green() - c.red() > 30; };
        // The three samples lie left of the lower thumb, between the thumbs and right of the upper
        // one, halfway down the slot.
        EXPECT_FALSE(greenish(image.pixelColor(25, 12))) << schemeName(scheme);
        EXPECT_TRUE(greenish(image.pixelColor(100, 12))) << schemeName(scheme);
        EXPECT_FALSE(greenish(image.pixelColor(190, 12))) << schemeName(scheme);

        // The grips meet where the thumbs touch, in the highlight colour
        // while a drag moves them.
        s->setValues(0.5, 0.5); // lower at 100 .. 109, upper at 108 .. 117
        QImage normal = s->grab().toImage();
        // Column 108 is the one pixel that both touching thumbs share, so it shows whether their
        // grips join.
        EXPECT_LT(colourDistance(normal.pixelColor(108, 12), s->palette().windowText().color()), 60)
            << schemeName(scheme);
        s->show();
        // Pixel 104 is on the lower thumb. The press alone must switch the colour, as no move
        // follows.
        QTest::mousePress(s.get(), Qt::LeftButton, Qt::NoModifier, QPoint(104, 12));
        const QImage pressed = s->grab().toImage();
        EXPECT_LT(colourDistance(pressed.pixelColor(108, 12), s->palette().highlight().color()), 60)
            << schemeName(scheme);
        QTest::mouseRelease(s.get(), Qt::LeftButton, Qt::NoModifier, QPoint(104, 12));
    }
}

} // namespace
