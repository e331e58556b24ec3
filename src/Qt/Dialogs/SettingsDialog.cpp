/*
 * Builds and runs the modal Settings dialog, a tree of pages beside a stack that shares its
 * numbering. The constructor takes a working copy from each settings source, builds the widgets,
 * connects them and fills them from the copies. An edit changes a copy and calls markChanged,
 * which records the group and enables Apply; Apply hands the changed copies to their sources, and
 * the destructor releases them. The audio copy may be null, so audio code checks it first. The
 * driver page and channel tables are refilled when shown, since they depend on choices made on
 * other pages.
 */
#include "Qt/Dialogs/SettingsDialog.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/Win32IoParameters.h"
#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Interfaces/AppearanceSettingsSource.h"
#include "Portable/Interfaces/AudioSettingsSource.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Portable/Settings/AudioMetersSettings.h"
#include "Portable/Settings/AudioSettings.h"
#include "Portable/Settings/DocumentSwitcherSettings.h"
#include "Portable/Settings/FileStreamingSettings.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/Settings/NetworkSyncSettings.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Qt/Dialogs/EnableAsioWizard.h"
#include "Qt/Dialogs/WelcomeScreenSetting.h"
#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtElision.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/VelmoraStyleAppearanceSettingsSource.h"
#include "Qt/Widgets/VLToolButton.h"
#include "VST/Win32VstPluginFactories.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"
#include "Win32/DialogDirectories.h"
#include "Win32/Midi/MidiSystem.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeySequence>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The sample-rate combo's items and the rates they stand for.
struct SampleRateItem
{
    const char* text;
    double rate;
};
// The combo is filled in this order and its index is used to look up the rate, so index 2 means
// 44100.0. Reordering the entries is fine; filtering the combo is not.
const SampleRateItem sampleRateItems[] = {
    {"22.05 kHz", 22050.0}, {"32 kHz", 32000.0}, {"44.1 kHz (CD Quality)", 44100.0}, {"48 kHz", 48000.0},
    {"64 kHz", 64000.0},    {"88.2 kHz", 88200.0}, {"96 kHz", 96000.0},           {"192 kHz", 192000.0},
};

// Host-API list entries of the audio record.
constexpr int wmmeSlot = 0;
constexpr int directSoundSlot = 1;
// Position in the audio copy's host-API list, used by replaceAudioCopy to select this entry once
// the wizard has succeeded.
constexpr int asioSlot = 2;

// Driver stack pages.
constexpr int blankDriverPage = 0;
// These page numbers must follow the order in which buildAudioDriverPage adds its pages to
// driversStack.
constexpr int windowsMultimediaDriverPage = 1;
constexpr int directSoundDriverPage = 2;
constexpr int asioDriverPage = 3;
constexpr int enableAsioDriverPage = 4;

// Marks the right-hand column when a table row and a side are packed into one integer: row 3 is 3
// for the left channel and 0x8003 for the right. Row numbers must stay below 0x8000.
constexpr int rightChannelBit = 0x8000;
// Dynamic property on the overlay combos that remembers which table cell they are editing, so that
// their slots can find the pair to change.
const char* const audioPortProperty = "VLAudioPort";

// One entry of the page tree; its position in pageItems is the page number.
struct PageItem
{
    const char* text;
    int parent; // page number of the parent item, -1 for a top-level one
};
// A parent must come before its children, since buildForm looks up the parent's tree item while it
// walks the list. Children must also follow their parent directly, as pages 2 to 4 follow page 1,
// to keep the numbering depth-first.
const PageItem pageItems[SettingsDialog::pageCount] = {
    {"Audio General", -1},          {"Audio Driver", -1},     {"Audio Input", 1},
    {"Audio Output", 1},            {"Sound File Preview", 1}, {"Audio Input Meters", -1},
    {"Audio Output Meters", -1},    {"MIDI Input and Control", -1}, {"MIDI Output", -1},
    {"MIDI Sync", -1},              {"Network Sync", -1},     {"Document Switcher", -1},
    {"VST Plugins", -1},            {"File Streaming", -1},   {"Startup Actions", -1},
    {"Appearance", -1},
};
// Object names of the page widgets, indexed by the same page number as pageItems; the two tables
// have to be changed together.
const char* const pageNames[SettingsDialog::pageCount] = {
    "audioGeneralPage",   "audioDriverPage",      "audioInputPage",       "audioOutputPage",
    "soundfilePreviewPage", "audioInputMetersPage", "audioOutputMetersPage", "midiControlPage",
    "midiOutputPage",     "midiSyncPage",         "networkSyncPage",      "documentSwitcherPage",
    "vstPage",            "fileStreamingPage",    "startupActionsPage",   "appearancePage",
};

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Rebuilds the combo from values and selects the entry equal to key. With 256, 512, 1024 and key
// 512 it selects index 1; a key that is not in the list leaves nothing selected, and of duplicates
// the last one wins.
void fillIntegerComboBox(const std::vector<int32_t>& values, QComboBox* combo, int32_t key)
{
    combo->clear();
    int selected = -1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        combo->addItem(QString::number(values[i]));
        if (values[i] == key)
            selected = static_cast<int>(i);
    }
    combo->setCurrentIndex(selected);
}

// A base-10 integer, or nothing for text that does not read as one.
bool readInteger(const QString& text, int32_t& value)
{
    bool ok = false;
    // The combos hold plain numbers written by QString::number, so their text reads back here
    // unchanged. On failure value keeps what the caller put in it.
    const int parsed = text.toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

QComboBox* makeCombo(QWidget* parent, const char* name)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    return combo;
}

