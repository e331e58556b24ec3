/*
 * Carries a MIDI message caught on the driver's thread to the GUI thread, shows it in a group of
 * widgets and writes it to the dialog facade. A message travels from the dispatcher through the
 * listener's posted event to the message adapter, whose signals the parameter adapter turns into
 * facade changes. User edits join the same path at the message adapter. The dispatcher's capture
 * listener is shared by the adapters, so one group must be cancelled before the other is armed,
 * never after. The quick-map sequence is steered by two flags, quickMapActive_ and userEdited_,
 * and a timer.
 */
#include "Qt/SharedUI/VLMidiLearn.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLWidgetClock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>

#include <array>

namespace {

// The type list's order, index to kind byte.
constexpr std::array<uint32_t, 8> kKindOfTypeIndex = {
    MidiMessageSpec::noKind,          MidiMessageSpec::controlChange7Bit, MidiMessageSpec::controlChange14Bit,
    MidiMessageSpec::noteVelocity,    MidiMessageSpec::noteAftertouch,    MidiMessageSpec::programChange,
    MidiMessageSpec::channelPressure, MidiMessageSpec::pitchBend,
};

// The reverse of the table: pitchBend gives 7. A kind the table does not hold gives 0, the noKind
// entry, so the result is a valid index into the table.
int typeIndexOfKind(uint32_t kind)
{
    for (size_t i = 0; i < kKindOfTypeIndex.size(); ++i)
        if (kKindOfTypeIndex[i] == kind)
            return static_cast<int>(i);
    return 0;
}

// No engine counts as MIDI switched off.
bool engineMidiIsEnabled()
{
    const RealTimeEngine* engine = RealTimeEngine::instance();
    return engine != nullptr && engine->midiIsEnabled();
}

const char* const kMidiLearnIcon = ":/images/midi_learn.png";

} // namespace

MidiMessageSpecEvent::~MidiMessageSpecEvent() = default;

// ---- QtAsynchronousMidiMessageListener ------------------------------------

QtAsynchronousMidiMessageListener::QtAsynchronousMidiMessageListener(QObject* parent) : QObject(parent)
{
    // Registers the signal's argument type, which a queued connection needs in order to copy it.
    qRegisterMetaType<MidiMessageSpec>();
}

QtAsynchronousMidiMessageListener::~QtAsynchronousMidiMessageListener() = default;

void QtAsynchronousMidiMessageListener::messageReceived(MidiMessageSpec spec)
{
    // Posting is safe from any thread; the event is dropped with the object.
    auto* event = new MidiMessageSpecEvent(spec);
    // Must come before postEvent: the queue owns the event from then on, and the GUI thread may
    // already have deleted it when postEvent returns.
    eventsMade_.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(this, event);
}

void QtAsynchronousMidiMessageListener::customEvent(QEvent* event)
{
    // The value is of no interest; the acquire pairs with the release in messageReceived.
    eventsMade_.load(std::memory_order_acquire);
    // Another class of event may carry the same type number; the cast gives null for it and it is
    // ignored.
    if (const auto* message = dynamic_cast<const MidiMessageSpecEvent*>(event)) {
        emit midiMessageReceived(message->spec());
    }
}

// Looked up anew on each call, so that arming and disarming reach the document that is current at
// that moment.
MidiControllerDispatcher* currentMidiDispatcher()
{
    VLDocument* document = VLDocument::singleton();
    return document != nullptr ? &document->patch().midiDispatcher() : nullptr;
}

// ---- MidiMessageSpecWidgetsAdapter ----------------------------------------

class MidiMessageSpecWidgetsAdapter::Updating
{
public:
    // Raises updating_ for the length of a scope, early returns included. It is a flag and not a
    // count: the first scope to end on an adapter clears it.
    explicit Updating(MidiMessageSpecWidgetsAdapter& adapter) : adapter_(adapter)
    {
        adapter_.updating_ = true;
    }
    ~Updating() { adapter_.updating_ = false; }

private:
    MidiMessageSpecWidgetsAdapter& adapter_;
};

