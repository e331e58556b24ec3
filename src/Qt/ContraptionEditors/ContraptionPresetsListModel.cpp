/*
 * Shows a contraption's preset bank as a one-column list in which row r stands for preset number r
 * + 1, with Recall, Store and Clear buttons beside each name. Bank notifications drive the rows,
 * while a timer also polls which preset is current and whether it was altered. rowCount_ is the
 * count the views have been told, so after construction it changes only between the matching begin
 * and end calls. A drop becomes a plan that the bank applies, and the reorder notifications, which
 * carry such a plan, let the model remap persistent indexes. The view's buttons do not touch the
 * bank: they select their row and emit a signal with its number.
 */
#include "Qt/ContraptionEditors/ContraptionPresetsListModel.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Portable/Property/RowMovePlanner.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QMimeData>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <map>

namespace {

// When no bank notification accompanies a change, the mark of the current preset can lag by about
// this long.
constexpr int kPollMilliseconds = 100;

// These go to planRowMove() as a plain int, so the numbers must keep in step with what the planner
// expects. dropMimeData() picks among them.
enum DragMode
{
    copyMode = 0,
    overwritingMoveMode = 1,
    shiftingMoveMode = 2
};

} // namespace

// ---- the model ----

ContraptionPresetsListModel::ContraptionPresetsListModel(SignalProcessor* contraption, QWidget* parent)
    : QAbstractListModel(parent), contraption_(contraption), parentWidget_(parent)
{
    VL_ASSERT_MSG(parent != nullptr, "parent");
    VL_ASSERT_MSG(contraption != nullptr, "contraption");
    PresetBank& bank = contraption_->presetBank();
    // A removed contraption is always deactivated before it goes.
    contraption_->deactivatedNotifier().addListener(this, &ContraptionPresetsListModel::contraptionDeactivated);
    bank.changedNotifier().addListener(this, &ContraptionPresetsListModel::bankChanged);
    bank.aboutToReorderNotifier().addListener(this, &ContraptionPresetsListModel::bankAboutToReorder);
    bank.reorderedNotifier().addListener(this, &ContraptionPresetsListModel::bankReordered);
    // Set directly, with no insert signals, as no view can be attached during construction. It
    // comes before updateCurrentPreset(), whose rowChanged() checks numbers against it.
    rowCount_ = computeRowCount();
    connect(&timer_, &QTimer::timeout, this, &ContraptionPresetsListModel::updateCurrentPreset);
    timer_.start(kPollMilliseconds);
    // Marks the current preset now instead of after the first timer interval.
    updateCurrentPreset();
}

ContraptionPresetsListModel::~ContraptionPresetsListModel()
{
    detach();
}

// Reaches the bank through the contraption, so it must run while that still exists. The null
// contraption_ left behind makes later calls return at once and is what the other methods test
// for.
void ContraptionPresetsListModel::detach()
{
    if (contraption_ == nullptr)
        return;
    PresetBank& bank = contraption_->presetBank();
    contraption_->deactivatedNotifier().removeListener(this, &ContraptionPresetsListModel::contraptionDeactivated);
    bank.changedNotifier().removeListener(this, &ContraptionPresetsListModel::bankChanged);
    bank.aboutToReorderNotifier().removeListener(this, &ContraptionPresetsListModel::bankAboutToReorder);
    bank.reorderedNotifier().removeListener(this, &ContraptionPresetsListModel::bankReordered);
    contraption_ = nullptr;
}

void ContraptionPresetsListModel::contraptionDeactivated(const Notification<SignalProcessor>&)
{
    // The detach happens inside the reset, so views drop their indexes and then find an empty
    // model. The timer keeps running, but updateCurrentPreset() returns early from now on.
    beginResetModel();
    detach();
    rowCount_ = 0;
    // Number 0 with dirty set is the same "no current preset" state that updateCurrentPreset()
    // produces.
    currentPreset_ = 0;
    currentPresetDirty_ = true;
    endResetModel();
}

