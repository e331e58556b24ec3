#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringList>

class PortableFilePath;
class QAction;

// The documents opened or saved most recently, newest first, kept in the
// settings section "Recent Files" ("File_0" .. "File_7"), and the File
// menu's Reopen entries made from them. The main window owns one for its
// lifetime; the welcome screen reads the same entries through a short-lived
// one. GUI thread only.
class QtRecentFilesList
{
public:
    static constexpr int maxFileCount = 8;

    // Loads the list; without a section it is empty.
    QtRecentFilesList();
    ~QtRecentFilesList();

    const QStringList& files() const { return files_; }

    // Records a document just opened or saved (its native path) as the
    // newest, and saves the list. An empty path is ignored.
    void addFile(const PortableFilePath& path);
    // Writes the list, emptying the slots it does not fill. A store that
    // refuses the write is reported on stderr; the list is kept.
    void save();

    // Fills the Reopen action's submenu, which holds exactly maxFileCount
    // actions: "&1 " before the newest path (its own ampersands doubled, so
    // that they show), and so on; the path's native bytes are each entry's
    // data, as names need not be valid text. Unused
    // entries are hidden and Reopen is enabled exactly when the list has
    // entries.
    void updateMenu(QAction* reopen) const;
    // Plain paths as texts, and their native bytes as data; further actions
    // are hidden.
    void fillActions(const QList<QAction*>& actions) const;

private:
    // The paths as shown, and the same paths as the file system's bytes,
    // which text cannot always hold.
    QStringList files_;
    QList<QByteArray> nativePaths_;
};
