/*
 * Runs the toolkit's file dialog with an added panel that identifies the selected sound file,
 * shows its format and duration, and previews it through the real-time engine. A selection change
 * stops the running preview, loads the file through the engine's pool and fills the panel;
 * accept() then checks the path again and stores it, and done() takes over the chosen filter and
 * clears the path unless the dialog was accepted. The end of a preview arrives on another thread
 * and reaches the dialog as a posted event, through one listener shared by all dialogs. The two
 * entry functions at the end run a dialog on the heap and copy its results out before destroying
 * it. Settings are read first in the constructor and written in the destructor.
 */
#include "Qt/Win32/VLWin32SoundfileDialog.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/CanOpenSoundfileQueryListener.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Interfaces/AsyncSoundfilePlaybackCompletionListener.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Utility/FormatValues.h"
#include "Qt/Dialogs/SoundfileErrorMessage.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtFileDialogs.h"
#include "Win32/DialogDirectories.h"
#include "Win32/Win32FileSystem.h"
#include "Win32/Win32Process.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kSection = "SoundfileDialog";
// The longest that identify() waits for a file to load, on the thread that calls it.
constexpr int kIdentifyTimeoutMs = 10000;
constexpr int kMaximumPathLength = 259;
const QEvent::Type kPlaybackCompletedEvent = QEvent::User;

struct SampleTypeRow
{
    int code;
    const char* text;
};
// The order here is the order of the combo box items, so a position in the box indexes this table
// directly: position 0 is code 2, position 3 is code 5. readSettings() accepts the same codes, 2
// to 5; a row added here needs that range changed too.
constexpr SampleTypeRow kSampleTypes[] = {
    {2, "16 bit linear PCM"},
    {3, "24 bit linear PCM"},
    {4, "32 bit linear PCM"},
    {5, "32 bit floating point PCM"},
};

// Told by the engine, on the preview's thread, that the file has played to
// its end; it posts the news to the panel that started the preview and
// forgets it. The dialog forgets it too when it goes, under the same lock, so
// nothing is posted to a deleted window.
class PlaybackCompletionListener : public AsyncSoundfilePlaybackCompletionListener
{
public:
    // Must come before the preview is started, or a very short file could finish while there is
    // still nobody to tell. A new target replaces the earlier one.
    void setTarget(QObject* target)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        target_ = target;
    }

    void forget(QObject* target)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The comparison keeps one dialog from cancelling the registration that another has made
        // since.
        if (target_ == target)
            target_ = nullptr;
    }

    void soundfilePlaybackCompleted() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (target_ == nullptr)
            return;
        // Posting rather than calling moves the work to the target's own thread, where widgets may
        // be touched. The event queue owns the event. The lock is held across the post, so
        // forget() cannot return while a post to that target is under way, and clearing the target
        // afterwards limits each setTarget() to one event.
        QCoreApplication::postEvent(target_, new QEvent(kPlaybackCompletedEvent));
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* target_ = nullptr;
};

// Built at first use and shared by all dialogs. It outlives each of them, so the pointer handed to
// the engine stays valid after a dialog has gone.
PlaybackCompletionListener& completionListener()
{
    static PlaybackCompletionListener listener;
    return listener;
}

// Index 1 gives type 1; any other index, negative ones included, falls back to type 0.
const SoundfileFormat& fileFormat(int index)
{
    return SoundfileFormat::formatForType(index == 1 ? 1 : 0);
}

// "*.wav *.aif ..." for the comma-separated extensions.
QString patterns(const SoundfileFormat& format)
{
    QStringList list;
    // Skipping empty parts keeps a doubled or trailing comma from adding a bare "*." pattern.
    for (const QString& extension :
         QString::fromStdString(format.extensions()).split(u',', Qt::SkipEmptyParts))
        list << QStringLiteral("*.") + extension.trimmed();
    return list.join(u' ');
}

