// The help viewer driven through a stand-in program that records how it was
// started and what it was sent, the update check caught by a URL handler,
// and the built help file, whose pages Python's sqlite3 lists.
#include "Qt/SharedUI/VLQtHelp.h"

#include "Portable/Application/ContraptionHelpTopics.h"
#include "Portable/Foundation/BuilderRegistry.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/VLMessageBox.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string fileText(const QString& path)
{
    std::ifstream in(path.toStdString());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int lineCount(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

bool waitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000)
            return false;
        QTest::qWait(20);
    }
    return true;
}

class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        // Records its start, its arguments and folder, and each command it
        // reads; it leaves after two commands, as a user closing it would.
        const QString viewer = folder_.filePath(QStringLiteral("viewer"));
        std::ofstream(viewer.toStdString())
            << "#!/bin/sh\n"
            << "echo start >> '" << path("starts") << "'\n"
            << "echo \"$@\" > '" << path("arguments") << "'\n"
            << "pwd > '" << path("folder") << "'\n"
            << "n=0\n"
            << "while [ $n -lt 2 ] && IFS= read -r line; do\n"
            << "  printf '%s\\n' \"$line\" >> '" << path("input") << "'\n"
            << "  n=$((n + 1))\n"
            << "done\n";
        QFile::setPermissions(viewer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setHelpViewerProgram(viewer);
    }

    void TearDown() override { setHelpViewerProgram(QString()); }

    std::string path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)).toStdString(); }
    std::string recorded(const char* name) const { return fileText(QString::fromStdString(path(name))); }

    QTemporaryDir folder_;
};

TEST_F(HelpTest, TwoRequestsStartTheViewerOnceAndAClosedViewerStartsAgainOrIsReported)
{
    displayHelpTopic("topics/welcome.htm");
    displayContraptionHelp("M2Bus");
    ASSERT_TRUE(waitUntil([&] { return lineCount(recorded("input")) == 2; })) << recorded("input");
    EXPECT_EQ(recorded("input"), "setSource qthelp://org.velmora.help/doc/topics/welcome.htm;syncContents;\n"
                                 "setSource qthelp://org.velmora.help/doc/topics/contraption_ref/M_Bus.htm;"
                                 "syncContents;\n");
    EXPECT_EQ(recorded("starts"), "start\n");
    EXPECT_EQ(recorded("arguments"), "-enableRemoteControl -collectionFile velmora2.qhc\n");
    EXPECT_EQ(recorded("folder"), QDir(QCoreApplication::applicationDirPath()).absolutePath().toStdString() + "\n");

    // The stand-in has left; the next request starts it again. A class
    // without a topic of its own opens the page of its name.
    QTest::qWait(200);
    displayContraptionHelp("NoSuchClass");
    ASSERT_TRUE(waitUntil([&] { return lineCount(recorded("input")) == 3; })) << recorded("input");
    EXPECT_EQ(recorded("starts"), "start\nstart\n");
    EXPECT_NE(recorded("input").find("doc/topics/contraption_ref/NoSuchClass.htm;syncContents;\n"),
              std::string::npos);

    // Once it has left again, a viewer that cannot start is reported in a
    // box, and nothing is sent.
    displayHelpTopic("topics/settings.htm");
    ASSERT_TRUE(waitUntil([&] { return lineCount(recorded("input")) == 4; })) << recorded("input");
    QTest::qWait(200);
    std::vector<QString> boxes;
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        boxes.push_back(request.text);
        return QMessageBox::Ok;
    });
    setHelpViewerProgram(QStringLiteral("/nonexistent/assistant"));
    displayHelpTopic("topics/welcome.htm");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("Could not start help file viewer from /nonexistent/assistant."));
    EXPECT_EQ(lineCount(recorded("input")), 4);
}

// The real viewer, given a collection that is not there, says so on its
// error output and leaves at once: that report must reach the program's own
// error output, not vanish into the pipe the program writes commands to.
TEST_F(HelpTest, TheViewersOwnReportReachesTheProgramsErrorOutput)
{
    const QString viewer = folder_.filePath(QStringLiteral("complaining-viewer"));
    std::ofstream(viewer.toStdString()) << "#!/bin/sh\n"
                                        << "echo \"The collection file '$3' does not exist.\" >&2\n"
                                        << "exit 255\n";
    QFile::setPermissions(viewer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setHelpViewerProgram(viewer);

    const std::string errors = path("errors");
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    displayHelpTopic("topics/welcome.htm");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    EXPECT_TRUE(waitUntil([&] { return recorded("errors").find("does not exist") != std::string::npos; }))
        << recorded("errors");
    EXPECT_EQ(recorded("errors"), "The collection file 'velmora2.qhc' does not exist.\n");
}

class UrlCatcher : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl& url) { urls.push_back(url); }

public:
    std::vector<QUrl> urls;
};

TEST(UpdateCheck, OpensTheUpdatePageWithTheProgramsVersion)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    openUpdateCheckPage();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_TRUE(catcher.urls[0].toString().endsWith(QStringLiteral("/update-pc?version=2.2.3")))
        << catcher.urls[0].toString().toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Every page the program can ask for is in the help file the build made.
TEST(HelpCollection, HoldsEveryPageTheProgramAsksFor)
{
    const std::string listed = testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Qt/SharedUI", "help_files.py") + "' '" VELMORA_HELP_FILE "'");
    std::set<std::string> files;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);)
        files.insert(line);

    std::set<std::string> asked = {"topics/welcome.htm",         "topics/whats_new.htm",
                                   "topics/settings.htm",        "topics/metasurface.htm",
                                   "topics/doc_switch.htm",      "topics/midi_control.htm",
                                   "topics/export.htm",          "topics/time_signatures.htm",
                                   "topics/getting_started.htm", "topics/examples_guide.htm",
                                   "topics/contraption_ref/VST_Plugins.htm"};
    BuilderRegistry<SignalProcessor>& registry = Factory<SignalProcessor>::instance();
    ASSERT_GT(registry.builderCount(), 100);
    for (int32_t i = 0; i < registry.builderCount(); ++i)
        asked.insert("topics/contraption_ref/" +
                     helpTopicForContraptionClass(registry.builderAt(i)->constructor->shortName()) + ".htm");
    for (const std::string& page : asked)
        EXPECT_TRUE(files.count(page) == 1) << page;
}

} // namespace

#include "HelpTest.moc"
