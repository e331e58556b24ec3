// The settings dialog's later pages over sources that count their calls: the
// MIDI device tables with devices that are not present, the sync pages'
// edits, the switcher, plug-in folder and streaming pages, the start-up
// actions and the appearance preview; each page's edit reaching its source
// on Apply, and edits that change nothing leaving Apply off.

#include "SettingsDialogTestSupport.h"

#include "Qt/Dialogs/WelcomeScreenSetting.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/AppearanceSchemes.h"
#include "Support/FileDialogReads.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <functional>
#include <set>

#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace settingsdialogtest;

namespace {

// QComboBox emits activated only for a choice made by the user, so setting the index in code never
// reaches a slot connected to that signal, and the helper emits it by hand. The signal goes out
// even when the index was already current, which lets tests choose the same item again.
void activate(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Finds the page by the number kept in the tree item's user data, not by its place in the tree,
// and selects the item so that the dialog changes page through its own tree handling. If no item
// carries the number, the dialog stays on its present page.
void showPage(SettingsDialog& dialog, int page)
{
    for (QTreeWidgetItemIterator it(dialog.pagesTree); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toInt() == page) {
            dialog.pagesTree->setCurrentItem(*it);
            return;
        }
    }
}

// Typing into a number edit as the user does, then Return.
void typeNumber(VLNumberEdit* edit, const QString& text)
{
    // The old text is selected so that the typed characters replace it; otherwise they would be
    // mixed into the number already shown.
    edit->lineEdit()->selectAll();
    QTest::keyClicks(edit->lineEdit(), text);
    QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
}

// Each test sets up the sources and the environment first and calls makeDialog after that. The
// dialog edits copies of the settings, reached through its Copy methods, while the live members of
// the sources hold what has been applied, so a test can tell a pending edit from a stored one.
class SettingsPagesTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        // No MIDI system answers in this process, so every configured device
        // is one that is not present.
        sources.midi.live.setMidiSystem(MidiSystem::jack);
        ::setenv("JACK_DEFAULT_SERVER", "velmora-no-such-server", 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
    }

    std::unique_ptr<SettingsDialog> makeDialog()
    {
        auto dialog = sources.makeDialog(environment);
        dialog->show();
        return dialog;
    }

    // Each source adds its name to the shared log when settings are applied to it, so comparing
    // the whole log proves both that the edited page was stored and that the untouched ones were
    // not.
    Sources sources;
    SettingsDialogEnvironment environment;
};

// ---- MIDI devices

TEST_F(SettingsPagesTest, WithoutDevicesEveryRowAndChooserOffersNone)
{
    auto dialog = makeDialog();
    for (QTableWidget* table : {dialog->midiControlDevicesTable, dialog->midiOutputDevicesTable}) {
        ASSERT_EQ(table->rowCount(), 8);
        for (int row = 0; row < 8; ++row)
            EXPECT_EQ(table->item(row, 0)->text(), "(None)") << row;
    }
    // Rows count from zero and their headers from one, so row 7 is MidiIn8 and row 0 is MidiOut1.
    EXPECT_EQ(dialog->midiControlDevicesTable->verticalHeaderItem(7)->text(), "MidiIn8");
    EXPECT_EQ(dialog->midiOutputDevicesTable->verticalHeaderItem(0)->text(), "MidiOut1");
    for (QComboBox* chooser : {dialog->midiControlDevicesComboBox, dialog->midiOutputDevicesComboBox,
                               dialog->chaseMidiSyncDeviceComboBox, dialog->generateMidiSyncDeviceComboBox}) {
        ASSERT_EQ(chooser->count(), 1);
        EXPECT_EQ(chooser->itemText(0), "(None)");
        EXPECT_EQ(chooser->itemData(0).toString(), "");
    }
    // Filling the tables and choosers while the dialog opens must not count as an edit.
    EXPECT_FALSE(dialog->applyButton->isEnabled());
}

TEST_F(SettingsPagesTest, AnAbsentDeviceInTwoSlotsIsListedOnceAndHoldingItChangesNothing)
{
    const DeviceDescriptor keyboard("Keys", "Keys%0");
    // One device fills slots 0 and 3 and is the sync input as well. The chooser must still offer
    // it once, giving two items: "(None)" at index 0 and the device at index 1.
    sources.midi.live.setControllerDevice(0, keyboard);
    sources.midi.live.setControllerDevice(3, keyboard);
    sources.midi.live.setSyncInDevice(keyboard);
    auto dialog = makeDialog();
    showPage(*dialog, 7);
    EXPECT_EQ(dialog->midiControlDevicesTable->item(0, 0)->text(), "Keys (Not Connected)");
    EXPECT_EQ(dialog->midiControlDevicesTable->item(3, 0)->text(), "Keys (Not Connected)");
    EXPECT_EQ(dialog->midiControlDevicesTable->item(1, 0)->text(), "(None)");
    QComboBox* chooser = dialog->midiControlDevicesComboBox;
    ASSERT_EQ(chooser->count(), 2);
    EXPECT_EQ(chooser->itemText(1), "Keys (Not Connected)");
    // This property holds the row that the one chooser of the table currently edits. Opening the
    // page puts it on row 0, so the choices below change slot 0.
    EXPECT_EQ(chooser->property("VLMidiPort").toInt(), 0);
    EXPECT_EQ(chooser->currentIndex(), 1);
    EXPECT_EQ(dialog->chaseMidiSyncDeviceComboBox->currentText(), "Keys (Not Connected)");

    // Item 1 is the device that the slot already holds, so the signal arrives but nothing differs
    // and Apply stays off.
    activate(chooser, 1);
    EXPECT_FALSE(dialog->applyButton->isEnabled());

    activate(chooser, 0);
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    EXPECT_EQ(dialog->midiControlDevicesTable->item(0, 0)->text(), "(None)");
    // The choice has reached only the dialog's copy at this point; the live settings follow after
    // the click on Apply.
    EXPECT_TRUE(dialog->midiAndSyncCopy()->controllerDevice(0).isNone());
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    EXPECT_EQ(sources.log, CallLog{"midi"});
    EXPECT_TRUE(sources.midi.live.controllerDevice(0).isNone());
    // Slot 3 holds the same device as slot 0 did, and clearing one slot must leave the other
    // alone.
    EXPECT_EQ(sources.midi.live.controllerDevice(3).lookupKey(), "Keys%0");
}

