#pragma once

#include <QtCore/QByteArray>

class QFileOpenEvent;

// A file-open event carries its file as text, which cannot hold every name
// the file system can: a name need not be valid UTF-8. These carry the
// path's own bytes in the event's URL instead.

// A new event for an absolute native path; the caller posts it.
QFileOpenEvent* newFileOpenEvent(const QByteArray& nativePath);
// The event's file as native bytes: from its URL when that holds an absolute
// local path, else its text made absolute, in the local 8-bit encoding.
QByteArray fileOpenEventNativePath(const QFileOpenEvent& event);
