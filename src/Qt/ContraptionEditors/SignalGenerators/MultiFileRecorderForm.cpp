/*
 * Runs the editor of a contraption that records to and plays from several sound files listed in a
 * table. Clicks on the transport buttons check the files and then write the two request properties
 * under the patch lock. Refreshes go the other way, reading state, location and error properties
 * and setting the controls from them. Both directions judge the files through one walk over the
 * rows, and the last applied control state keeps a refresh from undoing what a click has just
 * shown.
 */
#include "Qt/ContraptionEditors/SignalGenerators/MultiFileRecorderForm.h"

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/Dialogs/SoundfileErrorMessage.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QShowEvent>

#include <algorithm>
#include <optional>

// Shown by the record click when a file's rate differs from the engine's; the request properties
// stay untouched.
const char* const MultiFileRecorderForm::kRateRefusal =
    "Velmora can't record to the selected sound file(s) because their sample rate is different from the current "
    "Velmora sample rate.\r\nPlease select a different sound file, or change the Velmora sample rate to match the "
    "soundfile's sample rate.";
const char* const MultiFileRecorderForm::kAppendRefusal =
    "The MultiFileRecorder can't append to multiple sound files which have different durations. \r\n Please "
    "ensure that all sound files have the same duration, or switch to the overwrite record mode.";

namespace {

// The test for a file that can be recorded to. Playing needs more: canPlay accepts sReady alone.
bool readyOrPending(const Soundfile& soundfile)
{
    return soundfile.state() == Soundfile::sReady || soundfile.state() == Soundfile::sPendingCreation;
}

// The text is read as Latin-1, so a message with characters outside that set would come out
// garbled.
void refuse(const char* text)
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Critical;
    request.title = QStringLiteral("Velmora");
    request.text = QString::fromLatin1(text);
    request.buttons = QMessageBox::Ok;
    VLMessageBox::show(request);
}

} // namespace

// Both row vectors are requested with the same outlet count, which lets walkFiles use one row
// index for the two.
MultiFileRecorderForm::MultiFileRecorderForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_MultiFileRecorderForm>(parent, view),
      playActive_(multifileform::namedReference(*this, "PlayActive", boolPropertyType)),
      recordActive_(multifileform::namedReference(*this, "RecordActive", boolPropertyType)),
      location_(multifileform::namedReference(*this, "Location", doublePropertyType)),
      state_(multifileform::namedReference(*this, "State", enumPropertyType)),
      errorReason_(multifileform::namedReference(*this, "ErrorReason", enumPropertyType)),
      fileMode_(multifileform::namedReference(*this, "FileMode", enumPropertyType)),
      punchMode_(multifileform::namedReference(*this, "PunchMode", enumPropertyType)),
      fileProperties_(multifileform::indexedReferences(*this, "File_", contraption().audioOutletCount(),
                                                       soundfilePropertyType)),
      requestedChannelCountProperties_(multifileform::indexedReferences(
          *this, "RequestedChannelCounts_", contraption().audioOutletCount(), intPropertyType))
{
    setUserResizable(true);
    if (view != nullptr)
        view->setPersistEditorSize(true);
    m_PlayActive->setIcon(playIcon());
    m_PlayActive->setToolTip(QStringLiteral("Play / Stop"));
    connect(m_PlayActive, &QToolButton::clicked, this, &MultiFileRecorderForm::m_PlayActiveClicked);
    m_RecordActive->setIcon(recordIcon());
    m_RecordActive->setToolTip(QStringLiteral("Record / Stop"));
    connect(m_RecordActive, &QToolButton::clicked, this, &MultiFileRecorderForm::m_RecordActiveClicked);
    connect(locationSlider, &QSlider::sliderMoved, this, &MultiFileRecorderForm::locationSliderMoved);
    locationSlider->installEventFilter(this);

    // The columns run number 0, input bracket 1, requested count 2, file 3, and -1 marks a column
    // this table does without. The indices have to be in place before setFileProperties.
    filesTable->isRecorderTable_ = true;
    filesTable->fileColumnIndex_ = 3;
    filesTable->channelCountColumnIndex_ = -1;
    filesTable->requestedChannelCountColumnIndex_ = 2;
    filesTable->inputBracketColumnIndex_ = 1;
    filesTable->outputBracketColumnIndex_ = -1;
    filesTable->tableModel()->numberColumnIndex_ = 0;
    // The table receives pointers to the form's own vectors, so these must stay alive and in place
    // as long as the table uses them.
    filesTable->setFileProperties(&contraption(), &fileProperties_, &requestedChannelCountProperties_);
    connect(filesTable, &MultiFilePlayerRecorderTableView::fileChanged, this,
            &MultiFileRecorderForm::fileTableFileChanged);
    setAfterPunchModeNotificationSlot(p_PunchMode);
}

