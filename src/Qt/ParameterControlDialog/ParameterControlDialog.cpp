/*
 * Runs the tool window in which a parameter, or a plug-in as a whole, is picked in a tree and
 * given its automation and MIDI control settings. The tree's selection drives it: a change first
 * releases the old parameter, then builds facades for the new one, fills the tab pages from them
 * and subscribes to the contraption's notifiers. An edit goes from its widget into the MIDI
 * facade, and the document is marked modified once the facade reports a change. Changes made
 * elsewhere arrive as notifications, which queue a reload for a later turn of the event loop or
 * clear the selection. A visibility manager outside the window remembers parameter and tab while
 * the window is gone, and the free functions at the end reach the window through it.
 */
#include "Qt/ParameterControlDialog/ParameterControlDialog.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/ParameterDialogs/AutomationParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Midi/MidiController.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Qt/MainWindow/MainWindowParts.h"
#include "Qt/MainWindow/VLMainWindow.h"
#include "Qt/ParameterControlDialog/MidiMappingCurveEditorWidget.h"
#include "Qt/ParameterControlDialog/ParameterControlParametersTreeModel.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/VLQtElision.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLToolButton.h"
#include "VST/VstSP.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Set by createParameterControlDialogVisibilityManager() and cleared by that manager's destructor.
// The free functions below take null to mean that there is no window to act on.
ParameterControlDialogVisibilityManager* theManager = nullptr;

// Free functions have no class context for translation, so the dialog's name is given explicitly;
// texts from here and from the dialog's own tr() are then looked up in the same context.
QString tr(const char* text)
{
    return QCoreApplication::translate("ParameterControlDialog", text);
}

// Does nothing when no document exists.
void markDocumentModified()
{
    if (VLDocument* document = VLDocument::singleton())
        document->setModified();
}

