#pragma once

#include "Portable/Interfaces/SettingsSourceInterface.h"

#include <QtWidgets/QDialog>

#include <array>
#include <exception>
#include <functional>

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
class QAbstractButton;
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
};

// "A problem was encountered while " + activity + ":\r\n" + the message, in a
// critical box titled "Velmora" parented on parent.
void reportSettingsProblem(const std::exception& exception, QWidget* parent, const QString& activity);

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
