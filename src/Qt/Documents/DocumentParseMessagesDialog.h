#pragma once

#include "Portable/Application/VLParseMessage.h"

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <memory>

class QPlainTextEdit;
class QTableWidget;

namespace Ui {
class DocumentParseMessagesDialog;
}

// After a load, one row per contraption type the document names but the
// program cannot build (mostly plug-ins that are not installed), with the
// number of times the document uses it, in the order the types first occur.
// Types equal before a "?" share a row. The other messages (connections the
// read dropped, an element that is not a patch) are listed below the table in
// their own words, one a line, so that the user learns what the document as
// loaded no longer holds; without any unknown type the table is hidden and
// the explanation names those problems instead. GUI thread.
class DocumentParseMessagesDialog : public QDialog
{
    Q_OBJECT

public:
    DocumentParseMessagesDialog(QWidget* parent, const VLParseMessageList& messages);
    ~DocumentParseMessagesDialog() override;

    QTableWidget* table() const;
    // The list of the other messages; null when there are none.
    QPlainTextEdit* otherMessages() const { return otherMessages_; }

public slots:
    // The help page on plug-ins, the likely missing contraptions.
    void helpButtonClicked();

protected:
    // The counts' column keeps the width of its widest text; the names take
    // the rest, so that the two fill the table without a horizontal scroll
    // bar.
    void showEvent(QShowEvent* event) override;

private:
    void showOtherMessages(const QStringList& texts);

    std::unique_ptr<Ui::DocumentParseMessagesDialog> ui_;
    QPlainTextEdit* otherMessages_ = nullptr;
};

// Runs the dialog (through the document dialog runner) under the arrow
// cursor, even when a wait cursor was set for the load.
void showDocumentParseMessages(QWidget* parent, const VLParseMessageList& messages);