QLabel* label(QWidget* parent, const char* name, const char* text)
{
    auto* made = new QLabel(tr(text), parent);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

// The range is set before the value. Zero lies inside the ranges setupUi passes, from 0..60 up to
// 0..16383 and -128..128, so it is a valid start for each of these edits.
VLNumberEdit* numberEdit(QWidget* parent, const char* name, double minimum, double maximum, bool integersOnly)
{
    auto* edit = new VLNumberEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setProperty("autoIncrement", false);
    edit->setIntegersOnly(integersOnly);
    edit->setRange(minimum, maximum);
    edit->setValue(0.0);
    return edit;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* text)
{
    auto* box = new QCheckBox(tr(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// A controller's target index as the dialog names it: the preset target's
// -1 is the preset number's -2.
int32_t specIndexOfTarget(const ParameterControlSources::TargetSources& target)
{
    return target.propertyIndex() < 0 ? ControllableParameterSpec::kPresetNumberIndex : target.propertyIndex();
}

// 7-bit entries are widened so that 127 reaches 16383.
int32_t widenedThreshold(double value, bool fourteenBit)
{
    // Fractions are cut off. A 7-bit 64 becomes 64 | 8192 = 8256, and 127 becomes 127 | 16256 =
    // 16383, where a plain shift would stop at 16256. The refresh methods undo this with >> 7, so
    // 8256 shows as 64 again. The trick relies on entries of 0 to 127; a larger one would overlap
    // its own shifted copy.
    const auto t = static_cast<int32_t>(value);
    return fourteenBit ? t : (t | (t << 7));
}

} // namespace

// ---- Construction ----------------------------------------------------------

ParameterControlDialog::ParameterControlDialog(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    // Closing the window destroys it, so whatever must survive is kept by the visibility manager,
    // which copies the parameter and tab when the window hides.
    setAttribute(Qt::WA_DeleteOnClose);
    // Has to come first: the connections and adapters below use the widgets it creates.
    setupUi();
    // The port row is hidden from the start, yet refreshVstMidiSettings still sets the combo box
    // to the plug-in's port.
    vstiMidiInputPortLabel_->hide();
    vstiMidiInputPortComboBox_->hide();

    // The model goes in before the header is configured and before the selection model is
    // connected. setModel gives the view a new selection model, so an earlier connection would
    // hang on the old one, and without a model the header has no sections to set.
    auto* model = new ParameterControlParametersTreeModel(this);
    parametersTreeView_->setModel(model);
    parametersTreeView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    parametersTreeView_->setAllColumnsShowFocus(true);
    parametersTreeView_->header()->hide();
    // A stretched last section would override the Fixed mode given to column 2. With it off,
    // column 0 takes the spare width and the other two keep 20 pixels each, even though the header
    // itself is hidden.
    parametersTreeView_->header()->setStretchLastSection(false);
    parametersTreeView_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    parametersTreeView_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    parametersTreeView_->header()->setSectionResizeMode(2, QHeaderView::Fixed);
    parametersTreeView_->header()->resizeSection(1, 20);
    parametersTreeView_->header()->resizeSection(2, 20);

    // Both model signals used here are sent before the change, while the rows can still be read
    // and the current parameter can still be released in an orderly way.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &ParameterControlDialog::parametersTreeViewModelRowsAboutToBeRemoved);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            &ParameterControlDialog::parametersTreeViewModelModelAboutToBeReset);
    connect(parametersTreeView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ParameterControlDialog::parametersTreeViewSelectionChanged);
    // The handlers hang on activated and clicked, which Qt sends for user actions and not for
    // setCurrentIndex or setChecked. The refresh methods can therefore fill these widgets without
    // their own values coming back as edits.
    connect(vstiMidiInputPortComboBox_, qOverload<int>(&QComboBox::activated), this,
            &ParameterControlDialog::vstiMidiInputPortComboBoxActivated);
    connect(vstiMidiInputChannelComboBox_, qOverload<int>(&QComboBox::activated), this,
            &ParameterControlDialog::vstiMidiInputChannelComboBoxActivated);
    connect(automateCheckBox_, &QCheckBox::clicked, this, &ParameterControlDialog::automateCheckBoxClicked);

    // The adapter gets no parent here and is deleted in the destructor. It is handed the source
    // widgets once, while the facade behind them changes with the selected parameter.
    midiWidgetsAdapter_ = new MidiParameterControlWidgetsAdapter(rangeModeLabel_, rangeModeComboBox_,
                                                                 primaryGroup_->widgets(), secondaryGroup_->widgets());
    // Switching MIDI on or off matters to the mapping page too, since the page is enabled only
    // while the facade says MIDI is enabled.
    connect(midiWidgetsAdapter_, &MidiParameterControlWidgetsAdapter::midiEnabled, this,
            &ParameterControlDialog::midiControlEnableChanged);
    connect(midiWidgetsAdapter_, &MidiParameterControlWidgetsAdapter::midiDisabled, this,
            &ParameterControlDialog::midiControlEnableChanged);
    // After the adapter's own handlers, which apply the edit to the facade.
    for (MidiMessageSpecWidgetsAdapter* source :
         {&midiWidgetsAdapter_->primary(), &midiWidgetsAdapter_->secondary()}) {
        // Qt calls directly connected slots in the order they were connected, so these connections
        // must stay below the adapter's construction. Called too early, noteMappingEdit would ask
        // isModified() before the edit had reached the facade.
        connect(source, &MidiMessageSpecWidgetsAdapter::valueEdited, this,
                &ParameterControlDialog::noteMappingEdit);
        connect(source, &MidiMessageSpecWidgetsAdapter::midiCaptureCompleted, this,
                &ParameterControlDialog::noteMappingEdit);
    }
    connect(rangeModeComboBox_, qOverload<int>(&QComboBox::activated), this,
            &ParameterControlDialog::noteMappingEdit);

    connect(upperLimitEdit_, &VLNumberEdit::valueEdited, this, &ParameterControlDialog::upperLimitEditValueEdited);
    connect(lowerLimitEdit_, &VLNumberEdit::valueEdited, this, &ParameterControlDialog::lowerLimitEditValueEdited);
    connect(smoothingEdit_, &VLNumberEdit::valueEdited, this, &ParameterControlDialog::smoothingEditValueEdited);
    connect(useNonLinearScaleCheckBox_, &QCheckBox::clicked, this,
            &ParameterControlDialog::useNonLinearScaleCheckBoxClicked);
    connect(mappingCurveEditor_, &MidiMappingCurveEditorWidget::trackingPointMoved, this,
            &ParameterControlDialog::mappingCurveEditorTrackingPointMoved);
    connect(mappingCurveEditor_, &MidiMappingCurveEditorWidget::trackingPointCompleted, this,
            &ParameterControlDialog::mappingCurveEditorTrackingPointCompleted);
    // The two read-out labels belong to no layout. They float over the scalar page, and
    // mappingCurveEditorTrackingPointMoved sizes and places them by hand for each reported point.
    trackingInputLabel_ = new QLabel(scalarMappingTab_);
    trackingInputLabel_->setAlignment(Qt::Alignment(0x82));
    trackingInputLabel_->hide();
    trackingOutputLabel_ = new QLabel(scalarMappingTab_);
    trackingOutputLabel_->setTextFormat(Qt::PlainText);
    trackingOutputLabel_->setAlignment(Qt::Alignment(0xA4));
    trackingOutputLabel_->hide();
    connect(boolToggleCheckBox_, &QCheckBox::clicked, this, &ParameterControlDialog::boolToggleCheckBoxClicked);
    connect(boolInvertedCheckBox_, &QCheckBox::clicked, this, &ParameterControlDialog::boolInvertedCheckBoxClicked);
    connect(boolThresholdNumberEdit_, &VLNumberEdit::valueEdited, this,
            &ParameterControlDialog::boolThresholdEditValueEdited);
    connect(triggerThresholdNumberEdit_, &VLNumberEdit::valueEdited, this,
            &ParameterControlDialog::triggerThresholdEditValueEdited);
    connect(presetSnapshotOffsetNumberEdit_, &VLNumberEdit::valueEdited, this,
            &ParameterControlDialog::presetSnapshotOffsetEditValueEdited);

    // Kept as a member so that event() can give it a new icon when the palette changes.
    helpAction_ = new QAction(themedIcon(":images/help.png"), tr("Parameter Control Help"), this);
    connect(helpAction_, &QAction::triggered, this, &ParameterControlDialog::vlDisplayF1Help);
    helpToolButton_->setDefaultAction(helpAction_);
    // Set after setDefaultAction, because that call also sets the button's text, and setting a
    // button's text resets its shortcut.
    helpToolButton_->setShortcut(QKeySequence(QStringLiteral("F1")));

    // The window starts with nothing selected, so the sample texts and the six tabs from setupUi
    // are taken away before anything is shown.
    clearParameterInfo();
    removeAllPages();
    subscribeToDocument();
}

// Clearing the selection normally releases the current parameter through
// parametersTreeViewSelectionChanged. The explicit call covers a parameter that is still current
// without a selection to clear, so that the facades and listeners are gone in either case.
ParameterControlDialog::~ParameterControlDialog()
{
    if (QItemSelectionModel* selection = parametersTreeView_->selectionModel())
        selection->clear();
    if (currentParameter_.type() != ControllableParameterSpec::UNDEFINED)
        clearCurrentParameter();
    VL_ASSERT_MSG(currentParameter_.type() == ControllableParameterSpec::UNDEFINED, "no parameter current");
    unsubscribeFromDocument();
    // Deleted only now, because clearCurrentParameter calls releaseDialogFacade() on it.
    delete midiWidgetsAdapter_;
    midiWidgetsAdapter_ = nullptr;
}

// Builds widgets and layouts and makes no connections, so the initial values set here reach no
// handler. Many texts, ranges and values are provisional and are replaced once a parameter is
// selected.
void ParameterControlDialog::setupUi()
{
    setObjectName(QStringLiteral("ParameterControlDialog"));
    setWindowTitle(tr("Parameter Control"));
    resize(437, 394);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setSpacing(0);

    auto* horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    parametersLabel_ = label(this, "label", "Parameters:");
    parametersLabel_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    parametersLabel_->setIndent(2);
    horizontalLayout->addWidget(parametersLabel_);
    horizontalLayout->addStretch(1);
    helpToolButton_ = new VLToolButton(this);
    helpToolButton_->setObjectName(QStringLiteral("helpToolButton"));
    helpToolButton_->setCheckable(true);
    helpToolButton_->setChecked(true);
    helpToolButton_->setAutoRaise(true);
    helpToolButton_->setText(QStringLiteral("?"));
    helpToolButton_->setToolTip(tr("Parameter Control Help"));
    horizontalLayout->addWidget(helpToolButton_);
    verticalLayout->addLayout(horizontalLayout);

    auto* gridLayout = new QGridLayout;
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    parametersTreeView_ = new QTreeView(this);
    parametersTreeView_->setObjectName(QStringLiteral("parametersTreeView"));
    parametersTreeView_->setMinimumWidth(164);
    // The tree spans three rows on the left, beside the name, the range and the tabs.
    gridLayout->addWidget(parametersTreeView_, 0, 0, 3, 1);
    parameterLabel_ = label(this, "parameterLabel", "Parameter:");
    gridLayout->addWidget(parameterLabel_, 0, 1);
    parameterNameLabel_ = label(this, "parameterNameLabel", "TestGen_1.Frequency");
    gridLayout->addWidget(parameterNameLabel_, 0, 2);
    totalRangeLabel_ = label(this, "totalRangeLabel", "Total Range:");
    gridLayout->addWidget(totalRangeLabel_, 1, 1);
    parameterValueRangeLabel_ = label(this, "parameterValueRangeLabel", "10 Hz - 22000 Hz");
    // Names and value texts may come from a plug-in: text, never markup.
    parameterNameLabel_->setTextFormat(Qt::PlainText);
    parameterValueRangeLabel_->setTextFormat(Qt::PlainText);
    gridLayout->addWidget(parameterValueRangeLabel_, 1, 2);
    tabWidget_ = new QTabWidget(this);
    tabWidget_->setObjectName(QStringLiteral("tabWidget"));
    // A floor only: keepTabWidgetWidth may raise the minimum width later.
    tabWidget_->setMinimumSize(265, 330);
    gridLayout->addWidget(tabWidget_, 2, 1, 1, 2);
    verticalLayout->addLayout(gridLayout);

    // VST MIDI.
    vstiMidiTab_ = new QWidget;
    vstiMidiTab_->setObjectName(QStringLiteral("vstiMidiTab"));
    auto* gridLayout1 = new QGridLayout(vstiMidiTab_);
    gridLayout1->setObjectName(QStringLiteral("gridLayout1"));
    vstiMidiInputPortLabel_ = label(vstiMidiTab_, "vstiMidiInputPortLabel", "Receive Port:");
    gridLayout1->addWidget(vstiMidiInputPortLabel_, 0, 0);
    // An item's position is the port number as stored in the settings, counted from 0, so
    // "MidiIn1" stands for port_ 0.
    vstiMidiInputPortComboBox_ = new QComboBox(vstiMidiTab_);
    vstiMidiInputPortComboBox_->setObjectName(QStringLiteral("vstiMidiInputPortComboBox"));
    for (int port = 1; port <= 8; ++port)
        vstiMidiInputPortComboBox_->addItem(QStringLiteral("MidiIn%1").arg(port));
    gridLayout1->addWidget(vstiMidiInputPortComboBox_, 0, 1);
    gridLayout1->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    gridLayout1->addWidget(label(vstiMidiTab_, "label_7", "Receive Channel:"), 1, 0);
    vstiMidiInputChannelComboBox_ = new QComboBox(vstiMidiTab_);
    vstiMidiInputChannelComboBox_->setObjectName(QStringLiteral("vstiMidiInputChannelComboBox"));
    // The order of the rows is relied on when settings are shown and when they are stored: row 0
    // is none, row 1 is omni, and the single channels follow from row 2. Channel "1" is therefore
    // row 2 and channel_ 0.
    vstiMidiInputChannelComboBox_->addItems({tr("None"), tr("All (1-16)")});
    for (int channel = 1; channel <= 16; ++channel)
        vstiMidiInputChannelComboBox_->addItem(QString::number(channel));
    gridLayout1->addWidget(vstiMidiInputChannelComboBox_, 1, 1);
    gridLayout1->setRowStretch(2, 1);

    // Sources.
    sourcesTab_ = new QWidget;
    sourcesTab_->setObjectName(QStringLiteral("sourcesTab"));
    auto* gridLayout2 = new QGridLayout(sourcesTab_);
    gridLayout2->setObjectName(QStringLiteral("gridLayout2"));
    automateCheckBox_ = checkBox(sourcesTab_, "automateCheckBox", "Automate");
    gridLayout2->addWidget(automateCheckBox_, 0, 0, 1, 2);
    rangeModeLabel_ = label(sourcesTab_, "rangeModeLabel", "Range Mode:");
    gridLayout2->addWidget(rangeModeLabel_, 1, 0);
    rangeModeComboBox_ = new QComboBox(sourcesTab_);
    rangeModeComboBox_->setObjectName(QStringLiteral("rangeModeComboBox"));
    rangeModeComboBox_->addItems(
        {tr("Minimum / Maximum"), tr("Center / Width"), tr("Minimum / Width"), tr("Maximum / Width")});
    gridLayout2->addWidget(rangeModeComboBox_, 1, 1);
    primaryGroup_ = new VLMidiMessageGroup(sourcesTab_);
    primaryGroup_->nameWidgets(QStringLiteral("primary"));
    gridLayout2->addWidget(primaryGroup_, 2, 0, 1, 2);
    secondaryGroup_ = new VLMidiMessageGroup(sourcesTab_);
    secondaryGroup_->nameWidgets(QStringLiteral("secondary"));
    gridLayout2->addWidget(secondaryGroup_, 3, 0, 1, 2);
    gridLayout2->setRowStretch(4, 1);

    // Scalar mapping.
    scalarMappingTab_ = new QWidget;
    scalarMappingTab_->setObjectName(QStringLiteral("scalarMappingTab"));
    auto* gridLayout5 = new QGridLayout(scalarMappingTab_);
    gridLayout5->setObjectName(QStringLiteral("gridLayout5"));
    gridLayout5->addWidget(label(scalarMappingTab_, "label_25", "Upper Limit:"), 0, 0);
    auto* hboxLayout2 = new QHBoxLayout;
    // The 0 to 100 range and the "Hz" units are provisional; refreshScalarMappingPage sets them
    // for each parameter.
    upperLimitEdit_ = numberEdit(scalarMappingTab_, "upperLimitEdit", 0.0, 100.0, false);
    upperLimitUnitsLabel_ = label(scalarMappingTab_, "upperLimitUnitsLabel", "Hz");
    hboxLayout2->addWidget(upperLimitEdit_);
    hboxLayout2->addWidget(upperLimitUnitsLabel_);
    gridLayout5->addLayout(hboxLayout2, 0, 2);
    gridLayout5->addWidget(label(scalarMappingTab_, "label_28", "Lower Limit:"), 1, 0);
    auto* hboxLayout3 = new QHBoxLayout;
    lowerLimitEdit_ = numberEdit(scalarMappingTab_, "lowerLimitEdit", 0.0, 100.0, false);
    lowerLimitUnitsLabel_ = label(scalarMappingTab_, "lowerLimitUnitsLabel", "Hz");
    hboxLayout3->addWidget(lowerLimitEdit_);
    hboxLayout3->addWidget(lowerLimitUnitsLabel_);
    gridLayout5->addLayout(hboxLayout3, 1, 2);
    gridLayout5->addWidget(label(scalarMappingTab_, "label_30", "Smoothing:"), 2, 0);
    auto* hboxLayout4 = new QHBoxLayout;
    // Unlike the limits, smoothing keeps the range given here: refreshScalarMappingPage sets its
    // value and nothing else.
    smoothingEdit_ = numberEdit(scalarMappingTab_, "smoothingEdit", 0.0, 60.0, false);
    hboxLayout4->addWidget(smoothingEdit_);
    hboxLayout4->addWidget(label(scalarMappingTab_, "label_29", "(seconds)"));
    gridLayout5->addLayout(hboxLayout4, 2, 2);
    useNonLinearScaleCheckBox_ = checkBox(scalarMappingTab_, "useNonLinearScaleCheckBox", "Use Non-linear Scale");
    gridLayout5->addWidget(useNonLinearScaleCheckBox_, 3, 2);
    auto* vboxLayout = new QVBoxLayout;
    QLabel* curveLabel = label(scalarMappingTab_, "label_31", "Curve:");
    curveLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel* inputLabel = label(scalarMappingTab_, "label_32", "Input:");
    inputLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    vboxLayout->addWidget(curveLabel);
    vboxLayout->addWidget(inputLabel);
    gridLayout5->addLayout(vboxLayout, 4, 0);
    mappingCurveEditor_ = new MidiMappingCurveEditorWidget(scalarMappingTab_);
    mappingCurveEditor_->setObjectName(QStringLiteral("mappingCurveEditor"));
    mappingCurveEditor_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The 128-pixel plot centred in 150 pixels leaves (150 - 128) / 2 = 11 pixels on each side,
    // frame included. With the Fixed policy the layout does not stretch the widget beyond this.
    mappingCurveEditor_->setMinimumSize(150, 150);
    mappingCurveEditor_->setFrameShape(QFrame::WinPanel);
    mappingCurveEditor_->setFrameShadow(QFrame::Sunken);
    // This spacer and the one in column 3 take up spare width on both sides of the fixed-size
    // editor.
    gridLayout5->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 1);
    gridLayout5->addWidget(mappingCurveEditor_, 4, 2);
    gridLayout5->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 3);
    QLabel* outputLabel = label(scalarMappingTab_, "label_33", "Output:");
    outputLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    gridLayout5->addWidget(outputLabel, 5, 0);
    gridLayout5->setRowStretch(6, 1);

    // Bool mapping.
    boolMappingTab_ = new QWidget;
    boolMappingTab_->setObjectName(QStringLiteral("boolMappingTab"));
    auto* gridLayout6 = new QGridLayout(boolMappingTab_);
    gridLayout6->setObjectName(QStringLiteral("gridLayout6"));
    boolToggleCheckBox_ = checkBox(boolMappingTab_, "boolToggleCheckBox", "Toggle");
    gridLayout6->addWidget(boolToggleCheckBox_, 0, 0, 1, 2);
    boolInvertedCheckBox_ = checkBox(boolMappingTab_, "boolInvertedCheckBox", "Inverted");
    gridLayout6->addWidget(boolInvertedCheckBox_, 1, 0, 1, 2);
    gridLayout6->addWidget(label(boolMappingTab_, "boolThresholdLabel", "Threshold:"), 2, 0);
    // The full 14-bit range; refreshBoolMappingPage lowers the maximum to 127 for a 7-bit source.
    boolThresholdNumberEdit_ = numberEdit(boolMappingTab_, "boolThresholdNumberEdit", 0.0, 16383.0, true);
    gridLayout6->addWidget(boolThresholdNumberEdit_, 2, 1);
    gridLayout6->setRowStretch(3, 1);
    gridLayout6->setColumnStretch(2, 1);

    // Trigger mapping.
    triggerMappingTab_ = new QWidget;
    triggerMappingTab_->setObjectName(QStringLiteral("triggerMappingTab"));
    auto* gridLayout7 = new QGridLayout(triggerMappingTab_);
    gridLayout7->setObjectName(QStringLiteral("gridLayout7"));
    gridLayout7->addWidget(label(triggerMappingTab_, "triggerThresholdLabel", "Threshold:"), 0, 0);
    triggerThresholdNumberEdit_ = numberEdit(triggerMappingTab_, "triggerThresholdNumberEdit", 0.0, 16383.0, true);
    gridLayout7->addWidget(triggerThresholdNumberEdit_, 0, 1);
    gridLayout7->setRowStretch(1, 1);
    gridLayout7->setColumnStretch(2, 1);

    // Preset and snapshot mapping.
    presetSnapshotMappingTab_ = new QWidget;
    presetSnapshotMappingTab_->setObjectName(QStringLiteral("presetSnapshotMappingTab"));
    auto* grid2 = new QGridLayout(presetSnapshotMappingTab_);
    grid2->setObjectName(QStringLiteral("_2"));
    grid2->addWidget(label(presetSnapshotMappingTab_, "triggerThresholdLabel_2", "Offset:"), 0, 0);
    presetSnapshotOffsetNumberEdit_ =
        numberEdit(presetSnapshotMappingTab_, "presetSnapshotOffsetNumberEdit", -128.0, 128.0, true);
    grid2->addWidget(presetSnapshotOffsetNumberEdit_, 0, 1);
    grid2->setRowStretch(1, 1);
    grid2->setColumnStretch(2, 1);

    // The pages are created without a parent and become owned by being added. removeTab does not
    // delete a page and leaves it a child of the tab widget, so pages out of view are still
    // destroyed with the window. The four titled "Mapping" are alternatives, of which
    // showSourcesAndMappingTabs shows one at most.
    tabWidget_->addTab(vstiMidiTab_, tr("MIDI Input Filter"));
    tabWidget_->addTab(sourcesTab_, tr("Sources"));
    tabWidget_->addTab(scalarMappingTab_, tr("Mapping"));
    tabWidget_->addTab(boolMappingTab_, tr("Mapping"));
    tabWidget_->addTab(triggerMappingTab_, tr("Mapping"));
    tabWidget_->addTab(presetSnapshotMappingTab_, tr("Mapping"));
    tabWidget_->setCurrentIndex(5);
}

// ---- Help, palette, show ---------------------------------------------------

void ParameterControlDialog::vlDisplayF1Help()
{
    displayHelpTopic("topics/midi_control.htm");
}

// Icons are loaded to suit the palette, so a palette change loads them again for the help action,
// both learn buttons and the tree. The event then goes on to QWidget, which has its own work to do
// for it.
bool ParameterControlDialog::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        if (helpAction_ != nullptr)
            helpAction_->setIcon(themedIcon(":images/help.png"));
        if (midiWidgetsAdapter_ != nullptr) {
            midiWidgetsAdapter_->primary().updateLearnButtonIcon();
            midiWidgetsAdapter_->secondary().updateLearnButtonIcon();
        }
        if (auto* model = qobject_cast<ParameterControlParametersTreeModel*>(parametersTreeView_->model())) {
            // The icons are loaded before the model refreshes, so that whatever the view fetches
            // afterwards is already the new set.
            model->loadIcons();
            model->resetKeepingItems();
        }
    }
    return QWidget::event(event);
}

