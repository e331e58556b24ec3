#pragma once

#include <QtCore/QString>

#include <functional>

class VstCrashInformationDialog;
class VstSP;

// The two ways the crash dialog is shown. Both build a fresh dialog, fill it
// and hand it to the runner, which by default runs it modally; tests install
// a runner that looks at the dialog and returns. GUI thread.
using VstCrashDialogRunner = std::function<void(VstCrashInformationDialog& dialog)>;
// An empty runner puts the modal run back.
void setVstCrashDialogRunner(VstCrashDialogRunner runner);

// The message of the instance form: names the instance as it is named in
// the patch now.
QString vstCrashMessageText(const QString& instanceName);
// The message of the module form; a non-empty copyPath adds where the
// emergency copy of the document went.
QString vstModuleCrashMessageText(const QString& typeName, const QString& copyPath = QString());

// The dialog of one crashed instance, with the report of its crash record.
void showVstCrashInformationDialog(VstSP& instance);
// The dialog of the last fault outside the guarded calls
// (messageHandlerCrashRecord, vstModuleCrashTypeName).
void showVstModuleCrashDialog();
// The module form from a report file that the crashed program wrote for
// "--show-crash-report" (see isVstModuleCrashReportFile); answers the exit
// code of that process, 1 when the file cannot be read.
int showVstModuleCrashReportFile(const QString& path);
