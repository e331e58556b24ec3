/*
 * Runs the sound input's play button, location slider and file widgets from five properties of the
 * contraption. uiUpdated compares change counters and acts on those that moved, while a timer
 * follows a file whose readiness may change later. Slider moves and button clicks go the other
 * way, into the properties or a new try at the file. A change of "UseADC" also refreshes the audio
 * stream, through a hook that all forms share.
 */
#include "Qt/ContraptionEditors/InputOutput/SoundInForm.h"

#include "Portable/Application/LocateMissingSoundfiles.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtFindVLMainWindow.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtCore/QEvent>
#include <QtCore/QTimerEvent>
#include <QtWidgets/QAbstractButton>

#include <cmath>

namespace {

constexpr int kPollPeriodMs = 50;

// The main window's own stream restart: the engine reopens the stream only
// when the patch's use of device channels changed, so the first refresh of
// a newly opened editor causes no drop-out.
void refreshEngineStream(QWidget* form)
{
    if (RealTimeEngine* engine = RealTimeEngine::instance()) {
        try {
            engine->refreshAudioStream();
        } catch (const RealTimeEngineException& problem) {
            VLMessageBox::critical(nullptr, QStringLiteral("A problem was encountered while accessing an audio "
                                                           "device:\r\n") +
                                                QString::fromUtf8(problem.what()));
        }
    }
    // The controls are refreshed even if there is no engine or the stream failed to open. The
    // method is called by name, so renaming it in the main window would break this without a
    // compile error.
    if (QWidget* mainWindow = VLQtFindVLMainWindowIfAny(form))
        QMetaObject::invokeMethod(mainWindow, "updateControlActions");
}

std::function<void(QWidget*)>& streamRefreshHook()
{
    // Created on first use, so a hook can be set before any form exists.
    static std::function<void(QWidget*)> hook = refreshEngineStream;
    return hook;
}

} // namespace

void SoundInForm::setStreamRefreshHook(std::function<void(QWidget*)> hook)
{
    // An empty function restores the default refresh, so the stored hook can be called without a
    // test.
    streamRefreshHook() = hook ? std::move(hook) : std::function<void(QWidget*)>(refreshEngineStream);
}

SoundInForm::Watched SoundInForm::watch(SignalProcessor& contraption, const char* name, int32_t typeCode)
{
    Property* property = contraption.propertyTable().rep().findProperty(name);
    VL_ASSERT_MSG(property != nullptr && property->typeCode() == typeCode, "prop_ != 0");
    // Starting one behind the counter makes the first takeChange report a change, so the first
    // uiUpdated sets up every widget.
    return {property, property->changeCounter() - 1};
}

// Reports a change once and marks it as seen. Several changes between two calls count as one.
bool SoundInForm::takeChange(Watched& watched)
{
    const int32_t counter = watched.property->changeCounter();
    if (counter == watched.seen)
        return false;
    watched.seen = counter;
    return true;
}

SoundInForm::SoundInForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_SoundInForm>(parent, view),
      location_(watch(contraption(), "Location", doublePropertyType)),
      state_(watch(contraption(), "State", enumPropertyType)),
      file_(watch(contraption(), "File", soundfilePropertyType)),
      useAdc_(watch(contraption(), "UseADC", boolPropertyType)),
      active_(watch(contraption(), "Active", boolPropertyType).property)
{
    p_Active->setIcon(playStopIcon());
    p_Active->setToolTip(QStringLiteral("Play / Stop"));
    connect(locationSlider, &QSlider::sliderMoved, this, &SoundInForm::locationSliderMoved);
    // Queued: the binding, made when the form is first polished, raises
    // "Active" on the same click, and a try that fails must come after it to
    // take the press back.
    connect(p_Active, &QAbstractButton::clicked, this, &SoundInForm::playButtonClicked, Qt::QueuedConnection);
}

void SoundInForm::playButtonClicked(bool checked)
{
    // Only a press leads to a new try; a release needs none.
    if (checked && retryUnreadableSoundfiles(this, contraption(), {file_.property}, *active_))
        updateUi();
}

