/*
 * Fills the generated form with the style's warning icon and connects the button that copies the
 * report.
 */
#include "Qt/VstCrash/VstCrashInformationDialog.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QTextCursor>
#include <QtWidgets/QStyle>

VstCrashInformationDialog::VstCrashInformationDialog()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint)
{
    // Creates iconLabel, the text box and the button, so it has to run before anything below
    // touches them.
    setupUi(this);
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    QStyle* const currentStyle = style();
    const QIcon icon = currentStyle->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this);
    if (!icon.isNull()) {
        const int size = currentStyle->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        iconLabel->setPixmap(icon.pixmap(size, size));
    }
    // The size hint follows the pixmap, so the label is fixed only after the icon is set.
    iconLabel->setFixedSize(iconLabel->sizeHint());
    connect(copyCrashInformationToClipboardButton, &QPushButton::clicked, this,
            &VstCrashInformationDialog::copyCrashInformationToClipboard);
}

void VstCrashInformationDialog::copyCrashInformationToClipboard()
{
    crashInformationTextEdit->selectAll();
    crashInformationTextEdit->copy();
    // A new cursor on the document has no selection, which drops the one selectAll made.
    crashInformationTextEdit->setTextCursor(QTextCursor(crashInformationTextEdit->document()));
}
