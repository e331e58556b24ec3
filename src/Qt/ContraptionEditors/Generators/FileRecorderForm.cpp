/*
 * Turns clicks on the play and record buttons into requests on "PlayActive" and "RecordActive",
 * and shows on the same buttons what "State" reports back. The click handlers choose by the
 * current state, write both requests under the patch lock and adjust the buttons at once;
 * uiUpdated() later sets them from the reported state. The target file decides first whether
 * either button can be used. Readiness polling, seeking and wheel handling come from the helpers
 * shared with the file player's form.
 */
#include "Qt/ContraptionEditors/Generators/FileRecorderForm.h"

#include "Portable/Application/LocateMissingSoundfiles.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/Generators/FilePlayerForm.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/Dialogs/SoundfileErrorMessage.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QTimerEvent>
#include <QtWidgets/QApplication>

namespace {

// "State" as the recording engine reports it.
constexpr int32_t kIdle = 0;
constexpr int32_t kPlaying = 3;
// A value of "PunchMode", not of "State", though state 2 has the same number; it enables the
// record duration in uiUpdated().
constexpr int32_t kTimedPunch = 2;

bool isRecordingState(int32_t state)
{
    return state == 1 || state == 2;
}

Property* namedProperty(const VLContraptionEditorContentWidget& form, const char* name)
{
    return form.contraption().propertyTable().rep().findProperty(name);
}

// A target that can be recorded into: one about to be created or ready.
bool isUsable(const Soundfile& file)
{
    return !file.isNull() && (file.state() == Soundfile::sPendingCreation || file.state() == Soundfile::sReady);
}

// Raises or clears a request only when it differs, so an unchanged request
// does not look like a change to the audio thread.
void request(PropertyRef<bool>& ref, bool on)
{
    if (ref.value() != on)
        ref.set(on);
}

} // namespace

FileRecorderForm::FileRecorderForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_FileRecorderForm>(parent, view),
      playActive_(namedProperty(*this, "PlayActive")), recordActive_(namedProperty(*this, "RecordActive")),
      location_(namedProperty(*this, "Location")), state_(namedProperty(*this, "State")),
      errorReason_(namedProperty(*this, "ErrorReason")), file_(namedProperty(*this, "File")),
      punchMode_(namedProperty(*this, "PunchMode"))
{
    m_PlayActive->setIcon(playIcon());
    m_PlayActive->setToolTip(QStringLiteral("Play / Stop"));
    connect(m_PlayActive, &QAbstractButton::clicked, this, &FileRecorderForm::playButtonClicked);
    m_RecordActive->setIcon(recordIcon());
    m_RecordActive->setToolTip(QStringLiteral("Record / Stop"));
    connect(m_RecordActive, &QAbstractButton::clicked, this, &FileRecorderForm::recordButtonClicked);
    // sliderMoved is raised only while the handle is held down, so the setValue() in uiUpdated()
    // does not seek when nobody is dragging.
    connect(locationSlider, &QSlider::sliderMoved, this, &FileRecorderForm::locationSliderMoved);
    locationSlider->installEventFilter(this);
}

FileRecorderForm::~FileRecorderForm()
{
    fileReadyTimer_.stop();
}

Soundfile FileRecorderForm::file() const
{
    return propertySoundfile(file_.ref().property());
}

QString FileRecorderForm::sampleRateMismatchText(double fileSampleRate)
{
    return QStringLiteral("Velmora can't record to the selected soundfile because it's sample rate is different "
                          "from the current Velmora sample rate.\r\n"
                          "Please select a different sound file, or change the Velmora sample rate to ") +
           QString::number(fileSampleRate / 1000.0, 'g', 6) + QStringLiteral(" kHz and try again.");
}

// Sets icons and enabling together from the file and "State". The running transport's button
// becomes its stop button while the other is disabled, so play and record cannot be switched
// directly. A state outside the four handled values leaves the buttons as they are.
void FileRecorderForm::updateTransportButtons()
{
    const int32_t state = state_.value();
    if (!isUsable(file())) {
        m_PlayActive->setIcon(playIcon());
        m_RecordActive->setIcon(recordIcon());
        m_PlayActive->setEnabled(false);
        m_RecordActive->setEnabled(false);
    } else if (state == kIdle) {
        m_PlayActive->setIcon(playIcon());
        m_RecordActive->setIcon(recordIcon());
        m_PlayActive->setEnabled(true);
        m_RecordActive->setEnabled(true);
    } else if (isRecordingState(state)) {
        m_PlayActive->setIcon(playIcon());
        m_RecordActive->setIcon(stopIcon());
        m_PlayActive->setEnabled(false);
        m_RecordActive->setEnabled(true);
    } else if (state == kPlaying) {
        m_PlayActive->setIcon(stopIcon());
        m_RecordActive->setIcon(recordIcon());
        m_PlayActive->setEnabled(true);
        m_RecordActive->setEnabled(false);
    }
}