TEST_F(SettingsPagesTest, OpeningTheOutputPageBringsItsChooserOverMidiOut1)
{
    sources.midi.live.setOutputDevice(0, DeviceDescriptor("Synth", "Synth%0"));
    auto dialog = makeDialog();
    showPage(*dialog, 8);
    // Selecting an item in code adds it to the selection, so the old selection is cleared first to
    // leave row 5 as the only selected one.
    dialog->midiOutputDevicesTable->clearSelection();
    dialog->midiOutputDevicesTable->item(5, 0)->setSelected(true);
    EXPECT_EQ(dialog->midiOutputDevicesComboBox->property("VLMidiPort").toInt(), 5);
    EXPECT_EQ(dialog->midiOutputDevicesComboBox->currentIndex(), 0);
    // Leaving the page and coming back must not keep the chooser on row 5: it returns to row 0 and
    // shows that row's device again.
    showPage(*dialog, 7);
    showPage(*dialog, 8);
    EXPECT_EQ(dialog->midiOutputDevicesComboBox->property("VLMidiPort").toInt(), 0);
    EXPECT_EQ(dialog->midiOutputDevicesComboBox->currentText(), "Synth (Not Connected)");
    // The chooser lies exactly over the table cell it edits, so its geometry has to equal the
    // rectangle the table gives for that cell.
    EXPECT_EQ(dialog->midiOutputDevicesComboBox->geometry(),
              dialog->midiOutputDevicesTable->visualItemRect(dialog->midiOutputDevicesTable->item(0, 0)));
}

// JACK port names run to hundreds of characters: the sync page's device
// lists open wide enough to show them, but the dialog keeps its width, with
// its buttons on the screen.
TEST_F(SettingsPagesTest, ALongDeviceNameWidensTheDropDownListsButNotTheDialog)
{
    // The usual width is measured on a temporary dialog, before any device is configured. That
    // dialog is gone by the end of the statement.
    const int usualWidth = makeDialog()->width();
    const std::string name = "client:" + std::string(240, 'L');
    const DeviceDescriptor device(name, name + "%0");
    sources.midi.live.setControllerDevice(0, device);
    sources.midi.live.setOutputDevice(0, device);
    sources.midi.live.setSyncInDevice(device);
    sources.midi.live.setSyncOutDevice(device);
    auto dialog = makeDialog();
    showPage(*dialog, 9);
    EXPECT_EQ(dialog->width(), usualWidth);
    // The minimum size hint is checked besides the width, because a layout whose minimum had grown
    // with the long name could force the dialog wider later.
    EXPECT_LE(dialog->minimumSizeHint().width(), usualWidth);
    for (QComboBox* list : {dialog->chaseMidiSyncDeviceComboBox, dialog->generateMidiSyncDeviceComboBox}) {
        EXPECT_EQ(list->currentText(), QString::fromStdString(name) + " (Not Connected)");
        // The popup view's minimum width must cover the text as measured in the list's own font,
        // while the closed combo box may cut it off.
        EXPECT_GE(list->view()->minimumWidth(), list->fontMetrics().horizontalAdvance(list->currentText()));
    }
}

TEST_F(SettingsPagesTest, QuickMapResolutionFollowsTheRadioButtons)
{
    auto dialog = makeDialog();
    EXPECT_TRUE(dialog->midiControlQuickMap7bitResolutionRadioButton->isChecked());
    // Setting a button in code emits toggled but not clicked, so the edit reaches the copy only if
    // the dialog listens to a signal that a change of state sends.
    dialog->midiControlQuickMap14bitResolutionRadioButton->setChecked(true);
    EXPECT_TRUE(dialog->midiAndSyncCopy()->quickMap14BitControlChanges());
    EXPECT_TRUE(dialog->applyButton->isEnabled());
}

