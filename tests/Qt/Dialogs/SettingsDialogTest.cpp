// The settings dialog's frame over sources that count their calls, and its
// audio pages over records built from device snapshots: what is fetched,
// applied and released when, the boxes it shows, the latency texts, the
// channel tables' default pairs and editors, and the meter lists.

#include "SettingsDialogTestSupport.h"

#include "Portable/Application/VLIOPool.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/Dialogs/EnableAsioWizard.h"
#include "Support/AppearanceSchemes.h"
#include "Support/HelpViewerRecorder.h"
#include "Support/ShownToolTip.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <set>

using namespace settingsdialogtest;

namespace {

// Chooses an item as the user does: the combo's activated signal.
void activate(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The cell must have an item, since QTableWidget::item returns null for an empty one.
QString cell(QTableWidget* table, int row, int column)
{
    return table->item(row, column)->text();
}

QString rowText(QTableWidget* table, int row)
{
    return cell(table, row, 0) + "|" + cell(table, row, 1) + "|" + cell(table, row, 2);
}

// The sources are a fixture member, so they outlive a dialog made inside a test and can still be
// asked for their counts after it is destroyed. GoogleTest builds a new fixture for each test, so
// the counts start afresh.
class SettingsDialogTest : public ::testing::Test
{
protected:
    Sources sources;
};

// The inner scope destroys the dialog before the counts are read, so a release made by the
// destructor is counted as well as one made on closing. One fetch must be matched by exactly one
// release.
TEST_F(SettingsDialogTest, OkWithNothingChangedAppliesNothingAndReleasesEveryCopyOnce)
{
    {
        auto dialog = sources.makeDialog();
        EXPECT_FALSE(dialog->applyButton->isEnabled());
        EXPECT_EQ(dialog->pagesTree->currentItem()->text(0), "Audio General");
        EXPECT_EQ(dialog->pageStack->currentIndex(), 0);
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    EXPECT_TRUE(sources.log.empty());
    EXPECT_EQ(sources.audio.fetched, 1);
    EXPECT_EQ(sources.audio.released, 1);
    EXPECT_EQ(sources.meters.released, 1);
    EXPECT_EQ(sources.midi.released, 1);
    EXPECT_EQ(sources.network.released, 1);
    EXPECT_EQ(sources.streaming.released, 1);
    EXPECT_EQ(sources.switcher.released, 1);
    EXPECT_EQ(sources.startup.released, 1);
    EXPECT_EQ(sources.appearance.released, 1);
    EXPECT_EQ(sources.appearance.reverted, 0);
}

TEST_F(SettingsDialogTest, ApplyHandsOverOnceAndOkAfterItAppliesNothingAgain)
{
    auto dialog = sources.makeDialog();
    // setChecked signals only when the state changes, so this edit counts because dithering starts
    // switched off.
    dialog->ditherOutputCheckBox->setChecked(true);
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    EXPECT_EQ(sources.audio.applied, 1);
    EXPECT_TRUE(sources.audio.live.ditherOutput());
    EXPECT_FALSE(dialog->applyButton->isEnabled());
    // Apply has cleared the pending change, so Ok closes without a second hand-over: the count
    // stays at 1 and the log keeps its single "audio" entry.
    QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(sources.audio.applied, 1);
    EXPECT_EQ(sources.log, CallLog{"audio"});
}

TEST_F(SettingsDialogTest, CancelAfterApplyKeepsWhatWasAppliedAndDropsLaterEdits)
{
    {
        auto dialog = sources.makeDialog();
        dialog->ditherOutputCheckBox->setChecked(true);
        QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
        // This edit comes after Apply and reaches just the dialog's copy, which now says 48000.
        // Cancel drops the copy, so the live record keeps 44100 together with the dither flag
        // applied before.
        activate(dialog->sampleRateComboBox, 3);
        EXPECT_EQ(dialog->audioCopy()->sampleRate(), 48000.0);
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    EXPECT_TRUE(sources.audio.live.ditherOutput());
    EXPECT_EQ(sources.audio.live.sampleRate(), 44100.0);
    EXPECT_EQ(sources.audio.applied, 1);
}

// Appearance edits are previewed at once, so Cancel has something to undo. The state to go back to
// moves forward with Apply: the light scheme, applied first, survives, while the later brightness
// of 0.25 returns to 0.
TEST_F(SettingsDialogTest, AnAppliedAppearanceComesBackWhenALaterPreviewIsCancelled)
{
    {
        auto dialog = sources.makeDialog();
        dialog->editAppearance([](AppearanceSettings& a) { a.colourScheme_ = AppearanceSettings::LIGHT_COLOUR_SCHEME; });
        QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
        dialog->editAppearance([](AppearanceSettings& a) { a.brightness_ = 0.25f; });
        EXPECT_EQ(sources.appearance.shown.brightness_, 0.25f);
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }
    EXPECT_EQ(sources.appearance.reverted, 1);
    EXPECT_EQ(sources.appearance.shown.colourScheme_, AppearanceSettings::LIGHT_COLOUR_SCHEME);
    EXPECT_EQ(sources.appearance.shown.brightness_, 0.0f);
    EXPECT_EQ(sources.appearance.live.colourScheme_, AppearanceSettings::LIGHT_COLOUR_SCHEME);
}

// The edits are made in the opposite order, appearance first and audio last, so the log can match
// only if Apply sets the order itself.
TEST_F(SettingsDialogTest, ApplyGoesAudioThenMetersThenAppearance)
{
    auto dialog = sources.makeDialog();
    dialog->editAppearance([](AppearanceSettings& a) { a.contrast_ = 1.5f; });
    QTreeWidgetItem* meter = dialog->audioOutputMetersTree->topLevelItem(5);
    // Flipping whatever state the meter has guarantees a change, whichever way the defaults stand.
    meter->setCheckState(0, meter->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    dialog->ditherOutputCheckBox->setChecked(true);
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    EXPECT_EQ(sources.log, (CallLog{"audio", "meters", "appearance"}));
}

TEST_F(SettingsDialogTest, AFailedAudioFetchShowsOneBoxAndReleasesNoAudioCopy)
{
    // The fetch happens while the dialog is being made, so both the failure and the box recorder
    // have to be in place before makeDialog().
    sources.audio.fetchFailure = "The audio library could not be initialised.";
    BoxRecorder boxes;
    {
        auto dialog = sources.makeDialog();
        EXPECT_EQ(dialog->audioCopy(), nullptr);
        EXPECT_EQ(dialog->driverTypeComboBox->count(), 0);
        EXPECT_EQ(dialog->driversStack->currentIndex(), 0);
        // Top-level item 1 is "Audio Driver" and its first child is "Audio Input", which is page 2
        // counting down the tree. The pages still open without a copy, and the device editor then
        // offers a single entry.
        dialog->pagesTree->setCurrentItem(dialog->pagesTree->topLevelItem(1)->child(0));
        EXPECT_EQ(dialog->pageStack->currentIndex(), 2);
        EXPECT_EQ(rowText(dialog->audioInputDevicesTable, 0), "(None)||");
        EXPECT_EQ(dialog->deviceEditors[0]->count(), 1);
        // With no copy to edit, ticking the box marks no change. Apply stays disabled and Ok hands
        // nothing to the audio source.
        dialog->ditherOutputCheckBox->setChecked(true);
        EXPECT_FALSE(dialog->applyButton->isEnabled());
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].icon, VLMessageBox::Critical);
    EXPECT_EQ(boxes.requests[0].text.toStdString(),
              "A problem was encountered while retrieving audio settings:\r\n"
              "The audio library could not be initialised.");
    // No copy was handed out, so none may be given back. A release here would be one more than the
    // fetches that succeeded.
    EXPECT_EQ(sources.audio.released, 0);
    EXPECT_EQ(sources.audio.applied, 0);
}

TEST_F(SettingsDialogTest, HelpAsksTheViewerForTheSettingsPage)
{
    testsupport::HelpViewerRecorder viewer;
    auto dialog = sources.makeDialog();
    dialog->show();
    EXPECT_EQ(dialog->helpButton->shortcut(), QKeySequence(QStringLiteral("F1")));
    QTest::mouseClick(dialog->helpButton, Qt::LeftButton);
    EXPECT_EQ(viewer.command(), "setSource qthelp://org.velmora.help/doc/topics/settings.htm;syncContents;\n");
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SettingsDialogTest, EveryPageExistsInTheTreesOrderAndIsEnabled)
{
    auto dialog = sources.makeDialog();
    ASSERT_EQ(dialog->pageStack->count(), 16);
    const char* names[] = {"Audio General", "Audio Driver", "Audio Input", "Audio Output", "Sound File Preview",
                           "Audio Input Meters", "Audio Output Meters", "MIDI Input and Control", "MIDI Output",
                           "MIDI Sync", "Network Sync", "Document Switcher", "VST Plugins", "File Streaming",
                           "Startup Actions", "Appearance"};
    int page = 0;
    // The iterator visits a parent before its children, so the running number follows the tree as
    // it is read from top to bottom. Each item carries its stack index in Qt::UserRole, and
    // inserting a page means keeping the items, their indices and the stack in step.
    for (QTreeWidgetItemIterator it(dialog->pagesTree); *it; ++it, ++page) {
        EXPECT_EQ((*it)->text(0).toStdString(), names[page]);
        EXPECT_EQ((*it)->data(0, Qt::UserRole).toInt(), page);
        EXPECT_TRUE(dialog->pageStack->widget(page)->isEnabled()) << names[page];
        EXPECT_TRUE((*it)->flags() & Qt::ItemIsEnabled) << names[page];
    }
    EXPECT_EQ(page, 16);
}

// ---- Audio General and Audio Driver

TEST(LatencyTextTest, TruncatesToOneDecimalAndWritesTheRateInKilohertz)
{
    EXPECT_EQ(latencyText(2048, 44100.0).toStdString(), "(46.4 ms @ 44.1 kHz)");
    EXPECT_EQ(latencyText(256, 48000.0).toStdString(), "(5.3 ms @ 48 kHz)");
    EXPECT_EQ(latencyText(1024, 22050.0).toStdString(), "(46.4 ms @ 22.05 kHz)");
    // This case tells truncating from rounding: 8192 / 44100 is 185.76 ms, which is written as
    // 185.7, where rounding would give 185.8.
    EXPECT_EQ(latencyText(8192, 44100.0).toStdString(), "(185.7 ms @ 44.1 kHz)");
}

// The combo can show just the listed rates, but the record keeps 11025, and the labels are worked
// out from the record. 371.5 ms at that rate is 4096 frames, and the total of 1486.0 ms is 16384
// frames, four times as many.
TEST_F(SettingsDialogTest, ARateNotListedSelectsNoItemWhileTheLatencyLabelsUseIt)
{
    sources.audio.live.setSampleRate(11025.0);
    auto dialog = sources.makeDialog();
    EXPECT_EQ(dialog->sampleRateComboBox->currentIndex(), -1);
    dialog->pagesTree->setCurrentItem(dialog->pagesTree->topLevelItem(1));
    ASSERT_EQ(dialog->driversStack->currentIndex(), 1);
    EXPECT_EQ(dialog->driverTypeComboBox->currentText(), "ALSA");
    EXPECT_EQ(dialog->wmmeInputBufferDurationLabel->text().toStdString(), "(371.5 ms @ 11.025 kHz)");
    EXPECT_EQ(dialog->wmmeOutputTotalLatencyLabel->text().toStdString(), "(1486.0 ms @ 11.025 kHz)");
    // The dialog is not shown here, so isVisible() would be false for every widget. isVisibleTo()
    // tells whether the box itself would appear once the dialog does.
    EXPECT_FALSE(dialog->wmmeOverdriveCheckBox->isVisibleTo(dialog.get()));
}

TEST_F(SettingsDialogTest, ChangingTheRateWhileRecordingAsksAndNoPutsTheComboBack)
{
    SettingsDialogEnvironment environment;
    environment.isAnyContraptionRecording = [] { return true; };
    auto dialog = sources.makeDialog(environment);
    {
        // The scope ends this recorder, which answers No, before the one that answers Yes is made.
        BoxRecorder boxes(QMessageBox::No);
        activate(dialog->sampleRateComboBox, 3);
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].icon, VLMessageBox::Question);
        EXPECT_EQ(boxes.requests[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(boxes.requests[0].text.toStdString(),
                  "SoundOut or a FileRecorder is currently recording. Changing the sample rate will cause "
                  "recording to stop.\r\nDo you want to change the sample rate?");
    }
    // activate() had already moved the combo to item 3, so the dialog must set it back to item 2,
    // the unchanged 44100. A refused change must not enable Apply either.
    EXPECT_EQ(dialog->sampleRateComboBox->currentIndex(), 2);
    EXPECT_EQ(dialog->audioCopy()->sampleRate(), 44100.0);
    EXPECT_FALSE(dialog->applyButton->isEnabled());
    {
        BoxRecorder boxes(QMessageBox::Yes);
        activate(dialog->sampleRateComboBox, 3);
    }
    EXPECT_EQ(dialog->audioCopy()->sampleRate(), 48000.0);
    EXPECT_TRUE(dialog->applyButton->isEnabled());
}

TEST_F(SettingsDialogTest, ReChoosingTheDefaultInputDeviceMarksAChangeButTheOutputDeviceDoesNot)
{
    sources.audio.live.setSelectedHostApi(1);
    auto dialog = sources.makeDialog();
    dialog->pagesTree->setCurrentItem(dialog->pagesTree->topLevelItem(1));
    ASSERT_EQ(dialog->driversStack->currentIndex(), 2);
    EXPECT_EQ(dialog->driverTypeComboBox->currentText(), "ALSA default device");
    EXPECT_EQ(dialog->dsInputDeviceComboBox->currentText(), "default");
    // activated is emitted even when the index stays the same, which is how choosing the current
    // item again reaches the dialog. The output combo goes first, because the input combo marks a
    // change that would hide whether the output had done so too.
    activate(dialog->dsOutputDeviceComboBox, dialog->dsOutputDeviceComboBox->currentIndex());
    EXPECT_FALSE(dialog->applyButton->isEnabled());
    activate(dialog->dsInputDeviceComboBox, dialog->dsInputDeviceComboBox->currentIndex());
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    EXPECT_TRUE(dialog->changed(SettingsDialog::audioDriverChanged));
}

TEST_F(SettingsDialogTest, TheDriverListShowsTheRealHostApisAndJackAsksToBeEnabledFirst)
{
    SettingsDialogEnvironment environment;
    environment.isAsioSupportEnabled = [] { return false; };
    auto dialog = sources.makeDialog(environment);
    ASSERT_EQ(dialog->driverTypeComboBox->count(), 3);
    EXPECT_EQ(dialog->driverTypeComboBox->itemText(0), "ALSA");
    EXPECT_EQ(dialog->driverTypeComboBox->itemText(1), "ALSA default device");
    EXPECT_EQ(dialog->driverTypeComboBox->itemText(2), "JACK");
    // The visible text is "JACK" while the item's data keeps "ASIO", the name the settings file
    // uses for this host API. Code that looks the driver up must use the data, not the text.
    EXPECT_EQ(dialog->driverTypeComboBox->itemData(2).toString(), "ASIO");
    activate(dialog->driverTypeComboBox, 2);
    // Choosing item 2 leads to page 4, with the enable button, as long as support is off. With
    // support on, the same host API shows page 3.
    EXPECT_EQ(dialog->driversStack->currentIndex(), 4);
    EXPECT_EQ(dialog->enableAsioSupportButton->text(), "Enable JACK Support");
    EXPECT_FALSE(dialog->winDisableDesktopWindowManagerMmcssSchedulingCheckBox->isVisibleTo(dialog.get()));
}

TEST_F(SettingsDialogTest, TheJackPageShowsTheServersSizeAndNoControlPanel)
{
    sources.audio.live.setSelectedHostApi(2);
    SettingsDialogEnvironment environment;
    environment.isAsioSupportEnabled = [] { return true; };
    auto dialog = sources.makeDialog(environment);
    ASSERT_EQ(dialog->driversStack->currentIndex(), 3);
    EXPECT_EQ(dialog->asioDeviceComboBox->currentText(), "system");
    EXPECT_EQ(dialog->asioBufferSizeComboBox->currentText(), "256");
    // The label covers one server period: 256 / 44100 is 5.80 ms, cut to one decimal.
    EXPECT_EQ(dialog->asioTotalLatencyLabel->text(), "(5.8 ms @ 44.1 kHz)");
    EXPECT_TRUE(dialog->asioOpenAllChannelsCheckBox->isChecked());
    EXPECT_FALSE(dialog->asioControlPanelButton->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->resetAudioButton->isVisibleTo(dialog->driversStack->widget(3)));
    dialog->asioOpenAllChannelsCheckBox->setChecked(false);
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    // Host API 2 must hold an AsioAudioSettings record for this cast to succeed. The value is read
    // from the dialog's copy, since nothing has been applied yet.
    EXPECT_FALSE(dynamic_cast<AsioAudioSettings*>(dialog->audioCopy()->hostApiSettings(2))->openAllChannels());
}

// Reset gives the old copy back, reinitialises the source and fetches a second copy, hence one
// release and two fetches. Host API 1 and the dither flag are carried over to the new copy, while
// the edited rate of 48000 falls back to the live 44100.
TEST_F(SettingsDialogTest, ResetAudioKeepsTheHostApiAndDitherButDropsOtherEdits)
{
    sources.audio.live.setSelectedHostApi(2);
    SettingsDialogEnvironment environment;
    environment.isAsioSupportEnabled = [] { return true; };
    auto dialog = sources.makeDialog(environment);
    activate(dialog->driverTypeComboBox, 1);
    dialog->ditherOutputCheckBox->setChecked(true);
    activate(dialog->sampleRateComboBox, 3);
    // The reset button is looked up by name inside page 3, because choosing host API 1 has moved
    // the stack to another page.
    QTest::mouseClick(dialog->driversStack->widget(3)->findChild<QPushButton*>("resetAudioButton"), Qt::LeftButton);
    EXPECT_EQ(sources.audio.reinitialised, 1);
    EXPECT_EQ(sources.audio.released, 1);
    EXPECT_EQ(sources.audio.fetched, 2);
    ASSERT_NE(dialog->audioCopy(), nullptr);
    EXPECT_EQ(dialog->audioCopy()->selectedHostApi(), 1);
    EXPECT_TRUE(dialog->audioCopy()->ditherOutput());
    EXPECT_EQ(dialog->audioCopy()->sampleRate(), 44100.0);
    EXPECT_EQ(dialog->driverTypeComboBox->currentIndex(), 1);
    // The carried-over host API and dither flag still differ from the live settings, so they
    // remain to be applied.
    EXPECT_TRUE(dialog->applyButton->isEnabled());
}

TEST_F(SettingsDialogTest, AFailedResetIsReportedAndTheDialogCarriesOn)
{
    sources.audio.live.setSelectedHostApi(2);
    sources.audio.reinitialiseFailure = "The JACK server has stopped; restart Velmora to use the audio devices again.";
    SettingsDialogEnvironment environment;
    environment.isAsioSupportEnabled = [] { return true; };
    auto dialog = sources.makeDialog(environment);
    BoxRecorder boxes;
    QTest::mouseClick(dialog->resetAudioButton, Qt::LeftButton);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text.toStdString(),
              "A problem was encountered while resetting audio:\r\n"
              "The JACK server has stopped; restart Velmora to use the audio devices again.");
    // A failed reset must still leave the dialog with a usable copy, and with the host API that
    // was selected before it.
    ASSERT_NE(dialog->audioCopy(), nullptr);
    EXPECT_EQ(dialog->audioCopy()->selectedHostApi(), 2);
}

TEST_F(SettingsDialogTest, EnablingJackSelectsItOnSuccessAndKeepsThePreviousHostApiOnFailure)
{
    for (const bool succeeds : {true, false}) {
        // Each round has its own sources, so the count of one release belongs to that round alone.
        // The flag and the wizard counter are declared before the dialog because its environment's
        // callbacks refer to them.
        Sources local;
        bool enabled = false;
        int wizards = 0;
        SettingsDialogEnvironment environment;
        environment.isAsioSupportEnabled = [&] { return enabled; };
        environment.enableAsioWizard = [&](QWidget*) {
            ++wizards;
            enabled = succeeds;
            return succeeds;
        };
        auto dialog = local.makeDialog(environment);
        activate(dialog->driverTypeComboBox, 2);
        ASSERT_EQ(dialog->driversStack->currentIndex(), 4);
        // The edits of the old copy go with it.
        QTest::mouseClick(dialog->enableAsioSupportButton, Qt::LeftButton);
        EXPECT_EQ(wizards, 1);
        EXPECT_EQ(local.audio.released, 1);
        ASSERT_NE(dialog->audioCopy(), nullptr);
        // Both outcomes end on host API 2 with a new copy, and the old copy is released even when
        // the wizard fails. What differs is the page: 3 with the JACK settings, or 4 with the
        // enable button again.
        EXPECT_EQ(dialog->audioCopy()->selectedHostApi(), 2) << succeeds;
        EXPECT_EQ(dialog->driversStack->currentIndex(), succeeds ? 3 : 4) << succeeds;
    }
}

// ---- Channel tables and meters

class ChannelTableTest : public SettingsDialogTest
{
protected:
    void SetUp() override
    {
        // Every pair starts without a device, as after "(None)" everywhere.
        HostApiSpecificAudioSettings* host = sources.audio.live.hostApiSettings(0);
        // The live record is changed before the dialog fetches its copy, so the dialog opens with
        // these empty pairs. Device -1 stands for no device.
        host->setDefaultInputPairs(-1);
        host->setDefaultOutputPairs(-1);
        dialog = sources.makeDialog();
        // The tests ask the editors for isVisible(), which is false as long as their window is
        // hidden.
        dialog->show();
    }

    // The input page must be the current one before its cells are used, since editors on a hidden
    // page would not count as visible.
    QTableWidget* openInputPage()
    {
        dialog->pagesTree->setCurrentItem(dialog->pagesTree->topLevelItem(1)->child(0));
        return dialog->audioInputDevicesTable;
    }

    void chooseDevice(QTableWidget* table, int editor, int row, int item)
    {
        // Making the cell current brings up the editor, which the rows of a table share. Its
        // VLAudioPort property tells which row it will write to, so it is checked before the
        // choice is made.
        table->setCurrentCell(row, 0);
        ASSERT_TRUE(dialog->deviceEditors[static_cast<std::size_t>(editor)]->isVisible());
        ASSERT_EQ(dialog->deviceEditors[static_cast<std::size_t>(editor)]->property("VLAudioPort").toInt(), row);
        activate(dialog->deviceEditors[static_cast<std::size_t>(editor)], item);
    }

    std::unique_ptr<SettingsDialog> dialog;
};

TEST_F(ChannelTableTest, ADeviceChosenBelowOthersTakesTheNextFreePairAndWrapsAtTheDevicesEnd)
{
    QTableWidget* table = openInputPage();
    EXPECT_EQ(rowText(table, 0), "(None)||");
    ASSERT_EQ(dialog->deviceEditors[0]->count(), 3);
    // The quad device has two pairs, so rows 0 and 1 use up 1|2 and 3|4, and row 2 starts again at
    // 1|2 instead of asking for channels 5 and 6.
    chooseDevice(table, 0, 0, 1);
    chooseDevice(table, 0, 1, 1);
    chooseDevice(table, 0, 2, 1);
    EXPECT_EQ(rowText(table, 0), "Quad (hw:1,0)|1|2");
    EXPECT_EQ(rowText(table, 1), "Quad (hw:1,0)|3|4");
    EXPECT_EQ(rowText(table, 2), "Quad (hw:1,0)|1|2");
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    // The mono device's only channel on both sides, never one past it.
    chooseDevice(table, 0, 3, 2);
    EXPECT_EQ(rowText(table, 3), "Mono (hw:2,0)|1|1");
    const AudioChannelPair& mono = dialog->audioCopy()->hostApiSettings(0)->inputPair(3);
    // The record counts from zero: combo item 2 is device 1, because "(None)" takes item 0, and
    // channel 1 on both sides is stored as 0.
    EXPECT_EQ(mono, (AudioChannelPair{1, 0, 0}));
    // "(None)" empties the row; a device again starts after the nearest row
    // above on it.
    chooseDevice(table, 0, 2, 0);
    EXPECT_EQ(rowText(table, 2), "(None)||");
    chooseDevice(table, 0, 2, 1);
    // Row 1 is the nearest row above on this device and holds 3|4, the last pair, so row 2 wraps
    // to 1|2 again. Row 3 lies below and has no say.
    EXPECT_EQ(rowText(table, 2), "Quad (hw:1,0)|1|2");
}

// The search for a used pair looks upwards, and row 0 has nothing above it. It gets 1|2 although
// row 1 already holds that pair, and row 1 is not moved, so two rows may share channels.
TEST_F(ChannelTableTest, RowZeroAlwaysGetsTheFirstPair)
{
    QTableWidget* table = openInputPage();
    chooseDevice(table, 0, 1, 1);
    chooseDevice(table, 0, 0, 1);
    EXPECT_EQ(rowText(table, 1), "Quad (hw:1,0)|1|2");
    EXPECT_EQ(rowText(table, 0), "Quad (hw:1,0)|1|2");
}

TEST_F(ChannelTableTest, ChannelCellsOfAnUnassignedRowShowNoEditorAndAssignedOnesEditOneSide)
{
    QTableWidget* table = openInputPage();
    // Columns 1 and 2 hold the left and right channel. Without a device there are no channels to
    // list, so neither editor may appear.
    table->setCurrentCell(4, 1);
    EXPECT_FALSE(dialog->deviceEditors[0]->isVisible());
    EXPECT_FALSE(dialog->channelEditors[0]->isVisible());
    chooseDevice(table, 0, 4, 1);
    table->setCurrentCell(4, 2);
    QComboBox* channels = dialog->channelEditors[0];
    ASSERT_TRUE(channels->isVisible());
    EXPECT_FALSE(dialog->deviceEditors[0]->isVisible());
    EXPECT_EQ(channels->count(), 4);
    // The property packs the cell into one number: the row in the low bits and 0x8000 for the
    // right channel, so row 4 gives 0x8004. Code reading it must mask that bit off to get the row.
    EXPECT_EQ(channels->property("VLAudioPort").toInt(), 4 | 0x8000);
    // Row 4 was given pair 1|2, so its right channel is the second entry, index 1. Choosing index
    // 0 below changes the right side alone and turns 1|2 into 1|1.
    EXPECT_EQ(channels->currentIndex(), 1);
    activate(channels, 0);
    EXPECT_EQ(rowText(table, 4), "Quad (hw:1,0)|1|1");
    EXPECT_EQ(dialog->audioCopy()->hostApiSettings(0)->inputPair(4), (AudioChannelPair{0, 0, 0}));
}

TEST_F(ChannelTableTest, RowsAreLabelledToTheLastPreviewPair)
{
    EXPECT_EQ(dialog->audioInputDevicesTable->rowCount(), 128);
    EXPECT_EQ(dialog->audioInputDevicesTable->verticalHeaderItem(0)->text(), "SoundIn");
    EXPECT_EQ(dialog->audioInputDevicesTable->verticalHeaderItem(127)->text(), "AuxIn127");
    EXPECT_EQ(dialog->audioOutputDevicesTable->verticalHeaderItem(0)->text(), "SoundOut");
    EXPECT_EQ(dialog->audioOutputDevicesTable->verticalHeaderItem(5)->text(), "AuxOut5");
    EXPECT_EQ(dialog->soundfilePreviewDevicesTable->verticalHeaderItem(0)->text(), "Ch 1 & 2");
    // Preview row n covers channels 2n+1 and 2n+2, so row 127 ends at 255 and 256.
    EXPECT_EQ(dialog->soundfilePreviewDevicesTable->verticalHeaderItem(127)->text(), "Ch 255 & 256");
}

// The least a SignalProcessor needs to be registered in the pool: a type name and an empty
// process(). These tests use its names, not its sound.
class EndpointSP : public SignalProcessor
{
public:
    explicit EndpointSP(const char* typeName) : SignalProcessor(typeName, nullptr, 0, 0, 0, 0) {}
    void process(const ProcessIo&) override {}
};

TEST_F(SettingsDialogTest, ARenamedEndpointGivesItsRowATipWithItsTypeName)
{
    VLIOPool pool(nullptr);
    EndpointSP renamed("AuxIn");
    renamed.setName("Guitar");
    EndpointSP plain("AuxIn");
    // "AuxIn3" on number 3 is just what the row is called already, so it gets no tip, whereas
    // "Guitar" on number 2 does.
    plain.setName("AuxIn3");
    // A name that looks like markup is shown as it is typed, not rendered.
    EndpointSP markup("AuxOut");
    markup.setName("<b>Bass</b> & <i>Amp");
    pool.registerAuxIn(&renamed, 2);
    pool.registerAuxIn(&plain, 3);
    pool.registerAuxOut(&markup, 4);
    SettingsDialogEnvironment environment;
    // The environment keeps a reference to the pool, so the pool is declared before the dialog and
    // outlives it.
    environment.ioPool = [&pool] { return &pool; };
    auto dialog = sources.makeDialog(environment);
    dialog->show();
    EXPECT_EQ(dialog->audioInputDevicesTable->verticalHeaderItem(2)->toolTip(), "Guitar (AuxIn)");
    EXPECT_EQ(dialog->audioInputDevicesTable->verticalHeaderItem(3)->toolTip(), "");
    // The comparison is made on the text as a tip displays it, because the stored string may carry
    // escapes that keep the angle brackets and the ampersand literal.
    EXPECT_EQ(
        shownToolTipText(dialog->audioOutputDevicesTable->verticalHeaderItem(4)->toolTip()).toStdString(),
        "<b>Bass</b> & <i>Amp (AuxOut)");
    // The endpoints are taken out of the pool while they still exist, so it is not left holding
    // pointers to destroyed objects. Note that the number comes first here, but second when
    // registering.
    pool.unregisterAuxIn(2, &renamed);
    pool.unregisterAuxIn(3, &plain);
    pool.unregisterAuxOut(4, &markup);
}

TEST_F(SettingsDialogTest, UncheckingAMeterAndApplyingHandsTheListToTheMetersSource)
{
    auto dialog = sources.makeDialog();
    ASSERT_EQ(dialog->audioOutputMetersTree->topLevelItemCount(), 128);
    QTreeWidgetItem* item = dialog->audioOutputMetersTree->topLevelItem(5);
    EXPECT_EQ(item->text(0), "AuxOut5");
    EXPECT_EQ(dialog->audioInputMetersTree->topLevelItem(0)->text(0), "SoundIn");
    const bool before = sources.meters.live.outputMeterVisible(5);
    item->setCheckState(0, before ? Qt::Unchecked : Qt::Checked);
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    EXPECT_EQ(sources.meters.applied, 1);
    EXPECT_EQ(sources.meters.live.outputMeterVisible(5), !before);
    // Meter 4 must keep its state, which shows that the change hit one entry and not its
    // neighbour. The check relies on meters 4 and 5 starting out alike.
    EXPECT_EQ(sources.meters.live.outputMeterVisible(4), before);
}

} // namespace

// ---- Gallery

namespace {

// Saves the picture and tells how many colours it holds: a page drawn in
// the scheme's colours has text, frames and fills, never one flat colour.
int saveDialogGallery(QWidget& widget, const QString& name, int scheme)
{
    // The folder macro has to expand to a string literal, since it is joined to the text after it
    // at compile time. mkpath creates missing parents and accepts a folder that already exists.
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/settings-dialog");
    QDir().mkpath(folder);
    const QImage image = widget.grab().toImage();
    image.save(folder + QLatin1Char('/') + name + QLatin1Char('-') + QLatin1String(schemeName(scheme)) +
               QStringLiteral(".png"));
    std::set<QRgb> colours;
    // Every third pixel in both directions, about a ninth of the picture, is enough to find the
    // colours and keeps the many insertions quick.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

TEST(SettingsDialogGalleryTest, AudioPagesAndWizardPagesInBothSchemes)
{
    for (const int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        // The scheme is set before any widget is made, so the dialogs and wizards below are built
        // and drawn in it.
        useColourScheme(scheme);
        for (const int hostApi : {0, 1, 2}) {
            Sources sources;
            sources.audio.live.setSelectedHostApi(hostApi);
            SettingsDialogEnvironment environment;
            environment.isAsioSupportEnabled = [] { return true; };
            auto dialog = sources.makeDialog(environment);
            dialog->show();
            QTreeWidgetItemIterator it(dialog->pagesTree);
            for (int page = 0; page < 7 && *it; ++page, ++it) {
                // All seven audio pages are saved for host API 0, and just the driver page for the
                // other two. That makes nine dialog pictures for each scheme.
                if (hostApi != 0 && page != 1)
                    continue;
                dialog->pagesTree->setCurrentItem(*it);
                // Lets the pending layout and paint events of the newly chosen page run before the
                // picture is taken.
                QApplication::processEvents();
                // The driver page adds its driver's name, or the three host APIs would overwrite
                // one another. "ALSA default device" gives page-1-ALSA-default-device, and the
                // scheme is appended when saving.
                const QString name = QStringLiteral("page-%1%2").arg(page).arg(
                    page == 1 ? QStringLiteral("-") + dialog->driverTypeComboBox->currentText().replace(' ', '-')
                              : QString());
                EXPECT_GT(saveDialogGallery(*dialog, name, scheme), 4) << name.toStdString();
            }
        }
        for (const bool succeeds : {true, false}) {
            // Two callbacks settle the outcome: the first throws when the probe is to fail, and
            // the second reports whether support is on afterwards. Both copy the flag, so they do
            // not depend on the loop variable.
            EnableAsioWizard wizard(
                nullptr, nullptr,
                [succeeds] {
                    if (!succeeds)
                        throw ConcreteRealTimeEngineException("The JACK server is not running.");
                },
                [succeeds] { return succeeds; });
            BoxRecorder boxes;
            wizard.show();
            QApplication::processEvents();
            // The first two pages are saved from the succeeding run alone, since one picture of
            // each per scheme is enough.
            if (succeeds) {
                EXPECT_GT(saveDialogGallery(wizard, QStringLiteral("wizard-introduction"), scheme), 4);
            }
            QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
            QApplication::processEvents();
            if (succeeds) {
                EXPECT_GT(saveDialogGallery(wizard, QStringLiteral("wizard-in-progress"), scheme), 4);
            }
            // Success and failure both end on page 2, so one wait serves either case. It keeps
            // handling events for up to 10 seconds, which lets the wizard leave its progress page.
            ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.pageStack()->currentIndex() == 2; }, 10000));
            QApplication::processEvents();
            // The last page depends on the outcome, so each run saves it under its own name.
            EXPECT_GT(saveDialogGallery(wizard, succeeds ? QStringLiteral("wizard-finished")
                                                         : QStringLiteral("wizard-not-enabled"),
                                        scheme),
                      4);
        }
    }
}

} // namespace