// A parameter can be selected before the window is shown, as createWidget does, when the name
// label may not have its final width yet. Filling in the information again here cuts the name to
// the width the label really has.
void ParameterControlDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (midiDialogFacade_)
        showParameterInfo();
    else
        parameterNameLabel_->clear();
}

// ---- Selection -------------------------------------------------------------

void ParameterControlDialog::selectParameter(const ControllableParameterSpec& spec)
{
    // This only moves the tree's selection; parametersTreeViewSelectionChanged does the actual
    // switch, within this call. A spec without a row leaves nothing selected. Choosing the row
    // that is already selected sends no selection change, so nothing is reloaded.
    const QModelIndex index = parameterControlTreeIndexForSpec(parametersTreeView_->model(), spec);
    if (!index.isValid()) {
        parametersTreeView_->selectionModel()->clear();
        return;
    }
    parametersTreeView_->setCurrentIndex(index);
    parametersTreeView_->expand(index);
}

// Compares contraptions rather than whole specs: the row going away may be a contraption's, while
// the selected row is one of the parameters below it. The range includes both start and end.
void ParameterControlDialog::parametersTreeViewModelRowsAboutToBeRemoved(const QModelIndex& parent, int start,
                                                                         int end)
{
    for (int row = start; row <= end; ++row) {
        const ControllableParameterSpec spec =
            ParameterControlParametersTreeModel::specOf(parametersTreeView_->model()->index(row, 0, parent));
        // The null test keeps a row without a contraption from matching when the current parameter
        // has none either.
        if (spec.contraption() != nullptr && spec.contraption() == currentParameter_.contraption()) {
            parametersTreeView_->selectionModel()->clear();
            return;
        }
    }
}