// Makes the "Name (*.a *.b)" form that the file dialog parses into patterns. filterChanged() and
// done() find a filter by comparing this whole text with filters_, so its position there is what
// identifies a format.
QString formatFilter(const SoundfileFormat& format)
{
    return QString::fromStdString(format.displayName()) + QStringLiteral(" (") + patterns(format) +
           QStringLiteral(")");
}

// Callers rely on the result starting with a dot: replaceFileNameExtension() appends it directly
// to the stem, and setDefaultSuffix() gets it through mid(1), without the dot.
QString defaultExtension(int formatIndex)
{
    return QString::fromStdString(fileFormat(formatIndex).defaultExtension());
}

bool isExistingFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

// Converts through the local 8-bit encoding, the same one the constructor uses to turn portable
// paths back into text.
PortableFilePath portablePath(const QString& path)
{
    return PortableFilePath(path.toLocal8Bit().toStdString(), PortableFilePath::NATIVE_PATH);
}

} // namespace

VLQtWin32SoundfileDialogNotificationListener::VLQtWin32SoundfileDialogNotificationListener(
    QWidget* parent, CanOpenSoundfileQueryListener* query)
    : parent_(parent), query_(query)
{
}

// Reached from an explicit Play only; a failed auto play stays silent (startPreview).
void VLQtWin32SoundfileDialogNotificationListener::playbackError(const std::string& message)
{
    VLMessageBox::critical(
        parent_.data(), QStringLiteral("The following error was encountered while trying to access an audio "
                                       "device to play the sound file:\r\n") +
                            QString::fromStdString(message));
}

// Without a query each sound file is acceptable. accept() asks this only about an existing file
// that has loaded.
bool VLQtWin32SoundfileDialogNotificationListener::canOpen(const Soundfile& soundfile)
{
    return query_ == nullptr || query_->canOpenSoundfile(soundfile);
}

// Returns -1 for a code that the table lacks, which empties the combo box when passed to
// setCurrentIndex(). Code 5 gives position 3, while the 8 bit codes 0 and 1 give -1.
int sampleTypeComboPosition(int sampleType)
{
    for (int position = 0; position < static_cast<int>(std::size(kSampleTypes)); ++position) {
        if (kSampleTypes[position].code == sampleType)
            return position;
    }
    return -1;
}

// Knows more codes than kSampleTypes does, because an existing file may have a format that the
// save box does not offer.
QString sampleFormatText(int sampleFormat)
{
    switch (sampleFormat) {
    case 0:
    case 1:
        return QStringLiteral("8 bit");
    case 2:
        return QStringLiteral("16 bit");
    case 3:
        return QStringLiteral("24 bit");
    case 4:
        return QStringLiteral("32 bit");
    case 5:
        return QStringLiteral("32 bit floating point");
    default:
        return QStringLiteral("unknown format");
    }
}

QString soundfileDescription(const Soundfile& soundfile)
{
    const int channels = soundfile.channelCount();
    const QString channelText = channels == 1   ? QStringLiteral("mono")
                                : channels == 2 ? QStringLiteral("stereo")
                                                : QStringLiteral("%1 channels").arg(channels);
    // Two channels of format 2 at 44100 give "stereo, 16 bit, 44100.00 Hz". The texts go into one
    // arg() call, so a percent sign in one of them could not be taken for a place marker.
    return QStringLiteral("%1, %2, %3 Hz")
        .arg(channelText, sampleFormatText(soundfile.sampleFormat()),
             QString::number(soundfile.sampleRate(), 'f', 2));
}

QString replaceFileNameExtension(const QString& name, const QString& newExtension)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension is replaced, and a dot in first place does not count as one:
    // "take.wav" with ".aif" becomes "take.aif", "take" becomes "take.aif", and ".wav" becomes
    // ".wav.aif". A result of more than 259 characters is dropped and the name comes back
    // unchanged.
    const QString result = dot >= 1 ? name.left(dot) + newExtension : name + newExtension;
    return result.size() > kMaximumPathLength ? name : result;
}