// Device names are bytes: a settings file written by an older run or in a
// Latin-1 editor can name a device in bytes that are not UTF-8. Holding such
// a device in a chooser again must keep it, and choosing it back after
// "(None)" must store it byte for byte.
TEST_F(SettingsPagesTest, ADeviceNamedInBytesThatAreNotUtf8KeepsItsName)
{
    testsupport::runPythonPeer("'" + testsupport::testSourceFile("Qt/Dialogs", "midi_devices_settings.py") +
                               "' '" + settingsFile() + "' 'Café Keys'");
    forgetLoadedSettings();
    readMidiAndSyncSettings(sources.midi.live);
    // The byte E9 is é in Latin-1. In UTF-8 it would open a sequence of three bytes, and the space
    // after it cannot continue one, so decoding the name as UTF-8 would lose the byte and the key
    // would no longer match.
    const std::string key = "Caf\xE9 Keys:port";
    ASSERT_EQ(sources.midi.live.controllerDevice(0).lookupKey(), key);
    ASSERT_EQ(sources.midi.live.syncOutDevice().lookupKey(), key);

    auto dialog = makeDialog();
    // The cases below read through this reference, so each call of stored sees the copy as it is
    // at that moment and not as it was when the table was built.
    const MidiAndSyncSettings& copy = *dialog->midiAndSyncCopy();
    struct Case
    {
        const char* what;
        int page;
        QComboBox* chooser;
        std::function<DeviceDescriptor()> stored;
    };
    const Case cases[] = {
        {"MidiIn1", 7, dialog->midiControlDevicesComboBox, [&] { return copy.controllerDevice(0); }},
        {"MidiOut1", 8, dialog->midiOutputDevicesComboBox, [&] { return copy.outputDevice(0); }},
        {"chase", 9, dialog->chaseMidiSyncDeviceComboBox, [&] { return copy.syncInDevice(); }},
        {"generate", 9, dialog->generateMidiSyncDeviceComboBox, [&] { return copy.syncOutDevice(); }},
    };
    // The first pass only chooses again what is already held, for all four choosers. It has to run
    // before the second pass, whose real edits turn Apply on and would make the check for a
    // disabled button meaningless.
    for (const Case& c : cases) {
        showPage(*dialog, c.page);
        ASSERT_EQ(c.chooser->count(), 2) << c.what;
        EXPECT_EQ(c.chooser->currentIndex(), 1) << c.what;
        activate(c.chooser, 1);
        EXPECT_EQ(c.stored().lookupKey(), key) << c.what;
        EXPECT_FALSE(dialog->applyButton->isEnabled()) << c.what;
    }
    for (const Case& c : cases) {
        // The page is opened before each choice because the device tables' choosers edit whichever
        // row they stand on, and opening the page brings them to the first row.
        showPage(*dialog, c.page);
        activate(c.chooser, 0);
        EXPECT_TRUE(c.stored().isNone()) << c.what;
        // After "(None)" the copy no longer holds the device, so both its key and its name must
        // come back from the chooser's item, unchanged to the byte.
        activate(c.chooser, 1);
        EXPECT_EQ(c.stored().lookupKey(), key) << c.what;
        EXPECT_EQ(c.stored().displayName(), "Caf\xE9 Keys") << c.what;
    }
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    EXPECT_EQ(sources.midi.live.controllerDevice(0).lookupKey(), key);
    EXPECT_EQ(sources.midi.live.outputDevice(0).lookupKey(), key);
    EXPECT_EQ(sources.midi.live.syncInDevice().lookupKey(), key);
    EXPECT_EQ(sources.midi.live.syncOutDevice().lookupKey(), key);
}

TEST(MidiDeviceChoiceTextTest, NoneNullPresentAndAbsentDevices)
{
    // An empty descriptor reads as "(None)" even when it is passed as present, so the check for
    // none comes before the check for presence.
    EXPECT_EQ(midiDeviceChoiceText(DeviceDescriptor(), true), "(None)");
    EXPECT_EQ(midiDeviceChoiceText(DeviceDescriptor::none(), false), "(None)");
    // The display name is shown as it stands, including a number it already carries, and the
    // lookup key never appears in the text.
    EXPECT_EQ(midiDeviceChoiceText(DeviceDescriptor("Keys (2)", "Keys%1"), true), "Keys (2)");
    EXPECT_EQ(midiDeviceChoiceText(DeviceDescriptor("Keys", "Keys%0"), false), "Keys (Not Connected)");
}

// ---- Sync pages

TEST_F(SettingsPagesTest, ADenominatorOutsideTheListLeavesTheCopyUntilAnItemIsPicked)
{
    // The list has no item for 3. Opening the dialog must not write the shown item back, or a
    // stored value would change without any edit by the user.
    sources.midi.live.setSyncOutPatternDenominator(3);
    sources.midi.live.setSyncOutPatternNumerator(7);
    auto dialog = makeDialog();
    QComboBox* denominator = dialog->generateMidiSyncPatternModeTimeSignatureDenominatorComboBox;
    ASSERT_EQ(denominator->count(), 6);
    EXPECT_NE(denominator->currentText(), "3");
    EXPECT_EQ(dialog->midiAndSyncCopy()->syncOutPatternDenominator(), 3);
    EXPECT_EQ(dialog->generateMidiSyncPatternModeTimeSignatureNumeratorNumberEdit->value(), 7.0);
    EXPECT_FALSE(dialog->applyButton->isEnabled());
    activate(denominator, 4);
    // Item 4 stands for the denominator 16: what is stored is the value of the item and not its
    // index.
    EXPECT_EQ(dialog->midiAndSyncCopy()->syncOutPatternDenominator(), 16);
    EXPECT_TRUE(dialog->applyButton->isEnabled());
}

TEST_F(SettingsPagesTest, AnOffsetMovedAndBackKeepsApplyEnabled)
{
    auto dialog = makeDialog();
    VLNumberEdit* offset = dialog->chaseMidiSyncOffsetNumberEdit;
    EXPECT_FALSE(offset->property("autoIncrement").toBool());
    // The second entry brings the offset back to its starting value of 0, yet Apply stays on: an
    // edit marks the page as changed and is not weighed against the live settings afterwards. This
    // differs from the device choosers, where holding the same item marks nothing.
    typeNumber(offset, "25");
    typeNumber(offset, "0");
    EXPECT_EQ(dialog->midiAndSyncCopy()->chaseSyncOffset(), 0.0);
    EXPECT_TRUE(dialog->applyButton->isEnabled());
}

