// The pictures people look at: the test form bound to its contraption, an
// editor frame selected and not, and the editors pane with three editors, in
// both colour schemes, written to gallery/contraption-editors/ in the build
// folder.

#include "EditorDeskSupport.h"

#include "Portable/Application/Document/PatcherSelection.h"
#include "Qt/ContraptionEditors/ContraptionPresetsPanel.h"
#include "Qt/ContraptionEditors/VLContraptionPresetWindow.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/Win32/SoundfileDialogTestSupport.h"
#include "Support/AppearanceSchemes.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfilePool.h"

#include <QtCore/QDir>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace editortest {
namespace {

// Renders widgets under the dark and then the light colour scheme and saves the grabs as PNG
// files, checking little more than what a person would need before judging them by eye. A test
// makes its contraptions once, then for either scheme switches the scheme first, builds and shows
// the widgets, grabs and saves them, and requires a colour count above 20. A folder or picture
// that cannot be written ends the test through ASSERT. File names depend only on the case and the
// scheme, so a rerun overwrites the earlier pictures.
class EditorGalleryTest : public EditorFixture
{
};

TEST_F(EditorGalleryTest, TestForm)
{
    GadgetSP& gadget = make("Gadget");
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/contraption-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage pictures[2];
    int i = 0;
    // Dark runs first, so pictures[0] holds the dark form and pictures[1] the light one for the
    // comparison after the loop.
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        TestForm* form = buildTestForm(gadget);
        // The height of 250 keeps the pixel probed after the loop, (5, 245), inside the picture,
        // in the fifth row from the bottom.
        form->resize(560, 250);
        showFrameOf(form);
        // The bound state shows: solo on, mode 1, the inverted ADC box checked.
        EXPECT_TRUE(form->pc_Solo_1->isChecked());
        EXPECT_TRUE(form->p1_Mode->isChecked());
        EXPECT_TRUE(form->pi_UseADC->isChecked());
        const QImage picture = form->grab().toImage();
        const QString path =
            folder + QStringLiteral("/test-form-%1.png").arg(QString::fromLatin1(schemeName(scheme)));
        ASSERT_TRUE(picture.save(path)) << path.toStdString();
        EXPECT_GT(colourCount(picture), 20) << path.toStdString();
        pictures[i++] = picture;
    }
    // The schemes differ where the form paints its background.
    EXPECT_NE(pictures[0].pixel(5, 245), pictures[1].pixel(5, 245));
}