VLWin32SoundfileDialog::VLWin32SoundfileDialog(const Request& request)
    : QFileDialog(request.parent), isSave_(request.isSave), listener_(request.parent, request.query),
      overwritePrompt_(request.overwritePrompt)
{
    // Comes first because the filter, the default suffix, the file name's extension and the panel
    // below all start from the stored choices.
    readSettings();
    // The toolkit's own dialog, so that the panel can live in its layout on
    // every desktop.
    prepareFileDialog(*this);
    // The overwrite question goes through the program's boxes (accept).
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setAcceptMode(isSave_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(isSave_ ? QFileDialog::AnyFile : QFileDialog::ExistingFile);

    QString title = request.title;
    if (title.isEmpty())
        title = isSave_ ? QStringLiteral("Save Sound File As") : QStringLiteral("Select Sound File");
    setWindowTitle(title);

    const SoundfileFormat& wave = fileFormat(0);
    const SoundfileFormat& aiff = fileFormat(1);
    // The order of the filters matters. When saving, a filter's position is the format index
    // itself; when opening, the formats sit at 1 and 2 between the two collective filters, which
    // filterChanged() allows for.
    if (isSave_) {
        filters_ << formatFilter(wave) << formatFilter(aiff);
    } else {
        filters_ << QStringLiteral("All sound files (") + patterns(wave) + u' ' + patterns(aiff) + u')'
                 << formatFilter(wave) << formatFilter(aiff) << QStringLiteral("All files (*)");
    }
    setNameFilters(filters_);
    // An open dialog starts at "All sound files"; only a save dialog returns to the stored format.
    const int filterIndex = isSave_ ? formatIndex_ : 0;
    selectNameFilter(filters_.value(filterIndex));
    if (isSave_)
        setDefaultSuffix(defaultExtension(formatIndex_).mid(1));

    PortableFilePath initial = request.initialPath;
    if (initial.isEmpty() && isSave_) {
        initial = DialogDirectories::soundFileStore();
        // The extension here is provisional: the name gets the stored format's extension further
        // down, so format 1 turns it into "Untitled" with that format's ending.
        initial.setFileName("Untitled.wav");
    }
    // A path that names a folder alone opens in that folder.
    const PortableFilePath folder = initial.isEmpty()            ? DialogDirectories::soundFileLoad()
                                    : initial.fileName().empty() ? initial
                                                                 : initial.parent();
    if (!folder.isEmpty())
        setDirectory(QString::fromLocal8Bit(folder.toNativePath().c_str()));
    QString fileName =
        initial.isEmpty() ? QString() : QString::fromLocal8Bit(initial.nativeFileName().c_str());
    if (isSave_ && !fileName.isEmpty())
        fileName = replaceFileNameExtension(fileName, defaultExtension(formatIndex_));

    // The panel must exist before the signals are connected and a file is selected, since
    // selectionChanged() uses its labels and button without testing them.
    buildPanel();
    connect(this, &QFileDialog::currentChanged, this, &VLWin32SoundfileDialog::selectionChanged);
    connect(this, &QFileDialog::filterSelected, this, &VLWin32SoundfileDialog::filterChanged);
    // A typed name updates the panel as a selected one does.
    if (auto* nameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        // textEdited reports typing only, not setText(), so a name rewritten by filterChanged()
        // does not come through here. The typed text is resolved against the folder on show, and
        // an empty field passes an empty path, which selectionChanged() ignores.
        connect(nameEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
            selectionChanged(text.isEmpty() ? QString() : directory().absoluteFilePath(text));
        });
    }
    if (!fileName.isEmpty()) {
        selectFile(fileName);
        // The toolkit announces no current file for a selection made before
        // its folder has been read, so the panel is told here.
        const QString path = directory().absoluteFilePath(fileName);
        if (isExistingFile(path))
            selectionChanged(path);
    }
}

