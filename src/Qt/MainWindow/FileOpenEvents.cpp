/*
 * Packs a native path into a file-open event's URL and reads it back, with the event's file text
 * as the fallback.
 */
#include "Qt/MainWindow/FileOpenEvents.h"

#include "Qt/SharedUI/LocalFileUrls.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QFileOpenEvent>

QFileOpenEvent* newFileOpenEvent(const QByteArray& nativePath)
{
    return new QFileOpenEvent(localFileUrl(nativePath));
}

QByteArray fileOpenEventNativePath(const QFileOpenEvent& event)
{
    const QUrl url = event.url();
    // A URL that names a host is not taken as a local path.
    if (url.host().isEmpty()) {
        const QByteArray path = localFileUrlNativePath(url);
        if (path.startsWith('/'))
            return path;
    }
    return QDir::toNativeSeparators(QFileInfo(event.file()).absoluteFilePath()).toLocal8Bit();
}
