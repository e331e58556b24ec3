#pragma once

#include "Portable/Application/VLParseMessage.h"

#include <QtWidgets/QDialog>

#include <memory>

class QTableWidget;

namespace Ui {
class DocumentParseMessagesDialog;
}

// After a load, one row per contraption type the document names but the
// program cannot build (mostly plug-ins that are not installed), with the
// number of times the document uses it, in the order the types first occur.
// Types equal before a "?" share a row. Other parse messages are not shown.
// GUI thread.
class DocumentParseMessagesDialog : public QDialog
{
    Q_OBJECT

public:
    DocumentParseMessagesDialog(QWidget* parent, const VLParseMessageList& messages);
    ~DocumentParseMessagesDialog() override;

    QTableWidget* table() const;

public slots:
    // The help page on plug-ins, the likely missing contraptions.
    void helpButtonClicked();

protected:
    // The counts' column keeps the width of its widest text; the names take
    // the rest, so that the two fill the table without a horizontal scroll
    // bar.
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::DocumentParseMessagesDialog> ui_;
};

// Runs the dialog (through the document dialog runner) under the arrow
// cursor, even when a wait cursor was set for the load.
void showDocumentParseMessages(QWidget* parent, const VLParseMessageList& messages);