TEST_F(SettingsPagesTest, PatternModeAndBarsAreStoredAsWholeNumbers)
{
    auto dialog = makeDialog();
    EXPECT_TRUE(dialog->generateMidiSyncUsingSPPRadioButton->isChecked());
    dialog->generateMidiSyncPatternModeRadioButton->setChecked(true);
    EXPECT_TRUE(dialog->midiAndSyncCopy()->syncOutPatternModeIsEnabled());
    EXPECT_TRUE(dialog->generateMidiSyncPatternModePatternBarCountNumberEdit->integersOnly());
    typeNumber(dialog->generateMidiSyncPatternModePatternBarCountNumberEdit, "12");
    EXPECT_EQ(dialog->midiAndSyncCopy()->syncOutPatternLengthBars(), 12);
    // 5000 is far above the limit of 1024 bars. The check only bounds the stored result, so it
    // holds whether the edit brings the number down to the limit or keeps the 12 entered before.
    typeNumber(dialog->generateMidiSyncPatternModePatternBarCountNumberEdit, "5000");
    EXPECT_LE(dialog->midiAndSyncCopy()->syncOutPatternLengthBars(), 1024);
}

TEST_F(SettingsPagesTest, PortsStayWithin1024And65535)
{
    sources.network.live.setSyncInPort(7000);
    auto dialog = makeDialog();
    VLNumberEdit* port = dialog->chaseNetworkSyncUdpPortNumberEdit;
    EXPECT_EQ(port->value(), 7000.0);
    // The entries lie below the range, above it, at zero and below zero. After each one the copy
    // must hold a port within the range, whether that is the nearest limit or the port held
    // before.
    for (const char* text : {"80", "70000", "0", "-5"}) {
        typeNumber(port, QString::fromLatin1(text));
        EXPECT_GE(dialog->networkSyncCopy()->syncInPort(), 1024) << text;
        EXPECT_LE(dialog->networkSyncCopy()->syncInPort(), 65535) << text;
    }
    typeNumber(dialog->generateNetworkSyncUdpPortNumberEdit, "9001");
    EXPECT_EQ(dialog->networkSyncCopy()->syncOutPort(), 9001);
}

TEST_F(SettingsPagesTest, TheFirstKeystrokeInTheAddressMarksAChange)
{
    sources.network.live.setSyncOutAddress("127.0.0.1");
    auto dialog = makeDialog();
    QLineEdit* address = dialog->generateNetworkSyncSendToAddressEdit;
    EXPECT_EQ(address->text(), "127.0.0.1");
    address->setFocus();
    // The cursor goes behind the last character with nothing selected, so the typed 2 is appended
    // to the address and Backspace removes exactly that character again.
    address->end(false);
    QTest::keyClick(address, Qt::Key_2);
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    EXPECT_EQ(dialog->networkSyncCopy()->syncOutAddress(), "127.0.0.12");
    QTest::keyClick(address, Qt::Key_Backspace);
    EXPECT_EQ(dialog->networkSyncCopy()->syncOutAddress(), "127.0.0.1");
    // The address is back at its first value here, but the page was marked as changed by the first
    // keystroke, so Apply still stores it and the log names the network source.
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    EXPECT_EQ(sources.log, CallLog{"network"});
}

// ---- Switcher, plug-ins and streaming

TEST_F(SettingsPagesTest, BufferSizesAreListedAndAnUnlistedCapacitySelectsNone)
{
    readIoParameters(sources.streaming.live);
    // Set after the read, so that the read cannot replace it. 100000 bytes lies between 64 kB
    // (65536) and 128 kB (131072) and matches no item, so the list has to show no choice at all
    // instead of the nearest size.
    sources.streaming.live.chosenBufferCapacity_ = 100000;
    auto dialog = makeDialog();
    // The label tells the size in use, which is separate from the chosen capacity: it reads 64 kB
    // although 100000 bytes are chosen.
    EXPECT_EQ(dialog->fileStreamingBufferSizeLabel->text(), "Buffer size: ( current size is 64 kB )");
    QComboBox* sizes = dialog->fileStreamingBufferSizeComboBox;
    QStringList items;
    for (int i = 0; i < sizes->count(); ++i)
        items << sizes->itemText(i);
    EXPECT_EQ(items, QStringList({"32 kB", "64 kB", "128 kB", "192 kB", "256 kB"}));
    EXPECT_EQ(sizes->currentIndex(), -1);
    activate(sizes, 4);
    // The fifth item reads 256 kB and is stored in bytes, as 262144.
    EXPECT_EQ(dialog->fileStreamingCopy()->chosenBufferCapacity_, 256 * 1024);
    EXPECT_EQ(dialog->fileStreamingInputQueueLengthNumberEdit->minimum(), 500.0);
    EXPECT_EQ(dialog->fileStreamingInputQueueLengthNumberEdit->maximum(), 10000.0);
    dialog->fileStreamingAlwaysBlockCheckBox->setChecked(true);
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    EXPECT_EQ(sources.log, CallLog{"streaming"});
    EXPECT_EQ(sources.streaming.live.chosenBufferCapacity_, 256 * 1024);
    EXPECT_TRUE(sources.streaming.live.performanceModeBlocks_);
}

