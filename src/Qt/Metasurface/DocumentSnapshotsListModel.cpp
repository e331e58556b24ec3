/*
 * Shows the snapshot collection to Qt's views as a flat list in which a row number is a slot
 * number. Edits and drops change the snapshot or the collection and leave the rows alone; the
 * collection's notifications then come back to the handlers at the end, which refresh the icon
 * cache, report rows and adjust the row count. rowCount_ is the count the views have been told of,
 * so it changes between Qt's begin and end calls or inside a layout change. The highlighted row
 * comes from a polled property instead of a notification.
 */
#include "DocumentSnapshotsListModel.h"

#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Qt/SharedUI/RowPermutation.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QTimerEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cassert>

// A null pointer fails the cast like foreign data does, so callers may pass one. Just the first
// string is read: a drag of rows 5 and 9 gives 5.
int snapshotIndexFromMimeData(const QMimeData* data)
{
    // Another program's drag could name any row of ours; only this program's
    // list says which snapshot the user took.
    if (qobject_cast<const DocumentSnapshotIndexMimeData*>(data) == nullptr)
        return -1;
    if (!data->hasFormat(documentSnapshotIndexMimeType))
        return -1;
    QByteArray bytes = data->data(documentSnapshotIndexMimeType);
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    QString text;
    stream >> text;
    // An empty payload ends up here, as reading the string runs past the end of the stream.
    if (stream.status() != QDataStream::Ok)
        return -1;
    bool ok = false;
    const int row = text.toInt(&ok, 10);
    // "-3" parses as a number, so the sign needs its own test.
    if (!ok || row < 0)
        return -1;
    return row;
}

// Example: a = 5, b = 2, rows 2 and 3 occupied, row 4 empty. The search stops at d = 4, which goes
// to removals_, and the moves are 3 to 4, 2 to 3, then 5 to 2. If row 4 is occupied too, d reaches
// a, nothing is removed and the moves form a ring through row 5.
bool planSnapshotMove(RowMoveOperations& plan, int a, int b, const std::function<bool(int)>& occupied)
{
    if (a == b)
        return false;
    // The step leads from b towards a, so the search below ends at a at the latest.
    const int step = a < b ? -1 : 1;
    int d = b;
    while (d != a && occupied(d))
        d += step;
    if (d != a)
        plan.removals_.push_back(d);
    // Runs back from d to b, so that a move's target is either d or the row the move before it has
    // just left.
    for (int r = d; r != b; r -= step)
        plan.moves_.push_back({r - step, r});
    // Comes last because b is free by now; if b was empty from the start, the loop made no moves
    // and this is the whole plan.
    plan.moves_.push_back({a, b});
    return true;
}

DocumentSnapshotsListModel::DocumentSnapshotsListModel(DocumentSnapshotCollection& collection,
                                                       MetasurfacePseudoSP& metasurface, QObject* parent)
    : QAbstractListModel(parent), collection_(collection), metasurface_(metasurface)
{
    // Set before refreshCurrentRow() below, because reportRow() checks its row against this count.
    rowCount_ = wantedRowCount();
    collection_.snapshotCreatedNotifier().addListener(this, &DocumentSnapshotsListModel::snapshotCreated);
    collection_.snapshotAboutToBeDeletedNotifier().addListener(this,
                                                               &DocumentSnapshotsListModel::snapshotAboutToBeDeleted);
    collection_.snapshotNameChangedNotifier().addListener(this, &DocumentSnapshotsListModel::snapshotNameChanged);
    collection_.snapshotColourChangedNotifier().addListener(this,
                                                            &DocumentSnapshotsListModel::snapshotColourChanged);
    collection_.aboutToReorderNotifier().addListener(this, &DocumentSnapshotsListModel::aboutToReorder);
    collection_.reorderedNotifier().addListener(this, &DocumentSnapshotsListModel::reordered);
    refreshCurrentRow();
    refreshTimer_.start(refreshIntervalMs, this);
}

DocumentSnapshotsListModel::~DocumentSnapshotsListModel()
{
    // The collection outlives the model, so every listener added in the constructor has to be
    // taken off again.
    refreshTimer_.stop();
    collection_.snapshotCreatedNotifier().removeListener(this, &DocumentSnapshotsListModel::snapshotCreated);
    collection_.snapshotAboutToBeDeletedNotifier().removeListener(
        this, &DocumentSnapshotsListModel::snapshotAboutToBeDeleted);
    collection_.snapshotNameChangedNotifier().removeListener(this, &DocumentSnapshotsListModel::snapshotNameChanged);
    collection_.snapshotColourChangedNotifier().removeListener(this,
                                                               &DocumentSnapshotsListModel::snapshotColourChanged);
    collection_.aboutToReorderNotifier().removeListener(this, &DocumentSnapshotsListModel::aboutToReorder);
    collection_.reorderedNotifier().removeListener(this, &DocumentSnapshotsListModel::reordered);
}