// Gives the count the bank calls for now, whereas rowCount_ is the one already announced. Callers
// compare the two to know which rows to insert or remove. Rows past the bank's own count are empty
// slots.
int ContraptionPresetsListModel::computeRowCount() const
{
    if (contraption_ == nullptr)
        return 0;
    return std::max<int>(contraption_->presetBank().presetCount(), kMinimumRowCount);
}

int ContraptionPresetsListModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : rowCount_;
}

Qt::ItemFlags ContraptionPresetsListModel::flags(const QModelIndex& index) const
{
    if (contraption_ == nullptr)
        return Qt::NoItemFlags;
    // The invalid index stands for the area outside the rows.
    if (!index.isValid())
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    // The drag flag is set only for rows with a preset, and the view's updateRowWidgets() asks for
    // draggability to decide which buttons to enable.
    if (contraption_->presetBank().indexHasPreset(index.row() + 1))
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
               Qt::ItemIsDragEnabled;
    // An empty slot takes a drop but cannot be selected, renamed or dragged.
    return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
}

QVariant ContraptionPresetsListModel::data(const QModelIndex& index, int role) const
{
    if (contraption_ == nullptr || !index.isValid() || index.column() != 0)
        return {};
    const PresetBank& bank = contraption_->presetBank();
    const int32_t number = index.row() + 1;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        if (!bank.indexHasPreset(number))
            return QString();
        const QString name = QString::fromLocal8Bit(bank.presetName(number));
        // Only the display gets the placeholder. The name editor starts empty, so the placeholder
        // cannot be stored as a name by accident.
        if (name.isEmpty() && role == Qt::DisplayRole)
            return QStringLiteral("(Untitled)");
        return name;
    }
    case Qt::FontRole:
        // Bold means current and unaltered, while the background below marks the current preset
        // either way. An altered preset therefore keeps its background and loses the bold.
        if (number == currentPreset_ && !currentPresetDirty_) {
            QFont font = parentWidget_->font();
            font.setWeight(QFont::Bold);
            return font;
        }
        return {};
    case Qt::BackgroundRole:
        if (number == currentPreset_)
            return parentWidget_->palette().brush(QPalette::AlternateBase);
        return {};
    default:
        return {};
    }
}

bool ContraptionPresetsListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole)
        return QAbstractListModel::setData(index, value, role);
    if (contraption_ == nullptr || !index.isValid())
        return false;
    PresetBank& bank = contraption_->presetBank();
    const int32_t number = index.row() + 1;
    if (!bank.indexHasPreset(number))
        return false;
    // The same local 8-bit encoding as in data(); with two different ones the comparison below
    // would see changes where there are none.
    const std::string name = value.toString().toLocal8Bit().toStdString();
    if (name == bank.presetName(number))
        return false;
    // No dataChanged() is emitted here; the views learn of the new name through the bank's
    // notification and bankChanged().
    bank.setPresetName(number, name);
    return true;
}

QStringList ContraptionPresetsListModel::mimeTypes() const
{
    return {QString::fromLatin1(kMimeType)};
}

// Writes each row as a decimal string, counted from 0: preset 5 travels as "4". dropMimeData()
// reads the first string only, so a drag of several rows moves one preset. The caller owns the
// returned object.
QMimeData* ContraptionPresetsListModel::mimeData(const QModelIndexList& indexes) const
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (const QModelIndex& index : indexes) {
        if (index.isValid())
            stream << QString::number(index.row());
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kMimeType), payload);
    return data;
}

