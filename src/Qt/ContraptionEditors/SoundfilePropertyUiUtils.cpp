/*
 * Carries out the file operations behind the editors' sound-file widgets: choosing, dropping,
 * closing and retrying a file, and turning its state into a number, an icon and a duration. A path
 * becomes a Soundfile through the engine's pool, and storeSoundfileProperty puts it into the
 * property under the patch lock. Dialogs, message boxes and the wait for identification run
 * events, during which the document may change; a ContraptionLifetimeWatch made beforehand tells
 * whether the contraption may still be touched. Recording adds checks of sample rate, channel
 * count and use elsewhere. It is meant for the GUI thread.
 */
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/AudioSettingsSource.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/SampleProperty.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Settings/AudioSettings.h"
#include "Qt/SharedUI/VLItemsAndWidgetsTableView.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Win32/VLWin32SoundfileDialog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

// The wait looks at its time limit only at these ticks, so it can overrun by about one interval: a
// limit of 25 ms ends at the tick near 30.
constexpr int kIdentificationPollMs = 10;

const char* const kInUseText =
    "The sound file can't be used for recording because it is being used elsewhere in the document.";
const char* const kSampleRateText =
    "The selected sound file cannot be used for recording because it's sample rate is different from the "
    "current Velmora sample rate. Please select a different file or create a new file for recording.";
const char* const kStereoOnlyText =
    "The selected sound file can't be used for recording because its channel count is not supported by this "
    "contraption. This contraption can only record to stereo files. Please select a different file or create a "
    "new file for recording.";
const char* const kChannelCountText =
    "The selected sound file can't be used for recording because its channel count is not supported by this "
    "contraption. Please select a different file or create a new file for recording.";

// The box runs events before this returns, so a caller that goes on to use the contraption has to
// check that it is still there. The texts are read as Latin-1.
void showCritical(QWidget* parent, const char* text)
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Critical;
    request.parent = parent;
    request.title = QStringLiteral("Velmora");
    request.text = QString::fromLatin1(text);
    request.buttons = QMessageBox::Ok;
    VLMessageBox::show(request);
}

bool isSoundfileProperty(const Property& property)
{
    return property.typeCode() == soundfilePropertyType;
}

bool isSampleProperty(const Property& property)
{
    return property.typeCode() == samplePropertyType;
}

// Compares the shared representation, not the path: two handles are the same file here only if
// they refer to the same object.
bool sameSoundfile(const Soundfile& a, const Soundfile& b)
{
    return a.representation() == b.representation();
}

// The patch lock held for one replacement.
class PatchLock
{
public:
    // The destructor unlocks however the scope is left, also by an exception from the setter.
    explicit PatchLock(SignalProcessor& contraption) : contraption_(contraption) { contraption_.lockPatch(); }
    ~PatchLock() { contraption_.unlockPatch(); }
    PatchLock(const PatchLock&) = delete;
    PatchLock& operator=(const PatchLock&) = delete;

private:
    SignalProcessor& contraption_;
};

// Whether the contraption is still there after a wait that ran events: a
// removed contraption is always deactivated first.
class ContraptionLifetimeWatch
{
public:
    // Must be made before the first call that can run events; a deactivation that came earlier is
    // not noticed.
    explicit ContraptionLifetimeWatch(SignalProcessor& contraption) : contraption_(&contraption)
    {
        contraption_->deactivatedNotifier().addListener(this, &ContraptionLifetimeWatch::deactivated);
    }
    // After a deactivation the listener is already removed and the contraption may be deleted, so
    // it is reached only through a pointer that is still set.
    ~ContraptionLifetimeWatch()
    {
        if (contraption_ != nullptr)
            contraption_->deactivatedNotifier().removeListener(this, &ContraptionLifetimeWatch::deactivated);
    }
    // The notifier holds this object's address, so a copy would not be registered and would remove
    // a listener it never added.
    ContraptionLifetimeWatch(const ContraptionLifetimeWatch&) = delete;
    ContraptionLifetimeWatch& operator=(const ContraptionLifetimeWatch&) = delete;

    // Once true it stays true, even if the same contraption were activated again.
    bool gone() const { return contraption_ == nullptr; }

private:
    void deactivated(const Notification<SignalProcessor>&)
    {
        // Removed here, while the contraption still exists; afterwards the pointer is cleared and
        // the destructor has nothing left to do.
        contraption_->deactivatedNotifier().removeListener(this, &ContraptionLifetimeWatch::deactivated);
        contraption_ = nullptr;
    }

