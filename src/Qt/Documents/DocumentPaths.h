#pragma once

#include "Portable/Foundation/PortableFilePath.h"

#include <QtCore/QString>

// The conversions between the portable paths and the toolkit's strings that
// every file dialog uses. Paths are POSIX: the separator stays as it is and
// the bytes go through the toolkit's file-name encoding (UTF-8), the one its
// file dialogs list names in.
QString pathToQString(const PortableFilePath& path);
PortableFilePath pathFromQString(const QString& path);

// System libraries behind a file dialog may leave the floating-point state
// changed; every file dialog of the program puts it back afterwards.
void resetFloatingPointAfterFileDialog();