// The sample text gives the label a realistic width. Driver pages that are not selected during
// construction still show it when the dialog's fixed size is worked out.
QLabel* makeLatencyLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(QStringLiteral("(46.4 ms @ 44.1 kHz)"), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A widened pop-up list, so that long device names are not cut.
void widenPopup(QComboBox* combo)
{
    // Measures each item in the combo's own font and gives the list the widest width plus the
    // frame on both sides and 24 pixels. It must be called again after the items change.
    const QFontMetrics metrics(combo->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    combo->view()->setMinimumWidth(widest + 2 * combo->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 24);
}

} // namespace

// ---- Environment and helpers

SettingsDialogEnvironment SettingsDialogEnvironment::live()
{
    // Each function looks up the engine or application when it is called instead of holding on to
    // it, so the environment may be built before they exist and still answers after they are gone.
    SettingsDialogEnvironment environment;
    environment.isAnyContraptionRecording = [] {
        RealTimeEngine* engine = RealTimeEngine::instance();
        return engine && engine->patch() && engine->patch()->isAnyContraptionRecording();
    };
    // Returns null without an engine or a patch; labelChannelRows then writes the plain row labels
    // and no tool tips.
    environment.ioPool = []() -> VLIOPool* {
        RealTimeEngine* engine = RealTimeEngine::instance();
        return engine && engine->patch() ? &engine->patch()->ioPool() : nullptr;
    };
    environment.isAsioSupportEnabled = [] { return asioEnabled(); };
    environment.enableAsioWizard = [](QWidget* parent) { return execEnableAsioWizard(parent); };
    environment.midiIsEnabled = [] {
        RealTimeEngine* engine = RealTimeEngine::instance();
        return engine && engine->midiIsEnabled();
    };
    environment.vstPluginsFolder = [] { return ::vstPluginsFolder(); };
    // Stores the folder first, since the rescan is what makes the plug-in list follow it, and
    // notifies observers last, when the new list is there. Without an application only the folder
    // is stored.
    environment.applyVstPluginsFolder = [](const std::string& folder) {
        setVstPluginsFolder(folder.c_str());
        if (VelmoraApplication* application = VelmoraApplication::instance()) {
            application->pluginFactories().rescan();
            application->notifyObservers();
        }
    };
    // Collects the input names and then the output names in one list, each group closed by an
    // empty entry. Two inputs and one output therefore give five entries: in, in, empty, out,
    // empty.
    environment.midiPortNames = [] {
        std::vector<std::string> names;
        for (const auto& list : {midiInputDeviceNames(), midiOutputDeviceNames()}) {
            for (int32_t i = 0; i < list->count(); ++i)
                names.push_back(list->device(i).lookupKey());
            names.emplace_back();
        }
        return names;
    };
    return environment;
}

// The activity completes the sentence, so it is passed as a phrase such as "applying audio
// settings". The exception's text is decoded with the local 8-bit encoding.
void reportSettingsProblem(const std::exception& exception, QWidget* parent, const QString& activity)
{
    VLMessageBox::critical(parent, QStringLiteral("A problem was encountered while ") + activity +
                                       QStringLiteral(":\r\n") + QString::fromLocal8Bit(exception.what()));
}

// Turns a frame count into text with one decimal, cut off and not rounded. 512 frames at 44100 Hz
// last 11.609 ms: whole is 11, tenth is 116 - 110 = 6, and the result is "(11.6 ms @ 44.1 kHz)".
QString latencyText(int frames, double sampleRate)
{
    const double ms = frames / sampleRate * 1000.0;
    const auto whole = static_cast<long long>(ms);
    const long long tenth = static_cast<long long>(10.0 * ms) - 10 * whole;
    // Eight significant digits keep rates such as 22.05 exact while hiding the binary noise of
    // multiplying by 0.001.
    return QStringLiteral("(") + QString::number(whole) + QStringLiteral(".") + QString::number(tenth) +
           QStringLiteral(" ms @ ") + QString::number(sampleRate * 0.001, 'g', 8) + QStringLiteral(" kHz)");
}

namespace {

// The result starts as null and is set only when the source returns normally, so callers must be
// ready for null, which means there are no audio settings to show.
AudioSettings* fetchAudioSettings(AudioSettingsSource& source, QWidget* parent)
{
    AudioSettings* settings = nullptr;
    reportingSettingsProblems<RealTimeEngineException>(parent, QStringLiteral("retrieving audio settings"),
                                                       [&] { settings = source.currentSettings(); });
    return settings;
}

// Does nothing for null, so callers need not check. The copy stays with the dialog afterwards and
// can be edited and applied again.
void applyAudioSettings(AudioSettingsSource& source, QWidget* parent, AudioSettings* settings)
{
    if (settings)
        reportingSettingsProblems<RealTimeEngineException>(parent, QStringLiteral("applying audio settings"),
                                                           [&] { source.applySettings(*settings); });
}

// Hands the copy back to the source it came from; null is skipped. The caller must drop its own
// pointer afterwards, as replaceAudioCopy does.
void releaseAudioSettings(AudioSettingsSource& source, QWidget* parent, AudioSettings* settings)
{
    if (settings)
        reportingSettingsProblems<RealTimeEngineException>(parent, QStringLiteral("releasing audio settings"),
                                                           [&] { source.releaseSettings(settings); });
}

// Callers release their settings copy before this and fetch a new one after it, since the system
// behind the old copy is being set up again.
void resetAudioSystem(AudioSettingsSource& source, QWidget* parent)
{
    reportingSettingsProblems<RealTimeEngineException>(parent, QStringLiteral("resetting audio"),
                                                       [&] { source.reinitialiseAudioSystem(); });
}

// Shows a cursor for as long as the object lives. Qt keeps override cursors on a stack, so each
// set needs exactly one restore; the destructor provides it on every way out of the scope, and
// copying is disabled because a copy would restore twice.
class OverrideCursor
{
public:
    explicit OverrideCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
    ~OverrideCursor() { QApplication::restoreOverrideCursor(); }
    OverrideCursor(const OverrideCursor&) = delete;
    OverrideCursor& operator=(const OverrideCursor&) = delete;
};

} // namespace

// ---- Construction and destruction

SettingsDialog::SettingsDialog(QWidget* parent, AudioSettingsSource& audioSource,
                               SettingsSourceInterface<AudioMetersSettings>& metersSource,
                               SettingsSourceInterface<MidiAndSyncSettings>& midiAndSyncSource,
                               SettingsSourceInterface<NetworkSyncSettings>& networkSyncSource,
                               SettingsSourceInterface<FileStreamingSettings>& fileStreamingSource,
                               SettingsSourceInterface<DocumentSwitcherSettings>& documentSwitcherSource,
                               SettingsSourceInterface<StartupActionsSettings>& startupActionsSource,
                               AppearanceSettingsSource& appearanceSource, SettingsDialogEnvironment environment)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      audioSource_(audioSource), metersSource_(metersSource), midiAndSyncSource_(midiAndSyncSource),
      networkSyncSource_(networkSyncSource), fileStreamingSource_(fileStreamingSource),
      documentSwitcherSource_(documentSwitcherSource), startupActionsSource_(startupActionsSource),
      appearanceSource_(appearanceSource), environment_(std::move(environment))
{
    // Kept beside the startup-actions copy because it has its own setter; applyButtonClicked
    // writes the two together.
    showWelcomeScreen_ = isWelcomeScreenEnabled();
    // The one copy that is checked for null throughout, as fetching it can fail with a reported
    // error. The others are used without a check.
    audioCopy_ = fetchAudioSettings(audioSource_, parentWidget());
    metersCopy_ = metersSource_.currentSettings();
    midiAndSyncCopy_ = midiAndSyncSource_.currentSettings();
    networkSyncCopy_ = networkSyncSource_.currentSettings();
    fileStreamingCopy_ = fileStreamingSource_.currentSettings();
    documentSwitcherCopy_ = documentSwitcherSource_.currentSettings();
    startupActionsCopy_ = startupActionsSource_.currentSettings();
    appearanceCopy_ = appearanceSource_.currentSettings();

    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    // Creates all the widgets; everything below works on its results and would meet unset pointers
    // if it ran earlier.
    buildForm();

    pagesTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    pagesTree->setAllColumnsShowFocus(true);
    pagesTree->expandAll();
    // The first page is selected before the signals are connected, so this does not run the
    // page-change slots.
    pagesTree->setCurrentItem(pagesTree->topLevelItem(0));
    pageStack->setCurrentIndex(0);

    // Starts with nothing to apply. Filling the pages below must not set these flags, or OK would
    // apply settings that nobody changed.
    changed_.fill(false);
    applyButton->setEnabled(false);

    for (int t = 0; t < 3; ++t) {
        QTableWidget* table = channelTable(static_cast<ChannelTable>(t));
        // The editors are children of the viewport because they are laid over a cell by its
        // rectangle, which is in viewport coordinates. One pair per table is moved from cell to
        // cell.
        deviceEditors[static_cast<std::size_t>(t)] = new QComboBox(table->viewport());
        channelEditors[static_cast<std::size_t>(t)] = new QComboBox(table->viewport());
        for (QComboBox* editor : {deviceEditors[static_cast<std::size_t>(t)], channelEditors[static_cast<std::size_t>(t)]}) {
            editor->setFrame(false);
            editor->setProperty(audioPortProperty, 0);
            editor->hide();
        }
        // The row count has to be final before setUpDeviceTables, which creates an item for each
        // cell; later code uses those items without checking.
        table->setRowCount(audioTableRows);
    }
    setUpDeviceTables();
    setUpMidiPages();

    helpButton->setIcon(themedIcon(":images/help.png"));
    helpButton->setShortcut(QKeySequence(tr("F1")));

    // Connecting before filling works because Qt emits a combo's activated signal for user choices
    // only, and the audio check boxes and meter trees are filled with their signals blocked.
    connectSignals();
    connectLaterPages();

    populateAudioGeneralPage();
    // Fills the host-API list and also the driver page that belongs to the selected entry, so the
    // size computed below includes its real contents.
    populateDriverTypeComboBox();
    populateAudioMetersPages();
    loadMidiPages();
    loadNetworkSyncPage();
    loadVstLabel();
    loadFileStreamingPage();
    loadDocumentSwitcherPage();
    loadStartupActionsPage();
    loadAppearancePage();
    // Sizing comes last, once the pages hold their texts; the dialog cannot be resized afterwards.
    adjustSize();
    // Takes the larger of the two hints in each direction, so neither the minimum nor the
    // preferred layout is cut.
    setFixedSize(minimumSizeHint().expandedTo(sizeHint()));
}

SettingsDialog::~SettingsDialog()
{
    // Removed first, while the settings copies below still exist.
    delete documentSwitcherAdapter;
    documentSwitcherAdapter = nullptr;
    // Runs however the dialog was closed. Edits that were not applied simply go away with their
    // copies.
    releaseAudioSettings(audioSource_, parentWidget(), audioCopy_);
    metersSource_.releaseSettings(metersCopy_);
    midiAndSyncSource_.releaseSettings(midiAndSyncCopy_);
    networkSyncSource_.releaseSettings(networkSyncCopy_);
    fileStreamingSource_.releaseSettings(fileStreamingCopy_);
    documentSwitcherSource_.releaseSettings(documentSwitcherCopy_);
    startupActionsSource_.releaseSettings(startupActionsCopy_);
    // A flag still set here means that appearance edits were previewed but not applied, since
    // Apply clears it. The preview has to be undone so that the application does not keep a look
    // the user cancelled.
    if (changed_[appearanceChanged])
        appearanceSource_.revertPreview();
    appearanceSource_.releaseSettings(appearanceCopy_);
}

void SettingsDialog::buildForm()
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    pagesTree = new QTreeWidget(this);
    pagesTree->setObjectName(QStringLiteral("pagesTree"));
    pagesTree->setHeaderLabel(QStringLiteral("Pages"));
    pagesTree->setHeaderHidden(true);
    pagesTree->setRootIsDecorated(false);
    pagesTree->setItemsExpandable(false);
    pagesTree->setMaximumWidth(150);
    pageStack = new QStackedWidget(this);
    pageStack->setObjectName(QStringLiteral("pageStack"));
    row->addWidget(pagesTree);
    row->addWidget(pageStack, 1);
    column->addLayout(row, 1);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply |
                                         QDialogButtonBox::Help,
                                     Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    column->addWidget(buttonBox);
    // The buttons belong to the box; only these two are kept, as Apply is switched on and off and
    // Help gets an icon and a shortcut. OK and Cancel are fetched when connecting.
    applyButton = buttonBox->button(QDialogButtonBox::Apply);
    helpButton = buttonBox->button(QDialogButtonBox::Help);

    // The tree numbers its items depth-first, which is the stack's order.
    std::array<QTreeWidgetItem*, pageCount> items{};
    // Creates the tree item and the page widget of each number in the same pass, so that item
    // data, pageNames and stack index all agree.
    for (int page = 0; page < pageCount; ++page) {
        const PageItem& spec = pageItems[page];
        QTreeWidgetItem* item = spec.parent < 0 ? new QTreeWidgetItem(pagesTree)
                                                : new QTreeWidgetItem(items[static_cast<std::size_t>(spec.parent)]);
        item->setText(0, QString::fromLatin1(spec.text));
        // The page number travels with the item; pagesTreeCurrentItemChanged reads it back to
        // choose the stack page.
        item->setData(0, Qt::UserRole, page);
        items[static_cast<std::size_t>(page)] = item;

        QWidget* pageWidget = nullptr;
        // The case numbers are positions in pageItems. Inserting a page means moving them here, in
        // both tables and in pageStackCurrentChanged.
        switch (page) {
        case 0:
            pageWidget = buildAudioGeneralPage();
            break;
        case 1:
            pageWidget = buildAudioDriverPage();
            break;
        // The three channel pages share one builder and differ in their texts and in the member
        // that receives the table.
        case 2:
            pageWidget = buildChannelPage(pageNames[page], QStringLiteral("Audio Input devices and channels:"),
                                          "audioInputDevicesTable", &audioInputDevicesTable);
            break;
        case 3:
            pageWidget = buildChannelPage(pageNames[page], QStringLiteral("Audio Output devices and channels:"),
                                          "audioOutputDevicesTable", &audioOutputDevicesTable);
            break;
        case 4:
            pageWidget = buildChannelPage(pageNames[page], QStringLiteral("Sound File Preview devices and channels:"),
                                          "soundfilePreviewDevicesTable", &soundfilePreviewDevicesTable);
            break;
        case 5:
            pageWidget = buildMetersPage(pageNames[page], QStringLiteral("Meters displayed on Input Meters toolbar:"),
                                         "audioInputMetersTree", &audioInputMetersTree);
            break;
        case 6:
            pageWidget = buildMetersPage(pageNames[page], QStringLiteral("Meters displayed on Output Meters toolbar:"),
                                         "audioOutputMetersTree", &audioOutputMetersTree);
            break;
        case 7:
            pageWidget = buildMidiControlPage();
            break;
        case 8:
            pageWidget = buildMidiOutputPage();
            break;
        case 9:
            pageWidget = buildMidiSyncPage();
            break;
        case 10:
            pageWidget = buildNetworkSyncPage();
            break;
        case 11:
            pageWidget = buildDocumentSwitcherPage();
            break;
        case 12:
            pageWidget = buildVstPage();
            break;
        case 13:
            pageWidget = buildFileStreamingPage();
            break;
        case 14:
            pageWidget = buildStartupActionsPage();
            break;
        // Page 15, the last one.
        default:
            pageWidget = buildAppearancePage();
            break;
        }
        // Added once per number in rising order, so the stack index equals the page number.
        pageStack->addWidget(pageWidget);
    }
}

QWidget* SettingsDialog::buildAudioGeneralPage()
{
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(pageNames[0]));
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("General audio settings"), page);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Sample rate:"), group), 0, 0);
    sampleRateComboBox = makeCombo(group, "sampleRateComboBox");
    // Array order is kept, as the combo index is later used as an index into sampleRateItems.
    for (const SampleRateItem& item : sampleRateItems)
        sampleRateComboBox->addItem(QString::fromLatin1(item.text));
    grid->addWidget(sampleRateComboBox, 0, 1);
    ditherOutputCheckBox = new QCheckBox(QStringLiteral("Dither output"), group);
    ditherOutputCheckBox->setObjectName(QStringLiteral("ditherOutputCheckBox"));
    grid->addWidget(ditherOutputCheckBox, 1, 0, 1, 2);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