TEST_F(SettingsPagesTest, PromptToDiscardStoresTwoOnceWithTheEditedMessage)
{
    // The message packs port 2, channel 3, the control change status and controller 64 into one
    // number, which the settings keep as a signed integer. Port and channel count from zero inside
    // and from one on screen, so the widgets show MidiIn3 and channel 4.
    sources.switcher.live.switchMidiMessage_ = static_cast<int32_t>(MidiMessageSpec(2, 3, 0xB0, 64).value());
    auto dialog = makeDialog();
    EXPECT_TRUE(dialog->documentSwitcherPromptToSaveRadioButton->isChecked());
    const MidiMessageSpecWidgets widgets = dialog->documentSwitcherMidiControlSourceGroupBox->widgets();
    EXPECT_EQ(widgets.typeComboBox->currentIndex(), 1);
    EXPECT_EQ(widgets.portComboBox->currentText(), "MidiIn3");
    EXPECT_EQ(widgets.channelComboBox->currentText(), "4");
    EXPECT_EQ(widgets.numberEdit->value(), 64.0);

    // Counts the toggles of this button at which the copy already holds 2. The connection is made
    // after the dialog's own, and Qt calls slots in the order they were connected, so a count of
    // one shows that the value was in place when the single toggle arrived.
    int stores = 0;
    QObject::connect(dialog->documentSwitcherDiscardChangesRadioButton, &QRadioButton::toggled,
                     [&] { stores += dialog->documentSwitcherCopy()->openDocumentSaveMode_ == 2 ? 1 : 0; });
    dialog->documentSwitcherDiscardChangesRadioButton->click();
    EXPECT_EQ(dialog->documentSwitcherCopy()->openDocumentSaveMode_, 2);
    EXPECT_EQ(stores, 1);
    // Item 5 stands for port 5, shown as MidiIn6, since the port list starts at port 0 with no
    // entry before it.
    activate(widgets.portComboBox, 5);
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    EXPECT_EQ(sources.log, CallLog{"switcher"});
    EXPECT_EQ(sources.switcher.live.openDocumentSaveMode_, 2);
    EXPECT_EQ(MidiMessageSpec(static_cast<uint32_t>(sources.switcher.live.switchMidiMessage_)).port(), 5);
}

TEST_F(SettingsPagesTest, TheCaptureButtonFollowsWhetherMidiIsOn)
{
    for (const bool on : {false, true}) {
        // The flag is captured by value because the environment outlives this pass of the loop. It
        // is set before the dialog is made, and each pass makes a new dialog.
        environment.midiIsEnabled = [on] { return on; };
        auto dialog = makeDialog();
        const MidiMessageSpecWidgets widgets = dialog->documentSwitcherMidiControlSourceGroupBox->widgets();
        EXPECT_EQ(widgets.learnButton->isEnabled(), on);
        EXPECT_FALSE(widgets.learnButton->isChecked());
        EXPECT_TRUE(widgets.typeComboBox->isEnabled());
    }
}

TEST_F(SettingsPagesTest, TheChosenPluginFolderIsAppliedAndACaseChangeIsAnotherFolder)
{
    // The callbacks refer to these locals, which are declared before the dialog and therefore
    // outlive it.
    std::string stored = folder_ + "/plugins";
    std::vector<std::string> applied;
    QString answer;
    environment.vstPluginsFolder = [&] { return stored; };
    environment.applyVstPluginsFolder = [&](const std::string& folder) {
        applied.push_back(folder);
        stored = folder;
    };
    environment.chooseFolder = [&](QWidget*, const QString&) { return answer; };
    auto dialog = makeDialog();
    showPage(*dialog, 12);
    EXPECT_EQ(dialog->vstPluginsDirectoryLabel->text().toStdString(), stored);

    // A null string is what Qt's folder chooser returns when it is cancelled. Neither that nor
    // picking the stored folder again is a change, so Apply must stay off after both clicks.
    answer = QString();
    QTest::mouseClick(dialog->vstPluginsDirectoryBrowseButton, Qt::LeftButton);
    answer = QString::fromStdString(stored);
    QTest::mouseClick(dialog->vstPluginsDirectoryBrowseButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->applyButton->isEnabled());

    // This folder differs from the stored one only in the capital P. File names here distinguish
    // case, so a comparison that ignored it would miss the edit.
    answer = QString::fromStdString(folder_ + "/Plugins");
    QTest::mouseClick(dialog->vstPluginsDirectoryBrowseButton, Qt::LeftButton);
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    // The new folder waits in the dialog until Apply, which then passes it on exactly once.
    EXPECT_EQ(dialog->vstFolder(), answer);
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    EXPECT_EQ(applied, std::vector<std::string>{folder_ + "/Plugins"});
}

// ---- Start-up actions and appearance

