/*
 * Checks a number field that turns typed text, keys, the wheel and drags on its glyph into a value
 * within a range. The tests go in by two ways: real key events to the inner line edit, which need
 * an active window with focus, and direct calls of lineEditTextEdited(), which pass by the
 * validator and need neither. They then compare the value, the text and the status, which may
 * differ while a text is being typed and agree again once it is committed. Steps are either
 * derived from the range or set explicitly, and both kinds move on a grid.
 */
#include "Qt/Widgets/VLNumberEdit.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

class NumberEditTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
        window_ = std::make_unique<QWidget>();
        // Owned by the window; the raw pointer is valid until TearDown() resets window_.
        edit_ = new VLNumberEdit(window_.get());
        edit_->setGeometry(10, 10, 120, 24);
        window_->resize(200, 60);
    }

    void TearDown() override
    {
        // The widgets go before the base fixture is torn down. Left to the member's destructor,
        // they would go only after it.
        window_.reset();
        SettingsFolderFixture::TearDown();
    }

    // Shows the window and gives the field the keyboard focus.
    void focusField()
    {
        // The order matters: a widget gets the keyboard focus only when it is visible and its
        // window is active. The focus is expected on the inner line edit, not on the field itself.
        // A failing ASSERT leaves only this helper; the calling test goes on.
        window_->show();
        QApplication::setActiveWindow(window_.get());
        edit_->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(edit_->lineEdit()->hasFocus());
    }

    void clearAndType(const char* text)
    {
        // Uses keys and not setText(), because QLineEdit reports textEdited only for changes made
        // by the user. The text arrives one character at a time, so "2.5" passes through "2" and
        // "2." first, and each of these is handled as a text of its own.
        edit_->lineEdit()->selectAll();
        QTest::keyClick(edit_->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(edit_->lineEdit(), text);
    }

    std::unique_ptr<QWidget> window_;
    VLNumberEdit* edit_ = nullptr;
};

TEST_F(NumberEditTest, TheDerivedStepCoversTheRangeInAbout140Steps)
{
    struct Case
    {
        double minimum, maximum, step;
        int decimals;
    };
    // Each step is the smallest of 1, 2 or 5 times a power of ten that crosses the range in at
    // most 140 steps. 40 to 300 spans 260: a step of 1 would need 260 steps, 2 needs 130. The
    // decimals are one more than the step has, and at least one: 0.005 gives 4, 200 gives 1.
    const Case cases[] = {
        {0, 1, 0.01, 3}, {20, 20000, 200, 1}, {0, 127, 1, 1},     {40, 300, 2, 1},
        {0, 10, 0.1, 2}, {-1, 1, 0.02, 3},    {0, 0.5, 0.005, 4}, {0, 100000, 1000, 1},
    };
    for (const Case& c : cases) {
        edit_->setRange(c.minimum, c.maximum);
        // The tolerance is relative to the step, since steps here run from 0.005 to 1000 and most
        // decimal fractions are not exact in binary.
        EXPECT_NEAR(edit_->autoIncrementStep(), c.step, c.step * 1e-12) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(edit_->autoDecimals(), c.decimals) << c.minimum << ".." << c.maximum;
    }
}

TEST_F(NumberEditTest, ExplicitStepsShowOneDecimalMoreThanTheyNeed)
{
    struct Case
    {
        double increment;
        int decimals;
    };
    for (const Case& c :
         {Case{0.1, 1}, Case{0.01, 2}, Case{0.05, 2}, Case{0.001, 3}, Case{1, 2}, Case{0.25, 1}}) {
        edit_->setIncrement(c.increment);
        EXPECT_EQ(edit_->incrementDecimals(), c.decimals) << c.increment;
    }
    // The property returns the step that the loop set last.
    EXPECT_EQ(edit_->property("increment").toDouble(), 0.25);
}

