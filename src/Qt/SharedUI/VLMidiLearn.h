#pragma once

#include "Portable/ParameterControl/Midi/AsynchronousMidiMessageListener.h"
#include "Portable/ParameterControl/Midi/MidiMessageSpec.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"

#include <QtCore/QEvent>
#include <QtCore/QMetaType>
#include <QtCore/QObject>

#include <atomic>
#include <cstdint>
#include <memory>

class MidiControllerDispatcher;
class MidiParameterControlDialogFacade;
class RealTimeEngine;
class VLWidgetClock;
class VLWidgetTimer;

Q_DECLARE_METATYPE(MidiMessageSpec)

// A captured MIDI message on its way from the MIDI driver's thread to the GUI
// thread. Its type, 1000, is shared with the program's other posted events
// from foreign threads: receivers tell them apart by class, never by type.
class MidiMessageSpecEvent : public QEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::User;

    explicit MidiMessageSpecEvent(MidiMessageSpec spec) : QEvent(kType), spec_(spec) {}
    ~MidiMessageSpecEvent() override;

    MidiMessageSpec spec() const { return spec_; }

private:
    MidiMessageSpec spec_;
};

// The capture listener MIDI learn arms on the dispatcher. The dispatcher
// calls it on the MIDI driver's thread, under its capture lock, where it
// only posts the message to itself; its signal goes out on the GUI thread,
// so no widget is touched from the MIDI thread. Deleting it drops a message
// still on its way.
//
// The callback from the dispatcher's interface holds the name
// messageReceived, so the signal that carries the message on is
// midiMessageReceived.
class QtAsynchronousMidiMessageListener : public QObject, public AsynchronousMidiMessageListener
{
    Q_OBJECT

public:
    explicit QtAsynchronousMidiMessageListener(QObject* parent = nullptr);
    ~QtAsynchronousMidiMessageListener() override;

    // Any thread.
    void messageReceived(MidiMessageSpec spec) override;

signals:
    void midiMessageReceived(MidiMessageSpec midiMessage);

protected:
    void customEvent(QEvent* event) override;

private:
    // The toolkit's event queue orders an event's making on the MIDI thread
    // before its delivery, but inside a library the thread sanitizer does
    // not see; this count, raised after each event is made and read before
    // one is opened, shows it the same order.
    std::atomic<uint32_t> eventsMade_{0};
};

// The current document's MIDI controller dispatcher, whose capture MIDI
// learn arms; null without a document.
MidiControllerDispatcher* currentMidiDispatcher();

// Binds one MIDI message group to one MIDI message description: shows it,
// turns the user's edits into new descriptions (valueEdited) and learns one
// from the next incoming message when the learn button is checked.
//
// Arming and disarming set and clear the capture listener of the current
// document's dispatcher under its capture lock. Disarming is global: it also
// ends a capture armed by another adapter. The learn button is enabled only
// while the engine's MIDI is on; MIDI switched off unchecks it and disarms.
// GUI thread.
class MidiMessageSpecWidgetsAdapter : public QObject
{
    Q_OBJECT

public:
    explicit MidiMessageSpecWidgetsAdapter(const MidiMessageSpecWidgets& widgets, QObject* parent = nullptr);
    // Leaves the engine's notifier, disarms, then deletes the listener.
    ~MidiMessageSpecWidgetsAdapter() override;

    const MidiMessageSpecWidgets& widgets() const { return widgets_; }
    MidiMessageSpec spec() const { return spec_; }
    // Takes the description; updateWidgets shows it.
    void setSpec(MidiMessageSpec spec) { spec_ = spec; }
    // True while the adapter itself changes the description or the capture
    // state: owners do not refresh the widgets then.
    bool isUpdating() const { return updating_; }
    QtAsynchronousMidiMessageListener* listener() const { return listener_.get(); }

    // Shows the description; the widgets do not signal.
    void updateWidgets();
    // The themed learn icon again, after the palette changed.
    void updateLearnButtonIcon();
    // Unchecks the learn button and disarms.
    void cancelMidiCapture();

signals:
    void valueEdited(MidiMessageSpec value);
    void startingMidiCapture();
    void midiCaptureCompleted(MidiMessageSpec value);

public slots:
    void controllerComboBoxActivated(int index);
    void portComboBoxActivated(int index);
    void channelComboBoxActivated(int index);
    void controlNumberEditValueEdited(double value);
    void midiCaptureButtonClicked(bool checked);
    void midiCaptureMessageReceived(MidiMessageSpec spec);

private:
    class Updating;

