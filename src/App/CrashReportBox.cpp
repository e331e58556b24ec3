/*
 * Both functions show a crash report under a QApplication of their own, so neither may run while
 * another one exists.
 */
#include "App/CrashReportBox.h"

#include "Qt/VLMessageBox.h"
#include "Qt/VstCrash/VstCrashDialogs.h"

#include <QtCore/QFile>
#include <QtWidgets/QApplication>

int showCrashReportBox(int argc, char** argv, const char* reportFile)
{
    QFile file(QString::fromLocal8Bit(reportFile));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // A report is one line; a file grown by something else is cut.
    const QString report = QString::fromLocal8Bit(file.read(64 * 1024)).trimmed();
    // Built after the read, so an unreadable file returns 1 without starting the GUI.
    QApplication application(argc, argv);
    VLMessageBox::critical(nullptr, report);
    return 0;
}

int showPluginFaultReport(int argc, char** argv, const char* reportFile)
{
    // Must outlive the dialog below, since widgets need a live application object.
    QApplication application(argc, argv);
    return showVstModuleCrashReportFile(QString::fromLocal8Bit(reportFile));
}
