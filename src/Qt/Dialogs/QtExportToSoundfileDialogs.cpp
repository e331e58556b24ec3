/*
 * Gives the sound-file export command its Qt user interface: it collects the export settings and
 * output path, puts up questions and errors, and shows progress while the export runs on the same
 * thread. The command calls in through the base interface; beginProgress builds the progress
 * dialog, the phase and update calls change it, and endProgress removes it. Events are pumped at
 * these steps, which is what lets a click on Cancel be noticed. Progress calls made with no dialog
 * up leave the widgets alone.
 */
#include "Qt/Dialogs/QtExportToSoundfileDialogs.h"

#include "DiskIO/SoundfileFormat.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Qt/Dialogs/ExportToSoundFileDialog.h"
#include "Qt/Dialogs/SoundfileErrorMessage.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtElision.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressDialog>

#include <algorithm>
#include <memory>
#include <utility>

QtExportToSoundfileDialogs::QtExportToSoundfileDialogs(QWidget* parent, VLPatch& patch,
                                                       SaveFileChooser chooseFile)
    : parent_(parent), patch_(&patch), chooseFile_(std::move(chooseFile))
{
}

QtExportToSoundfileDialogs::~QtExportToSoundfileDialogs()
{
    delete progressDialog_;
}

void QtExportToSoundfileDialogs::processEvents()
{
    // Delivers what Qt has queued for its widgets first, then takes in window-system events, so
    // that repaints and a Cancel click get through while the export holds the thread.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

bool QtExportToSoundfileDialogs::showExportDialog(ExportToSoundfileDetails& details)
{
    auto dialog = std::make_unique<ExportToSoundFileDialog>(parent_, &details, patch_);
    const int result = dialog->exec();
    // The dialog is destroyed before events are pumped, so its window is gone from the screen when
    // the command goes on.
    dialog.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    return result == QDialog::Accepted;
}

bool QtExportToSoundfileDialogs::selectOutputFile(ExportToSoundfileDetails& details)
{
    int sampleType = details.sampleFormat;
    const SoundfileFormat* format = &SoundfileFormat::formatForType(details.fileFormat);
    // An empty chooser would throw when called; it counts as a cancelled choice instead.
    const PortableFilePath chosen = chooseFile_ ? chooseFile_(parent_, &sampleType, &format) : PortableFilePath();
    if (chosen.isEmpty())
        return false;
    // Reached only with a path chosen, so a cancelled choice leaves details as they were.
    details.filePath = chosen.toNativePath();
    details.sampleFormat = sampleType;
    // Formats are told apart by address: the object for type 1 gives 1, and whatever else the
    // chooser left gives 0.
    details.fileFormat = format == &SoundfileFormat::formatForType(1) ? 1 : 0;
    return true;
}

ExportToSoundfileDialogs::LowDiskSpaceResponse QtExportToSoundfileDialogs::askLowDiskSpace()
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Question;
    request.parent = parent_;
    request.text = QString::fromLatin1(kLowDiskSpaceText);
    request.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    request.defaultButton = QMessageBox::NoButton;
    switch (VLMessageBox::show(request)) {
    case QMessageBox::Yes:
        return CONTINUE;
    case QMessageBox::No:
        return CHOOSE_ANOTHER_FILE;
    default:
        return CANCEL;
    }
}

void QtExportToSoundfileDialogs::showFileInUseError()
{
    VLMessageBox::critical(parent_, QString::fromLatin1(kFileInUseText));
}

void QtExportToSoundfileDialogs::showSoundFileError(IoError::ErrorCode errorCode)
{
    showSoundFileErrorMessage(QStringLiteral("exported"), errorCode, QStringLiteral("exporting"));
}

void QtExportToSoundfileDialogs::showUnreadableSourceFiles(const std::vector<std::string>& paths)
{
    QString text = QString::fromLatin1(kUnreadableSourcesText);
    for (const std::string& path : paths)
        text += QStringLiteral("\r\n") + QFile::decodeName(QByteArray::fromStdString(path));
    VLMessageBox::warning(parent_, text);
}

void QtExportToSoundfileDialogs::showExportRefused(const std::string& reason)
{
    VLMessageBox::critical(parent_, QString::fromStdString(reason));
}