SoundInForm::~SoundInForm()
{
    pollTimer_.stop();
}

bool SoundInForm::event(QEvent* event)
{
    // The icon is fetched again when the palette changes, so that it suits the new colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        p_Active->setIcon(playStopIcon());
    return VLContraptionUiContentWidgetT<Ui_SoundInForm>::event(event);
}

SoundInForm::FileClass SoundInForm::classify(const Soundfile& soundfile)
{
    if (soundfile.isNull())
        return FileClass::Unusable;
    switch (soundfile.state()) {
    case Soundfile::sReady:
        return FileClass::Ready;
    case Soundfile::sError:
        // A missing file counts as waiting, so polling goes on and the button can come alive once
        // the file is ready. Other errors are final until "File" changes.
        return isSoundfileMissing(soundfile) ? FileClass::Waiting : FileClass::Unusable;
    default:
        return FileClass::Waiting;
    }
}

double SoundInForm::fileDuration() const
{
    return soundfileDurationSeconds(propertySoundfile(*file_.property));
}

void SoundInForm::uiUpdated()
{
    if (takeChange(file_)) {
        // A poll started for the previous file must not go on for the new one, which may need
        // none.
        pollTimer_.stop();
        switch (classify(propertySoundfile(*file_.property))) {
        case FileClass::Unusable:
            p_Active->setEnabled(false);
            break;
        case FileClass::Ready:
            p_Active->setEnabled(true);
            break;
        case FileClass::Waiting:
            p_Active->setEnabled(false);
            pollTimer_.start(kPollPeriodMs, this);
            break;
        }
    }
    if (takeChange(location_)) {
        const double d = fileDuration();
        const double location = PropertyRef<double>(location_.property).value();
        // With d = 4 and a location of 2 the slider goes to 5, the inverse of locationSliderMoved.
        // The small addend keeps a quotient such as 2.9999999999 from being cut to 2. Without a
        // duration the slider rests at 0.
        locationSlider->setValue(d <= 0.0 ? 0 : static_cast<int>(std::trunc(location / d * 10.0 + 1e-6)));
    }
    // Read outside the test below because the "UseADC" branch needs it even when "State" has not
    // changed.
    const int state = PropertyRef<EnumProperty>(state_.property).value();
    if (takeChange(state_))
        p_Active->setChecked(state != 2);
    if (takeChange(useAdc_)) {
        const bool useAdc = PropertyRef<bool>(useAdc_.property).value();
        // Turning to the device input ends file playback: "Active" is lowered and the button
        // released here, before the file widgets are disabled.
        if (useAdc && state != 2) {
            PropertyRef<bool>(active_).set(false);
            p_Active->setChecked(false);
        }
        filePlayerWidgets->setEnabled(!useAdc);
        refreshStream();
    }
}

void SoundInForm::refreshStream()
{
    streamRefreshHook()(this);
}

void SoundInForm::timerEvent(QTimerEvent* event)
{
    // Other timers of this object belong to the base class and must reach it.
    if (event->timerId() != pollTimer_.timerId()) {
        VLContraptionUiContentWidgetT<Ui_SoundInForm>::timerEvent(event);
        return;
    }
    // uiUpdated looks only at the counter of "File", so the file's own progress from waiting to
    // ready is noticed here.
    switch (classify(propertySoundfile(*file_.property))) {
    case FileClass::Unusable:
        pollTimer_.stop();
        break;
    case FileClass::Ready:
        p_Active->setEnabled(true);
        pollTimer_.stop();
        break;
    case FileClass::Waiting:
        break;
    }
}

void SoundInForm::locationSliderMoved(int value)
{
    const double d = fileDuration();
    // Without a duration a slider position stands for no location, so the property keeps its
    // value.
    if (d == 0.0)
        return;
    const double location = value / 10.0 * d;
    PropertyRef<double> ref(location_.property);
    // A move that yields the location already held writes nothing.
    if (ref.value() != location)
        ref.set(location);
}