TEST(AppearanceValueTextTest, RoundsToWholePercentsWithASignOnlyForBrightness)
{
    // Values are fractions, rounded to whole percents with halves going away from zero: 0.005 is
    // 0.5 percent and reads +1%. A value that rounds to zero has no sign, so -0.004 reads 0% and
    // not -0%.
    const struct
    {
        double value;
        bool signedValue;
        const char* text;
    } cases[] = {
        {0.25, true, "+25%"}, {0.0, true, "0%"},    {-0.1f, true, "-10%"}, {-0.004, true, "0%"},
        {-0.25, true, "-25%"}, {0.005, true, "+1%"}, {1.0, false, "100%"},  {0.5f, false, "50%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appearanceValueText(c.value, c.signedValue).toStdString(), c.text) << c.value;

    // A settings file edited by hand may hold any finite float: the label
    // still tells its value, with its own sign.
    for (double value : {1e30, -1e30, 3.4e38, -3.4e38, 1e17}) {
        // Even the smallest value, 1e17, makes 1e19 percent, which is more than a 64-bit signed
        // integer can hold, so rounding through an integer type would fail for all of these.
        const QString text = appearanceValueText(value, true);
        ASSERT_TRUE(text.endsWith(QLatin1Char('%'))) << text.toStdString();
        EXPECT_EQ(text.front(), value > 0 ? QLatin1Char('+') : QLatin1Char('-')) << text.toStdString();
        bool number = false;
        const double percent = text.chopped(1).toDouble(&number);
        EXPECT_TRUE(number) << text.toStdString();
        // The parsed number is compared as a ratio, because at this size a fixed difference would
        // say nothing. The division also checks the sign, since a wrong one would give -1.
        EXPECT_NEAR(percent / (value * 100.0), 1.0, 1e-9) << text.toStdString();
    }
}

TEST_F(SettingsPagesTest, TheChaseBoxesExcludeEachOther)
{
    sources.startup.live.setEnableChaseNetworkSync(true);
    auto dialog = makeDialog();
    QCheckBox* midi = dialog->startupActionsEnableChaseMidiSyncCheckBox;
    QCheckBox* network = dialog->startupActionsEnableChaseNetworkSyncCheckBox;
    EXPECT_TRUE(network->isChecked());
    EXPECT_FALSE(midi->isEnabled());
    EXPECT_FALSE(dialog->applyButton->isEnabled());
    // A click on a disabled box does nothing, so network chase has to be switched off before the
    // MIDI box can be used. Switching that one on then disables the network box in turn, and at no
    // point are both set.
    network->click();
    EXPECT_TRUE(midi->isEnabled());
    midi->click();
    EXPECT_FALSE(network->isEnabled());
    EXPECT_FALSE(network->isChecked());
    EXPECT_TRUE(dialog->startupActionsCopy()->enableChaseMidiSync());
    EXPECT_FALSE(dialog->startupActionsCopy()->enableChaseNetworkSync());
}

TEST_F(SettingsPagesTest, PathLabelsShowAnAmpersandOnce)
{
    // The labels draw their text as it is: no mnemonic, no doubled ampersand.
    const std::string plugins = folder_ + "/plugins & effects";
    environment.vstPluginsFolder = [&] { return plugins; };
    // The two names put the ampersand before a space and directly before a letter; the second is
    // the form that a label with mnemonics would turn into an underlined B.
    sources.startup.live.setOpenDocumentFilePath(
        PortableFilePath(folder_ + "/Rock & Roll.vlh", PortableFilePath::NATIVE_PATH));
    sources.startup.live.setOpenDocumentSetFilePath(
        PortableFilePath(folder_ + "/R&B.vls", PortableFilePath::NATIVE_PATH));
    auto dialog = makeDialog();
    showPage(*dialog, 12);
    EXPECT_EQ(dialog->vstPluginsDirectoryLabel->text().toStdString(), plugins);
    showPage(*dialog, 14);
    EXPECT_TRUE(dialog->startupActionsOpenDocumentFileNameLabel->text().endsWith("/Rock & Roll.vlh"))
        << dialog->startupActionsOpenDocumentFileNameLabel->text().toStdString();
    EXPECT_TRUE(dialog->startupActionsOpenDocumentSetFileNameLabel->text().endsWith("/R&B.vls"))
        << dialog->startupActionsOpenDocumentSetFileNameLabel->text().toStdString();
}

TEST_F(SettingsPagesTest, PathLabelsShowNamesThatLookLikeMarkupAsTheyAre)
{
    // What the user reads is what assistive technology reads: the label's
    // text as drawn, markup taken as markup. It must be the path (shortened
    // at most), ending in the file's own name.
    const auto check = [](QLabel* label, const std::string& name, const char* where) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        // A failed assertion here leaves only this lambda, so the test goes on with the next
        // label.
        ASSERT_NE(accessible, nullptr);
        const std::string shown = accessible->text(QAccessible::Name).toStdString();
        // If a label took its text as markup, "<b>live</b> mix.vlh" would be read out as "live
        // mix.vlh" while text() still returned the tags, and the two would differ.
        EXPECT_EQ(shown, label->text().toStdString()) << where;
        EXPECT_TRUE(QString::fromStdString(shown).endsWith(QString::fromStdString(name)))
            << where << ": " << shown;
    };
    const struct
    {
        const char* where;
        const char* folder;
        const char* document;
        const char* set;
    } cases[] = {
        {"tags", "<i>plugins</i>", "<b>live</b> mix.vlh", "<u>gig</u>.vls"},
        {"entities", "x&amp;y", "a&lt;b.vlh", "&gt;set.vls"},
    };
    for (const auto& c : cases) {
        const std::string plugins = folder_ + "/" + c.folder;
        environment.vstPluginsFolder = [&] { return plugins; };
        sources.startup.live.setOpenDocumentFilePath(
            PortableFilePath(folder_ + "/" + c.document, PortableFilePath::NATIVE_PATH));
        sources.startup.live.setOpenDocumentSetFilePath(
            PortableFilePath(folder_ + "/" + c.set, PortableFilePath::NATIVE_PATH));
        auto dialog = makeDialog();
        showPage(*dialog, 12);
        check(dialog->vstPluginsDirectoryLabel, c.folder, c.where);
        showPage(*dialog, 14);
        check(dialog->startupActionsOpenDocumentFileNameLabel, c.document, c.where);
        check(dialog->startupActionsOpenDocumentSetFileNameLabel, c.set, c.where);
    }
}

TEST_F(SettingsPagesTest, TheSameDocumentOrClearingNothingLeavesApplyAndANewOneIsStored)
{
    const std::string document = folder_ + "/song.vlh";
    sources.startup.live.setOpenDocumentFilePath(PortableFilePath(document, PortableFilePath::NATIVE_PATH));
    QString answer = QString::fromStdString(document);
    QString filter;
    // Answers in place of a file dialog and records the filter it was asked for. The answer is
    // read at the time of the call, so the test can change it between clicks.
    environment.chooseOpenFile = [&](QWidget*, const QString&, const QString& asked) {
        filter = asked;
        return answer;
    };
    auto dialog = makeDialog();
    showPage(*dialog, 14);
    EXPECT_TRUE(dialog->startupActionsOpenDocumentFileNameLabel->text().endsWith("song.vlh"));
    EXPECT_EQ(dialog->startupActionsOpenDocumentSetFileNameLabel->text(), "");
    EXPECT_TRUE(dialog->startupActionsOpenDocumentOpenButton->text().isEmpty());
    QTest::mouseClick(dialog->startupActionsOpenDocumentOpenButton, Qt::LeftButton);
    // The recorded filter proves that the chooser was really asked, so Apply staying off below is
    // due to the unchanged path and not to a click that did nothing.
    EXPECT_EQ(filter, "Velmora Document (*.vlh);;All Files (*)");
    QTest::mouseClick(dialog->startupActionsOpenDocumentSetClearButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->applyButton->isEnabled());

    answer = QString::fromStdString(folder_ + "/set.vls");
    QTest::mouseClick(dialog->startupActionsOpenDocumentSetOpenButton, Qt::LeftButton);
    EXPECT_EQ(filter, "Velmora Document Set (*.vls);;All Files (*)");
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    EXPECT_EQ(dialog->startupActionsCopy()->openDocumentSetFilePath().toNativePath(), folder_ + "/set.vls");
}

TEST_F(SettingsPagesTest, TheStartupDocumentsFileDialogListsItsFolderWithoutOpeningItsFiles)
{
    const std::string documents = folder_ + "/documents";
    ASSERT_TRUE(std::filesystem::create_directory(documents));
    // The watch starts before the dialog is made, so that it covers the opening of the page as
    // well as the file dialog's listing.
    testsupport::FolderOpenWatch watch(documents);
    sources.startup.live.setOpenDocumentFilePath(
        PortableFilePath(documents + "/song.vlh", PortableFilePath::NATIVE_PATH));
    auto dialog = makeDialog();
    showPage(*dialog, 14);
    bool listed = false;
    bool found = false;
    // The click below opens a modal file dialog and does not return until that closes. The timer
    // is therefore set beforehand and fires inside the file dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        found = files != nullptr;
        if (files == nullptr)
            return;
        // The name filter is widened so that every file in the folder is listed, whatever its
        // extension.
        files->selectNameFilter(QStringLiteral("All Files (*)"));
        listed = testsupport::waitForTypedListing(*files, documents);
        // Rejecting ends the modal loop, so the click returns. It counts as cancelling, which is
        // why the stored path is unchanged at the end.
        files->reject();
    });
    QTest::mouseClick(dialog->startupActionsOpenDocumentOpenButton, Qt::LeftButton);
    ASSERT_TRUE(found);
    EXPECT_TRUE(listed);
    EXPECT_EQ(watch.filesTouched(), std::vector<std::string>());
    EXPECT_EQ(dialog->startupActionsCopy()->openDocumentFilePath().toNativePath(), documents + "/song.vlh");
}

