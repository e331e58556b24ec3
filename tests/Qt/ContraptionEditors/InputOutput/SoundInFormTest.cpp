// The sound input's editor, built through the editor registry on the real
// SoundIn of the program's document, with files made by sox.

#include "Qt/ContraptionEditors/SignalGenerators/MultiFileTestSupport.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoError.h"
#include "DiskIO/SoundfileFormat.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/LocateMissingSoundfiles.h"
#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/dsp/SignalVector.h"
#include "Qt/ContraptionEditors/InputOutput/SoundInForm.h"
#include "Qt/ContraptionEditors/OfflineRenderSupport.h"
#include "Support/SpoiledSoundFiles.h"

#include <memory>

namespace multifiletest {
namespace {

// Tests how the sound input's editor follows the state of its file, and how clicks and slider
// moves in the editor reach the processor. The fixture makes a SoundIn and counts stream refreshes
// through a hook. A test opens the form with open(), hands it files with setFile(), and compares
// the widgets with the processor's properties. Changes made directly on a property reach the
// widgets through updateUi(), so tests call it before checking, except where the form's own poll
// is what is being tested.
class SoundInFormTest : public MultiFileFormFixture<SoundInForm>
{
protected:
    void SetUp() override
    {
        MultiFileFormFixture::SetUp();
        // The hook is set before any form exists, so the refresh made while the form opens is
        // counted too.
        SoundInForm::setStreamRefreshHook([this](QWidget*) { ++streamRefreshes_; });
        soundIn_ = dynamic_cast<SoundInSP*>(&make("SoundIn"));
        // A fatal failure in SetUp keeps the test body from running, so open() and the tests use
        // soundIn_ without a null check.
        ASSERT_NE(soundIn_, nullptr);
    }
    void TearDown() override
    {
        frame_.reset();
        // The hook is static and its lambda holds this fixture's pointer. Left in place, it would
        // outlive the fixture and count into a destroyed object.
        SoundInForm::setStreamRefreshHook({});
        MultiFileFormFixture::TearDown();
    }
    // The editor opened on the sound input; useFile checks "Use Input File"
    // beforehand, since the file's widgets are disabled otherwise.
    void open(bool useFile = true)
    {
        soundIn_->useAdc_.setValue(!useFile);
        openForm(*soundIn_, "SoundIn");
    }
    void setFile(const Soundfile& soundfile)
    {
        // The property is written without going through the form's widgets, so the refresh that
        // follows is what makes the form look at the new file.
        storeSoundfileProperty(*soundIn_, soundIn_->file_, soundfile);
        form_->updateUi();
    }

