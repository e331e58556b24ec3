// One picture of every widget per colour scheme, written to the build folder
// (gallery-dark.png, gallery-light.png) for people to look at, with the
// windows of their own beside it (gallery-pitch-popup-*.png,
// gallery-tooltip-*.png); the test only checks that the pictures were made.
#include "Qt/Widgets/PitchSelectionForm.h"
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLLevelMeter.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLPianoKeyboard.h"
#include "Qt/Widgets/VLPitchLabel.h"
#include "Qt/Widgets/VLRangeSlider.h"
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Qt/Widgets/VLToolTipLabel.h"
#include "Qt/Widgets/VLTrigSplineEdit.h"
#include "Qt/Widgets/VLZoomingScrollBar.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QDir>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace {

using GalleryTest = SettingsFolderFixture;

// Builds the whole page without a parent, so the caller owns it; the layouts hand the widgets to
// their group boxes and those to the page, and deleting the page deletes them all. Values are
// fixed, so that pictures of different builds can be compared by eye.
QWidget* makeGallery()
{
    auto* gallery = new QWidget();
    // Makes the page paint its own background, so that the scheme's colour lies behind the widgets
    // in the picture.
    gallery->setAutoFillBackground(true);
    auto* grid = new QGridLayout(gallery);

    auto* knobs = new QGroupBox("Knobs");
    auto* knobLayout = new QGridLayout(knobs);
    // Both ends and two places between. The lower row maps them to -1..1 by v * 2 - 1, which gives
    // -1, -0.4, 0.5 and 1.
    const double values[] = {0.0, 0.3, 0.75, 1.0};
    for (int i = 0; i < 4; ++i) {
        auto* knob = new VLKnob();
        knob->setFixedSize(40, 40);
        knob->setValue(values[i]);
        knobLayout->addWidget(knob, 0, i);
        auto* bipolar = new VLKnob();
        bipolar->setFixedSize(40, 40);
        bipolar->setCentreDetentIsEnabled(true);
        // Set before the value, so that the negative values already lie within the range when they
        // arrive.
        bipolar->setRange(-1, 1);
        bipolar->setValue(values[i] * 2 - 1);
        knobLayout->addWidget(bipolar, 1, i);
    }
    grid->addWidget(knobs, 0, 0);

    auto* sliders = new QGroupBox("Sliders");
    auto* sliderLayout = new QGridLayout(sliders);
    auto* plain = new VLSlider();
    plain->setFixedSize(160, 22);
    plain->setValue(0.6);
    sliderLayout->addWidget(plain, 0, 0);
    auto* ticked = new VLSlider();
    ticked->setFixedSize(160, 32);
    ticked->setRange(0, 10);
    ticked->setTickStyle(VLWidgetTickSpec::Auto);
    ticked->setEndTicks(true);
    ticked->setValue(3.3);
    sliderLayout->addWidget(ticked, 1, 0);
    auto* centred = new VLSlider();
    centred->setFixedSize(160, 32);
    centred->setRange(-1, 1);
    centred->setCentreDetentIsEnabled(true);
    centred->setTickStyle(VLWidgetTickSpec::AutoCentreDetent);
    centred->setValue(-0.4);
    sliderLayout->addWidget(centred, 2, 0);
    auto* vertical = new VLSlider();
    vertical->setOrientation(Qt::Vertical);
    vertical->setFixedSize(22, 100);
    // On a logarithmic scale from 20 to 20000, three decades, 1000 lies at log(50) / log(1000),
    // about 57 % of the way. On a linear one it would be near 5 %.
    vertical->setScale(VLAbstractValueWidget::Logarithmic);
    vertical->setRange(20, 20000);
    vertical->setValue(1000);
    // Spans the three rows of the horizontal sliders beside it.
    sliderLayout->addWidget(vertical, 0, 1, 3, 1);
    grid->addWidget(sliders, 0, 1);

    auto* meters = new QGroupBox("Level meters");
    auto* meterLayout = new QGridLayout(meters);
    const float levels[][2] = {{0.5f, 0.05f}, {1.0f, 1.5f}, {0.001f, 0.2f}};
    for (int i = 0; i < 3; ++i) {
        auto* meter = new VLLevelMeter();
        meter->setOrientation(Qt::Horizontal);
        meter->setMinimumSize(128, 22);
        meter->setText(QString("Output %1").arg(i + 1));
        // Channel 0 is first driven to 0.9 and then to its value from the table, so the meters are
        // drawn after a change: a fall to 0.5 and to 0.001 in the first and third, a rise to 1.0
        // in the second.
        meter->setLevel(0, 0.9f);
        meter->setLevel(0, levels[i][0]);
        meter->setLevel(1, levels[i][1]);
        meterLayout->addWidget(meter, i, 0);
    }
    auto* upright = new VLLevelMeter();
    upright->setMinimumSize(22, 128);
    upright->setLevel(0, 0.3f);
    upright->setLevel(1, 0.7f);
    meterLayout->addWidget(upright, 0, 1, 3, 1);
    grid->addWidget(meters, 1, 0);

    auto* edits = new QGroupBox("Number edits and buttons");
    auto* editLayout = new QGridLayout(edits);
    const char* texts[] = {"440.0", "abc", "-5", "99999"};
    for (int i = 0; i < 4; ++i) {
        auto* edit = new VLNumberEdit();
        edit->setRange(0, 20000);
        edit->setValue(440);
        // The first edit keeps the 440 set from code. The others get their text as if typed: one
        // that is no number, one below the range and one above its 20000.
        if (i > 0)
            edit->lineEditTextEdited(texts[i]);
        editLayout->addWidget(edit, i / 2, i % 2);
    }
    auto* tool = new VLToolButton();
    tool->setText("Solo");
    tool->setFixedSize(48, 24);
    auto* checked = new VLToolButton();
    checked->setText("Mute");
    // Has to come before setChecked, which Qt ignores on a button that is not checkable.
    checked->setCheckable(true);
    checked->setChecked(true);
    checked->setFixedSize(48, 24);
    editLayout->addWidget(tool, 2, 0);
    editLayout->addWidget(checked, 2, 1);
    editLayout->addWidget(new QPushButton("Push button"), 3, 0);
    auto* bar = new QScrollBar(Qt::Horizontal);
    bar->setRange(0, 100);
    // Qt sizes the handle as page step over range plus page step, here 30 / 130, so it fills a
    // little less than a quarter of the groove.
    bar->setPageStep(30);
    bar->setValue(20);
    editLayout->addWidget(bar, 3, 1);
    grid->addWidget(edits, 1, 1);

    auto* ranges = new QGroupBox("Range sliders and scroll bars");
    auto* rangeLayout = new QGridLayout(ranges);
    auto* range = new VLRangeSlider();
    range->setFixedSize(160, 22);
    range->setValues(0.2, 0.7);
    rangeLayout->addWidget(range, 0, 0);
    auto* tickedRange = new VLRangeSlider();
    tickedRange->setFixedSize(160, 32);
    tickedRange->setRange(-1, 1);
    tickedRange->setTickStyle(VLWidgetTickSpec::AutoCentreDetent);
    // Both ends at the same value: the case where the two thumbs meet and the range between them
    // is empty.
    tickedRange->setValues(-0.5, -0.5);
    rangeLayout->addWidget(tickedRange, 1, 0);
    auto* pressedRange = new VLRangeSlider(); // a drag from between the thumbs
    pressedRange->setFixedSize(160, 22);
    pressedRange->setValues(0.4, 0.9);
    // On a slider 160 wide the thumbs at 0.4 and 0.9 stand near x = 64 and x = 144, so a press at
    // 100 falls between them.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 10), QPointF(100, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the event may live on the stack. No release follows, and the
    // slider stays pressed for the picture.
    QApplication::sendEvent(pressedRange, &press);
    rangeLayout->addWidget(pressedRange, 2, 0);
    auto* verticalRange = new VLRangeSlider();
    verticalRange->setOrientation(Qt::Vertical);
    verticalRange->setFixedSize(22, 100);
    verticalRange->setValues(0.3, 0.8);
    rangeLayout->addWidget(verticalRange, 0, 1, 4, 1);
    auto* scrollBar = new VLZoomingScrollBar();
    scrollBar->setFixedSize(240, 16);
    scrollBar->setMaximum(10);
    // Shows 3 units of a range that reaches 10, starting at 2, so the handle has free space on
    // both sides.
    scrollBar->setVisibleRange(3);
    scrollBar->setValue(2);
    rangeLayout->addWidget(scrollBar, 3, 0);
    auto* fullScrollBar = new VLZoomingScrollBar(); // all of the range shown
    fullScrollBar->setFixedSize(240, 16);
    fullScrollBar->setVisibleRange(1);
    rangeLayout->addWidget(fullScrollBar, 4, 0);
    grid->addWidget(ranges, 2, 0);

    auto* pitches = new QGroupBox("Keyboards, pitch labels and curves");
    auto* pitchLayout = new QGridLayout(pitches);
    auto* keyboard = new VLPianoKeyboard();
    keyboard->setFixedSize(300, 65);
    keyboard->setLeftmostKey(48);
    // Chosen before the keys, so that the three selections below stand together instead of each
    // replacing the last.
    keyboard->setSelectionMode(VLPianoKeyboard::Multiple);
    keyboard->selectKey(60);
    keyboard->selectKey(64);
    keyboard->selectKey(66);
    pitchLayout->addWidget(keyboard, 0, 0, 1, 3);
    // An exact A at 440 Hz, one about 23 cents sharp (1200 * log2(446 / 440)) and a C sharp, so
    // that labels with and without a deviation from the note are seen.
    const double frequencies[] = {440.0, 446.0, 277.18};
    for (int i = 0; i < 3; ++i) {
        auto* pitch = new VLPitchLabel();
        pitch->setFrequency(frequencies[i]);
        pitchLayout->addWidget(pitch, 1, i);
    }
    auto* spline = new VLTrigSplineEdit();
    spline->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    spline->setFixedSize(120, 120);
    pitchLayout->addWidget(spline, 0, 3, 2, 1);
    auto* shiftedSpline = new VLTrigSplineEdit();
    shiftedSpline->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    shiftedSpline->setFixedSize(120, 120);
    // Five pairs of x and y in one string, to draw a curve other than the one the widget starts
    // with.
    shiftedSpline->setPointsText("0.5,0.5, -0.2,0.8, -0.7,0.1, -0.3,-0.6, 0.6,-0.4");
    pitchLayout->addWidget(shiftedSpline, 0, 4, 2, 1);
    grid->addWidget(pitches, 2, 1);
    return gallery;
}

