#include "Qt/Widgets/VLPianoKeyboard.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PianoKeyboardTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    }

    // 65 pixels high: natural keys 11 wide, sharp keys 9 wide and 39 high.
    static std::unique_ptr<VLPianoKeyboard> keyboard(int width = 400, int height = 65)
    {
        auto keyboard = std::make_unique<VLPianoKeyboard>();
        keyboard->resize(width, height);
        keyboard->show(); // delivers the resize, which lays the keys out
        return keyboard;
    }

    static void click(VLPianoKeyboard& keyboard, QPoint at)
    {
        QTest::mousePress(&keyboard, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(&keyboard, Qt::LeftButton, Qt::NoModifier, at);
    }
};

TEST_F(PianoKeyboardTest, KeySizesFollowTheHeightAndTheRangeEndsOnANaturalKey)
{
    VLPianoKeyboard fresh;
    EXPECT_EQ(fresh.selectedKey(), 1);
    EXPECT_EQ(fresh.selectedCount(), 1);
    EXPECT_TRUE(fresh.testAttribute(Qt::WA_OpaquePaintEvent));

    auto k = keyboard();
    EXPECT_EQ(k->naturalKeyWidth(), 11);
    EXPECT_EQ(k->sharpKeyWidth(), 9); // 8.25 gives 8, made odd
    EXPECT_EQ(k->sharpKeyHeight(), 39);
    // Keys 0 .. 64: 38 natural keys of at least 11 pixels, and the frame.
    EXPECT_EQ(k->minimumSizeHint(), QSize(38 * 11 + 3, 65));
    EXPECT_EQ(k->naturalWidth(), 38 * 11 + 3);

    struct Case
    {
        int leftmost, range, trimmed;
    };
    const Case cases[] = {
        {0, 64, 64},   // key 64 is an E
        {0, 61, 60},   // key 61 is a C sharp: back to the C
        {12, 83, 83},  // the popup's keyboard ends on a B
        {12, 127, 115}, // past the keyboard: up to key 127, a G
        {13, 10, 10},  // key 23, a B, from a sharp leftmost key
    };
    for (const Case& c : cases) {
        k->setLeftmostKey(c.leftmost);
        k->setKeyRange(c.range);
        k->resize(k->width() + 1, 65);
        QApplication::processEvents();
        EXPECT_EQ(k->keyRange(), c.trimmed) << c.leftmost << " + " << c.range;
    }
}

TEST_F(PianoKeyboardTest, ClicksSelectTheKeyUnderThePointer)
{
    auto k = keyboard();
    QSignalSpy changed(k.get(), &VLPianoKeyboard::selectionChanged);
    // C sharp's raised part covers x 7 .. 16 down to y 40, D sharp's x 20 .. 29;
    // C spans x 1 .. 11,
    // D x 12 .. 22.
    struct Case
    {
        QPoint at;
        int key;
    };
    const Case cases[] = {
        {{5, 10}, 0},  {{8, 10}, 1},  {{8, 40}, 1},  {{8, 41}, 0},
        {{8, 60}, 0},  {{14, 50}, 2}, {{16, 10}, 1}, {{17, 10}, 2},
        {{25, 20}, 3}, {{30, 50}, 4}, {{100, 50}, 16}, // 16: E of the next octave
    };
    int expectedSignals = 0;
    for (const Case& c : cases) {
        click(*k, c.at);
        EXPECT_EQ(k->selectedKey(), c.key) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(changed.count(), ++expectedSignals);
    }

    // The 2-pixel margins: pressed, but nothing selected and nothing emitted.
    for (QPoint margin : {QPoint(1, 30), QPoint(k->width() - 1, 30)}) {
        QSignalSpy pressed(k.get(), &VLAbstractMousePressWidget::widgetPressed);
        QTest::mousePress(k.get(), Qt::LeftButton, Qt::NoModifier, margin);
        EXPECT_TRUE(k->beingPressed());
        EXPECT_EQ(pressed.count(), 1);
        QTest::mouseRelease(k.get(), Qt::LeftButton, Qt::NoModifier, margin);
        EXPECT_EQ(k->selectedKey(), 16);
        EXPECT_EQ(changed.count(), expectedSignals);
    }

    // Keys outside the shown range are limited to it.
    k->setKeyRange(12); // up to key 12
    k->resize(k->width(), 66);
    k->resize(k->width(), 65);
    QApplication::processEvents();
    click(*k, QPoint(300, 50));
    EXPECT_EQ(k->selectedKey(), 12);
}

