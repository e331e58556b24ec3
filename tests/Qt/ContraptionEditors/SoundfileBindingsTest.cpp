// The sound-file widgets of a bound form with the real sound-file pool and
// files made by sox: what the labels and buttons show in each state, the
// file button's clicks and menu, drops from outside the program, and an
// editor closed while its dialog runs.

#include "EditorDeskSupport.h"
#include "EditorTestSupport.h"

#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Qt/ContraptionEditors/SoundfilePropertyBindings.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Win32/SoundfileDialogTestSupport.h"
#include "Support/RawNameSoundFiles.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QAbstractButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace editortest {
namespace {

using soundfiledialogtest::makeTemporaryFolder;

class SoundfileBindingsTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        settings_ = makeTemporaryFolder("velmora-binding-settings");
        files_ = makeTemporaryFolder("velmora-binding-files");
        Win32Registry::setSettingsFolder(settings_);
        SoundfileEngine::initialise();
        deck_ = &make<DeckSP>("Deck");
        form_ = dynamic_cast<DeckForm*>(buildEditor(*deck_, "Deck"));
        ASSERT_NE(form_, nullptr);
        form_->resize(340, 340);
        showFrameOf(form_);
        // Every dialog is counted and cancelled.
        setSoundfileDialogRunner([this](QDialog&) {
            ++dialogs_;
            return int(QDialog::Rejected);
        });
    }
    void TearDown() override
    {
        setSoundfileDialogRunner({});
        EditorFixture::TearDown();
        SoundfileEngine::terminate();
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(settings_);
        std::filesystem::remove_all(files_);
    }

    // sox -n FORMAT 'path' EFFECTS
    std::string sox(const std::string& name, const std::string& format, const std::string& effects)
    {
        const std::string path = files_ + "/" + name;
        const std::string command = "sox -n " + format + " '" + path + "' " + effects + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    std::string stereo(const std::string& name)
    {
        return sox(name, "-r " + std::to_string(static_cast<int>(engineSampleRate(*deck_))) + " -c 2 -b 16",
                   "synth 0.5 sine 440");
    }
    void holdFile(Property& property, const std::string& path)
    {
        Soundfile soundfile =
            SoundfileEngine::soundfilePool().soundfile(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
        ASSERT_TRUE(waitForSoundfileIdentification(soundfile));
        storeSoundfileProperty(*deck_, property, soundfile);
    }
    static QImage pixmapImage(const QLabel* label) { return label->pixmap().toImage(); }
    static QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16, QIcon::Normal, QIcon::On).toImage(); }
    std::unique_ptr<QMimeData> urls(const std::string& path)
    {
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        return data;
    }

    // Drags the data onto the target and, where the drag is taken, drops it
    // there; tells whether it was taken.
    static bool dragAndDrop(QWidget* target, const QMimeData* data)
    {
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return true;
    }

    std::string settings_;
    std::string files_;
    DeckSP* deck_ = nullptr;
    DeckForm* form_ = nullptr;
    int dialogs_ = 0;
};

