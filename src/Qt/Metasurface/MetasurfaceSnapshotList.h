#pragma once

#include "Portable/Interfaces/VLViewSelection.h"
#include "Qt/SharedUI/VLItemsAndWidgetsTableView.h"

#include <QtCore/QItemSelection>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QIcon>

class DocumentSnapshot;
class DocumentSnapshotCollection;
class DocumentSnapshotsListModel;
class MetasurfacePseudoSP;
class MetasurfaceSnapshotListSelection;
class QAbstractButton;
class QAction;
class QLineEdit;
class QMenu;

// Makes the window's own pictures available under ":images/"; any number of
// calls.
void initialiseMetasurfaceImages();

// The snapshot table: the names with their colour dots, and Recall, Store and
// Clear buttons in every row (Recall and Clear only where a snapshot is).
class DocumentSnapshotsTableView : public VLItemsAndWidgetsTableView
{
    Q_OBJECT

public:
    explicit DocumentSnapshotsTableView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    int fixedColumnWidth(int column) const override;

    // A snapshot's name is being edited in place.
    bool isEditingName() const { return state() == QAbstractItemView::EditingState; }

signals:
    void itemRecallButtonClicked(int row);
    void itemStoreButtonClicked(int row);
    void itemClearButtonClicked(int row);

protected:
    void createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row, int column, int width,
                          int height) override;
    void updateRowWidgets(QWidget** widgets, int widgetCount, int row, int column) override;
    bool event(QEvent* event) override;

private slots:
    void itemRecallButtonClicked();
    void itemStoreButtonClicked();
    void itemClearButtonClicked();

private:
    void loadIcons();
    // The row of the sending button, selected; -1 when it has none.
    int selectSendersRow();

    QIcon recallIcon_;
    QIcon storeIcon_;
    QIcon clearIcon_;
};

// Joins the table, its model, the collection, the new-snapshot name field and
// button of the Metasurface window, and owns the table's context menu.
// Recalls and the number of a stored snapshot go to the pseudo-contraption as
// commands of the forward queue; the highlighted row follows its "Snapshot
// Number".
//
// Thread: the GUI thread. The collection and the pseudo-contraption outlive it.
class MetasurfaceSnapshotListAdapter : public QObject
{
    Q_OBJECT

public:
    MetasurfaceSnapshotListAdapter(QWidget* window, DocumentSnapshotCollection& collection,
                                   MetasurfacePseudoSP& metasurface, DocumentSnapshotsTableView* tableView,
                                   QLineEdit* nameLineEdit, QAbstractButton* storeButton);
    ~MetasurfaceSnapshotListAdapter() override;

    // The snapshot of the table's current row, or null.
    DocumentSnapshot* currentSnapshot() const;
    void setCurrentSnapshot(const DocumentSnapshot* snapshot);

    DocumentSnapshotsListModel* model() const { return model_; }
    QMenu* contextMenu() const { return contextMenu_; }
    VLViewSelection& selection();

signals:
    void selectionChanged();

public slots:
    void storeSnapshotButtonClicked();
    void snapshotsTableSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void recallSnapshot();
    void storeSnapshot();
    void deleteSnapshot();
    void renameSnapshot();
    void changeSnapshotColour();
    void itemDoubleClicked(const QModelIndex& index);
    void itemRecallButtonClicked(int row);
    void itemStoreButtonClicked(int row);
    void itemClearButtonClicked(int row);
    void snapshotsTableViewCustomContextMenuRequested(const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeRowCurrent(int row);
    void loadMenuIcons();

    DocumentSnapshotCollection& collection_;
    MetasurfacePseudoSP& metasurface_;
    DocumentSnapshotsListModel* model_;
    // The window may delete the view first.
    QPointer<DocumentSnapshotsTableView> tableView_;
    // The same view as a plain object: the filter and the destructor may see
    // it while its own destructor runs, when it is no longer a table view.
    QPointer<QObject> viewObject_;
    QLineEdit* nameLineEdit_;
    QMenu* contextMenu_;
    QAction* recallAction_;
    QAction* storeAction_;
    QAction* deleteAction_;
    QAction* renameAction_;
    QAction* changeColourAction_;
    MetasurfaceSnapshotListSelection* selection_;
};

// What the Edit menu's Clear does in the snapshot list: delete the current
// snapshot.
class MetasurfaceSnapshotListSelection : public QObject, public VLViewSelection
{
    Q_OBJECT

public:
    explicit MetasurfaceSnapshotListSelection(MetasurfaceSnapshotListAdapter* adapter);

    bool canClear() const override;
    void clear() override;

private:
    MetasurfaceSnapshotListAdapter* adapter_;
};
