/*
 * Converts paths both ways through QFile's name encoding, keeping an empty path empty so that a
 * cancelled dialog stays recognisable, and resets the FPU control word after file dialogs.
 */
#include "Qt/Documents/DocumentPaths.h"

#include "Win32/Win32Process.h"

#include <QtCore/QFile>

QString pathToQString(const PortableFilePath& path)
{
    if (path.isEmpty())
        return QString();
    return QFile::decodeName(QByteArray::fromStdString(path.toNativePath()));
}

PortableFilePath pathFromQString(const QString& path)
{
    if (path.isEmpty())
        return PortableFilePath();
    return PortableFilePath(QFile::encodeName(path).toStdString(), PortableFilePath::NATIVE_PATH);
}

void resetFloatingPointAfterFileDialog()
{
    resetFpuControlWord();
}