// The listener gets no QObject parent: the unique_ptr alone owns it, which lets the destructor
// choose the moment it goes.
MidiMessageSpecWidgetsAdapter::MidiMessageSpecWidgetsAdapter(const MidiMessageSpecWidgets& widgets,
                                                             QObject* parent)
    : QObject(parent), widgets_(widgets), listener_(std::make_unique<QtAsynchronousMidiMessageListener>())
{
    // The other methods use these pointers without a check.
    VL_ASSERT_MSG(widgets_.groupBox && widgets_.typeComboBox && widgets_.portLabel && widgets_.portComboBox &&
                      widgets_.channelLabel && widgets_.channelComboBox && widgets_.numberLabel &&
                      widgets_.numberEdit && widgets_.learnButton,
                  "every widget of the group");
    // The longer of the two texts fixes the width, so that "Note number:"
    // does not move the layout.
    widgets_.numberLabel->setText(QStringLiteral("Control number:"));
    widgets_.numberLabel->setMinimumWidth(widgets_.numberLabel->minimumSizeHint().width());
    updateLearnButtonIcon();

    // activated is emitted for a user's choice only, not for setCurrentIndex, so updateWidgets
    // does not come back here as an edit.
    connect(widgets_.typeComboBox, &QComboBox::activated, this,
            &MidiMessageSpecWidgetsAdapter::controllerComboBoxActivated);
    connect(widgets_.portComboBox, &QComboBox::activated, this,
            &MidiMessageSpecWidgetsAdapter::portComboBoxActivated);
    connect(widgets_.channelComboBox, &QComboBox::activated, this,
            &MidiMessageSpecWidgetsAdapter::channelComboBoxActivated);
    connect(widgets_.numberEdit, &VLNumberEdit::valueEdited, this,
            &MidiMessageSpecWidgetsAdapter::controlNumberEditValueEdited);
    // clicked is not emitted by setChecked. Code that checks the button itself must also call
    // midiCaptureButtonClicked, or nothing is armed.
    connect(widgets_.learnButton, &QAbstractButton::clicked, this,
            &MidiMessageSpecWidgetsAdapter::midiCaptureButtonClicked);
    connect(listener_.get(), &QtAsynchronousMidiMessageListener::midiMessageReceived, this,
            &MidiMessageSpecWidgetsAdapter::midiCaptureMessageReceived);

    // The notifier reports changes, so the state at the start is taken here.
    if (engineMidiIsEnabled()) {
        widgets_.learnButton->setEnabled(true);
    } else {
        cancelMidiCapture();
        widgets_.learnButton->setEnabled(false);
    }
    // Kept so that the destructor can tell whether this same engine still exists.
    engine_ = RealTimeEngine::instance();
    if (engine_ != nullptr)
        engine_->midiNotifier().addListener(this, &MidiMessageSpecWidgetsAdapter::midiEnabledChanged);
}

MidiMessageSpecWidgetsAdapter::~MidiMessageSpecWidgetsAdapter()
{
    // An engine that went first took its notifier with it.
    if (engine_ != nullptr && engine_ == RealTimeEngine::instance())
        engine_->midiNotifier().removeListener(this, &MidiMessageSpecWidgetsAdapter::midiEnabledChanged);
    // Once the capture lock has been taken without the listener, no MIDI
    // thread can be inside it any more.
    setCaptureListener(nullptr);
    listener_.reset();
}

// Passing null disarms. Without a document there is no dispatcher to set and the call does
// nothing.
void MidiMessageSpecWidgetsAdapter::setCaptureListener(AsynchronousMidiMessageListener* listener)
{
    if (MidiControllerDispatcher* dispatcher = currentMidiDispatcher())
        dispatcher->setCaptureListener(listener);
}

// Switching on only enables the button; a capture cancelled by switching off is not armed again.
void MidiMessageSpecWidgetsAdapter::midiEnabledChanged(bool enabled)
{
    if (enabled) {
        widgets_.learnButton->setEnabled(true);
    } else {
        cancelMidiCapture();
        widgets_.learnButton->setEnabled(false);
    }
}

