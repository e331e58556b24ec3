// The recent-files list over the real settings store in a folder of the
// test's own, its file read back by Python, and the Reopen menu it fills.
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Qt/MainWindow/QtRecentFilesList.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the string's bytes as a native path; the tests on names that are not UTF-8 depend on that.
PortableFilePath native(const std::string& path)
{
    return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
}

class RecentFilesTest : public SettingsFolderFixture
{
protected:
    // Slots File_0 .. File_7 as Python reads them from the settings file.
    std::vector<std::string> storedSlots() const
    {
        // The single quotes make each path, and the section name with its space and backslashes,
        // one argument; a path that itself held a single quote would break the command.
        std::string arguments = "'" + testsupport::testSourceFile("Win32", "settings_value.py") + "' '" +
                                settingsFile() + "' 'Software\\Orvendel\\Velmora\\2.0\\Recent Files'";
        // One name is asked for per slot, in slot order, so index i of the result belongs to
        // File_i.
        for (int i = 0; i < QtRecentFilesList::maxFileCount; ++i)
            arguments += " File_" + std::to_string(i);
        // Starts with one open line, and each newline opens another, so an empty slot survives as
        // an empty string: "a\n\nb\n" gives "a", "", "b" and one empty string too many.
        std::vector<std::string> lines(1);
        for (char c : testsupport::runPythonPeer(arguments)) {
            if (c == '\n')
                lines.emplace_back();
            else
                lines.back() += c;
        }
        // Drops the string opened by the final newline. The script has to end its last value with
        // a newline, or that value is lost here.
        lines.pop_back();
        return lines;
    }

    static QStringList list(std::initializer_list<const char*> paths)
    {
        QStringList out;
        for (const char* path : paths)
            out << QString::fromUtf8(path);
        return out;
    }
};

TEST_F(RecentFilesTest, ANewDocumentGoesFirstAndAListedOneMovesFirst)
{
    QtRecentFilesList recent;
    EXPECT_TRUE(recent.files().isEmpty());
    recent.addFile(native("/songs/a.vlh"));
    recent.addFile(native("/songs/b.vlh"));
    recent.addFile(native("/songs/c.vlh"));
    recent.addFile(native("/songs/a.vlh"));
    // The three adds give c, b, a; adding a again takes it out of the last place and puts it
    // first, with no second entry.
    EXPECT_EQ(recent.files(), list({"/songs/a.vlh", "/songs/c.vlh", "/songs/b.vlh"}));
    // Paths that differ in case are different files on this system.
    recent.addFile(native("/songs/B.vlh"));
    EXPECT_EQ(recent.files(), list({"/songs/B.vlh", "/songs/a.vlh", "/songs/c.vlh", "/songs/b.vlh"}));
    // An empty path is ignored: it neither takes a slot nor pushes an entry down.
    recent.addFile(PortableFilePath());
    EXPECT_EQ(recent.files().size(), 4);

    // save() is not called here, so the slots show that addFile() writes the list itself. The four
    // unused slots read back empty.
    const std::vector<std::string> stored = storedSlots();
    EXPECT_EQ(stored, (std::vector<std::string>{"/songs/B.vlh", "/songs/a.vlh", "/songs/c.vlh", "/songs/b.vlh", "",
                                                "", "", ""}));
    // The second list has to come from the file rather than from settings this process still
    // holds.
    forgetLoadedSettings();
    EXPECT_EQ(QtRecentFilesList().files(), recent.files());
}

TEST_F(RecentFilesTest, ANinthDocumentPushesTheOldestOut)
{
    QtRecentFilesList recent;
    for (int i = 1; i <= 9; ++i)
        recent.addFile(native("/songs/" + std::to_string(i) + ".vlh"));
    // Stops the test here on a wrong size, since first() and last() must not be called on an empty
    // list.
    ASSERT_EQ(recent.files().size(), 8);
    EXPECT_EQ(recent.files().first(), QStringLiteral("/songs/9.vlh"));
    EXPECT_EQ(recent.files().last(), QStringLiteral("/songs/2.vlh"));
    // The last slot, File_7, holds the oldest path kept: of 1 to 9, the first one added has
    // dropped out and 2 is now the oldest.
    EXPECT_EQ(storedSlots().back(), "/songs/2.vlh");
}

TEST_F(RecentFilesTest, EmptySlotsAreSkippedOnLoadAndTheNextSaveCloses)
{
    {
        // Leaves both kinds of gap: File_1 and File_3 to File_6 are never written, while File_7 is
        // written empty. The block ends the store's life before the list loads.
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForWriting("Recent Files", true));
        store->writeString("File_0", "/songs/first.vlh");
        store->writeString("File_2", "/songs/third.vlh");
        store->writeString("File_7", "");
    }
    forgetLoadedSettings();
    QtRecentFilesList recent;
    EXPECT_EQ(recent.files(), list({"/songs/first.vlh", "/songs/third.vlh"}));
    // third.vlh moves from File_2 to File_1, and File_2 has to be blanked as well, or the path
    // would be stored twice.
    recent.save();
    EXPECT_EQ(storedSlots(),
              (std::vector<std::string>{"/songs/first.vlh", "/songs/third.vlh", "", "", "", "", "", ""}));
}

TEST_F(RecentFilesTest, ReadingWithoutASectionCreatesNone)
{
    QtRecentFilesList recent;
    EXPECT_TRUE(recent.files().isEmpty());
    // Asked only after the list has loaded, so a section made by that reading would be found here.
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    EXPECT_FALSE(store->openSectionForReading("Recent Files"));
}

