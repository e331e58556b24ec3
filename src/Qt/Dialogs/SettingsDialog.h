#pragma once

#include "Portable/Foundation/DeviceList.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/ParameterControl/Midi/MidiMessageSpec.h"

#include <QtWidgets/QDialog>

#include <array>
#include <exception>
#include <functional>
#include <string>
#include <vector>

class AppearanceSettings;
class AppearanceSettingsSource;
class AudioMetersSettings;
class AudioSettings;
class AudioSettingsSource;
class DocumentSwitcherSettings;
class FileStreamingSettings;
class HostApiSpecificAudioSettings;
class MidiAndSyncSettings;
class NetworkSyncSettings;
class StartupActionsSettings;
class VLIOPool;
class MidiMessageSpecWidgetsAdapter;
class VLMidiMessageGroup;
class VLNumberEdit;
class VLSlider;
class VLToolButton;
class PortableFilePath;
class QAbstractButton;
class QLineEdit;
class QRadioButton;
class QTimer;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QDialogButtonBox;
struct AudioChannelPair;

// What the settings dialog asks of the running program besides its sources;
// tests put their own answers in.
struct SettingsDialogEnvironment
{
    // Whether the document's patch records (SoundOut or a file recorder).
    std::function<bool()> isAnyContraptionRecording;
    // The document's endpoint registry, or null.
    std::function<VLIOPool*()> ioPool;
    // Whether the "ASIO" slot (JACK) is in use in this run.
    std::function<bool()> isAsioSupportEnabled;
    // Runs the wizard that brings the slot back; true when it did.
    std::function<bool(QWidget*)> enableAsioWizard;
    // Whether the engine's MIDI is on (the switcher's capture needs it).
    std::function<bool()> midiIsEnabled;
    // The plug-in folder in force, and storing a new one followed by a
    // rescan of the plug-ins and a word to the application's observers.
    std::function<std::string()> vstPluginsFolder;
    std::function<void(const std::string&)> applyVstPluginsFolder;
    // The MIDI ports the system has now, input and output, by lookup key;
    // polled while the dialog is open to notice devices coming and going.
    std::function<std::vector<std::string>()> midiPortNames;
    // The file choosers (parent, start, filter) and (parent, start); empty
    // functions use the toolkit's own dialogs. An empty answer is a cancel.
    std::function<QString(QWidget*, const QString&, const QString&)> chooseOpenFile;
    std::function<QString(QWidget*, const QString&)> chooseFolder;

    // The running program's answers.
    static SettingsDialogEnvironment live();
};

