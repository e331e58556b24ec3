#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QBasicTimer>
#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QIcon>

#include <functional>

class DocumentSnapshot;
class MetasurfacePseudoSP;
class QWidget;

// The drag-and-drop type of snapshot rows, dropped on the list or the plane.
inline constexpr const char* documentSnapshotIndexMimeType = "x-application/velmora-document-snapshot-index";

// What the list puts on a drag: the rows as decimal strings in a QDataStream.
// Its own class, so that a drop can tell a drag from this program's list
// from one that came from elsewhere with the same type.
class DocumentSnapshotIndexMimeData : public QMimeData
{
    Q_OBJECT
};

// The first row of a drag made by this program's snapshot list, or -1 for
// data from anywhere else, an empty payload or a text that is not a number.
int snapshotIndexFromMimeData(const QMimeData* data);

// Plans the drop of row a onto row b (rows from 0) given which rows hold a
// snapshot: the dropped snapshot takes row b, and the snapshots between b and
// the nearest empty row towards a (or a itself) move one row towards a, so
// nothing is overwritten. The rows that must be empty go to removals_, the
// moves to moves_ in the order they are to be made. False when a == b.
bool planSnapshotMove(RowMoveOperations& plan, int a, int b, const std::function<bool(int)>& occupied);

// The snapshot list's model: one row per slot, at least 128, each with the
// snapshot's name and colour dot; the row of the snapshot recalled last (the
// pseudo-contraption's "Snapshot Number", polled every 100 ms) has the
// alternate-base background.
//
// Thread: the GUI thread. The collection and the pseudo-contraption outlive
// the model.
class DocumentSnapshotsListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int minimumRowCount = 128;
    static constexpr int refreshIntervalMs = 100;

    DocumentSnapshotsListModel(DocumentSnapshotCollection& collection, MetasurfacePseudoSP& metasurface,
                               QObject* parent = nullptr);
    ~DocumentSnapshotsListModel() override;

    // The view whose palette gives the current row's background.
    void setView(QWidget* view) { view_ = view; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Follows "Snapshot Number"; the adapter calls it after its own posts.
    void refreshCurrentRow();
    int currentRow() const { return currentRow_; }

    static QIcon makeSnapshotIcon(const DocumentSnapshot& snapshot);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int wantedRowCount() const;
    QIcon snapshotIcon(const DocumentSnapshot* snapshot) const;
    void updateSnapshotIcon(const DocumentSnapshot* snapshot);
    void reportRow(int row);
    void growTo(int rows);
    void shrinkTo(int rows);

    void snapshotCreated(const Notification<DocumentSnapshot>& notification);
    void snapshotAboutToBeDeleted(const Notification<DocumentSnapshot>& notification);
    void snapshotNameChanged(const Notification<DocumentSnapshot>& notification);
    void snapshotColourChanged(const Notification<DocumentSnapshot>& notification);
    void aboutToReorder(const Notification<DocumentSnapshotCollection>& notification);
    void reordered(const DocumentSnapshotCollection::DocumentSnapshotsReorderedNotification& notification);

    DocumentSnapshotCollection& collection_;
    MetasurfacePseudoSP& metasurface_;
    QPointer<QWidget> view_;
    QBasicTimer refreshTimer_;
    int currentRow_ = 0;
    int rowCount_ = minimumRowCount;
    mutable QHash<const DocumentSnapshot*, QIcon> iconCache_;
};