Qt::DropActions ContraptionPresetsListModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool ContraptionPresetsListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                               const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (contraption_ == nullptr || data == nullptr || !data->hasFormat(QString::fromLatin1(kMimeType)))
        return false;
    PresetBank& bank = contraption_->presetBank();

    const QByteArray payload = data->data(QString::fromLatin1(kMimeType));
    QDataStream stream(payload);
    QString first;
    stream >> first;
    // An empty or truncated payload leaves the stream in an error state.
    if (stream.status() != QDataStream::Ok)
        return false;
    bool isNumber = false;
    const int sourceRow = first.toInt(&isNumber);
    // The range is checked before 1 is added, so the source number lies between 1 and the maximum.
    if (!isNumber || sourceRow < 0 || sourceRow > PresetBank::maximumPresetNumber - 1)
        return false;
    const int32_t source = sourceRow + 1;
    // The slot may have been emptied since the drag began.
    if (!bank.indexHasPreset(source))
        return false;

    // For a drop right on an item Qt passes that item as the parent and -1 as row and column, so
    // the target comes from the parent. For a drop between items, row is already the target.
    if (parent.isValid()) {
        row = parent.row();
        column = parent.column();
    }
    if (row < 0 || column > 0)
        return false;
    // A drop past the end goes to a new slot if the last row is filled, otherwise into that last
    // row. With 10 rows the target is number 11 in the first case and 10 in the second.
    if (row >= rowCount_)
        row = bank.indexHasPreset(rowCount_) ? rowCount_ : rowCount_ - 1;
    // A new slot after the last possible number does not exist.
    row = std::min(row, PresetBank::maximumPresetNumber - 1);

    int mode = 0;
    if (action == Qt::CopyAction)
        mode = copyMode;
    else if (action == Qt::MoveAction)
        mode = (QGuiApplication::keyboardModifiers() & Qt::AltModifier) ? overwritingMoveMode : shiftingMoveMode;
    else
        return false; // not an action this model offers

    RowMoveOperations plan;
    // The bank is left alone when the planner reports nothing to do, but the drop still counts as
    // handled. Source and target are both preset numbers here, hence row + 1.
    if (planRowMove(bank, &PresetBank::indexHasPreset, plan, mode, source, row + 1))
        bank.applyRowMove(plan);
    return true;
}

// After a move drag Qt's item views ask the model to remove the dragged rows. The plan has already
// dealt with the source, so a removal here would take away a second preset.
bool ContraptionPresetsListModel::removeRows(int, int, const QModelIndex&)
{
    return false;
}

// Takes a preset number, not a row. Callers may pass 0 for "no current preset", which is simply
// ignored.
void ContraptionPresetsListModel::rowChanged(int32_t number, const QList<int>& roles)
{
    if (number < 1 || number > rowCount_)
        return;
    const QModelIndex changed = index(number - 1, 0);
    emit dataChanged(changed, changed, roles);
}

void ContraptionPresetsListModel::updateCurrentPreset()
{
    if (contraption_ == nullptr)
        return;
    const PresetBank& bank = contraption_->presetBank();
    int32_t number = bank.currentPreset();
    bool dirty = true;
    // A number outside the bank or pointing to an empty slot is treated as no current preset, and
    // the bank is then not asked about its dirty state.
    if (number >= 1 && number <= bank.presetCount() && bank.indexHasPreset(number))
        dirty = bank.currentPresetIsDirty();
    else
        number = 0;
    // The timer calls this many times a second, so an unchanged state must not cause repaints.
    if (number == currentPreset_ && dirty == currentPresetDirty_)
        return;
    const int32_t previous = currentPreset_;
    // Stored before the signals go out, because data() reads both members when the views ask
    // again.
    currentPreset_ = number;
    currentPresetDirty_ = dirty;
    // Only the mark moves: the rows keep their names.
    const QList<int> markRoles{Qt::FontRole, Qt::BackgroundRole};
    rowChanged(previous, markRoles);
    // When only the dirty state changed, both numbers are the same row, which was announced just
    // above.
    if (number != previous)
        rowChanged(number, markRoles);
}