TEST_F(SoundfileBindingsTest, EachWidgetGetsItsBindingAndAnEmptyPropertyShowsNothing)
{
    const struct
    {
        QWidget* widget;
        bool bound;
    } rows[] = {
        {form_->pn_File, nullptr != dynamic_cast<SampleOrSoundflePropertyPathQLabelBinding*>(bindingOfWidget(form_->pn_File))},
        {form_->pd_File, nullptr != dynamic_cast<SampleOrSoundflePropertyDurationAndLocationQLabelBinding*>(
                             bindingOfWidget(form_->pd_File))},
        {form_->ps_File, nullptr != dynamic_cast<SampleOrSoundflePropertyStatusQLabelBinding*>(bindingOfWidget(form_->ps_File))},
        {form_->po_File, nullptr != dynamic_cast<SampleOrSoundflePropertyOpenButtonBinding*>(bindingOfWidget(form_->po_File))},
        {form_->pO_File, nullptr != dynamic_cast<SampleOrSoundflePropertyOpenButtonBinding*>(bindingOfWidget(form_->pO_File))},
        {form_->pc_File, nullptr != dynamic_cast<SampleOrSoundflePropertyCloseButtonBinding*>(bindingOfWidget(form_->pc_File))},
        {form_->pf_File, nullptr != dynamic_cast<SampleOrSoundflePropertyFileButtonBinding*>(bindingOfWidget(form_->pf_File))},
        {form_->pr_File, nullptr != dynamic_cast<SampleOrSoundflePropertyDropQWidgetBinding*>(bindingOfWidget(form_->pr_File))},
        {form_->pR_File, nullptr != dynamic_cast<SampleOrSoundflePropertyDropQWidgetBinding*>(bindingOfWidget(form_->pR_File))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.widget->objectName().toStdString());
        EXPECT_TRUE(row.bound);
        // None of them stands for a parameter.
        EXPECT_FALSE(form_->parameterForWidget(row.widget, nullptr).found);
    }
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(form_->pr_File->acceptDrops());
    EXPECT_TRUE(form_->pf_File->acceptDrops());

    form_->updateUi();
    EXPECT_EQ(form_->pn_File->text(), QString());
    EXPECT_EQ(form_->pd_File->text(), QString());
    EXPECT_EQ(form_->pd_File->toolTip(), QString());
    EXPECT_TRUE(form_->ps_File->pixmap().isNull());
    EXPECT_EQ(form_->pf_File->text(), QStringLiteral("Click to select..."));
    EXPECT_EQ(form_->po_File->toolTip(), QStringLiteral("Select Sound File"));
    EXPECT_EQ(form_->pc_File->toolTip(), QStringLiteral("Close Sound File"));
}

TEST_F(SoundfileBindingsTest, AnAmpersandInTheFileNameShowsOnceInThePathLabel)
{
    // The label draws its text as it is: no mnemonic, no doubled ampersand.
    holdFile(deck_->file_, stereo("Drums & Bass.wav"));
    form_->updateUi();
    EXPECT_TRUE(form_->pn_File->text().endsWith(QStringLiteral("/Drums & Bass.wav")))
        << form_->pn_File->text().toStdString();
}

TEST_F(SoundfileBindingsTest, AFileNameThatLooksLikeMarkupShowsAsWrittenInThePathLabel)
{
    // Names a file manager lets anyone give; rendered as markup, the first
    // loses its tag and turns bold, the second loses everything after "<br>".
    for (const char* name : {"<b>Kick.wav", "Loop<br>take 2.wav"}) {
        SCOPED_TRACE(name);
        holdFile(deck_->file_, stereo(name));
        form_->updateUi();
        QLabel* label = form_->pn_File;
        ASSERT_TRUE(label->text().endsWith(QString::fromUtf8(name))) << label->text().toStdString();
        // What the label draws, against a label that draws the same text
        // character by character in the same place.
        QLabel literal(label->parentWidget());
        literal.setTextFormat(Qt::PlainText);
        literal.setFont(label->font());
        literal.setAlignment(label->alignment());
        literal.setMargin(label->margin());
        literal.setIndent(label->indent());
        literal.setGeometry(label->geometry());
        literal.setText(label->text());
        literal.show();
        EXPECT_TRUE(label->grab().toImage() == literal.grab().toImage());
    }
}

