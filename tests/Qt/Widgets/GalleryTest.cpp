// One picture of every widget per colour scheme, written to the build folder
// (gallery-dark.png, gallery-light.png) for people to look at; the test only
// checks that the pictures were made.
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLLevelMeter.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Widgets/VLToolButton.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QDir>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace {

using GalleryTest = SettingsFolderFixture;

QWidget* makeGallery()
{
    auto* gallery = new QWidget();
    gallery->setAutoFillBackground(true);
    auto* grid = new QGridLayout(gallery);

    auto* knobs = new QGroupBox("Knobs");
    auto* knobLayout = new QGridLayout(knobs);
    const double values[] = {0.0, 0.3, 0.75, 1.0};
    for (int i = 0; i < 4; ++i) {
        auto* knob = new VLKnob();
        knob->setFixedSize(40, 40);
        knob->setValue(values[i]);
        knobLayout->addWidget(knob, 0, i);
        auto* bipolar = new VLKnob();
        bipolar->setFixedSize(40, 40);
        bipolar->setCentreDetentIsEnabled(true);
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
    vertical->setScale(VLAbstractValueWidget::Logarithmic);
    vertical->setRange(20, 20000);
    vertical->setValue(1000);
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
        if (i > 0)
            edit->lineEditTextEdited(texts[i]);
        editLayout->addWidget(edit, i / 2, i % 2);
    }
    auto* tool = new VLToolButton();
    tool->setText("Solo");
    tool->setFixedSize(48, 24);
    auto* checked = new VLToolButton();
    checked->setText("Mute");
    checked->setCheckable(true);
    checked->setChecked(true);
    checked->setFixedSize(48, 24);
    editLayout->addWidget(tool, 2, 0);
    editLayout->addWidget(checked, 2, 1);
    editLayout->addWidget(new QPushButton("Push button"), 3, 0);
    auto* bar = new QScrollBar(Qt::Horizontal);
    bar->setRange(0, 100);
    bar->setPageStep(30);
    bar->setValue(20);
    editLayout->addWidget(bar, 3, 1);
    grid->addWidget(edits, 1, 1);
    return gallery;
}

TEST_F(GalleryTest, OnePicturePerColourScheme)
{
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        std::unique_ptr<QWidget> gallery(makeGallery());
        gallery->adjustSize();
        gallery->show();
        QApplication::processEvents();
        const QImage picture = gallery->grab().toImage();
        ASSERT_FALSE(picture.isNull());
        const QString path = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR))
                                 .filePath(QStringLiteral("gallery-%1.png").arg(schemeName(scheme)));
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
        EXPECT_TRUE(QImage(path).size() == picture.size());
    }
}

} // namespace
