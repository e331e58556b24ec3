#pragma once

#include <QtCore/QByteArray>

class QUrl;

// A file URL keeps the bytes of its path percent-encoded, so it carries any
// name the file system can hold; its text forms (QUrl::toLocalFile, a
// file-open event's file) replace the bytes of a name that is not valid
// UTF-8. These go between a URL and the path's own bytes.

// The file URL of an absolute native path.
QUrl localFileUrl(const QByteArray& nativePath);
// The native path a local file's URL names: its path's bytes, with "//" and
// the host before them when the host is neither empty nor "localhost", as
// the toolkit's own reading does; empty for any other URL.
QByteArray localFileUrlNativePath(const QUrl& url);