// A selection model drops its selection on a model reset without sending selectionChanged.
// Clearing it here, before the reset, makes sure that the current parameter is released.
void ParameterControlDialog::parametersTreeViewModelModelAboutToBeReset()
{
    parametersTreeView_->selectionModel()->clear();
}

// The minimum width can grow but not shrink: at 300 pixels wide with a minimum of 265, the minimum
// becomes 300. Calling this before and after the pages change keeps the window from jumping in
// width as the user walks through the tree.
void ParameterControlDialog::keepTabWidgetWidth()
{
    tabWidget_->setMinimumWidth(std::max(tabWidget_->width(), tabWidget_->minimumWidth()));
}

// The one place where the current parameter is switched. The old one is released first, because
// both set methods assert that nothing is current.
void ParameterControlDialog::parametersTreeViewSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    if (currentParameter_.type() != ControllableParameterSpec::UNDEFINED)
        clearCurrentParameter();
    keepTabWidgetWidth();
    ControllableParameterSpec spec;
    // Read from the selection model, since the signal's arguments carry only what was added and
    // removed. The second test is needed because a range's indexes() leaves out items that are
    // disabled or cannot be selected, so a selection may yield none. The spec then stays
    // UNDEFINED.
    const QItemSelection selection = parametersTreeView_->selectionModel()->selection();
    if (!selection.isEmpty() && !selection.first().indexes().isEmpty())
        spec = ParameterControlParametersTreeModel::specOf(selection.first().indexes().first());
    switch (spec.type()) {
    case ControllableParameterSpec::PROPERTY:
    case ControllableParameterSpec::PRESET_NUMBER:
        setCurrentParameter(spec);
        break;
    case ControllableParameterSpec::CONTRAPTION:
        setCurrentMidiSignalProcessor(spec);
        break;
    default:
        // Reached with an empty selection or with a row that stands for neither a parameter nor a
        // contraption.
        clearParameterInfo();
        removeAllPages();
        break;
    }
    keepTabWidgetWidth();
}

// The first test that matches decides the page. Null means that there is no mapping to show,
// either because no facade exists or because the parameter is of another kind; callers then show
// the Sources tab alone.
QWidget* ParameterControlDialog::mappingPageForCurrentParameter() const
{
    if (!midiDialogFacade_)
        return nullptr;
    const MidiParameterControlDialogFacade& facade = *midiDialogFacade_;
    if (facade.isScalarParameter())
        return scalarMappingTab_;
    if (facade.isBoolParameter())
        return boolMappingTab_;
    if (facade.isTriggerParameter())
        return triggerMappingTab_;
    // Both kinds share a page because a single offset is all it edits.
    if (facade.isPresetNumber() || facade.isSnapshotNumberParameter())
        return presetSnapshotMappingTab_;
    return nullptr;
}

// Expects clearCurrentParameter to have run. The order matters: showParameterInfo and
// refreshAutomateCheckBox assert the facade they read, and the mapping page is chosen by asking
// the MIDI facade.
void ParameterControlDialog::setCurrentParameter(const ControllableParameterSpec& spec)
{
    VL_ASSERT_MSG(currentParameter_.type() == ControllableParameterSpec::UNDEFINED && !midiDialogFacade_ &&
                      !automationDialogFacade_,
                  "nothing current");
    currentParameter_ = spec;
    midiDialogFacade_ = std::make_unique<MidiParameterControlDialogFacade>(spec.contraption(), spec.index());
    // The adapter gets a plain pointer while this class keeps ownership, which is why
    // clearCurrentParameter makes the adapter release the facade before destroying it.
    midiWidgetsAdapter_->setDialogFacade(midiDialogFacade_.get());
    midiWidgetsAdapter_->updateFromDialogFacade();
    showParameterInfo();
    automationDialogFacade_ = std::make_unique<AutomationParameterControlDialogFacade>(spec.contraption(), spec.index());
    refreshAutomateCheckBox();
    QWidget* page = mappingPageForCurrentParameter();
    // Filled before its tab is shown, so the page appears with the new parameter's values.
    refreshMappingPage();
    showSourcesAndMappingTabs(page);
    // Comes last, so that for a parameter the notification handlers start with both facades in
    // place.
    subscribeToContraption();
}

// Handles a selected contraption row, for which there is no facade. Only a VstSP with at least one
// MIDI inlet gets a page. For any other contraption currentMidiSignalProcessor_ stays null, which
// refreshCurrentParameterSettings tests for, but the contraption's notifiers are still subscribed.
void ParameterControlDialog::setCurrentMidiSignalProcessor(const ControllableParameterSpec& spec)
{
    VL_ASSERT_MSG(currentParameter_.type() == ControllableParameterSpec::UNDEFINED, "nothing current");
    currentParameter_ = spec;
    clearParameterInfo();
    auto* plugin = dynamic_cast<VstSP*>(spec.contraption());
    if (plugin == nullptr || plugin->midiInletCount() == 0) {
        removeAllPages();
        subscribeToContraption();
        return;
    }
    showVstMidiTab();
    // Set before the refresh, which asserts it.
    currentMidiSignalProcessor_ = plugin;
    refreshVstMidiSettings();
    subscribeToContraption();
}