QWidget* SettingsDialog::buildAudioDriverPage()
{
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(pageNames[1]));
    auto* layout = new QVBoxLayout(page);
    auto* typeRow = new QHBoxLayout();
    typeRow->addWidget(new QLabel(QStringLiteral("Driver type:"), page));
    driverTypeComboBox = makeCombo(page, "driverTypeComboBox");
    typeRow->addWidget(driverTypeComboBox, 1);
    layout->addLayout(typeRow);
    driversStack = new QStackedWidget(page);
    driversStack->setObjectName(QStringLiteral("driversStack"));
    layout->addWidget(driversStack, 1);
    // Starts hidden; updateDriverPage shows it if the audio copy says that the switch is
    // available.
    winDisableDesktopWindowManagerMmcssSchedulingCheckBox =
        new QCheckBox(QStringLiteral("Disable Desktop Window Manager MMCSS scheduling"), page);
    winDisableDesktopWindowManagerMmcssSchedulingCheckBox->setObjectName(
        QStringLiteral("winDisableDesktopWindowManagerMmcssSchedulingCheckBox"));
    // This platform has no such switch.
    winDisableDesktopWindowManagerMmcssSchedulingCheckBox->hide();
    layout->addWidget(winDisableDesktopWindowManagerMmcssSchedulingCheckBox);

    auto* blank = new QWidget();
    blank->setObjectName(QStringLiteral("blankDriverPage"));
    // Added first, so it gets index 0, the page shown when there are no settings or no host API is
    // selected.
    driversStack->addWidget(blank);

    // ALSA hardware devices (the "Windows Multimedia" slot).
    auto* wmme = new QWidget();
    wmme->setObjectName(QStringLiteral("windowsMultimediaDriverPage"));
    auto* wmmeLayout = new QVBoxLayout(wmme);
    // Builds one group of size, duration, count and total widgets and stores each through the
    // pointer it is given. It serves input and output, so both groups keep the same layout.
    auto bufferGroup = [&](QGroupBox** group, const QString& title, QComboBox** size, const char* sizeName,
                           QLabel** duration, const char* durationName, QComboBox** count, const char* countName,
                           QLabel** total, const char* totalName) {
        *group = new QGroupBox(title, wmme);
        auto* grid = new QGridLayout(*group);
        grid->addWidget(new QLabel(QStringLiteral("Buffer size (sample frames):"), *group), 0, 0);
        *size = makeCombo(*group, sizeName);
        grid->addWidget(*size, 0, 1);
        *duration = makeLatencyLabel(*group, durationName);
        grid->addWidget(*duration, 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("Number of buffers per device:"), *group), 1, 0);
        *count = makeCombo(*group, countName);
        grid->addWidget(*count, 1, 1);
        *total = makeLatencyLabel(*group, totalName);
        grid->addWidget(*total, 1, 2);
        wmmeLayout->addWidget(*group);
    };
    bufferGroup(&wmmeInputGroup, QStringLiteral("ALSA input settings"), &wmmeInputBufferSizeComboBox,
                "wmmeInputBufferSizeComboBox", &wmmeInputBufferDurationLabel, "wmmeInputBufferDurationLabel",
                &wmmeInputBufferCountComboBox, "wmmeInputBufferCountComboBox", &wmmeInputTotalLatencyLabel,
                "wmmeInputTotalLatencyLabel");
    bufferGroup(&wmmeOutputGroup, QStringLiteral("ALSA output settings"), &wmmeOutputBufferSizeComboBox,
                "wmmeOutputBufferSizeComboBox", &wmmeOutputBufferDurationLabel, "wmmeOutputBufferDurationLabel",
                &wmmeOutputBufferCountComboBox, "wmmeOutputBufferCountComboBox", &wmmeOutputTotalLatencyLabel,
                "wmmeOutputTotalLatencyLabel");
    // Updated and connected like a visible check box, so the value in the settings copy is carried
    // along untouched.
    wmmeOverdriveCheckBox = new QCheckBox(QStringLiteral("Overdrive"), wmme);
    wmmeOverdriveCheckBox->setObjectName(QStringLiteral("wmmeOverdriveCheckBox"));
    // ALSA has nothing it could switch; the stored value is kept.
    wmmeOverdriveCheckBox->hide();
    wmmeLayout->addWidget(wmmeOverdriveCheckBox);
    wmmeLayout->addStretch(1);
    driversStack->addWidget(wmme);

    // ALSA's default device (the "DirectSound" slot).
    auto* ds = new QWidget();
    ds->setObjectName(QStringLiteral("directSoundDriverPage"));
    auto* dsLayout = new QVBoxLayout(ds);
    // Like bufferGroup, but with a device combo and no buffer count: the total latency here
    // follows from the buffer size alone.
    auto deviceGroup = [&](QGroupBox** group, const QString& title, QComboBox** device, const char* deviceName,
                           QComboBox** size, const char* sizeName, QLabel** total, const char* totalName) {
        *group = new QGroupBox(title, ds);
        auto* grid = new QGridLayout(*group);
        grid->addWidget(new QLabel(QStringLiteral("Device:"), *group), 0, 0);
        *device = makeCombo(*group, deviceName);
        (*device)->addItem(QStringLiteral("Primary Sound Capture Driver"));
        grid->addWidget(*device, 0, 1, 1, 2);
        grid->addWidget(new QLabel(QStringLiteral("Buffer size (sample frames):"), *group), 1, 0);
        *size = makeCombo(*group, sizeName);
        grid->addWidget(*size, 1, 1);
        *total = makeLatencyLabel(*group, totalName);
        grid->addWidget(*total, 1, 2);
        dsLayout->addWidget(*group);
    };
    deviceGroup(&dsInputGroup, QStringLiteral("ALSA default device input settings"), &dsInputDeviceComboBox,
                "dsInputDeviceComboBox", &dsInputBufferSizeComboBox, "dsInputBufferSizeComboBox",
                &dsInputTotalLatencyLabel, "dsInputTotalLatencyLabel");
    deviceGroup(&dsOutputGroup, QStringLiteral("ALSA default device output settings"), &dsOutputDeviceComboBox,
                "dsOutputDeviceComboBox", &dsOutputBufferSizeComboBox, "dsOutputBufferSizeComboBox",
                &dsOutputTotalLatencyLabel, "dsOutputTotalLatencyLabel");
    dsLayout->addStretch(1);
    driversStack->addWidget(ds);

    // JACK (the "ASIO" slot).
    auto* asio = new QWidget();
    asio->setObjectName(QStringLiteral("asioDriverPage"));
    auto* asioLayout = new QVBoxLayout(asio);
    asioGroup = new QGroupBox(QStringLiteral("JACK settings"), asio);
    auto* asioGrid = new QGridLayout(asioGroup);
    asioGrid->addWidget(new QLabel(QStringLiteral("Device:"), asioGroup), 0, 0);
    asioDeviceComboBox = makeCombo(asioGroup, "asioDeviceComboBox");
    asioDeviceComboBox->addItem(QStringLiteral("Primary Sound Capture Driver"));
    asioGrid->addWidget(asioDeviceComboBox, 0, 1, 1, 2);
    asioGrid->addWidget(new QLabel(QStringLiteral("Buffer size (sample frames):"), asioGroup), 1, 0);
    asioBufferSizeComboBox = makeCombo(asioGroup, "asioBufferSizeComboBox");
    asioGrid->addWidget(asioBufferSizeComboBox, 1, 1);
    asioTotalLatencyLabel = makeLatencyLabel(asioGroup, "asioTotalLatencyLabel");
    asioGrid->addWidget(asioTotalLatencyLabel, 1, 2);
    // A JACK server has no control panel of its own: its sizes belong to
    // whoever started it.
    asioControlPanelButton = new QPushButton(QStringLiteral("Control Panel..."), asioGroup);
    asioControlPanelButton->setObjectName(QStringLiteral("asioControlPanelButton"));
    asioControlPanelButton->hide();
    asioGrid->addWidget(asioControlPanelButton, 2, 0);
    // Hidden together with the button it speaks of, so that the two can be shown or left out as
    // one.
    asioControlPanelNote = new QLabel(
        QStringLiteral("Changes to buffer size settings in the device's control panel will not be shown above until "
                       "the next time Velmora is started, or until audio is reset using the Reset Audio button below."),
        asioGroup);
    asioControlPanelNote->setWordWrap(true);
    asioControlPanelNote->hide();
    asioGrid->addWidget(asioControlPanelNote, 3, 0, 1, 3);
    asioOpenAllChannelsCheckBox = new QCheckBox(QStringLiteral("Open all channels"), asioGroup);
    asioOpenAllChannelsCheckBox->setObjectName(QStringLiteral("asioOpenAllChannelsCheckBox"));
    asioGrid->addWidget(asioOpenAllChannelsCheckBox, 4, 0, 1, 3);
    asioLayout->addWidget(asioGroup);
    // Placed outside the settings group because it acts on the whole audio system and not on the
    // chosen device.
    resetAudioButton = new QPushButton(QStringLiteral("Reset Audio"), asio);
    resetAudioButton->setObjectName(QStringLiteral("resetAudioButton"));
    auto* resetRow = new QHBoxLayout();
    resetRow->addWidget(resetAudioButton);
    resetRow->addStretch(1);
    asioLayout->addLayout(resetRow);
    asioLayout->addStretch(1);
    driversStack->addWidget(asio);

    // Takes the place of the JACK page as long as support is switched off, so its settings cannot
    // be edited before it is enabled.
    auto* enable = new QWidget();
    enable->setObjectName(QStringLiteral("enableAsioDriverPage"));
    auto* enableLayout = new QVBoxLayout(enable);
    auto* enableGroup = new QGroupBox(QStringLiteral("JACK settings"), enable);
    auto* enableGroupLayout = new QVBoxLayout(enableGroup);
    auto* note = new QLabel(
        QStringLiteral("To ensure that Velmora's performance is not adversely affected by an unstable audio server, "
                       "JACK support is not currently enabled. To enable JACK support, click the Enable JACK "
                       "Support button below."),
        enableGroup);
    note->setWordWrap(true);
    enableGroupLayout->addWidget(note);
    enableAsioSupportButton = new QPushButton(QStringLiteral("Enable JACK Support"), enableGroup);
    enableAsioSupportButton->setObjectName(QStringLiteral("enableAsioSupportButton"));
    auto* enableRow = new QHBoxLayout();
    enableRow->addWidget(enableAsioSupportButton);
    enableRow->addStretch(1);
    enableGroupLayout->addLayout(enableRow);
    enableLayout->addWidget(enableGroup);
    enableLayout->addStretch(1);
    driversStack->addWidget(enable);
    // No Core Audio page: no host API of this platform would show it.
    driversStack->setCurrentIndex(blankDriverPage);
    return page;
}

// Builds a page with a caption and a three-column table and returns the table through the
// out-parameter. The twelve rows are provisional: the constructor sets the final count. Header
// item 0 is created here because labelChannelRows clones it for the other rows.
QWidget* SettingsDialog::buildChannelPage(const char* pageName, const QString& label, const char* tableName,
                                          QTableWidget** table)
{
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(pageName));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(label, page));
    *table = new QTableWidget(12, 3, page);
    (*table)->setObjectName(QString::fromLatin1(tableName));
    (*table)->setSelectionMode(QAbstractItemView::SingleSelection);
    (*table)->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("Left"), QStringLiteral("Right")});
    (*table)->setVerticalHeaderItem(0, new QTableWidgetItem());
    layout->addWidget(*table, 1);
    return page;
}

