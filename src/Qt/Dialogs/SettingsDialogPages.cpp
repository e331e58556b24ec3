// The settings dialog's MIDI, sync, switcher, plug-in, streaming, start-up
// and appearance pages.

#include "Qt/Dialogs/SettingsDialog.h"

#include "Portable/Interfaces/AppearanceSettingsSource.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Portable/Settings/DocumentSwitcherSettings.h"
#include "Portable/Settings/FileStreamingSettings.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/Settings/NetworkSyncSettings.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"
#include "Qt/VLQtElision.h"
#include "Qt/VLQtFileDialogs.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Win32/DialogDirectories.h"
#include "Win32/Win32FileSystem.h"
#include "Win32/Win32Process.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Name of the dynamic property in which a slot chooser remembers the table row it currently edits.
// showMidiSlotChooser writes it and chooseMidiSlotDevice reads it back, so both must go through
// this one constant: a misspelt property name compiles and simply reads as an invalid value, which
// toInt() turns into row 0.
const char* const midiPortProperty = "VLMidiPort";
// Milliseconds between two looks at the port names. A tick that finds the same names as before
// ends in pollMidiDevices after one comparison; the far heavier rescan is left for real changes.
constexpr int midiPollIntervalMs = 1000;

// Hands back the same pointer with its own type, so a widget can be created, named and placed in a
// layout within one expression. The object name is what findChild and style sheet selectors match
// on, so changing one can break code that looks the widget up by it.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Passing the page to the layout's constructor installs the layout on the page, so the caller has
// nothing left to attach. The zero margins leave the spacing around a page to whatever holds it.
QVBoxLayout* pageLayout(QWidget* page, const char* name)
{
    auto* layout = new QVBoxLayout(page);
    layout->setObjectName(QString::fromLatin1(name));
    layout->setSpacing(9);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The page is created without a parent, so it belongs to nobody until the caller of the build
// method puts it into a container. Its child widgets are parented to it or to a group box inside
// it and are destroyed along with it.
QWidget* makePage(const char* name)
{
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

// Sets no range and no integer restriction: those differ by field and are added afterwards, either
// by the build method or, where the limits come from the settings classes or the loaded record, by
// the load method. The narrower width of 40 is passed for the two pattern fields that share a row
// with other widgets.
VLNumberEdit* makeNumberEdit(QWidget* parent, const char* name, int minimumWidth = 60)
{
    auto* edit = named(new VLNumberEdit(parent), name);
    edit->setProperty("autoIncrement", false);
    edit->setMinimumWidth(minimumWidth);
    return edit;
}

// One column, and one row for each device slot. No items are created here, so item(row, 0) is null
// until setUpMidiPages has filled the cells; code that writes to a cell must run after that.
QTableWidget* makeMidiTable(QWidget* parent, const char* name, const char* rowPrefix)
{
    auto* table = named(new QTableWidget(MidiAndSyncSettings::SLOT_COUNT, 1, parent), name);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHorizontalHeaderLabels({QStringLiteral("Device")});
    QStringList rows;
    // The labels count from 1 while rows and slots count from 0: with the prefix "MidiIn", row 0
    // is headed "MidiIn1" and holds the device of slot 0.
    for (int i = 1; i <= MidiAndSyncSettings::SLOT_COUNT; ++i)
        rows << QString::fromLatin1(rowPrefix) + QString::number(i);
    table->setVerticalHeaderLabels(rows);
    return table;
}

// Together with toLocalPath this is the crossing point between Qt text and portable paths. Both
// directions use the local 8-bit encoding, so they must be changed as a pair or a path would come
// back different from how it went out.
QString fromLocalPath(const PortableFilePath& path)
{
    return QString::fromLocal8Bit(path.toNativePath());
}

// The bytes are marked as a native path, matching toNativePath() in the opposite direction. Empty
// text is passed on as an empty string.
PortableFilePath toLocalPath(const QString& text)
{
    return PortableFilePath(text.toLocal8Bit().toStdString(), PortableFilePath::NATIVE_PATH);
}

// The dialog's first chosen path, or an empty text when it was cancelled.
QString runFileDialog(QFileDialog& dialog)
{
    // The preparation has to come before exec(), which blocks until the user closes the dialog.
    prepareFileDialog(dialog);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().constFirst()
               : QString();
}

// Fallback for chooseStartupFile, used when the environment supplies no chooseOpenFile function.
// ExistingFile mode limits the user to a single file that is already there, which is why taking
// the first selected path is enough.
QString chooseOpenFileLive(QWidget* parent, const QString& start, const QString& filter)
{
    QFileDialog dialog(parent, QStringLiteral("Open"), start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return runFileDialog(dialog);
}

// Fallback for the plug-in folder's Browse button, used when the environment supplies no
// chooseFolder function. A cancelled dialog yields empty text, which the button's handler takes as
// "keep the present folder".
QString chooseFolderLive(QWidget* parent, const QString& start)
{
    QFileDialog dialog(parent, QStringLiteral("Select VST Plugins folder."), start);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt honours ShowDirsOnly just in Directory mode, so this option depends on the file mode set
    // above.
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    return runFileDialog(dialog);
}

// A chooser item's device key, kept as the key's own bytes: a name that is
// not UTF-8 would not survive the round trip through text, and choosing the
// device would then find no device of that key and store none.
QVariant midiDeviceKeyData(const DeviceDescriptor& device)
{
    return QVariant(QByteArray::fromStdString(device.lookupKey()));
}

// Inverse of midiDeviceKeyData. An index that has no item gives an invalid variant and so an empty
// key, which is why the callers turn away negative indexes before they ask.
std::string midiDeviceKeyOf(const QComboBox& chooser, int index)
{
    return chooser.itemData(index).toByteArray().toStdString();
}

} // namespace

// The empty slot is tested first, so a null or "none" descriptor reads "(None)" whatever the
// caller says about availability, and never "(None) (Not Connected)". The table cells and the
// chooser lists both take their text from here, which keeps the two in step. The text is for
// display; devices are matched by their key.
QString midiDeviceChoiceText(const DeviceDescriptor& device, bool available)
{
    if (device.isNull() || device.isNone())
        return QStringLiteral("(None)");
    QString text = QString::fromStdString(device.displayName());
    if (!available)
        text += QStringLiteral(" (Not Connected)");
    return text;
}

// Turns a fraction into a whole percentage. Adding 0.5 and taking the floor rounds halves upwards,
// also below zero: 0.256 gives 26.1 and then "26%", while -0.125 gives -12.0 and then "-12%". With
// signedValue a positive result gains a plus, so 0.256 reads "+26%".
QString appearanceValueText(double value, bool signedValue)
{
    // Kept a double: a value edited into the settings file by hand may lie
    // far beyond any integer type.
    const double n = std::floor(value * 100.0 + 0.5);
    // Format 'f' with no decimals prints the whole number in full; the default format would switch
    // to an exponent for large values.
    QString text = QString::number(n, 'f', 0) + QStringLiteral("%");
    // The sign is decided on the rounded text and not on the value: 0.004 rounds to "0%" and must
    // not become "+0%". A whole number other than zero does not begin with the digit 0, so testing
    // the first character is enough.
    if (signedValue && !text.startsWith(QLatin1Char('0')) && !text.startsWith(QLatin1Char('-')))
        text.prepend(QLatin1Char('+'));
    return text;
}

// ---- Forms

QWidget* SettingsDialog::buildMidiControlPage()
{
    QWidget* page = makePage("midiControlPage");
    QVBoxLayout* layout = pageLayout(page, "vboxLayout19");
    layout->addWidget(named(new QLabel(QStringLiteral("MIDI Input and Control devices:"), page), "label_8"));
    midiControlDevicesTable = makeMidiTable(page, "midiControlDevicesTable", "MidiIn");
    layout->addWidget(midiControlDevicesTable);
    auto* resolution = new QVBoxLayout();
    resolution->setObjectName(QStringLiteral("vboxLayout20"));
    resolution->setSpacing(3);
    resolution->addWidget(named(new QLabel(QStringLiteral("Quick-Map control change resolution:"), page), "label_6"));
    // Both buttons have the page as their parent, and Qt makes radio buttons with a common parent
    // exclude one another. Another radio button parented directly to this page would join the same
    // group.
    midiControlQuickMap7bitResolutionRadioButton =
        named(new QRadioButton(QStringLiteral("7 bit"), page), "midiControlQuickMap7bitResolutionRadioButton");
    midiControlQuickMap14bitResolutionRadioButton =
        named(new QRadioButton(QStringLiteral("14 bit"), page), "midiControlQuickMap14bitResolutionRadioButton");
    resolution->addWidget(midiControlQuickMap7bitResolutionRadioButton);
    resolution->addWidget(midiControlQuickMap14bitResolutionRadioButton);
    layout->addLayout(resolution);
    layout->addStretch(1);
    return page;
}

// Counterpart of the MIDI control page for output slots. The table gets its cells and its floating
// chooser in setUpMidiPages, and the shared slot methods serve it with their output argument set
// to true.
QWidget* SettingsDialog::buildMidiOutputPage()
{
    QWidget* page = makePage("midiOutputPage");
    QVBoxLayout* layout = pageLayout(page, "verticalLayout_8");
    layout->addWidget(named(new QLabel(QStringLiteral("MIDI Output devices:"), page), "label_21"));
    midiOutputDevicesTable = makeMidiTable(page, "midiOutputDevicesTable", "MidiOut");
    layout->addWidget(midiOutputDevicesTable);
    layout->addStretch(1);
    return page;
}

// Two group boxes, one for following an incoming sync signal and one for sending it. Neither
// device list is filled here: rescanMidiDevices does that whenever the set of ports changes. The
// offset ranges and the remaining values come from loadMidiSyncPage.
QWidget* SettingsDialog::buildMidiSyncPage()
{
    QWidget* page = makePage("midiSyncPage");
    QVBoxLayout* layout = pageLayout(page, "vboxLayout21");

    auto* chase = named(new QGroupBox(QStringLiteral("Chase MIDI Sync settings"), page), "groupBox_10");
    auto* chaseGrid = new QGridLayout(chase);
    chaseGrid->setSpacing(3);
    chaseGrid->addWidget(named(new QLabel(QStringLiteral("Device:"), chase), "label_10"), 0, 0);
    chaseMidiSyncDeviceComboBox = named(new QComboBox(chase), "chaseMidiSyncDeviceComboBox");
    // The device names decide the lists' widths (rescanMidiDevices), never
    // the dialog's: one long name would push its buttons off the screen.
    chaseMidiSyncDeviceComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    chaseGrid->addWidget(chaseMidiSyncDeviceComboBox, 0, 1);
    chaseGrid->addWidget(named(new QLabel(QStringLiteral("Offset:"), chase), "label_11"), 1, 0);
    auto* chaseOffsetRow = new QHBoxLayout();
    chaseMidiSyncOffsetNumberEdit = makeNumberEdit(chase, "chaseMidiSyncOffsetNumberEdit");
    chaseOffsetRow->addWidget(chaseMidiSyncOffsetNumberEdit);
    chaseOffsetRow->addWidget(named(new QLabel(QStringLiteral("(ms)"), chase), "label_28"));
    chaseOffsetRow->addStretch(1);
    chaseGrid->addLayout(chaseOffsetRow, 1, 1);
    layout->addWidget(chase);

    auto* generate = named(new QGroupBox(QStringLiteral("Generate MIDI Sync settings"), page), "groupBox_11");
    auto* generateGrid = new QGridLayout(generate);
    generateGrid->setSpacing(3);
    generateGrid->addWidget(named(new QLabel(QStringLiteral("Device:"), generate), "label_12"), 0, 0);
    generateMidiSyncDeviceComboBox = named(new QComboBox(generate), "generateMidiSyncDeviceComboBox");
    generateMidiSyncDeviceComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    generateGrid->addWidget(generateMidiSyncDeviceComboBox, 0, 1);
    generateGrid->addWidget(named(new QLabel(QStringLiteral("Offset:"), generate), "label_13"), 1, 0);
    auto* generateOffsetRow = new QHBoxLayout();
    generateMidiSyncOffsetNumberEdit = makeNumberEdit(generate, "generateMidiSyncOffsetNumberEdit");
    generateOffsetRow->addWidget(generateMidiSyncOffsetNumberEdit);
    generateOffsetRow->addWidget(named(new QLabel(QStringLiteral("(ms)"), generate), "label_29"));
    generateOffsetRow->addStretch(1);
    generateGrid->addLayout(generateOffsetRow, 1, 1);
    generateGrid->addWidget(named(new QLabel(QStringLiteral("Synchronise sequence location:"), generate), "label_53"),
                            2, 0, 1, 2);
    // The two location modes share the group box as parent, so Qt keeps exactly one of them
    // checked once a choice has been made. Both are connected, and their handlers write the same
    // flag with opposite meaning.
    generateMidiSyncUsingSPPRadioButton =
        named(new QRadioButton(QStringLiteral("Using MIDI Song Position Pointer (SPP)"), generate),
              "generateMidiSyncUsingSPPRadioButton");
    generateGrid->addWidget(generateMidiSyncUsingSPPRadioButton, 3, 0, 1, 2);
    generateMidiSyncPatternModeRadioButton = named(
        new QRadioButton(
            QStringLiteral("By always starting MIDI clock on \"pattern\" boundaries, using  pattern length:"), generate),
        "generateMidiSyncPatternModeRadioButton");
    generateGrid->addWidget(generateMidiSyncPatternModeRadioButton, 4, 0, 1, 2);
    auto* patternRow = new QHBoxLayout();
    patternRow->setObjectName(QStringLiteral("horizontalLayout_6"));
    // An empty label of fixed width serves as the indent that sets the pattern fields under their
    // radio button.
    auto* indent = named(new QLabel(generate), "label_49");
    indent->setFixedWidth(16);
    patternRow->addWidget(indent);
    generateMidiSyncPatternModePatternBarCountNumberEdit =
        makeNumberEdit(generate, "generateMidiSyncPatternModePatternBarCountNumberEdit", 40);
    // The same limits are applied again by clampedWhole in the value handler, so a change to the
    // permitted pattern length has to go through the shared constant and not through a number
    // typed in one of the two places.
    generateMidiSyncPatternModePatternBarCountNumberEdit->setRange(1, MidiAndSyncSettings::MAXIMUM_PATTERN_LENGTH_BARS);
    generateMidiSyncPatternModePatternBarCountNumberEdit->setIntegersOnly(true);
    patternRow->addWidget(generateMidiSyncPatternModePatternBarCountNumberEdit);
    patternRow->addWidget(named(new QLabel(QStringLiteral("bar(s) of"), generate), "label_52"));
    generateMidiSyncPatternModeTimeSignatureNumeratorNumberEdit =
        makeNumberEdit(generate, "generateMidiSyncPatternModeTimeSignatureNumeratorNumberEdit", 40);
    generateMidiSyncPatternModeTimeSignatureNumeratorNumberEdit->setRange(1, MidiAndSyncSettings::MAXIMUM_NUMERATOR);
    generateMidiSyncPatternModeTimeSignatureNumeratorNumberEdit->setIntegersOnly(true);
    patternRow->addWidget(generateMidiSyncPatternModeTimeSignatureNumeratorNumberEdit);
    patternRow->addWidget(named(new QLabel(QStringLiteral("/"), generate), "label_51"));
    generateMidiSyncPatternModeTimeSignatureDenominatorComboBox =
        named(new QComboBox(generate), "generateMidiSyncPatternModeTimeSignatureDenominatorComboBox");
    // The item texts are data as well as display: loadMidiSyncPage finds the stored denominator by
    // its decimal text, and the activated handler parses the chosen text back into a number. An
    // entry that is not a plain whole number could be neither found nor stored.
    generateMidiSyncPatternModeTimeSignatureDenominatorComboBox->addItems(
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("8"), QStringLiteral("16"),
         QStringLiteral("32")});
    patternRow->addWidget(generateMidiSyncPatternModeTimeSignatureDenominatorComboBox);
    patternRow->addStretch(1);
    generateGrid->addLayout(patternRow, 5, 0, 1, 2);
    generateGrid->setColumnStretch(1, 1);
    layout->addWidget(generate);
    layout->addStretch(1);
    return page;
}

// Follows the layout of the MIDI sync page with UDP ports in place of devices. The port ranges are
// fixed here, whereas loadNetworkSyncPage sets the ranges of the offsets.
QWidget* SettingsDialog::buildNetworkSyncPage()
{
    QWidget* page = makePage("networkSyncPage");
    QVBoxLayout* layout = pageLayout(page, "vboxLayout24");
    auto portEdit = [](QWidget* parent, const char* name) {
        VLNumberEdit* edit = makeNumberEdit(parent, name);
        // The fields start above the well-known ports 0 to 1023 and end at the largest number a
        // 16-bit UDP port can hold.
        edit->setRange(1024, 65535);
        edit->setIntegersOnly(true);
        return edit;
    };

    auto* chase = named(new QGroupBox(QStringLiteral("Chase Network Sync settings"), page), "groupBox_12");
    auto* chaseGrid = new QGridLayout(chase);
    chaseGrid->setSpacing(3);
    chaseGrid->addWidget(named(new QLabel(QStringLiteral("UDP Port:"), chase), "label_15"), 0, 0);
    chaseNetworkSyncUdpPortNumberEdit = portEdit(chase, "chaseNetworkSyncUdpPortNumberEdit");
    chaseGrid->addWidget(chaseNetworkSyncUdpPortNumberEdit, 0, 1);
    chaseGrid->addWidget(named(new QLabel(QStringLiteral("Offset:"), chase), "label_23"), 1, 0);
    chaseNetworkSyncOffsetNumberEdit = makeNumberEdit(chase, "chaseNetworkSyncOffsetNumberEdit");
    chaseGrid->addWidget(chaseNetworkSyncOffsetNumberEdit, 1, 1);
    chaseGrid->addWidget(named(new QLabel(QStringLiteral("(ms)"), chase), "label_32"), 1, 2);
    // Column 3 holds no widget and takes the spare width, so the short number fields and their
    // "(ms)" labels stay together on the left when the dialog grows.
    chaseGrid->setColumnStretch(3, 1);
    layout->addWidget(chase);

    auto* generate = named(new QGroupBox(QStringLiteral("Generate Network Sync settings"), page), "groupBox_13");
    auto* generateGrid = new QGridLayout(generate);
    generateGrid->setSpacing(3);
    generateGrid->addWidget(named(new QLabel(QStringLiteral("Send to address:"), generate), "label_16"), 0, 0);
    generateNetworkSyncSendToAddressEdit = named(new QLineEdit(generate), "generateNetworkSyncSendToAddressEdit");
    generateGrid->addWidget(generateNetworkSyncSendToAddressEdit, 0, 1, 1, 3);
    generateGrid->addWidget(named(new QLabel(QStringLiteral("UDP Port:"), generate), "label_17"), 1, 0);
    generateNetworkSyncUdpPortNumberEdit = portEdit(generate, "generateNetworkSyncUdpPortNumberEdit");
    generateGrid->addWidget(generateNetworkSyncUdpPortNumberEdit, 1, 1);
    generateGrid->addWidget(named(new QLabel(QStringLiteral("Offset:"), generate), "label_33"), 2, 0);
    generateNetworkSyncOffsetNumberEdit = makeNumberEdit(generate, "generateNetworkSyncOffsetNumberEdit");
    generateGrid->addWidget(generateNetworkSyncOffsetNumberEdit, 2, 1);
    generateGrid->addWidget(named(new QLabel(QStringLiteral("(ms)"), generate), "label_35"), 2, 2);
    generateGrid->setColumnStretch(3, 1);
    layout->addWidget(generate);
    layout->addStretch(1);
    return page;
}

// The MIDI source group brings its own inner widgets, and the adapter made in setUpMidiPages
// drives them. This method just places the group and adds the saving choices below it.
QWidget* SettingsDialog::buildDocumentSwitcherPage()
{
    QWidget* page = makePage("documentSwitcherPage");
    QVBoxLayout* layout = pageLayout(page, "vboxLayout27");
    documentSwitcherMidiControlSourceGroupBox =
        named(new VLMidiMessageGroup(page), "documentSwitcherMidiControlSourceGroupBox");
    documentSwitcherMidiControlSourceGroupBox->setTitle(QStringLiteral("Document Switcher MIDI control source"));
    // The group is a shared component, so its inner widgets are given names that belong to this
    // page. The struct hands out pointers to widgets the group itself created; nothing new is made
    // here.
    const MidiMessageSpecWidgets widgets = documentSwitcherMidiControlSourceGroupBox->widgets();
    named(widgets.typeLabel, "documentSwitcherPrimaryControllerLabel");
    named(widgets.typeComboBox, "documentSwitcherPrimaryControllerComboBox");
    named(widgets.portLabel, "documentSwitcherPrimaryPortAndChannelLabel");
    named(widgets.portComboBox, "documentSwitcherPrimaryPortComboBox");
    named(widgets.channelLabel, "documentSwitcherPrimaryPortAndChannelSlashLabel");
    named(widgets.channelComboBox, "documentSwitcherPrimaryChannelComboBox");
    named(widgets.numberLabel, "documentSwitcherPrimaryControlNumberLabel");
    named(widgets.numberEdit, "documentSwitcherPrimaryControlNumberEdit");
    named(widgets.learnButton, "documentSwitcherPrimaryMidiCaptureButton");
    widgets.numberEdit->setProperty("autoIncrement", false);
    layout->addWidget(documentSwitcherMidiControlSourceGroupBox);

    auto* saving = named(new QGroupBox(QStringLiteral("Document Saving"), page), "groupBox_9");
    auto* savingLayout = new QVBoxLayout(saving);
    savingLayout->setSpacing(3);
    savingLayout->addWidget(
        named(new QLabel(QStringLiteral("When switching documents under MIDI control:"), saving), "label_20"));
    // These three buttons have the "Document Saving" box as their common parent, which makes them
    // one exclusive choice. They also share a single toggled handler, which asks the buttons
    // themselves which one is checked.
    documentSwitcherPromptToSaveRadioButton = named(
        new QRadioButton(QStringLiteral("Prompt whether to save changes"), saving), "documentSwitcherPromptToSaveRadioButton");
    documentSwitcherAutomaticallySaveRadioButton =
        named(new QRadioButton(QStringLiteral("Automatically save changes"), saving),
              "documentSwitcherAutomaticallySaveRadioButton");
    documentSwitcherDiscardChangesRadioButton =
        named(new QRadioButton(QStringLiteral("Discard changes without prompting"), saving),
              "documentSwitcherDiscardChangesRadioButton");
    savingLayout->addWidget(documentSwitcherPromptToSaveRadioButton);
    savingLayout->addWidget(documentSwitcherAutomaticallySaveRadioButton);
    savingLayout->addWidget(documentSwitcherDiscardChangesRadioButton);
    layout->addWidget(saving);
    documentSwitcherDisplayFullPathsCheckBox = named(new QCheckBox(QStringLiteral("Display full file paths"), page),
                                                     "documentSwitcherDisplayFullPathsCheckBox");
    layout->addWidget(documentSwitcherDisplayFullPathsCheckBox);
    layout->addStretch(1);
    return page;
}

// The label's text is a placeholder until loadVstLabel writes the elided folder. The folder itself
// is kept in vstFolder_ and must not be read back from the label, since the shown text may have
// been shortened.
QWidget* SettingsDialog::buildVstPage()
{
    QWidget* page = makePage("vstPage");
    QVBoxLayout* layout = pageLayout(page, "vboxLayout29");
    auto* group = named(new QGroupBox(QStringLiteral("VST Plugins folder"), page), "groupBox_14");
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setSpacing(3);
    groupLayout->setContentsMargins(9, 9, 9, 9);
    vstPluginsDirectoryLabel = named(new QLabel(QStringLiteral("Path goes here"), group), "vstPluginsDirectoryLabel");
    // The elided path decides what shows; the label never asks for more room.
    vstPluginsDirectoryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A folder may be named like markup ("<b>", "&lt;"): shown as it is.
    vstPluginsDirectoryLabel->setTextFormat(Qt::PlainText);
    groupLayout->addWidget(vstPluginsDirectoryLabel);
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("hboxLayout37"));
    row->addStretch(1);
    vstPluginsDirectoryBrowseButton =
        named(new QPushButton(QStringLiteral("Browse..."), group), "vstPluginsDirectoryBrowseButton");
    // Push buttons in a QDialog are auto-default unless told otherwise, so pressing Enter could
    // open the folder dialog instead of accepting the settings.
    vstPluginsDirectoryBrowseButton->setAutoDefault(false);
    row->addWidget(vstPluginsDirectoryBrowseButton);
    groupLayout->addLayout(row);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

// The size in the first label is a placeholder that loadFileStreamingPage replaces with the
// capacity in effect. The choices and the limits of both queue lengths also come from the settings
// record at load time, so nothing on this page fixes a permitted value.
QWidget* SettingsDialog::buildFileStreamingPage()
{
    QWidget* page = makePage("fileStreamingPage");
    QVBoxLayout* layout = pageLayout(page, "vboxLayout31");
    auto* group = named(new QGroupBox(QStringLiteral("File Streaming settings"), page), "groupBox_15");
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setObjectName(QStringLiteral("vboxLayout32"));
    fileStreamingBufferSizeLabel = named(new QLabel(QStringLiteral("Buffer size: ( current size is 123kB )"), group),
                                         "fileStreamingBufferSizeLabel");
    groupLayout->addWidget(fileStreamingBufferSizeLabel);
    auto* grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout1"));
    grid->setSpacing(3);
    fileStreamingBufferSizeComboBox = named(new QComboBox(group), "fileStreamingBufferSizeComboBox");
    grid->addWidget(fileStreamingBufferSizeComboBox, 0, 0, 1, 2);
    auto* note = named(new QLabel(QStringLiteral("Changes to the streaming buffer size setting will not take effect "
                                                 "until the next time Velmora is started."),
                                  group),
                       "label_22");
    note->setWordWrap(true);
    grid->addWidget(note, 1, 0, 1, 3);
    // Fixed-height spacers take up rows 2 and 5 to set the groups of fields apart. The row numbers
    // of the widgets below count them, so a new row has to shift everything after it.
    grid->addItem(new QSpacerItem(10, 9, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0);
    grid->addWidget(named(new QLabel(QStringLiteral("Input queue length:"), group), "label_24"), 3, 0);
    fileStreamingInputQueueLengthNumberEdit = makeNumberEdit(group, "fileStreamingInputQueueLengthNumberEdit");
    grid->addWidget(fileStreamingInputQueueLengthNumberEdit, 3, 1);
    grid->addWidget(named(new QLabel(QStringLiteral("(ms)"), group), "label_26"), 3, 2);
    grid->addWidget(named(new QLabel(QStringLiteral("Output queue length:"), group), "label_25"), 4, 0);
    fileStreamingOutputQueueLengthNumberEdit = makeNumberEdit(group, "fileStreamingOutputQueueLengthNumberEdit");
    grid->addWidget(fileStreamingOutputQueueLengthNumberEdit, 4, 1);
    grid->addWidget(named(new QLabel(QStringLiteral("(ms)"), group), "label_27"), 4, 2);
    grid->addItem(new QSpacerItem(10, 9, QSizePolicy::Minimum, QSizePolicy::Fixed), 5, 0);
    grid->setColumnStretch(3, 1);
    groupLayout->addLayout(grid);
    fileStreamingAlwaysBlockCheckBox =
        named(new QCheckBox(QStringLiteral("Always wait for disk access to complete"), group),
              "fileStreamingAlwaysBlockCheckBox");
    groupLayout->addWidget(fileStreamingAlwaysBlockCheckBox);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

// Two small lambdas produce the repeated parts: a named check box, and a row with a caption, a
// file label and two tool buttons. The chase check boxes are plain boxes here; that they exclude
// one another is enforced by their toggled handlers and by loadStartupActionsPage.
QWidget* SettingsDialog::buildStartupActionsPage()
{
    QWidget* page = makePage("startupActionsPage");
    QVBoxLayout* layout = pageLayout(page, "verticalLayout_5");
    auto check = [](QWidget* parent, const char* text, const char* name) {
        return named(new QCheckBox(QString::fromLatin1(text), parent), name);
    };
    // The created label and buttons are handed back through pointers to the dialog's members,
    // since the return value is the row layout. The members are therefore valid as soon as the
    // call returns. The buttons have no icon yet; setUpMidiPages supplies it.
    auto fileRow = [](QWidget* parent, const char* labelText, const char* labelName, QLabel** fileLabel,
                      const char* fileLabelName, VLToolButton** open, const char* openName, VLToolButton** clear,
                      const char* clearName) {
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        row->addWidget(named(new QLabel(QString::fromLatin1(labelText), parent), labelName));
        *fileLabel = named(new QLabel(QStringLiteral("TextLabel"), parent), fileLabelName);
        (*fileLabel)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A file may be named like markup ("<b>", "&lt;"): shown as it is.
        (*fileLabel)->setTextFormat(Qt::PlainText);
        // A stretch of 1 lets the file label take all the width the caption and buttons leave. Its
        // Ignored size policy keeps a long path from widening the dialog, and the resulting width
        // is what setStartupPathLabel elides to.
        row->addWidget(*fileLabel, 1);
        *open = named(new VLToolButton(parent), openName);
        *clear = named(new VLToolButton(parent), clearName);
        row->addWidget(*open);
        row->addWidget(*clear);
        return row;
    };

    auto* general = named(new QGroupBox(QStringLiteral("General startup actions"), page), "groupBox_16");
    auto* generalLayout = new QVBoxLayout(general);
    generalLayout->setSpacing(3);
    startupActionsEnableAudioCheckBox = check(general, "Enable Audio", "startupActionsEnableAudioCheckBox");
    startupActionsEnableMidiCheckBox = check(general, "Enable MIDI", "startupActionsEnableMidiCheckBox");
    generalLayout->addWidget(startupActionsEnableAudioCheckBox);
    generalLayout->addWidget(startupActionsEnableMidiCheckBox);
    generalLayout->addLayout(fileRow(general, "Open Document: ", "label_18", &startupActionsOpenDocumentFileNameLabel,
                                     "startupActionsOpenDocumentFileNameLabel", &startupActionsOpenDocumentOpenButton,
                                     "startupActionsOpenDocumentOpenButton", &startupActionsOpenDocumentClearButton,
                                     "startupActionsOpenDocumentClearButton"));
    startupActionsPlayFromStartCheckBox = check(general, "Play From Start", "startupActionsPlayFromStartCheckBox");
    generalLayout->addWidget(startupActionsPlayFromStartCheckBox);
    generalLayout->addSpacing(6);
    startupActionsShowWelcomeScreenCheckBox =
        check(general, "Show Welcome Screen", "startupActionsShowWelcomeScreenCheckBox");
    generalLayout->addWidget(startupActionsShowWelcomeScreenCheckBox);
    layout->addWidget(general);

    auto* sync = named(new QGroupBox(QStringLiteral("MIDI and Network Sync startup actions"), page), "groupBox_18");
    auto* syncLayout = new QVBoxLayout(sync);
    syncLayout->setSpacing(3);
    startupActionsEnableChaseMidiSyncCheckBox =
        check(sync, "Enable Chase MIDI Sync", "startupActionsEnableChaseMidiSyncCheckBox");
    startupActionsEnableChaseNetworkSyncCheckBox =
        check(sync, "Enable Chase Network Sync", "startupActionsEnableChaseNetworkSyncCheckBox");
    startupActionsEnableGenerateMidiSyncCheckBox =
        check(sync, "Enable Generate MIDI Sync", "startupActionsEnableGenerateMidiSyncCheckBox");
    startupActionsEnableGenerateNetworkSyncCheckBox =
        check(sync, "Enable Generate Network Sync", "startupActionsEnableGenerateNetworkSyncCheckBox");
    // Setting the check boxes up first and adding them in a loop makes this list the one place
    // that decides their order on the page.
    for (QCheckBox* box : {startupActionsEnableChaseMidiSyncCheckBox, startupActionsEnableChaseNetworkSyncCheckBox,
                           startupActionsEnableGenerateMidiSyncCheckBox, startupActionsEnableGenerateNetworkSyncCheckBox})
        syncLayout->addWidget(box);
    layout->addWidget(sync);

    auto* switcher = named(new QGroupBox(QStringLiteral("Document Switcher startup actions"), page), "groupBox_17");
    auto* switcherLayout = new QVBoxLayout(switcher);
    switcherLayout->setSpacing(3);
    switcherLayout->addLayout(fileRow(switcher, "Open Document Set: ", "label_19",
                                      &startupActionsOpenDocumentSetFileNameLabel,
                                      "startupActionsOpenDocumentSetFileNameLabel", &startupActionsOpenDocumentSetOpenButton,
                                      "startupActionsOpenDocumentSetOpenButton",
                                      &startupActionsOpenDocumentSetClearButton,
                                      "startupActionsOpenDocumentSetClearButton"));
    startupActionsEnableMidiDocumentSwitchingCheckBox =
        check(switcher, "Enable MIDI Document Switching", "startupActionsEnableMidiDocumentSwitchingCheckBox");
    switcherLayout->addWidget(startupActionsEnableMidiDocumentSwitchingCheckBox);
    layout->addWidget(switcher);
    layout->addStretch(1);
    return page;
}

// The sliders receive their ranges from AppearanceSettings here, and their values from
// loadAppearancePage. The two value labels start out empty and are written by
// refreshAppearanceLabels.
QWidget* SettingsDialog::buildAppearancePage()
{
    QWidget* page = makePage("appearancePage");
    QVBoxLayout* layout = pageLayout(page, "_6");
    auto* scheme = named(new QGroupBox(QStringLiteral("Color scheme"), page), "groupBox_19");
    auto* schemeLayout = new QVBoxLayout(scheme);
    schemeLayout->setSpacing(3);
    schemeLayout->setContentsMargins(9, 9, 9, 9);
    // Sharing the "Color scheme" box as parent makes the two buttons exclusive. Both report to one
    // slot, which tells them apart by the sender.
    appearanceLightColorSchemeRadioButton =
        named(new QRadioButton(QStringLiteral("Light"), scheme), "appearanceLightColorSchemeRadioButton");
    appearanceDarkColorSchemeRadioButton =
        named(new QRadioButton(QStringLiteral("Dark"), scheme), "appearanceDarkColorSchemeRadioButton");
    schemeLayout->addWidget(appearanceLightColorSchemeRadioButton);
    schemeLayout->addWidget(appearanceDarkColorSchemeRadioButton);
    layout->addWidget(scheme);

    auto* tone = named(new QGroupBox(QStringLiteral("Brightness and contrast"), page), "groupBox_20");
    auto* toneLayout = new QVBoxLayout(tone);
    auto* grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout2"));
    grid->setSpacing(6);
    grid->addWidget(named(new QLabel(QStringLiteral("Brightness:"), tone), "label_37"), 0, 0);
    appearanceBrightnessSlider = named(new VLSlider(tone), "appearanceBrightnessSlider");
    appearanceBrightnessSlider->setOrientation(Qt::Horizontal);
    appearanceBrightnessSlider->setRange(AppearanceSettings::MINIMUM_BRIGHTNESS,
                                         AppearanceSettings::MAXIMUM_BRIGHTNESS);
    grid->addWidget(appearanceBrightnessSlider, 0, 1);
    appearanceBrightnessValueLabel = named(new QLabel(tone), "appearanceBrightnessValueLabel");
    // A fixed minimum keeps the sliders from changing length as the text beside them goes from
    // "0%" to something like "+100%".
    appearanceBrightnessValueLabel->setMinimumWidth(75);
    grid->addWidget(appearanceBrightnessValueLabel, 0, 2);
    grid->addWidget(named(new QLabel(QStringLiteral("Contrast:"), tone), "label_41"), 1, 0);
    appearanceContrastSlider = named(new VLSlider(tone), "appearanceContrastSlider");
    appearanceContrastSlider->setOrientation(Qt::Horizontal);
    appearanceContrastSlider->setRange(AppearanceSettings::MINIMUM_CONTRAST,
                                       AppearanceSettings::MAXIMUM_CONTRAST);
    appearanceContrastSlider->setValue(1.0);
    grid->addWidget(appearanceContrastSlider, 1, 1);
    appearanceContrastValueLabel = named(new QLabel(tone), "appearanceContrastValueLabel");
    appearanceContrastValueLabel->setMinimumWidth(75);
    grid->addWidget(appearanceContrastValueLabel, 1, 2);
    auto* resetColumn = new QVBoxLayout();
    resetColumn->setObjectName(QStringLiteral("verticalLayout_9"));
    resetColumn->addStretch(1);
    auto* resetRow = new QHBoxLayout();
    resetRow->setObjectName(QStringLiteral("horizontalLayout_5"));
    resetRow->addStretch(1);
    restoreDefaultContrastAndBrightnessButton =
        named(new QPushButton(QStringLiteral("Reset"), tone), "restoreDefaultContrastAndBrightnessButton");
    restoreDefaultContrastAndBrightnessButton->setAutoDefault(false);
    resetRow->addWidget(restoreDefaultContrastAndBrightnessButton);
    resetColumn->addLayout(resetRow);
    // The reset column spans both slider rows, and the stretches before the button push it down
    // and to the right, level with the contrast slider.
    grid->addLayout(resetColumn, 0, 3, 2, 1);
    grid->setColumnStretch(1, 1);
    toneLayout->addLayout(grid);
    layout->addWidget(tone);
    auto* note = named(new QLabel(QStringLiteral("Changes to appearance settings are previewed in real-time. Click "
                                                 "Apply or OK to make your changes permanent."),
                                  page),
                       "label_43");
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
    return page;
}

// ---- Set-up, connections and loading

void SettingsDialog::setUpMidiPages()
{
    for (QTableWidget* table : {midiControlDevicesTable, midiOutputDevicesTable}) {
        for (QHeaderView* header : {table->verticalHeader(), table->horizontalHeader()}) {
            header->setHighlightSections(false);
            header->setSectionsClickable(false);
        }
        table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        // As wide as the audio tables' row headers, so the pages line up.
        table->verticalHeader()->setMinimumWidth(audioInputDevicesTable->verticalHeader()->minimumWidth());
        const QFontMetrics metrics(table->font());
        // The row must be tall enough for the combo box that will lie over it. With a line spacing
        // of 16, a combo frame of 2 and a focus margin of 3, the height is 16 + 4 + 3 + 4 = 27
        // pixels.
        const int rowHeight = metrics.lineSpacing() + 2 * style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth) +
                              style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 4;
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(rowHeight);
        // Header, one row for each slot and the frame at top and bottom add up to a table that
        // shows every slot without scrolling, which also keeps the cell under the floating chooser
        // in view.
        table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                                MidiAndSyncSettings::SLOT_COUNT * rowHeight +
                                2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
        for (int row = 0; row < table->rowCount(); ++row) {
            // Each cell gets a permanent item that the table then owns. Leaving out ItemIsEditable
            // stops the user from typing into the cell, so its text changes through the chooser or
            // a rescan. rescanMidiDevices and selectFirstMidiRow use the items without checking
            // for null.
            auto* item = new QTableWidgetItem();
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            table->setItem(row, 0, item);
        }
    }
    // The parent is the viewport and not the table, because visualItemRect answers in viewport
    // coordinates. With the table as parent the chooser would be displaced by the headers.
    midiControlDevicesComboBox = named(new QComboBox(midiControlDevicesTable->viewport()), "midiControlDevicesComboBox");
    midiOutputDevicesComboBox = named(new QComboBox(midiOutputDevicesTable->viewport()), "midiOutputDevicesComboBox");
    for (QComboBox* chooser : {midiControlDevicesComboBox, midiOutputDevicesComboBox}) {
        chooser->setFrame(false);
        // Row 0 is the starting slot, so chooseMidiSlotDevice finds a valid row even if no
        // selection has been handled yet.
        chooser->setProperty(midiPortProperty, 0);
    }

    for (VLToolButton* button : {startupActionsOpenDocumentOpenButton, startupActionsOpenDocumentSetOpenButton}) {
        button->setText(QString());
        button->setIcon(themedIcon(":images/open.png"));
    }
    for (VLToolButton* button : {startupActionsOpenDocumentClearButton, startupActionsOpenDocumentSetClearButton}) {
        button->setText(QString());
        button->setIcon(themedIcon(":images/clear.png"));
    }

    // The message is unpacked into a member of its own and edited there. applyLaterPages packs it
    // back into the record with the opposite cast, so until then switchMidiMessage_ in the copy
    // still holds the loaded value.
    documentSwitcherMessage_ = MidiMessageSpec(static_cast<uint32_t>(documentSwitcherCopy_->switchMidiMessage_));
    documentSwitcherAdapter = new MidiMessageSpecWidgetsAdapter(documentSwitcherMidiControlSourceGroupBox->widgets());
    // Kept as text for the dialog's use and empty when the environment offers no folder.
    // applyLaterPages converts it back with the same local 8-bit encoding before comparing.
    vstFolder_ = environment_.vstPluginsFolder ? QString::fromLocal8Bit(environment_.vstPluginsFolder()) : QString();

    // The dialog is the timer's parent, so the two end together. The timer is not running yet;
    // loadMidiPages starts it when there is a function to ask for port names.
    midiDevicePollTimer_ = new QTimer(this);
    midiDevicePollTimer_->setInterval(midiPollIntervalMs);
}

// Must run once, after the pages are built and setUpMidiPages has created the choosers, adapter
// and timer: connecting a null sender fails with no more than a warning, and a second run would
// make every handler fire twice. Combo boxes are connected through activated, which Qt emits for a
// user's choice and not for setCurrentIndex or clear, so refilling the lists changes no setting.
void SettingsDialog::connectLaterPages()
{
    connect(midiControlDevicesTable, &QTableWidget::itemSelectionChanged, this,
            &SettingsDialog::midiControlDevicesTableItemSelectionChanged);
    connect(midiControlDevicesComboBox, &QComboBox::activated, this,
            &SettingsDialog::midiControlDevicesComboBoxActivated);
    connect(midiControlQuickMap7bitResolutionRadioButton, &QRadioButton::toggled, this,
            &SettingsDialog::midiControlQuickMap7bitResolutionRadioButtonToggled);
    connect(midiControlQuickMap14bitResolutionRadioButton, &QRadioButton::toggled, this,
            &SettingsDialog::midiControlQuickMap14bitResolutionRadioButtonToggled);
    connect(midiOutputDevicesTable, &QTableWidget::itemSelectionChanged, this,
            &SettingsDialog::midiOutputDevicesTableItemSelectionChanged);
    connect(midiOutputDevicesComboBox, &QComboBox::activated, this, &SettingsDialog::midiOutputDevicesComboBoxActivated);
    connect(midiDevicePollTimer_, &QTimer::timeout, this, &SettingsDialog::pollMidiDevices);

    connect(chaseMidiSyncDeviceComboBox, &QComboBox::activated, this,
            &SettingsDialog::chaseMidiSyncDeviceComboBoxActivated);
    connect(chaseMidiSyncOffsetNumberEdit, &VLNumberEdit::valueChanged, this,
            &SettingsDialog::chaseMidiSyncOffsetNumberEditValueChanged);
    connect(generateMidiSyncDeviceComboBox, &QComboBox::activated, this,
            &SettingsDialog::generateMidiSyncDeviceComboBoxActivated);
    connect(generateMidiSyncOffsetNumberEdit, &VLNumberEdit::valueChanged, this,
            &SettingsDialog::generateMidiSyncOffsetNumberEditValueChanged);
    connect(generateMidiSyncUsingSPPRadioButton, &QRadioButton::toggled, this,
            &SettingsDialog::generateMidiSyncUsingSPPRadioButtonToggled);
    connect(generateMidiSyncPatternModeRadioButton, &QRadioButton::toggled, this,
            &SettingsDialog::generateMidiSyncPatternModeRadioButtonToggled);
    connect(generateMidiSyncPatternModePatternBarCountNumberEdit, &VLNumberEdit::valueChanged, this,
            &SettingsDialog::generateMidiSyncPatternModePatternBarCountNumberEditValueChanged);
    connect(generateMidiSyncPatternModeTimeSignatureNumeratorNumberEdit, &VLNumberEdit::valueChanged, this,
            &SettingsDialog::generateMidiSyncPatternModeTimeSignatureNumeratorNumberEditValueChanged);
    connect(generateMidiSyncPatternModeTimeSignatureDenominatorComboBox, &QComboBox::activated, this,
            &SettingsDialog::generateMidiSyncPatternModeTimeSignatureDenominatorComboBoxActivated);
    connect(chaseNetworkSyncUdpPortNumberEdit, &VLNumberEdit::valueChanged, this,
            &SettingsDialog::chaseNetworkSyncUdpPortNumberEditValueChanged);
    connect(chaseNetworkSyncOffsetNumberEdit, &VLNumberEdit::valueChanged, this,
            &SettingsDialog::chaseNetworkSyncOffsetNumberEditValueChanged);
    // textEdited reports typing but not setText, so loading the stored address does not come back
    // as a user's change.
    connect(generateNetworkSyncSendToAddressEdit, &QLineEdit::textEdited, this,
            &SettingsDialog::generateNetworkSyncSendToAddressEditTextEdited);
    connect(generateNetworkSyncUdpPortNumberEdit, &VLNumberEdit::valueChanged, this,
            &SettingsDialog::generateNetworkSyncUdpPortNumberEditValueChanged);
    connect(generateNetworkSyncOffsetNumberEdit, &VLNumberEdit::valueChanged, this,
            &SettingsDialog::generateNetworkSyncOffsetNumberEditValueChanged);

    connect(documentSwitcherAdapter, &MidiMessageSpecWidgetsAdapter::valueEdited, this,
            &SettingsDialog::documentSwitcherPrimaryValueEdited);
    connect(documentSwitcherAdapter, &MidiMessageSpecWidgetsAdapter::midiCaptureCompleted, this,
            &SettingsDialog::documentSwitcherPrimaryMidiCaptureCompleted);
    // toggled is emitted by the button that goes off as well as by the one that goes on, so one
    // click calls this slot twice. The slot compares with the stored mode, and the call that finds
    // no difference does nothing.
    for (QRadioButton* button : {documentSwitcherPromptToSaveRadioButton, documentSwitcherAutomaticallySaveRadioButton,
                                 documentSwitcherDiscardChangesRadioButton})
        connect(button, &QRadioButton::toggled, this, &SettingsDialog::documentSwitcherOpenDocumentSaveModeRadioButtonToggled);
    connect(documentSwitcherDisplayFullPathsCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::documentSwitcherDisplayFullPathsCheckBoxToggled);
    connect(vstPluginsDirectoryBrowseButton, &QPushButton::clicked, this,
            &SettingsDialog::vstPluginsDirectoryBrowseButtonClicked);
    connect(fileStreamingBufferSizeComboBox, &QComboBox::activated, this,
            &SettingsDialog::fileStreamingBufferSizeComboBoxActivated);
    connect(fileStreamingInputQueueLengthNumberEdit, &VLNumberEdit::valueChanged, this,
            &SettingsDialog::fileStreamingInputQueueLengthNumberEditValueChanged);
    connect(fileStreamingOutputQueueLengthNumberEdit, &VLNumberEdit::valueChanged, this,
            &SettingsDialog::fileStreamingOutputQueueLengthNumberEditValueChanged);
    connect(fileStreamingAlwaysBlockCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::fileStreamingAlwaysBlockCheckBoxToggled);

    connect(startupActionsOpenDocumentOpenButton, &QAbstractButton::clicked, this,
            &SettingsDialog::startupActionsOpenDocumentOpenButtonClicked);
    connect(startupActionsOpenDocumentClearButton, &QAbstractButton::clicked, this,
            &SettingsDialog::startupActionsOpenDocumentClearButtonClicked);
    connect(startupActionsPlayFromStartCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::startupActionsPlayFromStartCheckBoxToggled);
    connect(startupActionsEnableAudioCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::startupActionsEnableAudioCheckBoxToggled);
    connect(startupActionsEnableMidiCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::startupActionsEnableMidiCheckBoxToggled);
    connect(startupActionsShowWelcomeScreenCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::startupActionsShowWelcomeScreenCheckBoxToggled);
    connect(startupActionsOpenDocumentSetOpenButton, &QAbstractButton::clicked, this,
            &SettingsDialog::startupActionsOpenDocumentSetOpenButtonClicked);
    connect(startupActionsOpenDocumentSetClearButton, &QAbstractButton::clicked, this,
            &SettingsDialog::startupActionsOpenDocumentSetClearButtonClicked);
    connect(startupActionsEnableMidiDocumentSwitchingCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::startupActionsEnableMidiDocumentSwitchingCheckBoxToggled);
    connect(startupActionsEnableChaseMidiSyncCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::startupActionsEnableChaseMidiSyncCheckBoxToggled);
    connect(startupActionsEnableChaseNetworkSyncCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::startupActionsEnableChaseNetworkSyncCheckBoxToggled);
    connect(startupActionsEnableGenerateMidiSyncCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::startupActionsEnableGenerateMidiSyncCheckBoxToggled);
    connect(startupActionsEnableGenerateNetworkSyncCheckBox, &QCheckBox::toggled, this,
            &SettingsDialog::startupActionsEnableGenerateNetworkSyncCheckBoxToggled);
    connect(appearanceLightColorSchemeRadioButton, &QRadioButton::toggled, this,
            &SettingsDialog::appearanceColorSchemeRadioButtonToggled);
    connect(appearanceDarkColorSchemeRadioButton, &QRadioButton::toggled, this,
            &SettingsDialog::appearanceColorSchemeRadioButtonToggled);
    connect(appearanceBrightnessSlider, &VLSlider::valueChanged, this,
            &SettingsDialog::appearanceBrightnessSliderValueChanged);
    connect(appearanceContrastSlider, &VLSlider::valueChanged, this,
            &SettingsDialog::appearanceContrastSliderValueChanged);
    connect(restoreDefaultContrastAndBrightnessButton, &QPushButton::clicked, this,
            &SettingsDialog::restoreDefaultContrastAndBrightnessButtonClicked);
}

// Takes the port names first and scans the devices afterwards. A port that appears between the two
// steps then differs from the remembered list and is picked up at the next tick; in the opposite
// order it could stay unnoticed. Without a function for port names the devices are still scanned,
// but no polling starts.
void SettingsDialog::loadMidiPages()
{
    if (environment_.midiPortNames)
        polledMidiPorts_ = environment_.midiPortNames();
    rescanMidiDevices();
    loadMidiSyncPage();
    (midiAndSyncCopy_->quickMap14BitControlChanges() ? midiControlQuickMap14bitResolutionRadioButton
                                                     : midiControlQuickMap7bitResolutionRadioButton)
        ->setChecked(true);
    if (environment_.midiPortNames)
        midiDevicePollTimer_->start();
}

// Shows the sync values of the copy, apart from the two devices, which rescanMidiDevices selects
// because their lists are refilled there.
void SettingsDialog::loadMidiSyncPage()
{
    // The limits are set ahead of the values, so that the stored offsets meet the range that is
    // meant for them.
    for (VLNumberEdit* edit : {chaseMidiSyncOffsetNumberEdit, generateMidiSyncOffsetNumberEdit})
        edit->setRange(MidiAndSyncSettings::MINIMUM_OFFSET_MILLISECONDS, MidiAndSyncSettings::MAXIMUM_OFFSET_MILLISECONDS);
    chaseMidiSyncOffsetNumberEdit->setValue(midiAndSyncCopy_->chaseSyncOffset());
    generateMidiSyncOffsetNumberEdit->setValue(midiAndSyncCopy_->generateSyncOffset());
    (midiAndSyncCopy_->syncOutPatternModeIsEnabled() ? generateMidiSyncPatternModeRadioButton
                                                     : generateMidiSyncUsingSPPRadioButton)
        ->setChecked(true);
    generateMidiSyncPatternModePatternBarCountNumberEdit->setValue(midiAndSyncCopy_->syncOutPatternLengthBars());
    generateMidiSyncPatternModeTimeSignatureNumeratorNumberEdit->setValue(midiAndSyncCopy_->syncOutPatternNumerator());
    // Looks the number up by its text, so 8 selects the entry "8" and cannot match a longer entry
    // that contains it. A stored denominator that is not offered gives -1 and leaves the present
    // selection alone, where passing -1 on would blank the box.
    const int found = generateMidiSyncPatternModeTimeSignatureDenominatorComboBox->findText(
        QString::number(midiAndSyncCopy_->syncOutPatternDenominator()), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        generateMidiSyncPatternModeTimeSignatureDenominatorComboBox->setCurrentIndex(found);
}

// The port fields already had their range from buildNetworkSyncPage, so just the offsets need one
// before their values are set. The address is read as Latin-1, the encoding in which the edit
// handler stores it.
void SettingsDialog::loadNetworkSyncPage()
{
    chaseNetworkSyncUdpPortNumberEdit->setValue(networkSyncCopy_->syncInPort());
    chaseNetworkSyncOffsetNumberEdit->setRange(NetworkSyncSettings::MINIMUM_OFFSET_MILLISECONDS,
                                               NetworkSyncSettings::MAXIMUM_OFFSET_MILLISECONDS);
    chaseNetworkSyncOffsetNumberEdit->setValue(networkSyncCopy_->chaseSyncOffset());
    generateNetworkSyncSendToAddressEdit->setText(QString::fromLatin1(networkSyncCopy_->syncOutAddress()));
    generateNetworkSyncUdpPortNumberEdit->setValue(networkSyncCopy_->syncOutPort());
    generateNetworkSyncOffsetNumberEdit->setRange(NetworkSyncSettings::MINIMUM_OFFSET_MILLISECONDS,
                                                  NetworkSyncSettings::MAXIMUM_OFFSET_MILLISECONDS);
    generateNetworkSyncOffsetNumberEdit->setValue(networkSyncCopy_->generateSyncOffset());
}

// The path labels have no buddy: they draw the elision's doubled ampersands
// as they are.
void SettingsDialog::loadVstLabel()
{
    // The text is shortened to the label's present width, so the result is right for that width
    // alone: it has to be computed anew after the folder changes or the label is resized.
    vstPluginsDirectoryLabel->setText(unescapeAmpersands(elidePath(
        toLocalPath(vstFolder_), vstPluginsDirectoryLabel->font(), vstPluginsDirectoryLabel->width())));
}

// Shows two different capacities: the label tells the one in effect now, the combo box the one
// chosen for the next start. They differ after a change until the program has been restarted.
void SettingsDialog::loadFileStreamingPage()
{
    fileStreamingBufferSizeLabel->setText(
        QStringLiteral("Buffer size: ( current size is ") +
        QString::number(static_cast<uint32_t>(fileStreamingCopy_->bufferCapacityInEffect_) / 1024u) +
        QStringLiteral(" kB )"));
    fileStreamingBufferSizeComboBox->clear();
    // Stays at -1 when the chosen capacity is not among the allowed ones, which leaves the box
    // without a selection instead of showing a size that was not chosen.
    int current = -1;
    for (std::size_t i = 0; i < fileStreamingCopy_->allowedBufferCapacities_.size(); ++i) {
        const int32_t capacity = fileStreamingCopy_->allowedBufferCapacities_[i];
        // Items are added in the order of allowedBufferCapacities_ and nothing else goes into the
        // list. fileStreamingBufferSizeComboBoxActivated depends on this, as it uses the item's
        // index directly as an index into that vector.
        fileStreamingBufferSizeComboBox->addItem(QString::number(capacity / 1024) + QStringLiteral(" kB"));
        if (capacity == fileStreamingCopy_->chosenBufferCapacity_)
            current = static_cast<int>(i);
    }
    fileStreamingBufferSizeComboBox->setCurrentIndex(current);
    fileStreamingInputQueueLengthNumberEdit->setRange(fileStreamingCopy_->readAheadMinimum_,
                                                      fileStreamingCopy_->readAheadMaximum_);
    fileStreamingInputQueueLengthNumberEdit->setValue(fileStreamingCopy_->readAhead_);
    fileStreamingOutputQueueLengthNumberEdit->setRange(fileStreamingCopy_->writeBehindMinimum_,
                                                       fileStreamingCopy_->writeBehindMaximum_);
    fileStreamingOutputQueueLengthNumberEdit->setValue(fileStreamingCopy_->writeBehind_);
    fileStreamingAlwaysBlockCheckBox->setChecked(fileStreamingCopy_->performanceModeBlocks_);
}

// The widgets are loaded from documentSwitcherMessage_ and not from the record's packed number, so
// an edit that has not been applied yet survives a reload of this page.
void SettingsDialog::loadDocumentSwitcherPage()
{
    documentSwitcherAdapter->setSpec(documentSwitcherMessage_);
    documentSwitcherAdapter->updateWidgets();
    switch (documentSwitcherCopy_->openDocumentSaveMode_) {
    case DocumentSwitcherSettings::SAVE_CHANGES_AUTOMATICALLY:
        documentSwitcherAutomaticallySaveRadioButton->setChecked(true);
        break;
    case DocumentSwitcherSettings::DISCARD_CHANGES:
        documentSwitcherDiscardChangesRadioButton->setChecked(true);
        break;
    // Prompting is the fallback as well as a regular mode: a stored number that matches neither of
    // the other cases shows as the choice that does not save or discard on its own.
    default:
        documentSwitcherPromptToSaveRadioButton->setChecked(true);
        break;
    }
    documentSwitcherDisplayFullPathsCheckBox->setChecked(documentSwitcherCopy_->displayFullFilePaths_);
    // A missing midiIsEnabled function counts as MIDI being off. The left side is tested first, so
    // an unset function is not called.
    const bool midiOn = environment_.midiIsEnabled && environment_.midiIsEnabled();
    // Learning needs incoming messages, so a capture still waiting is cancelled before its button
    // is greyed out.
    if (!midiOn)
        documentSwitcherAdapter->cancelMidiCapture();
    documentSwitcherMidiControlSourceGroupBox->learnButton()->setEnabled(midiOn);
}

// An empty path is shown as empty text and skips the elision. Otherwise the path is cut to the
// label's width at this moment, so a call made before the layout is settled shortens it to the
// wrong length. Used both on loading and after a file has been picked.
void SettingsDialog::setStartupPathLabel(QLabel* label, const PortableFilePath& path)
{
    label->setText(path.isEmpty() ? QString()
                                  : unescapeAmpersands(elidePath(path, label->font(), label->width())));
}

// Mirrors the start-up record in the widgets. The check box handlers compare with the same record,
// so a toggled signal caused by setting a box to its stored value finds no difference and marks
// nothing.
void SettingsDialog::loadStartupActionsPage()
{
    StartupActionsSettings& s = *startupActionsCopy_;
    setStartupPathLabel(startupActionsOpenDocumentFileNameLabel, s.openDocumentFilePath());
    setStartupPathLabel(startupActionsOpenDocumentSetFileNameLabel, s.openDocumentSetFilePath());
    startupActionsEnableAudioCheckBox->setChecked(s.enableAudio());
    startupActionsEnableMidiCheckBox->setChecked(s.enableMidi());
    startupActionsPlayFromStartCheckBox->setChecked(s.playFromStart());
    startupActionsEnableMidiDocumentSwitchingCheckBox->setChecked(s.enableMidiDocumentSwitching());
    startupActionsEnableGenerateMidiSyncCheckBox->setChecked(s.enableGenerateMidiSync());
    startupActionsEnableGenerateNetworkSyncCheckBox->setChecked(s.enableGenerateNetworkSync());
    // Chasing MIDI and chasing the network exclude each other, and the one that is on disables the
    // other's box. If the record has both set, the MIDI branch is tested first and wins on screen.
    // To change over, the user has to clear the active box, which enables the other again.
    if (s.enableChaseMidiSync()) {
        startupActionsEnableChaseMidiSyncCheckBox->setEnabled(true);
        startupActionsEnableChaseMidiSyncCheckBox->setChecked(true);
        startupActionsEnableChaseNetworkSyncCheckBox->setChecked(false);
        startupActionsEnableChaseNetworkSyncCheckBox->setEnabled(false);
    } else if (s.enableChaseNetworkSync()) {
        startupActionsEnableChaseNetworkSyncCheckBox->setEnabled(true);
        startupActionsEnableChaseNetworkSyncCheckBox->setChecked(true);
        startupActionsEnableChaseMidiSyncCheckBox->setChecked(false);
        startupActionsEnableChaseMidiSyncCheckBox->setEnabled(false);
    } else {
        // With neither source chosen both boxes must be enabled, including one that an earlier
        // load may have greyed out.
        for (QCheckBox* box : {startupActionsEnableChaseMidiSyncCheckBox, startupActionsEnableChaseNetworkSyncCheckBox}) {
            box->setEnabled(true);
            box->setChecked(false);
        }
    }
    startupPageLoaded_ = true;
    // This switch lives in a member of the dialog and not in the start-up record, although it is
    // shown on the same page and shares its change flag.
    startupActionsShowWelcomeScreenCheckBox->setChecked(showWelcomeScreen_);
}

// Reads the copy and not the sliders, so callers must store a new value before calling. Brightness
// is a signed offset around zero, while contrast is a factor: 0.25 reads "+25%" as brightness, and
// 1.0 reads "100%" as contrast.
void SettingsDialog::refreshAppearanceLabels()
{
    appearanceBrightnessValueLabel->setText(appearanceValueText(appearanceCopy_->brightness_, true));
    appearanceContrastValueLabel->setText(appearanceValueText(appearanceCopy_->contrast_, false));
}

// The scheme is compared with the light one alone, so any other stored number shows as Dark. The
// sliders receive exactly what the copy holds; a handler called back with that same value returns
// early, so loading neither previews nor marks a change.
void SettingsDialog::loadAppearancePage()
{
    (appearanceCopy_->colourScheme_ != AppearanceSettings::LIGHT_COLOUR_SCHEME ? appearanceDarkColorSchemeRadioButton
                                                                              : appearanceLightColorSchemeRadioButton)
        ->setChecked(true);
    appearanceBrightnessSlider->setValue(appearanceCopy_->brightness_);
    appearanceContrastSlider->setValue(appearanceCopy_->contrast_);
    refreshAppearanceLabels();
}

// ---- MIDI devices

void SettingsDialog::rescanMidiDevices()
{
    MidiAndSyncSettings& copy = *midiAndSyncCopy_;
    copy.inputDeviceChoices(availableInputs_, unavailableInputs_);
    copy.outputDeviceChoices(availableOutputs_, unavailableOutputs_);
    auto label = [](const DeviceDescriptor& slot, const DeviceList& available) {
        // A slot's device is looked up by key among those present. If it is missing, the slot's
        // own descriptor supplies the name with "(Not Connected)" added; for an empty slot that
        // same path ends in "(None)".
        const DeviceDescriptor found = available.findByName(slot.lookupKey());
        return found.isNull() ? midiDeviceChoiceText(slot, false) : midiDeviceChoiceText(found, true);
    };
    for (int32_t i = 0; i < MidiAndSyncSettings::SLOT_COUNT; ++i) {
        midiControlDevicesTable->item(i, 0)->setText(label(copy.controllerDevice(i), availableInputs_));
        midiOutputDevicesTable->item(i, 0)->setText(label(copy.outputDevice(i), availableOutputs_));
    }
    auto fill = [](QComboBox* combo, const DeviceList& available, const DeviceList& unavailable) {
        combo->clear();
        // "(None)" comes first and carries the key of the none descriptor, so clearing a slot
        // works like choosing any other device.
        combo->addItem(QStringLiteral("(None)"), midiDeviceKeyData(DeviceDescriptor::none()));
        for (int32_t i = 0; i < available.count(); ++i) {
            const DeviceDescriptor device = available.device(i);
            combo->addItem(midiDeviceChoiceText(device, true), midiDeviceKeyData(device));
        }
        // Devices that are not connected are listed after the present ones. This lets a slot that
        // is assigned to one still find its entry, and the user can choose it before plugging it
        // in.
        for (int32_t i = 0; i < unavailable.count(); ++i) {
            const DeviceDescriptor device = unavailable.device(i);
            combo->addItem(midiDeviceChoiceText(device, false), midiDeviceKeyData(device));
        }
        // The list's own item delegate answers one fixed width whatever the
        // text, so the names are measured: a long JACK port name shows whole
        // when the list opens, however narrow the box.
        QAbstractItemView* view = combo->view();
        const QFontMetrics metrics = view->fontMetrics();
        // The view's own answer is the lower bound, so the measuring below can widen the list but
        // not narrow it. For a name 200 pixels wide, with an average character of 7 and a scroll
        // bar of 15, the result is 200 + 28 + 15 = 243.
        int widest = view->sizeHintForColumn(0);
        for (int i = 0; i < combo->count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)) +
                                          4 * metrics.averageCharWidth() +
                                          view->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        view->setMinimumWidth(widest);
    };
    // Inputs go to the control slots and the chase device, outputs to the output slots and the
    // generate device. resolveMidiDevice takes an output flag and must follow the same split, or a
    // chosen key would be sought in the wrong lists.
    fill(midiControlDevicesComboBox, availableInputs_, unavailableInputs_);
    fill(chaseMidiSyncDeviceComboBox, availableInputs_, unavailableInputs_);
    fill(midiOutputDevicesComboBox, availableOutputs_, unavailableOutputs_);
    fill(generateMidiSyncDeviceComboBox, availableOutputs_, unavailableOutputs_);
    // Clearing and refilling lost the selection, so it is found again by key. A key that is in no
    // list gives -1 and leaves the box blank.
    chaseMidiSyncDeviceComboBox->setCurrentIndex(
        chaseMidiSyncDeviceComboBox->findData(midiDeviceKeyData(copy.syncInDevice())));
    generateMidiSyncDeviceComboBox->setCurrentIndex(
        generateMidiSyncDeviceComboBox->findData(midiDeviceKeyData(copy.syncOutDevice())));
    // Called directly because the table selection itself did not change and so no signal comes.
    // The refilled slot choosers would otherwise no longer show the device of the selected row.
    midiControlDevicesTableItemSelectionChanged();
    midiOutputDevicesTableItemSelectionChanged();
}

// Runs at every timer tick and compares the port names, order included, with those seen last. The
// timer is started when the function exists, and the check here guards the call should the
// function be unset.
void SettingsDialog::pollMidiDevices()
{
    if (!environment_.midiPortNames)
        return;
    std::vector<std::string> names = environment_.midiPortNames();
    if (names == polledMidiPorts_)
        return;
    // The new list is remembered before the rescan is queued, so the following tick compares
    // against it and does not ask for the same rescan again.
    polledMidiPorts_ = std::move(names);
    // The rescan waits until control is back in the event loop instead of rebuilding the lists
    // inside the timer's slot. With the dialog as context object, Qt drops the call if the dialog
    // is destroyed first.
    QTimer::singleShot(0, this, &SettingsDialog::rescanMidiDevices);
}

// Clearing first makes sure that selecting row 0 is a real change. If that row were selected
// already, selecting it again would emit nothing, and the chooser would not be placed over it and
// given the slot's device.
void SettingsDialog::selectFirstMidiRow(QTableWidget* table)
{
    table->clearSelection();
    table->item(0, 0)->setSelected(true);
}

// Moves the one chooser of a table over the selected cell and makes it show that slot's device.
// The order of events for an edit is: a selection brings the chooser here and records the row,
// then a choice in it reaches chooseMidiSlotDevice, which reads the row back. With nothing
// selected, as after clearSelection, the chooser stays where it was.
void SettingsDialog::showMidiSlotChooser(QTableWidget* table, QComboBox* chooser, bool output)
{
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = selected.first()->row();
    // Recorded with the chooser because its activated signal carries the index of the chosen
    // device but not the slot it is for.
    chooser->setProperty(midiPortProperty, row);
    chooser->setGeometry(table->visualItemRect(selected.first()));
    const DeviceDescriptor slot = output ? midiAndSyncCopy_->outputDevice(row) : midiAndSyncCopy_->controllerDevice(row);
    // Selects by key, since the chooser's order of devices has nothing to do with slot numbers.
    // setCurrentIndex does not emit activated, so showing a slot does not assign it anew.
    chooser->setCurrentIndex(chooser->findData(midiDeviceKeyData(slot)));
    chooser->setFocus(Qt::OtherFocusReason);
}

// Turns a chooser's key back into a descriptor from the lists of the last rescan. Devices that are
// present are preferred over unavailable ones, and a key found in neither gives the none
// descriptor, so callers receive a usable value and not a null one.
DeviceDescriptor SettingsDialog::resolveMidiDevice(const std::string& key, bool output) const
{
    const DeviceList& available = output ? availableOutputs_ : availableInputs_;
    const DeviceList& unavailable = output ? unavailableOutputs_ : unavailableInputs_;
    DeviceDescriptor found = available.findByName(key);
    if (found.isNull())
        found = unavailable.findByName(key);
    if (found.isNull())
        found = DeviceDescriptor::none();
    return found;
}

// Stores a device choice for the slot recorded with the chooser and updates the table cell beneath
// it. For example, with row 2 recorded, picking an item whose key differs from that of slot 2
// rewrites cell 2, assigns slot 2 in the copy and marks the MIDI settings changed.
void SettingsDialog::chooseMidiSlotDevice(QComboBox* chooser, QTableWidget* table, int index, bool output)
{
    // A negative index means no item, and the row comes from an untyped property, so both are
    // checked before they are used as table and slot indexes.
    const int row = chooser->property(midiPortProperty).toInt();
    if (index < 0 || row < 0 || row >= MidiAndSyncSettings::SLOT_COUNT)
        return;
    const std::string key = midiDeviceKeyOf(*chooser, index);
    const DeviceDescriptor slot = output ? midiAndSyncCopy_->outputDevice(row) : midiAndSyncCopy_->controllerDevice(row);
    // Activated also fires when the user picks the entry that is already current. Comparing keys
    // keeps that from counting as a change.
    if (key == slot.lookupKey())
        return;
    const DeviceDescriptor device = resolveMidiDevice(key, output);
    // The cell is rewritten here because the change came from the dialog and no rescan will
    // follow. Asking whether the device is in the available list gives the same "(Not Connected)"
    // wording that a rescan would produce.
    table->item(row, 0)->setText(
        midiDeviceChoiceText(device, (output ? availableOutputs_ : availableInputs_).contains(device)));
    if (output)
        midiAndSyncCopy_->setOutputDevice(row, device);
    else
        midiAndSyncCopy_->setControllerDevice(row, device);
    markChanged(midiAndSyncChanged);
}

void SettingsDialog::midiControlDevicesTableItemSelectionChanged()
{
    showMidiSlotChooser(midiControlDevicesTable, midiControlDevicesComboBox, false);
}

void SettingsDialog::midiControlDevicesComboBoxActivated(int index)
{
    chooseMidiSlotDevice(midiControlDevicesComboBox, midiControlDevicesTable, index, false);
}

void SettingsDialog::midiOutputDevicesTableItemSelectionChanged()
{
    showMidiSlotChooser(midiOutputDevicesTable, midiOutputDevicesComboBox, true);
}

void SettingsDialog::midiOutputDevicesComboBoxActivated(int index)
{
    chooseMidiSlotDevice(midiOutputDevicesComboBox, midiOutputDevicesTable, index, true);
}

// The stored flag means "14 bit", so this button writes the inverse of its own state. When the
// user goes from 14 to 7 bit, this handler gets true and the other one false; both amount to
// storing false, and whichever runs second finds it stored already. The change is therefore marked
// once.
void SettingsDialog::midiControlQuickMap7bitResolutionRadioButtonToggled(bool checked)
{
    if (!checked != midiAndSyncCopy_->quickMap14BitControlChanges()) {
        midiAndSyncCopy_->setQuickMap14BitControlChanges(!checked);
        markChanged(midiAndSyncChanged);
    }
}

// Same flag as the 7 bit handler but without the inversion. Thanks to the comparison, checking the
// stored choice in loadMidiPages marks nothing as changed.
void SettingsDialog::midiControlQuickMap14bitResolutionRadioButtonToggled(bool checked)
{
    if (checked != midiAndSyncCopy_->quickMap14BitControlChanges()) {
        midiAndSyncCopy_->setQuickMap14BitControlChanges(checked);
        markChanged(midiAndSyncChanged);
    }
}

// ---- MIDI Sync

void SettingsDialog::chaseMidiSyncDeviceComboBoxActivated(int index)
{
    if (index < 0)
        return;
    const std::string key = midiDeviceKeyOf(*chaseMidiSyncDeviceComboBox, index);
    if (key == midiAndSyncCopy_->syncInDevice().lookupKey())
        return;
    midiAndSyncCopy_->setSyncInDevice(resolveMidiDevice(key, false));
    markChanged(midiAndSyncChanged);
}

// The sending side, so the key is resolved among the output devices that rescanMidiDevices put
// into this box.
void SettingsDialog::generateMidiSyncDeviceComboBoxActivated(int index)
{
    if (index < 0)
        return;
    const std::string key = midiDeviceKeyOf(*generateMidiSyncDeviceComboBox, index);
    if (key == midiAndSyncCopy_->syncOutDevice().lookupKey())
        return;
    midiAndSyncCopy_->setSyncOutDevice(resolveMidiDevice(key, true));
    markChanged(midiAndSyncChanged);
}

namespace {

// Keeps the fraction, as offsets are stored as doubles in milliseconds. It serves the MIDI and the
// network offset handlers alike.
double clampedOffset(double value)
{
    return std::clamp(value, MidiAndSyncSettings::MINIMUM_OFFSET_MILLISECONDS,
                      MidiAndSyncSettings::MAXIMUM_OFFSET_MILLISECONDS);
}

// The fraction is cut off before the limits are applied: 4.9 becomes 4, and with a minimum of 1
// the value 0.7 first becomes 0 and is then raised to 1.
int32_t clampedWhole(double value, int32_t minimum, int32_t maximum)
{
    return std::clamp(static_cast<int32_t>(value), minimum, maximum);
}

} // namespace

// Number fields store whatever they report and mark the settings changed without comparing first,
// unlike the radio button and check box handlers.
void SettingsDialog::chaseMidiSyncOffsetNumberEditValueChanged(double value)
{
    midiAndSyncCopy_->setChaseSyncOffset(clampedOffset(value));
    markChanged(midiAndSyncChanged);
}

void SettingsDialog::generateMidiSyncOffsetNumberEditValueChanged(double value)
{
    midiAndSyncCopy_->setGenerateSyncOffset(clampedOffset(value));
    markChanged(midiAndSyncChanged);
}

// The stored flag stands for pattern mode, so the song position button writes its inverse. As with
// the resolution buttons, a click reaches both handlers and the second one finds nothing left to
// store.
void SettingsDialog::generateMidiSyncUsingSPPRadioButtonToggled(bool checked)
{
    if (!checked != midiAndSyncCopy_->syncOutPatternModeIsEnabled()) {
        midiAndSyncCopy_->setSyncOutPatternModeIsEnabled(!checked);
        markChanged(midiAndSyncChanged);
    }
}

void SettingsDialog::generateMidiSyncPatternModeRadioButtonToggled(bool checked)
{
    if (checked != midiAndSyncCopy_->syncOutPatternModeIsEnabled()) {
        midiAndSyncCopy_->setSyncOutPatternModeIsEnabled(checked);
        markChanged(midiAndSyncChanged);
    }
}

// Takes the field's double to a whole number of bars within the same limits that buildMidiSyncPage
// gave the field.
void SettingsDialog::generateMidiSyncPatternModePatternBarCountNumberEditValueChanged(double value)
{
    midiAndSyncCopy_->setSyncOutPatternLengthBars(clampedWhole(value, 1, MidiAndSyncSettings::MAXIMUM_PATTERN_LENGTH_BARS));
    markChanged(midiAndSyncChanged);
}

void SettingsDialog::generateMidiSyncPatternModeTimeSignatureNumeratorNumberEditValueChanged(double value)
{
    midiAndSyncCopy_->setSyncOutPatternNumerator(clampedWhole(value, 1, MidiAndSyncSettings::MAXIMUM_NUMERATOR));
    markChanged(midiAndSyncChanged);
}

// Reads the number from the item's text, not from its index: index 3 is the entry "8" and stores
// 8. Text that is no number, a value outside the permitted range and the value already stored all
// leave the copy and the change flag untouched.
void SettingsDialog::generateMidiSyncPatternModeTimeSignatureDenominatorComboBoxActivated(int index)
{
    QComboBox* combo = generateMidiSyncPatternModeTimeSignatureDenominatorComboBox;
    if (index < 0 || index >= combo->count())
        return;
    bool ok = false;
    const int n = combo->itemText(index).toInt(&ok, 10);
    if (!ok || n < 1 || n > MidiAndSyncSettings::MAXIMUM_DENOMINATOR || n == midiAndSyncCopy_->syncOutPatternDenominator())
        return;
    midiAndSyncCopy_->setSyncOutPatternDenominator(n);
    markChanged(midiAndSyncChanged);
}

// ---- Network Sync

void SettingsDialog::chaseNetworkSyncUdpPortNumberEditValueChanged(double value)
{
    networkSyncCopy_->setSyncInPort(clampedWhole(value, 1, 65535));
    markChanged(networkSyncChanged);
}

void SettingsDialog::chaseNetworkSyncOffsetNumberEditValueChanged(double value)
{
    networkSyncCopy_->setChaseSyncOffset(clampedOffset(value));
    markChanged(networkSyncChanged);
}

// Stores the address after every keystroke, so the copy may hold a half-typed one while the user
// is still editing. Nothing here checks its form. Latin-1 matches the decoding in
// loadNetworkSyncPage.
void SettingsDialog::generateNetworkSyncSendToAddressEditTextEdited(const QString& text)
{
    networkSyncCopy_->setSyncOutAddress(text.toLatin1().toStdString());
    markChanged(networkSyncChanged);
}

void SettingsDialog::generateNetworkSyncUdpPortNumberEditValueChanged(double value)
{
    networkSyncCopy_->setSyncOutPort(clampedWhole(value, 1, 65535));
    markChanged(networkSyncChanged);
}

void SettingsDialog::generateNetworkSyncOffsetNumberEditValueChanged(double value)
{
    networkSyncCopy_->setGenerateSyncOffset(clampedOffset(value));
    markChanged(networkSyncChanged);
}

// ---- Document Switcher, VST Plugins, File Streaming

void SettingsDialog::documentSwitcherPrimaryValueEdited(MidiMessageSpec spec)
{
    documentSwitcherMessage_ = spec;
    markChanged(documentSwitcherChanged);
}

void SettingsDialog::documentSwitcherPrimaryMidiCaptureCompleted(MidiMessageSpec spec)
{
    documentSwitcherMessage_ = spec;
    markChanged(documentSwitcherChanged);
}

// Ignores which button sent the signal and reads all three, so both calls caused by one click come
// to a consistent answer; the call made after the buttons have settled decides. The initial value
// covers a moment in which none is checked.
void SettingsDialog::documentSwitcherOpenDocumentSaveModeRadioButtonToggled()
{
    int32_t mode = DocumentSwitcherSettings::PROMPT_TO_SAVE_CHANGES;
    if (documentSwitcherPromptToSaveRadioButton->isChecked())
        mode = DocumentSwitcherSettings::PROMPT_TO_SAVE_CHANGES;
    else if (documentSwitcherAutomaticallySaveRadioButton->isChecked())
        mode = DocumentSwitcherSettings::SAVE_CHANGES_AUTOMATICALLY;
    else if (documentSwitcherDiscardChangesRadioButton->isChecked())
        mode = DocumentSwitcherSettings::DISCARD_CHANGES;
    if (mode == documentSwitcherCopy_->openDocumentSaveMode_)
        return;
    documentSwitcherCopy_->openDocumentSaveMode_ = mode;
    markChanged(documentSwitcherChanged);
}

void SettingsDialog::documentSwitcherDisplayFullPathsCheckBoxToggled(bool checked)
{
    if (checked == documentSwitcherCopy_->displayFullFilePaths_)
        return;
    documentSwitcherCopy_->displayFullFilePaths_ = checked;
    markChanged(documentSwitcherChanged);
}

// The dialog opens at the present folder if that still exists, and otherwise gets an empty start.
// A changed folder is kept in vstFolder_ and shown at once, but reaches the environment only
// through applyLaterPages.
void SettingsDialog::vstPluginsDirectoryBrowseButtonClicked()
{
    const QString start = !vstFolder_.isEmpty() && isDirectory(toLocalPath(vstFolder_)) ? vstFolder_ : QString();
    const QString chosen = environment_.chooseFolder ? environment_.chooseFolder(parentWidget(), start)
                                                     : chooseFolderLive(parentWidget(), start);
    // Done straight after the dialog returns and ahead of the early exit, so it also happens when
    // the user cancelled.
    resetFpuControlWord();
    // Native separators make the text comparable with the stored folder; without this the same
    // folder written with different separators would count as a change.
    const QString folder = QDir::toNativeSeparators(chosen);
    // Folders here are case-sensitive: a change of case names another one.
    if (folder.isEmpty() || folder == vstFolder_)
        return;
    vstFolder_ = folder;
    loadVstLabel();
    markChanged(vstPluginsFolderChanged);
}

// The item's index is the index in the allowed capacities, as loadFileStreamingPage fills the box
// in that order. The bounds check covers an index without an entry.
void SettingsDialog::fileStreamingBufferSizeComboBoxActivated(int index)
{
    const std::vector<int32_t>& capacities = fileStreamingCopy_->allowedBufferCapacities_;
    if (index < 0 || index >= static_cast<int>(capacities.size()))
        return;
    const int32_t capacity = capacities[static_cast<std::size_t>(index)];
    // Rounds up to a multiple of 4096 by integer division: 10000 gives 14095 / 4096 = 3 and so
    // 12288, while 8192 gives 12287 / 4096 = 2 and stays 8192.
    fileStreamingCopy_->chosenBufferCapacity_ = (capacity + 4095) / 4096 * 4096;
    markChanged(fileStreamingChanged);
}

void SettingsDialog::fileStreamingInputQueueLengthNumberEditValueChanged(double value)
{
    fileStreamingCopy_->readAhead_ = value;
    markChanged(fileStreamingChanged);
}

void SettingsDialog::fileStreamingOutputQueueLengthNumberEditValueChanged(double value)
{
    fileStreamingCopy_->writeBehind_ = value;
    markChanged(fileStreamingChanged);
}

void SettingsDialog::fileStreamingAlwaysBlockCheckBoxToggled(bool checked)
{
    if (checked == fileStreamingCopy_->performanceModeBlocks_)
        return;
    fileStreamingCopy_->performanceModeBlocks_ = checked;
    markChanged(fileStreamingChanged);
}

// ---- Startup Actions

bool SettingsDialog::chooseStartupFile(const QString& filter, PortableFilePath& path)
{
    // With no file set yet, the dialog starts in the directory that was last used for documents.
    const PortableFilePath start = path.isEmpty() ? DialogDirectories::document() : path;
    const QString chosen = environment_.chooseOpenFile
                               ? environment_.chooseOpenFile(this, fromLocalPath(start), filter)
                               : chooseOpenFileLive(this, fromLocalPath(start), filter);
    resetFpuControlWord();
    if (chosen.isEmpty())
        return false;
    const PortableFilePath result = toLocalPath(chosen);
    // Comes before the comparison, so the place the user went to is remembered even if the file
    // turns out to be the one already set.
    DialogDirectories::setDocument(result);
    if (result.isEmpty() || result == path)
        return false;
    path = result;
    return true;
}

// Works on a local copy of the path and writes it to the record after chooseStartupFile has
// reported a new file. The label is updated by hand, as no signal links it to the record.
void SettingsDialog::startupActionsOpenDocumentOpenButtonClicked()
{
    PortableFilePath path = startupActionsCopy_->openDocumentFilePath();
    if (!chooseStartupFile(QStringLiteral("Velmora Document (*.vlh);;All Files (*)"), path))
        return;
    startupActionsCopy_->setOpenDocumentFilePath(path);
    setStartupPathLabel(startupActionsOpenDocumentFileNameLabel, path);
    markChanged(startupActionsChanged);
}

// A path that is already empty ends the handler early, so pressing the button again does not mark
// the page as changed.
void SettingsDialog::startupActionsOpenDocumentClearButtonClicked()
{
    if (startupActionsCopy_->openDocumentFilePath().isEmpty())
        return;
    startupActionsCopy_->setOpenDocumentFilePath(PortableFilePath());
    startupActionsOpenDocumentFileNameLabel->clear();
    markChanged(startupActionsChanged);
}

// Same course as for the single document, with the filter for document sets and the record's
// second path. The two paths are independent; choosing one leaves the other as it is.
void SettingsDialog::startupActionsOpenDocumentSetOpenButtonClicked()
{
    PortableFilePath path = startupActionsCopy_->openDocumentSetFilePath();
    if (!chooseStartupFile(QStringLiteral("Velmora Document Set (*.vls);;All Files (*)"), path))
        return;
    startupActionsCopy_->setOpenDocumentSetFilePath(path);
    setStartupPathLabel(startupActionsOpenDocumentSetFileNameLabel, path);
    markChanged(startupActionsChanged);
}

void SettingsDialog::startupActionsOpenDocumentSetClearButtonClicked()
{
    if (startupActionsCopy_->openDocumentSetFilePath().isEmpty())
        return;
    startupActionsCopy_->setOpenDocumentSetFilePath(PortableFilePath());
    startupActionsOpenDocumentSetFileNameLabel->clear();
    markChanged(startupActionsChanged);
}

namespace {

// Stores checked through the record's setter when it differs; true when it did.
template <class Getter, class Setter>
bool storeSwitch(StartupActionsSettings& settings, Getter get, Setter set, bool checked)
{
    // Getter and setter are member function pointers, so one body serves all the plain start-up
    // switches. The comparison is also what makes programmatic setChecked calls harmless: when the
    // record already agrees, the caller gets false and skips its follow-up work.
    if ((settings.*get)() == checked)
        return false;
    (settings.*set)(checked);
    return true;
}

} // namespace

void SettingsDialog::startupActionsPlayFromStartCheckBoxToggled(bool checked)
{
    if (storeSwitch(*startupActionsCopy_, &StartupActionsSettings::playFromStart,
                    &StartupActionsSettings::setPlayFromStart, checked))
        markChanged(startupActionsChanged);
}

void SettingsDialog::startupActionsEnableAudioCheckBoxToggled(bool checked)
{
    if (storeSwitch(*startupActionsCopy_, &StartupActionsSettings::enableAudio, &StartupActionsSettings::setEnableAudio,
                    checked))
        markChanged(startupActionsChanged);
}

void SettingsDialog::startupActionsEnableMidiCheckBoxToggled(bool checked)
{
    if (storeSwitch(*startupActionsCopy_, &StartupActionsSettings::enableMidi, &StartupActionsSettings::setEnableMidi,
                    checked))
        markChanged(startupActionsChanged);
}

// Compares by hand instead of using storeSwitch, since the value is a member of the dialog and not
// part of the start-up record. It still raises the start-up page's change flag.
void SettingsDialog::startupActionsShowWelcomeScreenCheckBoxToggled(bool checked)
{
    if (checked == showWelcomeScreen_)
        return;
    showWelcomeScreen_ = checked;
    markChanged(startupActionsChanged);
}

void SettingsDialog::startupActionsEnableMidiDocumentSwitchingCheckBoxToggled(bool checked)
{
    if (storeSwitch(*startupActionsCopy_, &StartupActionsSettings::enableMidiDocumentSwitching,
                    &StartupActionsSettings::setEnableMidiDocumentSwitching, checked))
        markChanged(startupActionsChanged);
}

// Keeps the two chase sources exclusive. Turning this one on switches the other off in the record
// and on screen and disables its box; turning it off just enables the other box again without
// checking it.
void SettingsDialog::startupActionsEnableChaseMidiSyncCheckBoxToggled(bool checked)
{
    if (!storeSwitch(*startupActionsCopy_, &StartupActionsSettings::enableChaseMidiSync,
                     &StartupActionsSettings::setEnableChaseMidiSync, checked))
        return;
    if (checked) {
        // The record is cleared before the box. Unchecking the box then calls the network handler
        // with false, storeSwitch finds false stored already, and that handler returns at once. In
        // the opposite order it would run its own branch for "off" in the middle of this one.
        startupActionsCopy_->setEnableChaseNetworkSync(false);
        startupActionsEnableChaseNetworkSyncCheckBox->setChecked(false);
        startupActionsEnableChaseNetworkSyncCheckBox->setEnabled(false);
    } else {
        startupActionsEnableChaseNetworkSyncCheckBox->setEnabled(true);
    }
    markChanged(startupActionsChanged);
}

// Mirror image of the MIDI handler, with the same need to update the record ahead of the other
// box. A change to the exclusion rule has to be made in both handlers and in
// loadStartupActionsPage, which restores the same state.
void SettingsDialog::startupActionsEnableChaseNetworkSyncCheckBoxToggled(bool checked)
{
    if (!storeSwitch(*startupActionsCopy_, &StartupActionsSettings::enableChaseNetworkSync,
                     &StartupActionsSettings::setEnableChaseNetworkSync, checked))
        return;
    if (checked) {
        startupActionsCopy_->setEnableChaseMidiSync(false);
        startupActionsEnableChaseMidiSyncCheckBox->setChecked(false);
        startupActionsEnableChaseMidiSyncCheckBox->setEnabled(false);
    } else {
        startupActionsEnableChaseMidiSyncCheckBox->setEnabled(true);
    }
    markChanged(startupActionsChanged);
}

// Sending sync has no exclusion rule, so MIDI and network output may both be enabled at start-up,
// unlike the two chase sources.
void SettingsDialog::startupActionsEnableGenerateMidiSyncCheckBoxToggled(bool checked)
{
    if (storeSwitch(*startupActionsCopy_, &StartupActionsSettings::enableGenerateMidiSync,
                    &StartupActionsSettings::setEnableGenerateMidiSync, checked))
        markChanged(startupActionsChanged);
}

void SettingsDialog::startupActionsEnableGenerateNetworkSyncCheckBoxToggled(bool checked)
{
    if (storeSwitch(*startupActionsCopy_, &StartupActionsSettings::enableGenerateNetworkSync,
                    &StartupActionsSettings::setEnableGenerateNetworkSync, checked))
        markChanged(startupActionsChanged);
}

// ---- Appearance

void SettingsDialog::appearanceColorSchemeRadioButtonToggled(bool checked)
{
    if (!checked)
        return;
    // The sender tells which button it was, so this method is useful as a slot connected to the
    // two buttons and not as an ordinary function to call.
    const int32_t scheme = sender() == appearanceLightColorSchemeRadioButton ? AppearanceSettings::LIGHT_COLOUR_SCHEME
                                                                             : AppearanceSettings::DARK_COLOUR_SCHEME;
    if (scheme == appearanceCopy_->colourScheme_)
        return;
    appearanceCopy_->colourScheme_ = scheme;
    appearanceSource_.previewSettings(*appearanceCopy_);
    markChanged(appearanceChanged);
}

// The new value goes into the copy first, because both the labels and the preview read it from
// there. The preview shows the change at once, while the change flag records that it is still to
// be applied.
void SettingsDialog::appearanceBrightnessSliderValueChanged(double value)
{
    // The copy holds a float that is widened for the comparison. loadAppearancePage passes the
    // slider that same widened value, so its echo compares equal and ends here.
    if (value == appearanceCopy_->brightness_)
        return;
    appearanceCopy_->brightness_ = static_cast<float>(value);
    refreshAppearanceLabels();
    appearanceSource_.previewSettings(*appearanceCopy_);
    markChanged(appearanceChanged);
}

// Same course as for brightness. The equality test is also what lets the reset button move both
// sliders without a preview for each.
void SettingsDialog::appearanceContrastSliderValueChanged(double value)
{
    if (value == appearanceCopy_->contrast_)
        return;
    appearanceCopy_->contrast_ = static_cast<float>(value);
    refreshAppearanceLabels();
    appearanceSource_.previewSettings(*appearanceCopy_);
    markChanged(appearanceChanged);
}

// Neutral values are a contrast factor of 1 and a brightness offset of 0. They are stored before
// the page is reloaded, so the slider handlers find no difference and stay quiet. That is why the
// preview and the change mark have to be issued here, once for both values.
void SettingsDialog::restoreDefaultContrastAndBrightnessButtonClicked()
{
    appearanceCopy_->contrast_ = 1.0f;
    appearanceCopy_->brightness_ = 0.0f;
    loadAppearancePage();
    appearanceSource_.previewSettings(*appearanceCopy_);
    markChanged(appearanceChanged);
}

// ---- Apply

void SettingsDialog::applyLaterPages()
{
    if (changed_[midiAndSyncChanged]) {
        changed_[midiAndSyncChanged] = false;
        // The lambda refers to the dialog's own copy, so the source receives the values as they
        // stand at the moment of applying.
        reportingSettingsProblems(parentWidget(), QStringLiteral("applying MIDI and sync settings"),
                                  [&] { midiAndSyncSource_.applySettings(*midiAndSyncCopy_); });
    }
    if (changed_[networkSyncChanged]) {
        changed_[networkSyncChanged] = false;
        reportingSettingsProblems(parentWidget(), QStringLiteral("applying network sync settings"),
                                  [&] { networkSyncSource_.applySettings(*networkSyncCopy_); });
    }
    if (changed_[vstPluginsFolderChanged]) {
        changed_[vstPluginsFolderChanged] = false;
        // The folder is compared in the stored encoding with what the environment reports now.
        // Browsing to another folder and then back raises the flag but leaves both equal, so
        // nothing is applied. Without a function to report the folder, the stored one counts as
        // empty.
        const std::string folder = vstFolder_.toLocal8Bit().toStdString();
        const std::string stored = environment_.vstPluginsFolder ? environment_.vstPluginsFolder() : std::string();
        if (folder != stored && environment_.applyVstPluginsFolder) {
            try {
                environment_.applyVstPluginsFolder(folder);
            } catch (const std::exception& e) {
                reportSettingsProblem(e, parentWidget(), QStringLiteral("applying VST plug-in settings"));
            }
        }
    }
    // These sources save to the settings file, which may refuse; the user
    // is told, and the program goes on.
    if (changed_[fileStreamingChanged]) {
        changed_[fileStreamingChanged] = false;
        try {
            fileStreamingSource_.applySettings(*fileStreamingCopy_);
        } catch (const std::exception& e) {
            reportSettingsProblem(e, parentWidget(), QStringLiteral("applying file streaming settings"));
        }
    }
    if (changed_[documentSwitcherChanged]) {
        changed_[documentSwitcherChanged] = false;
        // The message was edited outside the record, so it has to be packed in before the record
        // is handed over; otherwise the source would receive the message as it was loaded. The
        // cast mirrors the one in setUpMidiPages.
        documentSwitcherCopy_->switchMidiMessage_ = static_cast<int32_t>(documentSwitcherMessage_.value());
        try {
            documentSwitcherSource_.applySettings(*documentSwitcherCopy_);
        } catch (const std::exception& e) {
            reportSettingsProblem(e, parentWidget(), QStringLiteral("applying document switcher settings"));
        }
    }
}
