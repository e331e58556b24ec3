/*
 * Works out which document and which document set to open at start-up. FileOpenEventFilter keeps
 * the path of a file-open event, and applyStartupPaths combines it with the program's arguments.
 * The overload taking bytes makes the decisions; the text overload encodes its arguments, calls it
 * and decodes the results.
 */
#include "Qt/Startup/StartupPaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QFileOpenEvent>

#include <filesystem>
#include <system_error>

namespace {

bool isDocument(const QString& path)
{
    return path.endsWith(QStringLiteral(".vlh"), Qt::CaseInsensitive);
}

bool isDocumentSet(const QString& path)
{
    return path.endsWith(QStringLiteral(".vls"), Qt::CaseInsensitive);
}

bool hasExtension(const QByteArray& path, const char* extension)
{
    // Only the path is lowered, so extension must be four lower-case bytes: "Song.VLH" matches
    // ".vlh". Working on bytes also classifies names that cannot be decoded.
    return path.size() >= 4 && path.right(4).toLower() == extension;
}

} // namespace

bool FileOpenEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FileOpen)
        filePath_ = static_cast<QFileOpenEvent*>(event)->file();
    // The base class returns false, so the event goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

QString toLongPathName(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    // A relative path is completed from the current directory; symbolic links are not resolved.
    return info.absoluteFilePath();
}

QByteArray toLongPathName(const QByteArray& path)
{
    const QString text = QFile::decodeName(path);
    // Decoding and encoding again must give the same bytes; if not, the text form would name
    // another file.
    if (QFile::encodeName(text) == path)
        return QFile::encodeName(toLongPathName(text));
    // Bytes the toolkit's text cannot hold: the file system's own calls.
    std::error_code error;
    const std::filesystem::path given(path.toStdString());
    // With an error code the call does not throw; a path that cannot be examined counts as
    // missing.
    if (!std::filesystem::exists(given, error))
        return QByteArray();
    const std::filesystem::path absolute = std::filesystem::absolute(given, error);
    if (error)
        return QByteArray();
    // Folds "." and ".." in the text alone: "/a/./b/../c.vlh" becomes "/a/c.vlh".
    return QByteArray::fromStdString(absolute.lexically_normal().native());
}

void applyStartupPaths(const QString& fileOpenPath, const QList<QByteArray>& arguments,
                       QByteArray& documentPath, QByteArray& documentSetPath)
{
    documentPath.clear();
    documentSetPath.clear();
    if (isDocument(fileOpenPath))
        documentPath = QFile::encodeName(fileOpenPath);
    else if (isDocumentSet(fileOpenPath))
        documentSetPath = QFile::encodeName(fileOpenPath);

    // With "a.vlh" and then "b.vlh", b wins; if b does not exist the result is empty, and neither
    // a nor the event's path comes back.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments.at(i);
        if (hasExtension(argument, ".vlh"))
            documentPath = toLongPathName(argument);
        else if (hasExtension(argument, ".vls"))
            documentSetPath = toLongPathName(argument);
    }
}

void applyStartupPaths(const QString& fileOpenPath, const QStringList& arguments, QString& documentPath,
                       QString& documentSetPath)
{
    QList<QByteArray> bytes;
    for (const QString& argument : arguments)
        bytes.append(QFile::encodeName(argument));
    QByteArray document;
    QByteArray set;
    applyStartupPaths(fileOpenPath, bytes, document, set);
    documentPath = QFile::decodeName(document);
    documentSetPath = QFile::decodeName(set);
}

void applyStartupPaths(const QString& fileOpenPath, QString& documentPath, QString& documentSetPath)
{
    // Needs the application object, which holds the arguments.
    applyStartupPaths(fileOpenPath, QCoreApplication::arguments(), documentPath, documentSetPath);
}
