#include "Qt/MainWindow/FileOpenEvents.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QFileOpenEvent>

QFileOpenEvent* newFileOpenEvent(const QByteArray& nativePath)
{
    // Percent-encoded, the URL keeps bytes that do not decode.
    return new QFileOpenEvent(QUrl::fromEncoded("file://" + nativePath.toPercentEncoding("/")));
}

QByteArray fileOpenEventNativePath(const QFileOpenEvent& event)
{
    const QUrl url = event.url();
    if (url.isLocalFile() && url.host().isEmpty()) {
        const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (path.startsWith('/'))
            return path;
    }
    return QDir::toNativeSeparators(QFileInfo(event.file()).absoluteFilePath()).toLocal8Bit();
}