TEST_F(NumberEditTest, TypedTextFollowsTheValueAndMarksWhatWasNotTaken)
{
    focusField();
    QSignalSpy changed(edit_, &VLAbstractSingleValueWidget::valueChanged);
    QSignalSpy edited(edit_, &VLAbstractSingleValueWidget::valueEdited);

    clearAndType("0.25");
    EXPECT_EQ(edit_->value(), 0.25);
    EXPECT_EQ(edit_->textStatus(), VLNumberEdit::TEXT_IS_VALUE);
    EXPECT_EQ(edit_->lineEdit()->text(), "0.25");

    clearAndType("2.5");
    // The value is limited to the maximum at once, but the text stays as typed until Return, so
    // that the user can go on typing.
    EXPECT_EQ(edit_->value(), 1.0);
    EXPECT_EQ(edit_->textStatus(), VLNumberEdit::TEXT_ABOVE_MAXIMUM);
    EXPECT_EQ(edit_->lineEdit()->text(), "2.5");
    QTest::keyClick(edit_->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(edit_->lineEdit()->text(), "1.0");
    EXPECT_EQ(edit_->textStatus(), VLNumberEdit::TEXT_IS_VALUE);
    // Every change so far came from typing, so both signals were sent equally often.
    EXPECT_EQ(changed.count(), edited.count());
    EXPECT_EQ(changed.last().at(0).toDouble(), 1.0);

    // Clearing the field keeps the value and shows the X; the validator
    // refuses a minus sign while the minimum is not negative.
    clearAndType("");
    EXPECT_EQ(edit_->value(), 1.0);
    EXPECT_EQ(edit_->textStatus(), VLNumberEdit::TEXT_IS_NOT_A_NUMBER);
    QTest::keyClicks(edit_->lineEdit(), "-");
    EXPECT_EQ(edit_->lineEdit()->text(), "");

    // With a negative minimum the validator lets the minus sign through, and -20 is limited to
    // -10.
    edit_->setRange(-10, 10);
    clearAndType("-20");
    EXPECT_EQ(edit_->value(), -10.0);
    EXPECT_EQ(edit_->textStatus(), VLNumberEdit::TEXT_BELOW_MINIMUM);

    // Leaving the field commits the text too.
    QWidget* other = new QPushButton(window_.get());
    // A child added to a window that is already visible stays hidden until it is shown, and a
    // hidden widget cannot take the focus.
    other->show();
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit_->lineEdit()->text(), "-10.0");
    EXPECT_EQ(edit_->textStatus(), VLNumberEdit::TEXT_IS_VALUE);
}

TEST_F(NumberEditTest, StatusMarksAreDrawnInRed)
{
    // Counts pure red pixels in the ten columns that hold the status mark, x = 92 to 101 at a
    // width of 120. The glyph has its own columns, 103 to 118, so the two counts do not mix.
    auto redPixels = [&] {
        const QImage image = edit_->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = edit_->width() - 28; x <= edit_->width() - 19; ++x)
                count += image.pixelColor(x, y) == QColor(255, 0, 0);
        return count;
    };
    EXPECT_EQ(redPixels(), 0);
    // Called directly, since the test is about the mark and not about what the validator lets
    // through.
    edit_->lineEditTextEdited("abc");
    const int cross = redPixels();
    EXPECT_GE(cross, 8);
    edit_->lineEditTextEdited("5"); // above the maximum: a plus
    const int plus = redPixels();
    EXPECT_GE(plus, 6);
    edit_->lineEditTextEdited("0.5");
    EXPECT_EQ(redPixels(), 0);

    // The up/down glyph is drawn in the button-text colour.
    const QImage image = edit_->grab().toImage();
    const QColor glyph = edit_->palette().buttonText().color();
    int glyphPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = edit_->width() - 17; x <= edit_->width() - 2; ++x)
            glyphPixels += image.pixelColor(x, y) == glyph;
    EXPECT_EQ(glyphPixels, 18); // 1 + 3 + 5 and 5 + 3 + 1
}

