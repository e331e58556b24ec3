/*
 * Checks a slider's thumb placement, mouse handling and painting by driving widgets and reading
 * back values, signals and grabbed pixels. Each test builds its sliders, sets a value, range or
 * style, and then asks for the thumb's position or renders with grab(), which also makes a slider
 * fetch its cached pictures. Those pictures sit in tables common to the sliders, so the entry
 * counts hold only if no slider outlives its test. The colour tests run under both the dark and
 * the light scheme.
 */
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Widgets/VLSliderSlotCachedPixmaps.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

class SliderTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    }

    // The tables are reached without a slider, so their counts can be read before the first slider
    // exists and after the last one is gone.
    static auto& slotTable() { return VLSliderSlotCachedPixmaps::table(); }
    static auto& thumbTable() { return CachedThumbPixmaps::table(); }

    // The thumb takes 17 pixels of the length, so the default 117 leaves a travel of 100 and, in
    // the range 0 to 1, one pixel is worth 0.01. The slider is returned hidden; tests call show()
    // or grab() where they need it.
    static std::unique_ptr<VLSlider> horizontalSlider(int length = 117, int height = 20)
    {
        auto slider = std::make_unique<VLSlider>();
        slider->resize(length, height);
        return slider;
    }

    // Both points are in the slider's own coordinates and may lie outside it. Only their
    // difference should matter to the value, not where the press lands.
    static void drag(VLSlider& slider, QPoint from, QPoint to,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(&slider, Qt::LeftButton, modifiers, from);
        // QTest::mouseMove() takes no modifiers, so the move goes through mouseEvent() to carry
        // the same ones as the press and the release.
        QTest::mouseEvent(QTest::MouseMove, &slider, Qt::NoButton, modifiers, to);
        QTest::mouseRelease(&slider, Qt::LeftButton, modifiers, to);
    }
};

TEST_F(SliderTest, TheThumbIsPlacedToTheNearestEighthOfAPixel)
{
    auto slider = horizontalSlider();
    struct Case
    {
        double value;
        int pixel, phase;
    };
    // The position in pixels is value * 100, split into a whole pixel and a phase of 0 to 7
    // eighths. 0.503 gives 50.3, and 0.3 * 8 = 2.4 rounds to phase 2. 0.5094 gives 50.94, where
    // 7.52 rounds to 8, which must carry into pixel 51, phase 0.
    const Case cases[] = {
        {0.5, 50, 0},     {0.503, 50, 2},   {0.0, 0, 0},     {1.0, 100, 0},
        {0.50125, 50, 1}, {0.50875, 50, 7}, {0.5094, 51, 0},
    };
    for (const Case& c : cases) {
        slider->setValue(c.value);
        EXPECT_EQ(slider->thumbPixel(), c.pixel) << c.value;
        EXPECT_EQ(slider->thumbPhase(), c.phase) << c.value;
    }
    // Vertical: the minimum at the bottom.
    VLSlider vertical;
    vertical.setOrientation(Qt::Vertical);
    vertical.resize(20, 117);
    vertical.show(); // delivers the resize, which places the thumb
    EXPECT_EQ(vertical.thumbPixel(), 100);
    vertical.setValue(1);
    EXPECT_EQ(vertical.thumbPixel(), 0);
    // The rectangle is 18 long although the thumb is 17: a thumb shifted by a fraction of a pixel
    // touches one pixel more.
    EXPECT_EQ(vertical.thumbRect(), QRect(0, 0, 20, 18));
}