    SignalProcessor* contraption_;
};

PortableFilePath pathOf(const Soundfile& soundfile)
{
    return soundfile.isNull() ? PortableFilePath() : soundfile.path();
}

bool isExistingFile(const PortableFilePath& path)
{
    // Asked of the file system by the path's own bytes: text would replace
    // those of a name that is not valid UTF-8 and miss the file.
    std::error_code error;
    // With the error argument is_regular_file does not throw: a missing file or one that cannot be
    // queried gives false, as does a directory.
    return !path.isEmpty() && std::filesystem::is_regular_file(path.toNativePath(), error);
}

} // namespace

// ---- the recording query ----

ContraptionEditorCanOpenSoundfileQueryListener::ContraptionEditorCanOpenSoundfileQueryListener(
    QWidget* parent, int requiredChannelCount, bool checkChannelCount, double engineSampleRate)
    : parent_(parent), requiredChannelCount_(requiredChannelCount), checkChannelCount_(checkChannelCount),
      engineSampleRate_(engineSampleRate)
{
}

// Shows at most one message, the rate before the channel count. The rates are compared exactly: a
// 44100 Hz file is refused at an engine rate of 48000. The file must be identified by then, since
// its rate and channel count are not known earlier.
bool ContraptionEditorCanOpenSoundfileQueryListener::canOpenSoundfile(const Soundfile& soundfile)
{
    if (soundfile.sampleRate() != engineSampleRate_) {
        showCritical(parent_, kSampleRateText);
        return false;
    }
    if (!checkChannelCount_ || soundfile.channelCount() == requiredChannelCount_)
        return true;
    // The stereo text names the count, so it fits only a requirement of 2; other counts get the
    // general one.
    showCritical(parent_, requiredChannelCount_ == 2 ? kStereoOnlyText : kChannelCountText);
    return false;
}

void showSoundfileInUseMessage(QWidget* parent)
{
    showCritical(parent, kInUseText);
}

void showRecordingSampleRateMismatchMessage(QWidget* parent)
{
    showCritical(parent, kSampleRateText);
}

double engineSampleRate(SignalProcessor& contraption)
{
    // While no stream runs the patch keeps the rate of the last one (or its
    // default before the first): a file made for recording now must fit the
    // stream that will record into it, which opens at the settings' rate.
    if (RealTimeEngine* engine = RealTimeEngine::instance(); engine != nullptr && !engine->audioIsActive()) {
        AudioSettingsSource& source = engine->audioSettingsSource();
        // The settings are lent, and the deleter hands them back to the source on either way out
        // of this block. A null pointer is not handed back, as unique_ptr skips its deleter then.
        const std::unique_ptr<AudioSettings, std::function<void(AudioSettings*)>> settings(
            source.currentSettings(), [&source](AudioSettings* lent) { source.releaseSettings(lent); });
        // Without settings, or with a rate of 0 or less, the patch's own rate is used below.
        if (settings != nullptr && settings->sampleRate() > 0.0)
            return settings->sampleRate();
    }
    // A contraption without a context has no patch rate to ask, so 44100 stands in.
    return contraption.context() != nullptr ? contraption.context()->sampleRate() : 44100.0;
}

// ---- drops ----