TEST_F(RecentFilesTest, TheReopenMenuNumbersThePathsAndIsDisabledWhenEmpty)
{
    QAction reopen(QStringLiteral("&Reopen"));
    QMenu menu;
    // updateMenu() works on entries that are already there, so the menu gets one placeholder per
    // slot first.
    for (int i = 0; i < QtRecentFilesList::maxFileCount; ++i)
        menu.addAction(QStringLiteral("x"));
    reopen.setMenu(&menu);

    QtRecentFilesList recent;
    recent.updateMenu(&reopen);
    EXPECT_FALSE(reopen.isEnabled());
    for (QAction* entry : menu.actions())
        EXPECT_FALSE(entry->isVisible());

    recent.addFile(native("/songs/old.vlh"));
    recent.addFile(native("/songs/new.vlh"));
    recent.updateMenu(&reopen);
    EXPECT_TRUE(reopen.isEnabled());
    const QList<QAction*> entries = menu.actions();
    EXPECT_EQ(entries[0]->text(), QStringLiteral("&1 /songs/new.vlh"));
    // The data holds the bare path, so opening an entry need not take the number off its text.
    EXPECT_EQ(entries[0]->data().toString(), QStringLiteral("/songs/new.vlh"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("&2 /songs/old.vlh"));
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i]->isVisible(), i < 2) << i;

    QAction plain1;
    QAction plain2;
    QAction plain3;
    plain3.setVisible(true);
    // Three actions for two files: the texts carry no number here, and the action left over is
    // hidden.
    recent.fillActions({&plain1, &plain2, &plain3});
    EXPECT_EQ(plain1.text(), QStringLiteral("/songs/new.vlh"));
    EXPECT_EQ(plain2.data().toString(), QStringLiteral("/songs/old.vlh"));
    EXPECT_FALSE(plain3.isVisible());
}

// An ampersand is part of a file name, not a mnemonic: the entry shows the
// path as it is, and only the number is underlined.
TEST_F(RecentFilesTest, AnAmpersandInAPathIsShownAsItIs)
{
    QAction reopen(QStringLiteral("&Reopen"));
    QMenu menu;
    for (int i = 0; i < QtRecentFilesList::maxFileCount; ++i)
        menu.addAction(QStringLiteral("x"));
    reopen.setMenu(&menu);

    QtRecentFilesList recent;
    recent.addFile(native("/songs/Rock & Roll/&A.vlh"));
    recent.updateMenu(&reopen);
    QAction* entry = menu.actions().at(0);
    // Qt shows a doubled ampersand as a single one, so those of the path are doubled and the one
    // before the number stays a mnemonic mark.
    EXPECT_EQ(entry->text(), QStringLiteral("&1 /songs/Rock && Roll/&&A.vlh"));
    // The text without its mnemonic marks, as the menu draws it.
    EXPECT_EQ(entry->iconText(), QStringLiteral("1 /songs/Rock & Roll/&A.vlh"));
    EXPECT_EQ(entry->data().toString(), QStringLiteral("/songs/Rock & Roll/&A.vlh"));
}

// File names are bytes: names that are not UTF-8 are kept as they are,
// in the store and in the Reopen entries, and two of them that would read
// alike as text stay two entries.
TEST_F(RecentFilesTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    // The bytes e8 and e9 before a dot are not valid UTF-8; decoded as text, both would become the
    // same replacement character and the two names would match.
    const std::vector<std::string> paths = {"/songs/plain.vlh", "/songs/caf\xe8.vlh", "/songs/caf\xe9.vlh"};
    {
        QtRecentFilesList recent;
        for (const std::string& path : paths)
            recent.addFile(native(path));
        // Adding the e8 name again must move that entry and leave the e9 one alone, which gives
        // the order e8, e9, plain.
        recent.addFile(native(paths[1]));
    }
    const std::vector<std::string> newestFirst = {paths[1], paths[2], paths[0]};
    {
        forgetLoadedSettings();
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForReading("Recent Files"));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(store->readString("File_" + std::to_string(i), ""), newestFirst[i]) << i;
        // The fallback "x" tells an empty slot from an absent one: unused slots are written as
        // empty strings.
        EXPECT_EQ(store->readString("File_3", "x"), "");
    }

    QAction reopen(QStringLiteral("&Reopen"));
    QMenu menu;
    for (int i = 0; i < QtRecentFilesList::maxFileCount; ++i)
        menu.addAction(QStringLiteral("x"));
    reopen.setMenu(&menu);
    forgetLoadedSettings();
    QtRecentFilesList loaded;
    loaded.updateMenu(&reopen);
    const QList<QAction*> entries = menu.actions();
    // Compared as bytes, because a QString could not give back the lone e8 and e9.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(entries[i]->data().toByteArray().toStdString(), newestFirst[i]) << i;
    EXPECT_FALSE(entries[3]->isVisible());
}

// A store that cannot save is told on stderr; the list itself is kept.
TEST_F(RecentFilesTest, ASaveTheStoreRefusesKeepsTheList)
{
    QtRecentFilesList recent;
    recent.addFile(native("/songs/a.vlh"));
    // The first path is saved while the folder still exists; only the second add meets the store
    // that refuses.
    replaceSettingsFolderWithFile();
    forgetLoadedSettings();
    testing::internal::CaptureStderr();
    recent.addFile(native("/songs/b.vlh"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(recent.files(), list({"/songs/b.vlh", "/songs/a.vlh"}));
    EXPECT_NE(said.find("could not be saved"), std::string::npos) << said;
}

} // namespace