TEST_F(NumberEditTest, TypedNumbersIgnoreTheLocale)
{
    // German writes a decimal comma. The locale is set before the field is built, so that it is in
    // force during construction too.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    VLNumberEdit edit;
    edit.setRange(0, 10);
    edit.lineEditTextEdited("2.75");
    EXPECT_EQ(edit.value(), 2.75);
    // Would be 3.5 by German rules. A refused text leaves the last good value, 2.75, in place.
    edit.lineEditTextEdited("3,5");
    EXPECT_EQ(edit.textStatus(), VLNumberEdit::TEXT_IS_NOT_A_NUMBER);
    EXPECT_EQ(edit.value(), 2.75);
    edit.lineEditTextEdited("1e0");
    EXPECT_EQ(edit.value(), 1.0);
    edit.lineEditTextEdited("inf");
    EXPECT_EQ(edit.textStatus(), VLNumberEdit::TEXT_IS_NOT_A_NUMBER);
    // About 1.1e99, which a double can hold; even so it is refused as a number and not limited to
    // the maximum of 10.
    edit.lineEditTextEdited(QString(100, '1'));
    EXPECT_EQ(edit.textStatus(), VLNumberEdit::TEXT_IS_NOT_A_NUMBER);
    edit.setValue(2.5);
    EXPECT_EQ(edit.lineEdit()->text(), "2.5");
    // The default locale belongs to the whole process. EXPECT does not leave the test on failure,
    // so this line is always reached; an ASSERT added above could skip it and leave later tests in
    // German.
    QLocale::setDefault(QLocale::c());
}

TEST_F(NumberEditTest, KeysStepOnTheStepsGrid)
{
    focusField();
    edit_->setAutoIncrement(false);
    edit_->setIncrement(0.1);
    edit_->setValue(0.37);
    QTest::keyClick(edit_->lineEdit(), Qt::Key_Up);
    // Not 0.47 or 0.4: the value goes to the nearest grid point first, 0.4, and then one step on.
    // With a step of 5, 7 counts as 5 in the same way, so Down gives 0 and Up gives 10.
    EXPECT_DOUBLE_EQ(edit_->value(), 0.5);
    edit_->setValue(0.37);
    QTest::keyClick(edit_->lineEdit(), Qt::Key_Up, Qt::ControlModifier);
    // Ctrl divides the step by ten. 0.37 already lies on the grid of hundredths, so it moves by
    // just 0.01.
    EXPECT_DOUBLE_EQ(edit_->value(), 0.38);
    EXPECT_EQ(edit_->lineEdit()->selectedText(), edit_->lineEdit()->text());

    edit_->setRange(0, 100);
    edit_->setIncrement(5);
    edit_->setValue(7);
    QTest::keyClick(edit_->lineEdit(), Qt::Key_Down);
    EXPECT_EQ(edit_->value(), 0.0);
    edit_->setValue(7);
    QTest::keyClick(edit_->lineEdit(), Qt::Key_Up);
    EXPECT_EQ(edit_->value(), 10.0);

    // An explicit step of 0.3 steps by thirds; steps stop at the range.
    edit_->setIncrement(0.3);
    edit_->setValue(1);
    QSignalSpy edited(edit_, &VLAbstractSingleValueWidget::valueEdited);
    // 1 / 0.3 = 3.33 is rounded to 3 steps per unit; 1 is grid point 3, and the next one is 4 / 3.
    edit_->stepBy(1, false);
    EXPECT_DOUBLE_EQ(edit_->value(), 4.0 / 3);
    edit_->setValue(99.9);
    // 99.9 × 3 is nearest to 300; five steps on, 305 / 3 = 101.67 is limited to 100.
    edit_->stepBy(5, false);
    EXPECT_EQ(edit_->value(), 100.0);
    edit_->stepBy(1, false);
    // One signal for each of the first two stepBy() calls. The third found the value at the
    // maximum and changed nothing, and setValue() does not count as an edit.
    EXPECT_EQ(edited.count(), 2);
}

