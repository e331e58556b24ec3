/*
 * Shows a table whose text is shortened by a per-column delegate and whose cells can carry real
 * widgets, kept only for the rows in view. Columns are set up with setColumnDisplayMode once a
 * model is present and before any row has widgets. Scrolling, resizing, inserting and removing
 * rows then lead to synchroniseVisibleRows, which moves widgets from rows leaving the view to rows
 * entering it, creates what is lacking and deletes the rest. The columns share one half-open range
 * of allocated rows, while each keeps its widgets in a flat array indexed by row *
 * perRowWidgetCount_ + position.
 */
#include "Qt/SharedUI/VLItemsAndWidgetsTableView.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Qt/SharedUI/LocalFileUrls.h"
#include "Qt/VLQtElision.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

bool hasDecoration(const QModelIndex& index)
{
    const QVariant decoration = index.data(Qt::DecorationRole);
    return decoration.isValid() && !decoration.isNull();
}

// Half-open: {3, 6} holds rows 3, 4 and 5, and a default one is empty. synchroniseVisibleRows
// takes rows from the front by advancing begin, so what remains is what nobody took.
struct RowRange
{
    int begin = 0;
    int end = 0;
    bool empty() const { return begin >= end; }
};

} // namespace

// ---- delegate ---------------------------------------------------------------------------

VLItemsAndWidgetsTableViewItemDelegate::VLItemsAndWidgetsTableViewItemDelegate(VLItemsAndWidgetsTableView* view,
                                                                               int column)
    : QStyledItemDelegate(view), view_(view), column_(column)
{
}

// The base paint reaches displayText through initStyleOption, but displayText is given only a
// value and a locale. The option and index are therefore parked in members for the length of the
// call, and painting_ tells displayText that they are valid.
void VLItemsAndWidgetsTableViewItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const
{
    paintOption_ = option;
    paintIndex_ = index;
    painting_ = true;
    QStyledItemDelegate::paint(painter, option, index);
    painting_ = false;
    paintOption_ = QStyleOptionViewItem();
    paintIndex_ = QModelIndex();
}

QString VLItemsAndWidgetsTableViewItemDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    const QString text = QStyledItemDelegate::displayText(value, locale);
    // Outside a paint no cell width is known, so callers such as the size hint get the full text.
    if (!painting_)
        return text;
    const int width = availableTextWidth(paintOption_, hasDecoration(paintIndex_));
    const int flags = view_->columnInfo(column_).flags_;
    QString shown;
    if (flags & VLItemsAndWidgetsTableView::FilePathText) {
        const PortableFilePath path(text.toLocal8Bit().toStdString(), PortableFilePath::NATIVE_PATH);
        shown = (flags & VLItemsAndWidgetsTableView::FileNameOnly)
                    ? elideFileName(path, paintOption_.font, width)
                    : elidePath(path, paintOption_.font, width);
    } else {
        shown = elideText(width, text, paintOption_.font);
    }
    // The elision doubles every ampersand for menus and buttons, which take
    // one as a mnemonic; an item view draws its text as it is.
    return unescapeAmpersands(shown);
}

// Gives the pixels left for text once margins, icon and the column's fixed part are taken off;
// displayText and isTextElided both use it, so the tool tip follows the same limit as the drawing.
// With a cell 200 wide, m = 2, a 16 pixel icon and no fixed part, the icon takes 16 + 4 + 2 = 22
// and the result is 200 - 9 - 22 = 169.
int VLItemsAndWidgetsTableViewItemDelegate::availableTextWidth(const QStyleOptionViewItem& option,
                                                               bool decorated) const
{
    const QStyle* style = view_->style();
    const int m = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, view_);
    const int decoration = decorated ? option.decorationSize.width() + 2 * m + 2 : 0;
    return option.rect.width() - 3 * (m + 1) - decoration - view_->fixedColumnWidth(column_);
}

// No paint is running here, so the cell rectangle and style option are built afresh. The text
// passed in is measured in full with the view's font, not in its shortened form.
bool VLItemsAndWidgetsTableViewItemDelegate::isTextElided(const QModelIndex& index, const QString& text) const
{
    QStyleOptionViewItem option;
    option.rect = view_->visualRect(index);
    initStyleOption(&option, index);
    return view_->fontMetrics().horizontalAdvance(text) > availableTextWidth(option, hasDecoration(index));
}

bool VLItemsAndWidgetsTableViewItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                                       const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Only the full text of a shortened item: the model's own tool tips
    // would hide what the elision left out.
    const QVariant display = index.data(Qt::DisplayRole);
    const QString text = display.toString();
    if (!text.isEmpty() && isTextElided(index, text) && display.canConvert<QString>())
        QToolTip::showText(event->globalPos(), plainToolTip(text), view);
    else
        QToolTip::hideText();
    // The event counts as handled even when no tip is shown, and a tip left from another cell has
    // been hidden by then.
    return true;
}

void VLItemsAndWidgetsTableViewItemDelegate::initStyleOption(QStyleOptionViewItem* option,
                                                             const QModelIndex& index) const
{
    // The base call comes first because it puts the model's foreground colour into the same
    // palette entry; the grey set below must win over it.
    QStyledItemDelegate::initStyleOption(option, index);
    // Empty slots (not draggable) are painted greyed.
    if (index.model() && !(index.model()->flags(index) & Qt::ItemIsDragEnabled))
        option->palette.setBrush(QPalette::Text, view_->palette().brush(QPalette::Disabled, QPalette::WindowText));
}

bool VLItemsAndWidgetsTableViewItemDelegate::eventFilter(QObject* object, QEvent* event)
{
    // Return belongs to the open editor, not to a dialog's default button.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
        // Accepting the override makes Qt deliver Return as an ordinary key press to the editor
        // instead of trying it as a shortcut.
        event->accept();
        return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// ---- view -------------------------------------------------------------------------------

VLItemsAndWidgetsTableView::VLItemsAndWidgetsTableView(QWidget* parent) : QTableView(parent)
{
    // Fixed sections keep the user from dragging sizes: row heights come from rowHeight(), and the
    // row widgets are laid out to match.
    horizontalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setHighlightSections(false);
    // The delegate has already shortened the text to fit, so Qt must not elide it a second time.
    setTextElideMode(Qt::ElideNone);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &VLItemsAndWidgetsTableView::synchroniseVisibleRows);
    setDefaultDropAction(Qt::MoveAction);
}

VLItemsAndWidgetsTableView::~VLItemsAndWidgetsTableView()
{
    // Only the column records are freed here; the delegates have this view as their QObject parent
    // and go with it.
    for (ColumnInfo* info : columnInfos_)
        delete info;
}

void VLItemsAndWidgetsTableView::setModel(QAbstractItemModel* newModel)
{
    // Without this the old model, if it lives on, would keep driving this view. It also keeps the
    // connections single when the same model is set again.
    if (QAbstractItemModel* old = model()) {
        disconnect(old, &QAbstractItemModel::layoutChanged, this, &VLItemsAndWidgetsTableView::modelLayoutChanged);
        disconnect(old, &QAbstractItemModel::rowsInserted, this, &VLItemsAndWidgetsTableView::modelRowsInserted);
        disconnect(old, &QAbstractItemModel::rowsRemoved, this, &VLItemsAndWidgetsTableView::modelRowsRemoved);
    }
    QTableView::setModel(newModel);
    if (newModel) {
        // Connected after the base class has set the model, so that on a signal the headers,
        // connected earlier, already know the new rows when the slots here set heights and ask for
        // cell positions.
        connect(newModel, &QAbstractItemModel::layoutChanged, this, &VLItemsAndWidgetsTableView::modelLayoutChanged);
        connect(newModel, &QAbstractItemModel::rowsInserted, this, &VLItemsAndWidgetsTableView::modelRowsInserted);
        connect(newModel, &QAbstractItemModel::rowsRemoved, this, &VLItemsAndWidgetsTableView::modelRowsRemoved);
    }
}

