#pragma once

// A stand-in help viewer for one test: a shell script that takes the first
// command the program sends on its standard input, writes it to a file and
// exits. The program starts it through its ordinary viewer start, so a test
// sees the very line a real viewer would be given.

#include "Qt/SharedUI/VLQtHelp.h"
#include "Support/ScratchFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtTest/QTest>

#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

class HelpViewerRecorder
{
public:
    HelpViewerRecorder() : files_("help-viewer"), input_(files_.file("viewer-input"))
    {
        const std::string viewer = files_.file("viewer");
        std::ofstream(viewer) << "#!/bin/sh\nIFS= read -r line; printf '%s\\n' \"$line\" > '" << input_ << "'\n";
        QFile::setPermissions(QString::fromStdString(viewer),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setHelpViewerProgram(QString::fromStdString(viewer));
    }
    // Waits for the viewer to be gone, so that the next test's request
    // starts a viewer of its own rather than writing to this one.
    ~HelpViewerRecorder()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                for (const QProcess* process : QCoreApplication::instance()->findChildren<QProcess*>())
                    if (process->state() != QProcess::NotRunning)
                        return false;
                return true;
            },
            10000))
            << "the stand-in help viewer did not exit";
        setHelpViewerProgram(QString());
    }
    HelpViewerRecorder(const HelpViewerRecorder&) = delete;
    HelpViewerRecorder& operator=(const HelpViewerRecorder&) = delete;

    // The line the viewer was sent, with its line end, once it has arrived
    // (waiting up to 10 s for it); empty when none came.
    std::string command() const
    {
        // A line that never comes shows in the caller's comparison.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                const std::string text = recorded();
                return !text.empty() && text.back() == '\n';
            },
            10000));
        return recorded();
    }

private:
    std::string recorded() const
    {
        std::ifstream in(input_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ScratchFolder files_;
    std::string input_;
};

} // namespace testsupport
