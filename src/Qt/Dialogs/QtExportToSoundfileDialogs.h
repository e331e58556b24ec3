#pragma once

#include "Portable/Application/ExportToSoundfile.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <functional>

class QLabel;
class SoundfileFormat;
class QProgressDialog;
class QWidget;
class VLPatch;

// The export command's user interface over Qt: the export dialog, the
// sound-file save dialog, the low-disk question, the in-use and sound-file
// error boxes, and an application-modal progress dialog whose Cancel works
// while the GUI thread renders (events are processed at every update).
// Boxes go through VLMessageBox. GUI thread; one per export.
class QtExportToSoundfileDialogs : public ExportToSoundfileDialogs
{
public:
    static constexpr const char* kLowDiskSpaceText =
        "Velmora estimates that there may not be enough disk space to complete this operation.\r\n"
        "You may want to reduce the export duration or select another drive.\r\n"
        "Do you want to try anyway?\r\n"
        "Click Yes to try, No to select another drive, or Cancel to abort the operation.";
    static constexpr const char* kFileInUseText =
        "The Sound File can't be exported to because it is being used elsewhere in the document.";
    // Followed by the paths, one a line.
    static constexpr const char* kUnreadableSourcesText =
        "The export is finished, but these sound files could not be read while it ran, so silence was "
        "exported in their place:";
    // The width the progress text is laid out in.
    static constexpr int kProgressLabelWidth = 380;

    // The native sound-file save dialog (selectSoundFileToSave of the
    // platform layer, which sits above these dialogs): parent, the sample
    // format and the file format in and out; an empty path when cancelled.
    using SaveFileChooser = std::function<PortableFilePath(QWidget* parent, int* sampleType,
                                                           const SoundfileFormat** format)>;

    QtExportToSoundfileDialogs(QWidget* parent, VLPatch& patch, SaveFileChooser chooseFile);
    ~QtExportToSoundfileDialogs() override;

    bool showExportDialog(ExportToSoundfileDetails& details) override;
    bool selectOutputFile(ExportToSoundfileDetails& details) override;
    LowDiskSpaceResponse askLowDiskSpace() override;
    void showFileInUseError() override;
    void showSoundFileError(IoError::ErrorCode errorCode) override;
    void showUnreadableSourceFiles(const std::vector<std::string>& paths) override;
    void showExportRefused(const std::string& reason) override;
    void beginProgress() override;
    void updateProgress(float fraction, bool& cancelled) override;
    void showPreRollPhase() override;
    void showExportingPhase(const std::string& filePath) override;
    void showTailPhase() override;
    void notifyCancelled() override;
    void endProgress() override;

    QProgressDialog* progressDialog() const { return progressDialog_; }
    QLabel* progressLabel() const { return progressLabel_; }

private:
    static void processEvents();
    void setProgressText(const QString& text);

    QWidget* parent_;
    VLPatch* patch_;
    SaveFileChooser chooseFile_;
    QProgressDialog* progressDialog_ = nullptr;
    QLabel* progressLabel_ = nullptr;
};

// An export of patch with command through these dialogs over parent; the
// caller has stopped audio. The main window's action runs it.
void runExportToSoundFile(QWidget* parent, VLPatch& patch, ExportToSoundfileCommand& command,
                          QtExportToSoundfileDialogs::SaveFileChooser chooseFile);