TEST_F(SettingsPagesTest, TheWelcomeBoxSurvivesAPageChangeAndApplyStoresIt)
{
    auto dialog = makeDialog();
    showPage(*dialog, 14);
    ASSERT_TRUE(dialog->startupActionsShowWelcomeScreenCheckBox->isChecked());
    dialog->startupActionsShowWelcomeScreenCheckBox->click();
    // Going to another page and back must not load the box from the stored setting again, which
    // would lose the pending edit.
    showPage(*dialog, 15);
    showPage(*dialog, 14);
    EXPECT_FALSE(dialog->startupActionsShowWelcomeScreenCheckBox->isChecked());
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    EXPECT_EQ(sources.log, CallLog{"startup"});
    EXPECT_FALSE(isWelcomeScreenEnabled());
}

TEST_F(SettingsPagesTest, ResetEnablesApplyAtTheDefaultsAndCancelRevertsThePreview)
{
    auto dialog = makeDialog();
    EXPECT_EQ(dialog->appearanceBrightnessValueLabel->text(), "0%");
    EXPECT_EQ(dialog->appearanceContrastValueLabel->text(), "100%");
    // The values are at their defaults already, so nothing on screen moves, but the reset still
    // counts as an edit and starts a preview.
    QTest::mouseClick(dialog->restoreDefaultContrastAndBrightnessButton, Qt::LeftButton);
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    EXPECT_TRUE(sources.appearance.previewPending);

    // The signal is emitted without moving the slider, so the label and the preview must take the
    // value from the signal: 0.25 reads +25%.
    emit dialog->appearanceBrightnessSlider->valueChanged(0.25);
    EXPECT_EQ(dialog->appearanceBrightnessValueLabel->text(), "+25%");
    EXPECT_FLOAT_EQ(sources.appearance.shown.brightness_, 0.25f);
    dialog->appearanceLightColorSchemeRadioButton->click();
    EXPECT_EQ(sources.appearance.shown.colourScheme_, AppearanceSettings::LIGHT_COLOUR_SCHEME);
    // Destroying the dialog without Apply or OK takes the place of cancelling: the preview is
    // reverted once, the dark scheme is shown again and nothing has been applied.
    dialog.reset();
    EXPECT_EQ(sources.appearance.reverted, 1);
    EXPECT_EQ(sources.appearance.shown.colourScheme_, AppearanceSettings::DARK_COLOUR_SCHEME);
    EXPECT_EQ(sources.appearance.applied, 0);
}

// ---- A settings file that cannot be saved

