// The test generator's editor built through the program's editor registry
// for a real test generator: it binds every widget without a warning, its
// two buttons write and follow "Waveform", and the frequency edit shows
// the property in hertz beside its fixed unit label.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "Portable/Foundation/Factory.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/VLMessageBox.h"
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TestGenEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        document_ = VLDocument::createSingleton();
        generator_ = dynamic_cast<TestGenSP*>(
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf("TestGen")));
        ASSERT_NE(generator_, nullptr);
        frame_ = std::make_unique<QWidget>();
        editor_ = Factory<VLContraptionEditorContentWidget>::builderNamed("TestGen")->constructor->create(
            frame_.get(), document_->contraptionViews().viewOf(generator_));
        ASSERT_NE(editor_, nullptr);
        editor_->ensurePolished();
        frame_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
    }
    void TearDown() override
    {
        frame_.reset();
        VLDocument::deleteSingleton();
    }

    template <class W>
    W* child(const char* name)
    {
        return editor_->findChild<W*>(QString::fromLatin1(name));
    }

    std::vector<QString> boxes_;
    VLMessageBox::ScopedAnswerer answerer_{[this](const VLMessageBox::Request& request) {
        boxes_.push_back(request.title + ": " + request.text);
        return QMessageBox::Ok;
    }};
    VLDocument* document_ = nullptr;
    TestGenSP* generator_ = nullptr;
    std::unique_ptr<QWidget> frame_;
    VLContraptionEditorContentWidget* editor_ = nullptr;
};

TEST_F(TestGenEditor, TheFormBindsEveryParameterWithoutAWarning)
{
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().toStdString();
    EXPECT_EQ(editor_->objectName(), QStringLiteral("TestGenForm"));
    for (const char* name : {"p1_Waveform", "p0_Waveform", "p_Frequency", "p_Amplitude"}) {
        auto* widget = child<QWidget>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_NE(bindingOfWidget(widget), nullptr) << name;
    }
    EXPECT_NE(child<VLNumberEdit>("p_Frequency"), nullptr);
    EXPECT_NE(child<VLKnob>("p_Amplitude"), nullptr);
    EXPECT_EQ(child<QRadioButton>("p1_Waveform")->text(), QStringLiteral("Sine"));
    EXPECT_EQ(child<QRadioButton>("p0_Waveform")->text(), QStringLiteral("Noise"));
    EXPECT_EQ(child<QLabel>("label")->text(), QStringLiteral("(Hz)"));
    EXPECT_EQ(child<QLabel>("label_6")->text(), QStringLiteral("Volume"));
    EXPECT_EQ(child<QLabel>("label_6")->alignment(), Qt::AlignCenter);
}

TEST_F(TestGenEditor, TheButtonsWriteAndFollowTheWaveform)
{
    struct Case
    {
        const char* button;
        int32_t waveform;
    };
    // From the default (sine) to noise and back.
    const Case cases[] = {{"p0_Waveform", 0}, {"p1_Waveform", 1}, {"p0_Waveform", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto* button = child<QRadioButton>(c.button);
        // On the indicator: a stretched button takes clicks only near its text.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
        EXPECT_EQ(generator_->waveform_.value(), c.waveform);
    }
    // A change from elsewhere selects the matching button at the refresh.
    generator_->waveform_.setValue(1);
    editor_->updateUi();
    EXPECT_TRUE(child<QRadioButton>("p1_Waveform")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("p0_Waveform")->isChecked());
}

TEST_F(TestGenEditor, TheFrequencyShowsHertzWithoutASuffix)
{
    generator_->frequency_.setValue(880.0);
    editor_->updateUi();
    auto* edit = child<VLNumberEdit>("p_Frequency");
    const QString shown = edit->findChild<QLineEdit*>()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("880"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Hz"))) << shown.toStdString();
}

// The editor as people see it, in both colour schemes, written to
// gallery/generator-editors/ in the build folder.
TEST_F(TestGenEditor, GalleryInBothSchemes)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/generator-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        useColourScheme(scheme);
        editor_->setPalette(QApplication::palette());
        editor_->updateUi();
        // As a frame shows it: at the size its layout asks for.
        editor_->adjustSize();
        QApplication::processEvents();
        const QImage image = editor_->grab().toImage();
        EXPECT_TRUE(image.save(folder + QStringLiteral("/testgen-%1.png").arg(schemeName(scheme))));
        EXPECT_GT(colourCount(image, 1), 4);
        EXPECT_GE(image.width(), 194);
    }
}

} // namespace