MultiFileRecorderForm::~MultiFileRecorderForm() = default;

bool MultiFileRecorderForm::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the event here, before the slider sees it; other events go on to the
    // base class.
    if (watched == locationSlider && multifileform::swallowWheel(event))
        return true;
    return VLContraptionUiContentWidgetT<Ui_MultiFileRecorderForm>::eventFilter(watched, event);
}

// Visits the file at the start of each group of rows and jumps over the rows its channels cover. A
// ready stereo file in row 0 leads to row 2; if that row is empty and requests 4 channels, the
// walk goes on at row 6. The visitor ends the walk by returning false.
template <class Visit>
void MultiFileRecorderForm::walkFiles(Visit visit) const
{
    size_t row = 0;
    while (row < fileProperties_.size()) {
        const Soundfile soundfile = propertySoundfile(*fileProperties_[row].property_);
        int step = 0;
        if (!soundfile.isNull()) {
            if (!visit(soundfile))
                return;
            if (readyOrPending(soundfile))
                step = soundfile.channelCount();
        }
        // Empty rows, and files neither ready nor pending, advance by the requested count. The
        // lower bound of 1 below keeps a count of zero or less from stalling the loop.
        if (step <= 0)
            step = PropertyRef<int32_t>(requestedChannelCountProperties_[row].property_).value();
        row += static_cast<size_t>(std::max(step, 1));
    }
}

// False for a table without files. The first file that is neither ready nor pending stops the
// walk, so a later good file can't overwrite the result.
bool MultiFileRecorderForm::canRecord() const
{
    bool any = false;
    bool all = true;
    walkFiles([&](const Soundfile& soundfile) {
        any = true;
        all = readyOrPending(soundfile);
        return all;
    });
    return any && all;
}

// Works like canRecord, but a file still pending creation also blocks playback.
bool MultiFileRecorderForm::canPlay() const
{
    bool any = false;
    bool all = true;
    walkFiles([&](const Soundfile& soundfile) {
        any = true;
        all = soundfile.state() == Soundfile::sReady;
        return all;
    });
    return any && all;
}

// True when there are no files at all, so the record click calls canRecord first. The rates are
// compared exactly, without tolerance.
bool MultiFileRecorderForm::filesMatchEngineSampleRate() const
{
    const double rate = engineSampleRate(contraption());
    bool match = true;
    walkFiles([&](const Soundfile& soundfile) {
        match = readyOrPending(soundfile) && soundfile.sampleRate() == rate;
        return match;
    });
    return match;
}

// The first usable file sets the length the others must match: 48000, 48000 and 44100 frames fail
// at the third. Frames can stand for duration because the record click has already checked that
// the rates agree.
bool MultiFileRecorderForm::filesHaveEqualLength() const
{
    std::optional<uint32_t> length;
    bool equal = true;
    walkFiles([&](const Soundfile& soundfile) {
        // Unusable files are passed over rather than counted as a mismatch.
        if (!readyOrPending(soundfile))
            return true;
        if (!length)
            length = soundfile.frameCount();
        equal = *length == soundfile.frameCount();
        return equal;
    });
    return equal;
}