// Adds or removes rows at the end only, with the new count set between begin and end as Qt
// requires. Going from 10 to 12 inserts rows 10 and 11; going back removes the same two.
void ContraptionPresetsListModel::resizeRows(int newCount)
{
    if (newCount > rowCount_) {
        beginInsertRows(QModelIndex(), rowCount_, newCount - 1);
        rowCount_ = newCount;
        endInsertRows();
    } else if (newCount < rowCount_) {
        beginRemoveRows(QModelIndex(), newCount, rowCount_ - 1);
        rowCount_ = newCount;
        endRemoveRows();
    }
}

void ContraptionPresetsListModel::bankChanged(PresetBank*)
{
    const int newCount = computeRowCount();
    if (newCount == rowCount_) {
        // The notification does not say which preset changed, so all rows are announced, with no
        // roles given, which means any role.
        if (rowCount_ > 0)
            emit dataChanged(index(0, 0), index(rowCount_ - 1, 0));
    } else {
        resizeRows(newCount);
    }
    updateCurrentPreset();
}

// Opens the layout change that bankReordered() closes with layoutChanged(). It has to come before
// the bank moves anything, so that views can save their state against the old order.
void ContraptionPresetsListModel::bankAboutToReorder(const Notification<PresetBank>&)
{
    emit layoutAboutToBeChanged();
}

void ContraptionPresetsListModel::bankReordered(const PresetBank::PresetsReorderedNotification& notification)
{
    const RowMoveOperations& plan = notification.operations();
    const int newCount = computeRowCount();
    // Growing comes before the remapping, so that targets past the old end have a row. Shrinking
    // comes after it, so that indexes moved up from the end are not lost with the rows.
    if (newCount > rowCount_)
        resizeRows(newCount);

    // Every persistent index is remapped at once, so that a chain of moves
    // (a to b, b to c) carries each index exactly one step.
    std::map<int32_t, int32_t> destinations; // number -> new number, 0 = gone
    for (int32_t number : plan.removals_)
        destinations[number] = 0;
    // Entered after the removals, so a number in both lists ends at its move's target.
    for (const auto& [from, to] : plan.moves_)
        destinations[from] = to;
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList from;
    QModelIndexList to;
    for (const QModelIndex& index : persistent) {
        // Looked up by the old number only: with moves 3 to 4 and 4 to 5, the index of preset 3
        // ends at 4, not 5. Numbers without an entry keep their place.
        const auto found = destinations.find(index.row() + 1);
        if (found == destinations.end())
            continue;
        from << index;
        const int32_t target = found->second;
        // A removed preset, or a target outside the rows, turns its persistent indexes invalid.
        to << (target >= 1 && target <= rowCount_ ? this->index(target - 1, 0) : QModelIndex());
    }
    changePersistentIndexList(from, to);

    if (newCount < rowCount_)
        resizeRows(newCount);
    emit layoutChanged();
    // Copies move no index; only the contents of the target row are new.
    for (const auto& [source, target] : plan.copies_)
        rowChanged(target);
    updateCurrentPreset();
}

// ---- the table view ----

ContraptionPresetsTableView::ContraptionPresetsTableView(QWidget* parent)
    : VLItemsAndWidgetsTableView(parent), recallIcon_(themedIcon(":/images/recall.png", nullptr, true)),
      storeIcon_(themedIcon(":/images/store.png", nullptr, true)),
      clearIcon_(themedIcon(":/images/clear.png", nullptr, true))
{
    // The first click on a name only selects it; a click on the selected name or the edit key
    // opens the editor.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
}

void ContraptionPresetsTableView::setModel(QAbstractItemModel* model)
{
    VLItemsAndWidgetsTableView::setModel(model);
    // The 3 is the number of widgets per row that createRowWidgets() and updateRowWidgets()
    // assert.
    setColumnDisplayMode(0, ItemList, 3, EnableDragAndDrop | StretchSection);
}

// Equal to three buttons at the minimum width of 20 used in createRowWidgets().
int ContraptionPresetsTableView::fixedColumnWidth(int) const
{
    return 60;
}

