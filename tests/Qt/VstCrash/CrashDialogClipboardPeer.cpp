// The crash dialog on a real X server, for the test that reads what its copy
// button put on the system clipboard with xclip.
//
//   crash_dialog_clipboard_peer FILE   shows the module form of the dialog,
//       selects part of the report, presses the copy button, writes the
//       report to FILE, prints "copied" and "selection 0" or "selection 1",
//       and serves the clipboard until it is terminated (at most 20 s).

#include "Qt/VstCrash/VstCrashDialogs.h"
#include "Qt/VstCrash/VstCrashInformationDialog.h"
#include "VST/VstCrashNotification.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QApplication application(argc, argv);
    std::snprintf(vstModuleCrashTypeName, sizeof vstModuleCrashTypeName, "%s", "PeerPlugin");
    messageHandlerCrashRecord.setFileName("/usr/lib/vst/peer-plugin.so");
    VstFaultRecord fault;
    fault.code = 0xC0000005;
    messageHandlerCrashRecord.setMessageHandlerFault(fault);
    int status = 1;
    setVstCrashDialogRunner([&](VstCrashInformationDialog& dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return;
        QTextCursor part(dialog.crashInformationTextEdit->document());
        part.setPosition(2);
        part.setPosition(9, QTextCursor::KeepAnchor);
        dialog.crashInformationTextEdit->setTextCursor(part);
        QTest::mouseClick(dialog.copyCrashInformationToClipboardButton, Qt::LeftButton);
        std::ofstream(argv[1], std::ios::binary) << dialog.crashInformationTextEdit->toPlainText().toStdString();
        std::printf("copied\nselection %d\n", dialog.crashInformationTextEdit->textCursor().hasSelection() ? 1 : 0);
        std::fflush(stdout);
        QTimer::singleShot(20000, &dialog, &QDialog::accept);
        status = dialog.exec() == QDialog::Accepted ? 0 : 1;
    });
    showVstModuleCrashDialog();
    return status;
}
