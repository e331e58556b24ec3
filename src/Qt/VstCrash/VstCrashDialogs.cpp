/*
 * Builds the message and report of a crash and shows them in a dialog. The crash comes from a live
 * instance's record, from the record of the last module fault, or from a report file that the
 * crashed process wrote. All three paths meet in run, which fills a new dialog and passes it to
 * the installed runner or, with none installed, runs it modally.
 */
#include "Qt/VstCrash/VstCrashDialogs.h"

#include "Qt/VstCrash/VstCrashGuard.h"
#include "Qt/VstCrash/VstCrashInformationDialog.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/VstCrashNotification.h"
#include "VST/VstCrashReport.h"
#include "VST/VstSP.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

VstCrashDialogRunner& runner()
{
    static VstCrashDialogRunner installed;
    return installed;
}

const char* const adviceText = "You may wish to save this document under a different name and restart Velmora.";
const char* const detailsText =
    "Further details of the crash are provided below. Please inform the plugin's developer of the problem.";

QString reportText(const VstCrashRecord& record)
{
    std::ostringstream stream;
    vstCrashReportText(record, stream);
    return QString::fromLocal8Bit(stream.str());
}

void run(const QString& message, const QString& report)
{
    VstCrashInformationDialog dialog;
    dialog.messageLabel->setText(message);
    dialog.crashInformationTextEdit->setPlainText(report);
    if (runner())
        runner()(dialog);
    else
        dialog.exec();
}

} // namespace

void setVstCrashDialogRunner(VstCrashDialogRunner newRunner)
{
    runner() = std::move(newRunner);
}

QString vstCrashMessageText(const QString& instanceName)
{
    return QStringLiteral("The VST plugin ") + instanceName + QStringLiteral(" crashed and has been disabled.\n") +
           QString::fromLatin1(adviceText) + QStringLiteral("\n\n") + QString::fromLatin1(detailsText);
}

QString vstModuleCrashMessageText(const QString& typeName, const QString& copyPath)
{
    QString text = QStringLiteral("One or more VST plugins of type ") + typeName +
                   QStringLiteral(" crashed and have been disabled.\n");
    // Empty when no copy was saved, and then the sentence is left out.
    if (!copyPath.isEmpty())
        text += QStringLiteral("A copy of the document was saved as ") + copyPath + QStringLiteral(".\n");
    return text + QString::fromLatin1(adviceText) + QStringLiteral("\n\n") + QString::fromLatin1(detailsText);
}

void showVstCrashInformationDialog(VstSP& instance)
{
    run(vstCrashMessageText(QString::fromLocal8Bit(instance.name())), reportText(instance.plugin().crashRecord()));
}

void showVstModuleCrashDialog()
{
    run(vstModuleCrashMessageText(QString::fromLocal8Bit(vstModuleCrashTypeName)),
        reportText(messageHandlerCrashRecord));
}

int showVstModuleCrashReportFile(const QString& path)
{
    std::ifstream file(path.toLocal8Bit().toStdString(), std::ios::binary);
    std::string marker;
    std::string typeName;
    std::string copyPath;
    // The first three lines are the marker, the type name and the copy path. An empty third line
    // still reads successfully because its newline is there, so a crash without a saved copy is
    // shown; a missing line or another marker returns 1 before a dialog is made.
    if (!std::getline(file, marker) || marker != vstModuleCrashReportMarker || !std::getline(file, typeName) ||
        !std::getline(file, copyPath))
        return 1;
    std::ostringstream rest;
    // With nothing left to read this sets only the fail state of rest, and the dialog still opens
    // with an empty report.
    rest << file.rdbuf();
    run(vstModuleCrashMessageText(QString::fromLocal8Bit(typeName), QString::fromLocal8Bit(copyPath)),
        QString::fromLocal8Bit(rest.str()));
    return 0;
}