int DocumentSnapshotsListModel::wantedRowCount() const
{
    // With 5 slots the list still has 128 rows; with 130 slots it has 130.
    return std::max<int>(minimumRowCount, collection_.slotCount());
}

int DocumentSnapshotsListModel::rowCount(const QModelIndex& parent) const
{
    // A list: no item has children.
    return parent.isValid() ? 0 : rowCount_;
}

Qt::ItemFlags DocumentSnapshotsListModel::flags(const QModelIndex& index) const
{
    // The root only takes drops: Qt's views and model checks expect no
    // other flag there.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // An empty row takes drops but can't be selected, renamed or dragged.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (collection_.indexHasSnapshot(index.row()))
        flags |= Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    return flags;
}

QVariant DocumentSnapshotsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // An empty slot has no data for any role, so it shows no background even when it is the
    // current row.
    const DocumentSnapshot* snapshot = collection_.snapshotAt(index.row());
    if (snapshot == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString::fromStdString(snapshot->name());
    case Qt::DecorationRole:
        return snapshotIcon(snapshot);
    case Qt::BackgroundRole:
        // view_ turns null by itself when the view is destroyed; the application's palette then
        // stands in.
        if (index.row() == currentRow_)
            return (view_ ? view_->palette() : QGuiApplication::palette()).brush(QPalette::AlternateBase);
        return {};
    default:
        return {};
    }
}

bool DocumentSnapshotsListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    DocumentSnapshot* snapshot = collection_.snapshotAt(index.row());
    const QString text = value.toString();
    // An empty name is refused and the old one stays.
    if (snapshot == nullptr || text.isEmpty())
        return false;
    // Names are kept as UTF-8; the collection's name notification refreshes
    // the row.
    snapshot->setName(text.toStdString());
    return true;
}

QStringList DocumentSnapshotsListModel::mimeTypes() const
{
    return {QString::fromLatin1(documentSnapshotIndexMimeType)};
}

// The rows follow one another in the stream without a count. The caller owns the returned object.
QMimeData* DocumentSnapshotsListModel::mimeData(const QModelIndexList& indexes) const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QModelIndex& index : indexes)
        if (index.isValid())
            stream << QString::number(index.row());
    // The class matters as much as the format: snapshotIndexFromMimeData() turns down a plain
    // QMimeData.
    auto* data = new DocumentSnapshotIndexMimeData;
    data->setData(documentSnapshotIndexMimeType, bytes);
    return data;
}

Qt::DropActions DocumentSnapshotsListModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions DocumentSnapshotsListModel::supportedDragActions() const
{
    // Move is the one action that both this set and the drop actions contain, so a drag within the
    // list is a move.
    return Qt::MoveAction | Qt::LinkAction;
}

bool DocumentSnapshotsListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                                 const QModelIndex&) const
{
    if (action == Qt::IgnoreAction)
        return true;
    // Foreign data arrives here as -1, so this relies on the collection reporting no snapshot at
    // -1. The target row isn't looked at; dropMimeData() checks it.
    return collection_.indexHasSnapshot(snapshotIndexFromMimeData(data));
}

bool DocumentSnapshotsListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                              const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (data == nullptr || !data->hasFormat(documentSnapshotIndexMimeType))
        return false;
    const int source = snapshotIndexFromMimeData(data);
    if (!collection_.indexHasSnapshot(source))
        return false;
    // A drop onto an item names it as the parent, while a drop between items gives the row
    // directly. A drop on neither leaves row at -1 and is refused below.
    if (parent.isValid()) {
        row = parent.row();
        column = parent.column();
    }
    if (row < 0 || column > 0)
        return false;
    // A drop below the end goes to the last row if that is empty, otherwise to a new slot after
    // it. With 128 rows that means row 127 or row 128.
    if (row >= rowCount_)
        row = collection_.indexHasSnapshot(rowCount_ - 1) ? rowCount_ : rowCount_ - 1;
    if (row >= DocumentSnapshotCollection::maximumSlotCount)
        return false;
    RowMoveOperations plan;
    // Dropping a snapshot on its own row plans nothing, yet still counts as a handled drop.
    if (planSnapshotMove(plan, source, row, [this](int r) { return collection_.indexHasSnapshot(r); }))
        collection_.moveSnapshots(plan);
    return true;
}

bool DocumentSnapshotsListModel::removeRows(int, int, const QModelIndex&)
{
    // A move drag must never clear the source row: the drop has moved it.
    return false;
}

void DocumentSnapshotsListModel::refreshCurrentRow()
{
    // Snapshot numbers count from 1 and rows from 0: number 3 is row 2, and number 0 gives -1, no
    // row at all.
    const int value = metasurface_.snapshotNumber().value();
    if (value == currentRow_ + 1)
        return;
    const int oldRow = currentRow_;
    currentRow_ = value - 1;
    // Both rows change their look: the old one loses the background and the new one gains it.
    reportRow(oldRow);
    reportRow(currentRow_);
}

void DocumentSnapshotsListModel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == refreshTimer_.timerId())
        refreshCurrentRow();
    else
        QAbstractListModel::timerEvent(event);
}