QStringList allowedSoundfileExtensions()
{
    QStringList extensions;
    for (int type : {0, 1}) {
        // Each format gives its extensions as one comma-separated text. A list such as "wav, aif"
        // becomes two entries, trimmed of the space; empty parts are dropped.
        const QString list = QString::fromStdString(SoundfileFormat::formatForType(type).extensions());
        for (const QString& extension : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            extensions << extension.trimmed();
    }
    return extensions;
}

QList<QByteArray> acceptedDropSoundfileNames(const QMimeData* mimeData)
{
    if (mimeData == nullptr)
        return {};
    return VLItemsAndWidgetsTableView::acceptedDropFileNames(mimeData, allowedSoundfileExtensions());
}

bool mimeDataHasSoundfile(const QMimeData* mimeData)
{
    return mimeData != nullptr && mimeData->hasUrls() && !acceptedDropSoundfileNames(mimeData).isEmpty();
}

// Qt gives a source object only for drags begun inside the application. These are refused even if
// they carry file URLs; a drag from outside passes when at least one of its files has an allowed
// extension.
bool acceptsSoundfileDrag(const QMimeData* mimeData, const QObject* dragSource)
{
    return dragSource == nullptr && mimeDataHasSoundfile(mimeData);
}

PortableFilePath droppedPathToNative(const QByteArray& nativePath)
{
    // The length is passed along, so the bytes go over as they are, with no conversion to text.
    return PortableFilePath(std::string(nativePath.constData(), static_cast<size_t>(nativePath.size())),
                            PortableFilePath::NATIVE_PATH);
}

// ---- identification ----

bool waitForSoundfileIdentification(const Soundfile& soundfile, int timeoutMs)
{
    if (soundfile.isNull())
        return true;
    // Takes in answers that have already come back, so that a file identified meanwhile needs no
    // event loop at all.
    if (SoundfileEngine::isInitialised())
        SoundfileEngine::guiPort().receiveReturned();
    // True means only that loading is over. A file that failed to open counts too, so callers that
    // need a usable one check for sReady themselves.
    if (soundfile.state() != Soundfile::sLoading)
        return true;
    // The GUI thread never sleeps: a local loop keeps painting and timers
    // going while the I/O thread identifies the file, and holds user input
    // back so that nothing is started meanwhile.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(kIdentificationPollMs);
    // The handler refers to the locals of this function. That holds because the timer is stopped
    // and the loop is left before they go out of scope.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (SoundfileEngine::isInitialised())
            SoundfileEngine::guiPort().receiveReturned();
        if (soundfile.state() != Soundfile::sLoading || elapsed.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start();
    // User input is held back, not dropped: Qt delivers it once events are processed without this
    // flag. Other events still run, so the caller's objects may be gone afterwards.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    poll.stop();
    QGuiApplication::restoreOverrideCursor();
    return soundfile.state() != Soundfile::sLoading;
}

// ---- the property's file ----

Soundfile propertySoundfile(const Property& property)
{
    if (isSoundfileProperty(property))
        return static_cast<const SoundfileProperty&>(property).value();
    if (isSampleProperty(property))
        return static_cast<const SampleProperty&>(property).soundfile();
    // Another property type gives the null file without an assertion; the functions that need the
    // right type check it themselves.
    return Soundfile::null();
}

void storeSoundfileProperty(SignalProcessor& contraption, Property& property, const Soundfile& soundfile)
{
    VL_ASSERT_MSG(isSoundfileProperty(property) || isSampleProperty(property),
                  "property.isSample() || property.isSoundfile()");
    VL_ASSERT_MSG(!property.isReadOnly(), "!isReadOnly()");
    // The old file is released after the lock is left: a last release
    // closes the file and must not run under it.
    Soundfile previous = propertySoundfile(property);
    {
        // The inner block ends the lock before previous is destroyed at the end of the function.
        // Moving the lock out of the block would turn that order round.
        PatchLock lock(contraption);
        // The two property types take the file through different setters; a sample is given its
        // file by setSoundfile.
        if (isSoundfileProperty(property))
            PropertyRef<Soundfile>(&property).set(soundfile);
        else
            static_cast<SampleProperty&>(property).setSoundfile(soundfile);
    }
}

// ---- choosing, opening, closing ----

bool setSoundfileProperty(QWidget* parent, SignalProcessor& contraption, Property& property)
{
    const Soundfile current = propertySoundfile(property);
    const PortableFilePath chosen = selectSoundFileToOpen(pathOf(current), QString(), parent);
    if (chosen.isEmpty())
        return false;
    // The file is stored without waiting for its identification, so the property may first show
    // state 3. The result is true for any chosen path, also that of the present file.
    storeSoundfileProperty(contraption, property, SoundfileEngine::soundfilePool().soundfile(chosen));
    return true;
}

// Asks for a path and then either takes the existing file from the pool or creates a new one at
// the engine's rate with newFileChannelCount channels. False means that nothing was chosen, the
// present file was chosen again, the file is in use, or the contraption went away. A
// requiredChannelCount of 0 or less switches the channel check off.
bool chooseRecordingSoundfileForProperty(QWidget* parent, SignalProcessor& contraption, Property& property,
                                         int newFileChannelCount, int requiredChannelCount)
{
    const Soundfile current = propertySoundfile(property);
    const PortableFilePath currentPath = pathOf(current);
    ContraptionLifetimeWatch watch(contraption);
    ContraptionEditorCanOpenSoundfileQueryListener query(parent, requiredChannelCount, requiredChannelCount > 0,
                                                         engineSampleRate(contraption));
    // Starting values for the dialog, which gets their addresses and can replace them. If format
    // is still null afterwards, the format of type 0 is used.
    int sampleType = 2;
    const SoundfileFormat* format = nullptr;
    const PortableFilePath chosen =
        selectSoundFileToSave(parent, QString(), currentPath, false, &query, &sampleType, &format);
    if (chosen.isEmpty())
        return false;
    const bool exists = isExistingFile(chosen);
    // Choosing the present file again leaves the property as it is. This counts only if the file
    // is on disk; one still waiting to be created goes on to the creation below.
    if (exists && !current.isNull() && chosen == currentPath)
        return false;

    // From here on the old file is out of the property: if the new one is refused, the property
    // ends up empty and does not return to the old file.
    storeSoundfileProperty(contraption, property, Soundfile::null());
    SoundfilePool& pool = SoundfileEngine::soundfilePool();
    Soundfile result;
    bool failed = false;
    if (exists) {
        SoundfileEngine::guiPort().receiveReturned();
        // A file the pool already holds has another user, and recording into it would change it
        // under them. Playing has no such limit and takes files from the pool freely.
        if (pool.contains(chosen)) {
            showSoundfileInUseMessage(parent);
            failed = true;
        } else {
            result = pool.soundfile(chosen);
        }
    } else {
        try {
            // The engine's rate is asked again, as it may have changed while the dialog was open.
            result = pool.createSoundfile(chosen, engineSampleRate(contraption), newFileChannelCount, sampleType,
                                          format != nullptr ? *format : SoundfileFormat::formatForType(0));
        } catch (const SoundfilePool::SoundfileCurrentlySuppliedException&) {
            showSoundfileInUseMessage(parent);
            failed = true;
        }
    }
    // The box runs events: a document switch may have removed the
    // contraption meanwhile.
    if (watch.gone())
        return false;
    storeSoundfileProperty(contraption, property, failed ? Soundfile::null() : result);
    return !failed;
}

// Waits for the file, then stores it and returns whether it differs from the one before. For
// recording, a ready file at another rate is refused and the property keeps its old file.
// channelCount may be null and is written only for a ready file, so the caller should set it
// beforehand.
bool openSoundfileForProperty(int* channelCount, QWidget* parent, SignalProcessor& contraption,
                              Property& property, const PortableFilePath& path, bool recording)
{
    ContraptionLifetimeWatch watch(contraption);
    const Soundfile soundfile = SoundfileEngine::soundfilePool().soundfile(path);
    waitForSoundfileIdentification(soundfile);
    if (watch.gone())
        return false;
    if (soundfile.state() == Soundfile::sReady) {
        if (channelCount != nullptr)
            *channelCount = soundfile.channelCount();
        if (recording && soundfile.sampleRate() != engineSampleRate(contraption)) {
            showRecordingSampleRateMismatchMessage(parent);
            return false;
        }
    }
    // Compared before storing, since afterwards the property would hold the new file in any case.
    const bool changed = !sameSoundfile(soundfile, propertySoundfile(property));
    // A sample is set again even when its file is the same (it is loaded
    // anew); the caller hears whether the file changed, as for sound files.
    if (changed || isSampleProperty(property))
        storeSoundfileProperty(contraption, property, soundfile);
    return changed;
}

bool openDroppedSoundfileForPlaying(QWidget* parent, SignalProcessor& contraption, Property& property,
                                    const QByteArray& path)
{
    if (path.isEmpty())
        return false;
    return openSoundfileForProperty(nullptr, parent, contraption, property, droppedPathToNative(path), false);
}

// Up to the pool check a refusal leaves the property untouched. After that the old file is taken
// out first, so a file refused for its rate or channels leaves the property empty. A mono file,
// for example, brings the stereo message and the result is true, because the drop was carried
// through and the property emptied.
bool openDroppedSoundfileForRecording(QWidget* parent, SignalProcessor& contraption, Property& property,
                                      const QByteArray& path)
{
    if (path.isEmpty())
        return false;
    const PortableFilePath native = droppedPathToNative(path);
    if (!isExistingFile(native))
        return false;
    if (native == pathOf(propertySoundfile(property)))
        return false;
    SoundfilePool& pool = SoundfileEngine::soundfilePool();
    SoundfileEngine::guiPort().receiveReturned();
    if (pool.contains(native)) {
        showSoundfileInUseMessage(parent);
        return false;
    }
    ContraptionLifetimeWatch watch(contraption);
    storeSoundfileProperty(contraption, property, Soundfile::null());
    const Soundfile soundfile = pool.soundfile(native);
    // Its rate and channel count are known only once it is identified.
    waitForSoundfileIdentification(soundfile);
    if (watch.gone())
        return false;
    ContraptionEditorCanOpenSoundfileQueryListener query(parent, 2, true, engineSampleRate(contraption));
    // No second look at the watch is needed before storing: canOpenSoundfile shows its box, and so
    // runs events, only when it returns false.
    if (query.canOpenSoundfile(soundfile))
        storeSoundfileProperty(contraption, property, soundfile);
    return true;
}

bool closeSoundfileProperty(Property& property, SignalProcessor& contraption)
{
    if (propertySoundfile(property).isNull())
        return false;
    storeSoundfileProperty(contraption, property, Soundfile::null());
    return true;
}

// Opens again the files marked unreadable and lowers active if none of the files can be played
// afterwards. False means only that the form or the contraption went away and the caller must not
// touch them; true says nothing about success.
bool retryUnreadableSoundfiles(QWidget* form, SignalProcessor& contraption,
                               const std::vector<Property*>& files, Property& active)
{
    const QPointer<QWidget> watch(form);
    ContraptionLifetimeWatch contraptionWatch(contraption);
    bool retried = false;
    for (Property* file : files) {
        const Soundfile current = propertySoundfile(*file);
        if (current.isNull() || current.unreadableCode() == IoError::NO_ERROR)
            continue;
        // A copy: the open replaces the property's sound file.
        const PortableFilePath path = current.path();
        // The result is not used, since a file still unreadable may count as unchanged. What can
        // be played is judged below, over all files together.
        openSoundfileForProperty(nullptr, form, contraption, *file, path, false);
        if (watch.isNull() || contraptionWatch.gone())
            return false;
        retried = true;
    }
    // With nothing to retry, active is left alone, also when no file is set at all.
    if (!retried)
        return true;
    // One playable file is enough to keep active raised: with two files still missing and one
    // ready, playing goes on. A file still loading does not count.
    const bool playable = std::any_of(files.begin(), files.end(), [](const Property* file) {
        const Soundfile soundfile = propertySoundfile(*file);
        return !soundfile.isNull() && soundfile.state() == Soundfile::sReady &&
               soundfile.unreadableCode() == IoError::NO_ERROR;
    });
    if (!playable) {
        // Left raised, the press would start the files whenever they are
        // located, long after the user gave up on them.
        PropertyRef<bool> play(&active);
        if (play.value())
            play.set(false);
    }
    return true;
}

// ---- display ----

int soundfileDisplayState(const Soundfile& soundfile)
{
    // The numbers are shared with the bindings: 1 no file, 2 waiting for creation, 3 loading, 4
    // ready, 5 not usable. The file button tests for 5 directly, so they cannot be renumbered here
    // alone.
    if (soundfile.isNull())
        return 1;
    switch (soundfile.state()) {
    case Soundfile::sPendingCreation:
        return 2;
    case Soundfile::sLoading:
        return 3;
    case Soundfile::sReady:
        // A file that a stream found gone or rewritten since: shown as one
        // that could not be opened.
        return soundfile.unreadableCode() == IoError::NO_ERROR ? 4 : 5;
    default:
        return 5;
    }
}

int propertySoundfileDisplayState(const Property& property)
{
    VL_ASSERT_MSG(isSoundfileProperty(property) || isSampleProperty(property),
                  "property.isSample() || property.isSoundfile()");
    return soundfileDisplayState(propertySoundfile(property));
}

QIcon soundfileStateIcon(int displayState)
{
    switch (displayState) {
    case 2:
    case 3:
    case 4:
        return soundFileIcon();
    case 5:
        return missingFileIcon();
    // State 1, and the 0 a status label starts with, give a null icon; its pixmap is null too, and
    // the label then shows no picture.
    default:
        return QIcon();
    }
}

QPixmap soundfileStatePixmap(int displayState)
{
    return soundfileStateIcon(displayState).pixmap(16, 16, QIcon::Normal, QIcon::On);
}

double soundfileDurationSeconds(const Soundfile& soundfile)
{
    // Gives 0 while the length is not known, which the duration label takes as no duration; the
    // rate test also keeps the division from a zero divisor. A ready file of 96000 frames at 48000
    // Hz lasts 2.0 seconds.
    if (soundfile.isNull() || soundfile.state() != Soundfile::sReady || soundfile.sampleRate() <= 0.0)
        return 0.0;
    return static_cast<double>(soundfile.frameCount()) / soundfile.sampleRate();
}
