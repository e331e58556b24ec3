#pragma once

#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"

#include <QtWidgets/QDialog>

#include <memory>

class MidiParameterControlDialogFacade;
class MidiParameterControlWidgetsAdapter;
class SignalProcessor;
template <class T>
class Notification;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class VLMidiMessageGroup;
class VLWidgetClock;

// Maps one parameter to MIDI in one gesture: opens listening, takes the next
// incoming message as the source (a range parameter the next two, the
// second 300 ms after the first) and closes itself. Every change reaches the
// parameter's MIDI controller at once; Cancel puts the mapping back as it
// was. No undo entry is made. The Parameter Control window lets go of the
// parameter while the dialog runs and takes it up again afterwards. A
// contraption that leaves the patch meanwhile (a document opened by MIDI
// document switching) cancels the dialog, which then leaves the mapping
// alone.
//
// Thread: the GUI thread.
class QuickMapMidiDialog : public QDialog
{
    Q_OBJECT

public:
    // clock: the delay before the second capture (the adapter's own when
    // null).
    QuickMapMidiDialog(QWidget* parent, const ControllableParameterSpec& spec, VLWidgetClock* clock = nullptr);
    // Applies or undoes the mapping by how the dialog ended, then lets go of
    // the facade.
    ~QuickMapMidiDialog() override;

    MidiParameterControlWidgetsAdapter* adapter() const { return adapter_.get(); }
    MidiParameterControlDialogFacade* facade() const { return facade_.get(); }
    VLMidiMessageGroup* primaryGroup() const { return primaryGroup_; }
    VLMidiMessageGroup* secondaryGroup() const { return secondaryGroup_; }
    QLabel* parameterNameLabel() const { return parameterNameLabel_; }
    QComboBox* rangeModeComboBox() const { return rangeModeComboBox_; }
    QDialogButtonBox* buttonBox() const { return buttonBox_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void contraptionDeactivated(const Notification<SignalProcessor>& notification);

    // The parameter's contraption; null once it has left the patch.
    SignalProcessor* contraption_ = nullptr;
    QLabel* parameterNameLabel_ = nullptr;
    QLabel* rangeModeLabel_ = nullptr;
    QComboBox* rangeModeComboBox_ = nullptr;
    VLMidiMessageGroup* primaryGroup_ = nullptr;
    VLMidiMessageGroup* secondaryGroup_ = nullptr;
    QDialogButtonBox* buttonBox_ = nullptr;
    std::unique_ptr<MidiParameterControlDialogFacade> facade_;
    std::unique_ptr<MidiParameterControlWidgetsAdapter> adapter_;
};

// Builds, runs and destroys the dialog over parent: true when accepted.
bool execQuickMapMidiDialogFor(QWidget* parent, const ControllableParameterSpec& spec);

// Installs the dialog in the dialog seam, through which the parameter menu
// and the editors' Alt double-click reach it.
void registerQuickMapMidiDialog();