// Builds a page with a caption and a flat one-column tree, returned through the out-parameter. It
// stays empty until populateAudioMetersPages adds the checkable items.
QWidget* SettingsDialog::buildMetersPage(const char* pageName, const QString& label, const char* treeName,
                                         QTreeWidget** tree)
{
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(pageName));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(label, page));
    *tree = new QTreeWidget(page);
    (*tree)->setObjectName(QString::fromLatin1(treeName));
    (*tree)->setColumnCount(1);
    (*tree)->setHeaderLabel(QStringLiteral("1"));
    (*tree)->setHeaderHidden(true);
    (*tree)->setRootIsDecorated(false);
    (*tree)->setItemsExpandable(false);
    layout->addWidget(*tree, 1);
    return page;
}

void SettingsDialog::setUpDeviceTables()
{
    // The row labels are written only when the dialog shows; the header's
    // own hint knows nothing of them yet, so the widest label sets it.
    int widest = 0;
    // One width is found across the three tables, so that their cells start at the same position
    // when the user moves between the pages.
    for (int t = 0; t < 3; ++t)
        widest = std::max(widest, channelTable(static_cast<ChannelTable>(t))->verticalHeader()->sizeHint().width());
    const QFontMetrics labelMetrics(audioInputDevicesTable->verticalHeader()->font());
    // Long labels of the three kinds that labelChannelRows writes; row 127 of the preview table,
    // for example, reads "Ch 255 & 256". Changing the label texts there means changing them here.
    for (const char* label : {"SoundOut", "AuxOut127", "Ch 255 & 256"})
        widest = std::max(widest, labelMetrics.horizontalAdvance(QString::fromLatin1(label)) +
                                      2 * style()->pixelMetric(QStyle::PM_HeaderMargin) + 8);
    for (int t = 0; t < 3; ++t) {
        QTableWidget* table = channelTable(static_cast<ChannelTable>(t));
        // Catches the table's corner button, which would otherwise select all cells.
        for (QAbstractButton* button : table->findChildren<QAbstractButton*>())
            button->setEnabled(false);
        QHeaderView* vertical = table->verticalHeader();
        vertical->setHighlightSections(false);
        vertical->setSectionsClickable(false);
        vertical->setSectionResizeMode(QHeaderView::Fixed);
        // Gives the first header item the common width; its later clones carry the same hint.
        if (QTableWidgetItem* first = table->verticalHeaderItem(0))
            first->setSizeHint(QSize(widest, 10));
        vertical->setMinimumWidth(widest);
        QHeaderView* horizontal = table->horizontalHeader();
        horizontal->setHighlightSections(false);
        horizontal->setSectionsClickable(false);
        horizontal->setSectionResizeMode(QHeaderView::Fixed);
        horizontal->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column = 0; column < table->columnCount(); ++column) {
                // Each cell needs an item of its own, as the fill functions call setText on them
                // directly. Leaving out the editable flag keeps users from typing into cells;
                // changes go through the overlay combos.
                auto* item = new QTableWidgetItem();
                item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
                table->setItem(row, column, item);
            }
        }
    }
}

void SettingsDialog::connectSignals()
{
    connect(pagesTree, &QTreeWidget::currentItemChanged, this, &SettingsDialog::pagesTreeCurrentItemChanged);
    connect(applyButton, &QPushButton::clicked, this, &SettingsDialog::applyButtonClicked);
    // OK and Cancel are connected to their own slots and not through the box's accepted signal,
    // since OK has to apply pending changes before closing.
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &SettingsDialog::okButtonClicked);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &SettingsDialog::cancelButtonClicked);
    connect(helpButton, &QPushButton::clicked, this, &SettingsDialog::vlDisplayF1Help);
    connect(pageStack, &QStackedWidget::currentChanged, this, &SettingsDialog::pageStackCurrentChanged);

    connect(sampleRateComboBox, &QComboBox::activated, this, &SettingsDialog::sampleRateComboBoxActivated);
    connect(ditherOutputCheckBox, &QCheckBox::toggled, this, &SettingsDialog::ditherOutputCheckBoxToggled);
    connect(driverTypeComboBox, &QComboBox::activated, this, &SettingsDialog::driverTypeComboBoxActivated);
    connect(winDisableDesktopWindowManagerMmcssSchedulingCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::winDisableDesktopWindowManagerMmcssSchedulingCheckBoxToggled);
    // Adapts activated, which passes an index, to slots that take the item's text. The buffer
    // sizes and counts are read from that text, so the slots do not depend on the order of the
    // list.
    auto byText = [this](QComboBox* combo, void (SettingsDialog::*slot)(const QString&)) {
        connect(combo, &QComboBox::activated, this, [this, combo, slot](int index) {
            (this->*slot)(combo->itemText(index));
        });
    };
    byText(wmmeInputBufferSizeComboBox, &SettingsDialog::wmmeInputBufferSizeComboBoxActivated);
    byText(wmmeInputBufferCountComboBox, &SettingsDialog::wmmeInputBufferCountComboBoxActivated);
    byText(wmmeOutputBufferSizeComboBox, &SettingsDialog::wmmeOutputBufferSizeComboBoxActivated);
    byText(wmmeOutputBufferCountComboBox, &SettingsDialog::wmmeOutputBufferCountComboBoxActivated);
    connect(wmmeOverdriveCheckBox, &QCheckBox::toggled, this, &SettingsDialog::wmmeOverdriveCheckBoxToggled);
    connect(dsInputDeviceComboBox, &QComboBox::activated, this, &SettingsDialog::dsInputDeviceComboBoxActivated);
    connect(dsOutputDeviceComboBox, &QComboBox::activated, this, &SettingsDialog::dsOutputDeviceComboBoxActivated);
    byText(dsInputBufferSizeComboBox, &SettingsDialog::dsInputBufferSizeComboBoxActivated);
    byText(dsOutputBufferSizeComboBox, &SettingsDialog::dsOutputBufferSizeComboBoxActivated);
    connect(enableAsioSupportButton, &QPushButton::clicked, this, &SettingsDialog::enableAsioSupportButtonClicked);
    connect(asioDeviceComboBox, &QComboBox::activated, this, &SettingsDialog::asioDeviceComboBoxActivated);
    byText(asioBufferSizeComboBox, &SettingsDialog::asioBufferSizeComboBoxActivated);
    connect(asioControlPanelButton, &QPushButton::clicked, this, &SettingsDialog::asioControlPanelButtonClicked);
    connect(asioOpenAllChannelsCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::asioOpenAllChannelsCheckBoxToggled);
    connect(resetAudioButton, &QPushButton::clicked, this, &SettingsDialog::resetAudioButtonClicked);

    connect(audioInputDevicesTable, &QTableWidget::itemSelectionChanged, this,
            &SettingsDialog::audioInputDevicesTableItemSelectionChanged);
    // The editor arrays are indexed by table: 0 for input, 1 for output and 2 for preview, in step
    // with the slots connected here.
    connect(deviceEditors[0], &QComboBox::activated, this, &SettingsDialog::audioInputDevicesComboBoxActivated);
    connect(channelEditors[0], &QComboBox::activated, this, &SettingsDialog::audioInputChannelNumberComboBoxActivated);
    connect(audioOutputDevicesTable, &QTableWidget::itemSelectionChanged, this,
            &SettingsDialog::audioOutputDevicesTableItemSelectionChanged);
    connect(deviceEditors[1], &QComboBox::activated, this, &SettingsDialog::audioOutputDevicesComboBoxActivated);
    connect(channelEditors[1], &QComboBox::activated, this,
            &SettingsDialog::audioOutputChannelNumberComboBoxActivated);
    connect(soundfilePreviewDevicesTable, &QTableWidget::itemSelectionChanged, this,
            &SettingsDialog::soundfilePreviewDevicesTableItemSelectionChanged);
    connect(deviceEditors[2], &QComboBox::activated, this, &SettingsDialog::soundfilePreviewDevicesComboBoxActivated);
    connect(channelEditors[2], &QComboBox::activated, this,
            &SettingsDialog::soundfilePreviewChannelNumberComboBoxActivated);
    // Emitted for any change to an item, not just for its check mark, which is why the trees are
    // filled with signals blocked.
    connect(audioInputMetersTree, &QTreeWidget::itemChanged, this, &SettingsDialog::audioInputMetersItemChanged);
    connect(audioOutputMetersTree, &QTreeWidget::itemChanged, this, &SettingsDialog::audioOutputMetersItemChanged);
}

// The flag decides which copy applyButtonClicked hands over. The enabled Apply button doubles as
// the sign that something is pending, which okButtonClicked relies on, so flags should be set
// through here.
void SettingsDialog::markChanged(ChangedFlag flag)
{
    changed_[flag] = true;
    applyButton->setEnabled(true);
}

// ---- Frame slots

void SettingsDialog::pagesTreeCurrentItemChanged()
{
    // There may be no current item, in which case the page stays. Changing the stack index in turn
    // runs pageStackCurrentChanged, which refreshes the new page.
    if (QTreeWidgetItem* item = pagesTree->currentItem())
        pageStack->setCurrentIndex(item->data(0, Qt::UserRole).toInt());
}

// Refreshes pages whose contents depend on something outside them. It runs only when the index
// really changes, so code that alters the page in view has to refresh it itself.
void SettingsDialog::pageStackCurrentChanged(int index)
{
    switch (index) {
    case 1:
        // The latency texts use the sample rate, which may have been changed on the Audio General
        // page since.
        updateDriverPage();
        break;
    case 2:
    case 3:
    case 4: {
        // Pages 2, 3 and 4 become tables 0, 1 and 2. They are refilled on each visit because
        // another host API brings other devices and pairs.
        const auto table = static_cast<ChannelTable>(index - 2);
        if (audioCopy_)
            populateAudioChannelTable(table);
        else
            clearAudioChannelTable(table);
        break;
    }
    case 7:
        selectFirstMidiRow(midiControlDevicesTable);
        break;
    case 8:
        selectFirstMidiRow(midiOutputDevicesTable);
        break;
    case 12:
        loadVstLabel();
        break;
    case 14:
        loadStartupActionsPage();
        break;
    default:
        break;
    }
}