// Undoes both set methods, whichever of them ran, and leaves the type UNDEFINED. The tabs stay as
// they are, which lets showSourcesAndMappingTabs reuse them for the next parameter.
void ParameterControlDialog::clearCurrentParameter()
{
    VL_ASSERT_MSG(currentParameter_.type() != ControllableParameterSpec::UNDEFINED, "a parameter is current");
    // A capture still waiting for a message must not complete once the facade is gone.
    if (VLDocument* document = VLDocument::singleton())
        document->patch().midiDispatcher().setCaptureListener(nullptr);
    unsubscribeFromContraption();
    if (midiDialogFacade_) {
        // Asked before the reset, because the modified state is lost with the facade.
        if (midiDialogFacade_->isModified())
            markDocumentModified();
        midiWidgetsAdapter_->releaseDialogFacade();
        midiDialogFacade_.reset();
    }
    automationDialogFacade_.reset();
    currentMidiSignalProcessor_ = nullptr;
    // The editor holds plain pointers to the facade and to its curve. Both are dropped before
    // control returns to the event loop, where a repaint or a mouse event would use them.
    mappingCurveEditor_->setDialogFacade(nullptr);
    mappingCurveEditor_->setMappingCurve(nullptr);
    trackingInputLabel_->hide();
    trackingOutputLabel_->hide();
    currentParameter_ = ControllableParameterSpec();
}

// ---- Pages -----------------------------------------------------------------

void ParameterControlDialog::removeAllPages()
{
    // Each removal moves the remaining tabs down by one, so the next to go is again number 0. The
    // pages themselves live on for later use.
    while (tabWidget_->count() > 0)
        tabWidget_->removeTab(0);
}

// Changes as few tabs as it can and keeps the user on the same kind of page. With Sources and the
// scalar page present and Mapping in front, picking a bool parameter swaps tab 1 for the bool page
// and selects tab 1 again. If the new parameter has no mapping page, Sources comes to the front.
void ParameterControlDialog::showSourcesAndMappingTabs(QWidget* mappingPage)
{
    const auto isMappingPage = [this](QWidget* page) {
        return page == scalarMappingTab_ || page == boolMappingTab_ || page == triggerMappingTab_ ||
               page == presetSnapshotMappingTab_;
    };
    // Has to be read before any tab is removed, since removal changes the current index.
    const bool mappingWasCurrent = tabWidget_->currentIndex() == 1 && isMappingPage(tabWidget_->widget(1));
    if (tabWidget_->count() > 0 && tabWidget_->widget(0) == sourcesTab_) {
        if (tabWidget_->count() == 2) {
            if (tabWidget_->widget(1) != mappingPage) {
                tabWidget_->removeTab(1);
                if (mappingPage != nullptr)
                    tabWidget_->addTab(mappingPage, tr("Mapping"));
            }
        } else if (tabWidget_->count() == 1 && mappingPage != nullptr) {
            tabWidget_->addTab(mappingPage, tr("Mapping"));
        }
    } else {
        removeAllPages();
        tabWidget_->addTab(sourcesTab_, tr("Sources"));
        if (mappingPage != nullptr)
            tabWidget_->addTab(mappingPage, tr("Mapping"));
    }
    tabWidget_->setCurrentIndex(mappingPage != nullptr && mappingWasCurrent ? 1 : 0);
}

void ParameterControlDialog::showVstMidiTab()
{
    // Leaves a tab already shown alone as it is when the selection moves from one plug-in to
    // another.
    if (tabWidget_->count() == 1 && tabWidget_->widget(0) == vstiMidiTab_)
        return;
    removeAllPages();
    tabWidget_->addTab(vstiMidiTab_, tr("VST MIDI"));
}

// ---- Parameter information -------------------------------------------------

void ParameterControlDialog::showParameterInfo()
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    parameterLabel_->show();
    totalRangeLabel_->show();
    // Cut to the label's present width, so the result holds only for that width; showEvent repeats
    // the call for this reason.
    parameterNameLabel_->setText(unescapeAmpersands(elideText(parameterNameLabel_->width(),
                                                              QString::fromStdString(midiDialogFacade_->targetName()),
                                                              parameterNameLabel_->font())));
    parameterValueRangeLabel_->setText(QString::fromStdString(midiDialogFacade_->valueRangeText()));
}

// Hides the two captions as well, so that none stands without a value; showParameterInfo shows
// them again.
void ParameterControlDialog::clearParameterInfo()
{
    parameterNameLabel_->clear();
    parameterValueRangeLabel_->clear();
    parameterLabel_->hide();
    totalRangeLabel_->hide();
}

// ---- VST MIDI --------------------------------------------------------------

void ParameterControlDialog::refreshVstMidiSettings()
{
    VL_ASSERT_MSG(currentMidiSignalProcessor_ != nullptr, "currentMidiSignalProcessor_");
    const VstMidiReceiveSettings settings = currentMidiSignalProcessor_->midiReceiveSettings();
    vstiMidiInputPortComboBox_->setCurrentIndex(settings.port_);
    // Stays -1 for a mode other than the three below, which leaves the combo box without a
    // selected item. For a single channel, channel_ 9 gives row 11, whose text is "10".
    int index = -1;
    if (settings.mode_ == VstMidiReceiveSettings::none)
        index = 0;
    else if (settings.mode_ == VstMidiReceiveSettings::omni)
        index = 1;
    else if (settings.mode_ == VstMidiReceiveSettings::singleChannel)
        index = settings.channel_ + 2;
    vstiMidiInputChannelComboBox_->setCurrentIndex(index);
}

void ParameterControlDialog::vstiMidiInputPortComboBoxActivated(int index)
{
    VL_ASSERT_MSG(currentMidiSignalProcessor_ != nullptr, "currentMidiSignalProcessor_");
    VstMidiReceiveSettings settings = currentMidiSignalProcessor_->midiReceiveSettings();
    // Qt also sends activated when the item already chosen is picked again. Returning here keeps
    // that from marking the document modified.
    if (index < 0 || settings.port_ == index)
        return;
    settings.port_ = index;
    currentMidiSignalProcessor_->setMidiReceiveSettings(settings);
    markDocumentModified();
}

// The reverse of the mapping in refreshVstMidiSettings: row 11, shown as "10", stores channel_ 9.
// The none and omni rows leave channel_ at its former value.
void ParameterControlDialog::vstiMidiInputChannelComboBoxActivated(int index)
{
    VL_ASSERT_MSG(currentMidiSignalProcessor_ != nullptr, "currentMidiSignalProcessor_");
    if (index < 0)
        return;
    VstMidiReceiveSettings settings = currentMidiSignalProcessor_->midiReceiveSettings();
    const VstMidiReceiveSettings before = settings;
    if (index == 0) {
        settings.mode_ = VstMidiReceiveSettings::none;
    } else if (index == 1) {
        settings.mode_ = VstMidiReceiveSettings::omni;
    } else {
        settings.mode_ = VstMidiReceiveSettings::singleChannel;
        settings.channel_ = index - 2;
    }
    // The channel counts only in single-channel mode, so picking "None" or "All" again is no
    // change, whatever channel_ still holds.
    if (settings.mode_ == before.mode_ &&
        (settings.mode_ != VstMidiReceiveSettings::singleChannel || settings.channel_ == before.channel_))
        return;
    // One store: the audio thread reads mode and channel together.
    currentMidiSignalProcessor_->setMidiReceiveSettings(settings);
    markDocumentModified();
}

// ---- Sources ---------------------------------------------------------------

void ParameterControlDialog::refreshAutomateCheckBox()
{
    // The box is ticked when the target has an automation controller. A parameter that cannot be
    // automated shows it disabled and unticked.
    VL_ASSERT_MSG(automationDialogFacade_ != nullptr, "automationDialogFacade_");
    const bool automatable = automationDialogFacade_->isAutomatable();
    automateCheckBox_->setEnabled(automatable);
    automateCheckBox_->setChecked(automatable && automationDialogFacade_->target().automationController() != nullptr);
}

// Leaves the box as the click set it. If a lane view is added or removed as a result,
// laneViewChanged queues the refresh that reads the real state back.
void ParameterControlDialog::automateCheckBoxClicked(bool checked)
{
    VL_ASSERT_MSG(automationDialogFacade_ != nullptr, "automationDialogFacade_");
    if (checked)
        automationDialogFacade_->automate();
    else
        automationDialogFacade_->unautomate();
}