// The kind decides which fields are enabled: port and channel for each real kind, the number for
// notes and control changes only. Program change, channel pressure and pitch bend leave the number
// disabled.
void MidiMessageSpecWidgetsAdapter::updateWidgets()
{
    const uint32_t kind = spec_.kind();
    widgets_.typeComboBox->setCurrentIndex(typeIndexOfKind(kind));
    VLNumberEdit& number = *widgets_.numberEdit;
    if (spec_.hasKind()) {
        widgets_.portLabel->setEnabled(true);
        widgets_.portComboBox->setEnabled(true);
        widgets_.channelLabel->setEnabled(true);
        widgets_.channelComboBox->setEnabled(true);
        const bool note = kind == MidiMessageSpec::noteVelocity || kind == MidiMessageSpec::noteAftertouch;
        const bool control =
            kind == MidiMessageSpec::controlChange7Bit || kind == MidiMessageSpec::controlChange14Bit;
        widgets_.numberLabel->setText(note ? QStringLiteral("Note number:")
                                           : QStringLiteral("Control number:"));
        widgets_.numberLabel->setEnabled(note || control);
        number.setEnabled(note || control);
        // The range is set before the value below, so that the number is shown under the limits of
        // its own kind. In MIDI a 14-bit controller n from 0 to 31 has its low seven bits in
        // controller n + 32, hence the limit of 31.
        if (note || control)
            number.setRange(0.0, kind == MidiMessageSpec::controlChange14Bit ? 31.0 : 127.0);
        widgets_.portComboBox->setCurrentIndex(spec_.port());
        widgets_.channelComboBox->setCurrentIndex(spec_.channel());
        number.setValue(spec_.number());
    } else {
        widgets_.portLabel->setEnabled(false);
        widgets_.portComboBox->setEnabled(false);
        widgets_.channelLabel->setEnabled(false);
        widgets_.channelComboBox->setEnabled(false);
        widgets_.numberLabel->setText(QStringLiteral("Control number:"));
        widgets_.numberLabel->setEnabled(false);
        number.setEnabled(false);
        // Without a kind the widgets show zeros; spec_ itself is not changed here.
        widgets_.portComboBox->setCurrentIndex(0);
        widgets_.channelComboBox->setCurrentIndex(0);
        number.setValue(0.0);
    }
}

void MidiMessageSpecWidgetsAdapter::updateLearnButtonIcon()
{
    widgets_.learnButton->setIcon(themedIcon(kMidiLearnIcon));
}

void MidiMessageSpecWidgetsAdapter::cancelMidiCapture()
{
    Updating updating(*this);
    // The unchecked button also makes midiCaptureMessageReceived refuse a message that is already
    // in the event queue.
    widgets_.learnButton->setChecked(false);
    setCaptureListener(nullptr);
}

// The only edit that shows the description again, since a new kind changes which fields are
// enabled and the number's range.
void MidiMessageSpecWidgetsAdapter::controllerComboBoxActivated(int index)
{
    Updating updating(*this);
    // An index outside the table, such as -1, selects entry 0, noKind.
    const size_t i = index >= 0 && static_cast<size_t>(index) < kKindOfTypeIndex.size() ? index : 0;
    spec_.setKind(kKindOfTypeIndex[i]);
    updateWidgets();
    emit valueEdited(spec_);
}

void MidiMessageSpecWidgetsAdapter::portComboBoxActivated(int index)
{
    Updating updating(*this);
    // Keeps the port in 0 to 7; an index of 9 would give 1.
    spec_.setPort(index & 7);
    emit valueEdited(spec_);
}

void MidiMessageSpecWidgetsAdapter::channelComboBoxActivated(int index)
{
    Updating updating(*this);
    // Keeps the channel in 0 to 15, counted from zero.
    spec_.setChannel(index & 15);
    emit valueEdited(spec_);
}

void MidiMessageSpecWidgetsAdapter::controlNumberEditValueEdited(double value)
{
    Updating updating(*this);
    // The fraction is cut off and seven bits are kept: 64.7 gives 64, and 128 would give 0.
    spec_.setNumber(static_cast<int32_t>(value) & 0x7F);
    emit valueEdited(spec_);
}

// Handles both directions: a checked button arms this adapter's listener, an unchecked one leaves
// the dispatcher with none.
void MidiMessageSpecWidgetsAdapter::midiCaptureButtonClicked(bool checked)
{
    Updating updating(*this);
    // Must precede the arming. The owner answers by cancelling the other group, which clears the
    // dispatcher's one listener; done later, that would end the capture just armed.
    emit startingMidiCapture();
    setCaptureListener(nullptr);
    if (checked)
        setCaptureListener(listener_.get());
}