TEST_F(SliderTest, SlidersOfOneSizeOrientationAndPaletteShareTheirPictures)
{
    // Also fails if a slider of an earlier test was left alive, since its entries would still be
    // counted.
    EXPECT_EQ(slotTable().entryCount(), 0);
    EXPECT_EQ(thumbTable().entryCount(), 0);
    auto first = horizontalSlider();
    auto second = horizontalSlider();
    first->grab();
    second->grab();
    EXPECT_EQ(first->cachedSlotPixmaps(), second->cachedSlotPixmaps());
    EXPECT_EQ(first->cachedThumbPixmaps(), second->cachedThumbPixmaps());
    // One reference per slider, taken when it was painted; the second grab() found the first
    // slider's entry instead of making another.
    EXPECT_EQ(first->cachedSlotPixmaps()->referenceCount(), 2);
    EXPECT_EQ(first->cachedThumbPixmaps()->referenceCount(), 2);
    EXPECT_EQ(slotTable().entryCount(), 1);
    EXPECT_EQ(thumbTable().entryCount(), 1);

    // A palette of its own: entries of its own at the next paint.
    QPalette palette = second->palette();
    palette.setColor(QPalette::Button, Qt::darkRed);
    second->setPalette(palette);
    second->grab();
    EXPECT_NE(first->cachedSlotPixmaps(), second->cachedSlotPixmaps());
    EXPECT_EQ(slotTable().entryCount(), 2);
    EXPECT_EQ(first->cachedSlotPixmaps()->referenceCount(), 1);

    // Destroying a slider gives up its references, and an entry goes with its last one. Nothing is
    // kept for later reuse.
    second.reset();
    EXPECT_EQ(slotTable().entryCount(), 1);
    EXPECT_EQ(thumbTable().entryCount(), 1);
    first.reset();
    EXPECT_EQ(slotTable().entryCount(), 0);
    EXPECT_EQ(thumbTable().entryCount(), 0);
}

TEST_F(SliderTest, TickStylesLeaveMarginsAndPaintOpaquelyWithout)
{
    auto slider = horizontalSlider(117, 30);
    // With this attribute Qt does not clear the background first, so the slider must cover all its
    // pixels itself. Without ticks the pictures span the full height of 30 and can do so; with
    // ticks the margins are left to the background.
    EXPECT_TRUE(slider->testAttribute(Qt::WA_OpaquePaintEvent));
    slider->grab();
    EXPECT_EQ(slider->cachedSlotPixmaps()->key().height, 30);
    EXPECT_EQ(slider->cachedThumbPixmaps()->key().length, 30);

    slider->setTickStyle(VLWidgetTickSpec::Auto);
    EXPECT_FALSE(slider->testAttribute(Qt::WA_OpaquePaintEvent));
    slider->grab();
    EXPECT_EQ(slider->cachedSlotPixmaps()->key().height, 20);
    EXPECT_EQ(slider->cachedThumbPixmaps()->key().length, 20);
    // Of the 30 pixels, 5 on each side go to the ticks, leaving 20 for slot and thumb.
    EXPECT_EQ(slider->thumbRect(), QRect(0, 5, 18, 20));
    // The entry of height 30 was released when the one of height 20 replaced it.
    EXPECT_EQ(slotTable().entryCount(), 1);

    // setProperty() returns true only for a declared property that accepts the value, so these
    // lines check the declarations as well as the setters.
    EXPECT_TRUE(slider->setProperty("tickStyle", QVariant::fromValue(VLWidgetTickSpec::None)));
    EXPECT_EQ(slider->tickStyle(), VLWidgetTickSpec::None);
    EXPECT_TRUE(slider->setProperty("tickInterval", 0.25));
    EXPECT_TRUE(slider->setProperty("endTicks", true));
    EXPECT_TRUE(slider->endTicks());
    EXPECT_EQ(slider->tickInterval(), 0.25);
}

TEST_F(SliderTest, DragsMoveByTheTravelAndStopOnceAtZero)
{
    auto slider = horizontalSlider(117, 20); // a travel of 100 pixels
    slider->show();
    QSignalSpy changed(slider.get(), &VLAbstractSingleValueWidget::valueChanged);
    QSignalSpy pressed(slider.get(), &VLAbstractMousePressWidget::widgetPressed);
    drag(*slider, QPoint(50, 10), QPoint(70, 10));
    EXPECT_NEAR(slider->value(), 0.2, 1e-12); // the thumb does not jump to the click
    // Control slows the drag to a tenth: 20 pixels add 0.02 instead of 0.2.
    drag(*slider, QPoint(50, 10), QPoint(70, 10), Qt::ControlModifier);
    EXPECT_NEAR(slider->value(), 0.22, 1e-12);
    drag(*slider, QPoint(50, 10), QPoint(-200, 10));
    EXPECT_EQ(slider->value(), 0.0);
    EXPECT_EQ(pressed.count(), 3);
    // One change for each drag, including the last, whose 250 pixels to the left are cut off at
    // the minimum.
    EXPECT_EQ(changed.count(), 3);

    slider->setRange(-1, 1);
    slider->setValue(0.005);
    drag(*slider, QPoint(50, 10), QPoint(49, 10)); // 0.5025 - 0.01 lands 0.0075 past the centre
    EXPECT_EQ(slider->value(), 0.0);
    // The same drag again now starts from zero and is not held there: one pixel of 100 over a
    // range of 2 gives -0.02.
    drag(*slider, QPoint(50, 10), QPoint(49, 10));
    EXPECT_NEAR(slider->value(), -0.02, 1e-12);

    VLSlider vertical;
    vertical.setOrientation(Qt::Vertical);
    vertical.resize(20, 117);
    vertical.show();
    drag(vertical, QPoint(10, 80), QPoint(10, 30)); // upwards increases
    EXPECT_NEAR(vertical.value(), 0.5, 1e-12);
}