// Hands over only the groups whose flag is set and clears each flag first. The copies stay in use,
// so the dialog can go on being edited after Apply.
void SettingsDialog::applyButtonClicked()
{
    OverrideCursor cursor(Qt::WaitCursor);
    // Both audio flags stand for the same copy, so one call covers them, and both are cleared to
    // avoid applying it twice.
    if (changed_[audioGeneralChanged] || changed_[audioDriverChanged]) {
        changed_[audioGeneralChanged] = changed_[audioDriverChanged] = false;
        applyAudioSettings(audioSource_, parentWidget(), audioCopy_);
    }
    if (changed_[inputMetersChanged] || changed_[outputMetersChanged]) {
        // Likewise, the input and output meters live in one settings copy.
        changed_[inputMetersChanged] = changed_[outputMetersChanged] = false;
        metersSource_.applySettings(*metersCopy_);
    }
    applyLaterPages();
    if (changed_[startupActionsChanged]) {
        changed_[startupActionsChanged] = false;
        // The welcome-screen setting is written only if the startup actions were applied without
        // an exception.
        reportingSettingsProblems(parentWidget(), QStringLiteral("applying startup actions settings"), [&] {
            startupActionsSource_.applySettings(*startupActionsCopy_);
            setWelcomeScreenEnabled(showWelcomeScreen_);
        });
    }
    if (changed_[appearanceChanged]) {
        // Clearing this flag also tells the destructor that the previewed look is to stay.
        changed_[appearanceChanged] = false;
        reportingSettingsProblems(parentWidget(), QStringLiteral("applying appearance settings"),
                                  [&] { appearanceSource_.applySettings(*appearanceCopy_); });
    }
    // Switched off at the very end, when no group is pending; a following OK then just closes the
    // dialog.
    applyButton->setEnabled(false);
}

void SettingsDialog::okButtonClicked()
{
    // Applies only when there is something pending, so OK after Apply does not apply twice.
    if (applyButton->isEnabled())
        applyButtonClicked();
    accept();
}

void SettingsDialog::cancelButtonClicked()
{
    // Nothing to undo here: the destructor drops the copies and takes back an appearance preview.
    reject();
}

void SettingsDialog::vlDisplayF1Help()
{
    displayHelpTopic("topics/settings.htm");
}

// The common path for appearance edits: change the copy, show the result at once, then mark it.
// The flag does double duty, since it makes Apply commit the edit and the destructor revert the
// preview if that never happens.
void SettingsDialog::editAppearance(const std::function<void(AppearanceSettings&)>& edit)
{
    edit(*appearanceCopy_);
    appearanceSource_.previewSettings(*appearanceCopy_);
    markChanged(appearanceChanged);
}

bool SettingsDialog::event(QEvent* event)
{
    // The icons are made for the current theme, so they are fetched again when the palette
    // changes, for example through an appearance preview. The null checks allow for an event that
    // arrives before the buttons are made.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        if (helpButton)
            helpButton->setIcon(themedIcon(":images/help.png"));
        for (VLToolButton* button : {startupActionsOpenDocumentOpenButton, startupActionsOpenDocumentSetOpenButton})
            if (button)
                button->setIcon(themedIcon(":images/open.png"));
        for (VLToolButton* button : {startupActionsOpenDocumentClearButton, startupActionsOpenDocumentSetClearButton})
            if (button)
                button->setIcon(themedIcon(":images/clear.png"));
    }
    // The event is passed on in any case, so the base class still reacts to the palette change.
    return QDialog::event(event);
}

// Labels are written at each show, so they follow the current endpoint names. They and the row
// sizes are set before the base class handles the event, so the tables appear in their final form.
void SettingsDialog::showEvent(QShowEvent* event)
{
    labelChannelRows();
    sizeDeviceTables();
    QDialog::showEvent(event);
}

// ---- Audio General

void SettingsDialog::populateAudioGeneralPage()
{
    // Clears the choice first: a rate that is not in the list, or missing audio settings, leaves
    // the combo blank instead of showing a wrong rate.
    sampleRateComboBox->setCurrentIndex(-1);
    if (audioCopy_) {
        for (std::size_t i = 0; i < std::size(sampleRateItems); ++i) {
            // An exact comparison, so a stored rate of 48000.0 selects index 3 while 47999.9
            // selects nothing.
            if (sampleRateItems[i].rate == audioCopy_->sampleRate())
                sampleRateComboBox->setCurrentIndex(static_cast<int>(i));
        }
    }
    // Without the blocker setChecked would run the toggled slot while the page is only being
    // filled.
    const QSignalBlocker blocker(ditherOutputCheckBox);
    ditherOutputCheckBox->setChecked(audioCopy_ && audioCopy_->ditherOutput());
}

void SettingsDialog::sampleRateComboBoxActivated(int index)
{
    // Asked before anything is changed, and only while a recording runs.
    if (environment_.isAnyContraptionRecording && environment_.isAnyContraptionRecording()) {
        const auto answer = VLMessageBox::question(
            parentWidget(),
            QStringLiteral("SoundOut or a FileRecorder is currently recording. Changing the sample rate will cause "
                           "recording to stop.\r\nDo you want to change the sample rate?"));
        if (answer != QMessageBox::Yes) {
            // The combo already shows the new choice; refilling from the copy, which still holds
            // the old rate, puts it back. Closing the question counts as a refusal too.
            populateAudioGeneralPage();
            return;
        }
    }
    // The index is checked against the table before the lookup. The driver page's latency texts
    // follow when that page is next shown.
    if (audioCopy_ && index >= 0 && index < static_cast<int>(std::size(sampleRateItems))) {
        audioCopy_->setSampleRate(sampleRateItems[index].rate);
        markChanged(audioGeneralChanged);
    }
}

void SettingsDialog::ditherOutputCheckBoxToggled(bool checked)
{
    // Compares with the copy, so a toggle that brings no difference does not enable Apply.
    if (audioCopy_ && audioCopy_->ditherOutput() != checked) {
        audioCopy_->setDitherOutput(checked);
        markChanged(audioGeneralChanged);
    }
}

// ---- Audio Driver

void SettingsDialog::populateDriverTypeComboBox()
{
    // Rebuilt from the copy; with no audio settings the combo stays empty and the driver page goes
    // blank.
    driverTypeComboBox->clear();
    if (audioCopy_) {
        // Added in host-API order, so the combo index can be used directly as the argument of
        // setSelectedHostApi. The internal name is kept as item data.
        for (int32_t i = 0; i < audioCopy_->countHostApis(); ++i) {
            HostApiSpecificAudioSettings* host = audioCopy_->hostApiSettings(i);
            driverTypeComboBox->addItem(qs(host->hostApiDisplayName()), qs(host->hostApiName()));
        }
        driverTypeComboBox->setCurrentIndex(audioCopy_->selectedHostApi());
    }
    updateDriverPage();
}

// Shows the page that fits the selected host API and fills it from the settings copy. It only
// reads the copy and marks nothing, so it can be called whenever the driver, the rate or the whole
// copy has changed.
void SettingsDialog::updateDriverPage()
{
    // Goes to the blank page first, so that each early return below leaves that page showing and
    // not an outdated one.
    driversStack->setCurrentIndex(blankDriverPage);
    if (!audioCopy_)
        return;
    {
        // Filling the check box must not count as a user's edit.
        const QSignalBlocker blocker(winDisableDesktopWindowManagerMmcssSchedulingCheckBox);
        winDisableDesktopWindowManagerMmcssSchedulingCheckBox->setVisible(audioCopy_->dwmMmcssSwitchAvailable());
        if (audioCopy_->dwmMmcssSwitchAvailable())
            winDisableDesktopWindowManagerMmcssSchedulingCheckBox->setChecked(audioCopy_->disableDwmMmcssScheduling());
    }
    // Null while no host API is selected, the state that driverTypeComboBoxActivated stores as -1.
    HostApiSpecificAudioSettings* host = audioCopy_->selectedHostApiSettings();
    if (!host)
        return;
    const double rate = audioCopy_->sampleRate();
    // The page is chosen by the settings object's actual type and not by its position in the list,
    // so a host API that is left out of the list does not shift the pages.
    if (auto* wmme = dynamic_cast<WindowsMultimediaAudioSettings*>(host)) {
        fillIntegerComboBox(wmme->inputBufferSizes(), wmmeInputBufferSizeComboBox, wmme->inputBufferSize());
        fillIntegerComboBox(wmme->inputBufferCounts(), wmmeInputBufferCountComboBox, wmme->inputBufferCount());
        wmmeInputBufferDurationLabel->setText(latencyText(wmme->inputBufferSize(), rate));
        // Total latency is buffer size times buffer count: 4 buffers of 1024 frames make 4096
        // frames, shown at 48 kHz as "(85.3 ms @ 48 kHz)", against 21.3 ms for one buffer.
        wmmeInputTotalLatencyLabel->setText(latencyText(wmme->inputBufferSize() * wmme->inputBufferCount(), rate));
        fillIntegerComboBox(wmme->outputBufferSizes(), wmmeOutputBufferSizeComboBox, wmme->outputBufferSize());
        fillIntegerComboBox(wmme->outputBufferCounts(), wmmeOutputBufferCountComboBox, wmme->outputBufferCount());
        wmmeOutputBufferDurationLabel->setText(latencyText(wmme->outputBufferSize(), rate));
        wmmeOutputTotalLatencyLabel->setText(latencyText(wmme->outputBufferSize() * wmme->outputBufferCount(), rate));
        const QSignalBlocker blocker(wmmeOverdriveCheckBox);
        wmmeOverdriveCheckBox->setChecked(wmme->overdrive());
        driversStack->setCurrentIndex(windowsMultimediaDriverPage);
    } else if (auto* ds = dynamic_cast<DirectSoundAudioSettings*>(host)) {
        // Fills the device, size and latency widgets of one direction. It captures the sample rate
        // and takes the device name as a function, so that input and output can share it.
        auto fill = [rate](QComboBox* deviceCombo, QComboBox* sizeCombo, QLabel* label, int count,
                           const std::function<std::string(int)>& name, int selected,
                           const std::vector<int32_t>& sizes, int size) {
            deviceCombo->clear();
            // With no devices a single "(None)" is shown and the size and latency are cleared. The
            // device slots check the count too, so choosing that entry does nothing.
            if (count == 0) {
                deviceCombo->addItem(QStringLiteral("(None)"));
                deviceCombo->setCurrentIndex(0);
                sizeCombo->clear();
                label->clear();
                return;
            }
            for (int i = 0; i < count; ++i)
                deviceCombo->addItem(qs(name(i)));
            deviceCombo->setCurrentIndex(selected);
            fillIntegerComboBox(sizes, sizeCombo, size);
            label->setText(latencyText(size, rate));
        };
        fill(dsInputDeviceComboBox, dsInputBufferSizeComboBox, dsInputTotalLatencyLabel, ds->countInputDevices(),
             [ds](int i) { return ds->listedInputDeviceName(i); }, ds->selectedInputDevice(), ds->inputBufferSizes(),
             ds->inputBufferSize());
        fill(dsOutputDeviceComboBox, dsOutputBufferSizeComboBox, dsOutputTotalLatencyLabel, ds->countOutputDevices(),
             [ds](int i) { return ds->listedOutputDeviceName(i); }, ds->selectedOutputDevice(),
             ds->outputBufferSizes(), ds->outputBufferSize());
        driversStack->setCurrentIndex(directSoundDriverPage);
    } else if (auto* asio = dynamic_cast<AsioAudioSettings*>(host)) {
        // A missing environment function counts as disabled. The JACK settings are then not read,
        // and the page offering to enable support is shown instead.
        if (!(environment_.isAsioSupportEnabled && environment_.isAsioSupportEnabled())) {
            driversStack->setCurrentIndex(enableAsioDriverPage);
            return;
        }
        asioDeviceComboBox->clear();
        if (asio->countDevices() == 0) {
            asioDeviceComboBox->addItem(QStringLiteral("(None)"));
            asioDeviceComboBox->setCurrentIndex(0);
            asioBufferSizeComboBox->clear();
            asioTotalLatencyLabel->clear();
        } else {
            for (int i = 0; i < asio->countDevices(); ++i)
                asioDeviceComboBox->addItem(qs(asio->deviceName(i)));
            // Selected after the items are added, since an index can be set only once its item
            // exists.
            asioDeviceComboBox->setCurrentIndex(asio->selectedDevice());
            fillIntegerComboBox(asio->bufferSizes(), asioBufferSizeComboBox, asio->bufferSize());
            asioTotalLatencyLabel->setText(latencyText(asio->bufferSize(), rate));
        }
        const QSignalBlocker blocker(asioOpenAllChannelsCheckBox);
        asioOpenAllChannelsCheckBox->setChecked(asio->openAllChannels());
        driversStack->setCurrentIndex(asioDriverPage);
    }
}