// Ends with midiCaptureCompleted and not valueEdited, so that the owner can tell a learned message
// from a manual edit.
void MidiMessageSpecWidgetsAdapter::midiCaptureMessageReceived(MidiMessageSpec spec)
{
    Updating updating(*this);
    // A capture cancelled after the message was posted is not taken.
    if (!widgets_.learnButton->isChecked())
        return;
    // Done before the signal goes out, so that a second message still in the queue finds the
    // button unchecked and is dropped.
    widgets_.learnButton->setChecked(false);
    spec_ = spec;
    updateWidgets();
    emit midiCaptureCompleted(spec_);
}

// ---- MidiParameterControlWidgetsAdapter -----------------------------------

class MidiParameterControlWidgetsAdapter::Editing
{
public:
    // Raises editing_ while a slot changes the facade, and lowers it on every way out of the
    // scope.
    explicit Editing(MidiParameterControlWidgetsAdapter& adapter) : adapter_(adapter)
    {
        adapter_.editing_ = true;
    }
    ~Editing() { adapter_.editing_ = false; }

private:
    MidiParameterControlWidgetsAdapter& adapter_;
};

MidiParameterControlWidgetsAdapter::MidiParameterControlWidgetsAdapter(
    QLabel* rangeModeLabel, QComboBox* rangeModeComboBox, const MidiMessageSpecWidgets& primary,
    const MidiMessageSpecWidgets& secondary, QObject* parent)
    : MidiParameterControlWidgetsAdapter(rangeModeLabel, rangeModeComboBox, primary, secondary,
                                         VLWidgetClock::system(), parent)
{
}

// The timer's callback uses this object and both message adapters. The timer is the last member
// declared, so it is destroyed before them.
MidiParameterControlWidgetsAdapter::MidiParameterControlWidgetsAdapter(
    QLabel* rangeModeLabel, QComboBox* rangeModeComboBox, const MidiMessageSpecWidgets& primary,
    const MidiMessageSpecWidgets& secondary, VLWidgetClock& clock, QObject* parent)
    : QObject(parent), rangeModeLabel_(rangeModeLabel), rangeModeComboBox_(rangeModeComboBox),
      primary_(primary), secondary_(secondary),
      chainTimer_(clock.createTimer([this] { chainToSecondaryQuickMap(); }))
{
    // Unlike activated, currentIndexChanged is also emitted when code sets the index, which is why
    // updateFromDialogFacade blocks the combo box's signals.
    connect(rangeModeComboBox_, &QComboBox::currentIndexChanged, this,
            &MidiParameterControlWidgetsAdapter::rangeModeComboBoxActivated);
    connect(&primary_, &MidiMessageSpecWidgetsAdapter::valueEdited, this,
            &MidiParameterControlWidgetsAdapter::primaryValueEdited);
    connect(&primary_, &MidiMessageSpecWidgetsAdapter::startingMidiCapture, this,
            &MidiParameterControlWidgetsAdapter::primaryStartingMidiCapture);
    connect(&primary_, &MidiMessageSpecWidgetsAdapter::midiCaptureCompleted, this,
            &MidiParameterControlWidgetsAdapter::primaryMidiCaptureCompleted);
    connect(&secondary_, &MidiMessageSpecWidgetsAdapter::valueEdited, this,
            &MidiParameterControlWidgetsAdapter::secondaryValueEdited);
    connect(&secondary_, &MidiMessageSpecWidgetsAdapter::startingMidiCapture, this,
            &MidiParameterControlWidgetsAdapter::secondaryStartingMidiCapture);
    connect(&secondary_, &MidiMessageSpecWidgetsAdapter::midiCaptureCompleted, this,
            &MidiParameterControlWidgetsAdapter::secondaryMidiCaptureCompleted);
}

MidiParameterControlWidgetsAdapter::~MidiParameterControlWidgetsAdapter()
{
    // Stopped first, so that no late tick can arm the secondary capture after it has been
    // cancelled.
    chainTimer_->stop();
    primary_.cancelMidiCapture();
    secondary_.cancelMidiCapture();
}