TEST_F(EditorGalleryTest, SoundfileAndComboBoxForm)
{
    const std::string settings = soundfiledialogtest::makeTemporaryFolder("velmora-gallery-settings");
    const std::string files = soundfiledialogtest::makeTemporaryFolder("velmora-gallery-files");
    // The redirect is set before the engine is initialised and undone only after it is terminated,
    // so it holds for the engine's whole run in this test.
    Win32Registry::setSettingsFolder(settings);
    SoundfileEngine::initialise();
    {
        // The block ends the life of the local Soundfile handles before
        // SoundfileEngine::terminate() is called below.
        DeckSP& deck = make<DeckSP>("Deck");
        const std::string wave = files + "/a rather long folder name/take one.wav";
        std::filesystem::create_directories(files + "/a rather long folder name");
        // sox writes 2.5 seconds of a 440 Hz sine, stereo and 16 bit, at the deck's engine rate.
        // The path has spaces in it, so the single quotes are needed to keep it one argument.
        const std::string command = "sox -n -r " + std::to_string(static_cast<int>(engineSampleRate(deck))) +
                                    " -c 2 -b 16 '" + wave + "' synth 2.5 sine 440 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        SoundfilePool& pool = SoundfileEngine::soundfilePool();
        const auto path = [](const std::string& text) { return PortableFilePath(text, PortableFilePath::NATIVE_PATH); };
        Soundfile ready = pool.soundfile(path(wave));
        ASSERT_TRUE(waitForSoundfileIdentification(ready));
        // Nothing writes gone.wav. The wait must still succeed, because identification also ends
        // for a file that is not there, and only then is state 5 settled.
        Soundfile missing = pool.soundfile(path(files + "/gone.wav"));
        ASSERT_TRUE(waitForSoundfileIdentification(missing));
        Soundfile created =
            pool.createSoundfile(path(files + "/new take.wav"), engineSampleRate(deck), 2, 2, SoundfileFormat::formatForType(0));
        // The same wave as "ready", but made directly instead of through the pool and never waited
        // for, which is why state 3 is expected of it under both schemes.
        Soundfile loading = Soundfile::createForReading(path(wave), nullptr);
        // The name goes into the picture's file name and the failure trace; the number is what
        // propertySoundfileDisplayState() must return once the file is in the property.
        const struct
        {
            const char* name;
            Soundfile soundfile;
            int state;
        } states[] = {{"empty", Soundfile::null(), 1},
                      {"created", created, 2},
                      {"loading", loading, 3},
                      {"ready", ready, 4},
                      {"missing", missing, 5}};
        const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/contraption-editors");
        ASSERT_TRUE(QDir().mkpath(folder));
        // Set once before the loops, so that the ten pictures, five states in two schemes, start
        // from the same location.
        deck.location_.setValue(1250.0);
        for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
            useColourScheme(scheme);
            auto* form = dynamic_cast<DeckForm*>(buildEditor(deck, "Deck"));
            ASSERT_NE(form, nullptr);
            form->resize(340, 340);
            showFrameOf(form);
            for (const auto& state : states) {
                SCOPED_TRACE(state.name);
                // One form serves all five states, so updateUi() has to follow the new value
                // before the grab, or the picture could still show the previous file.
                deck.file_.setValue(state.soundfile);
                form->updateUi();
                EXPECT_EQ(propertySoundfileDisplayState(deck.file_), state.state);
                // The pooled boxes show the contraption's unit and signature.
                EXPECT_EQ(form->p_Metre->currentText(), QStringLiteral("4/4"));
                EXPECT_EQ(form->p_Unit->currentText(), QStringLiteral("1/8"));
                const QImage picture = form->grab().toImage();
                const QString file = folder + QStringLiteral("/deck-form-%1-%2.png")
                                                  .arg(QString::fromLatin1(state.name),
                                                       QString::fromLatin1(schemeName(scheme)));
                ASSERT_TRUE(picture.save(file)) << file.toStdString();
                EXPECT_GT(colourCount(picture), 20) << file.toStdString();
            }
        }
        // The loop leaves the last state's file in the property. It is cleared, and the frames
        // dropped, while the engine is still running.
        deck.file_.setValue(Soundfile::null());
        frames_.clear();
    }
    // The fixture is taken down by hand because its contraptions must be gone before the engine
    // they use is terminated.
    EditorFixture::TearDown();
    SoundfileEngine::terminate();
    Win32Registry::setSettingsFolder(std::string());
    // The folders go last, when neither the engine nor the settings redirect refers to them any
    // more.
    std::filesystem::remove_all(settings);
    std::filesystem::remove_all(files);
    // The test framework calls TearDown() again after the body, so the fixture is set up afresh to
    // give that call something to take down.
    EditorFixture::SetUp();
}