TEST_F(SliderTest, TheThumbMovesInEighthsOfAPixelInBothSchemes)
{
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        auto slider = horizontalSlider(817, 24); // a travel of 800 pixels: one value step per eighth
        const QColor shadow = slider->palette().shadow().color();
        const QColor button = slider->palette().button().color();
        // The thumb's outline (the shadow colour) runs down its left edge at
        // 400.5 + phase / 8: column 400 shows less of it, and more of the
        // button-coloured background, with every eighth.
        std::vector<int> distances;
        for (int phase = 0; phase < 8; ++phase) {
            slider->setValue((400 + phase / 8.0) / 800.0);
            // The colour checks read fixed columns, so they mean nothing unless the thumb is
            // exactly here.
            ASSERT_EQ(slider->thumbPixel(), 400);
            ASSERT_EQ(slider->thumbPhase(), phase);
            const QImage image = slider->grab().toImage();
            distances.push_back(colourDistance(image.pixelColor(400, 4), shadow));
            EXPECT_EQ(image.pixelColor(398, 4).rgba(), button.rgba()) << schemeName(scheme);
        }
        for (std::size_t i = 1; i < distances.size(); ++i)
            EXPECT_GT(distances[i], distances[i - 1]) << schemeName(scheme) << " phase " << i;
        // At phase 0 the outline covers column 400 almost wholly, at phase 7 only about an eighth
        // of it. The limits of a quarter and three quarters leave room for blending.
        EXPECT_LE(distances.front(), colourDistance(button, shadow) / 4) << schemeName(scheme);
        EXPECT_GE(distances.back(), colourDistance(button, shadow) * 3 / 4) << schemeName(scheme);

        // Pressed, the grip line takes the highlight colour.
        slider->setValue(0.5);
        const QImage normal = slider->grab().toImage();
        // Sets the pressed state directly, without a mouse event, so the value and the thumb stay
        // put and the two images can be compared at one pixel. Column 408 is the middle of the
        // thumb at 400..416.
        slider->setBeingPressed(true);
        const QImage pressed = slider->grab().toImage();
        const QColor grip = slider->palette().windowText().color();
        const QColor highlight = slider->palette().highlight().color();
        EXPECT_LT(colourDistance(normal.pixelColor(408, 12), grip), 40) << schemeName(scheme);
        EXPECT_LT(colourDistance(pressed.pixelColor(408, 12), highlight), 40) << schemeName(scheme);
    }
}

TEST_F(SliderTest, TheValueIndicatorFillsTheSlotUpToTheThumb)
{
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        auto slider = horizontalSlider(217, 24);
        slider->setValue(0.5); // thumb at 100..117
        QImage image = slider->grab().toImage();
        // Tells the indicator from the empty slot in either scheme by hue, not by an exact colour.
        auto greenish = [](const QColor& c) { return c.green() - c.red() > 30; };
        EXPECT_TRUE(greenish(image.pixelColor(50, 12))) << schemeName(scheme);
        EXPECT_FALSE(greenish(image.pixelColor(160, 12))) << schemeName(scheme);

        // With the centre detent the indicator runs from the thumb to the centre.
        slider->setCentreDetentIsEnabled(true);
        slider->setValue(0.25); // thumb at 50..67, the centre at 108
        image = slider->grab().toImage();
        EXPECT_FALSE(greenish(image.pixelColor(30, 12))) << schemeName(scheme);
        EXPECT_TRUE(greenish(image.pixelColor(90, 12))) << schemeName(scheme);
        EXPECT_FALSE(greenish(image.pixelColor(160, 12))) << schemeName(scheme);
    }
}

} // namespace