// The preview is stopped and the listener told to forget this dialog before its members go, so no
// completion is posted to a half-destroyed object. Writing the settings here saves the auto play
// choice after a cancel as well.
VLWin32SoundfileDialog::~VLWin32SoundfileDialog()
{
    stopPreview();
    completionListener().forget(this);
    soundfile_ = Soundfile::null();
    writeSettings();
}

void VLWin32SoundfileDialog::readSettings()
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    // With no store or no saved section the members keep their initial values.
    if (store == nullptr || !store->openSectionForReading(kSection))
        return;
    // A value of the wrong type reads as its default; out of range too.
    autoPlay_ = store->readInt("AutoPlay", 0) != 0;
    // The format and sample type concern saving alone; an open dialog neither reads nor writes
    // them.
    if (!isSave_)
        return;
    formatIndex_ = store->readInt("SaveFormatIndex", 0);
    if (formatIndex_ < 0 || formatIndex_ > 1)
        formatIndex_ = 0;
    sampleType_ = store->readInt("SampleType", 2);
    if (sampleType_ < 2 || sampleType_ > 5)
        sampleType_ = 2;
}

void VLWin32SoundfileDialog::writeSettings()
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (store == nullptr || !store->openSectionForWriting(kSection, true))
        return;
    // This runs from the destructor, where an escaping exception would end the program.
    try {
        store->beginTransaction();
        store->writeInt("AutoPlay", autoPlay_ ? 1 : 0);
        if (isSave_) {
            // done() copies the filter's position into formatIndex_, so the range is checked again
            // before the value is stored.
            store->writeInt("SaveFormatIndex", formatIndex_ < 0 || formatIndex_ > 1 ? 0 : formatIndex_);
            store->writeInt("SampleType", sampleType_);
        }
        store->commitTransaction();
    } catch (const std::exception&) {
        // Settings that cannot be saved lose only the dialog's choices.
    }
}

void VLWin32SoundfileDialog::buildPanel()
{
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("soundfilePanel"));
    auto* grid = new QGridLayout(panel_);
    grid->setContentsMargins(0, 4, 0, 0);
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("File format:"), panel_), row, 0);
    formatDescription_ = new QLabel(panel_);
    grid->addWidget(formatDescription_, row, 1, 1, 3);
    ++row;
    // The sample format row and its box exist in a save dialog only; in an open dialog
    // sampleFormatBox_ stays null and the row counter closes the gap.
    if (isSave_) {
        grid->addWidget(new QLabel(QStringLiteral("Sample format:"), panel_), row, 0);
        sampleFormatBox_ = new QComboBox(panel_);
        for (const SampleTypeRow& type : kSampleTypes)
            sampleFormatBox_->addItem(QString::fromLatin1(type.text));
        // The stored choice, which a save takes until another is made: the
        // box must not show another before a name is selected.
        sampleFormatBox_->setCurrentIndex(sampleTypeComboPosition(sampleType_));
        grid->addWidget(sampleFormatBox_, row, 1);
        // activated comes from the user's choice only, not from setCurrentIndex(). So
        // showSoundfile() can display an existing file's format, or empty the box, without
        // changing the sampleType_ that the user chose.
        connect(sampleFormatBox_, &QComboBox::activated, this, [this](int position) {
            if (position >= 0 && position < static_cast<int>(std::size(kSampleTypes)))
                sampleType_ = kSampleTypes[position].code;
        });
        ++row;
    }
    grid->addWidget(new QLabel(QStringLiteral("File duration:"), panel_), row, 0);
    duration_ = new QLabel(panel_);
    grid->addWidget(duration_, row, 1);
    autoPlayBox_ = new QCheckBox(QStringLiteral("Auto play"), panel_);
    autoPlayBox_->setChecked(autoPlay_);
    grid->addWidget(autoPlayBox_, row, 2);
    playButton_ = new QPushButton(QStringLiteral("Play"), panel_);
    // In a dialog a push button is otherwise an automatic default, and Enter could start a preview
    // instead of accepting the name.
    playButton_->setAutoDefault(false);
    playButton_->setEnabled(false);
    grid->addWidget(playButton_, row, 3);
    grid->setColumnStretch(1, 1);
    connect(autoPlayBox_, &QCheckBox::clicked, this, [this](bool checked) { autoPlay_ = checked; });
    connect(playButton_, &QPushButton::clicked, this, &VLWin32SoundfileDialog::playClicked);

    // Adds the panel as a new last row across all columns of the toolkit's grid; with another kind
    // of layout it is simply appended.
    if (auto* dialogGrid = qobject_cast<QGridLayout*>(layout()))
        dialogGrid->addWidget(panel_, dialogGrid->rowCount(), 0, 1, dialogGrid->columnCount());
    else if (layout() != nullptr)
        layout()->addWidget(panel_);
}