TEST_F(EditorGalleryTest, PresetWindow)
{
    GadgetSP& gadget = make("Gadget");
    PresetBank& bank = gadget.presetBank();
    // Number 3 is left out to show a gap in the list, and number 4 gets an empty name. Storing
    // takes an index from 0, naming and recalling take the number from 1: preset 4 is stored with
    // 3 and named with 4.
    for (int32_t number : {1, 2, 4}) {
        bank.storePreset(number - 1);
        bank.setPresetName(number, number == 4 ? "" : "Preset " + std::to_string(number));
    }
    bank.recallPreset(2);
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/contraption-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Declared outside the loops so that it outlives the four windows that are handed it, each
    // deleted at the end of its round.
    QWidget frame;
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        for (bool pinned : {true, false}) {
            auto* window = new VLContraptionPresetWindow(&gadget, &frame);
            window->panel()->pinButton()->setChecked(pinned);
            window->resize(260, 220);
            window->show();
            QApplication::processEvents();
            const QImage picture = window->grab().toImage();
            const QString path = folder + QStringLiteral("/preset-window-%1-%2.png")
                                              .arg(pinned ? QStringLiteral("pinned") : QStringLiteral("unpinned"),
                                                   QString::fromLatin1(schemeName(scheme)));
            ASSERT_TRUE(picture.save(path)) << path.toStdString();
            EXPECT_GT(colourCount(picture), 20) << path.toStdString();
            delete window;
        }
    }
}

using EditorDeskGalleryTest = EditorDeskFixture;

TEST_F(EditorDeskGalleryTest, FramesAndPane)
{
    GadgetSP& first = make("Gadget");
    GadgetSP& second = make("Gizmo");
    GadgetSP& third = make("Gadget");
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/contraption-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    std::map<QString, QImage> pictures;
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        // This name ends the map keys. The comparisons after the loop look up "dark" and "light"
        // literally, so schemeName() has to return those words.
        const QString name = QString::fromLatin1(schemeName(scheme));
        VLContraptionEditorFrame* a = open(first);
        a->contentWidget()->setFixedSize(560, 250);
        VLContraptionEditorFrame* b = open(second);
        b->contentWidget()->setFixedSize(300, 120);
        VLContraptionEditorFrame* c = open(third);
        c->contentWidget()->setFixedSize(250, 180);
        // The fixed content sizes reach the frames through their layouts, so events are processed
        // before the frame widths and heights are used to place b and c.
        QApplication::processEvents();
        // Gaps of 20 keep b to the right of a, and c below b. The grabs below cut a frame's
        // rectangle out of the canvas, so an overlapping neighbour would show in them.
        b->move(a->width() + 20, 0);
        c->move(a->width() + 20, b->height() + 20);
        // Opening editors may leave a selection behind; clearing it first makes second the only
        // one selected.
        document_->patcherSelection().deselectAll();
        document_->patcherSelection().selectContraption(viewOf(second));
        QApplication::processEvents();
        ASSERT_TRUE(b->isSelected());
        ASSERT_FALSE(a->isSelected());

        // Frames as the desk shows them, mask and all.
        pictures["unselected-" + name] = pane_->canvas()->grab(a->geometry()).toImage();
        pictures["selected-" + name] = pane_->canvas()->grab(b->geometry()).toImage();
        pictures["pane-" + name] = pane_->grab().toImage();
        for (const QString& kind :
             {QStringLiteral("unselected-"), QStringLiteral("selected-"), QStringLiteral("pane-")}) {
            const QString key = kind + name;
            const QString path = folder + QStringLiteral("/editor-frame-%1.png").arg(key);
            ASSERT_TRUE(pictures[key].save(path)) << path.toStdString();
            EXPECT_GT(colourCount(pictures[key]), 20) << path.toStdString();
        }
        // The frames are closed and their deferred deletions carried out before the next scheme
        // opens editors for the same three contraptions.
        a->closeAll();
        flushDeletes();
    }
    // The schemes differ in the title bars and the desk.
    for (const char* kind : {"unselected-", "selected-"})
        EXPECT_NE(pictures[QString::fromLatin1(kind) + "dark"].pixel(40, 5),
                  pictures[QString::fromLatin1(kind) + "light"].pixel(40, 5));
    // Measured from the right edge, with each picture's own width, so the probe stays inside the
    // picture whatever width the pane has.
    EXPECT_NE(pictures["pane-dark"].pixel(pictures["pane-dark"].width() - 30, 20),
              pictures["pane-light"].pixel(pictures["pane-light"].width() - 30, 20));
}

} // namespace
} // namespace editortest