// Needs a model, since without one columnCount() is 0 and the first assertion fails. No row may
// have widgets yet: the column's record is replaced, and the pointers in the old one would be
// lost.
void VLItemsAndWidgetsTableView::setColumnDisplayMode(int column, int displayMode, int perRowWidgetCount, int flags)
{
    VL_ASSERT_MSG(column < columnCount(), "column < columnCount()");
    VL_ASSERT_MSG(beginAllocatedRows_ == endAllocatedRows_, "beginAllocatedRows_ == endAllocatedRows_");

    // Columns never configured stay null, which is why the loops over columnInfos_ test each entry
    // before using it.
    columnInfos_.resize(static_cast<size_t>(columnCount()), nullptr);
    delete columnInfos_[column];
    auto* info = new ColumnInfo;
    columnInfos_[column] = info;
    info->displayMode_ = displayMode;
    info->perRowWidgetCount_ = perRowWidgetCount;
    info->flags_ = flags;
    // One empty entry per widget, for example 10 rows with 3 widgets each give 30.
    // synchroniseVisibleRows fills them as rows come into view.
    info->widgets_.assign(static_cast<size_t>(rowCount() * perRowWidgetCount), nullptr);

    if (flags & StretchSection)
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);

    switch (displayMode) {
    case ItemList:
        info->delegate_ = new VLItemsAndWidgetsTableViewItemDelegate(this, column);
        setItemDelegateForColumn(column, info->delegate_);
        break;
    // The single widget is stretched over the whole cell, so exactly one per row makes sense.
    case CellWidget:
        VL_ASSERT_MSG(perRowWidgetCount == 1, "perRowWidgetCount == 1");
        break;
    default:
        VL_ASSERT_MSG(displayMode == Default, "displayMode == Default");
        VL_ASSERT_MSG(perRowWidgetCount == 0, "perRowWidgetCount == 0");
        break;
    }

    // The flag is given per column, but these settings belong to the whole view: one column asking
    // for drag and drop turns it on for the others and also forces single selection.
    if (flags & EnableDragAndDrop) {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropOverwriteMode(false);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDropIndicatorShown(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectItems);
    }
}

VLItemsAndWidgetsTableView::ColumnInfo& VLItemsAndWidgetsTableView::columnInfo(int column)
{
    // Goes through the const overload so that the checks stand in one place. Casting const away is
    // valid because this object is not const here.
    return const_cast<ColumnInfo&>(std::as_const(*this).columnInfo(column));
}

const VLItemsAndWidgetsTableView::ColumnInfo& VLItemsAndWidgetsTableView::columnInfo(int column) const
{
    VL_ASSERT_MSG(column < columnCount(), "column < columnCount()");
    VL_ASSERT_MSG(column < static_cast<int>(columnInfos_.size()) && columnInfos_[column] != 0,
                  "column < columnInfos_.size() && columnInfos_[column] != 0");
    return *columnInfos_[column];
}

// Returns the first widget of the row, or null when the row is outside the allocated range. The
// column must have been configured with at least one widget per row. With 3 per row, row 4 starts
// at entry 12.
QWidget* VLItemsAndWidgetsTableView::rowWidget(int column, int row) const
{
    const ColumnInfo& info = columnInfo(column);
    const int widgetIndex = 0;
    VL_ASSERT_MSG(widgetIndex < info.perRowWidgetCount_, "widgetIndex < info->perRowWidgetCount_");
    if (row < beginAllocatedRows_ || row >= endAllocatedRows_)
        return nullptr;
    const size_t entry = static_cast<size_t>(row * info.perRowWidgetCount_ + widgetIndex);
    return entry < info.widgets_.size() ? info.widgets_[entry] : nullptr;
}

// Finds the cell by the widget's centre, which lies clear of the borders shared with neighbouring
// cells. The widget must be a descendant of the viewport for mapTo to work.
QModelIndex VLItemsAndWidgetsTableView::indexOfWidget(QWidget* w) const
{
    VL_ASSERT_MSG(w != 0, "w != 0");
    return indexAt(w->mapTo(viewport(), w->rect().center()));
}

void VLItemsAndWidgetsTableView::selectItem(int row, int column)
{
    VL_ASSERT_MSG(column < static_cast<int>(columnInfos_.size()) && columnInfos_[column] &&
                      columnInfos_[column]->displayMode_ == ItemList,
                  "columnInfos_[column] && columnInfos_[column]->displayMode_ == ItemList");
    selectionModel()->setCurrentIndex(model()->index(row, column), QItemSelectionModel::ClearAndSelect);
}