    SoundInSP* soundIn_ = nullptr;
    int streamRefreshes_ = 0;
};

TEST_F(SoundInFormTest, PlayIsEnabledByTheFileStateAndThePollRunsOnlyWhileTheFileIsOnItsWay)
{
    open();
    const int rate = static_cast<int>(engineSampleRate(*soundIn_));
    const std::string text = files_ + "/not-sound.wav";
    std::system(("echo 'no sound here' > '" + text + "'").c_str());
    struct Case
    {
        const char* what;
        // A function rather than a finished Soundfile, so each file is made only when the loop
        // reaches its row.
        std::function<Soundfile()> file;
        bool playEnabled;
        bool polling;
    };
    // One form goes through the rows in order, so each row also checks the change from the row
    // before. The last one shows that play comes back after a file that could not be used. Missing
    // and unrecognised files both disable play, but only the missing one keeps the poll running.
    const Case cases[] = {
        {"no file", [] { return Soundfile(); }, false, false},
        {"ready", [&] { return identified(sox("ready.wav", rate, 2)); }, true, false},
        {"being identified", [&] { return heldLoading(sox("slow.wav", rate, 2)); }, false, true},
        {"pending creation",
         [&] {
             return SoundfileEngine::soundfilePool().createSoundfile(native(files_ + "/new.wav"), rate, 2, 2,
                                                                     SoundfileFormat::formatForType(0));
         },
         false, true},
        {"missing", [&] { return identified(files_ + "/gone.wav"); }, false, true},
        {"not a recognised format", [&] { return identified(text); }, false, false},
        {"ready again", [&] { return identified(sox("ready2.wav", rate, 1)); }, true, false},
    };
    for (const Case& c : cases) {
        setFile(c.file());
        EXPECT_EQ(form_->p_Active->isEnabled(), c.playEnabled) << c.what;
        EXPECT_EQ(form_->isPolling(), c.polling) << c.what;
    }
}

// After the sound input's stream failed on its file, deleted after it was
// chosen, play tries the file again: made again by sox at the same path, it
// plays; still gone, it shows as missing and the press is taken back.
TEST_F(SoundInFormTest, PlayOnAFileItsStreamCouldNotReadTriesItAgain)
{
    SignalProcessor& out = make("SoundOut");
    VLPatch& patch = document_->patch();
    patch.connectAudio(soundIn_, 0, &out, 0);
    patch.connectAudio(soundIn_, 1, &out, 1);
    open();
    const auto runWhile = [&](const std::function<bool()>& keepGoing) {
        editortest::runPatchWhile(patch, keepGoing);
    };
    for (const bool madeAgain : {false, true}) {
        SCOPED_TRACE(madeAgain ? "made again by sox" : "left deleted");
        const std::string name = madeAgain ? "again.wav" : "gone.wav";
        const std::string path = sox(name, 44100, 2, 2.0);
        setFile(identified(path));
        // The file is identified first and spoiled afterwards, so the form still holds it as ready
        // and only the stream's attempt to read it can fail.
        ASSERT_EQ(testsupport::spoil(testsupport::soundFileSpoilings[0], path), 0);
        soundIn_->active_.setValue(true);
        // The input has to clear active_ by itself here; the assertion below catches a run that
        // ended with it still set.
        runWhile([&] { return soundIn_->active_.value(); });
        ASSERT_FALSE(soundIn_->active_.value()) << "the sound input kept playing";
        form_->updateUi();
        ASSERT_FALSE(form_->p_Active->isChecked());
        if (madeAgain)
            sox(name, 44100, 2, 2.0);

        // Play stays enabled although the file may be gone from disk, since it is the click that
        // tries the file again.
        ASSERT_TRUE(form_->p_Active->isEnabled());
        form_->p_Active->click();
        // The form's answer to the click, which it posts to itself.
        QCoreApplication::sendPostedEvents(form_, QEvent::MetaCall);
        form_->updateUi();
        EXPECT_EQ(soundIn_->file_.value().path().toNativePath(), path);
        if (madeAgain) {
            EXPECT_TRUE(soundIn_->active_.value());
            // Runs on until both hold: state 0 and a location past 0. Either one alone would not
            // end the wait.
            runWhile([&] { return soundIn_->state_.value() != 0 || soundIn_->location_.value() <= 0.0; });
            EXPECT_EQ(soundIn_->state_.value(), 0);
            EXPECT_GT(soundIn_->location_.value(), 0.0);
            soundIn_->active_.setValue(false);
            // Lets the input reach state 2 after being switched off, so the test does not end in
            // the middle of the stop.
            runWhile([&] { return soundIn_->state_.value() != 2; });
        } else {
            EXPECT_TRUE(isSoundfileMissing(soundIn_->file_.value()));
            EXPECT_FALSE(soundIn_->active_.value());
            EXPECT_FALSE(form_->p_Active->isChecked());
            EXPECT_FALSE(form_->p_Active->isEnabled());
        }
    }
}

TEST_F(SoundInFormTest, TheFileThatBecomesReadyEnablesPlayThroughThePoll)
{
    open();
    const std::string path = sox("late.wav", 44100, 2);
    const Soundfile held = heldLoading(path);
    setFile(held);
    ASSERT_TRUE(form_->isPolling());
    // Time for the poll to run while the file is still held, showing that polling alone does not
    // enable play.
    QTest::qWait(120);
    EXPECT_FALSE(form_->p_Active->isEnabled());
    identifyAs(held, path);
    // No refresh runs here: only the poll can see the file arrive.
    ASSERT_TRUE(waitUntil([this] { return form_->p_Active->isEnabled(); }));
    // The poll must have stopped once play is enabled, not merely have found the file.
    EXPECT_FALSE(form_->isPolling());
}

TEST_F(SoundInFormTest, TheInputChoiceEnablesTheFileWidgetsAndRefreshesTheStream)
{
    open(false);
    EXPECT_EQ(streamRefreshes_, 1) << "the first refresh fits the stream once";
    EXPECT_FALSE(form_->pi_UseADC->isChecked());
    EXPECT_FALSE(form_->filePlayerWidgets->isEnabled());
    // Refreshes with nothing changed must leave the count at 1; only a change of input adds to it,
    // to 2 and then 3 below.
    for (int i = 0; i < 3; ++i)
        form_->updateUi();
    EXPECT_EQ(streamRefreshes_, 1);

    // The box is the inverse of useAdc_: checking it sets the property to false.
    form_->pi_UseADC->click();
    form_->updateUi();
    EXPECT_FALSE(soundIn_->useAdc_.value());
    EXPECT_TRUE(form_->filePlayerWidgets->isEnabled());
    EXPECT_EQ(streamRefreshes_, 2);

    // Back to the device while the file plays stops the playback first.
    setFile(identified(sox("playing.wav", 44100, 2)));
    soundIn_->active_.setValue(true);
    // Playback is imitated by setting the properties directly, without running the patch.
    soundIn_->state_.setValue(0);
    form_->updateUi();
    EXPECT_TRUE(form_->p_Active->isChecked());
    form_->pi_UseADC->click();
    form_->updateUi();
    EXPECT_TRUE(soundIn_->useAdc_.value());
    EXPECT_FALSE(soundIn_->active_.value());
    EXPECT_FALSE(form_->p_Active->isChecked());
    EXPECT_FALSE(form_->filePlayerWidgets->isEnabled());
    EXPECT_EQ(streamRefreshes_, 3);
}

TEST_F(SoundInFormTest, WithoutAFileTheSliderMovesNothing)
{
    open();
    const double before = soundIn_->location_.value();
    form_->locationSliderMoved(5000);
    EXPECT_EQ(soundIn_->location_.value(), before);
    // The slider must not stay at the refused position either.
    EXPECT_EQ(form_->locationSlider->value(), 0);
    setFile(identified(sox("ten.wav", 8000, 1, 10.0)));
    form_->locationSliderMoved(5000);
    // The slider's value becomes the location unscaled, 5000 to 5000.0, and the refresh below
    // brings the same number back to the slider.
    EXPECT_DOUBLE_EQ(soundIn_->location_.value(), 5000.0);
    form_->updateUi();
    EXPECT_EQ(form_->locationSlider->value(), 5000);
}

} // namespace
} // namespace multifiletest
