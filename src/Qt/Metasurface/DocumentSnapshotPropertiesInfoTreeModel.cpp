/*
 * Presents a snapshot target to Qt views as a two-level tree of check boxes: contraptions sorted
 * by name without regard to case, and under each its snapshottable properties. The model stores
 * one pair of items per contraption and reads names, counts and check states from the target when
 * asked. A tick in a view goes through setData() into the target and comes back as dataChanged
 * signals. Notifications from the target and the patch add, remove, move or refresh rows. Both
 * objects must outlive the model, because it keeps references to them and unregisters from them in
 * its destructor.
 */
#include "DocumentSnapshotPropertiesInfoTreeModel.h"

#include "Portable/ParameterControl/Metasurface/ContraptionSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/Property/Property.h"

#include <cassert>

namespace {

QString contraptionNameOf(const ContraptionSnapshotTarget& target)
{
    return QString::fromStdString(target.contraptionName());
}

int compareContraptionNames(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

} // namespace

DocumentSnapshotPropertiesInfoTreeModel::DocumentSnapshotPropertiesInfoTreeModel(DocumentSnapshotTarget& target,
                                                                                 ContraptionContext& patch,
                                                                                 QObject* parent)
    : QAbstractItemModel(parent), target_(target), patch_(patch)
{
    target_.contraptionTargetAddedNotifier().addListener(this,
                                                         &DocumentSnapshotPropertiesInfoTreeModel::contraptionTargetAdded);
    target_.contraptionTargetRemovedNotifier().addListener(
        this, &DocumentSnapshotPropertiesInfoTreeModel::contraptionTargetRemoved);
    patch_.contraptionNameChangedNotifier().addListener(this,
                                                        &DocumentSnapshotPropertiesInfoTreeModel::contraptionNameChanged);
    patch_.dynamicPropertyNamesChangedNotifier().addListener(
        this, &DocumentSnapshotPropertiesInfoTreeModel::dynamicPropertyNamesChanged);
    // Fills the rows without insert signals, which is possible only here: no view can be attached
    // to a model still under construction.
    populate();
}

DocumentSnapshotPropertiesInfoTreeModel::~DocumentSnapshotPropertiesInfoTreeModel()
{
    target_.contraptionTargetAddedNotifier().removeListener(
        this, &DocumentSnapshotPropertiesInfoTreeModel::contraptionTargetAdded);
    target_.contraptionTargetRemovedNotifier().removeListener(
        this, &DocumentSnapshotPropertiesInfoTreeModel::contraptionTargetRemoved);
    patch_.contraptionNameChangedNotifier().removeListener(
        this, &DocumentSnapshotPropertiesInfoTreeModel::contraptionNameChanged);
    patch_.dynamicPropertyNamesChangedNotifier().removeListener(
        this, &DocumentSnapshotPropertiesInfoTreeModel::dynamicPropertyNamesChanged);
}

std::unique_ptr<DocumentSnapshotPropertiesInfoTreeModel::Item>
DocumentSnapshotPropertiesInfoTreeModel::makeItemPair(ContraptionSnapshotTarget* target)
{
    auto item = std::make_unique<Item>();
    item->target = target;
    item->parameterItem = std::make_unique<Item>();
    item->parameterItem->target = target;
    item->parameterItem->parentItem = item.get();
    return item;
}

// Finds the first row whose name sorts after the given one, or the end if there is none. Equal
// names do not count as later, so a newcomer goes behind them: "bass" added to "Alto", "Bass",
// "Drum" gets row 2.
int DocumentSnapshotPropertiesInfoTreeModel::insertionRow(const QString& name, int skipRow) const
{
    for (int row = 0; row < static_cast<int>(contraptionItems_.size()); ++row) {
        if (row == skipRow)
            continue;
        if (compareContraptionNames(contraptionNameOf(*contraptionItems_[row]->target), name) > 0)
            return row;
    }
    return static_cast<int>(contraptionItems_.size());
}

// Compares addresses and never looks into a target, so the one searched for need not be readable
// any more.
int DocumentSnapshotPropertiesInfoTreeModel::rowOfTarget(const ContraptionSnapshotTarget* target) const
{
    for (int row = 0; row < static_cast<int>(contraptionItems_.size()); ++row)
        if (contraptionItems_[row]->target == target)
            return row;
    return -1;
}

// Gives -1 for a contraption that has no target in this snapshot; the patch's notifications can
// concern such contraptions too, and the callers ignore them.
int DocumentSnapshotPropertiesInfoTreeModel::rowOfContraption(const SignalProcessor* contraption) const
{
    for (int row = 0; row < static_cast<int>(contraptionItems_.size()); ++row)
        if (&contraptionItems_[row]->target->contraption() == contraption)
            return row;
    return -1;
}

void DocumentSnapshotPropertiesInfoTreeModel::populate()
{
    for (int32_t i = 0; i < target_.count(); ++i) {
        ContraptionSnapshotTarget* target = target_.contraptionTargetAt(i);
        const int row = insertionRow(contraptionNameOf(*target));
        // Each target is inserted at its sorted place, so the list is in order after every step,
        // as insertionRow() expects.
        contraptionItems_.insert(contraptionItems_.begin() + row, makeItemPair(target));
    }
}

Qt::CheckState DocumentSnapshotPropertiesInfoTreeModel::combinedState(const ContraptionSnapshotTarget& target)
{
    // Disabled is tested first, so a target for which both answers are true counts as unchecked.
    if (target.allPropertiesDisabled())
        return Qt::Unchecked;
    if (target.allPropertiesEnabled())
        return Qt::Checked;
    return Qt::PartiallyChecked;
}

// An outer index carries the contraption's own item, an inner one the shared property item, and
// that pointer is how the other methods tell the levels apart. Property rows have no children:
// asking for one trips the assertion, or gives an invalid index where assertions are compiled out.
QModelIndex DocumentSnapshotPropertiesInfoTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(contraptionItems_.size()))
            return {};
        return createIndex(row, column, contraptionItems_[row].get());
    }
    Item* parentItem = itemOf(parent);
    assert(parentItem && "parentItem");
    assert(parentItem->isContraptionItem() && "parentItem->isContraptionItem()");
    if (parentItem == nullptr || !parentItem->isContraptionItem())
        return {};
    if (row >= parentItem->target->snapshottablePropertiesCount())
        return {};
    return createIndex(row, column, parentItem->parameterItem.get());
}