// The program's preferences window: sixteen pages over copies of eight
// settings records, fetched from their sources at construction, edited by the
// pages, handed back only on Apply (or OK with Apply enabled) in a fixed
// order, and released when the dialog goes. The audio pages (general, driver,
// the three channel tables and the two meter lists) are built here; the MIDI,
// sync, switcher, plug-in, streaming, start-up and appearance pages exist but
// stay disabled, their copies released unchanged. GUI thread.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    enum ChangedFlag
    {
        audioGeneralChanged,
        audioDriverChanged,
        inputMetersChanged,
        outputMetersChanged,
        midiAndSyncChanged,
        networkSyncChanged,
        vstPluginsFolderChanged,
        fileStreamingChanged,
        documentSwitcherChanged,
        startupActionsChanged,
        appearanceChanged,
        changedFlagCount
    };
    static constexpr int pageCount = 16;
    static constexpr int audioTableRows = 128;

    SettingsDialog(QWidget* parent, AudioSettingsSource& audioSource,
                   SettingsSourceInterface<AudioMetersSettings>& metersSource,
                   SettingsSourceInterface<MidiAndSyncSettings>& midiAndSyncSource,
                   SettingsSourceInterface<NetworkSyncSettings>& networkSyncSource,
                   SettingsSourceInterface<FileStreamingSettings>& fileStreamingSource,
                   SettingsSourceInterface<DocumentSwitcherSettings>& documentSwitcherSource,
                   SettingsSourceInterface<StartupActionsSettings>& startupActionsSource,
                   AppearanceSettingsSource& appearanceSource,
                   SettingsDialogEnvironment environment = SettingsDialogEnvironment::live());
    ~SettingsDialog() override;

    // The copies and flags, for the pages still to come and for tests.
    AudioSettings* audioCopy() const { return audioCopy_; }
    AudioMetersSettings* metersCopy() const { return metersCopy_; }
    bool changed(ChangedFlag flag) const { return changed_[flag]; }
    // Edits the appearance copy, previews it and marks it changed: the
    // appearance page's way in.
    void editAppearance(const std::function<void(AppearanceSettings&)>& edit);
    // Whether the start-up page's "show welcome screen" box is checked.
    void setShowWelcomeScreen(bool show) { showWelcomeScreen_ = show; }

    // Frame widgets.
    QTreeWidget* pagesTree = nullptr;
    QStackedWidget* pageStack = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* helpButton = nullptr;
    // Audio General.
    QComboBox* sampleRateComboBox = nullptr;
    QCheckBox* ditherOutputCheckBox = nullptr;
    // Audio Driver.
    QComboBox* driverTypeComboBox = nullptr;
    QStackedWidget* driversStack = nullptr;
    QCheckBox* winDisableDesktopWindowManagerMmcssSchedulingCheckBox = nullptr;
    QGroupBox* wmmeInputGroup = nullptr;
    QGroupBox* wmmeOutputGroup = nullptr;
    QComboBox* wmmeInputBufferSizeComboBox = nullptr;
    QLabel* wmmeInputBufferDurationLabel = nullptr;
    QComboBox* wmmeInputBufferCountComboBox = nullptr;
    QLabel* wmmeInputTotalLatencyLabel = nullptr;
    QComboBox* wmmeOutputBufferSizeComboBox = nullptr;
    QLabel* wmmeOutputBufferDurationLabel = nullptr;
    QComboBox* wmmeOutputBufferCountComboBox = nullptr;
    QLabel* wmmeOutputTotalLatencyLabel = nullptr;
    QCheckBox* wmmeOverdriveCheckBox = nullptr;
    QGroupBox* dsInputGroup = nullptr;
    QGroupBox* dsOutputGroup = nullptr;
    QComboBox* dsInputDeviceComboBox = nullptr;
    QComboBox* dsInputBufferSizeComboBox = nullptr;
    QLabel* dsInputTotalLatencyLabel = nullptr;
    QComboBox* dsOutputDeviceComboBox = nullptr;
    QComboBox* dsOutputBufferSizeComboBox = nullptr;
    QLabel* dsOutputTotalLatencyLabel = nullptr;
    QGroupBox* asioGroup = nullptr;
    QComboBox* asioDeviceComboBox = nullptr;
    QComboBox* asioBufferSizeComboBox = nullptr;
    QLabel* asioTotalLatencyLabel = nullptr;
    QPushButton* asioControlPanelButton = nullptr;
    QLabel* asioControlPanelNote = nullptr;
    QCheckBox* asioOpenAllChannelsCheckBox = nullptr;
    QPushButton* resetAudioButton = nullptr;
    QPushButton* enableAsioSupportButton = nullptr;
    // Channels and meters.
    QTableWidget* audioInputDevicesTable = nullptr;
    QTableWidget* audioOutputDevicesTable = nullptr;
    QTableWidget* soundfilePreviewDevicesTable = nullptr;
    QTreeWidget* audioInputMetersTree = nullptr;
    QTreeWidget* audioOutputMetersTree = nullptr;
    // The in-cell editors of the three channel tables (input, output, preview).
    std::array<QComboBox*, 3> deviceEditors{};
    std::array<QComboBox*, 3> channelEditors{};
    // MIDI devices.
    QTableWidget* midiControlDevicesTable = nullptr;
    QTableWidget* midiOutputDevicesTable = nullptr;
    QComboBox* midiControlDevicesComboBox = nullptr;
    QComboBox* midiOutputDevicesComboBox = nullptr;
    QRadioButton* midiControlQuickMap7bitResolutionRadioButton = nullptr;
    QRadioButton* midiControlQuickMap14bitResolutionRadioButton = nullptr;
    // MIDI Sync.
    QComboBox* chaseMidiSyncDeviceComboBox = nullptr;
    VLNumberEdit* chaseMidiSyncOffsetNumberEdit = nullptr;
    QComboBox* generateMidiSyncDeviceComboBox = nullptr;
    VLNumberEdit* generateMidiSyncOffsetNumberEdit = nullptr;
    QRadioButton* generateMidiSyncUsingSPPRadioButton = nullptr;
    QRadioButton* generateMidiSyncPatternModeRadioButton = nullptr;
    VLNumberEdit* generateMidiSyncPatternModePatternBarCountNumberEdit = nullptr;
    VLNumberEdit* generateMidiSyncPatternModeTimeSignatureNumeratorNumberEdit = nullptr;
    QComboBox* generateMidiSyncPatternModeTimeSignatureDenominatorComboBox = nullptr;
    // Network Sync.
    VLNumberEdit* chaseNetworkSyncUdpPortNumberEdit = nullptr;
    VLNumberEdit* chaseNetworkSyncOffsetNumberEdit = nullptr;
    QLineEdit* generateNetworkSyncSendToAddressEdit = nullptr;
    VLNumberEdit* generateNetworkSyncUdpPortNumberEdit = nullptr;
    VLNumberEdit* generateNetworkSyncOffsetNumberEdit = nullptr;
    // Document Switcher.
    VLMidiMessageGroup* documentSwitcherMidiControlSourceGroupBox = nullptr;
    QRadioButton* documentSwitcherPromptToSaveRadioButton = nullptr;
    QRadioButton* documentSwitcherAutomaticallySaveRadioButton = nullptr;
    QRadioButton* documentSwitcherDiscardChangesRadioButton = nullptr;
    QCheckBox* documentSwitcherDisplayFullPathsCheckBox = nullptr;
    MidiMessageSpecWidgetsAdapter* documentSwitcherAdapter = nullptr;
    // VST Plugins.
    QLabel* vstPluginsDirectoryLabel = nullptr;
    QPushButton* vstPluginsDirectoryBrowseButton = nullptr;
    // File Streaming.
    QLabel* fileStreamingBufferSizeLabel = nullptr;
    QComboBox* fileStreamingBufferSizeComboBox = nullptr;
    VLNumberEdit* fileStreamingInputQueueLengthNumberEdit = nullptr;
    VLNumberEdit* fileStreamingOutputQueueLengthNumberEdit = nullptr;
    QCheckBox* fileStreamingAlwaysBlockCheckBox = nullptr;
    // Startup Actions.
    QCheckBox* startupActionsEnableAudioCheckBox = nullptr;
    QCheckBox* startupActionsEnableMidiCheckBox = nullptr;
    QLabel* startupActionsOpenDocumentFileNameLabel = nullptr;
    VLToolButton* startupActionsOpenDocumentOpenButton = nullptr;
    VLToolButton* startupActionsOpenDocumentClearButton = nullptr;
    QCheckBox* startupActionsPlayFromStartCheckBox = nullptr;
    QCheckBox* startupActionsShowWelcomeScreenCheckBox = nullptr;
    QCheckBox* startupActionsEnableChaseMidiSyncCheckBox = nullptr;
    QCheckBox* startupActionsEnableChaseNetworkSyncCheckBox = nullptr;
    QCheckBox* startupActionsEnableGenerateMidiSyncCheckBox = nullptr;
    QCheckBox* startupActionsEnableGenerateNetworkSyncCheckBox = nullptr;
    QLabel* startupActionsOpenDocumentSetFileNameLabel = nullptr;
    VLToolButton* startupActionsOpenDocumentSetOpenButton = nullptr;
    VLToolButton* startupActionsOpenDocumentSetClearButton = nullptr;
    QCheckBox* startupActionsEnableMidiDocumentSwitchingCheckBox = nullptr;
    // Appearance.
    QRadioButton* appearanceLightColorSchemeRadioButton = nullptr;
    QRadioButton* appearanceDarkColorSchemeRadioButton = nullptr;
    VLSlider* appearanceBrightnessSlider = nullptr;
    QLabel* appearanceBrightnessValueLabel = nullptr;
    VLSlider* appearanceContrastSlider = nullptr;
    QLabel* appearanceContrastValueLabel = nullptr;
    QPushButton* restoreDefaultContrastAndBrightnessButton = nullptr;

    // The copies of the later pages, for tests.
    MidiAndSyncSettings* midiAndSyncCopy() const { return midiAndSyncCopy_; }
    NetworkSyncSettings* networkSyncCopy() const { return networkSyncCopy_; }
    FileStreamingSettings* fileStreamingCopy() const { return fileStreamingCopy_; }
    DocumentSwitcherSettings* documentSwitcherCopy() const { return documentSwitcherCopy_; }
    StartupActionsSettings* startupActionsCopy() const { return startupActionsCopy_; }
    AppearanceSettings* appearanceCopy() const { return appearanceCopy_; }
    MidiMessageSpec documentSwitcherMessage() const { return documentSwitcherMessage_; }
    const QString& vstFolder() const { return vstFolder_; }
    bool showWelcomeScreen() const { return showWelcomeScreen_; }
    // Checks the system's MIDI ports once, as the poll timer does.
    void pollMidiDevices();

