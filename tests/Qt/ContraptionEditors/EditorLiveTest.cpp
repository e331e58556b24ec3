// Knobs of an editor dragged with the mouse while the program's engine plays
// the contraption on a private JACK server (dummy backend): every drag
// reaches the property the audio thread reads, and the knobs follow what the
// engine does. Under ThreadSanitizer this is the check that the editor's
// writes and refreshes and the audio thread's reads do not race.

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/Widgets/VLKnob.h"
#include "Support/ChildProcess.h"
#include "Support/PrivateJackServer.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A form of knobs named for the stereo delay's properties.
class DelayKnobsForm : public VLContraptionEditorContentWidget
{
public:
    DelayKnobsForm(QWidget* parent, ContraptionView* view) : VLContraptionEditorContentWidget(parent, view)
    {
        auto* row = new QHBoxLayout(this);
        for (const char* name : {"p_Feedback", "p_WetDryMix", "p_LeftDelay"}) {
            auto* knob = new VLKnob(this);
            knob->setObjectName(QString::fromLatin1(name));
            knob->setFixedSize(48, 48);
            row->addWidget(knob);
            knobs.push_back(knob);
        }
    }
    std::vector<VLKnob*> knobs;
};

class EditorLiveTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>();
    }
    void TearDown() override
    {
        frame_.reset();
        delete VelmoraApplication::instance();
        server_.reset();
        SettingsFolderFixture::TearDown();
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    std::unique_ptr<QWidget> frame_;
};

TEST_F(EditorLiveTest, DraggingKnobsOfAPlayingContraption)
{
    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
    forgetLoadedSettings();

    VelmoraApplication::create();
    RealTimeEngine* engine = RealTimeEngine::instance();
    VLDocument* document = VLDocument::singleton();
    SignalProcessor* delay = document->patch().createContraption(Factory<SignalProcessor>::indexOf("SDelay"));
    ASSERT_NE(delay, nullptr);
    ASSERT_NE(document->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut")), nullptr);
    engine->startAudio();
    ASSERT_TRUE(engine->audioIsActive());

    frame_ = std::make_unique<QWidget>();
    auto* form = new DelayKnobsForm(frame_.get(), document->contraptionViews().viewOf(delay));
    frame_->resize(200, 80);
    form->resize(200, 80);
    frame_->show();
    QApplication::setActiveWindow(frame_.get());
    QApplication::processEvents();
    ASSERT_EQ(form->bindings().size(), 3u);

    Property* feedback = delay->propertyTable().rep().findProperty("Feedback");
    const int32_t before = feedback->changeCounter();
    // Drags up and down on each knob, refreshing as the frame's timer would,
    // for about half a second of playing.
    QElapsedTimer elapsed;
    elapsed.start();
    int drags = 0;
    while (elapsed.elapsed() < 600) {
        for (VLKnob* knob : form->knobs) {
            const QPoint centre = knob->rect().center();
            QTest::mousePress(knob, Qt::LeftButton, Qt::NoModifier, centre);
            for (int step = 1; step <= 5; ++step)
                QTest::mouseMove(knob, centre + QPoint(0, (drags % 2 == 0 ? -6 : 6) * step));
            QTest::mouseRelease(knob, Qt::LeftButton, Qt::NoModifier,
                                centre + QPoint(0, (drags % 2 == 0 ? -30 : 30)));
            form->updateUi();
            QApplication::processEvents();
        }
        ++drags;
    }
    EXPECT_TRUE(engine->audioIsActive());
    // The drags reached the property the audio thread reads, and the knob
    // shows what the property holds.
    EXPECT_GT(feedback->changeCounter(), before);
    form->updateUi();
    EXPECT_DOUBLE_EQ(form->knobs[0]->value(), PropertyRef<double>(feedback).value());
    engine->stopAudio();
}

} // namespace
