#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The document (".vlh") and document set (".vls") the program opens at
// start-up come from its arguments and from a file-open event that arrives
// while it starts. GUI thread.

// Remembers the file path of the last QFileOpenEvent it sees; installed on
// the application object while the program starts. Every event is still
// delivered normally.
class FileOpenEventFilter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Empty until a file-open event was seen.
    const QString& filePath() const { return filePath_; }

private:
    QString filePath_;
};

// The absolute form of an existing path, empty when nothing exists there.
// Names are kept as given: file systems here are case-sensitive and have no
// short names.
QString toLongPathName(const QString& path);
// The same for a path in the file system's own bytes, which need not be
// valid in the locale's encoding: a name the toolkit's text cannot hold
// keeps its bytes.
QByteArray toLongPathName(const QByteArray& path);

// Works out the start-up paths. The file-open event's path counts first, as
// it came, by its extension (compared without regard to case). Then every
// argument after the program's own, in order: one ending in ".vlh" replaces
// the document path, one ending in ".vls" the document-set path, each with
// toLongPathName (so an argument naming a missing file clears its kind);
// others are ignored. The last of each kind wins.
void applyStartupPaths(const QString& fileOpenPath, const QStringList& arguments, QString& documentPath,
                       QString& documentSetPath);
// The same over the process's own argument bytes (what the toolkit left of
// argv), both paths in those bytes: QCoreApplication::arguments() turns a
// name that is not valid in the locale's encoding into another name, so
// that the document or the set could not be found.
void applyStartupPaths(const QString& fileOpenPath, const QList<QByteArray>& arguments,
                       QByteArray& documentPath, QByteArray& documentSetPath);
// The same over QCoreApplication::arguments().
void applyStartupPaths(const QString& fileOpenPath, QString& documentPath, QString& documentSetPath);