public slots:
    void pagesTreeCurrentItemChanged();
    void applyButtonClicked();
    void okButtonClicked();
    void cancelButtonClicked();
    void vlDisplayF1Help();
    void pageStackCurrentChanged(int index);

    void sampleRateComboBoxActivated(int index);
    void ditherOutputCheckBoxToggled(bool checked);
    void driverTypeComboBoxActivated(int index);
    void winDisableDesktopWindowManagerMmcssSchedulingCheckBoxToggled(bool checked);
    void wmmeInputBufferSizeComboBoxActivated(const QString& text);
    void wmmeInputBufferCountComboBoxActivated(const QString& text);
    void wmmeOutputBufferSizeComboBoxActivated(const QString& text);
    void wmmeOutputBufferCountComboBoxActivated(const QString& text);
    void wmmeOverdriveCheckBoxToggled(bool checked);
    void dsInputDeviceComboBoxActivated(int index);
    void dsOutputDeviceComboBoxActivated(int index);
    void dsInputBufferSizeComboBoxActivated(const QString& text);
    void dsOutputBufferSizeComboBoxActivated(const QString& text);
    void enableAsioSupportButtonClicked();
    void asioDeviceComboBoxActivated(int index);
    void asioBufferSizeComboBoxActivated(const QString& text);
    void asioControlPanelButtonClicked();
    void asioOpenAllChannelsCheckBoxToggled(bool checked);
    void resetAudioButtonClicked();

    void audioInputDevicesTableItemSelectionChanged();
    void audioInputDevicesComboBoxActivated(int index);
    void audioInputChannelNumberComboBoxActivated(int index);
    void audioOutputDevicesTableItemSelectionChanged();
    void audioOutputDevicesComboBoxActivated(int index);
    void audioOutputChannelNumberComboBoxActivated(int index);
    void soundfilePreviewDevicesTableItemSelectionChanged();
    void soundfilePreviewDevicesComboBoxActivated(int index);
    void soundfilePreviewChannelNumberComboBoxActivated(int index);
    void audioInputMetersItemChanged(QTreeWidgetItem* item, int column);
    void audioOutputMetersItemChanged(QTreeWidgetItem* item, int column);

    void rescanMidiDevices();
    void midiControlDevicesTableItemSelectionChanged();
    void midiControlDevicesComboBoxActivated(int index);
    void midiControlQuickMap7bitResolutionRadioButtonToggled(bool checked);
    void midiControlQuickMap14bitResolutionRadioButtonToggled(bool checked);
    void midiOutputDevicesTableItemSelectionChanged();
    void midiOutputDevicesComboBoxActivated(int index);

    void chaseMidiSyncDeviceComboBoxActivated(int index);
    void chaseMidiSyncOffsetNumberEditValueChanged(double value);
    void generateMidiSyncDeviceComboBoxActivated(int index);
    void generateMidiSyncOffsetNumberEditValueChanged(double value);
    void generateMidiSyncUsingSPPRadioButtonToggled(bool checked);
    void generateMidiSyncPatternModeRadioButtonToggled(bool checked);
    void generateMidiSyncPatternModePatternBarCountNumberEditValueChanged(double value);
    void generateMidiSyncPatternModeTimeSignatureNumeratorNumberEditValueChanged(double value);
    void generateMidiSyncPatternModeTimeSignatureDenominatorComboBoxActivated(int index);
    void chaseNetworkSyncUdpPortNumberEditValueChanged(double value);
    void chaseNetworkSyncOffsetNumberEditValueChanged(double value);
    void generateNetworkSyncSendToAddressEditTextEdited(const QString& text);
    void generateNetworkSyncUdpPortNumberEditValueChanged(double value);
    void generateNetworkSyncOffsetNumberEditValueChanged(double value);

    void documentSwitcherPrimaryValueEdited(MidiMessageSpec spec);
    void documentSwitcherPrimaryMidiCaptureCompleted(MidiMessageSpec spec);
    void documentSwitcherOpenDocumentSaveModeRadioButtonToggled();
    void documentSwitcherDisplayFullPathsCheckBoxToggled(bool checked);
    void vstPluginsDirectoryBrowseButtonClicked();
    void fileStreamingBufferSizeComboBoxActivated(int index);
    void fileStreamingInputQueueLengthNumberEditValueChanged(double value);
    void fileStreamingOutputQueueLengthNumberEditValueChanged(double value);
    void fileStreamingAlwaysBlockCheckBoxToggled(bool checked);

    void startupActionsOpenDocumentOpenButtonClicked();
    void startupActionsOpenDocumentClearButtonClicked();
    void startupActionsPlayFromStartCheckBoxToggled(bool checked);
    void startupActionsEnableAudioCheckBoxToggled(bool checked);
    void startupActionsEnableMidiCheckBoxToggled(bool checked);
    void startupActionsShowWelcomeScreenCheckBoxToggled(bool checked);
    void startupActionsOpenDocumentSetOpenButtonClicked();
    void startupActionsOpenDocumentSetClearButtonClicked();
    void startupActionsEnableMidiDocumentSwitchingCheckBoxToggled(bool checked);
    void startupActionsEnableChaseMidiSyncCheckBoxToggled(bool checked);
    void startupActionsEnableChaseNetworkSyncCheckBoxToggled(bool checked);
    void startupActionsEnableGenerateMidiSyncCheckBoxToggled(bool checked);
    void startupActionsEnableGenerateNetworkSyncCheckBoxToggled(bool checked);
    void appearanceColorSchemeRadioButtonToggled(bool checked);
    void appearanceBrightnessSliderValueChanged(double value);
    void appearanceContrastSliderValueChanged(double value);
    void restoreDefaultContrastAndBrightnessButtonClicked();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum ChannelTable
    {
        inputTable = 0,
        outputTable = 1,
        previewTable = 2
    };

    void buildForm();
    QWidget* buildAudioGeneralPage();
    QWidget* buildAudioDriverPage();
    QWidget* buildChannelPage(const char* pageName, const QString& label, const char* tableName, QTableWidget** table);
    QWidget* buildMetersPage(const char* pageName, const QString& label, const char* treeName, QTreeWidget** tree);
    void setUpDeviceTables();
    void connectSignals();
    void markChanged(ChangedFlag flag);

    void populateAudioGeneralPage();
    void populateDriverTypeComboBox();
    void updateDriverPage();
    void replaceAudioCopy(bool selectAsio, bool wizardSucceeded);

    QTableWidget* channelTable(ChannelTable table) const;
    AudioChannelPair& pairOf(HostApiSpecificAudioSettings& settings, ChannelTable table, int row) const;
    int deviceCountOf(const HostApiSpecificAudioSettings& settings, ChannelTable table) const;
    QString deviceNameOf(const HostApiSpecificAudioSettings& settings, ChannelTable table, int device) const;
    int channelCountOf(const HostApiSpecificAudioSettings& settings, ChannelTable table, int device) const;
    void showAudioChannelPair(HostApiSpecificAudioSettings& settings, ChannelTable table, int row);
    void populateAudioChannelTable(ChannelTable table);
    void clearAudioChannelTable(ChannelTable table);
    void showAudioChannelEditor(ChannelTable table);
    void applyAudioDeviceChoice(ChannelTable table, int index);
    void applyAudioChannelChoice(ChannelTable table, int index);
    void labelChannelRows();
    void sizeDeviceTables();
    void populateAudioMetersPages();

    QWidget* buildMidiControlPage();
    QWidget* buildMidiOutputPage();
    QWidget* buildMidiSyncPage();
    QWidget* buildNetworkSyncPage();
    QWidget* buildDocumentSwitcherPage();
    QWidget* buildVstPage();
    QWidget* buildFileStreamingPage();
    QWidget* buildStartupActionsPage();
    QWidget* buildAppearancePage();
    void setUpMidiPages();
    void connectLaterPages();
    void loadMidiPages();
    void loadMidiSyncPage();
    void loadNetworkSyncPage();
    void loadVstLabel();
    void loadFileStreamingPage();
    void loadDocumentSwitcherPage();
    void loadStartupActionsPage();
    void loadAppearancePage();
    void refreshAppearanceLabels();
    void selectFirstMidiRow(QTableWidget* table);
    void showMidiSlotChooser(QTableWidget* table, QComboBox* chooser, bool output);
    void chooseMidiSlotDevice(QComboBox* chooser, QTableWidget* table, int index, bool output);
    DeviceDescriptor resolveMidiDevice(const std::string& key, bool output) const;
    bool chooseStartupFile(const QString& filter, PortableFilePath& path);
    void setStartupPathLabel(QLabel* label, const PortableFilePath& path);
    void applyLaterPages();

    AudioSettingsSource& audioSource_;
    SettingsSourceInterface<AudioMetersSettings>& metersSource_;
    SettingsSourceInterface<MidiAndSyncSettings>& midiAndSyncSource_;
    SettingsSourceInterface<NetworkSyncSettings>& networkSyncSource_;
    SettingsSourceInterface<FileStreamingSettings>& fileStreamingSource_;
    SettingsSourceInterface<DocumentSwitcherSettings>& documentSwitcherSource_;
    SettingsSourceInterface<StartupActionsSettings>& startupActionsSource_;
    AppearanceSettingsSource& appearanceSource_;
    SettingsDialogEnvironment environment_;

    AudioSettings* audioCopy_ = nullptr;
    AudioMetersSettings* metersCopy_ = nullptr;
    MidiAndSyncSettings* midiAndSyncCopy_ = nullptr;
    NetworkSyncSettings* networkSyncCopy_ = nullptr;
    FileStreamingSettings* fileStreamingCopy_ = nullptr;
    DocumentSwitcherSettings* documentSwitcherCopy_ = nullptr;
    StartupActionsSettings* startupActionsCopy_ = nullptr;
    AppearanceSettings* appearanceCopy_ = nullptr;
    std::array<bool, changedFlagCount> changed_{};
    bool showWelcomeScreen_ = true;

    DeviceList availableInputs_;
    DeviceList unavailableInputs_;
    DeviceList availableOutputs_;
    DeviceList unavailableOutputs_;
    QTimer* midiDevicePollTimer_ = nullptr;
    std::vector<std::string> polledMidiPorts_;
    MidiMessageSpec documentSwitcherMessage_;
    QString vstFolder_;
    bool startupPageLoaded_ = false;
};