TEST_F(PianoKeyboardTest, MomentaryHoldsTheKeyWhileTheButtonIsDown)
{
    auto k = keyboard();
    k->setSelectionMode(VLPianoKeyboard::Momentary);
    EXPECT_EQ(k->selectedCount(), 0);
    QSignalSpy changed(k.get(), &VLPianoKeyboard::selectionChanged);

    QTest::mousePress(k.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 50));
    EXPECT_EQ(k->selectedKey(), 0);
    EXPECT_EQ(changed.count(), 1);
    // A glissando: the selection follows the pointer, once per new key.
    QTest::mouseMove(k.get(), QPoint(6, 50));
    EXPECT_EQ(changed.count(), 1);
    QTest::mouseMove(k.get(), QPoint(14, 50));
    EXPECT_EQ(k->selectedKey(), 2);
    EXPECT_EQ(changed.count(), 2);
    QTest::mouseRelease(k.get(), Qt::LeftButton, Qt::NoModifier, QPoint(14, 50));
    EXPECT_EQ(k->selectedCount(), 0);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(k->beingPressed());

    // Moves without a press select nothing.
    QTest::mouseMove(k.get(), QPoint(30, 50));
    EXPECT_EQ(k->selectedCount(), 0);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(PianoKeyboardTest, MultipleModeTogglesAndSetSelectedKeyNeedsOneKey)
{
    auto k = keyboard();
    k->setSelectionMode(VLPianoKeyboard::Multiple);
    EXPECT_EQ(k->selectedKey(), 1); // the selection is kept
    QSignalSpy changed(k.get(), &VLPianoKeyboard::selectionChanged);
    click(*k, QPoint(14, 50)); // D
    click(*k, QPoint(30, 50)); // E
    EXPECT_EQ(k->selectedCount(), 3);
    EXPECT_EQ(k->selectedKey(), -1);
    click(*k, QPoint(14, 50));
    EXPECT_FALSE(k->isKeySelected(2));
    EXPECT_TRUE(k->isKeySelected(4));
    EXPECT_EQ(changed.count(), 3);
    // No drag selection in this mode.
    QTest::mousePress(k.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
    QTest::mouseMove(k.get(), QPoint(80, 50));
    QTest::mouseRelease(k.get(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 50));
    EXPECT_EQ(k->selectedCount(), 3);

    EXPECT_TRUE(k->setProperty("selectedKey", 40));
    EXPECT_EQ(k->selectedCount(), 3);
    EXPECT_FALSE(k->isKeySelected(40));
    EXPECT_EQ(changed.count(), 4); // the press above, nothing from the write

    // Back to one selected: the write replaces it.
    k->setSelectionMode(VLPianoKeyboard::Single);
    EXPECT_EQ(k->selectedKey(), 1);
    k->setSelectedKey(40);
    EXPECT_EQ(k->selectedKey(), 40);
    k->setSelectedKey(128);
    EXPECT_EQ(k->selectedKey(), 40);
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(PianoKeyboardTest, ALeftmostKeyAboveTheSelectionTakesItsPlace)
{
    auto k = keyboard();
    k->setSelectedKey(20);
    k->setLeftmostKey(24);
    EXPECT_FALSE(k->isKeySelected(20));
    EXPECT_EQ(k->selectedKey(), 24);
    // The keys scroll: the C at 24 is now the first key.
    click(*k, QPoint(5, 50));
    EXPECT_EQ(k->selectedKey(), 24);
    click(*k, QPoint(14, 50));
    EXPECT_EQ(k->selectedKey(), 26);

    k->setSelectionMode(VLPianoKeyboard::Multiple);
    k->selectKey(30);
    k->selectKey(50);
    k->setLeftmostKey(40);
    EXPECT_EQ(k->selectedKey(), 50); // not Single: nothing is added
    k->setLeftmostKey(128);
    EXPECT_EQ(k->leftmostKey(), 40);
}

TEST_F(PianoKeyboardTest, KeysPaintInThePaletteColours)
{
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        auto k = keyboard();
        k->setSelectedKey(2); // D
        const QImage image = k->grab().toImage();
        const QPalette& palette = k->palette();
        EXPECT_EQ(image.pixelColor(17, 55).rgb(), palette.highlight().color().rgb()) << schemeName(scheme);
        EXPECT_EQ(image.pixelColor(6, 55).rgb(), palette.base().color().rgb()) << schemeName(scheme);
        EXPECT_EQ(image.pixelColor(11, 20).rgb(), palette.windowText().color().rgb()) << schemeName(scheme);
    }
}

} // namespace
