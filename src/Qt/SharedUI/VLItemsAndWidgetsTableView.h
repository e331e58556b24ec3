#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableView>

#include <vector>

class QHelpEvent;
class QMimeData;
class VLItemsAndWidgetsTableView;

// Elides the item texts of one column of an items-and-widgets table so that
// they leave room for the row widgets, and shows the full text as a tool tip
// when it was shortened. GUI thread.
class VLItemsAndWidgetsTableViewItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    VLItemsAndWidgetsTableViewItemDelegate(VLItemsAndWidgetsTableView* view, int column);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;

    // The width the item text may take in the option's rectangle.
    int availableTextWidth(const QStyleOptionViewItem& option, bool hasDecoration) const;
    // Whether text, in the view's font, is wider than the item leaves for it.
    bool isTextElided(const QModelIndex& index, const QString& text) const;

public slots:
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    VLItemsAndWidgetsTableView* view_;
    int column_;
    // Set only while paint runs: displayText needs the option's width and font.
    mutable bool painting_ = false;
    mutable QStyleOptionViewItem paintOption_;
    mutable QModelIndex paintIndex_;
};

// A table view whose cells host live widgets next to ordinary items. Only
// the visible rows hold widgets: rows that scroll out hand theirs to rows
// that scroll in, and the rest are freed. Subclasses make and refresh the
// widgets. GUI thread.
class VLItemsAndWidgetsTableView : public QTableView
{
    Q_OBJECT

public:
    enum DisplayMode
    {
        ItemList = 1,   // the item's text, the row widgets at the cell's right end
        CellWidget = 2, // one widget covers the cell
        Default = 3     // a plain model column
    };

    enum ColumnFlags
    {
        FilePathText = 1,
        FileNameOnly = 2,
        EnableDragAndDrop = 4,
        StretchSection = 8,
        NoWidgetRecycling = 32
    };

    struct ColumnInfo
    {
        int displayMode_ = Default;
        int perRowWidgetCount_ = 0;
        // perRowWidgetCount_ entries per row, row-major; null outside the
        // allocated rows. The viewport owns the widgets.
        std::vector<QWidget*> widgets_;
        int flags_ = 0;
        VLItemsAndWidgetsTableViewItemDelegate* delegate_ = nullptr;
    };

    explicit VLItemsAndWidgetsTableView(QWidget* parent = nullptr);
    ~VLItemsAndWidgetsTableView() override;

    void setModel(QAbstractItemModel* model) override;

    // Set up each special column right after setting the model, before any
    // row holds widgets.
    void setColumnDisplayMode(int column, int displayMode, int perRowWidgetCount, int flags);
    ColumnInfo& columnInfo(int column);
    const ColumnInfo& columnInfo(int column) const;

    // The first widget of the row; null when the row holds none.
    QWidget* rowWidget(int column, int row) const;
    // The index under the widget's centre.
    QModelIndex indexOfWidget(QWidget* w) const;
    void selectItem(int row, int column);
    void editRow(int row);
    bool isItemDragEnabled(int row, int column) const;
    QRect cellRect(int row, int column) const;
    void scrollToRow(int row, QAbstractItemView::ScrollHint hint = EnsureVisible);

    int rowCount() const;
    int columnCount() const;
    // The font height plus 4, at least 20.
    int rowHeight() const;
    int firstVisibleRow() const;
    // One past the last visible row.
    int lastVisibleRow() const;
    void setSizeForRowCount(int rows);

    int beginAllocatedRows() const { return beginAllocatedRows_; }
    int endAllocatedRows() const { return endAllocatedRows_; }

    // The local files of the data's URLs that exist and whose suffix is one
    // of the extensions (any letter case), as native paths: a name need not
    // be valid text. Every drop of files reads them here, so that a drop
    // takes the files its drag was accepted for.
    static QList<QByteArray> acceptedDropFileNames(const QMimeData* mimeData, const QStringList& extensions);

    // The width the row widgets take at the right end of an ItemList cell.
    virtual int fixedColumnWidth(int column) const;

protected:
    virtual void createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row, int column,
                                  int width, int height) = 0;
    virtual void updateRowWidgets(QWidget** widgets, int widgetCount, int row, int column) = 0;
    // Rows [firstRow, endRow) have just become visible.
    virtual void refreshRows(int firstRow, int endRow);

    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

protected slots:
    void modelLayoutChanged();
    void modelRowsInserted(const QModelIndex& parent, int start, int end);
    void modelRowsRemoved(const QModelIndex& parent, int start, int end);
    void synchroniseVisibleRows();

private:
    void updateAllocatedRows(int firstRow, int endRow);

    std::vector<ColumnInfo*> columnInfos_;
    int beginAllocatedRows_ = 0;
    int endAllocatedRows_ = 0;
};