// Gives the name field's raw text, or an empty string if the dialog has no such field.
QString VLWin32SoundfileDialog::typedFileName() const
{
    const auto* nameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return nameEdit != nullptr ? nameEdit->text() : QString();
}

// Loads a file through the pool and waits for the outcome. The result may be null, failed or,
// after ten seconds, still loading, so callers must test for both null and sReady before using it.
Soundfile VLWin32SoundfileDialog::identify(const QString& path)
{
    if (!isExistingFile(path) || !SoundfileEngine::isInitialised())
        return Soundfile::null();
    Soundfile soundfile = SoundfileEngine::soundfilePool().soundfile(portablePath(path));
    if (soundfile.isNull())
        return soundfile;
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIdentifyTimeoutMs);
    while (soundfile.state() == Soundfile::sLoading && std::chrono::steady_clock::now() < end) {
        // Each round serves the engine's GUI port before looking at the state again; the 5 ms
        // sleep keeps the loop from occupying a processor.
        SoundfileEngine::guiPort().receiveReturned();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return soundfile;
}

void VLWin32SoundfileDialog::showSoundfile(const Soundfile& soundfile)
{
    formatDescription_->setText(soundfileDescription(soundfile));
    const double rate = soundfile.sampleRate();
    // 96000 frames at 48000 Hz give 2 seconds. A rate of zero shows as zero duration instead of
    // dividing by it.
    const double seconds = rate > 0.0 ? static_cast<double>(soundfile.frameCount()) / rate : 0.0;
    duration_->setText(QString::fromStdString(formatSeconds(seconds, false)));
    if (sampleFormatBox_ != nullptr) {
        // An existing file has its format already, so the box only displays it and cannot be
        // changed.
        sampleFormatBox_->setEnabled(false);
        sampleFormatBox_->setCurrentIndex(sampleTypeComboPosition(soundfile.sampleFormat()));
    }
}

// Tells two cases apart. For a name that does not exist yet the sample format can be chosen and
// shows the current choice; for an existing file that could not be identified the box is disabled
// and empty. Neither can be played.
void VLWin32SoundfileDialog::showUnknown(bool newFile)
{
    formatDescription_->setText(QStringLiteral("Unknown"));
    duration_->clear();
    if (sampleFormatBox_ != nullptr) {
        sampleFormatBox_->setEnabled(newFile);
        sampleFormatBox_->setCurrentIndex(newFile ? sampleTypeComboPosition(sampleType_) : -1);
    }
    playButton_->setEnabled(false);
}

void VLWin32SoundfileDialog::selectionChanged(const QString& path)
{
    // The old preview ends before soundfile_ is replaced, even if the new selection turns out to
    // be a folder or nothing.
    stopPreview();
    playButton_->setText(QStringLiteral("Play"));
    // While the flag is set a file is shown but not auto played. Each call clears it, including
    // one that returns early for a folder or an empty path.
    const bool first = firstSelection_;
    firstSelection_ = false;
    // Choosing a folder leaves the panel, currentPath_ and soundfile_ as the last file set them.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return;
    currentPath_ = path;
    if (!isExistingFile(path)) {
        soundfile_ = Soundfile::null();
        showUnknown(true);
        return;
    }
    soundfile_ = identify(path);
    // Covers a file that failed to load as well as one still loading when the wait ran out.
    if (soundfile_.isNull() || soundfile_.state() != Soundfile::sReady) {
        showUnknown(false);
        return;
    }
    showSoundfile(soundfile_);
    playButton_->setEnabled(true);
    if (!first && autoPlay_ && startPreview())
        playButton_->setText(QStringLiteral("Stop"));
}

