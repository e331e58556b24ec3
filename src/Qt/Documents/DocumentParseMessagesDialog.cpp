/*
 * Tells the user what a load could not take over from the document. The constructor goes through
 * the messages once, counting unknown types in the table and gathering the other texts. Those go
 * to showOtherMessages after the loop, because it needs the final row count to decide whether the
 * table stays visible. Column widths wait for showEvent, when the layout has given the table its
 * size.
 */
#include "Qt/Documents/DocumentParseMessagesDialog.h"

#include "Portable/Application/ContraptionNaming.h"
#include "Qt/Documents/DocumentDialogRunner.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "ui_DocumentParseMessagesDialog.h"

#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>

DocumentParseMessagesDialog::DocumentParseMessagesDialog(QWidget* parent, const VLParseMessageList& messages)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::DocumentParseMessagesDialog>())
{
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    ui_->setupUi(this);

    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this);
    if (!icon.isNull()) {
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        ui_->iconLabel->setPixmap(icon.pixmap(size, size));
    }
    // The size hint depends on the pixmap, so this has to follow setPixmap; otherwise the label
    // would be fixed at a size that ignores the icon.
    ui_->iconLabel->setFixedSize(ui_->iconLabel->sizeHint());

    if (QPushButton* help = ui_->buttonBox->button(QDialogButtonBox::Help))
        connect(help, &QPushButton::clicked, this, &DocumentParseMessagesDialog::helpButtonClicked);

    QTableWidget* table = ui_->tableWidget;
    table->verticalHeader()->hide();
    table->setRowCount(0);
    QStringList others;
    for (const auto& message : messages) {
        // The cast gives null for a message of another class and for an empty pointer alike, hence
        // the second test before text() is called.
        const auto* unknown = dynamic_cast<const VLUnknownContraptionTypeParseMessage*>(message.get());
        if (unknown == nullptr) {
            if (message)
                others << QString::fromStdString(message->text());
            continue;
        }
        // For example, "Reverb?a", "Delay" and "Reverb?b" end up as two rows: Reverb with 2 and
        // Delay with 1.
        const std::string type = textBeforeQuestionMark(unknown->className());
        const QString name = QString::fromStdString(type);
        bool counted = false;
        for (int row = 0; row < table->rowCount() && !counted; ++row) {
            QTableWidgetItem* nameItem = table->item(row, 0);
            if (nameItem == nullptr || nameItem->text() != name)
                continue;
            // The table itself is the tally, with the count kept as text. Both cells of a row are
            // set together below, so a row with a name has a count.
            QTableWidgetItem* countItem = table->item(row, 1);
            countItem->setText(QString::number(countItem->text().toInt() + 1));
            counted = true;
        }
        if (counted)
            continue;
        const int row = table->rowCount();
        // Sorting must stay off while rows are added, as setItem could otherwise move the row
        // before its second cell is set. The table owns the items.
        table->setRowCount(row + 1);
        table->setItem(row, 0, new QTableWidgetItem(name));
        table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("1")));
    }
    if (!others.isEmpty())
        showOtherMessages(others);
}

void DocumentParseMessagesDialog::showOtherMessages(const QStringList& texts)
{
    // Below the table, above the buttons; as plain text, since the names in
    // them come from the file.
    otherMessages_ = new QPlainTextEdit(this);
    otherMessages_->setObjectName(QStringLiteral("otherMessagesEdit"));
    otherMessages_->setReadOnly(true);
    otherMessages_->setPlainText(texts.join(u'\n'));
    auto* grid = static_cast<QGridLayout*>(layout());
    // The buttons move down to row 3 so that the list can take row 2. removeWidget only takes them
    // out of the layout; the widget and its connections live on.
    grid->removeWidget(ui_->buttonBox);
    grid->addWidget(otherMessages_, 2, 1);
    grid->addWidget(ui_->buttonBox, 3, 1);
    if (ui_->tableWidget->rowCount() > 0)
        return;
    // No contraption is missing: the explanation of missing plug-ins would
    // send the user after the wrong problem.
    ui_->tableWidget->hide();
    ui_->messageLabel->setText(QStringLiteral(
        "The document could not be opened successfully because of the problems listed below. The available "
        "portions of the document will be loaded into a new untitled document."));
}

// Defined here, where the Ui class is complete, because the unique_ptr needs the full type to
// delete it.
DocumentParseMessagesDialog::~DocumentParseMessagesDialog() = default;

QTableWidget* DocumentParseMessagesDialog::table() const
{
    return ui_->tableWidget;
}

void DocumentParseMessagesDialog::helpButtonClicked()
{
    displayHelpTopic("topics/contraption_ref/VST_Plugins.htm");
}

void DocumentParseMessagesDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QTableWidget* table = ui_->tableWidget;
    const QFontMetrics metrics(table->font());
    // Two sample texts set the width: a padded heading and a seven-digit count. The wider one in
    // the table's font wins.
    const int countWidth = std::max(metrics.horizontalAdvance(QStringLiteral("www Times Used www")),
                                    metrics.horizontalAdvance(QStringLiteral(" 0909090 ")));
    int available = table->contentsRect().width();
    const QScrollBar* bar = table->verticalScrollBar();
    // A scroll range that isn't empty means the vertical bar takes up room. With 400 pixels, a bar
    // of 16 and a count column of 130, the names get 254.
    if (bar->minimum() < bar->maximum())
        available -= bar->width();
    table->setColumnWidth(0, available - countWidth);
    table->setColumnWidth(1, countWidth);
}

void showDocumentParseMessages(QWidget* parent, const VLParseMessageList& messages)
{
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    {
        // The inner scope destroys the dialog before the previous cursor comes back.
        DocumentParseMessagesDialog dialog(parent, messages);
        runDocumentDialog(dialog);
    }
    QApplication::restoreOverrideCursor();
}