TEST_F(SoundfileBindingsTest, ATwoHourFileShowsHoursAndAMissingFileIsMarked)
{
    const std::string longFile = sox("long.wav", "-r 100 -c 1 -b 8", "trim 0 7200");
    holdFile(deck_->file_, longFile);
    deck_->location_.setValue(65250.0);
    form_->updateUi();
    EXPECT_EQ(form_->pd_File->text(), QStringLiteral("00:01:05.250 / 02:00:00.000"));
    EXPECT_EQ(form_->pd_File->toolTip(), QStringLiteral("elapsed / total (HH:MM:SS.sss)"));
    EXPECT_TRUE(form_->pn_File->text().endsWith(QStringLiteral("long.wav"))) << form_->pn_File->text().toStdString();
    EXPECT_EQ(pixmapImage(form_->ps_File), iconImage(soundFileIcon()));

    const std::string shortFile = stereo("short.wav");
    holdFile(deck_->file_, shortFile);
    form_->updateUi();
    EXPECT_EQ(form_->pd_File->toolTip(), QStringLiteral("elapsed / total (MM:SS.sss)"));

    // A file that is not there.
    holdFile(deck_->file_, files_ + "/gone.wav");
    form_->updateUi();
    EXPECT_TRUE(form_->pf_File->text().startsWith(QLatin1Char('!'))) << form_->pf_File->text().toStdString();
    EXPECT_EQ(pixmapImage(form_->ps_File), iconImage(missingFileIcon()));
    EXPECT_EQ(form_->pd_File->text(), QString());
    EXPECT_EQ(form_->pd_File->toolTip(), QString());
}

TEST_F(SoundfileBindingsTest, AModifierClickOnTheFileButtonClosesAndAPlainClickOpensTheDialog)
{
    const std::string file = stereo("take.wav");
    for (Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        SCOPED_TRACE(modifier);
        holdFile(deck_->file_, file);
        form_->updateUi();
        QTest::mouseClick(form_->pf_File, Qt::LeftButton, modifier);
        EXPECT_TRUE(deck_->file_.value().isNull());
        EXPECT_EQ(form_->pf_File->text(), QStringLiteral("Click to select..."));
        QTest::keyRelease(form_->pf_File, Qt::Key_Shift, Qt::NoModifier); // no modifier left held
    }
    EXPECT_EQ(dialogs_, 0);
    QTest::mouseClick(form_->pf_File, Qt::LeftButton);
    EXPECT_EQ(dialogs_, 1);
    QTest::mouseClick(form_->po_File, Qt::LeftButton);
    EXPECT_EQ(dialogs_, 2);
    QTest::mouseClick(form_->pO_File, Qt::LeftButton);
    EXPECT_EQ(dialogs_, 3);

    // The right-click menu offers exactly its two entries, which do what
    // they say.
    const QList<QAction*> actions = form_->pf_File->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(form_->pf_File->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Select Sound File"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Close Sound File"));
    holdFile(deck_->file_, file);
    actions[1]->trigger();
    EXPECT_TRUE(deck_->file_.value().isNull());
    actions[0]->trigger();
    EXPECT_EQ(dialogs_, 4);

    // The close button closes.
    holdFile(deck_->file_, file);
    QTest::mouseClick(form_->pc_File, Qt::LeftButton);
    EXPECT_TRUE(deck_->file_.value().isNull());
}