void SettingsDialog::driverTypeComboBoxActivated(int index)
{
    if (!audioCopy_) {
        driversStack->setCurrentIndex(blankDriverPage);
        return;
    }
    // Choosing the same driver again is no edit and leaves Apply as it was.
    if (index == audioCopy_->selectedHostApi())
        return;
    // A negative combo index is stored as -1, the value for no host API.
    audioCopy_->setSelectedHostApi(index < 0 ? -1 : index);
    // Needed because the page stack does not change here. The channel tables catch up when their
    // pages are next opened.
    updateDriverPage();
    markChanged(audioDriverChanged);
}

void SettingsDialog::winDisableDesktopWindowManagerMmcssSchedulingCheckBoxToggled(bool checked)
{
    // The copy is compared first, so only a real difference enables Apply.
    if (audioCopy_ && audioCopy_->disableDwmMmcssScheduling() != checked) {
        audioCopy_->setDisableDwmMmcssScheduling(checked);
        markChanged(audioDriverChanged);
    }
}

namespace {

// Gives the selected host API's settings as T, or null if there is no copy, no selection or a host
// API of another type. The slots below rely on it to ignore signals from a page that does not
// match the selected driver.
template <class T>
T* selectedAs(AudioSettings* copy)
{
    return copy ? dynamic_cast<T*>(copy->selectedHostApiSettings()) : nullptr;
}

} // namespace

void SettingsDialog::wmmeInputBufferSizeComboBoxActivated(const QString& text)
{
    auto* wmme = selectedAs<WindowsMultimediaAudioSettings>(audioCopy_);
    int32_t value = 0;
    // Three reasons to do nothing: another driver is selected, the text is not a number, or the
    // value is already set. The last one keeps Apply from being enabled for nothing.
    if (!wmme || !readInteger(text, value) || value == wmme->inputBufferSize())
        return;
    wmme->setInputBufferSize(value);
    wmmeInputBufferDurationLabel->setText(latencyText(value, audioCopy_->sampleRate()));
    // The size enters both figures, so both labels are rewritten. Going from 512 to 1024 frames
    // with 4 buffers takes the total from 2048 to 4096 frames.
    wmmeInputTotalLatencyLabel->setText(latencyText(value * wmme->inputBufferCount(), audioCopy_->sampleRate()));
    markChanged(audioDriverChanged);
}

void SettingsDialog::wmmeInputBufferCountComboBoxActivated(const QString& text)
{
    auto* wmme = selectedAs<WindowsMultimediaAudioSettings>(audioCopy_);
    int32_t value = 0;
    if (!wmme || !readInteger(text, value) || value == wmme->inputBufferCount())
        return;
    wmme->setInputBufferCount(value);
    // Only the total depends on the count; the duration of one buffer stays as it is.
    wmmeInputTotalLatencyLabel->setText(latencyText(wmme->inputBufferSize() * value, audioCopy_->sampleRate()));
    markChanged(audioDriverChanged);
}

void SettingsDialog::wmmeOutputBufferSizeComboBoxActivated(const QString& text)
{
    auto* wmme = selectedAs<WindowsMultimediaAudioSettings>(audioCopy_);
    int32_t value = 0;
    if (!wmme || !readInteger(text, value) || value == wmme->outputBufferSize())
        return;
    // Stored before the labels are written; the total below combines the new size with the buffer
    // count still in the copy.
    wmme->setOutputBufferSize(value);
    wmmeOutputBufferDurationLabel->setText(latencyText(value, audioCopy_->sampleRate()));
    wmmeOutputTotalLatencyLabel->setText(latencyText(value * wmme->outputBufferCount(), audioCopy_->sampleRate()));
    markChanged(audioDriverChanged);
}

void SettingsDialog::wmmeOutputBufferCountComboBoxActivated(const QString& text)
{
    auto* wmme = selectedAs<WindowsMultimediaAudioSettings>(audioCopy_);
    int32_t value = 0;
    if (!wmme || !readInteger(text, value) || value == wmme->outputBufferCount())
        return;
    wmme->setOutputBufferCount(value);
    // Uses the size in the copy and the new count: 512 frames times 3 buffers gives 1536 frames,
    // or 34.8 ms at 44.1 kHz.
    wmmeOutputTotalLatencyLabel->setText(latencyText(wmme->outputBufferSize() * value, audioCopy_->sampleRate()));
    markChanged(audioDriverChanged);
}

void SettingsDialog::wmmeOverdriveCheckBoxToggled(bool checked)
{
    auto* wmme = selectedAs<WindowsMultimediaAudioSettings>(audioCopy_);
    // The check box is hidden by the page builder, so its state normally just mirrors the copy,
    // and the comparison stops an echo of the same value.
    if (wmme && wmme->overdrive() != checked) {
        wmme->setOverdrive(checked);
        markChanged(audioDriverChanged);
    }
}

void SettingsDialog::dsInputDeviceComboBoxActivated(int index)
{
    auto* ds = selectedAs<DirectSoundAudioSettings>(audioCopy_);
    // With no devices the combo holds only "(None)", whose index 0 must not be taken for the first
    // device.
    if (!ds || ds->countInputDevices() == 0)
        return;
    if (index != ds->selectedInputDevice()) {
        ds->selectInputDevice(index);
        // The sizes on offer belong to the device, so the list and the latency are read again
        // after the switch.
        fillIntegerComboBox(ds->inputBufferSizes(), dsInputBufferSizeComboBox, ds->inputBufferSize());
        dsInputTotalLatencyLabel->setText(latencyText(ds->inputBufferSize(), audioCopy_->sampleRate()));
    }
    // Choosing the same input device again counts as an edit.
    markChanged(audioDriverChanged);
}

void SettingsDialog::dsOutputDeviceComboBoxActivated(int index)
{
    auto* ds = selectedAs<DirectSoundAudioSettings>(audioCopy_);
    // Unlike the input side, choosing the device already selected ends here and is not marked as
    // an edit.
    if (!ds || ds->countOutputDevices() == 0 || index == ds->selectedOutputDevice())
        return;
    ds->selectOutputDevice(index);
    // Reads the size back from the settings, as the newly selected device may have its own list
    // and size.
    fillIntegerComboBox(ds->outputBufferSizes(), dsOutputBufferSizeComboBox, ds->outputBufferSize());
    dsOutputTotalLatencyLabel->setText(latencyText(ds->outputBufferSize(), audioCopy_->sampleRate()));
    markChanged(audioDriverChanged);
}

void SettingsDialog::dsInputBufferSizeComboBoxActivated(const QString& text)
{
    auto* ds = selectedAs<DirectSoundAudioSettings>(audioCopy_);
    int32_t value = 0;
    if (!ds || !readInteger(text, value) || value == ds->inputBufferSize())
        return;
    ds->setInputBufferSize(value);
    // There is no buffer count for this driver, so the buffer size alone gives the latency.
    dsInputTotalLatencyLabel->setText(latencyText(value, audioCopy_->sampleRate()));
    markChanged(audioDriverChanged);
}

void SettingsDialog::dsOutputBufferSizeComboBoxActivated(const QString& text)
{
    auto* ds = selectedAs<DirectSoundAudioSettings>(audioCopy_);
    int32_t value = 0;
    if (!ds || !readInteger(text, value) || value == ds->outputBufferSize())
        return;
    ds->setOutputBufferSize(value);
    dsOutputTotalLatencyLabel->setText(latencyText(value, audioCopy_->sampleRate()));
    markChanged(audioDriverChanged);
}

void SettingsDialog::asioDeviceComboBoxActivated(int index)
{
    auto* asio = selectedAs<AsioAudioSettings>(audioCopy_);
    // Index 0 of an empty device list is the "(None)" entry, and the device already selected needs
    // no work; both end here.
    if (!asio || asio->countDevices() == 0 || index == asio->selectedDevice())
        return;
    asio->selectDevice(index);
    // Selecting comes first, since the sizes and the current size are then those of the new
    // device.
    fillIntegerComboBox(asio->bufferSizes(), asioBufferSizeComboBox, asio->bufferSize());
    asioTotalLatencyLabel->setText(latencyText(asio->bufferSize(), audioCopy_->sampleRate()));
    markChanged(audioDriverChanged);
}

void SettingsDialog::asioBufferSizeComboBoxActivated(const QString& text)
{
    auto* asio = selectedAs<AsioAudioSettings>(audioCopy_);
    int32_t value = 0;
    if (!asio || !readInteger(text, value) || value == asio->bufferSize())
        return;
    asio->setBufferSize(value);
    // The label is updated from the value just stored; the device list is unaffected and stays as
    // it is.
    asioTotalLatencyLabel->setText(latencyText(value, audioCopy_->sampleRate()));
    markChanged(audioDriverChanged);
}

void SettingsDialog::asioControlPanelButtonClicked()
{
    // Hidden: a JACK server has no panel to open.
}

void SettingsDialog::asioOpenAllChannelsCheckBoxToggled(bool checked)
{
    auto* asio = selectedAs<AsioAudioSettings>(audioCopy_);
    // Also false when another host API is selected, since selectedAs then returns null.
    if (asio && asio->openAllChannels() != checked) {
        asio->setOpenAllChannels(checked);
        markChanged(audioDriverChanged);
    }
}