void QtExportToSoundfileDialogs::beginProgress()
{
    // A second begin replaces the dialog still up; deleting null does nothing.
    delete progressDialog_;
    progressDialog_ = new QProgressDialog(QString(), QStringLiteral("Cancel"), 0, 1000, parent_);
    progressDialog_->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                    Qt::CustomizeWindowHint);
    progressDialog_->setModal(true);
    progressDialog_->setWindowModality(Qt::ApplicationModal);
    progressDialog_->setWindowTitle(QStringLiteral("Exporting Sound File..."));
    // With auto-close or auto-reset on, Qt would hide or reset the dialog on reaching 1000,
    // although a further phase may follow.
    progressDialog_->setAutoClose(false);
    progressDialog_->setAutoReset(false);
    progressDialog_->setMinimumDuration(0);

    progressLabel_ = new QLabel();
    progressLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics metrics(progressLabel_->font());
    // At least 1, as the label width is divided by it: a 4-pixel space gives 380 / 4 = 95 blanks.
    const int space = std::max(1, metrics.horizontalAdvance(QLatin1Char(' ')));
    // Blank lines of the full width, so that the dialog takes its size from
    // the start and does not jump when the phases change the text.
    progressLabel_->setText(QStringLiteral("\n\n") + QString(kProgressLabelWidth / space, QLatin1Char(' ')));
    // Three lines is the tallest text used: the blank first line, "Exporting to:" and the path.
    const QSize size(kProgressLabelWidth, 3 * metrics.lineSpacing());
    progressLabel_->setMinimumSize(size);
    progressLabel_->setMaximumSize(size);
    progressLabel_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // The dialog owns the label from here, so deleting the dialog deletes both.
    progressDialog_->setLabel(progressLabel_);
    progressDialog_->show();
    progressDialog_->setMinimumSize(progressDialog_->size());
    progressDialog_->setMaximumSize(progressDialog_->size());
    progressDialog_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    processEvents();
}

void QtExportToSoundfileDialogs::updateProgress(float fraction, bool& cancelled)
{
    if (progressDialog_ == nullptr)
        return;
    // The flag is only ever set here, never cleared; the caller must start it as false.
    if (progressDialog_->wasCanceled()) {
        cancelled = true;
        return;
    }
    // Maps 0..1 onto the dialog's 0..1000, cutting off the rest: 0.2505 becomes 250.
    progressDialog_->setValue(static_cast<int>(fraction * 1000.0f));
    processEvents();
}

void QtExportToSoundfileDialogs::setProgressText(const QString& text)
{
    if (progressLabel_ != nullptr)
        progressLabel_->setText(text);
    processEvents();
}

void QtExportToSoundfileDialogs::showPreRollPhase()
{
    setProgressText(QStringLiteral("\nPre-rolling..."));
}

void QtExportToSoundfileDialogs::showExportingPhase(const std::string& filePath)
{
    QString shown;
    // The label has no buddy: it draws the elision's doubled ampersands as
    // they are.
    if (progressLabel_ != nullptr)
        shown =
            unescapeAmpersands(elidePath(PortableFilePath(filePath.c_str(), PortableFilePath::NATIVE_PATH),
                                         progressLabel_->font(), progressLabel_->width()));
    setProgressText(QStringLiteral("\nExporting to:\n") + shown);
}

void QtExportToSoundfileDialogs::showTailPhase()
{
    setProgressText(QStringLiteral("\nExporting tail..."));
}

void QtExportToSoundfileDialogs::notifyCancelled()
{
}

void QtExportToSoundfileDialogs::endProgress()
{
    // The label goes with its dialog, so both pointers are cleared and later text or progress
    // calls find nothing to touch.
    delete progressDialog_;
    progressDialog_ = nullptr;
    progressLabel_ = nullptr;
    processEvents();
}

void runExportToSoundFile(QWidget* parent, VLPatch& patch, ExportToSoundfileCommand& command,
                          QtExportToSoundfileDialogs::SaveFileChooser chooseFile)
{
    // Lives just for this export; its destructor removes a progress dialog that is still up.
    QtExportToSoundfileDialogs dialogs(parent, patch, std::move(chooseFile));
    command.exportToSoundfile(patch, dialogs);
}
