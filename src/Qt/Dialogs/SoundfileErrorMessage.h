#pragma once

#include <QtCore/QString>

// The one box through which every part of the program reports a failed
// sound-file operation. The caller names its operation with a pair of verbs
// ("opened" and "opening", "exported" and "exporting", "recorded" and
// "recording"); the sentence is chosen by the disk engine's error code
// (IoError::ErrorCode).

// The box's text; lines are separated by "\r\n".
QString soundFileErrorText(const QString& pastParticiple, int errorCode, const QString& presentParticiple);

// A critical box with no parent, titled "Velmora", with one OK button,
// through VLMessageBox; returns when it is closed. GUI thread.
void showSoundFileErrorMessage(const QString& pastParticiple, int errorCode,
                               const QString& presentParticiple);