// Swaps the audio copy for a new one around a change to the audio system, either the enabling
// wizard or a reset. Only the chosen host API and the dither setting are carried over; other audio
// edits that were not applied go with the old copy.
void SettingsDialog::replaceAudioCopy(bool selectAsio, bool wizardSucceeded)
{
    // Remembered because the old pointer is cleared below; with no earlier copy there is nothing
    // to carry over, and the new one keeps its own values.
    const bool hadCopy = audioCopy_ != nullptr;
    int32_t hostApi = -1;
    bool dither = false;
    if (audioCopy_) {
        hostApi = audioCopy_->selectedHostApi();
        dither = audioCopy_->ditherOutput();
        // The old copy is given back before the audio system changes, and the pointer is cleared
        // at once so that nothing can use it in between, even if the new fetch fails.
        releaseAudioSettings(audioSource_, parentWidget(), audioCopy_);
        audioCopy_ = nullptr;
    }
    // On the wizard path the passed wizardSucceeded is overwritten with the wizard's answer; a
    // missing wizard function counts as failure.
    if (selectAsio)
        wizardSucceeded = environment_.enableAsioWizard && environment_.enableAsioWizard(parentWidget());
    else
        resetAudioSystem(audioSource_, parentWidget());
    // May be null again, in which case the driver list below is emptied and the blank page shown.
    audioCopy_ = fetchAudioSettings(audioSource_, parentWidget());
    if (audioCopy_) {
        // The new entry is selected only if the list reaches that far, which takes at least three
        // host APIs. Otherwise the earlier selection is restored, or -1 if its index is no longer
        // in range.
        if (selectAsio && wizardSucceeded && audioCopy_->countHostApis() > asioSlot)
            audioCopy_->setSelectedHostApi(asioSlot);
        else if (hadCopy)
            audioCopy_->setSelectedHostApi(hostApi >= 0 && hostApi < audioCopy_->countHostApis() ? hostApi : -1);
        if (hadCopy)
            audioCopy_->setDitherOutput(dither);
    }
    // Refills the combo and the driver page from the new copy, since the widgets still show the
    // old one.
    populateDriverTypeComboBox();
}

void SettingsDialog::enableAsioSupportButtonClicked()
{
    // The second argument has no effect here, as the wizard's result replaces it.
    replaceAudioCopy(true, false);
}

void SettingsDialog::resetAudioButtonClicked()
{
    // Resetting can take a while, so the wait cursor stays up until the new settings are on
    // screen.
    OverrideCursor cursor(Qt::WaitCursor);
    replaceAudioCopy(false, false);
}

// ---- Channel tables

QTableWidget* SettingsDialog::channelTable(ChannelTable table) const
{
    // The enumerators are listed without a default label, so a compiler can warn when a new one is
    // added; the preview table is returned after the switch.
    switch (table) {
    case inputTable:
        return audioInputDevicesTable;
    case outputTable:
        return audioOutputDevicesTable;
    case previewTable:
        break;
    }
    return soundfilePreviewDevicesTable;
}

// Returns a reference into the settings object, so whatever is assigned to the pair changes the
// dialog's copy directly. The caller must keep row within the table.
AudioChannelPair& SettingsDialog::pairOf(HostApiSpecificAudioSettings& settings, ChannelTable table, int row) const
{
    switch (table) {
    case inputTable:
        return settings.inputPair(row);
    case outputTable:
        return settings.outputPair(row);
    case previewTable:
        break;
    }
    return settings.previewPair(row);
}

// The preview plays through output devices, so just the input table asks for the inputs. The name
// and channel lookups below make the same split and must stay in step.
int SettingsDialog::deviceCountOf(const HostApiSpecificAudioSettings& settings, ChannelTable table) const
{
    return table == inputTable ? settings.inputDeviceCount() : settings.outputDeviceCount();
}

// The device number must be below deviceCountOf for the same table; showAudioChannelPair checks
// that before it asks.
QString SettingsDialog::deviceNameOf(const HostApiSpecificAudioSettings& settings, ChannelTable table,
                                     int device) const
{
    return qs(table == inputTable ? settings.inputDeviceName(device) : settings.outputDeviceName(device));
}

// Used both to fill the channel list and to keep the automatic choice of channels within the
// device.
int SettingsDialog::channelCountOf(const HostApiSpecificAudioSettings& settings, ChannelTable table, int device) const
{
    return table == inputTable ? settings.inputDeviceChannelCount(device) : settings.outputDeviceChannelCount(device);
}

// Writes one stored pair into its table row. It reads the copy only, so it can run after any
// change to the pair.
void SettingsDialog::showAudioChannelPair(HostApiSpecificAudioSettings& settings, ChannelTable table, int row)
{
    QTableWidget* widget = channelTable(table);
    const AudioChannelPair& pair = pairOf(settings, table, row);
    // A stored pair may name a device the host API no longer offers.
    if (pair.device < 0 || pair.device >= deviceCountOf(settings, table)) {
        // The channels are left blank as well, but the pair itself is not altered, so just showing
        // the page loses no stored choice.
        widget->item(row, 0)->setText(QStringLiteral("(None)"));
        widget->item(row, 1)->setText(QString());
        widget->item(row, 2)->setText(QString());
        return;
    }
    widget->item(row, 0)->setText(deviceNameOf(settings, table, pair.device));
    // Channels are counted from 0 in the settings and from 1 on screen: a stored 2 is shown as
    // "3".
    widget->item(row, 1)->setText(QString::number(pair.leftChannel + 1));
    widget->item(row, 2)->setText(QString::number(pair.rightChannel + 1));
}

// Refills all rows and the device list for the selected host API. With no settings it falls back
// to clearAudioChannelTable, so callers may use it in either case.
void SettingsDialog::populateAudioChannelTable(ChannelTable table)
{
    HostApiSpecificAudioSettings* settings = audioCopy_ ? audioCopy_->selectedHostApiSettings() : nullptr;
    if (!settings) {
        clearAudioChannelTable(table);
        return;
    }
    QTableWidget* widget = channelTable(table);
    for (int row = 0; row < widget->rowCount(); ++row)
        showAudioChannelPair(*settings, table, row);
    QComboBox* devices = deviceEditors[table];
    devices->clear();
    // "(None)" takes index 0, so device d sits at index d + 1. showAudioChannelEditor and
    // applyAudioDeviceChoice both count on this shift.
    devices->addItem(QStringLiteral("(None)"));
    for (int device = 0; device < deviceCountOf(*settings, table); ++device)
        devices->addItem(deviceNameOf(*settings, table, device));
    // The selection is dropped and set again so that the selection signal fires and the device
    // editor is placed over the first cell. The device list has to be ready by then, so this comes
    // last.
    widget->clearSelection();
    widget->setCurrentCell(0, 0);
    widget->item(0, 0)->setSelected(true);
}

// The state without audio settings: all rows read "(None)" and the editor offers nothing else.
void SettingsDialog::clearAudioChannelTable(ChannelTable table)
{
    QTableWidget* widget = channelTable(table);
    for (int row = 0; row < widget->rowCount(); ++row) {
        widget->item(row, 0)->setText(QStringLiteral("(None)"));
        widget->item(row, 1)->setText(QString());
        widget->item(row, 2)->setText(QString());
    }
    QComboBox* devices = deviceEditors[table];
    devices->clear();
    devices->addItem(QStringLiteral("(None)"));
    // The first cell is selected as in the filled table. Its editor opens on "(None)", and
    // applyAudioDeviceChoice ignores a choice as long as there are no settings.
    widget->clearSelection();
    widget->setCurrentCell(0, 0);
    widget->item(0, 0)->setSelected(true);
}

// Places the right combo over the selected cell: the channel combo for the Left and Right columns,
// the device combo otherwise. Before showing it, it stores the cell in the combo's property, which
// is how the activated slots know what to change.
void SettingsDialog::showAudioChannelEditor(ChannelTable table)
{
    QTableWidget* widget = channelTable(table);
    const QList<QTableWidgetItem*> selected = widget->selectedItems();
    // Happens while clearSelection runs; a new selection follows and places the editor.
    if (selected.isEmpty())
        return;
    const int row = selected.first()->row();
    const int column = selected.first()->column();
    QComboBox* devices = deviceEditors[table];
    QComboBox* channels = channelEditors[table];
    HostApiSpecificAudioSettings* settings = audioCopy_ ? audioCopy_->selectedHostApiSettings() : nullptr;
    // The cell's rectangle in viewport coordinates, which is also what the editors, as children of
    // the viewport, are positioned in.
    const QRect cell = widget->visualItemRect(selected.first());
    if (column == 1 || column == 2) {
        devices->hide();
        const AudioChannelPair* pair = settings ? &pairOf(*settings, table, row) : nullptr;
        // A row without a usable device has no channels to choose from, so no editor is shown for
        // its channel cells.
        if (!pair || pair->device < 0 || pair->device >= deviceCountOf(*settings, table)) {
            channels->hide();
            return;
        }
        // Rebuilt on each selection, since the channel names depend on this row's device; the list
        // is then measured again for its width.
        channels->clear();
        for (int channel = 0; channel < channelCountOf(*settings, table, pair->device); ++channel)
            channels->addItem(qs(table == inputTable ? settings->inputChannelName(pair->device, channel)
                                                     : settings->outputChannelName(pair->device, channel)));
        widenPopup(channels);
        // Packs the cell: row 5 is stored as 5 from column 1 and as 0x8005 from column 2. It is
        // set before the combo becomes usable.
        channels->setProperty(audioPortProperty, column == 2 ? (row | rightChannelBit) : row);
        // Items are in channel order, so the stored channel, counted from 0, is also the item
        // index.
        channels->setCurrentIndex(column == 2 ? pair->rightChannel : pair->leftChannel);
        channels->setGeometry(cell);
        channels->show();
        channels->setFocus();
        return;
    }
    channels->hide();
    widenPopup(devices);
    // The device combo needs the row only, so no side bit is added.
    devices->setProperty(audioPortProperty, row);
    const int device = settings ? pairOf(*settings, table, row).device : -1;
    // Device -1 gives index 0, "(None)", and device 1 gives index 2. A stored device that is no
    // longer offered would land past the end and falls back to "(None)" as well.
    devices->setCurrentIndex(device + 1 < devices->count() ? device + 1 : 0);
    devices->setGeometry(cell);
    devices->show();
    devices->setFocus();
}

// Stores the device chosen for the row that the editor is over and proposes channels for it. Index
// 0 means no device; any other index is the device number plus one.
void SettingsDialog::applyAudioDeviceChoice(ChannelTable table, int index)
{
    HostApiSpecificAudioSettings* settings = audioCopy_ ? audioCopy_->selectedHostApiSettings() : nullptr;
    if (!settings)
        return;
    const int row = deviceEditors[table]->property(audioPortProperty).toInt();
    AudioChannelPair& pair = pairOf(*settings, table, row);
    // The same device was chosen again, so the channels the user may have set by hand are kept.
    if (index == pair.device + 1)
        return;
    // "(None)" stores -1 and leaves the channel numbers alone, as they are not shown without a
    // device.
    pair.device = index - 1;
    if (index > 0) {
        int left = 0;
        // Looks upwards for the nearest row on the same device and carries on after its right
        // channel. On a four-channel device, with row 0 on channels 0 and 1, row 1 gets 2 and 3.
        for (int above = row - 1; above >= 0; --above) {
            const AudioChannelPair& other = pairOf(*settings, table, above);
            if (other.device == pair.device) {
                left = other.rightChannel + 1;
                break;
            }
        }
        const int channelCount = channelCountOf(*settings, table, pair.device);
        // With all channels used up it starts over: a third row on that device would begin at 4,
        // which is not below 4, and so gets 0 and 1 again.
        if (left >= channelCount)
            left = 0;
        pair.leftChannel = left;
        // Never past the device's last channel: a last odd channel goes to
        // both sides, as in the default pairs.
        pair.rightChannel = left + 1 < channelCount ? left + 1 : left;
    }
    // The table cells are rewritten from the pair, since the device, left and right texts may all
    // have changed.
    showAudioChannelPair(*settings, table, row);
    markChanged(audioDriverChanged);
}

