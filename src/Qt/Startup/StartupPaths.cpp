#include "Qt/Startup/StartupPaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QFileOpenEvent>

namespace {

bool isDocument(const QString& path)
{
    return path.endsWith(QStringLiteral(".vlh"), Qt::CaseInsensitive);
}

bool isDocumentSet(const QString& path)
{
    return path.endsWith(QStringLiteral(".vls"), Qt::CaseInsensitive);
}

} // namespace

bool FileOpenEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FileOpen)
        filePath_ = static_cast<QFileOpenEvent*>(event)->file();
    return QObject::eventFilter(watched, event);
}

QString toLongPathName(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    return info.absoluteFilePath();
}

void applyStartupPaths(const QString& fileOpenPath, const QStringList& arguments, QString& documentPath,
                       QString& documentSetPath)
{
    documentPath.clear();
    documentSetPath.clear();
    if (isDocument(fileOpenPath))
        documentPath = fileOpenPath;
    else if (isDocumentSet(fileOpenPath))
        documentSetPath = fileOpenPath;

    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (isDocument(argument))
            documentPath = toLongPathName(argument);
        else if (isDocumentSet(argument))
            documentSetPath = toLongPathName(argument);
    }
}

void applyStartupPaths(const QString& fileOpenPath, QString& documentPath, QString& documentSetPath)
{
    applyStartupPaths(fileOpenPath, QCoreApplication::arguments(), documentPath, documentSetPath);
}