// Starts from a clean state: flags, timer and captures are reset before anything is shown, so no
// earlier sequence can go on against the new facade.
void MidiParameterControlWidgetsAdapter::updateFromDialogFacade()
{
    VL_ASSERT_MSG(dialogFacade_ != nullptr, "dialogFacade_");
    quickMapActive_ = userEdited_ = false;
    chainTimer_->stop();
    const bool midiOn = engineMidiIsEnabled();
    for (MidiMessageSpecWidgetsAdapter* group : {&primary_, &secondary_}) {
        group->cancelMidiCapture();
        // Set again here, by the engine's state at this moment; cancelling alone leaves the
        // button's enabled state as it was.
        group->widgets().learnButton->setEnabled(midiOn);
    }
    const bool range = dialogFacade_->isRangeParameter();
    rangeModeLabel_->setVisible(range);
    rangeModeComboBox_->setVisible(range);
    secondary_.widgets().groupBox->setVisible(range);
    primary_.setSpec(dialogFacade_->editedPrimarySpec());
    primary_.updateWidgets();
    if (range) {
        const int32_t mode = dialogFacade_->rangeMode();
        // Showing the facade's mode is no edit of it.
        const QSignalBlocker quiet(rangeModeComboBox_);
        // A mode outside 0 to 3 is shown as 0, the same fallback updateGroupTitles uses.
        rangeModeComboBox_->setCurrentIndex(mode >= 0 && mode <= 3 ? mode : 0);
        updateGroupTitles();
        secondary_.setSpec(dialogFacade_->editedSecondarySpec());
        secondary_.updateWidgets();
    } else {
        primary_.widgets().groupBox->setTitle(QStringLiteral("MIDI Control Source"));
    }
}

// Cancelling emits no signal, so the facade is handed back without a last change. Afterwards the
// slots that would use it find null and return at once.
MidiParameterControlDialogFacade* MidiParameterControlWidgetsAdapter::releaseDialogFacade()
{
    VL_ASSERT_MSG(dialogFacade_ != nullptr, "dialogFacade_");
    chainTimer_->stop();
    primary_.cancelMidiCapture();
    secondary_.cancelMidiCapture();
    MidiParameterControlDialogFacade* facade = dialogFacade_;
    dialogFacade_ = nullptr;
    return facade;
}

void MidiParameterControlWidgetsAdapter::startQuickMapCapture()
{
    // Once the user has changed something by hand, the sequence is not started over it.
    if (userEdited_)
        return;
    QAbstractButton* learn = primary_.widgets().learnButton;
    if (engineMidiIsEnabled()) {
        learn->setEnabled(true);
        quickMapActive_ = true;
        // Can still be false after setEnabled(true): in Qt a widget stays disabled while its
        // parent is.
        if (learn->isEnabled()) {
            learn->setChecked(true);
            // Called directly because setChecked does not emit clicked.
            primary_.midiCaptureButtonClicked(true);
        }
        // The call above emitted startingMidiCapture, and primaryStartingMidiCapture took it for a
        // manual start and set the flag. Without this reset the first captured message would end
        // the sequence.
        userEdited_ = false;
    } else {
        primary_.cancelMidiCapture();
        learn->setEnabled(false);
    }
}

// Needs a facade and reads the mode from it, so a new mode must be stored there first.
void MidiParameterControlWidgetsAdapter::updateGroupTitles()
{
    // One row per range mode, primary title first, secondary second. Mode 1 gives "Center" and
    // "Width".
    static const char* const titles[4][2] = {
        {"MIDI Control Source (Minimum) ", "MIDI Control Source (Maximum) "},
        {"MIDI Control Source (Center) ", "MIDI Control Source (Width) "},
        {"MIDI Control Source (Minimum) ", "MIDI Control Source (Width) "},
        {"MIDI Control Source (Maximum) ", "MIDI Control Source (Width) "},
    };
    const int32_t mode = dialogFacade_->rangeMode();
    const int row = mode >= 0 && mode <= 3 ? mode : 0;
    primary_.widgets().groupBox->setTitle(QString::fromLatin1(titles[row][0]));
    secondary_.widgets().groupBox->setTitle(QString::fromLatin1(titles[row][1]));
}

void MidiParameterControlWidgetsAdapter::rangeModeComboBoxActivated(int index)
{
    if (dialogFacade_ == nullptr || !dialogFacade_->isRangeParameter())
        return;
    Editing editing(*this);
    // An index outside 1 to 3, including the -1 of an empty selection, is stored as mode 0.
    dialogFacade_->setRangeMode(index >= 1 && index <= 3 ? index : 0);
    updateGroupTitles();
    userEdited_ = true;
}

// Takes the state from before the change and signals only when it has flipped; replacing one
// controller by another emits nothing. The facade's midiIsEnabled is asked here, not the engine's
// MIDI switch.
void MidiParameterControlWidgetsAdapter::signalMidiControlChange(bool hadController)
{
    const bool hasController = dialogFacade_->midiIsEnabled();
    if (hasController && !hadController)
        emit midiEnabled();
    else if (!hasController && hadController)
        emit midiDisabled();
}

