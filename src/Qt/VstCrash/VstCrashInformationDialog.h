#pragma once

#include "ui_VstCrashInformationDialog.h"

#include <QtWidgets/QDialog>

// The dialog that tells the user a plug-in crashed: a warning icon, a message
// naming the plug-in, the crash report in a read-only box, and a button that
// copies the whole report to the clipboard. Made without a parent, modal for
// the whole application, with a title bar and a close button only.
class VstCrashInformationDialog : public QDialog, public Ui_VstCrashInformationDialog
{
    Q_OBJECT

public:
    VstCrashInformationDialog();

public slots:
    // Copies the whole report, whatever the user selected, and leaves no
    // selection.
    void copyCrashInformationToClipboard();
};