// Sources that save what they are given with the program's own writers, as
// the program's sources do, so that a store that refuses throws from them.
template <class S, void (*Write)(const S&)>
class SavingSource : public CountingSource<S>
{
public:
    using CountingSource<S>::CountingSource;
    void applySettings(const S& settings) override
    {
        // The call is counted before the write, because the write may throw. The log thus names
        // the source even when its save fails, which the test below relies on.
        CountingSource<S>::applySettings(settings);
        Write(settings);
    }
};

class SavingAppearanceSource : public CountingAppearanceSource
{
public:
    using CountingAppearanceSource::CountingAppearanceSource;
    void applySettings(const AppearanceSettings& settings) override
    {
        CountingAppearanceSource::applySettings(settings);
        writeAppearanceSettings(settings);
    }
};

// OK with edits on every page that saves through its source, while the
// settings folder is a file: each page says in a box that the file could not
// be saved, and the dialog closes as after any OK; nothing escapes into the
// event loop, which would end the program.
TEST_F(SettingsPagesTest, OkWhileTheSettingsFileCannotBeSavedSaysSoForEachPageAndCloses)
{
    // These sources write into the fixture's log, so one list gives the order of the calls across
    // all of them. They are declared before the dialog that uses them and so outlive it.
    SavingSource<FileStreamingSettings, writeIoParameters> streaming{"streaming", sources.log};
    SavingSource<DocumentSwitcherSettings, writeDocumentSwitcherSettings> switcher{"switcher", sources.log};
    SavingSource<StartupActionsSettings, writeStartupActionsSettings> startup{"startup", sources.log};
    SavingAppearanceSource appearance{sources.log};
    SettingsDialog dialog(nullptr, sources.audio, sources.meters, sources.midi, sources.network, streaming,
                          switcher, startup, appearance, environment);
    dialog.show();
    dialog.fileStreamingAlwaysBlockCheckBox->click();
    dialog.documentSwitcherDisplayFullPathsCheckBox->click();
    showPage(dialog, 14);
    dialog.startupActionsPlayFromStartCheckBox->click();
    dialog.appearanceLightColorSchemeRadioButton->click();
    ASSERT_TRUE(dialog.applyButton->isEnabled());

    // The folder is replaced only after the dialog has opened and been edited, so that the failure
    // comes from saving and not from loading.
    replaceSettingsFolderWithFile();
    forgetLoadedSettings();
    BoxRecorder boxes;
    QTest::mouseClick(dialog.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);

    // All four names in the log mean that a page that fails to save does not stop the pages after
    // it.
    EXPECT_EQ(sources.log, (CallLog{"streaming", "switcher", "startup", "appearance"}));
    std::vector<QString> said;
    for (const VLMessageBox::Request& request : boxes.requests) {
        EXPECT_EQ(request.icon, VLMessageBox::Critical);
        EXPECT_TRUE(request.text.contains("could not be saved")) << request.text.toStdString();
        // Keeps the part before the first colon and line break, which names the page; the reason
        // that follows is checked only for its wording above.
        said.push_back(request.text.section(QStringLiteral(":\r\n"), 0, 0));
    }
    EXPECT_EQ(said, (std::vector<QString>{
                        "A problem was encountered while applying file streaming settings",
                        "A problem was encountered while applying document switcher settings",
                        "A problem was encountered while applying startup actions settings",
                        "A problem was encountered while applying appearance settings",
                    }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

// ---- Gallery

TEST_F(SettingsPagesTest, GalleryOfTheLaterPagesInBothSchemes)
{
    sources.midi.live.setControllerDevice(0, DeviceDescriptor("Keys", "Keys%0"));
    sources.midi.live.setOutputDevice(1, DeviceDescriptor("Synth", "Synth%0"));
    sources.network.live.setSyncOutAddress("127.0.0.1");
    readIoParameters(sources.streaming.live);
    sources.switcher.live.switchMidiMessage_ = static_cast<int32_t>(MidiMessageSpec(0, 0, 0xC0, 0).value());
    sources.startup.live.setOpenDocumentFilePath(
        PortableFilePath(folder_ + "/Live Set/Opening.vlh", PortableFilePath::NATIVE_PATH));
    environment.vstPluginsFolder = [] { return std::string("/usr/lib/vst"); };
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/settings-dialog");
    QDir().mkpath(folder);
    for (const int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        // The scheme is set both for the application and in the live appearance settings before
        // the dialog is made, so that the widgets and the chosen radio button agree.
        useColourScheme(scheme);
        sources.appearance.live.colourScheme_ = scheme;
        auto dialog = makeDialog();
        for (int page = 7; page < SettingsDialog::pageCount; ++page) {
            showPage(*dialog, page);
            // Lets pending layout and paint events run before the picture is taken, since the page
            // has only just been changed.
            QApplication::processEvents();
            const QImage image = dialog->grab().toImage();
            const QString name = QStringLiteral("page-%1-%2").arg(page).arg(QLatin1String(schemeName(scheme)));
            ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
            // A page drawn in the scheme's colours has text, frames and
            // fills, never one flat colour.
            std::set<QRgb> colours;
            // Looking at every third pixel both ways reads about a ninth of the image, which is
            // enough to find five different colours.
            for (int y = 0; y < image.height(); y += 3)
                for (int x = 0; x < image.width(); x += 3)
                    colours.insert(image.pixel(x, y));
            EXPECT_GT(colours.size(), 4u) << name.toStdString();
            // The page shown is the one asked for, inside the dialog.
            EXPECT_EQ(dialog->pageStack->currentIndex(), page);
        }
    }
    // The scheme belongs to the whole process, so it is put back to dark for the tests that run
    // after this one.
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

} // namespace