TEST_F(SoundfileBindingsTest, AFileDroppedFromOutsideIsOpened)
{
    const std::string file = stereo("dropped.wav");
    const std::string text = files_ + "/notes.txt";
    std::ofstream(text) << "words";
    for (QWidget* target : {static_cast<QWidget*>(form_->pf_File), static_cast<QWidget*>(form_->pr_File),
                            static_cast<QWidget*>(form_->pR_File)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        closeSoundfileProperty(deck_->file_, *deck_);
        EXPECT_FALSE(dragAndDrop(target, urls(text).get()));
        EXPECT_TRUE(dragAndDrop(target, urls(file).get()));
        ASSERT_FALSE(deck_->file_.value().isNull());
        EXPECT_EQ(deck_->file_.value().path().toNativePath(), file);
        EXPECT_TRUE(boxes_.empty());
    }
}

// A file manager sends a name that is not valid UTF-8 percent-encoded in its
// URI list; the file's own bytes name the file to open.
TEST_F(SoundfileBindingsTest, AFileWhoseNameIsNotValidUtf8DroppedFromOutsideIsOpened)
{
    const std::string rate = std::to_string(static_cast<int>(engineSampleRate(*deck_)));
    const std::unique_ptr<QMimeData> data =
        testsupport::rawNameSoundFileDrag(files_, "-r " + rate + " -c 2 -b 16", {"caf\xe9 \xff.wav"});
    for (QWidget* target : {static_cast<QWidget*>(form_->pf_File), static_cast<QWidget*>(form_->pr_File),
                            static_cast<QWidget*>(form_->pR_File)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        closeSoundfileProperty(deck_->file_, *deck_);
        EXPECT_TRUE(dragAndDrop(target, data.get()));
        ASSERT_FALSE(deck_->file_.value().isNull());
        EXPECT_EQ(deck_->file_.value().path().toNativePath(), files_ + "/caf\xe9 \xff.wav");
        EXPECT_TRUE(waitForSoundfileIdentification(deck_->file_.value()));
        EXPECT_EQ(deck_->file_.value().state(), Soundfile::sReady);
        EXPECT_TRUE(boxes_.empty());
    }

    // A sample is read whole from the same name.
    EXPECT_TRUE(dragAndDrop(form_->pr_Sample, data.get()));
    ASSERT_FALSE(deck_->sample_.soundfile().isNull());
    EXPECT_EQ(deck_->sample_.soundfile().path().toNativePath(), files_ + "/caf\xe9 \xff.wav");
    ASSERT_TRUE(waitForSoundfileIdentification(deck_->sample_.soundfile()));
    form_->updateUi();
    EXPECT_EQ(form_->pd_Sample->text(), QStringLiteral("00:00.000 / 00:00.300"));
}

TEST_F(SoundfileBindingsTest, APathLabelInAHiddenTabFillsWhenShown)
{
    const std::string file = stereo("hidden.wav");
    holdFile(deck_->take_, file);
    form_->updateUi();
    EXPECT_EQ(form_->pn_Take->text(), QString());
    form_->tabs->setCurrentIndex(1);
    QApplication::processEvents();
    form_->updateUi();
    EXPECT_TRUE(form_->pn_Take->text().endsWith(QStringLiteral("hidden.wav"))) << form_->pn_Take->text().toStdString();
}

// A sample property binds as a sound file does: the open button's dialog
// loads the chosen file into the sample, the labels show its name, length
// and state, a drop from outside replaces it and the close button empties
// it again.
TEST_F(SoundfileBindingsTest, ASamplePropertyOpensShowsTakesDropsAndClosesItsFile)
{
    const struct
    {
        QWidget* widget;
        bool bound;
    } rows[] = {
        {form_->pn_Sample, nullptr != dynamic_cast<SampleOrSoundflePropertyPathQLabelBinding*>(bindingOfWidget(form_->pn_Sample))},
        {form_->pd_Sample, nullptr != dynamic_cast<SampleOrSoundflePropertyDurationAndLocationQLabelBinding*>(
                               bindingOfWidget(form_->pd_Sample))},
        {form_->ps_Sample, nullptr != dynamic_cast<SampleOrSoundflePropertyStatusQLabelBinding*>(bindingOfWidget(form_->ps_Sample))},
        {form_->po_Sample, nullptr != dynamic_cast<SampleOrSoundflePropertyOpenButtonBinding*>(bindingOfWidget(form_->po_Sample))},
        {form_->pc_Sample, nullptr != dynamic_cast<SampleOrSoundflePropertyCloseButtonBinding*>(bindingOfWidget(form_->pc_Sample))},
        {form_->pr_Sample, nullptr != dynamic_cast<SampleOrSoundflePropertyDropQWidgetBinding*>(bindingOfWidget(form_->pr_Sample))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.widget->objectName().toStdString());
        EXPECT_TRUE(row.bound);
    }
    EXPECT_TRUE(boxes_.empty());
    form_->updateUi();
    EXPECT_EQ(form_->pn_Sample->text(), QString());
    EXPECT_EQ(form_->pd_Sample->text(), QString());
    EXPECT_TRUE(form_->ps_Sample->pixmap().isNull());

    // Opened through the dialog: a quarter second of mono at 24000 Hz.
    const std::string first = sox("first.wav", "-r 24000 -c 1 -b 16", "synth 0.25 sine 330");
    setSoundfileDialogRunner([&](QDialog& dialog) {
        ++dialogs_;
        auto& fileDialog = static_cast<QFileDialog&>(dialog);
        dialog.show();
        QApplication::processEvents();
        soundfiledialogtest::typeName(fileDialog, QString::fromStdString(first));
        dialog.accept();
        const int result = dialog.isVisible() ? int(QDialog::Rejected) : dialog.result();
        dialog.hide();
        return result;
    });
    const int32_t before = deck_->sample_.changeCounter();
    QTest::mouseClick(form_->po_Sample, Qt::LeftButton);
    EXPECT_EQ(dialogs_, 1);
    ASSERT_FALSE(deck_->sample_.soundfile().isNull());
    EXPECT_EQ(deck_->sample_.soundfile().path().toNativePath(), first);
    EXPECT_GT(deck_->sample_.changeCounter(), before);
    ASSERT_TRUE(waitForSoundfileIdentification(deck_->sample_.soundfile()));
    form_->updateUi();
    EXPECT_TRUE(form_->pn_Sample->text().endsWith(QStringLiteral("first.wav"))) << form_->pn_Sample->text().toStdString();
    deck_->location_.setValue(0.0);
    form_->updateUi();
    EXPECT_EQ(form_->pd_Sample->text(), QStringLiteral("00:00.000 / 00:00.250"));
    EXPECT_EQ(pixmapImage(form_->ps_Sample), iconImage(soundFileIcon()));
    // The sound-file property beside it is untouched.
    EXPECT_TRUE(deck_->file_.value().isNull());

    // A file dropped from outside the program takes its place.
    const std::string second = stereo("second.wav");
    const std::unique_ptr<QMimeData> data = urls(second);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->pr_Sample, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->pr_Sample, &drop);
    ASSERT_FALSE(deck_->sample_.soundfile().isNull());
    EXPECT_EQ(deck_->sample_.soundfile().path().toNativePath(), second);
    ASSERT_TRUE(waitForSoundfileIdentification(deck_->sample_.soundfile()));
    form_->updateUi();
    EXPECT_TRUE(form_->pn_Sample->text().endsWith(QStringLiteral("second.wav"))) << form_->pn_Sample->text().toStdString();
    EXPECT_EQ(form_->pd_Sample->text(), QStringLiteral("00:00.000 / 00:00.500"));

    // Closed: empty again, the labels with it.
    QTest::mouseClick(form_->pc_Sample, Qt::LeftButton);
    EXPECT_TRUE(deck_->sample_.soundfile().isNull());
    form_->updateUi();
    EXPECT_EQ(form_->pn_Sample->text(), QString());
    EXPECT_EQ(form_->pd_Sample->text(), QString());
    EXPECT_TRUE(form_->ps_Sample->pixmap().isNull());
    EXPECT_EQ(dialogs_, 1);
    EXPECT_TRUE(boxes_.empty());
}

// The editor on a real frame of a pane, as the program shows it.
class SoundfileDialogOnTheDeskTest : public EditorDeskFixture
{
protected:
    void SetUp() override
    {
        EditorDeskFixture::SetUp();
        settings_ = makeTemporaryFolder("velmora-binding-settings");
        files_ = makeTemporaryFolder("velmora-binding-files");
        Win32Registry::setSettingsFolder(settings_);
        SoundfileEngine::initialise();
    }
    void TearDown() override
    {
        setSoundfileDialogRunner({});
        EditorDeskFixture::TearDown();
        SoundfileEngine::terminate();
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(settings_);
        std::filesystem::remove_all(files_);
    }

    // A stereo half-second sine at the engine's rate, written by sox.
    std::string stereo(const std::string& name, SignalProcessor& at)
    {
        const std::string path = files_ + "/" + name;
        const std::string command = "sox -n -r " + std::to_string(static_cast<int>(engineSampleRate(at))) +
                                    " -c 2 -b 16 '" + path + "' synth 0.5 sine 440 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    std::string settings_;
    std::string files_;
};

// The event loop goes on while a sound-file dialog runs modally, and a
// document switch may run in it (MIDI program changes reach the switcher
// through the fast update): the document's reset destroys the contraption's
// view, and the frame, closing, deletes its content (the button, the dialog
// it holds as a child, the bindings) before the dialog returns. Nothing of
// the editor is touched afterwards.
TEST_F(SoundfileDialogOnTheDeskTest, AnEditorClosedByTheDocumentsResetWhileItsDialogRunsIsLeftAlone)
{
    for (const char* name : {"pf_File", "po_File", "pO_File"}) {
        SCOPED_TRACE(name);
        DeckSP& deck = make<DeckSP>("Deck");
        const QPointer<VLContraptionEditorFrame> frame(open(deck));
        ASSERT_FALSE(frame.isNull());
        auto* button = frame->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        const QPointer<QAbstractButton> watched(button);
        int dialogs = 0;
        bool buttonGoneBeforeTheDialogReturned = false;
        setSoundfileDialogRunner([&](QDialog& dialog) {
            ++dialogs;
            QTimer::singleShot(0, qApp, [this] { document_->clear(); });
            // Should the dialog outlive the editor, it would otherwise hold
            // the test for good.
            const QPointer<QDialog> running(&dialog);
            QTimer::singleShot(3000, qApp, [running] {
                if (running)
                    running->reject();
            });
            const int answer = dialog.exec();
            buttonGoneBeforeTheDialogReturned = watched.isNull();
            return answer;
        });
        button->click();
        setSoundfileDialogRunner({});
        EXPECT_EQ(dialogs, 1);
        EXPECT_TRUE(buttonGoneBeforeTheDialogReturned);
    }
}

// Recording into a file another contraption plays: the dialog is accepted
// and the refusal box runs modally over the record button. A document switch
// in that box's event loop removes the contraption and closes the editor,
// and the choice then stores nothing into the contraption that is gone.
TEST_F(SoundfileDialogOnTheDeskTest, AContraptionRemovedWhileTheInUseBoxRunsGetsNothingStored)
{
    DeckSP& player = make<DeckSP>("Deck");
    DeckSP& recorder = make<DeckSP>("Deck");
    const std::string played = stereo("played.wav", player);
    Soundfile held = SoundfileEngine::soundfilePool().soundfile(PortableFilePath(played, PortableFilePath::NATIVE_PATH));
    ASSERT_TRUE(waitForSoundfileIdentification(held));
    storeSoundfileProperty(player, player.file_, held);
    held = Soundfile::null();
    const QPointer<VLContraptionEditorFrame> frame(open(recorder));
    ASSERT_FALSE(frame.isNull());
    auto* record = frame->findChild<QAbstractButton*>(QStringLiteral("pO_File"));
    ASSERT_NE(record, nullptr);
    const QPointer<QAbstractButton> watched(record);

    setSoundfileDialogRunner([&](QDialog& dialog) {
        auto& fileDialog = static_cast<QFileDialog&>(dialog);
        dialog.show();
        QApplication::processEvents();
        soundfiledialogtest::typeName(fileDialog, QString::fromStdString(played));
        dialog.accept();
        const int result = dialog.isVisible() ? QDialog::Rejected : dialog.result();
        dialog.hide();
        // Runs once the in-use box is up.
        QTimer::singleShot(0, qApp, [this] { document_->clear(); });
        return result;
    });
    // The real box, not an answer; should it outlive the editor, its OK
    // would otherwise never come.
    VLMessageBox::ScopedAnswerer modal({});
    QTimer::singleShot(3000, qApp, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    record->click();
    setSoundfileDialogRunner({});
    EXPECT_TRUE(watched.isNull());
}

} // namespace
} // namespace editortest
