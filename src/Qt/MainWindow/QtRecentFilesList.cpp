#include "Qt/MainWindow/QtRecentFilesList.h"

#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Interfaces/PersistentSettingsStoreException.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <cassert>
#include <iostream>
#include <memory>
#include <string>

namespace {

const char* const sectionName = "Recent Files";

std::string slotName(int index)
{
    return "File_" + std::to_string(index);
}

} // namespace

QtRecentFilesList::QtRecentFilesList()
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    // Reading must not create the section.
    if (store == nullptr || !store->openSectionForWriting(sectionName, false))
        return;
    for (int i = 0; i < maxFileCount; ++i) {
        const std::string path = store->readString(slotName(i), std::string());
        if (!path.empty()) {
            files_.append(QString::fromLocal8Bit(path));
            nativePaths_.append(QByteArray::fromStdString(path));
        }
    }
}

QtRecentFilesList::~QtRecentFilesList() = default;

void QtRecentFilesList::save()
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (store == nullptr)
        return;
    try {
        if (!store->openSectionForWriting(sectionName, true))
            return;
        store->beginTransaction();
        for (int i = 0; i < maxFileCount; ++i)
            store->writeString(slotName(i),
                               i < nativePaths_.size() ? nativePaths_.at(i).toStdString() : std::string());
        store->commitTransaction();
    } catch (const PersistentSettingsStoreException& problem) {
        // The list is a convenience: the command that recorded the document
        // has done its work and goes on.
        std::cerr << "velmora: the recent files list was not saved: " << problem.what() << '\n';
    }
}

void QtRecentFilesList::addFile(const PortableFilePath& path)
{
    if (path.isEmpty())
        return;
    const QByteArray bytes = QByteArray::fromStdString(path.toNativePath());
    if (bytes.isEmpty())
        return;
    // Paths that differ only in case are different files here, and so are
    // names that differ only in bytes their text cannot show.
    if (const qsizetype listed = nativePaths_.indexOf(bytes); listed >= 0) {
        nativePaths_.removeAt(listed);
        files_.removeAt(listed);
    }
    while (nativePaths_.size() >= maxFileCount) {
        nativePaths_.removeLast();
        files_.removeLast();
    }
    nativePaths_.prepend(bytes);
    files_.prepend(QString::fromLocal8Bit(bytes));
    save();
}

void QtRecentFilesList::updateMenu(QAction* reopen) const
{
    QMenu* menu = reopen->menu();
    assert(menu != nullptr);
    const QList<QAction*> entries = menu->actions();
    assert(entries.size() == maxFileCount && "recentFileActions.size() == maxFileCount_");
    for (int i = 0; i < entries.size(); ++i) {
        QAction* entry = entries.at(i);
        if (i < files_.size()) {
            // The number is the mnemonic; an ampersand of the path is shown.
            QString shown = files_.at(i);
            shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
            entry->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
            entry->setData(nativePaths_.at(i));
            entry->setVisible(true);
        } else {
            entry->setVisible(false);
        }
    }
    reopen->setEnabled(!files_.isEmpty());
}

void QtRecentFilesList::fillActions(const QList<QAction*>& actions) const
{
    for (int i = 0; i < actions.size(); ++i) {
        QAction* action = actions.at(i);
        if (i < files_.size()) {
            action->setText(files_.at(i));
            // As in the menu: the bytes open the file, the text only shows it.
            action->setData(nativePaths_.at(i));
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
}