// Serves both the enabled and the disabled signal, since the refresh asks the facade for the
// present state.
void ParameterControlDialog::midiControlEnableChanged()
{
    refreshMappingPage();
}

// The facade decides whether anything has changed, so the handlers can call this after every edit
// without comparing values themselves.
void ParameterControlDialog::noteMappingEdit()
{
    // The window may still show the parameter when the document is closed,
    // replaced or saved; marking it only when the window lets go of the
    // parameter would let it go without the question whether to save it.
    if (midiDialogFacade_ && midiDialogFacade_->isModified())
        markDocumentModified();
}

// Runs the refresh from the event loop, once the code that sent the notification has finished its
// change. With this object as the timer's context, a pending call is dropped if the window is
// destroyed first.
void ParameterControlDialog::scheduleRefresh()
{
    QTimer::singleShot(0, this, &ParameterControlDialog::refreshCurrentParameterSettings);
}

// By the time this runs the selection may have changed or been cleared, so it goes by what is
// current now and not by what caused the call.
void ParameterControlDialog::refreshCurrentParameterSettings()
{
    if (currentParameter_.type() == ControllableParameterSpec::UNDEFINED)
        return;
    if (currentParameter_.type() == ControllableParameterSpec::CONTRAPTION) {
        if (currentMidiSignalProcessor_ != nullptr)
            refreshVstMidiSettings();
        return;
    }
    refreshAutomateCheckBox();
    // Reloading while the user is editing a source, or while an adapter is updating, would
    // overwrite the entry in progress. The facade then keeps its values and only the mapping page
    // is refreshed from them.
    if (!midiWidgetsAdapter_->isEditing() && !midiWidgetsAdapter_->primary().isUpdating() &&
        !midiWidgetsAdapter_->secondary().isUpdating()) {
        midiDialogFacade_->loadFromController();
        midiWidgetsAdapter_->updateFromDialogFacade();
    }
    // This also hands the curve back to the editor after midiControllerChanged has taken it away.
    refreshMappingPage();
}

// ---- Mapping pages ---------------------------------------------------------

bool ParameterControlDialog::isFourteenBitSource() const
{
    // Decides whether thresholds and curve inputs are shown as 0..16383 or 0..127. The active
    // controller's message counts; without a controller it is the primary message being edited in
    // the dialog. Pitch bend and 14-bit control change are the wide kinds, and the rest count as
    // 7-bit.
    if (!midiDialogFacade_)
        return false;
    const MidiController* controller = midiDialogFacade_->midiController();
    const uint32_t kind =
        controller != nullptr ? controller->messageSpec().kind() : midiDialogFacade_->editedPrimarySpec().kind();
    return kind == MidiMessageSpec::pitchBend || kind == MidiMessageSpec::controlChange14Bit;
}

// Does nothing when there is no mapping page. A page is returned only while a facade exists, which
// is why the four refresh methods use the facade without testing it.
void ParameterControlDialog::refreshMappingPage()
{
    QWidget* page = mappingPageForCurrentParameter();
    if (page == scalarMappingTab_)
        refreshScalarMappingPage();
    else if (page == boolMappingTab_)
        refreshBoolMappingPage();
    else if (page == triggerMappingTab_)
        refreshTriggerMappingPage();
    else if (page == presetSnapshotMappingTab_)
        refreshPresetSnapshotMappingPage();
}

void ParameterControlDialog::refreshScalarMappingPage()
{
    MidiParameterControlDialogFacade& facade = *midiDialogFacade_;
    scalarMappingTab_->setEnabled(facade.midiIsEnabled());
    const bool integers = facade.isIntegerParameter();
    for (VLNumberEdit* edit : {upperLimitEdit_, lowerLimitEdit_}) {
        // Number format and range go in before the values further down, so a range left by the
        // previous parameter is no longer in force when the new limits arrive.
        edit->setIntegersOnly(integers);
        edit->setMinimum(facade.displayMinimum());
        edit->setMaximum(facade.displayMaximum());
    }
    const QString unit = QString::fromStdString(facade.unitSymbol());
    upperLimitUnitsLabel_->setText(unit);
    lowerLimitUnitsLabel_->setText(unit);
    upperLimitEdit_->setValue(facade.displayUpperLimit());
    lowerLimitEdit_->setValue(facade.displayLowerLimit());
    smoothingEdit_->setValue(facade.smoothingTime());
    // When the parameter offers no non-linear scale, the box is unticked as well as disabled,
    // whatever the facade's setting says.
    const bool available = facade.nonLinearScaleAvailable();
    useNonLinearScaleCheckBox_->setEnabled(available);
    useNonLinearScaleCheckBox_->setChecked(available && facade.usesNonLinearScale());
    // Given again on every refresh, because midiControllerChanged may have emptied the editor or
    // the facade may have loaded another controller. The facade goes first, as setting a new curve
    // repaints.
    mappingCurveEditor_->setDialogFacade(&facade);
    mappingCurveEditor_->setMappingCurve(facade.mappingCurve());
}

void ParameterControlDialog::refreshBoolMappingPage()
{
    MidiParameterControlDialogFacade& facade = *midiDialogFacade_;
    boolMappingTab_->setEnabled(facade.midiIsEnabled());
    boolToggleCheckBox_->setChecked(facade.boolToggle());
    boolInvertedCheckBox_->setChecked(facade.boolInverted());
    // The facade keeps the threshold in 14 bits whatever the source. For a 7-bit source the low
    // seven bits are dropped for display: 8256 >> 7 is 64 and 16383 >> 7 is 127.
    const bool fourteen = isFourteenBitSource();
    boolThresholdNumberEdit_->setMinimum(0.0);
    boolThresholdNumberEdit_->setMaximum(fourteen ? 16383.0 : 127.0);
    boolThresholdNumberEdit_->setValue(fourteen ? facade.boolThreshold() : (facade.boolThreshold() >> 7));
}

void ParameterControlDialog::refreshTriggerMappingPage()
{
    MidiParameterControlDialogFacade& facade = *midiDialogFacade_;
    triggerMappingTab_->setEnabled(facade.midiIsEnabled());
    // As on the bool page, the source decides whether the stored 14-bit threshold is shown whole
    // or shifted down to 0..127. The maximum is set before the value, so it already fits the new
    // scale.
    const bool fourteen = isFourteenBitSource();
    triggerThresholdNumberEdit_->setMinimum(0.0);
    triggerThresholdNumberEdit_->setMaximum(fourteen ? 16383.0 : 127.0);
    triggerThresholdNumberEdit_->setValue(fourteen ? facade.triggerThreshold() : (facade.triggerThreshold() >> 7));
}

void ParameterControlDialog::refreshPresetSnapshotMappingPage()
{
    MidiParameterControlDialogFacade& facade = *midiDialogFacade_;
    // The offset does not depend on the width of the MIDI source, so its range is the same for all
    // parameters.
    presetSnapshotMappingTab_->setEnabled(facade.midiIsEnabled());
    presetSnapshotOffsetNumberEdit_->setMinimum(-128.0);
    presetSnapshotOffsetNumberEdit_->setMaximum(128.0);
    presetSnapshotOffsetNumberEdit_->setValue(facade.presetOrSnapshotOffset());
}

void ParameterControlDialog::upperLimitEditValueEdited(double value)
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    // The value is passed on as typed, in the display units that refreshScalarMappingPage filled
    // in. noteMappingEdit has to follow the setter, because it asks the facade whether anything
    // was modified; the other edit handlers keep to the same order.
    midiDialogFacade_->setUpperLimit(value);
    noteMappingEdit();
}

void ParameterControlDialog::lowerLimitEditValueEdited(double value)
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    midiDialogFacade_->setLowerLimit(value);
    noteMappingEdit();
}

void ParameterControlDialog::smoothingEditValueEdited(double value)
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    midiDialogFacade_->setSmoothingTime(value);
    noteMappingEdit();
}

void ParameterControlDialog::useNonLinearScaleCheckBoxClicked(bool checked)
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    // The setter is skipped when the facade already has this state.
    if (checked != midiDialogFacade_->usesNonLinearScale())
        midiDialogFacade_->setUseNonLinearScale(checked);
    noteMappingEdit();
}