// Stores the channel chosen in the overlay combo. The property says which cell is meant: 0x8003
// gives row 3 and the right side, a plain 3 the left side of the same row.
void SettingsDialog::applyAudioChannelChoice(ChannelTable table, int index)
{
    HostApiSpecificAudioSettings* settings = audioCopy_ ? audioCopy_->selectedHostApiSettings() : nullptr;
    if (!settings || index < 0)
        return;
    const int value = channelEditors[table]->property(audioPortProperty).toInt();
    const int row = value & ~rightChannelBit;
    AudioChannelPair& pair = pairOf(*settings, table, row);
    const bool right = (value & rightChannelBit) != 0;
    // A reference to the chosen side, so the comparison and the assignment below work on the
    // stored pair itself.
    int32_t& channel = right ? pair.rightChannel : pair.leftChannel;
    if (channel == index)
        return;
    channel = index;
    // Only this one cell changes, so it is written directly, again counting from 1.
    channelTable(table)->item(row, right ? 2 : 1)->setText(QString::number(index + 1));
    markChanged(audioDriverChanged);
}

void SettingsDialog::audioInputDevicesTableItemSelectionChanged()
{
    // This slot and the ones after it only supply the table; the work is shared, so a change to
    // the behaviour belongs in the common functions above.
    showAudioChannelEditor(inputTable);
}
void SettingsDialog::audioInputDevicesComboBoxActivated(int index)
{
    applyAudioDeviceChoice(inputTable, index);
}
void SettingsDialog::audioInputChannelNumberComboBoxActivated(int index)
{
    applyAudioChannelChoice(inputTable, index);
}
void SettingsDialog::audioOutputDevicesTableItemSelectionChanged()
{
    showAudioChannelEditor(outputTable);
}
void SettingsDialog::audioOutputDevicesComboBoxActivated(int index)
{
    applyAudioDeviceChoice(outputTable, index);
}
void SettingsDialog::audioOutputChannelNumberComboBoxActivated(int index)
{
    applyAudioChannelChoice(outputTable, index);
}
void SettingsDialog::soundfilePreviewDevicesTableItemSelectionChanged()
{
    showAudioChannelEditor(previewTable);
}
void SettingsDialog::soundfilePreviewDevicesComboBoxActivated(int index)
{
    applyAudioDeviceChoice(previewTable, index);
}
void SettingsDialog::soundfilePreviewChannelNumberComboBoxActivated(int index)
{
    applyAudioChannelChoice(previewTable, index);
}

void SettingsDialog::labelChannelRows()
{
    VLIOPool* pool = environment_.ioPool ? environment_.ioPool() : nullptr;
    // Labels one table's rows, the first by its own name and the rest by prefix and number, such
    // as "AuxIn1" for row 1. The input flag decides which side of the pool is asked for the
    // endpoint.
    auto label = [pool](QTableWidget* table, const QString& first, const QString& prefix, bool input) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (!table->verticalHeaderItem(row))
                table->setVerticalHeaderItem(row, table->verticalHeaderItem(0)->clone());
            QTableWidgetItem* header = table->verticalHeaderItem(row);
            const QString text = row == 0 ? first : prefix + QString::number(row);
            header->setText(text);
            // The label is already written at this point; without a pool only the tool tip is left
            // out.
            if (!pool)
                continue;
            // Row 0 is the main input or output and row n is auxiliary n, so the row number is
            // passed on unchanged. A row without an endpoint keeps just its label.
            SignalProcessor* endpoint = nullptr;
            if (row == 0)
                endpoint = input ? pool->soundIn() : pool->soundOut();
            else
                endpoint = input ? pool->auxIn(row) : pool->auxOut(row);
            if (!endpoint)
                continue;
            // A tool tip is worth showing only where the user's name differs from the standard
            // label; it then gives that name and the type.
            const QString name = qs(endpoint->name());
            // Names are the user's own text: one that looks like markup is
            // shown as typed.
            if (name != text)
                header->setToolTip(plainToolTip(name + QStringLiteral(" (") + qs(endpoint->typeName()) +
                                                QStringLiteral(")")));
        }
    };
    label(audioInputDevicesTable, QStringLiteral("SoundIn"), QStringLiteral("AuxIn"), true);
    label(audioOutputDevicesTable, QStringLiteral("SoundOut"), QStringLiteral("AuxOut"), false);
    for (int row = 0; row < soundfilePreviewDevicesTable->rowCount(); ++row) {
        if (!soundfilePreviewDevicesTable->verticalHeaderItem(row))
            soundfilePreviewDevicesTable->setVerticalHeaderItem(
                row, soundfilePreviewDevicesTable->verticalHeaderItem(0)->clone());
        // Each row stands for two consecutive channels, counted from 1: row 0 is "Ch 1 & 2" and
        // row 3 is "Ch 7 & 8".
        soundfilePreviewDevicesTable->verticalHeaderItem(row)->setText(
            QStringLiteral("Ch %1 & %2").arg(2 * row + 1).arg(2 * row + 2));
    }
}

void SettingsDialog::sizeDeviceTables()
{
    QStyle* style = audioInputDevicesTable->style();
    const QFontMetrics metrics(audioInputDevicesTable->font());
    // A row has to hold the combo that is laid over its cell, so the text height is enlarged by
    // the combo's frame and focus margins; the header's height is the lower limit.
    const int rowHeight =
        std::max(metrics.lineSpacing() + 2 * style->pixelMetric(QStyle::PM_ComboBoxFrameWidth) +
                     style->pixelMetric(QStyle::PM_FocusFrameHMargin),
                 audioInputDevicesTable->horizontalHeader()->sizeHint().height());
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // Both channel columns get the width of the wider caption plus frame and button margins, and
    // the device column takes what remains.
    const int channelWidth =
        std::max(metrics.horizontalAdvance(QStringLiteral("Left")), metrics.horizontalAdvance(QStringLiteral("Right"))) +
        2 * (frame + style->pixelMetric(QStyle::PM_ButtonMargin));
    for (int t = 0; t < 3; ++t) {
        QTableWidget* table = channelTable(static_cast<ChannelTable>(t));
        table->verticalHeader()->setDefaultSectionSize(rowHeight);
        for (int row = 0; row < table->rowCount(); ++row)
            table->setRowHeight(row, rowHeight);
        // Room for the header and at most 12 rows; a longer table scrolls instead of making the
        // dialog taller.
        table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                                std::min(table->rowCount(), 12) * rowHeight + 2 * frame);
        table->setColumnWidth(1, channelWidth);
        table->setColumnWidth(2, channelWidth);
        // Replaces the fixed mode for the device column only, so the table fills its page and the
        // channel columns keep their width.
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

// ---- Meters

void SettingsDialog::populateAudioMetersPages()
{
    // Fills one tree with a checkable item per meter. Item i stands for meter i, which the change
    // slots depend on when they turn an item back into its number.
    auto fill = [](QTreeWidget* tree, int count, const QString& first, const QString& prefix,
                   const std::function<bool(int)>& visible) {
        // Each item's texts and check marks would otherwise emit itemChanged, and the slots would
        // mark the meters as edited while the dialog is still being built.
        const QSignalBlocker blocker(tree);
        tree->clear();
        for (int i = 0; i < count; ++i) {
            auto* item = new QTreeWidgetItem(tree);
            item->setText(0, i == 0 ? first : prefix + QString::number(i));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            item->setCheckState(0, visible(i) ? Qt::Checked : Qt::Unchecked);
        }
        tree->expandAll();
    };
    // A local copy of the pointer lets the functions below capture it by value without capturing
    // the dialog.
    AudioMetersSettings* meters = metersCopy_;
    fill(audioInputMetersTree, meters->inputMeterCount(), QStringLiteral("SoundIn"), QStringLiteral("AuxIn"),
         [meters](int i) { return meters->inputMeterVisible(i); });
    fill(audioOutputMetersTree, meters->outputMeterCount(), QStringLiteral("SoundOut"), QStringLiteral("AuxOut"),
         [meters](int i) { return meters->outputMeterVisible(i); });
}

void SettingsDialog::audioInputMetersItemChanged(QTreeWidgetItem* item, int column)
{
    if (column != 0)
        return;
    // The tree is flat and in meter order, so the item's top-level index is the meter number.
    metersCopy_->setInputMeterVisible(audioInputMetersTree->indexOfTopLevelItem(item),
                                      item->checkState(0) == Qt::Checked);
    markChanged(inputMetersChanged);
}

void SettingsDialog::audioOutputMetersItemChanged(QTreeWidgetItem* item, int column)
{
    if (column != 0)
        return;
    // Written to the same copy as the input meters; just the flag differs, and Apply treats the
    // two alike.
    metersCopy_->setOutputMeterVisible(audioOutputMetersTree->indexOfTopLevelItem(item),
                                       item->checkState(0) == Qt::Checked);
    markChanged(outputMetersChanged);
}

// ---- Running it

void runSettingsDialog(QWidget* parent, AudioSettingsSource& audioSource,
                       SettingsSourceInterface<AudioMetersSettings>& metersSource,
                       SettingsSourceInterface<MidiAndSyncSettings>& midiAndSyncSource,
                       SettingsSourceInterface<NetworkSyncSettings>& networkSyncSource,
                       SettingsSourceInterface<FileStreamingSettings>& fileStreamingSource,
                       SettingsSourceInterface<DocumentSwitcherSettings>& documentSwitcherSource,
                       SettingsSourceInterface<StartupActionsSettings>& startupActionsSource,
                       AppearanceSettingsSource& appearanceSource)
{
    // Puts a normal arrow over a wait cursor that may be set by the caller. Being declared before
    // the dialog, it is restored only after the dialog has been destroyed.
    OverrideCursor cursor(Qt::ArrowCursor);
    SettingsDialog dialog(parent, audioSource, metersSource, midiAndSyncSource, networkSyncSource,
                          fileStreamingSource, documentSwitcherSource, startupActionsSource, appearanceSource);
    // The result is not needed: OK has applied its changes before closing, and the destructor
    // deals with the rest.
    dialog.exec();
}

void execSettingsDialog(QWidget* parent)
{
    RealTimeEngine* engine = RealTimeEngine::instance();
    VelmoraApplication* application = VelmoraApplication::instance();
    // Without an engine, an application or these two sources there is nothing to edit, so no
    // dialog opens. The checks come before the pointers are dereferenced in the call below.
    if (!engine || !application || !application->documentSwitcherSettingsSource() ||
        !application->audioMetersSettingsSource())
        return;
    // Collects the sources from the engine, the sound-file engine and the application; they have
    // to outlive the dialog, which keeps references to them and releases its copies on closing.
    runSettingsDialog(parent, engine->audioSettingsSource(), *application->audioMetersSettingsSource(),
                      engine->midiAndSyncSettingsSource(), engine->networkSyncSettingsSource(),
                      SoundfileEngine::parameters(), *application->documentSwitcherSettingsSource(),
                      application->startupActionsSource(), *appearanceSettingsSource());
}
