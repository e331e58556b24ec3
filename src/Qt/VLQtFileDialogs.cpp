#include "Qt/VLQtFileDialogs.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMimeDatabase>
#include <QtCore/QMutex>
#include <QtGui/QIcon>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFileIconProvider>

namespace {

// Answers from the file's name, as the toolkit would for a name it knows;
// anything that is not a file (folders, drives, devices, FIFOs) is left to
// the toolkit, which looks no further than the file system's own data for
// those. Called on the GUI thread and on the folder reader's thread; the
// type database may be shared between threads.
class NameOnlyFileIconProvider : public QFileIconProvider
{
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }

    QIcon icon(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::icon(info);
        // A theme lookup searches every size folder of every theme on disk,
        // and the toolkit does not remember a miss: once per file it made a
        // folder of a few thousand files take the dialog away for minutes.
        // A folder holds few types, so each type's icon is looked up once.
        const QString iconName = typeFromName(info).iconName();
        const QMutexLocker lock(&iconsMutex_);
        const auto known = icons_.constFind(iconName);
        if (known != icons_.cend())
            return *known;
        QIcon themed = QIcon::fromTheme(iconName);
        if (themed.isNull())
            themed = QFileIconProvider::icon(File);
        icons_.insert(iconName, themed);
        return themed;
    }

    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType mime = typeFromName(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeType typeFromName(const QFileInfo& info) const
    {
        return database_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }

    QMimeDatabase database_;
    mutable QMutex iconsMutex_;
    mutable QHash<QString, QIcon> icons_;
};

} // namespace

void prepareFileDialog(QFileDialog& dialog)
{
    // One for the whole program, never deleted: a dialog keeps no ownership
    // of its provider, and the folder reader may still use it while a
    // closing dialog is deleted.
    static NameOnlyFileIconProvider* const provider = new NameOnlyFileIconProvider;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setIconProvider(provider);
}
