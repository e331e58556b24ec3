#pragma once

#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/Foundation/Notifier.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/ToolWindows/WidgetVisibilityManager.h"

#include <QtCore/QItemSelection>
#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <memory>

class AutomationChannelView;
class AutomationParameterControlDialogFacade;
class ContraptionView;
class MidiController;
class MidiMappingCurveEditorWidget;
class MidiParameterControlDialogFacade;
class MidiParameterControlWidgetsAdapter;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;
class QTreeView;
class VLMidiMessageGroup;
class VLNumberEdit;
class VLToolButton;
class VstSP;

// The Parameter Control tool window: any parameter picked in one tree gets
// automation on or off and a MIDI source with its mapping (limits,
// smoothing, scale and curve; thresholds; an offset), all through the two
// parameter facades; a plug-in's contraption row sets which MIDI channel it
// receives. The form is built in code under the designer's object names.
//
// Thread: the GUI thread. Controller and lane changes are taken up later, by
// a zero-delay single shot.
class ParameterControlDialog : public QWidget
{
    Q_OBJECT

public:
    explicit ParameterControlDialog(QWidget* parent = nullptr);
    ~ParameterControlDialog() override;

    // Makes the parameter's row the tree's current row (expanded); the selection change
    // does the rest.
    void selectParameter(const ControllableParameterSpec& spec);
    // While the Quick-Map dialog edits the current parameter: lets go of it
    // and remembers it with the page.
    void suspendParameter(const ControllableParameterSpec& spec);
    void restoreRememberedParameter();

    ControllableParameterSpec currentParameter() const { return currentParameter_; }
    MidiParameterControlDialogFacade* midiDialogFacade() const { return midiDialogFacade_.get(); }
    AutomationParameterControlDialogFacade* automationDialogFacade() const { return automationDialogFacade_.get(); }
    VstSP* currentMidiSignalProcessor() const { return currentMidiSignalProcessor_; }
    MidiParameterControlWidgetsAdapter* midiWidgetsAdapter() const { return midiWidgetsAdapter_; }
    QTreeView* parametersTreeView() const { return parametersTreeView_; }
    QTabWidget* tabWidget() const { return tabWidget_; }
    MidiMappingCurveEditorWidget* mappingCurveEditor() const { return mappingCurveEditor_; }
    QLabel* trackingInputLabel() const { return trackingInputLabel_; }
    QLabel* trackingOutputLabel() const { return trackingOutputLabel_; }
    bool pendingRestore() const { return pendingRestore_; }

public slots:
    void vlDisplayF1Help();
    void parametersTreeViewModelRowsAboutToBeRemoved(const QModelIndex& parent, int start, int end);
    void parametersTreeViewModelModelAboutToBeReset();
    void parametersTreeViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void vstiMidiInputPortComboBoxActivated(int index);
    void vstiMidiInputChannelComboBoxActivated(int index);
    void automateCheckBoxClicked(bool checked);
    void midiControlEnableChanged();
    void upperLimitEditValueEdited(double value);
    void lowerLimitEditValueEdited(double value);
    void smoothingEditValueEdited(double value);
    void useNonLinearScaleCheckBoxClicked(bool checked);
    void mappingCurveEditorTrackingPointMoved(QPoint pos, int in, double out);
    void mappingCurveEditorTrackingPointCompleted();
    void boolToggleCheckBoxClicked(bool checked);
    void boolInvertedCheckBoxClicked(bool checked);
    void boolThresholdEditValueEdited(double value);
    void triggerThresholdEditValueEdited(double value);
    void presetSnapshotOffsetEditValueEdited(double value);
    void refreshCurrentParameterSettings();
    void noteMappingEdit();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupUi();
    void clearCurrentParameter();
    void setCurrentParameter(const ControllableParameterSpec& spec);
    void setCurrentMidiSignalProcessor(const ControllableParameterSpec& spec);
    QWidget* mappingPageForCurrentParameter() const;
    void refreshMappingPage();
    void refreshScalarMappingPage();
    void refreshBoolMappingPage();
    void refreshTriggerMappingPage();
    void refreshPresetSnapshotMappingPage();
    void refreshAutomateCheckBox();
    void refreshVstMidiSettings();
    void showSourcesAndMappingTabs(QWidget* mappingPage);
    void showVstMidiTab();
    void removeAllPages();
    void showParameterInfo();
    void clearParameterInfo();
    void keepTabWidgetWidth();
    bool isFourteenBitSource() const;
    void scheduleRefresh();

    void subscribeToDocument();
    void unsubscribeFromDocument();
    void subscribeToContraption();
    void unsubscribeFromContraption();
    void contraptionViewDestroyed(const Notification<ContraptionView>& notification);
    void laneViewChanged(const Notification<AutomationChannelView>& notification);
    void contraptionNameChanged(const SignalProcessor::NameChangeNotification& notification);
    void midiControllerChanged(MidiController* controller);
    bool controllerBelongsToCurrentParameter(MidiController* controller) const;