void ContraptionPresetsTableView::createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row,
                                                   int column, int, int height)
{
    VL_ASSERT_MSG(widgetCount == 3, "widgetCount == 3");
    const int side = height - 2;
    // Buttons are square unless the row is low: a height of 24 gives 22 by 22, a height of 18
    // gives 20 wide by 16 high.
    const int width = std::max(side, 20);
    struct Button
    {
        const QIcon* icon;
        const char* toolTip;
        void (ContraptionPresetsTableView::*slot)();
    };
    // The order is fixed, since updateRowWidgets() addresses the buttons by position. The slot
    // member's type also picks the overloads without arguments over the signals of the same names
    // that take a row.
    const Button buttons[3] = {
        {&recallIcon_, "Recall", &ContraptionPresetsTableView::itemRecallButtonClicked},
        {&storeIcon_, "Store", &ContraptionPresetsTableView::itemStoreButtonClicked},
        {&clearIcon_, "Clear", &ContraptionPresetsTableView::itemClearButtonClicked},
    };
    for (int i = 0; i < 3; ++i) {
        auto* button = new VLToolButton(parent);
        button->setIcon(*buttons[i].icon);
        button->setToolTip(QString::fromLatin1(buttons[i].toolTip));
        button->resize(width, side);
        connect(button, &QAbstractButton::clicked, this, buttons[i].slot);
        widgets[i] = button;
    }
    updateRowWidgets(widgets, widgetCount, row, column);
}

void ContraptionPresetsTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                              const QList<int>& roles)
{
    // The toolkit resets an open name editor from the model on any change of
    // its row; a change of the current preset's mark (a recall by MIDI or
    // automation while a name is typed) only repaints the rows, so the
    // typing goes on.
    if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) && !roles.contains(Qt::EditRole)) {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
            viewport()->update(visualRect(model()->index(row, 0)));
        return;
    }
    // An empty role list means that anything may have changed, names included, so it takes the
    // full path.
    VLItemsAndWidgetsTableView::dataChanged(topLeft, bottomRight, roles);
}

void ContraptionPresetsTableView::updateRowWidgets(QWidget** widgets, int widgetCount, int row, int column)
{
    VL_ASSERT_MSG(widgetCount == 3, "widgetCount == 3");
    const bool holdsPreset = isItemDragEnabled(row, column);
    // Recall and Clear need a preset in the row. Store, at position 1, is left enabled so that an
    // empty slot can be filled.
    widgets[0]->setEnabled(holdsPreset);
    widgets[2]->setEnabled(holdsPreset);
}

// Looks the row up at the time of the click, so a button needs no stored row number that could go
// stale. Returns -1 if the sender is no widget or belongs to no row.
int ContraptionPresetsTableView::selectRowOfButton(QObject* button)
{
    auto* widget = qobject_cast<QWidget*>(button);
    if (widget == nullptr)
        return -1;
    const QModelIndex index = indexOfWidget(widget);
    if (!index.isValid())
        return -1;
    // Clearing first leaves the button's row as the only selection, whatever was selected before.
    selectionModel()->clearSelection();
    selectionModel()->select(index, QItemSelectionModel::Select);
    return index.row();
}

// sender() is set only while a signal is being delivered, so a direct call finds no button and
// does nothing.
void ContraptionPresetsTableView::itemRecallButtonClicked()
{
    const int row = selectRowOfButton(sender());
    if (row >= 0)
        emit itemRecallButtonClicked(row);
}

// Rows without a preset arrive here too, since Store stays enabled for them.
void ContraptionPresetsTableView::itemStoreButtonClicked()
{
    const int row = selectRowOfButton(sender());
    if (row >= 0)
        emit itemStoreButtonClicked(row);
}

// Only reports the row; clearing the preset is left to whoever receives the signal.
void ContraptionPresetsTableView::itemClearButtonClicked()
{
    const int row = selectRowOfButton(sender());
    if (row >= 0)
        emit itemClearButtonClicked(row);
}
