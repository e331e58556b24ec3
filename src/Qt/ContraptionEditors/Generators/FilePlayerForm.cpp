#include "Qt/ContraptionEditors/Generators/FilePlayerForm.h"

#include "Portable/Application/LocateMissingSoundfiles.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtCore/QEvent>
#include <QtCore/QTimerEvent>
#include <QtWidgets/QAbstractButton>

namespace {

constexpr int kReadinessPollMs = 50;

Property* namedProperty(const VLContraptionEditorContentWidget& form, const char* name)
{
    return form.contraption().propertyTable().rep().findProperty(name);
}

// A file that cannot become playable: none, or one in error that is not
// merely missing (a missing one may be located again).
bool isUnavailable(const Soundfile& file)
{
    return file.isNull() || (file.state() == Soundfile::sError && !isSoundfileMissing(file));
}

} // namespace

bool fileFormSwallowsWheel(QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    event->ignore();
    return true;
}

void fileFormFollowFile(const Soundfile& file, QAbstractButton& play, QBasicTimer& poll, QObject* owner)
{
    poll.stop();
    if (isUnavailable(file)) {
        play.setEnabled(false);
    } else if (file.state() == Soundfile::sReady) {
        play.setEnabled(true);
    } else {
        play.setEnabled(false);
        poll.start(kReadinessPollMs, owner);
    }
}

void fileFormPollFile(const Soundfile& file, QAbstractButton& play, QBasicTimer& poll)
{
    if (isUnavailable(file)) {
        poll.stop();
    } else if (file.state() == Soundfile::sReady) {
        play.setEnabled(true);
        poll.stop();
    }
}

void fileFormSeek(WatchedPropertyRef<double>& location, int sliderValue, double durationSeconds)
{
    if (durationSeconds == 0.0)
        return;
    const double ms = sliderValue / 10.0 * durationSeconds;
    if (ms != location.value())
        location.write(ms);
}

FilePlayerForm::FilePlayerForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_FilePlayerForm>(parent, view),
      location_(namedProperty(*this, "Location")), state_(namedProperty(*this, "State")),
      file_(namedProperty(*this, "File"))
{
    p_Active->setIcon(playStopIcon());
    p_Active->setToolTip(QStringLiteral("Play / Stop"));
    connect(locationSlider, &QSlider::sliderMoved, this, &FilePlayerForm::locationSliderMoved);
    // Queued: the binding, made when the form is first polished, raises
    // "Active" on the same click, and a try that fails must come after it to
    // take the press back.
    connect(p_Active, &QAbstractButton::clicked, this, &FilePlayerForm::playButtonClicked,
            Qt::QueuedConnection);
    locationSlider->installEventFilter(this);
}

FilePlayerForm::~FilePlayerForm()
{
    readinessTimer_.stop();
}

Soundfile FilePlayerForm::file() const
{
    return propertySoundfile(file_.ref().property());
}

int FilePlayerForm::sliderValue(double locationMs, double durationSeconds)
{
    // The 1e-8 keeps an exact quotient just below its whole step, as the
    // slider has always shown it.
    return durationSeconds <= 0.0 ? 0 : static_cast<int>(locationMs / (durationSeconds + 1e-8) * 10.0);
}

void FilePlayerForm::uiUpdated()
{
    if (file_.changed())
        fileFormFollowFile(file(), *p_Active, readinessTimer_, this);
    if (location_.changed())
        locationSlider->setValue(sliderValue(location_.value(), soundfileDurationSeconds(file())));
    if (state_.changed())
        p_Active->setChecked(state_.value() != 2);
}

void FilePlayerForm::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != readinessTimer_.timerId()) {
        VLContraptionUiContentWidgetT<Ui_FilePlayerForm>::timerEvent(event);
        return;
    }
    fileFormPollFile(file(), *p_Active, readinessTimer_);
}

void FilePlayerForm::locationSliderMoved(int value)
{
    fileFormSeek(location_, value, soundfileDurationSeconds(file()));
}

void FilePlayerForm::playButtonClicked(bool checked)
{
    if (!checked)
        return;
    Property* active = namedProperty(*this, "Active");
    if (retryUnreadableSoundfiles(this, contraption(), {&file_.ref().property()}, *active))
        updateUi();
}

bool FilePlayerForm::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        p_Active->setIcon(playStopIcon());
    return VLContraptionUiContentWidgetT<Ui_FilePlayerForm>::event(event);
}

bool FilePlayerForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only the wheel is taken: drops, double-clicks, MIDI learn and tool tips
    // stay the content widget's.
    if (fileFormSwallowsWheel(event))
        return true;
    return VLContraptionUiContentWidgetT<Ui_FilePlayerForm>::eventFilter(watched, event);
}