void VLWin32SoundfileDialog::filterChanged(const QString& filter)
{
    const int index = static_cast<int>(filters_.indexOf(filter));
    int format = -1;
    // Turns the filter's position into a format index. Saving uses it as it is; opening maps 1 to
    // 0 and 2 to 1, while the collective filters at 0 and 3 leave -1, which removes the default
    // suffix and keeps the typed name.
    if (isSave_)
        format = index;
    else if (index == 1 || index == 2)
        format = index - 1;
    if (format < 0 || format > 1) {
        setDefaultSuffix(QString());
        return;
    }
    const QString extension = defaultExtension(format);
    setDefaultSuffix(extension.mid(1));
    if (auto* nameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        // An empty field stays empty; otherwise it would end up holding an extension alone.
        if (!nameEdit->text().isEmpty())
            nameEdit->setText(replaceFileNameExtension(nameEdit->text(), extension));
    }
}

void VLWin32SoundfileDialog::playClicked()
{
    // The button's label is the only record of whether a preview runs, so code that ends one must
    // also put "Play" back. Changing the text to one with another first letter would break this
    // test.
    if (!playButton_->text().startsWith(u'P')) {
        stopPreview();
        playButton_->setText(QStringLiteral("Play"));
        return;
    }
    // Identifies the file afresh, because it may have been changed or removed since it was
    // selected.
    Soundfile soundfile = identify(currentPath_);
    if (soundfile.isNull() || soundfile.state() != Soundfile::sReady)
        return;
    soundfile_ = soundfile;
    showSoundfile(soundfile_);
    try {
        RealTimeEngine* engine = RealTimeEngine::instance();
        // Thrown so that a missing engine is reported by the same handler as a preview that fails
        // to start.
        if (engine == nullptr)
            throw ConcreteRealTimeEngineException("The audio engine is not running.");
        completionListener().setTarget(this);
        engine->startSoundfilePreview(soundfile_, &completionListener());
        playButton_->setText(QStringLiteral("Stop"));
    } catch (const std::exception& error) {
        // No preview is running, so the registration made just before the start is withdrawn.
        completionListener().forget(this);
        listener_.playbackError(error.what());
    }
}

// The silent counterpart of playClicked(), for auto play: it returns false on failure and leaves
// the button's label to the caller. It tests soundfile_ for null only; the caller has already made
// sure that it is ready.
bool VLWin32SoundfileDialog::startPreview()
{
    RealTimeEngine* engine = RealTimeEngine::instance();
    if (engine == nullptr || soundfile_.isNull())
        return false;
    try {
        completionListener().setTarget(this);
        engine->startSoundfilePreview(soundfile_, &completionListener());
        return true;
    } catch (const std::exception&) {
        // Only an explicit Play reports a preview that cannot start.
        completionListener().forget(this);
        return false;
    }
}

void VLWin32SoundfileDialog::stopPreview()
{
    // Forgetting comes before stopping, so a completion reported during the stop finds no target.
    // It also happens when there is no engine. The button's label is left to the callers.
    completionListener().forget(this);
    RealTimeEngine* engine = RealTimeEngine::instance();
    if (engine == nullptr)
        return;
    try {
        engine->stopSoundfilePreview();
    } catch (const std::exception&) {
        // A preview that cannot be stopped is cleared all the same.
    }
}