// Shows what the reported curve point means to the user: the input as a controller value beside
// the curve, and the output as a formatted parameter value below it. pos is in the curve editor's
// coordinates, in is a 14-bit value and out runs from 0 to 1 between the two limits.
void ParameterControlDialog::mappingCurveEditorTrackingPointMoved(QPoint pos, int in, double out)
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    MidiParameterControlDialogFacade& facade = *midiDialogFacade_;
    // A 7-bit source sees 16383 as 127 and 8192 as 64.
    trackingInputLabel_->setText(QString::number(isFourteenBitSource() ? in : (in >> 7)));
    // The limits are kept for display, so they are turned into the parameter's own units for the
    // calculation, and the result is turned back before it is formatted. On a linear scale with
    // limits 20 and 220, an out of 0.25 gives 20 + 200 * 0.25 = 70.
    const double lo = facade.fromDisplayValue(facade.displayLowerLimit());
    const double hi = facade.fromDisplayValue(facade.displayUpperLimit());
    double value = lo + (hi - lo) * out;
    if (facade.nonLinearScaleAvailable() && facade.usesNonLinearScale()) {
        // On a non-linear scale the interpolation is between positions on that scale instead of
        // between values. With limits at positions 0.2 and 0.8, an out of 0.5 gives position 0.5,
        // and the value is whatever the scale has there.
        const double a = facade.scalePositionFromValue(lo);
        const double b = facade.scalePositionFromValue(hi);
        value = facade.valueFromScalePosition(a + (b - a) * out);
    }
    QString text = QString::fromStdString(facade.formatDisplayValue(facade.toDisplayValue(value)));
    // Done before the text is measured, since the label's width is computed from this string.
    text.replace(QStringLiteral("#"), QString(QChar(0x266F)));
    text.replace(QStringLiteral("(deg)"), QString(QChar(0x00B0)));
    trackingOutputLabel_->setText(text);

    // The labels are children of the scalar page, as the editor is, so the point is moved into the
    // page's coordinates.
    const QPoint p = mappingCurveEditor_->mapToParent(pos);
    const int s = scalarMappingTab_->layout() != nullptr ? scalarMappingTab_->layout()->spacing() : 6;
    trackingInputLabel_->adjustSize();
    // Puts the label's right edge one layout spacing to the left of the editor and centres it
    // vertically on the point.
    trackingInputLabel_->move(mappingCurveEditor_->x() - trackingInputLabel_->width() - s,
                              p.y() - trackingInputLabel_->height() / 2);
    const int width = trackingOutputLabel_->fontMetrics().boundingRect(text).width() + 4;
    trackingOutputLabel_->resize(width, trackingOutputLabel_->sizeHint().height());
    // Centred under the point, then moved right so as not to start left of the input label, and
    // finally moved left if it would cross the page's right margin. That last test wins when both
    // apply. On a page 260 wide with spacing 6, a label of 80 around p.x() 230 starts at 190,
    // would end at 270, and is moved to 174, ending at 254.
    int x = p.x() - width / 2;
    x = std::max(x, trackingInputLabel_->x());
    if (x + width > scalarMappingTab_->width() - s)
        x = scalarMappingTab_->width() - s - width;
    // bottom() is the last row of pixels inside the editor, so 1 is added before the spacing.
    trackingOutputLabel_->move(x, mappingCurveEditor_->geometry().bottom() + 1 + s);
    // Shown only after being placed, so that neither label flashes up at its former position.
    trackingInputLabel_->show();
    trackingOutputLabel_->show();
}

void ParameterControlDialog::mappingCurveEditorTrackingPointCompleted()
{
    trackingInputLabel_->hide();
    trackingOutputLabel_->hide();
}

void ParameterControlDialog::boolToggleCheckBoxClicked(bool checked)
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    midiDialogFacade_->setBoolToggle(checked);
    noteMappingEdit();
}

void ParameterControlDialog::boolInvertedCheckBoxClicked(bool checked)
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    midiDialogFacade_->setBoolInverted(checked);
    noteMappingEdit();
}

void ParameterControlDialog::boolThresholdEditValueEdited(double value)
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    // The source's width is asked at the time of the edit. For a 7-bit source an entry of 127 is
    // stored as 16383, so the top of the short range is also the top of the long one.
    midiDialogFacade_->setBoolThreshold(widenedThreshold(value, isFourteenBitSource()));
    noteMappingEdit();
}

void ParameterControlDialog::triggerThresholdEditValueEdited(double value)
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    midiDialogFacade_->setTriggerThreshold(widenedThreshold(value, isFourteenBitSource()));
    noteMappingEdit();
}

void ParameterControlDialog::presetSnapshotOffsetEditValueEdited(double value)
{
    VL_ASSERT_MSG(midiDialogFacade_ != nullptr, "midiDialogFacade_");
    // The edit accepts integers only, so the cast loses nothing; negative offsets are allowed.
    midiDialogFacade_->setPresetOrSnapshotOffset(static_cast<int32_t>(value));
    noteMappingEdit();
}

// ---- Suspend and restore ---------------------------------------------------

void ParameterControlDialog::suspendParameter(const ControllableParameterSpec& spec)
{
    // Only the parameter now shown can be suspended. For any other spec nothing is remembered and
    // no restore becomes pending.
    if (spec.type() == ControllableParameterSpec::UNDEFINED || !(spec == currentParameter_))
        return;
    // Parameter and tab are both saved before the selection is cleared, since clearing it resets
    // currentParameter_ and removes the tabs.
    suspendedParameter_ = spec;
    suspendedTabIndex_ = tabWidget_->currentIndex();
    selectParameter(ControllableParameterSpec());
    parametersTreeView_->selectionModel()->clear();
    pendingRestore_ = true;
}

void ParameterControlDialog::restoreRememberedParameter()
{
    // While the window is not visible the request stays pending, so a later call can still carry
    // it out.
    if (!isVisible() || !pendingRestore_)
        return;
    pendingRestore_ = false;
    selectParameter(suspendedParameter_);
    // The parameter may have come back with fewer tabs, or not at all, in which case there are
    // none. The index is used only if it still exists.
    if (suspendedTabIndex_ >= 0 && suspendedTabIndex_ < tabWidget_->count())
        tabWidget_->setCurrentIndex(suspendedTabIndex_);
}

// ---- Notifications ---------------------------------------------------------

void ParameterControlDialog::subscribeToDocument()
{
    VLDocument* document = VLDocument::singleton();
    if (document == nullptr)
        return;
    document->contraptionViews().destroyedNotifier_.addListener(this, &ParameterControlDialog::contraptionViewDestroyed);
    document->automationViews().addedNotifier_.addListener(this, &ParameterControlDialog::laneViewChanged);
    document->automationViews().removedNotifier_.addListener(this, &ParameterControlDialog::laneViewChanged);
    // Records that listeners were really added, so that unsubscribeFromDocument does not try to
    // remove them from a document this window never subscribed to.
    subscribedToDocument_ = true;
}

void ParameterControlDialog::unsubscribeFromDocument()
{
    VLDocument* document = VLDocument::singleton();
    // The document may already be gone when the window is destroyed; there is then no notifier
    // left to leave.
    if (!subscribedToDocument_ || document == nullptr)
        return;
    document->contraptionViews().destroyedNotifier_.removeListener(this,
                                                                   &ParameterControlDialog::contraptionViewDestroyed);
    document->automationViews().addedNotifier_.removeListener(this, &ParameterControlDialog::laneViewChanged);
    document->automationViews().removedNotifier_.removeListener(this, &ParameterControlDialog::laneViewChanged);
    subscribedToDocument_ = false;
}

void ParameterControlDialog::subscribeToContraption()
{
    // Takes the contraption from currentParameter_, which must therefore be set first. It is also
    // kept in subscribedContraption_, so that unsubscribing does not depend on currentParameter_
    // and a second subscription is caught by the assertion.
    SignalProcessor* contraption = currentParameter_.contraption();
    VL_ASSERT_MSG(contraption != nullptr && subscribedContraption_ == nullptr, "one contraption subscribed");
    subscribedContraption_ = contraption;
    contraption->nameChangedNotifier().addListener(this, &ParameterControlDialog::contraptionNameChanged);
    MidiControllerNotifiers& notifiers = contraption->midiControllerNotifiers();
    notifiers.activated_.addListener(this, &ParameterControlDialog::midiControllerChanged);
    notifiers.deactivated_.addListener(this, &ParameterControlDialog::midiControllerChanged);
    notifiers.specChanged_.addListener(this, &ParameterControlDialog::midiControllerChanged);
}