// "(None)" for a null or none descriptor, else the display name, with
// " (Not Connected)" when the device is not present.
QString midiDeviceChoiceText(const DeviceDescriptor& device, bool available);
// n% for the nearest whole n to value x 100 (halves up); the signed form
// puts "+" before a text that starts with neither "0" nor "-".
QString appearanceValueText(double value, bool signedValue);

// "A problem was encountered while " + activity + ":\r\n" + the message, in a
// critical box titled "Velmora" parented on parent.
void reportSettingsProblem(const std::exception& exception, QWidget* parent, const QString& activity);
// Runs action; an Exception it throws is reported as above and ends it.
template <class Exception = std::exception, class Action>
void reportingSettingsProblems(QWidget* parent, const QString& activity, Action&& action)
{
    try {
        action();
    } catch (const Exception& e) {
        reportSettingsProblem(e, parent, activity);
    }
}

// "(T.D ms @ K kHz)" for frames at sampleRate, the decimal truncated.
QString latencyText(int frames, double sampleRate);

// Builds the dialog over the eight sources, runs it and destroys it.
void runSettingsDialog(QWidget* parent, AudioSettingsSource& audioSource,
                       SettingsSourceInterface<AudioMetersSettings>& metersSource,
                       SettingsSourceInterface<MidiAndSyncSettings>& midiAndSyncSource,
                       SettingsSourceInterface<NetworkSyncSettings>& networkSyncSource,
                       SettingsSourceInterface<FileStreamingSettings>& fileStreamingSource,
                       SettingsSourceInterface<DocumentSwitcherSettings>& documentSwitcherSource,
                       SettingsSourceInterface<StartupActionsSettings>& startupActionsSource,
                       AppearanceSettingsSource& appearanceSource);
// The same over the running program's sources.
void execSettingsDialog(QWidget* parent);