QModelIndex DocumentSnapshotPropertiesInfoTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    Item* item = itemOf(index);
    assert(item && "item");
    if (item == nullptr || item->isContraptionItem())
        return {};
    // Items do not store their row, since inserts, removals and moves would change it, so it is
    // looked up in the list each time.
    for (int row = 0; row < static_cast<int>(contraptionItems_.size()); ++row)
        if (contraptionItems_[row].get() == item->parentItem)
            return createIndex(row, 0, item->parentItem);
    return {};
}

int DocumentSnapshotPropertiesInfoTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return static_cast<int>(contraptionItems_.size());
    Item* item = itemOf(parent);
    assert(item && "item");
    if (item == nullptr || !item->isContraptionItem())
        return 0;
    return item->target->snapshottablePropertiesCount();
}

int DocumentSnapshotPropertiesInfoTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant DocumentSnapshotPropertiesInfoTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    Item* item = itemOf(index);
    assert(item && "item");
    if (item == nullptr)
        return {};
    ContraptionSnapshotTarget& target = *item->target;
    if (item->isContraptionItem()) {
        if (role == Qt::DisplayRole)
            return contraptionNameOf(target);
        // A contraption without snapshottable properties returns no check state, so no box is
        // drawn for it. flags() and setData() treat it the same way.
        if (role == Qt::CheckStateRole && target.snapshottablePropertiesCount() > 0)
            return static_cast<int>(combinedState(target));
        return {};
    }
    // The count is asked again because entry() must not be given a row past its end.
    if (index.row() >= target.snapshottablePropertiesCount())
        return {};
    const SnapshottableProperty& entry = target.entry(index.row());
    if (role == Qt::DisplayRole)
        return QString::fromStdString(target.contraption().propertyName(entry.property->index()));
    if (role == Qt::CheckStateRole)
        return static_cast<int>(entry.enabled ? Qt::Checked : Qt::Unchecked);
    return {};
}

Qt::ItemFlags DocumentSnapshotPropertiesInfoTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Item* item = itemOf(index);
    assert(item && "item");
    if (item == nullptr)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!item->isContraptionItem())
        return flags | Qt::ItemIsUserCheckable;
    if (item->target->snapshottablePropertiesCount() > 0)
        flags |= Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;
    return flags;
}

bool DocumentSnapshotPropertiesInfoTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid())
        return QAbstractItemModel::setData(index, value, role);
    Item* item = itemOf(index);
    assert(item && "item");
    if (item == nullptr)
        return false;
    ContraptionSnapshotTarget& target = *item->target;
    // Only a full tick enables. Qt's values are 0 for unchecked, 1 for partial and 2 for checked,
    // so 0 and 1 both disable.
    const bool enabled = value.toInt() == Qt::Checked;
    if (item->isContraptionItem()) {
        if (target.snapshottablePropertiesCount() == 0)
            return false;
        target.setAllPropertiesEnabled(enabled);
        target_.markDocumentModified();
        // Ticking a contraption changes all its properties, so the whole range below it is
        // announced, rows 0 to 2 for three properties, and then the contraption's own box. The
        // count cannot be 0 here, which keeps the last index valid.
        const int count = target.snapshottablePropertiesCount();
        emit dataChanged(this->index(0, 0, index), this->index(count - 1, 0, index), {Qt::CheckStateRole});
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    if (index.row() >= target.snapshottablePropertiesCount())
        return false;
    // Taken before the change, to tell whether the contraption's box has to be redrawn. With three
    // enabled properties, disabling the first turns it from checked to partial, the second leaves
    // it partial and sends no signal for it, and the third makes it unchecked.
    const Qt::CheckState before = combinedState(target);
    target.setPropertyEnabled(index.row(), enabled);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    if (combinedState(target) != before) {
        const QModelIndex contraptionRow = parent(index);
        emit dataChanged(contraptionRow, contraptionRow, {Qt::CheckStateRole});
    }
    return true;
}

void DocumentSnapshotPropertiesInfoTreeModel::contraptionTargetAdded(
    const Notification<ContraptionSnapshotTarget>& notification)
{
    ContraptionSnapshotTarget* target = notification.subject();
    const int row = insertionRow(contraptionNameOf(*target));
    // Qt requires the row to be announced before the list changes and closed afterwards, so the
    // position is worked out first.
    beginInsertRows(QModelIndex(), row, row);
    contraptionItems_.insert(contraptionItems_.begin() + row, makeItemPair(target));
    endInsertRows();
}

void DocumentSnapshotPropertiesInfoTreeModel::contraptionTargetRemoved(
    const Notification<ContraptionSnapshotTarget>& notification)
{
    const int row = rowOfTarget(notification.subject());
    if (row < 0)
        return;
    // The item is destroyed between the two calls. Announcing the removal first lets views and
    // persistent indexes let go of the row while its item still exists.
    beginRemoveRows(QModelIndex(), row, row);
    contraptionItems_.erase(contraptionItems_.begin() + row);
    endRemoveRows();
}

void DocumentSnapshotPropertiesInfoTreeModel::contraptionNameChanged(
    const SignalProcessor::NameChangeNotification& notification)
{
    const int a = rowOfContraption(notification.subject());
    if (a < 0)
        return;
    // Counting the row itself is harmless: its own name never sorts after
    // itself.
    const int b = insertionRow(contraptionNameOf(*contraptionItems_[a]->target));
    // A move, not a layout change, so that views keep the selection and the
    // current index on the renamed contraption.
    if (b != a && b != a + 1 && beginMoveRows(QModelIndex(), a, a, QModelIndex(), b)) {
        std::unique_ptr<Item> item = std::move(contraptionItems_[a]);
        contraptionItems_.erase(contraptionItems_.begin() + a);
        // Erasing shifts later rows up by one, so a move down inserts at b - 1. Renaming "Alto" to
        // "Cello" in "Alto", "Bass", "Drum" gives a = 0 and b = 2, and the row lands at 1, between
        // "Bass" and "Drum". A move up uses b unchanged.
        contraptionItems_.insert(contraptionItems_.begin() + (b < a ? b : b - 1), std::move(item));
        endMoveRows();
        return;
    }
    const QModelIndex row = index(a, 0);
    emit dataChanged(row, row, {Qt::DisplayRole});
}

void DocumentSnapshotPropertiesInfoTreeModel::dynamicPropertyNamesChanged(
    const SignalProcessor::DynamicPropertyNamesChangedNotification& notification)
{
    const int row = rowOfContraption(notification.subject());
    if (row < 0)
        return;
    const QModelIndex contraptionRow = index(row, 0);
    // Only the property rows show these names, so the contraption's row is left alone. Without
    // properties there is no last row to build an index for, and nothing is sent.
    const int count = contraptionItems_[row]->target->snapshottablePropertiesCount();
    if (count > 0)
        emit dataChanged(index(0, 0, contraptionRow), index(count - 1, 0, contraptionRow), {Qt::DisplayRole});
}