void MidiParameterControlWidgetsAdapter::applyPrimary(MidiMessageSpec spec)
{
    // Read before the facade changes, or signalMidiControlChange would compare the new state with
    // itself.
    const bool hadController = dialogFacade_->midiIsEnabled();
    dialogFacade_->setEditedPrimarySpec(spec);
    const bool range = dialogFacade_->isRangeParameter();
    // The secondary description comes first in this call and the primary second. A parameter that
    // is not a range passes mode 0.
    dialogFacade_->setMessageSpecs(dialogFacade_->editedSecondarySpec(), spec,
                                   range ? dialogFacade_->rangeMode() : 0);
    dialogFacade_->setModified();
    signalMidiControlChange(hadController);
}

// Both callers have checked that a facade is set and that the parameter is a range.
void MidiParameterControlWidgetsAdapter::applySecondary(MidiMessageSpec spec)
{
    const bool hadController = dialogFacade_->midiIsEnabled();
    dialogFacade_->setSecondaryMessageSpec(spec);
    signalMidiControlChange(hadController);
}

void MidiParameterControlWidgetsAdapter::primaryValueEdited(MidiMessageSpec spec)
{
    if (dialogFacade_ == nullptr)
        return;
    Editing editing(*this);
    applyPrimary(spec);
    // Ends a running quick map: the next step of the sequence sees the flag and clears
    // quickMapActive_ without emitting quickMapCompleted.
    userEdited_ = true;
}

void MidiParameterControlWidgetsAdapter::secondaryValueEdited(MidiMessageSpec spec)
{
    if (dialogFacade_ == nullptr || !dialogFacade_->isRangeParameter())
        return;
    Editing editing(*this);
    applySecondary(spec);
    userEdited_ = true;
}

void MidiParameterControlWidgetsAdapter::primaryStartingMidiCapture()
{
    // One capture at a time.
    secondary_.cancelMidiCapture();
    // Set for every start of a capture, by hand or by the sequence; the sequence's own starts
    // clear it again right after.
    userEdited_ = true;
}

void MidiParameterControlWidgetsAdapter::secondaryStartingMidiCapture()
{
    primary_.cancelMidiCapture();
    userEdited_ = true;
}

// In a quick map userEdited_ is still false here, so a range parameter goes on to its secondary
// capture and any other is finished. After a click on the learn button the flag is true, and the
// message is applied with no further step.
void MidiParameterControlWidgetsAdapter::primaryMidiCaptureCompleted(MidiMessageSpec spec)
{
    if (dialogFacade_ == nullptr)
        return;
    Editing editing(*this);
    applyPrimary(spec);
    if (quickMapActive_ && !userEdited_) {
        if (dialogFacade_->isRangeParameter())
            chainTimer_->start(kSecondaryQuickMapDelay);
        else
            emit quickMapCompleted();
    } else {
        quickMapActive_ = false;
    }
}

// Runs when the delay is over. The conditions are tested again, because the user may have made an
// edit or the facade may have gone in the meantime.
void MidiParameterControlWidgetsAdapter::chainToSecondaryQuickMap()
{
    if (dialogFacade_ == nullptr)
        return;
    if (quickMapActive_ && !userEdited_) {
        QAbstractButton* learn = secondary_.widgets().learnButton;
        // Disabled when MIDI was switched off during the delay; then nothing is armed.
        if (learn->isEnabled()) {
            learn->setChecked(true);
            secondary_.midiCaptureButtonClicked(true);
        }
        // Undoes what secondaryStartingMidiCapture has just set, as in startQuickMapCapture, so
        // that the secondary message still counts as part of the sequence.
        userEdited_ = false;
    } else {
        quickMapActive_ = false;
    }
}

// The last step for a range parameter: quickMapCompleted goes out only if no manual change came
// between the two captures. The message is applied either way.
void MidiParameterControlWidgetsAdapter::secondaryMidiCaptureCompleted(MidiMessageSpec spec)
{
    if (dialogFacade_ == nullptr || !dialogFacade_->isRangeParameter())
        return;
    Editing editing(*this);
    applySecondary(spec);
    if (quickMapActive_ && !userEdited_)
        emit quickMapCompleted();
    else
        quickMapActive_ = false;
}