    ControllableParameterSpec currentParameter_;
    std::unique_ptr<MidiParameterControlDialogFacade> midiDialogFacade_;
    std::unique_ptr<AutomationParameterControlDialogFacade> automationDialogFacade_;
    VstSP* currentMidiSignalProcessor_ = nullptr;
    MidiParameterControlWidgetsAdapter* midiWidgetsAdapter_ = nullptr;
    SignalProcessor* subscribedContraption_ = nullptr;
    bool subscribedToDocument_ = false;
    bool refreshPending_ = false;
    bool pendingRestore_ = false;
    ControllableParameterSpec suspendedParameter_;
    int suspendedTabIndex_ = -1;

    QAction* helpAction_ = nullptr;
    QLabel* parametersLabel_ = nullptr;
    VLToolButton* helpToolButton_ = nullptr;
    QTreeView* parametersTreeView_ = nullptr;
    QLabel* parameterLabel_ = nullptr;
    QLabel* parameterNameLabel_ = nullptr;
    QLabel* totalRangeLabel_ = nullptr;
    QLabel* parameterValueRangeLabel_ = nullptr;
    QTabWidget* tabWidget_ = nullptr;
    QWidget* vstiMidiTab_ = nullptr;
    QComboBox* vstiMidiInputPortComboBox_ = nullptr;
    QLabel* vstiMidiInputPortLabel_ = nullptr;
    QComboBox* vstiMidiInputChannelComboBox_ = nullptr;
    QWidget* sourcesTab_ = nullptr;
    QCheckBox* automateCheckBox_ = nullptr;
    QLabel* rangeModeLabel_ = nullptr;
    QComboBox* rangeModeComboBox_ = nullptr;
    VLMidiMessageGroup* primaryGroup_ = nullptr;
    VLMidiMessageGroup* secondaryGroup_ = nullptr;
    QWidget* scalarMappingTab_ = nullptr;
    VLNumberEdit* upperLimitEdit_ = nullptr;
    QLabel* upperLimitUnitsLabel_ = nullptr;
    VLNumberEdit* lowerLimitEdit_ = nullptr;
    QLabel* lowerLimitUnitsLabel_ = nullptr;
    VLNumberEdit* smoothingEdit_ = nullptr;
    QCheckBox* useNonLinearScaleCheckBox_ = nullptr;
    MidiMappingCurveEditorWidget* mappingCurveEditor_ = nullptr;
    QWidget* boolMappingTab_ = nullptr;
    QCheckBox* boolToggleCheckBox_ = nullptr;
    QCheckBox* boolInvertedCheckBox_ = nullptr;
    VLNumberEdit* boolThresholdNumberEdit_ = nullptr;
    QWidget* triggerMappingTab_ = nullptr;
    VLNumberEdit* triggerThresholdNumberEdit_ = nullptr;
    QWidget* presetSnapshotMappingTab_ = nullptr;
    VLNumberEdit* presetSnapshotOffsetNumberEdit_ = nullptr;
    QLabel* trackingInputLabel_ = nullptr;
    QLabel* trackingOutputLabel_ = nullptr;
};

// The one manager of the window, its rectangle and visibility kept in the
// settings section "ParameterControlDialog"; it remembers the parameter and
// page the window showed when it was hidden and opens on them again.
class ParameterControlDialogVisibilityManager : public PersistentWidgetVisibilityManager
{
    Q_OBJECT

public:
    ParameterControlDialogVisibilityManager();
    ~ParameterControlDialogVisibilityManager() override;

    QWidget* createWidget(QWidget* parent) override;
    ParameterControlDialog* dialog() const;

    ControllableParameterSpec rememberedParameter_;
    int rememberedTabIndex_ = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The single manager; a second one is a programming error.
WidgetVisibilityManager* createParameterControlDialogVisibilityManager();
ParameterControlDialogVisibilityManager* parameterControlDialogVisibilityManager();
// The shown dialog, or null.
ParameterControlDialog* shownParameterControlDialog();
// Opens the window on the parameter (or reselects and raises it).
void showParameterControlWindowOn(const ControllableParameterSpec& spec);
// While the Quick-Map dialog edits the parameter: the shown window lets go of it.
void refreshParameterControlDialogIfVisible(const ControllableParameterSpec& spec);
// Afterwards: the shown window takes it up again.
void restoreParameterControlDialogParameter();

// Ties the window to the main window's View action and installs it in the
// dialog seam (the parameter menu, the patcher and the editors reach it
// there); once, before the main window is made.
void registerParameterControlDialog();