void FileRecorderForm::uiUpdated()
{
    if (punchMode_.changed()) {
        const bool timed = punchMode_.value() == kTimedPunch;
        pm_RecordDuration->setEnabled(timed);
        recordDurationSecsLabel->setEnabled(timed);
    }
    if (location_.changed())
        locationSlider->setValue(FilePlayerForm::sliderValue(location_.value(), soundfileDurationSeconds(file())));
    // Kept in a variable because two later steps need the answer from a single call to changed().
    const bool fileChanged = file_.changed();
    if (fileChanged)
        fileFormFollowFile(file(), *m_PlayActive, fileReadyTimer_, this);
    // This must follow fileFormFollowFile(), which enables play by the file alone: if a ready file
    // arrives during recording, play is enabled there and disabled again here. state_.changed()
    // stands first so that a file change does not skip it.
    if (state_.changed() || fileChanged)
        updateTransportButtons();
    // A reason that goes back to 0 is a change too, but brings no message.
    if (errorReason_.changed() && errorReason_.value() != 0)
        showRecordingError(errorReason_.value());
}

void FileRecorderForm::showRecordingError(int code)
{
    // After the refresh has returned: a modal box inside the 50 ms refresh
    // would run its loop with the refresh half done. The count is already
    // stored, so the box shows once however long it stays open.
    QTimer::singleShot(0, qApp, [form = QPointer<FileRecorderForm>(this), code] {
        // The call is tied to the application, not to the form, so it still runs if the form is
        // destroyed first; the guarded pointer is then null and no box appears.
        if (!form.isNull())
            showSoundFileErrorMessage(QStringLiteral("recorded"), code, QStringLiteral("recording"));
    });
}

void FileRecorderForm::timerEvent(QTimerEvent* event)
{
    // Other timers go to the base class. The form's own one ticks only while the file is neither
    // ready nor given up, and stops itself through fileFormPollFile().
    if (event->timerId() != fileReadyTimer_.timerId()) {
        VLContraptionUiContentWidgetT<Ui_FileRecorderForm>::timerEvent(event);
        return;
    }
    fileFormPollFile(file(), *m_PlayActive, fileReadyTimer_);
}

void FileRecorderForm::locationSliderMoved(int value)
{
    // Slider steps are ten-thousandths of the file: 2500 in a file of 60 s seeks to 250 * 60 =
    // 15000 ms. A duration of 0 seeks nowhere.
    fileFormSeek(location_, value, soundfileDurationSeconds(file()));
}

void FileRecorderForm::playButtonClicked(bool)
{
    const Soundfile target = file();
    SignalProcessor& recorder = contraption();
    recorder.lockPatch();
    // "State" decides between stop and start; the button's checked flag is ignored.
    if (state_.value() == kPlaying) {
        request(recordActive_, false);
        request(playActive_, false);
        unlockPatch();
        m_PlayActive->setIcon(playIcon());
        m_RecordActive->setEnabled(true);
    } else if (!target.isNull() && target.state() == Soundfile::sReady) {
        // The opposite request is cleared before this one is raised, so the two are not left on
        // together. The lock covers only the requests and is released before the widgets are
        // touched.
        request(recordActive_, false);
        request(playActive_, true);
        unlockPatch();
        m_PlayActive->setIcon(stopIcon());
        m_RecordActive->setEnabled(false);
    } else {
        unlockPatch();
    }
}

void FileRecorderForm::recordButtonClicked(bool)
{
    const Soundfile target = file();
    // Asked before the lock is taken: the engine's rate is not the audio
    // thread's to wait for.
    const bool rateMatches = isUsable(target) && target.sampleRate() == engineSampleRate(contraption());
    SignalProcessor& recorder = contraption();
    recorder.lockPatch();
    // Stopping is tested before the file and its rate, so a recording can be ended even if its
    // target is no longer usable. The buttons are left to uiUpdated() here.
    if (isRecordingState(state_.value())) {
        request(recordActive_, false);
        request(playActive_, false);
        unlockPatch();
    } else if (isUsable(target) && rateMatches) {
        request(playActive_, false);
        request(recordActive_, true);
        unlockPatch();
        m_RecordActive->setIcon(stopIcon());
        m_PlayActive->setEnabled(false);
    } else {
        unlockPatch();
        // The box runs its own event loop until it is closed, so the patch lock must be released
        // before it opens. A target that is not usable is passed over without a message.
        if (isUsable(target))
            VLMessageBox::critical(nullptr, sampleRateMismatchText(target.sampleRate()), QMessageBox::Ok);
    }
}

bool FileRecorderForm::event(QEvent* event)
{
    // The icons are fetched again after a palette change, and through the state, so that a button
    // now showing stop does not fall back to play or record.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        updateTransportButtons();
    return VLContraptionUiContentWidgetT<Ui_FileRecorderForm>::event(event);
}

bool FileRecorderForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only the wheel is taken: drops onto the target row, double-clicks,
    // MIDI learn and tool tips stay the content widget's.
    if (fileFormSwallowsWheel(event))
        return true;
    return VLContraptionUiContentWidgetT<Ui_FileRecorderForm>::eventFilter(watched, event);
}