void VLItemsAndWidgetsTableView::editRow(int row)
{
    edit(model()->index(row, 0));
}

bool VLItemsAndWidgetsTableView::isItemDragEnabled(int row, int column) const
{
    if (!model())
        return false;
    const QModelIndex index = model()->index(row, column);
    // A row or column out of range gives an invalid index and so false.
    return index.isValid() && (model()->flags(index) & Qt::ItemIsDragEnabled);
}

QRect VLItemsAndWidgetsTableView::cellRect(int row, int column) const
{
    return visualRect(model()->index(row, column));
}

void VLItemsAndWidgetsTableView::scrollToRow(int row, QAbstractItemView::ScrollHint hint)
{
    // Rows out of range, such as -1 for none, are ignored.
    if (row >= 0 && row < rowCount())
        scrollTo(model()->index(row, 0), hint);
}

int VLItemsAndWidgetsTableView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int VLItemsAndWidgetsTableView::columnCount() const
{
    return model() ? model()->columnCount(rootIndex()) : 0;
}

// Line height plus 4, but at least 20: a font height of 14 gives 20, one of 18 gives 22. The
// visible row count and the size limits rely on rows having this same height.
int VLItemsAndWidgetsTableView::rowHeight() const
{
    return std::max(fontMetrics().height() + 4, 20);
}

// Asks which cell lies near the top left corner, trying a second point when the first hits none.
// The last resort is the scroll bar value, which matches a row number only while the view scrolls
// by whole rows and may lie past the end of the table.
int VLItemsAndWidgetsTableView::firstVisibleRow() const
{
    QModelIndex index = indexAt(QPoint(5, 5));
    if (!index.isValid())
        index = indexAt(QPoint(8, 8));
    return index.isValid() ? index.row() : verticalScrollBar()->value();
}

// Despite the name this is the row after the last visible one. The division rounds up so that a
// partly shown row counts: with rows of 20, a height of 100 gives 119 / 20 = 5 and a height of 101
// gives 120 / 20 = 6. Starting at row 10, a count of 5 covers rows 10 to 14 and returns 15.
int VLItemsAndWidgetsTableView::lastVisibleRow() const
{
    const int h = rowHeight();
    const int visible = (contentsRect().height() - 1 + h) / h;
    return std::min(firstVisibleRow() + visible, rowCount());
}

// The minimum height covers the rows asked for, or fewer if the model has fewer; the maximum
// covers the full model. With rows = 8, 3 rows in the model and a row height of 20, the limits are
// 60 and 61 plus margins. They are computed once and do not follow later changes of the model.
void VLItemsAndWidgetsTableView::setSizeForRowCount(int rows)
{
    const QMargins margins = contentsMargins();
    int sections = 0;
    for (int c = 0; c < horizontalHeader()->count(); ++c)
        sections += horizontalHeader()->sectionSize(c);
    setMinimumWidth(sections + margins.left() + margins.right() + verticalScrollBar()->sizeHint().width() + 100);
    setMinimumHeight(std::min(rows, rowCount()) * rowHeight() + margins.top() + margins.bottom());
    setMaximumWidth(16777215);
    setMaximumHeight(rowCount() * rowHeight() + margins.top() + margins.bottom() + 1);
}

// Returns those dropped paths that are existing regular files with a listed extension, compared
// without regard to case and without the dot. URLs that yield no local path are skipped.
QList<QByteArray> VLItemsAndWidgetsTableView::acceptedDropFileNames(const QMimeData* mimeData,
                                                                    const QStringList& extensions)
{
    QList<QByteArray> paths;
    for (const QUrl& url : mimeData->urls()) {
        const QByteArray path = localFileUrlNativePath(url);
        if (path.isEmpty())
            continue;
        // The suffix is sought in the file name alone, so a dot in a directory does not count:
        // "/a.b/readme" has none, while "/a/x.tar.gz" has "gz".
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        const qsizetype dot = name.lastIndexOf('.');
        const QString suffix = dot < 0 ? QString() : QString::fromLocal8Bit(name.mid(dot + 1));
        // With an error code the file test returns false on failure instead of throwing.
        std::error_code error;
        if (extensions.contains(suffix, Qt::CaseInsensitive) &&
            std::filesystem::is_regular_file(path.toStdString(), error))
            paths.append(path);
    }
    return paths;
}

