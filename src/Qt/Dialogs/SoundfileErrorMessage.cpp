#include "Qt/Dialogs/SoundfileErrorMessage.h"

#include "DiskIO/IoError.h"
#include "Qt/VLMessageBox.h"

QString soundFileErrorText(const QString& pastParticiple, int errorCode, const QString& presentParticiple)
{
    const QString cannot = QStringLiteral("The file could not be ") + pastParticiple;
    // "occured" is the program's own spelling; users and their support notes
    // may search for it.
    const QString general = QStringLiteral("An error occured while ") + presentParticiple +
                            QStringLiteral(" the selected sound file.");
    switch (errorCode) {
    case IoError::CANNOT_ACCESS_FILE:
        return cannot + QStringLiteral(" because Velmora was unable to access the file.\r\n"
                                       "Please make sure the file is not being used by another application.");
    case IoError::FORMAT_NOT_RECOGNISED:
        return cannot + QStringLiteral(" because it uses a format not recognised by Velmora.");
    case IoError::FORMAT_NOT_SUPPORTED:
        // Speaks of opening whatever the operation: only reading meets it.
        return cannot +
               QStringLiteral(" because it uses a format not supported by Velmora.\r\n"
                              "To open this file, first convert it to PCM format using a sound editor.");
    case IoError::FILE_NOT_FOUND:
        return general + QStringLiteral("\r\nFile Not Found.");
    case IoError::MALFORMED_FORMAT:
        return general + QStringLiteral("\r\nMalformed Format.");
    case IoError::SEEK_ERROR:
        return general + QStringLiteral("\r\nSeek Error.");
    case IoError::READ_ERROR:
        return general + QStringLiteral("\r\nRead Error.");
    case IoError::WRITE_ERROR:
        return general + QStringLiteral("\r\nWrite Error.");
    case IoError::OPERATION_TIMED_OUT:
        return general + QStringLiteral("\r\nOperation Timed Out.");
    default:
        return general;
    }
}

void showSoundFileErrorMessage(const QString& pastParticiple, int errorCode, const QString& presentParticiple)
{
    // No parent, also when a dialog reported the error: the box belongs to
    // the operation, not to the window that started it.
    VLMessageBox::critical(nullptr, soundFileErrorText(pastParticiple, errorCode, presentParticiple),
                           QMessageBox::Ok);
}
