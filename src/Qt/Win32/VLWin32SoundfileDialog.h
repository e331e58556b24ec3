#pragma once

#include "DiskIO/Soundfile.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QFileDialog>

#include <functional>
#include <string>

class CanOpenSoundfileQueryListener;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class SoundfileFormat;

// Sound files are chosen in the toolkit's own file dialog with a panel at its
// bottom: the selected file's format and duration, a Play button and "Auto
// play" that play it through the engine's sound-file preview, and in the save
// dialog the sample format of the file to be written. A file that exists is
// identified through the sound-file pool before the dialog accepts it. The
// choices persist in the settings section "SoundfileDialog" ("AutoPlay";
// "SaveFormatIndex" and "SampleType" for the save dialog). GUI thread only;
// one sound-file dialog runs at a time.

// What a running dialog reports to the part of the program that opened it.
class VLWin32SoundfileDialogNotificationListener
{
public:
    virtual ~VLWin32SoundfileDialogNotificationListener() = default;
    // The preview could not be started after an explicit Play.
    virtual void playbackError(const std::string& message) = 0;
    // May this existing, identified file be chosen?
    virtual bool canOpen(const Soundfile& soundfile) = 0;
};

// The listener of the two entry points: the playback error in a critical box
// over the parent, and the query's answer (true without one).
class VLQtWin32SoundfileDialogNotificationListener : public VLWin32SoundfileDialogNotificationListener
{
public:
    VLQtWin32SoundfileDialogNotificationListener(QWidget* parent, CanOpenSoundfileQueryListener* query);
    void playbackError(const std::string& message) override;
    bool canOpen(const Soundfile& soundfile) override;

private:
    QPointer<QWidget> parent_;
    CanOpenSoundfileQueryListener* query_;
};

// The sample formats the save dialog offers, in combo-box order: codes 2 to
// 5. The position of a code, -1 for any other.
int sampleTypeComboPosition(int sampleType);
// "8 bit" (codes 0 and 1), "16 bit", "24 bit", "32 bit", "32 bit floating
// point"; "unknown format" for any other code.
QString sampleFormatText(int sampleFormat);
// "stereo, 16 bit, 44100.00 Hz" for a ready sound file.
QString soundfileDescription(const Soundfile& soundfile);
// The name with its extension replaced by newExtension (with its dot): the
// last dot at position 1 or later starts the extension; without one the
// extension is appended. A result longer than 259 characters leaves the name
// as it was.
QString replaceFileNameExtension(const QString& name, const QString& newExtension);

class VLWin32SoundfileDialog : public QFileDialog
{
    Q_OBJECT

public:
    struct Request
    {
        bool isSave = false;
        // Its folder is where the dialog opens (the remembered sound-file
        // folder when empty) and its file name the initial name.
        PortableFilePath initialPath;
        QString title;
        QWidget* parent = nullptr;
        bool overwritePrompt = false;
        CanOpenSoundfileQueryListener* query = nullptr;
    };

    // Reads the settings (a stored value of the wrong type or out of range
    // reads as its default) and builds the dialog with its panel, not shown.
    explicit VLWin32SoundfileDialog(const Request& request);
    // Stops the preview and writes the settings.
    ~VLWin32SoundfileDialog() override;

    bool isSave() const { return isSave_; }
    bool autoPlay() const { return autoPlay_; }
    int sampleType() const { return sampleType_; }
    // The chosen file format: 0 WAVE, 1 AIFF; for the open dialog the last
    // filter's position.
    int formatIndex() const { return formatIndex_; }
    // The chosen file after the dialog was accepted; empty otherwise.
    PortableFilePath chosenPath() const { return chosenPath_; }

    QLabel* formatDescriptionLabel() const { return formatDescription_; }
    QLabel* durationLabel() const { return duration_; }
    QCheckBox* autoPlayBox() const { return autoPlayBox_; }
    QPushButton* playButton() const { return playButton_; }
    // Null in the open dialog.
    QComboBox* sampleFormatBox() const { return sampleFormatBox_; }
    QWidget* panel() const { return panel_; }

    // What the file-name field holds.
    QString typedFileName() const;

    // The panel follows the selected or typed path (the folder's path, or an
    // empty one, leaves it as it is). Connected to the dialog's own
    // selection and typing; callable by tests.
    void selectionChanged(const QString& path);

public slots:
    // The user's choice: an existing file must be a sound file the listener
    // accepts, or the dialog stays open.
    void accept() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void readSettings();
    void writeSettings();
    void buildPanel();
    void filterChanged(const QString& filter);
    void playClicked();
    void stopPreview();
    bool startPreview();
    // The sound file of path from the pool, waited for while it is being
    // identified; null for a path that is not an existing file.
    Soundfile identify(const QString& path);
    void showSoundfile(const Soundfile& soundfile);
    void showUnknown(bool newFile);

    bool isSave_;
    VLQtWin32SoundfileDialogNotificationListener listener_;
    QStringList filters_;
    Soundfile soundfile_;
    int formatIndex_ = 0;
    bool autoPlay_ = false;
    int sampleType_ = 2;
    bool firstSelection_ = true;
    bool centred_ = false;
    bool overwritePrompt_ = false;
    QString currentPath_;
    PortableFilePath chosenPath_;

    QWidget* panel_ = nullptr;
    QLabel* formatDescription_ = nullptr;
    QLabel* duration_ = nullptr;
    QCheckBox* autoPlayBox_ = nullptr;
    QPushButton* playButton_ = nullptr;
    QComboBox* sampleFormatBox_ = nullptr;
};

// How the two entry points run their dialog when the caller hands them no
// runner: modally by default. A test installs a runner that opens the real
// dialog without a modal loop, drives it and answers its result code; an
// empty runner brings the modal loop back. Answers the previous runner.
using SoundfileDialogRunner = std::function<int(QDialog&)>;
SoundfileDialogRunner setSoundfileDialogRunner(SoundfileDialogRunner runner);

// The two entry points: each runs its dialog modally. Cancelling returns an
// empty path and leaves the remembered folders as they were.

// An empty title reads "Select Sound File". The chosen file's folder becomes
// the remembered sound-file load folder. run, when given, runs the dialog in
// place of its modal loop and answers its result code: a caller whose other
// dialogs go through a replaceable runner hands it on, so that the chooser
// can be driven like them.
PortableFilePath selectSoundFileToOpen(const PortableFilePath& initialPath, const QString& title,
                                       QWidget* parent, const std::function<int(QDialog&)>& run = {});

// An empty initial path is "Untitled.wav" in the remembered sound-file store
// folder; an empty title reads "Save Sound File As". On success sampleType
// and format (when given) receive the chosen sample format code and file
// format, and the file's folder becomes the remembered store folder.
PortableFilePath selectSoundFileToSave(QWidget* parent, const QString& title,
                                       const PortableFilePath& initialPath, bool overwritePrompt,
                                       CanOpenSoundfileQueryListener* query, int* sampleType,
                                       const SoundfileFormat** format);