void DocumentSnapshotsListModel::reportRow(int row)
{
    // currentRow_ can be -1 or lie past the end, and callers pass it on unchecked.
    if (row < 0 || row >= rowCount_)
        return;
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed);
}

QIcon DocumentSnapshotsListModel::makeSnapshotIcon(const DocumentSnapshot& snapshot)
{
    QPixmap pixmap(12, 12);
    // Alpha 0 keeps the corners around the dot transparent.
    pixmap.fill(QColor(255, 255, 255, 0));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const Colour colour = snapshot.colour();
    painter.setBrush(QColor::fromRgbF(colour.red, colour.green, colour.blue, 1.0f));
    painter.drawEllipse(QRectF(0.5, 0.5, 11.5, 11.5));
    // The painter has to let go of the pixmap before the icon copies it.
    painter.end();
    return QIcon(pixmap);
}

QIcon DocumentSnapshotsListModel::snapshotIcon(const DocumentSnapshot* snapshot) const
{
    // Filled on demand from data(), which is const, hence the mutable cache. The key is the
    // snapshot's address.
    auto cached = iconCache_.constFind(snapshot);
    if (cached != iconCache_.constEnd())
        return *cached;
    QIcon icon = makeSnapshotIcon(*snapshot);
    iconCache_.insert(snapshot, icon);
    return icon;
}

void DocumentSnapshotsListModel::updateSnapshotIcon(const DocumentSnapshot* snapshot)
{
    iconCache_.insert(snapshot, makeSnapshotIcon(*snapshot));
}

void DocumentSnapshotsListModel::growTo(int rows)
{
    // Needs rows > rowCount_. Growing from 128 to 130 announces rows 128 to 129; the count changes
    // between the two calls.
    beginInsertRows(QModelIndex(), rowCount_, rows - 1);
    rowCount_ = rows;
    endInsertRows();
}

void DocumentSnapshotsListModel::shrinkTo(int rows)
{
    // Needs rows < rowCount_. Shrinking from 130 to 128 announces rows 128 to 129.
    beginRemoveRows(QModelIndex(), rows, rowCount_ - 1);
    rowCount_ = rows;
    endRemoveRows();
}

void DocumentSnapshotsListModel::snapshotCreated(const Notification<DocumentSnapshot>& notification)
{
    const DocumentSnapshot* snapshot = notification.subject();
    // Comes before the rows are reported, since a view may ask for the icon as soon as it hears of
    // the change.
    updateSnapshotIcon(snapshot);
    const int n = wantedRowCount();
    if (n == rowCount_) {
        reportRow(snapshot->index());
    } else {
        assert(n > rowCount_ && "newRowCount > rowCount_");
        growTo(n);
    }
    refreshCurrentRow();
}

void DocumentSnapshotsListModel::snapshotAboutToBeDeleted(const Notification<DocumentSnapshot>& notification)
{
    const DocumentSnapshot* snapshot = notification.subject();
    // A later snapshot may be given the same address and would otherwise inherit this one's dot.
    iconCache_.remove(snapshot);
    const int n = wantedRowCount();
    if (n == rowCount_) {
        reportRow(snapshot->index());
    } else {
        assert(n < rowCount_ && "newRowCount < rowCount_");
        shrinkTo(n);
    }
    refreshCurrentRow();
}

void DocumentSnapshotsListModel::snapshotNameChanged(const Notification<DocumentSnapshot>& notification)
{
    reportRow(notification.subject()->index());
}

void DocumentSnapshotsListModel::snapshotColourChanged(const Notification<DocumentSnapshot>& notification)
{
    // The new dot replaces the cached one before the view is told to fetch it.
    updateSnapshotIcon(notification.subject());
    reportRow(notification.subject()->index());
}

void DocumentSnapshotsListModel::aboutToReorder(const Notification<DocumentSnapshotCollection>&)
{
    // Views note their persistent indexes on this signal, so it has to go out before the order
    // changes; reordered() sends the matching layoutChanged().
    emit layoutAboutToBeChanged();
}

void DocumentSnapshotsListModel::reordered(
    const DocumentSnapshotCollection::DocumentSnapshotsReorderedNotification& notification)
{
    const int n = wantedRowCount();
    // Rows that appear are part of the new layout, so that persistent indexes
    // can follow a snapshot onto them; rows that go are removed once the
    // layout is complete.
    if (n > rowCount_)
        rowCount_ = n;
    // Selections and the current item are held as persistent indexes; they must be remapped before
    // layoutChanged() makes the views read them. The icons are keyed by snapshot and stay valid
    // through a move.
    changePersistentIndexList(persistentIndexList(),
                              RowPermutation::updatePersistentIndexes(notification.moves(), persistentIndexList()));
    emit layoutChanged();
    if (n < rowCount_)
        shrinkTo(n);
    // The highlight belongs to a slot, so it stays on its row when snapshots move, unless the
    // number itself has changed.
    refreshCurrentRow();
}
