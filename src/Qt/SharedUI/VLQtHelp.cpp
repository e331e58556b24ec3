/*
 * Shows help pages in a separate viewer process and opens the update page in the browser.
 * displayContraptionHelp turns a class name into a page path for displayHelpTopic, which starts
 * the viewer if it is not running and then writes a command to its standard input. The process
 * object is kept between requests, so an open viewer is reused and a closed one is started again.
 */
#include "Qt/SharedUI/VLQtHelp.h"

#include "Portable/Application/ContraptionHelpTopics.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Foundation/ProductLinks.h"
#include "Qt/VLMessageBox.h"
#include "Win32/Win32FileSystem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>

#include <string>

namespace {

QString& viewerOverride()
{
    static QString program;
    return program;
}

// Lives as long as the application object, its parent.
QProcess* helpProcess()
{
    // Made on the first request, which must come while the application object exists: it is the
    // parent and supplies the folder below.
    static QProcess* process = nullptr;
    if (process == nullptr) {
        process = new QProcess(QCoreApplication::instance());
        // The collection file is passed to the viewer by bare name, so it is looked up in this
        // folder.
        process->setWorkingDirectory(QDir(QCoreApplication::applicationDirPath()).absolutePath());
        // The viewer reports what it cannot open (a missing help collection)
        // on its own output; nothing here reads that, so it goes where the
        // program's own messages go instead of piling up unseen.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    return process;
}

} // namespace

QString helpViewerProgram()
{
    // A program set by hand is returned as it is, without a test that it exists.
    if (!viewerOverride().isEmpty())
        return viewerOverride();
    const PortableFilePath executable = executablePath();
    if (!executable.isEmpty()) {
        const QString beside =
            QFileInfo(QString::fromLocal8Bit(executable.toNativePath())).dir().filePath(QStringLiteral("assistant"));
        // Also false for a missing file, which leads on to the toolkit's folder.
        if (QFileInfo(beside).isExecutable())
            return QDir::toNativeSeparators(beside);
    }
    // Not checked here: if nothing can be run there, displayHelpTopic finds out when the start
    // fails.
    return QDir::toNativeSeparators(
        QDir(QLibraryInfo::path(QLibraryInfo::BinariesPath)).filePath(QStringLiteral("assistant")));
}

void setHelpViewerProgram(const QString& program)
{
    viewerOverride() = program;
}

void displayHelpTopic(const char* page)
{
    QProcess* process = helpProcess();
    if (process->state() != QProcess::Running) {
        const QString program = helpViewerProgram();
        process->start(program,
                       {QStringLiteral("-enableRemoteControl"), QStringLiteral("-collectionFile"),
                        QStringLiteral("velmora2.qhc")},
                       QIODevice::ReadWrite);
        // Blocks the GUI thread until the viewer runs, or for 30 s at most, so that the command
        // below is written to a started process.
        if (!process->waitForStarted(30000)) {
            VLMessageBox::critical(nullptr,
                                   QCoreApplication::translate("VLQtHelp",
                                                               "Could not start help file viewer from %1.")
                                       .arg(program));
            return;
        }
    }
    // The semicolon separates two commands, show the page and select it in the contents; the line
    // end completes the input line for the viewer.
    const QByteArray command = QByteArray("setSource qthelp://") + helpNamespace + "/doc/" + page + ";syncContents;\n";
    process->write(command);
}

void displayContraptionHelp(const char* className)
{
    const std::string page = "topics/contraption_ref/" + helpTopicForContraptionClass(className) + ".htm";
    displayHelpTopic(page.c_str());
}

QString updateCheckUrl()
{
    // Both values go into one arg call, so a percent sign inside the first cannot be taken for a
    // marker of the second.
    return QStringLiteral("https://%1/update-pc?version=%2")
        .arg(QString::fromLatin1(velmora::productUpdateHost), QString::fromLatin1(velmora::productVersion));
}

void openUpdateCheckPage()
{
    // Override cursors stack, so this needs exactly one matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QDesktopServices::openUrl(QUrl(updateCheckUrl()));
    QApplication::restoreOverrideCursor();
}