// Each return without QFileDialog::accept() leaves the dialog open for another try. The checks run
// in order: folder or empty name, missing target folder, identification of an existing file, the
// owner's consent, and last the overwrite question.
void VLWin32SoundfileDialog::accept()
{
    stopPreview();
    playButton_->setText(QStringLiteral("Play"));
    const QStringList files = selectedFiles();
    const QString path = files.isEmpty() ? QString() : files.first();
    if (path.isEmpty() || QFileInfo(path).isDir()) {
        // The toolkit goes into a folder instead of choosing it.
        QFileDialog::accept();
        return;
    }
    // The toolkit takes a new name in a folder that is not there; the file
    // could then never be written, and the caller would find out only after
    // the dialog has gone. The name stays for the user to mend.
    const QString folder = QFileInfo(path).absolutePath();
    if (isSave_ && !QFileInfo(folder).isDir()) {
        VLMessageBox::warning(
            this,
            QStringLiteral("%1\nThe folder does not exist.\nCheck the path and try again.").arg(folder));
        return;
    }
    // An existing file has to load as a sound file even when it is about to be overwritten, so a
    // save cannot replace a file of another kind. A new name skips this whole block.
    if (isExistingFile(path)) {
        Soundfile soundfile = identify(path);
        bool allowed = false;
        if (!soundfile.isNull() && soundfile.state() == Soundfile::sReady) {
            allowed = listener_.canOpen(soundfile);
        } else {
            // A null sound file has no error code of its own to report, hence NO_ERROR.
            showSoundFileErrorMessage(QStringLiteral("opened"),
                                      soundfile.isNull() ? static_cast<int>(IoError::NO_ERROR)
                                                         : static_cast<int>(soundfile.errorCode()),
                                      QStringLiteral("opening"));
        }
        soundfile_ = Soundfile::null();
        if (!allowed)
            return;
        // No is the default button, so pressing Enter by habit does not replace the file.
        if (isSave_ && overwritePrompt_ &&
            VLMessageBox::warning(this,
                                  QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                      .arg(QFileInfo(path).fileName()),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    soundfile_ = Soundfile::null();
    // Has to be set before the base call, because accepting leads into done(), which keeps the
    // path for an accepted result only.
    chosenPath_ = portablePath(path);
    QFileDialog::accept();
}

// Accepting and cancelling both pass through here, so the preview is ended and the filter recorded
// in either case.
void VLWin32SoundfileDialog::done(int result)
{
    stopPreview();
    const int index = static_cast<int>(filters_.indexOf(selectedNameFilter()));
    // An unknown filter text keeps the earlier index. In a save dialog the position is the format
    // that selectSoundFileToSave() returns.
    if (index >= 0)
        formatIndex_ = index;
    if (result != QDialog::Accepted)
        chosenPath_ = PortableFilePath();
    soundfile_ = Soundfile::null();
    QFileDialog::done(result);
}

void VLWin32SoundfileDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    // Only the first show positions the dialog; a later one keeps the place the user gave it.
    if (centred_)
        return;
    centred_ = true;
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Centred across, and with a third of the free height above. On an area of 1920 by 1040 at
        // the origin, a dialog of 800 by 500 goes to x 560 and y 180.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 3);
    }
}

bool VLWin32SoundfileDialog::event(QEvent* event)
{
    // The preview played to its end, as posted by the completion listener. By now this is the GUI
    // thread, so the button may be changed.
    if (event->type() == kPlaybackCompletedEvent) {
        stopPreview();
        playButton_->setText(QStringLiteral("Play"));
        return true;
    }
    return QFileDialog::event(event);
}

namespace {

SoundfileDialogRunner& installedRunner()
{
    static SoundfileDialogRunner runner;
    return runner;
}

// A runner passed by the caller goes before the installed one, and exec() is used when neither is
// set. The dialog may have been deleted when this returns, so callers must not use the reference
// again.
int runSoundfileDialog(QDialog& dialog, const std::function<int(QDialog&)>& run)
{
    if (run)
        return run(dialog);
    if (installedRunner())
        return installedRunner()(dialog);
    return dialog.exec();
}

// The dialog of one entry point, on the heap. The event loop goes on while
// it runs, and a document switch may close the editor whose widget is its
// parent: the parent then deletes the dialog, which must not be destroyed a
// second time, nor read.
class OwnedSoundfileDialog
{
public:
    explicit OwnedSoundfileDialog(const VLWin32SoundfileDialog::Request& request)
        : dialog_(new VLWin32SoundfileDialog(request))
    {
    }
    // The pointer becomes null when the parent deletes the dialog, and deleting null does nothing.
    ~OwnedSoundfileDialog() { delete dialog_.data(); }
    // Not copyable, since the first copy to go out of scope would delete the dialog that the other
    // still uses.
    OwnedSoundfileDialog(const OwnedSoundfileDialog&) = delete;
    OwnedSoundfileDialog& operator=(const OwnedSoundfileDialog&) = delete;

    // Null once its parent took it away.
    VLWin32SoundfileDialog* get() const { return dialog_.data(); }

private:
    QPointer<VLWin32SoundfileDialog> dialog_;
};

} // namespace

// Returns the runner installed before, so that the caller can put it back. An empty runner
// restores exec().
SoundfileDialogRunner setSoundfileDialogRunner(SoundfileDialogRunner runner)
{
    SoundfileDialogRunner previous = std::move(installedRunner());
    installedRunner() = std::move(runner);
    return previous;
}

// Returns an empty path if the user cancels or the parent took the dialog away while it ran.
PortableFilePath selectSoundFileToOpen(const PortableFilePath& initialPath, const QString& title,
                                       QWidget* parent, const std::function<int(QDialog&)>& run)
{
    VLWin32SoundfileDialog::Request request;
    request.initialPath = initialPath;
    request.title = title;
    request.parent = parent;
    PortableFilePath result;
    {
        // The inner block ends the dialog's life, with its preview stopped and its settings
        // written, before the FPU control word is reset.
        const OwnedSoundfileDialog dialog(request);
        const int answer = runSoundfileDialog(*dialog.get(), run);
        // The dialog is fetched again after the run, because it may be gone even when the answer
        // says accepted.
        if (answer == QDialog::Accepted && dialog.get() != nullptr)
            result = dialog.get()->chosenPath();
    }
    resetFpuControlWord();
    // A cancelled dialog leaves the remembered load folder alone.
    if (!result.isEmpty())
        DialogDirectories::setSoundFileLoad(result);
    return result;
}

// sampleType and format are optional outputs, either of which may be null. They are written only
// when a path was chosen; after a cancel the caller's variables keep their values.
PortableFilePath selectSoundFileToSave(QWidget* parent, const QString& title,
                                       const PortableFilePath& initialPath, bool overwritePrompt,
                                       CanOpenSoundfileQueryListener* query, int* sampleType,
                                       const SoundfileFormat** format)
{
    VLWin32SoundfileDialog::Request request;
    request.isSave = true;
    request.initialPath = initialPath;
    request.title = title;
    request.parent = parent;
    request.overwritePrompt = overwritePrompt;
    request.query = query;
    PortableFilePath result;
    int chosenType = 2;
    int chosenFormat = 0;
    {
        const OwnedSoundfileDialog dialog(request);
        // The empty function leaves the choice to the installed runner or exec().
        const int answer = runSoundfileDialog(*dialog.get(), {});
        if (dialog.get() != nullptr) {
            if (answer == QDialog::Accepted)
                result = dialog.get()->chosenPath();
            // Copied while the dialog still exists. If it is already gone the result stays empty,
            // so the initial values 2 and 0 never reach the caller.
            chosenType = dialog.get()->sampleType();
            chosenFormat = dialog.get()->formatIndex();
        }
    }
    resetFpuControlWord();
    if (result.isEmpty())
        return result;
    if (sampleType != nullptr)
        *sampleType = chosenType;
    if (format != nullptr)
        *format = &fileFormat(chosenFormat);
    DialogDirectories::setSoundFileStore(result);
    return result;
}