// Removes exactly the listeners added by subscribeToContraption. The two lists must be changed
// together, or a notifier would go on calling a window that has moved on or been destroyed. A
// second call finds null and returns.
void ParameterControlDialog::unsubscribeFromContraption()
{
    SignalProcessor* contraption = subscribedContraption_;
    if (contraption == nullptr)
        return;
    subscribedContraption_ = nullptr;
    contraption->nameChangedNotifier().removeListener(this, &ParameterControlDialog::contraptionNameChanged);
    MidiControllerNotifiers& notifiers = contraption->midiControllerNotifiers();
    notifiers.activated_.removeListener(this, &ParameterControlDialog::midiControllerChanged);
    notifiers.deactivated_.removeListener(this, &ParameterControlDialog::midiControllerChanged);
    notifiers.specChanged_.removeListener(this, &ParameterControlDialog::midiControllerChanged);
}

void ParameterControlDialog::contraptionViewDestroyed(const Notification<ContraptionView>& notification)
{
    // Clearing the selection releases the facades and listeners tied to the contraption.
    if (&notification.subject()->contraption() == currentParameter_.contraption())
        parametersTreeView_->selectionModel()->clear();
}

void ParameterControlDialog::laneViewChanged(const Notification<AutomationChannelView>& notification)
{
    const AutomationChannelView& lane = *notification.subject();
    // A preset lane has to be given the index that specs use for the preset number, or it would
    // not compare equal to the current parameter.
    const int32_t index = lane.isPresetLane() ? ControllableParameterSpec::kPresetNumberIndex : lane.propertyIndex();
    if (ControllableParameterSpec(&lane.contraption(), index) == currentParameter_)
        scheduleRefresh();
}

void ParameterControlDialog::contraptionNameChanged(const SignalProcessor::NameChangeNotification& notification)
{
    VL_ASSERT_MSG(notification.subject() == currentParameter_.contraption(), "the current contraption");
    // The name shown contains the contraption's, so it is built again. For a contraption row there
    // is no facade and the name label is left empty.
    if (midiDialogFacade_)
        showParameterInfo();
    else
        parameterNameLabel_->clear();
}

bool ParameterControlDialog::controllerBelongsToCurrentParameter(MidiController* controller) const
{
    SignalProcessor* contraption = currentParameter_.contraption();
    if (contraption == nullptr)
        return false;
    ParameterControlSources& sources = contraption->parameterControlSources();
    // The preset target is tried first. Its index is translated by specIndexOfTarget, because the
    // target's -1 and the spec's preset index differ.
    if (sources.presetTarget().midiController() == controller)
        return currentParameter_.index() == specIndexOfTarget(sources.presetTarget());
    // The range test keeps negative indexes, such as the preset number's, away from the property
    // targets.
    if (currentParameter_.index() >= 0 && currentParameter_.index() < sources.propertyTargetCount())
        return sources.propertyTarget(currentParameter_.index()).midiController() == controller;
    return false;
}

// The notifiers report for the whole contraption, so controllers of its other parameters arrive
// here too and are ignored unless the facade is still holding them.
void ParameterControlDialog::midiControllerChanged(MidiController* controller)
{
    VL_ASSERT_MSG(currentParameter_.type() != ControllableParameterSpec::UNDEFINED, "a current parameter");
    if (controllerBelongsToCurrentParameter(controller)) {
        scheduleRefresh();
        return;
    }
    // A controller taken from its target (a new document clears the clock's
    // and the metasurface's) is deleted once this returns: the curve editor
    // lets go of its curve now, and the page reloads from the target later.
    if (midiDialogFacade_ && midiDialogFacade_->midiController() == controller) {
        mappingCurveEditor_->setDialogFacade(nullptr);
        mappingCurveEditor_->setMappingCurve(nullptr);
        scheduleRefresh();
    }
}

// ---- Visibility manager and free operations --------------------------------

ParameterControlDialogVisibilityManager::ParameterControlDialogVisibilityManager()
    : PersistentWidgetVisibilityManager("ParameterControlDialog")
{
}

// Empties the hooks installed at creation, so that no call leads to a manager that is gone. The
// test keeps an instance that was never registered from undoing the registered one's hooks.
ParameterControlDialogVisibilityManager::~ParameterControlDialogVisibilityManager()
{
    if (theManager == this) {
        theManager = nullptr;
        setParameterControlWindow({});
        setParameterControlSuspension({}, {});
    }
}

QWidget* ParameterControlDialogVisibilityManager::createWidget(QWidget* parent)
{
    auto* dialog = new ParameterControlDialog(parent);
    // The parameter comes before the tab, because the tabs exist only once a parameter is
    // selected. The index is then checked against the tabs this parameter really has.
    dialog->selectParameter(rememberedParameter_);
    if (rememberedTabIndex_ >= 0 && rememberedTabIndex_ < dialog->tabWidget()->count())
        dialog->tabWidget()->setCurrentIndex(rememberedTabIndex_);
    return dialog;
}

ParameterControlDialog* ParameterControlDialogVisibilityManager::dialog() const
{
    return qobject_cast<ParameterControlDialog*>(widget());
}

// Hiding is the last good moment to read the state: a window being closed is deleted soon after,
// and its destructor clears the selection. The event is passed on to the base class in any case.
bool ParameterControlDialogVisibilityManager::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched == widget() && widget() != nullptr) {
        if (ParameterControlDialog* shown = dialog()) {
            rememberedParameter_ = shown->currentParameter();
            rememberedTabIndex_ = shown->tabWidget()->currentIndex();
        }
    }
    return PersistentWidgetVisibilityManager::eventFilter(watched, event);
}

WidgetVisibilityManager* createParameterControlDialogVisibilityManager()
{
    // One manager at a time, since the pointer and the hooks set below have room for one.
    VL_ASSERT_MSG(theManager == nullptr, "one Parameter Control manager");
    theManager = new ParameterControlDialogVisibilityManager();
    setParameterControlWindow(&showParameterControlWindowOn);
    setParameterControlSuspension(&refreshParameterControlDialogIfVisible, &restoreParameterControlDialogParameter);
    return theManager;
}

ParameterControlDialogVisibilityManager* parameterControlDialogVisibilityManager()
{
    return theManager;
}

// Null both when there is no manager and when the manager has no window at the moment.
ParameterControlDialog* shownParameterControlDialog()
{
    return theManager != nullptr ? theManager->dialog() : nullptr;
}

void showParameterControlWindowOn(const ControllableParameterSpec& spec)
{
    if (theManager == nullptr)
        return;
    // An existing window is switched to the parameter and brought to the front. Otherwise the
    // parameter is left with the manager and the owner is asked to show the window, which
    // createWidget then opens on it; so it must be stored before widgetShown() is called.
    if (ParameterControlDialog* dialog = shownParameterControlDialog()) {
        dialog->selectParameter(spec);
        dialog->raise();
        dialog->activateWindow();
        return;
    }
    theManager->rememberedParameter_ = spec;
    if (WidgetVisibilityManagerOwner* owner = theManager->owner())
        owner->widgetShown();
}

// Despite its name it suspends: an existing window lets go of the parameter if it is the current
// one, until restoreParameterControlDialogParameter() is called.
void refreshParameterControlDialogIfVisible(const ControllableParameterSpec& spec)
{
    if (ParameterControlDialog* dialog = shownParameterControlDialog())
        dialog->suspendParameter(spec);
}

// The counterpart of refreshParameterControlDialogIfVisible(); without a pending suspension it
// changes nothing.
void restoreParameterControlDialogParameter()
{
    if (ParameterControlDialog* dialog = shownParameterControlDialog())
        dialog->restoreRememberedParameter();
}

// Only stores a binder. The manager is created when the binder runs with a window and an action,
// and it must not run again while that manager exists, because creating a second one fails the
// assertion.
void registerParameterControlDialog()
{
    mainWindowParts::setToolWindowBinder(mainWindowParts::ToolWindow::parameterControl,
                                         [](VLMainWindow& window, QAction* action) {
                                             new ActionToggledWidgetVisibilityAdapter(
                                                 createParameterControlDialogVisibilityManager(), &window, action);
                                         });
}