// A derived step such as 0.2 * 0.1 is a hair above 0.02 in binary: the steps
// still land on hundredths (and thousandths when fine), not on 49ths.
TEST_F(NumberEditTest, DerivedStepsLandOnTheirDecimalGrid)
{
    focusField();
    struct Case
    {
        double minimum, maximum, start;
        bool fine;
        double expected;
        const char* text;
    };
    // The range -1 to 1 allows three decimals, but closing zeros are dropped down to one digit
    // after the point: 0.02 shows as "0.02", 2 as "2.0".
    const Case cases[] = {
        {-1, 1, 0, false, 0.02, "0.02"},       {-1, 1, 0, true, 0.002, "0.002"},
        {-1, 1, 0.5, false, 0.52, "0.52"},     {0, 2, 1.98, false, 2, "2.0"},
        {0, 0.02, 0, false, 0.0002, "0.0002"}, {0, 2000, 0, false, 20, "20.0"},
    };
    for (const Case& c : cases) {
        edit_->setRange(c.minimum, c.maximum);
        edit_->setValue(c.start);
        QTest::keyClick(edit_->lineEdit(), Qt::Key_Up, c.fine ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_NEAR(edit_->value(), c.expected, 1e-12)
            << c.minimum << ".." << c.maximum << " from " << c.start;
        EXPECT_EQ(edit_->lineEdit()->text().toStdString(), c.text) << c.minimum << ".." << c.maximum;
    }
}

TEST_F(NumberEditTest, IntegersOnly)
{
    edit_->setRange(0, 10);
    edit_->setValue(3);
    EXPECT_EQ(edit_->lineEdit()->text(), "3.0");
    edit_->setValue(2.7);
    QSignalSpy changed(edit_, &VLAbstractSingleValueWidget::valueChanged);
    edit_->setIntegersOnly(true);
    // The fraction is cut off, not rounded: 2.7 becomes 2. The switch alone changes the value, so
    // it sends the signal.
    EXPECT_EQ(edit_->value(), 2.0);
    EXPECT_EQ(edit_->lineEdit()->text(), "2");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toDouble(), 2.0);
    edit_->stepBy(1, true); // a fine step still moves by one
    EXPECT_EQ(edit_->value(), 3.0);
    edit_->lineEditTextEdited("4");
    EXPECT_EQ(edit_->value(), 4.0);
}

TEST_F(NumberEditTest, TheWheelStepsOnlyWithFocus)
{
    edit_->setRange(0, 127);
    edit_->setValue(10);
    window_->show();
    // Sends one wheel event to the inner line edit and returns whether it was accepted. 120 is one
    // notch of a common wheel.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(5, 5), edit_->lineEdit()->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit_->lineEdit(), &event);
        return event.isAccepted();
    };
    // Left unaccepted, the event can go on to a parent, so a page can be scrolled with the pointer
    // over a field.
    EXPECT_FALSE(wheel(120));
    EXPECT_EQ(edit_->value(), 10.0);
    focusField();
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(edit_->value(), 11.0);
    EXPECT_TRUE(wheel(-120));
    // A delta of zero is accepted and counts as downwards: 11, then 10, then 9.
    EXPECT_TRUE(wheel(0));
    EXPECT_EQ(edit_->value(), 9.0);
}

