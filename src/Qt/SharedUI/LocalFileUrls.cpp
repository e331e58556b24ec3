/*
 * Converts between native path bytes and file URLs by percent-encoding, so path bytes are never
 * decoded as text.
 */
#include "Qt/SharedUI/LocalFileUrls.h"

#include <QtCore/QUrl>

QUrl localFileUrl(const QByteArray& nativePath)
{
    return QUrl::fromEncoded("file://" + nativePath.toPercentEncoding("/"));
}

QByteArray localFileUrlNativePath(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    if (!path.isEmpty() && !host.isEmpty() &&
        host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        path = "//" + host.toLocal8Bit() + path;
    return path;
}