// Writes one picture to the build folder and checks that it got there. The assertion leaves this
// helper only, so after an empty picture the test still goes on to the others.
void savePicture(const QImage& picture, const QString& name)
{
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    const QString path = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(name);
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    // Reads the file back, which shows that it is a complete picture of the right size. The pixels
    // are not compared.
    EXPECT_TRUE(QImage(path).size() == picture.size());
}

// For each scheme takes the page, then the pitch popup and the tooltip, which are windows of their
// own and so would not appear in a picture of the page.
TEST_F(GalleryTest, OnePicturePerColourScheme)
{
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        // Switched before the widgets are made, so that they are built and painted in the scheme
        // their file is named after.
        useColourScheme(scheme);
        // Deleted at the end of each round, so the second scheme starts with new widgets.
        std::unique_ptr<QWidget> gallery(makeGallery());
        gallery->adjustSize();
        gallery->show();
        // Lets the layout and the first painting finish, so that the picture does not show a
        // half-arranged page.
        QApplication::processEvents();
        savePicture(gallery->grab().toImage(), QStringLiteral("gallery-%1.png").arg(schemeName(scheme)));

        PitchSelectionForm popup;
        popup.prepare(36, 61, 48);
        popup.show();
        QApplication::processEvents();
        savePicture(popup.grab().toImage(), QStringLiteral("gallery-pitch-popup-%1.png").arg(schemeName(scheme)));
        popup.hide();

        // The width is taken from a longer text than the one shown, as a widget would do to keep
        // the label from changing size while its value moves.
        VLToolTipLabel::showText("-12.5 dB", VLToolTipLabel::textWidth("-100.0 dB"), nullptr, QRect(100, 100, 10, 10),
                                 VLToolTipLabel::RightOf);
        QApplication::processEvents();
        savePicture(VLToolTipLabel::instance()->grab().toImage(),
                    QStringLiteral("gallery-tooltip-%1.png").arg(schemeName(scheme)));
        // The label is one shared instance that outlives the round, so it is hidden here and shown
        // afresh under the next scheme.
        VLToolTipLabel::instance()->hide();
    }
}

} // namespace