// Files of 3 and 5 seconds give 5, and no files give 0. The refresh and the slider handler both
// scale by this value, so a position converts the same way in both directions.
double MultiFileRecorderForm::longestFileDuration() const
{
    double longest = 0.0;
    walkFiles([&](const Soundfile& soundfile) {
        longest = std::max(longest, soundfileDurationSeconds(soundfile));
        return true;
    });
    return longest;
}

// The form treats 0 as idle, 1 and 2 as recording and 3 as playing.
int MultiFileRecorderForm::stateValue() const
{
    return PropertyRef<EnumProperty>(state_.property_).value();
}

void MultiFileRecorderForm::uiUpdated()
{
    filesTable->tableModel()->updateRows(0, filesTable->lastVisibleRow(), false);
    const double total = longestFileDuration();
    const double location = PropertyRef<double>(location_.property_).value();
    multifileform::updateDurationLabel(*durationLabel, durationState_, total, location);
    // The slider is moved only when the location property has changed, not at every refresh.
    if (multifileform::takeChange(location_))
        locationSlider->setValue(multifileform::sliderValueForLocation(location, total));
    const bool recordingPossible = canRecord();
    updateTransportControls(recordingPossible);
    // The duration field is usable only in punch mode 2, and only while the files can be recorded
    // to.
    const bool timed = PropertyRef<EnumProperty>(punchMode_.property_).value() == 2 && recordingPossible;
    pm_RecordDuration->setEnabled(timed);
    secsLabel->setEnabled(timed);
    // The count is taken before the box, which is modal, and the box comes
    // after this refresh has returned, so that refreshes meanwhile neither
    // show it again nor run inside it.
    if (multifileform::takeChange(errorReason_)) {
        const int code = PropertyRef<EnumProperty>(errorReason_.property_).value();
        if (code != 0) {
            QPointer<MultiFileRecorderForm> self(this);
            // The code is captured by value, so a later change of the property doesn't alter this
            // message. With the form as context, the call is dropped if the form is destroyed
            // first.
            QTimer::singleShot(0, this, [self, code] {
                if (self)
                    showSoundFileErrorMessage(QStringLiteral("recorded"), code, QStringLiteral("recording"));
            });
        }
    }
}

void MultiFileRecorderForm::updateTransportControls(bool recordingPossible)
{
    // -1 replaces whatever the state property holds when the files can't be recorded to.
    const int g = recordingPossible ? stateValue() : -1;
    // A click disables the buttons until the state moves, but the recorder
    // may switch its request off with "State" still idle: a file replaced
    // since its last block cancels it (with audio off, in the first block
    // once audio starts), and a short timed take or file may end between
    // two refreshes. Idle with no request left, the buttons come back.
    const bool startLost = g == 0 && appliedControlState_ == 0 &&
                           (!m_RecordActive->isEnabled() || !m_PlayActive->isEnabled()) &&
                           !PropertyRef<bool>(recordActive_.property_).value() &&
                           !PropertyRef<bool>(playActive_.property_).value();
    // An unchanged state leaves the controls alone. After a record click, state and applied value
    // are both still 0 while the request is on, so the buttons stay disabled through refreshes
    // until the state moves.
    if (g == appliedControlState_ && !startLost)
        return;
    appliedControlState_ = g;
    struct Controls
    {
        bool playStop, playEnabled, recordStop, recordEnabled, fileMode, punchMode, table;
    };
    // The values below are positional and follow the field order. In state 3 the play button shows
    // stop and is enabled, and of the rest only the punch mode stays enabled.
    Controls c{};
    switch (g) {
    case 0:
        c = {false, true, false, true, true, true, true};
        break;
    case 1:
    case 2:
        c = {false, false, true, true, false, true, false};
        break;
    case 3:
        c = {true, true, false, false, false, true, false};
        break;
    // Only the table stays enabled, so that other files can still be chosen.
    case -1:
        c = {false, false, false, false, false, false, true};
        break;
    // An unknown value leaves the controls as they are, though it has already been stored as
    // applied.
    default:
        return;
    }
    m_PlayActive->setIcon(c.playStop ? stopIcon() : playIcon());
    m_PlayActive->setEnabled(c.playEnabled);
    m_RecordActive->setIcon(c.recordStop ? stopIcon() : recordIcon());
    m_RecordActive->setEnabled(c.recordEnabled);
    p_FileMode->setEnabled(c.fileMode);
    p_PunchMode->setEnabled(c.punchMode);
    filesTable->setEnabled(c.table);
}