TEST_F(NumberEditTest, DraggingTheGlyphStepsOncePerPixel)
{
    edit_->setRange(0, 127);
    window_->show();
    QSignalSpy pressed(edit_, &VLAbstractMousePressWidget::widgetPressed);
    // Events go to the field itself and not to its line edit, because the glyph is drawn on the
    // field. The point is in the middle of the glyph's columns.
    const QPoint glyph(edit_->width() - 10, edit_->height() / 2);
    QTest::mousePress(edit_, Qt::LeftButton, Qt::NoModifier, glyph);
    EXPECT_TRUE(edit_->beingPressed());
    EXPECT_EQ(edit_->cursor().shape(), Qt::SizeVerCursor);
    QTest::mouseEvent(QTest::MouseMove, edit_, Qt::NoButton, Qt::NoModifier, glyph - QPoint(0, 10));
    EXPECT_EQ(edit_->value(), 10.0);
    // Three pixels back down take three steps off again, from 10 to 7.
    QTest::mouseEvent(QTest::MouseMove, edit_, Qt::NoButton, Qt::NoModifier, glyph - QPoint(0, 7));
    EXPECT_EQ(edit_->value(), 7.0);
    QTest::mouseRelease(edit_, Qt::LeftButton, Qt::NoModifier, glyph - QPoint(0, 7));
    EXPECT_FALSE(edit_->beingPressed());
    EXPECT_EQ(pressed.count(), 1);

    // A press beside the glyph (on the status mark) starts no drag.
    QTest::mousePress(edit_, Qt::LeftButton, Qt::NoModifier, QPoint(edit_->width() - 24, 12));
    EXPECT_FALSE(edit_->beingPressed());
}

TEST_F(NumberEditTest, SpaceReachesTheWindowAndReturnOnlyCommitsOutsideDialogs)
{
    QAction* transport = new QAction(window_.get());
    transport->setShortcut(Qt::Key_Space);
    window_->addAction(transport);
    QAction* returnShortcut = new QAction(window_.get());
    returnShortcut->setShortcut(Qt::Key_Return);
    window_->addAction(returnShortcut);
    QSignalSpy space(transport, &QAction::triggered);
    QSignalSpy enter(returnShortcut, &QAction::triggered);
    focusField();
    QTest::keyClick(edit_->lineEdit(), Qt::Key_Space);
    // The key is typed into the focused line edit, yet it triggers the window's shortcut; Return,
    // below, does not.
    EXPECT_EQ(space.count(), 1);
    QTest::keyClick(edit_->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(enter.count(), 0);

    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* field = new VLNumberEdit(&dialog);
    field->setRange(0, 1);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    layout->addWidget(field);
    layout->addWidget(ok);
    QSignalSpy accepted(ok, &QPushButton::clicked);
    dialog.setModal(true);
    dialog.show();
    // The focus can go to the field only once the dialog is the active window.
    QApplication::setActiveWindow(&dialog);
    field->setFocus(Qt::OtherFocusReason);
    field->lineEditTextEdited("3");
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    // One Return does both: it commits the value, limited from 3 to 1, and presses the default
    // button.
    EXPECT_EQ(field->lineEdit()->text(), "1.0");
    EXPECT_EQ(accepted.count(), 1);
}

TEST_F(NumberEditTest, SizeHintFitsTheRangesDigits)
{
    edit_->setRange(0, 1);
    const int narrow = edit_->sizeHint().width();
    edit_->setRange(-100000, 100000);
    const int wide = edit_->sizeHint().width();
    const int zero = edit_->lineEdit()->fontMetrics().horizontalAdvance('0');
    // "-100000.0" has nine characters; the width allows for eleven zeros, or for the line edit's
    // own minimum if that is larger. The further 30 pixels take in the columns of the mark and the
    // glyph, which begin 28 from the right edge.
    EXPECT_EQ(wide, std::max(11 * zero, edit_->lineEdit()->minimumSizeHint().width()) + 30);
    EXPECT_GE(wide, narrow);
    EXPECT_EQ(edit_->sizeHint(), edit_->minimumSizeHint());
    EXPECT_EQ(edit_->sizeHint().height(), edit_->lineEdit()->minimumSizeHint().height() + 4);
    EXPECT_EQ(edit_->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

} // namespace
