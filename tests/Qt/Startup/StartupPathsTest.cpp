/*
 * Tests how the program finds the document and the set to open at start. Paths come from two
 * sources: the arguments, of which the first is the program and is skipped, and the path an event
 * filter kept from a file-open event. Both go into one function with two results, where the last
 * argument of a kind wins and the event's path serves if no argument of its kind came. An argument
 * must exist to be opened, so the tests use real files in a scratch folder.
 */
#include "Qt/Startup/StartupPaths.h"

#include "Support/ScratchFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QFileOpenEvent>

#include <gtest/gtest.h>

#include <fstream>

namespace {

class StartupPathsTest : public ::testing::Test
{
protected:
    // The capitals matter: an extension is recognised in either case, while the name itself must
    // match exactly.
    void SetUp() override
    {
        for (const char* name : {"Song.VLH", "a.vlh", "b.vlh", "set.vls", "Other.Vls", "notes.txt"})
            std::ofstream(folder.file(name)) << "x";
        QDir().mkpath(QString::fromStdString(folder.file("with space")));
        std::ofstream(folder.file("with space/c d.vlh")) << "x";
    }

    QString path(const char* name) const { return QString::fromStdString(folder.file(name)); }

    testsupport::ScratchFolder folder{"startup-paths"};
};

TEST_F(StartupPathsTest, LongPathNamesAreTheAbsolutePathsOfWhatExists)
{
    // The current folder belongs to the whole process, so it is kept and restored for the tests
    // that follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.path())));
    EXPECT_EQ(toLongPathName(QStringLiteral("a.vlh")), path("a.vlh"));
    EXPECT_EQ(toLongPathName(QStringLiteral("with space/c d.vlh")), path("with space/c d.vlh"));
    EXPECT_EQ(toLongPathName(QStringLiteral("missing.vlh")), QString());
    QDir::setCurrent(previous);

    EXPECT_EQ(toLongPathName(path("Song.VLH")), path("Song.VLH"));
    EXPECT_EQ(toLongPathName(path("song.vlh")), QString()); // names are not folded
    EXPECT_EQ(toLongPathName(QString()), QString());
}

TEST_F(StartupPathsTest, TheLastDocumentAndSetOfTheArgumentsWinOverAFileOpenEvent)
{
    const QString program = QStringLiteral("/usr/bin/velmora");
    // The event's path is used only for a kind no argument names, and it passes unchanged:
    // relative/x.VLH comes back though no such file was made. A missing argument still counts as
    // naming its kind, so it leaves that result empty.
    const struct
    {
        const char* what;
        QString fileOpen;
        QStringList arguments;
        QString document;
        QString documentSet;
    } cases[] = {
        {"capital extension", {}, {program, path("Song.VLH")}, path("Song.VLH"), {}},
        {"two documents, the last wins", {}, {program, path("a.vlh"), path("b.vlh")}, path("b.vlh"), {}},
        {"a set and a document",
         {},
         {program, path("set.vls"), path("a.vlh")},
         path("a.vlh"),
         path("set.vls")},
        {"a path with a space", {}, {program, path("with space/c d.vlh")}, path("with space/c d.vlh"), {}},
        {"a missing document clears an argument and the event",
         path("b.vlh"),
         {program, path("a.vlh"), path("missing.vlh")},
         {},
         {}},
        {"the event's set is kept",
         path("set.vls"),
         {program, path("a.vlh")},
         path("a.vlh"),
         path("set.vls")},
        {"an argument's set wins over the event's",
         path("set.vls"),
         {program, path("Other.Vls")},
         {},
         path("Other.Vls")},
        {"the event's document, as it came",
         QStringLiteral("relative/x.VLH"),
         {program},
         QStringLiteral("relative/x.VLH"),
         {}},
        {"other arguments and the program itself are ignored",
         {},
         {path("a.vlh"), QStringLiteral("--verbose"), path("notes.txt"), QStringLiteral("-style=fusion")},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The event reaches the program as a real one would, through the
        // filter on the application object.
        FileOpenEventFilter filter;
        QCoreApplication::instance()->installEventFilter(&filter);
        if (!c.fileOpen.isEmpty()) {
            // sendEvent() delivers at once, so an event on the stack is enough, and the filter has
            // the path before it is removed.
            QFileOpenEvent event(c.fileOpen);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
        }
        QCoreApplication::instance()->removeEventFilter(&filter);
        EXPECT_EQ(filter.filePath(), c.fileOpen);

        // A value left from before must be replaced even when the result is empty.
        QString document = QStringLiteral("stale");
        QString documentSet = QStringLiteral("stale");
        applyStartupPaths(filter.filePath(), c.arguments, document, documentSet);
        EXPECT_EQ(document, c.document);
        EXPECT_EQ(documentSet, c.documentSet);
    }
}

// Names are bytes: one that is not valid in the locale's encoding (Latin-1
// "é" under UTF-8) keeps its bytes from the argument to the document path
// and to the set path, relative or absolute, and a missing one still clears
// its kind.
TEST_F(StartupPathsTest, ADocumentNameInAnotherEncodingKeepsItsBytes)
{
    // Each hexadecimal escape ends at the first character that is not a hexadecimal digit, here
    // the full stop or the t. 0xE9 followed by a full stop is not valid UTF-8, nor is 0xFF
    // anywhere, so a round trip through QString could lose these bytes.
    const std::string latin1 = folder.file("caf\xe9.vlh");
    std::ofstream(latin1) << "x";
    const QByteArray absolute = QByteArray::fromStdString(latin1);
    const std::string latin1Set = folder.file("s\xe9t \xff.vls");
    std::ofstream(latin1Set) << "x";
    const QByteArray absoluteSet = QByteArray::fromStdString(latin1Set);
    const QByteArray program("/usr/bin/velmora");

    QByteArray document = "stale";
    QByteArray documentSet = "stale";
    applyStartupPaths(QString(), {program, QByteArray::fromStdString(folder.file("a.vlh")), absolute},
                      document, documentSet);
    EXPECT_EQ(document, absolute);
    EXPECT_EQ(documentSet, QByteArray());

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.path())));
    // Relative names are resolved against the current folder, and the bytes must come back as they
    // are in the absolute path.
    applyStartupPaths(QString(), {program, QByteArray("caf\xe9.vlh"), QByteArray("set.vls")}, document,
                      documentSet);
    EXPECT_EQ(document, absolute);
    EXPECT_EQ(documentSet, path("set.vls").toLocal8Bit());
    applyStartupPaths(QString(), {program, QByteArray("s\xe9t \xff.vls")}, document, documentSet);
    EXPECT_EQ(documentSet, absoluteSet);
    // The set that exists comes first and the missing one last, so the missing one decides and the
    // earlier is dropped.
    applyStartupPaths(QString(), {program, absoluteSet, QByteArray("gon\xe9.vls")}, document, documentSet);
    EXPECT_EQ(documentSet, QByteArray());
    applyStartupPaths(QString(), {program, QByteArray("caf\xe9.vlh"), QByteArray("gon\xe9.VLH")}, document,
                      documentSet);
    EXPECT_EQ(document, QByteArray());
    QDir::setCurrent(previous);
}

TEST_F(StartupPathsTest, TheFileOpenFilterKeepsTheLastPathAndLetsEventsThrough)
{
    FileOpenEventFilter filter;
    QObject watched;
    QFileOpenEvent first(path("a.vlh"));
    QFileOpenEvent second(path("set.vls"));
    QEvent other(QEvent::User);
    EXPECT_FALSE(filter.eventFilter(&watched, &first));
    // False lets an event go on to its receiver, and an event of another type must not touch the
    // path already kept.
    EXPECT_FALSE(filter.eventFilter(&watched, &other));
    EXPECT_EQ(filter.filePath(), path("a.vlh"));
    EXPECT_FALSE(filter.eventFilter(&watched, &second));
    EXPECT_EQ(filter.filePath(), path("set.vls"));

    // The program's own arguments, when main asks without a list.
    QString document, documentSet;
    // This form reads the running test program's own arguments, so the event's path is the result
    // as long as that command line names no document.
    applyStartupPaths(path("a.vlh"), document, documentSet);
    EXPECT_EQ(document, path("a.vlh"));
}

} // namespace