    // The engine's MIDI-enabled notifier.
    void midiEnabledChanged(bool enabled);
    void setCaptureListener(AsynchronousMidiMessageListener* listener);

    MidiMessageSpecWidgets widgets_;
    MidiMessageSpec spec_;
    std::unique_ptr<QtAsynchronousMidiMessageListener> listener_;
    RealTimeEngine* engine_ = nullptr; // whose notifier it is registered on
    bool updating_ = false;
};

// The MIDI part of the parameter-control dialogs over one
// MidiParameterControlDialogFacade: the range-mode choice and two message
// groups (the second for range parameters only), every edit applied to the
// facade at once, and the quick-map sequence: the primary capture and, for
// a range parameter, the secondary one armed 300 ms later (so that the rest
// of the same movement is not taken again at once). A manual change during
// the sequence ends it quietly. The delay runs on the widget clock given.
// GUI thread.
class MidiParameterControlWidgetsAdapter : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSecondaryQuickMapDelay = 300; // ms

    MidiParameterControlWidgetsAdapter(QLabel* rangeModeLabel, QComboBox* rangeModeComboBox,
                                       const MidiMessageSpecWidgets& primary,
                                       const MidiMessageSpecWidgets& secondary, QObject* parent = nullptr);
    MidiParameterControlWidgetsAdapter(QLabel* rangeModeLabel, QComboBox* rangeModeComboBox,
                                       const MidiMessageSpecWidgets& primary,
                                       const MidiMessageSpecWidgets& secondary, VLWidgetClock& clock,
                                       QObject* parent = nullptr);
    // Cancels both captures.
    ~MidiParameterControlWidgetsAdapter() override;

    // The owner stores the facade (not owned) and then calls
    // updateFromDialogFacade.
    void setDialogFacade(MidiParameterControlDialogFacade* facade) { dialogFacade_ = facade; }
    MidiParameterControlDialogFacade* dialogFacade() const { return dialogFacade_; }
    // Shows the facade (one must be set); ends any capture and sequence.
    void updateFromDialogFacade();
    // Cancels both captures and lets go of the facade (one must be set).
    MidiParameterControlDialogFacade* releaseDialogFacade();
    // The quick MIDI map dialog, when shown: arms the primary capture while
    // the engine's MIDI is on, else disables its learn button.
    void startQuickMapCapture();

    MidiMessageSpecWidgetsAdapter& primary() { return primary_; }
    MidiMessageSpecWidgetsAdapter& secondary() { return secondary_; }
    bool quickMapIsActive() const { return quickMapActive_; }
    bool userEdited() const { return userEdited_; }
    // True while one of its slots changes the facade: owners do not refresh
    // the widgets then (nor while a message adapter is updating).
    bool isEditing() const { return editing_; }

signals:
    void midiEnabled();
    void midiDisabled();
    void quickMapCompleted();

public slots:
    void rangeModeComboBoxActivated(int index);
    void primaryValueEdited(MidiMessageSpec spec);
    void primaryStartingMidiCapture();
    void primaryMidiCaptureCompleted(MidiMessageSpec spec);
    void chainToSecondaryQuickMap();
    void secondaryValueEdited(MidiMessageSpec spec);
    void secondaryStartingMidiCapture();
    void secondaryMidiCaptureCompleted(MidiMessageSpec spec);

private:
    class Editing;

    void applyPrimary(MidiMessageSpec spec);
    void applySecondary(MidiMessageSpec spec);
    void signalMidiControlChange(bool hadController);
    void updateGroupTitles();

    MidiParameterControlDialogFacade* dialogFacade_ = nullptr;
    bool quickMapActive_ = false;
    bool userEdited_ = false;
    QLabel* rangeModeLabel_;
    QComboBox* rangeModeComboBox_;
    MidiMessageSpecWidgetsAdapter primary_;
    MidiMessageSpecWidgetsAdapter secondary_;
    bool editing_ = false;
    std::unique_ptr<VLWidgetTimer> chainTimer_;
};