// Skips the write when the value already matches. The callers here hold the patch lock around it.
bool MultiFileRecorderForm::setIfDifferent(TablePropertyRef& ref, bool value)
{
    PropertyRef<bool> property(ref.property_);
    if (property.value() == value)
        return false;
    property.set(value);
    return true;
}

// One lock spans the state check and both writes, so every early return has to release it. In
// state 3 the click means stop.
void MultiFileRecorderForm::m_PlayActiveClicked(bool)
{
    SignalProcessor& recorder = contraption();
    recorder.lockPatch();
    if (stateValue() == 3) {
        setIfDifferent(recordActive_, false);
        setIfDifferent(playActive_, false);
        recorder.unlockPatch();
        m_PlayActive->setIcon(playIcon());
        m_RecordActive->setEnabled(true);
        return;
    }
    if (!canPlay()) {
        recorder.unlockPatch();
        return;
    }
    // The opposite request is cleared first, so the two are not both on between the writes.
    setIfDifferent(recordActive_, false);
    setIfDifferent(playActive_, true);
    recorder.unlockPatch();
    m_PlayActive->setIcon(stopIcon());
    m_RecordActive->setEnabled(false);
}

void MultiFileRecorderForm::m_RecordActiveClicked(bool)
{
    SignalProcessor& recorder = contraption();
    recorder.lockPatch();
    const int state = stateValue();
    if (state == 1 || state == 2) {
        setIfDifferent(recordActive_, false);
        setIfDifferent(playActive_, false);
        recorder.unlockPatch();
        return;
    }
    if (!canRecord()) {
        recorder.unlockPatch();
        return;
    }
    // Here and in the next check the lock is released before the message, so it isn't held while
    // the message is shown.
    if (!filesMatchEngineSampleRate()) {
        recorder.unlockPatch();
        refuse(kRateRefusal);
        return;
    }
    // File mode 0 appends, and only then must the lengths agree.
    if (PropertyRef<EnumProperty>(fileMode_.property_).value() == 0 && !filesHaveEqualLength()) {
        recorder.unlockPatch();
        refuse(kAppendRefusal);
        return;
    }
    setIfDifferent(playActive_, false);
    setIfDifferent(recordActive_, true);
    recorder.unlockPatch();
    m_RecordActive->setIcon(stopIcon());
    m_RecordActive->setEnabled(false);
    m_PlayActive->setEnabled(false);
}

void MultiFileRecorderForm::locationSliderMoved(int value)
{
    // Qt emits sliderMoved only while the slider is held down, so the refresh setting an unheld
    // slider doesn't seek.
    multifileform::seekToSliderValue(location_, value, longestFileDuration());
}

void MultiFileRecorderForm::afterPunchModeComboBoxUserChange()
{
    // Refreshes at once, so the duration field follows the new punch mode without waiting for the
    // next update.
    aboutToUpdateUi();
    uiUpdated();
}

void MultiFileRecorderForm::fileTableFileChanged()
{
    aboutToUpdateUi();
    uiUpdated();
}

void MultiFileRecorderForm::showEvent(QShowEvent* event)
{
    VLContraptionUiContentWidgetT<Ui_MultiFileRecorderForm>::showEvent(event);
    // The form may grow only as far as its table can: with a form of 400, a table of 300 and a
    // table maximum of 500, the limit is 600. The clamp keeps the result within what Qt accepts
    // for a widget.
    const qint64 most = qint64(filesTable->maximumHeight()) + height() - filesTable->height();
    setMaximumHeight(static_cast<int>(std::clamp<qint64>(most, 0, QWIDGETSIZE_MAX)));
}