// Width to keep free of text in the column; availableTextWidth subtracts it. Nothing is reserved
// here.
int VLItemsAndWidgetsTableView::fixedColumnWidth(int) const
{
    return 0;
}

// Called by synchroniseVisibleRows for rows that have just come into view; nothing is done here.
void VLItemsAndWidgetsTableView::refreshRows(int, int) {}

// Calls updateRowWidgets again for rows firstRow up to, but not including, endRow. They must lie
// within the allocated range, because each is expected to have its widgets; an empty or reversed
// range does nothing.
void VLItemsAndWidgetsTableView::updateAllocatedRows(int firstRow, int endRow)
{
    for (size_t c = 0; c < columnInfos_.size(); ++c) {
        ColumnInfo* info = columnInfos_[c];
        if (!info || info->perRowWidgetCount_ == 0)
            continue;
        const int n = info->perRowWidgetCount_;
        for (int r = firstRow; r < endRow; ++r) {
            QWidget** rowWidgets = &info->widgets_[static_cast<size_t>(r * n)];
            VL_ASSERT_MSG(rowWidgets[0] != 0, "rowWidgets[0] != 0");
            updateRowWidgets(rowWidgets, n, r, static_cast<int>(c));
        }
    }
}

bool VLItemsAndWidgetsTableView::event(QEvent* event)
{
    // A palette change refills the row widgets, so that whatever updateRowWidgets takes from the
    // palette is set again.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        updateAllocatedRows(beginAllocatedRows_, endAllocatedRows_);
    return QTableView::event(event);
}

void VLItemsAndWidgetsTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // Heights are set before synchronising, which places widgets by the cell rectangles that
    // follow from them.
    const int h = rowHeight();
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, h);
    synchroniseVisibleRows();
}

void VLItemsAndWidgetsTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags from another widget of this application are refused. A drag from this view goes to the
    // base class, and one from outside, which has no source object, is judged by its files if the
    // model lists extensions.
    QObject* source = event->source();
    if (source && source != this) {
        event->ignore();
        return;
    }
    const QStringList extensions =
        model() ? model()->property("allowableDropFileExtensions").toStringList() : QStringList();
    if (source == this || !event->mimeData()->hasUrls() || extensions.isEmpty()) {
        QTableView::dragEnterEvent(event);
        return;
    }
    if (!acceptedDropFileNames(event->mimeData(), extensions).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void VLItemsAndWidgetsTableView::dragMoveEvent(QDragMoveEvent* event)
{
    QObject* source = event->source();
    if (source && source != this) {
        event->ignore();
        return;
    }
    // File drags from outside are accepted at any position without testing the names again, as
    // that is done on entry.
    if (source == this || !event->mimeData()->hasUrls())
        QTableView::dragMoveEvent(event);
    else
        event->acceptProposedAction();
    // Changes the action only if the base class accepted the position, so a refused spot stays
    // refused.
    if (event->isAccepted() && source == this)
        event->setDropAction((event->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
}

void VLItemsAndWidgetsTableView::dropEvent(QDropEvent* event)
{
    // The drop comes with the platform's own action for the keys held, in
    // which Alt asks for a link: the lists offer none, so it arrives as a
    // copy. A row dropped within the view moves unless Ctrl asks for a
    // copy, as while it was dragged over it, so that a move with Alt held
    // reaches the model as the overwriting move it stands for.
    if (event->source() == this)
        event->setDropAction((event->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
    QTableView::dropEvent(event);
}

void VLItemsAndWidgetsTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                             const QList<int>& roles)
{
    QTableView::dataChanged(topLeft, bottomRight, roles);
    for (int c = topLeft.column(); c <= bottomRight.column(); ++c) {
        if (c < 0 || c >= static_cast<int>(columnInfos_.size()))
            continue;
        ColumnInfo* info = columnInfos_[c];
        if (!info || info->perRowWidgetCount_ == 0)
            continue;
        const int n = info->perRowWidgetCount_;
        // Only rows with widgets need work. If rows 0 to 99 changed and 10 up to 15 are allocated,
        // the loop runs from 10 to 14; the minus one turns the exclusive end into the inclusive
        // form used by bottomRight.
        const int first = std::max(topLeft.row(), beginAllocatedRows_);
        const int last = std::min(bottomRight.row(), endAllocatedRows_ - 1);
        for (int r = first; r <= last; ++r) {
            QWidget** rowWidgets = &info->widgets_[static_cast<size_t>(r * n)];
            VL_ASSERT_MSG(rowWidgets[0] != 0, "rowWidgets[0] != 0");
            updateRowWidgets(rowWidgets, n, r, c);
        }
    }
}

// Widgets stay with their row numbers while the data under them may have moved, so they are
// refilled in place. The range is cut to the allocated rows because the visible range may already
// differ from it.
void VLItemsAndWidgetsTableView::modelLayoutChanged()
{
    updateAllocatedRows(std::max(firstVisibleRow(), beginAllocatedRows_),
                        std::min(lastVisibleRow(), endAllocatedRows_));
}

void VLItemsAndWidgetsTableView::modelRowsInserted(const QModelIndex&, int start, int end)
{
    // Inserted rows start with the header's default height, and the widget positions computed next
    // depend on the right one.
    const int h = rowHeight();
    for (int r = start; r <= end; ++r)
        setRowHeight(r, h);
    synchroniseVisibleRows();
}

void VLItemsAndWidgetsTableView::modelRowsRemoved(const QModelIndex&, int, int)
{
    synchroniseVisibleRows();
}

// Brings the widgets in line with the rows now in view. It works out which rows leave and enter,
// lets each column reuse widgets from leaving rows, deletes those not reused, and only then
// records the new range. Afterwards the rows in that range hold a full set of widgets in each
// widget column.
void VLItemsAndWidgetsTableView::synchroniseVisibleRows()
{
    // Right after rows were removed the scroll bar may still stand beyond
    // the last row: the visible range is then empty, at the end.
    const int newBegin = std::min(firstVisibleRow(), rowCount());
    const int newEnd = std::max(lastVisibleRow(), newBegin);
    const int oldBegin = beginAllocatedRows_;
    const int oldEnd = endAllocatedRows_;

    RowRange leavingTop, enteringTop, leavingBottom, enteringBottom;
    // An empty visible range counts as disjoint, so that every allocated row
    // gives its widgets up: none may stay on a row that was removed.
    if (newBegin < newEnd && oldEnd > newBegin && oldBegin < newEnd) {
        // If the view scrolls from rows [10, 20) to [13, 23), [10, 13) leaves at the top and [20,
        // 23) enters at the bottom. If it grows from [10, 15) to [8, 18), nothing leaves and both
        // [8, 10) and [15, 18) enter.
        if (oldBegin < newBegin)
            leavingTop = {oldBegin, newBegin};
        else if (oldBegin > newBegin)
            enteringTop = {newBegin, oldBegin};
        if (oldEnd > newEnd)
            leavingBottom = {newEnd, oldEnd};
        else if (oldEnd < newEnd)
            enteringBottom = {oldEnd, newEnd};
    } else {
        // Nothing overlaps, so the old range leaves as one piece and the new one enters as one.
        // The first run comes here too, with an empty old range.
        leavingTop = {oldBegin, oldEnd};
        enteringTop = {newBegin, newEnd};
    }

    const int h = rowHeight();
    const int rows = rowCount();
    std::vector<std::pair<ColumnInfo*, std::pair<RowRange, RowRange>>> leftOver;
    for (size_t c = 0; c < columnInfos_.size(); ++c) {
        ColumnInfo* info = columnInfos_[c];
        if (!info || info->perRowWidgetCount_ <= 0)
            continue;
        const int n = info->perRowWidgetCount_;
        const int column = static_cast<int>(c);
        // Only growth happens here. After a removal the old length is kept for now, since rows
        // past the new end may still hold widgets to reuse or delete.
        if (info->widgets_.size() < static_cast<size_t>(rows * n))
            info->widgets_.resize(static_cast<size_t>(rows * n), nullptr);
        // Each column consumes its own copy of the leaving rows, so reuse in one does not use up
        // rows for the next.
        RowRange top = leavingTop;
        RowRange bottom = leavingBottom;
        for (int r = newBegin; r < newEnd; ++r) {
            QWidget** rowWidgets = &info->widgets_[static_cast<size_t>(r * n)];
            bool created = false;
            // The first entry stands for the whole set: a row has all its widgets or none.
            if (!rowWidgets[0]) {
                int from = -1;
                // Takes the next leaving row, top range first. In the scroll from [10, 20) to [13,
                // 23), rows 20, 21 and 22 receive the widgets of 10, 11 and 12. Without recycling
                // the leaving ranges stay whole and are deleted below.
                if (!(info->flags_ & NoWidgetRecycling)) {
                    if (!top.empty())
                        from = top.begin++;
                    else if (!bottom.empty())
                        from = bottom.begin++;
                }
                if (from >= 0 && info->widgets_[static_cast<size_t>(from * n)]) {
                    QWidget** fromWidgets = &info->widgets_[static_cast<size_t>(from * n)];
                    for (int i = 0; i < n; ++i) {
                        rowWidgets[i] = fromWidgets[i];
                        // Clearing the source keeps a widget from belonging to two rows and from
                        // being deleted with the old one.
                        fromWidgets[i] = nullptr;
                    }
                    updateRowWidgets(rowWidgets, n, r, column);
                } else {
                    createRowWidgets(rowWidgets, n, viewport(), r, column, 10, h);
                    created = true;
                }
            }
            // Rows that kept their widgets are placed again as well, since scrolling or resizing
            // moves their cells.
            const QRect rect = cellRect(r, column);
            if (info->displayMode_ == ItemList) {
                // Widgets are packed against the right edge, last one first. In a cell from x = 0
                // with width 200, widgets 20 and 30 wide end up at 150 and 170.
                int x = rect.x() + rect.width();
                for (int i = n - 1; i >= 0; --i) {
                    x -= rowWidgets[i]->width();
                    const QPoint position(x, rect.top());
                    if (rowWidgets[i]->pos() != position)
                        rowWidgets[i]->move(position);
                }
            } else if (info->displayMode_ == CellWidget) {
                rowWidgets[0]->setGeometry(rect);
            }
            // New widgets are shown only once they are in place, so they do not appear elsewhere
            // first.
            if (created) {
                for (int i = 0; i < n; ++i)
                    rowWidgets[i]->show();
            }
        }
        leftOver.push_back({info, {top, bottom}});
    }

    for (auto& [info, ranges] : leftOver) {
        const int n = info->perRowWidgetCount_;
        for (const RowRange& range : {ranges.first, ranges.second}) {
            for (int r = range.begin; r < range.end; ++r) {
                for (int i = 0; i < n; ++i) {
                    const size_t entry = static_cast<size_t>(r * n + i);
                    if (entry < info->widgets_.size() && info->widgets_[entry]) {
                        // Deletion waits for the event loop, so a widget whose own handler led
                        // here is not destroyed while that handler is running.
                        info->widgets_[entry]->deleteLater();
                        info->widgets_[entry] = nullptr;
                    }
                }
            }
        }
    }

    // Until this point rowWidget still answers by the old range, even to updateRowWidgets called
    // above.
    beginAllocatedRows_ = newBegin;
    endAllocatedRows_ = newEnd;

    // Trimming must follow the deletions, or pointers to widgets of removed rows would be dropped
    // with the widgets still alive. Going from 10 rows to 7 with 2 widgets each cuts 20 entries to
    // 14.
    for (ColumnInfo* info : columnInfos_) {
        if (!info || info->perRowWidgetCount_ <= 0)
            continue;
        const size_t size = static_cast<size_t>(rows * info->perRowWidgetCount_);
        if (info->widgets_.size() > size) {
            VL_ASSERT_MSG(endAllocatedRows_ <= rowCount(), "endAllocatedRows_ <= rowCount()");
            info->widgets_.resize(size);
        }
    }

    // Only now do the new rows count as allocated: what the refresh finds
    // changed must reach the widgets just made for them.
    if (!enteringTop.empty())
        refreshRows(enteringTop.begin, enteringTop.end);
    if (!enteringBottom.empty())
        refreshRows(enteringBottom.begin, enteringBottom.end);
}
