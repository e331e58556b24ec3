// The multi-file player's editor, built through the editor registry on a
// real 4FilePlayer of the program's document, with files made by sox, one of
// them gone or rewritten under the player.

#include "MultiFileTestSupport.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoError.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Contraptions/InputOutput/MultiFilePlayerSP.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/dsp/SignalVector.h"
#include "Qt/ContraptionEditors/OfflineRenderSupport.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerForm.h"
#include "Qt/VLQtThemedIcons.h"
#include "Support/SpoiledSoundFiles.h"

#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QWheelEvent>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace multifiletest {
namespace {

class PlayerFormTest : public MultiFileFormFixture<MultiFilePlayerForm>
{
protected:
    void SetUp() override
    {
        MultiFileFormFixture::SetUp();
        player_ = &make("4FilePlayer");
        openForm(*player_, "4FilePlayer");
    }
    void setFile(int row, const Soundfile& soundfile)
    {
        storeSoundfileProperty(*player_, form_->indexedProperty("File_", row + 1), soundfile);
        form_->updateUi();
    }
    PropertyRef<double> locationRef()
    {
        return PropertyRef<double>(player_->propertyTable().rep().findProperty("Location"));
    }

    SignalProcessor* player_ = nullptr;
};

TEST_F(PlayerFormTest, WithoutFilesNothingPlaysAndNothingIsShown)
{
    EXPECT_FALSE(form_->p_Active->isEnabled());
    EXPECT_EQ(form_->locationSlider->value(), 0);
    EXPECT_TRUE(form_->durationLabel->text().isEmpty());
    EXPECT_TRUE(form_->durationLabel->toolTip().isEmpty());
    EXPECT_EQ(form_->p_Active->toolTip(), QStringLiteral("Play / Stop"));
    // The table lists one row per outlet channel.
    EXPECT_EQ(form_->filesTable->tableModel()->rowCount(), 4);
}

TEST_F(PlayerFormTest, PlayWaitsForEveryFileToBeIdentified)
{
    setFile(0, identified(sox("ready.wav", 44100, 1)));
    EXPECT_TRUE(form_->p_Active->isEnabled());
    const std::string late = sox("late.wav", 44100, 1);
    const Soundfile loading = heldLoading(late);
    setFile(1, loading);
    EXPECT_FALSE(form_->p_Active->isEnabled());
    identifyAs(loading, late);
    form_->updateUi();
    EXPECT_TRUE(form_->p_Active->isEnabled());
}

// A file deleted, or rewritten by another program into another layout,
// after it was chosen: its stream cannot read it and the player plays
// silence in its place. The file's row must then show it as it shows one a
// document names but that is not there.
TEST_F(PlayerFormTest, AFileItsStreamCouldNotReadIsShownAsMissingOnItsRow)
{
    // The player plays into the sound output, so that the patch runs it.
    SignalProcessor& out = make("SoundOut");
    VLPatch& patch = document_->patch();
    document_->patch().connectAudio(player_, 0, &out, 0);

    for (const auto& c : testsupport::soundFileSpoilings) {
        SCOPED_TRACE(c.what);
        const std::string path = sox(c.name, 44100, 1, 2.0);
        const Soundfile chosen = identified(path);
        setFile(0, chosen);
        QAbstractItemModel& model = *form_->filesTable->tableModel();
        int fileColumn = -1;
        for (int column = 0; column < model.columnCount(); ++column)
            if (model.data(model.index(0, column)).toString().endsWith(QString::fromLatin1(c.name)))
                fileColumn = column;
        ASSERT_GE(fileColumn, 0);
        const auto rowIcon = [&] {
            return qvariant_cast<QIcon>(model.data(model.index(0, fileColumn), Qt::DecorationRole))
                .pixmap(16, 16, QIcon::Normal, QIcon::On)
                .toImage();
        };
        const QImage missing = missingFileIcon().pixmap(16, 16, QIcon::Normal, QIcon::On).toImage();
        ASSERT_NE(rowIcon(), missing);

        ASSERT_EQ(testsupport::spoil(c, path), 0) << testsupport::spoilingCommand(c, path);
        PropertyRef<bool>(player_->propertyTable().rep().findProperty("Active")).set(true);
        editortest::runPatchWhile(patch, [&] { return chosen.unreadableCode() == IoError::NO_ERROR; });
        ASSERT_NE(chosen.unreadableCode(), IoError::NO_ERROR) << "the stream read the file";

        form_->updateUi();
        EXPECT_EQ(rowIcon(), missing);
        // Still the file the document names.
        EXPECT_TRUE(model.data(model.index(0, fileColumn)).toString().endsWith(QString::fromLatin1(c.name)));
        PropertyRef<bool>(player_->propertyTable().rep().findProperty("Active")).set(false);
    }
}

// After the player's stream failed on a file deleted under it, play tries
// the file again: made again by sox at the same path, the file is read and
// its row no longer shows it missing; still gone, with no other file to
// play, the press is taken back.
TEST_F(PlayerFormTest, PlayOnAFileItsStreamCouldNotReadTriesItAgain)
{
    SignalProcessor& out = make("SoundOut");
    VLPatch& patch = document_->patch();
    patch.connectAudio(player_, 0, &out, 0);
    PropertyRef<bool> active(player_->propertyTable().rep().findProperty("Active"));
    PropertyRef<EnumProperty> state(player_->propertyTable().rep().findProperty("State"));
    const auto runWhile = [&](const std::function<bool()>& keepGoing) {
        editortest::runPatchWhile(patch, keepGoing);
    };
    const QImage missing = missingFileIcon().pixmap(16, 16, QIcon::Normal, QIcon::On).toImage();
    for (const bool madeAgain : {false, true}) {
        SCOPED_TRACE(madeAgain ? "made again by sox" : "left deleted");
        const std::string name = madeAgain ? "again.wav" : "gone.wav";
        const std::string path = sox(name, 44100, 1, 2.0);
        const Soundfile chosen = identified(path);
        setFile(0, chosen);
        QAbstractItemModel& model = *form_->filesTable->tableModel();
        int fileColumn = -1;
        for (int column = 0; column < model.columnCount(); ++column)
            if (model.data(model.index(0, column)).toString().endsWith(QString::fromStdString(name)))
                fileColumn = column;
        ASSERT_GE(fileColumn, 0);
        const auto rowIcon = [&] {
            return qvariant_cast<QIcon>(model.data(model.index(0, fileColumn), Qt::DecorationRole))
                .pixmap(16, 16, QIcon::Normal, QIcon::On)
                .toImage();
        };

        ASSERT_EQ(testsupport::spoil(testsupport::soundFileSpoilings[0], path), 0);
        active.set(true);
        runWhile([&] { return chosen.unreadableCode() == IoError::NO_ERROR; });
        ASSERT_NE(chosen.unreadableCode(), IoError::NO_ERROR) << "the stream read the file";
        active.set(false);
        runWhile([&] { return state.value() != 2; });
        form_->updateUi();
        ASSERT_EQ(rowIcon(), missing);
        if (madeAgain)
            sox(name, 44100, 1, 2.0);

        ASSERT_TRUE(form_->p_Active->isEnabled());
        form_->p_Active->click();
        // The form's answer to the click, which it posts to itself.
        QCoreApplication::sendPostedEvents(form_, QEvent::MetaCall);
        form_->updateUi();
        const Soundfile now = propertySoundfile(form_->indexedProperty("File_", 1));
        EXPECT_EQ(now.path().toNativePath(), path);
        if (madeAgain) {
            EXPECT_NE(rowIcon(), missing);
            EXPECT_TRUE(active.value());
            // Heard: the transport starts and moves.
            runWhile([&] { return state.value() != 0 || locationRef().value() <= 0.0; });
            EXPECT_EQ(state.value(), 0);
            EXPECT_GT(locationRef().value(), 0.0);
            EXPECT_EQ(now.unreadableCode(), IoError::NO_ERROR);
            active.set(false);
            runWhile([&] { return state.value() != 2; });
        } else {
            EXPECT_EQ(rowIcon(), missing);
            EXPECT_FALSE(active.value());
            EXPECT_FALSE(form_->p_Active->isChecked());
            EXPECT_FALSE(form_->p_Active->isEnabled());
        }
        setFile(0, Soundfile());
    }
}

TEST_F(PlayerFormTest, TheLayoutWalkSkipsTheRowsAStereoFileCovers)
{
    setFile(0, identified(sox("stereo.wav", 44100, 2, 1.0)));
    setFile(1, identified(sox("longer-mono.wav", 44100, 1, 3.0)));
    EXPECT_DOUBLE_EQ(form_->longestFileDuration(), 1.0);
    setFile(2, identified(sox("third.wav", 44100, 1, 2.0)));
    EXPECT_DOUBLE_EQ(form_->longestFileDuration(), 2.0);
}

TEST_F(PlayerFormTest, TheSliderAndTheLocationFollowEachOther)
{
    setFile(0, identified(sox("ten.wav", 8000, 1, 10.0)));
    EXPECT_EQ(form_->durationLabel->toolTip(), QStringLiteral("elapsed / total (MM:SS.sss)"));
    form_->locationSlider->setSliderDown(true);
    form_->locationSlider->setSliderPosition(5000);
    form_->locationSlider->setSliderDown(false);
    EXPECT_DOUBLE_EQ(locationRef().value(), 5000.0);
    form_->updateUi();
    EXPECT_EQ(form_->locationSlider->value(), 5000) << "the location written shows its own position";
    locationRef().set(2500.0);
    form_->updateUi();
    EXPECT_EQ(form_->locationSlider->value(), 2500);
    EXPECT_EQ(form_->durationLabel->text(), QStringLiteral("00:02.500 / 00:10.000"));

    // The wheel over the slider changes nothing.
    const QPointF centre(form_->locationSlider->width() / 2.0, form_->locationSlider->height() / 2.0);
    QWheelEvent wheel(centre, form_->locationSlider->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form_->locationSlider, &wheel);
    EXPECT_EQ(form_->locationSlider->value(), 2500);
    EXPECT_DOUBLE_EQ(locationRef().value(), 2500.0);
}

TEST_F(PlayerFormTest, ALongFileNamesHoursInItsToolTip)
{
    setFile(0, identified(pythonWave("two-hours.wav", 8000, 1, 8000 * 7200)));
    EXPECT_EQ(form_->durationLabel->toolTip(), QStringLiteral("elapsed / total (HH:MM:SS.sss)"));
    setFile(0, Soundfile());
    EXPECT_TRUE(form_->durationLabel->toolTip().isEmpty());
}

TEST_F(PlayerFormTest, ThePlayButtonShowsTheState)
{
    // The player publishes its state; the test writes it as the player would.
    EnumProperty& state = dynamic_cast<MultiFilePlayerSP&>(*player_).state_;
    EXPECT_FALSE(form_->p_Active->isChecked()) << "a new player is stopped";
    state.setValue(0);
    form_->updateUi();
    EXPECT_TRUE(form_->p_Active->isChecked());
    state.setValue(2);
    form_->updateUi();
    EXPECT_FALSE(form_->p_Active->isChecked());
}

} // namespace
} // namespace multifiletest
