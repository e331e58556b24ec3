/*
 * Implements the snapshot table with its row buttons, and the adapter that ties it to the snapshot
 * collection, the name field, the context menu and the pseudo-contraption. A click on a row button
 * selects that row and is sent on as a signal carrying the row; the adapter's slots for it change
 * the collection or post a command, make the row current, then refresh it. The menu commands, a
 * double click and the Return key end in those same slots. The adapter reads the snapshot in hand
 * from the table's current index, so an operation has to move that index before anything asks for
 * currentSnapshot(). A small selection object offers the deletion to the view through a property
 * on the table.
 */
#include "MetasurfaceSnapshotList.h"

#include "DocumentSnapshotsListModel.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/Property/Property.h"
#include "Qt/SharedUI/VLParameterContextMenuFactory.h"
#include "Qt/VLQtPointerProperty.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <algorithm>

// Outside any namespace, as Q_INIT_RESOURCE requires.
void initialiseMetasurfaceImages()
{
    // The static's initialiser runs on the first call only, which is what lets the icon loaders
    // call this function every time before they build an icon.
    static const bool initialised = [] {
        Q_INIT_RESOURCE(Metasurface);
        return true;
    }();
    (void)initialised;
}

namespace {

constexpr const char* recallIconPath = ":images/metasurface_recall.png";
constexpr const char* storeIconPath = ":images/metasurface_store.png";
constexpr const char* clearIconPath = ":images/clear.png";
// Current replaces the selection in progress instead of adding to it. There is no Clear here, so a
// row button, whose row need not be the current one, first selects with ClearAndSelect in
// selectSendersRow().
constexpr QItemSelectionModel::SelectionFlags selectAndMakeCurrent =
    QItemSelectionModel::Select | QItemSelectionModel::Current;

} // namespace

// ---- DocumentSnapshotsTableView ----

DocumentSnapshotsTableView::DocumentSnapshotsTableView(QWidget* parent) : VLItemsAndWidgetsTableView(parent)
{
    // The icons have to exist before the view builds row widgets, because createRowWidgets()
    // copies them into the buttons.
    loadIcons();
    // A double click is left out of the edit triggers, since the adapter uses it to recall the
    // row.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void DocumentSnapshotsTableView::setModel(QAbstractItemModel* model)
{
    VLItemsAndWidgetsTableView::setModel(model);
    // Column 0 carries 3 widgets a row, the number that createRowWidgets() and updateRowWidgets()
    // assert and index by.
    setColumnDisplayMode(0, ItemList, 3, 28);
}

int DocumentSnapshotsTableView::fixedColumnWidth(int) const
{
    return 60;
}

void DocumentSnapshotsTableView::loadIcons()
{
    initialiseMetasurfaceImages();
    recallIcon_ = themedIcon(recallIconPath);
    storeIcon_ = themedIcon(storeIconPath);
    clearIcon_ = themedIcon(clearIconPath);
}

// Builds the three buttons of one row. Their order in the array, recall 0, store 1 and clear 2, is
// a contract with updateRowWidgets(), which finds them by index alone.
void DocumentSnapshotsTableView::createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row,
                                                  int column, int, int height)
{
    VL_ASSERT_MSG(widgetCount == 3, "widgetCount == 3");
    const int buttonHeight = height - 2;
    // The button is square until the row gets low, then stays 20 wide: a height of 30 gives 28 by
    // 28, a height of 16 gives 20 wide and 14 high.
    const int buttonWidth = std::max(buttonHeight, 20);
    struct Button
    {
        const char* name;
        const char* toolTip;
        // A reference is enough, as the array lives only for this call and setIcon() takes its own
        // copy.
        const QIcon& icon;
        // This pointer type picks the private slots without arguments; the signals of the same
        // names take an int and would not match.
        void (DocumentSnapshotsTableView::*slot)();
    };
    const Button buttons[3] = {
        {"snapshotRecallButton", "Recall", recallIcon_, &DocumentSnapshotsTableView::itemRecallButtonClicked},
        {"snapshotStoreButton", "Store", storeIcon_, &DocumentSnapshotsTableView::itemStoreButtonClicked},
        {"snapshotClearButton", "Clear", clearIcon_, &DocumentSnapshotsTableView::itemClearButtonClicked},
    };
    for (int i = 0; i < 3; ++i) {
        auto* button = new VLToolButton(parent);
        button->setObjectName(QString::fromLatin1(buttons[i].name));
        button->setToolTip(tr(buttons[i].toolTip));
        button->setIcon(buttons[i].icon);
        button->resize(buttonWidth, buttonHeight);
        connect(button, &QToolButton::clicked, this, buttons[i].slot);
        widgets[i] = button;
    }
    // The drag flag of the item serves as the test for a snapshot in the row. Store stays enabled
    // in either case, because an empty slot can be stored into.
    const bool holdsSnapshot = isItemDragEnabled(row, column);
    widgets[0]->setEnabled(holdsSnapshot);
    widgets[2]->setEnabled(holdsSnapshot);
}

// Brings the buttons of an existing row up to date after its slot was filled or emptied, or after
// the icons changed. The casts rely on createRowWidgets() having put a VLToolButton at each index.
void DocumentSnapshotsTableView::updateRowWidgets(QWidget** widgets, int widgetCount, int row, int column)
{
    VL_ASSERT_MSG(widgetCount == 3, "widgetCount == 3");
    const bool holdsSnapshot = isItemDragEnabled(row, column);
    widgets[0]->setEnabled(holdsSnapshot);
    widgets[2]->setEnabled(holdsSnapshot);
    // The buttons hold copies of the icons, so new pictures made by loadIcons() reach a button
    // only when they are set again.
    static_cast<VLToolButton*>(widgets[0])->setIcon(recallIcon_);
    static_cast<VLToolButton*>(widgets[1])->setIcon(storeIcon_);
    static_cast<VLToolButton*>(widgets[2])->setIcon(clearIcon_);
}

bool DocumentSnapshotsTableView::event(QEvent* event)
{
    // The themed icons are rebuilt before the base class handles the change, so whatever it
    // updates in response already finds the new ones.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        loadIcons();
    return VLItemsAndWidgetsTableView::event(event);
}

// Works only when called from a slot that a button's signal has started, since sender() is null
// otherwise. It changes the selection but not the current index; the adapter moves that in
// makeRowCurrent() once the row signal arrives.
int DocumentSnapshotsTableView::selectSendersRow()
{
    auto* button = qobject_cast<QWidget*>(sender());
    if (button == nullptr)
        return -1;
    const QModelIndex index = indexOfWidget(button);
    if (!index.isValid())
        return -1;
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    return index.row();
}

// Turns a click without arguments into the signal of the same name with the row. The int argument
// selects the signal, so this does not call itself. A button that belongs to no row is ignored.
void DocumentSnapshotsTableView::itemRecallButtonClicked()
{
    const int row = selectSendersRow();
    if (row >= 0)
        emit itemRecallButtonClicked(row);
}

void DocumentSnapshotsTableView::itemStoreButtonClicked()
{
    const int row = selectSendersRow();
    if (row >= 0)
        emit itemStoreButtonClicked(row);
}

void DocumentSnapshotsTableView::itemClearButtonClicked()
{
    const int row = selectSendersRow();
    if (row >= 0)
        emit itemClearButtonClicked(row);
}

// ---- MetasurfaceSnapshotListAdapter ----

MetasurfaceSnapshotListAdapter::MetasurfaceSnapshotListAdapter(QWidget* window,
                                                               DocumentSnapshotCollection& collection,
                                                               MetasurfacePseudoSP& metasurface,
                                                               DocumentSnapshotsTableView* tableView,
                                                               QLineEdit* nameLineEdit, QAbstractButton* storeButton)
    : QObject(window),
      collection_(collection),
      metasurface_(metasurface),
      model_(new DocumentSnapshotsListModel(collection, metasurface, this)),
      tableView_(tableView),
      viewObject_(tableView),
      nameLineEdit_(nameLineEdit)
{
    model_->setView(tableView_);
    // Setting a model gives the view a new selection model, so the connection to selectionModel()
    // further down has to come after this line.
    tableView_->setModel(model_);

    connect(storeButton, &QAbstractButton::clicked, this, &MetasurfaceSnapshotListAdapter::storeSnapshotButtonClicked);
    connect(nameLineEdit_, &QLineEdit::returnPressed, this,
            &MetasurfaceSnapshotListAdapter::storeSnapshotButtonClicked);

    contextMenu_ = new QMenu(tableView_);
    recallAction_ = contextMenu_->addAction(tr("Recall"), this, &MetasurfaceSnapshotListAdapter::recallSnapshot);
    // The default entry is the one a double click performs, see itemDoubleClicked().
    contextMenu_->setDefaultAction(recallAction_);
    contextMenu_->addSeparator();
    storeAction_ = contextMenu_->addAction(tr("Store"), this, &MetasurfaceSnapshotListAdapter::storeSnapshot);
    deleteAction_ = contextMenu_->addAction(tr("Delete"), this, &MetasurfaceSnapshotListAdapter::deleteSnapshot);
    renameAction_ = contextMenu_->addAction(tr("Rename"), this, &MetasurfaceSnapshotListAdapter::renameSnapshot);
    contextMenu_->addSeparator();
    changeColourAction_ =
        contextMenu_->addAction(tr("Change Color..."), this, &MetasurfaceSnapshotListAdapter::changeSnapshotColour);
    contextMenu_->addSeparator();
    // The factory's parameter entries are appended to this menu. Their target is set each time the
    // menu is opened, in snapshotsTableViewCustomContextMenuRequested().
    VLParameterContextMenuFactory& factory = VLParameterContextMenuFactory::instance();
    QMenu* parameterMenu = factory.createMenu(contextMenu_);
    for (QAction* action : parameterMenu->actions())
        contextMenu_->addAction(action);
    delete parameterMenu;
    loadMenuIcons();

    connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MetasurfaceSnapshotListAdapter::snapshotsTableSelectionChanged);
    connect(tableView_, &QAbstractItemView::doubleClicked, this, &MetasurfaceSnapshotListAdapter::itemDoubleClicked);
    connect(tableView_, qOverload<int>(&DocumentSnapshotsTableView::itemRecallButtonClicked), this,
            &MetasurfaceSnapshotListAdapter::itemRecallButtonClicked);
    connect(tableView_, qOverload<int>(&DocumentSnapshotsTableView::itemStoreButtonClicked), this,
            &MetasurfaceSnapshotListAdapter::itemStoreButtonClicked);
    connect(tableView_, qOverload<int>(&DocumentSnapshotsTableView::itemClearButtonClicked), this,
            &MetasurfaceSnapshotListAdapter::itemClearButtonClicked);
    tableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView_, &QWidget::customContextMenuRequested, this,
            &MetasurfaceSnapshotListAdapter::snapshotsTableViewCustomContextMenuRequested);

    // The selection object gets no QObject parent, only a pointer back to the adapter, so the
    // destructor has to delete it.
    selection_ = new MetasurfaceSnapshotListSelection(this);
    // The selection class has two bases and the VLViewSelection part need not start at the
    // object's own address. The cast stores the address of that part, so a reader of the property
    // must take it back as a VLViewSelection.
    setPointerProperty(tableView_, "VLViewSelection", static_cast<VLViewSelection*>(selection_));
    tableView_->installEventFilter(this);
}

// The property is cleared before the selection object is deleted, so a view that outlives the
// adapter is not left with a dangling pointer. If the view went first, the guarded pointer is null
// and there is nothing to clear.
MetasurfaceSnapshotListAdapter::~MetasurfaceSnapshotListAdapter()
{
    if (QObject* view = viewObject_.data())
        setPointerProperty(view, "VLViewSelection", nullptr);
    delete selection_;
}

VLViewSelection& MetasurfaceSnapshotListAdapter::selection()
{
    return *selection_;
}

// Needs the three actions to exist, so the constructor calls it only after filling the menu. It
// runs again from eventFilter() when the palette changes.
void MetasurfaceSnapshotListAdapter::loadMenuIcons()
{
    initialiseMetasurfaceImages();
    recallAction_->setIcon(themedIcon(recallIconPath));
    storeAction_->setIcon(themedIcon(storeIconPath));
    deleteAction_->setIcon(themedIcon(clearIconPath));
}

// Goes by the current index, not by the selection. A current row whose slot is empty gives null
// just as no current row does.
DocumentSnapshot* MetasurfaceSnapshotListAdapter::currentSnapshot() const
{
    const QModelIndex index = tableView_->currentIndex();
    if (!index.isValid())
        return nullptr;
    return collection_.snapshotAt(index.row());
}

// Called when another view, such as the plane, picks a snapshot. Asking for the one already
// current does nothing, which ends the round trip between the two views.
void MetasurfaceSnapshotListAdapter::setCurrentSnapshot(const DocumentSnapshot* snapshot)
{
    if (snapshot == currentSnapshot())
        return;
    {
        // Blocks the adapter's own selectionChanged(), so the change is not sent back to where it
        // came from. The table's signals still run.
        const QSignalBlocker blocker(this);
        if (snapshot != nullptr)
            tableView_->setCurrentIndex(model_->index(snapshot->index(), 0));
        else
            tableView_->selectionModel()->clear();
    }
    selection_->notifyChanged();
}

void MetasurfaceSnapshotListAdapter::makeRowCurrent(int row)
{
    tableView_->selectionModel()->setCurrentIndex(model_->index(row, 0), selectAndMakeCurrent);
}

void MetasurfaceSnapshotListAdapter::storeSnapshotButtonClicked()
{
    // The name is selected even if storing fails, so the next typing replaces it.
    nameLineEdit_->selectAll();
    DocumentSnapshot* snapshot = collection_.storeNewSnapshot(nameLineEdit_->text().toStdString());
    // With no free slot there is no new snapshot, and the current row stays as it was.
    if (snapshot == nullptr)
        return;
    makeRowCurrent(snapshot->index());
    model_->refreshCurrentRow();
    tableView_->scrollTo(model_->index(snapshot->index(), 0), QAbstractItemView::EnsureVisible);
}

void MetasurfaceSnapshotListAdapter::snapshotsTableSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    emit selectionChanged();
    selection_->notifyChanged();
}

void MetasurfaceSnapshotListAdapter::recallSnapshot()
{
    const QModelIndex index = tableView_->currentIndex();
    if (index.isValid())
        itemRecallButtonClicked(index.row());
}

void MetasurfaceSnapshotListAdapter::storeSnapshot()
{
    const QModelIndex index = tableView_->currentIndex();
    if (index.isValid())
        itemStoreButtonClicked(index.row());
}

void MetasurfaceSnapshotListAdapter::deleteSnapshot()
{
    const QModelIndex index = tableView_->currentIndex();
    if (index.isValid())
        itemClearButtonClicked(index.row());
}

void MetasurfaceSnapshotListAdapter::renameSnapshot()
{
    // An empty slot has no name to edit, so the editor opens only on a row that holds a snapshot.
    if (currentSnapshot() != nullptr)
        tableView_->edit(tableView_->currentIndex());
}

void MetasurfaceSnapshotListAdapter::changeSnapshotColour()
{
    DocumentSnapshot* snapshot = currentSnapshot();
    if (snapshot == nullptr)
        return;
    const Colour colour = snapshot->colour();
    const QColor chosen = QColorDialog::getColor(
        QColor::fromRgbF(colour.red, colour.green, colour.blue), nullptr);
    // Cancelling the dialog returns an invalid colour and leaves the snapshot alone. Otherwise the
    // 8-bit channels go back to the range 0 to 1: 255 becomes 1.0 and 128 becomes about 0.502.
    if (chosen.isValid())
        snapshot->setColour(Colour{static_cast<float>(chosen.red() / 255.0), static_cast<float>(chosen.green() / 255.0),
                                   static_cast<float>(chosen.blue() / 255.0)});
}

void MetasurfaceSnapshotListAdapter::itemDoubleClicked(const QModelIndex& index)
{
    if (index.isValid())
        itemRecallButtonClicked(index.row());
}

// Does nothing for an empty slot, so a double click or Return on one is harmless to the current
// values. Rows count from 0 and snapshot numbers from 1: row 4 is posted as number 5.
void MetasurfaceSnapshotListAdapter::itemRecallButtonClicked(int row)
{
    if (row < 0 || !collection_.indexHasSnapshot(row))
        return;
    makeRowCurrent(row);
    metasurface_.postRecallSnapshot(row + 1);
    model_->refreshCurrentRow();
}

// Unlike recall, this accepts an empty row, so the upper bound has to be checked here. A filled
// slot is overwritten in place and an empty one gets a new snapshot.
void MetasurfaceSnapshotListAdapter::itemStoreButtonClicked(int row)
{
    if (row < 0 || row >= DocumentSnapshotCollection::maximumSlotCount)
        return;
    if (collection_.indexHasSnapshot(row))
        collection_.overwriteSnapshot(row);
    else
        collection_.storeSnapshotAt(std::string(), row);
    makeRowCurrent(row);
    // The stored snapshot becomes the current number without being recalled
    // over the values it has just taken.
    metasurface_.postSetSnapshotNumberSilently(row + 1);
    model_->refreshCurrentRow();
    // Storing on the row that is already current changes no selection, yet it can turn an empty
    // slot into one that can be cleared, so listeners are told explicitly.
    selection_->notifyChanged();
}

// On an empty slot nothing is deleted, but the row still becomes current. The row itself remains
// afterwards and is refreshed as empty.
void MetasurfaceSnapshotListAdapter::itemClearButtonClicked(int row)
{
    if (row < 0)
        return;
    if (collection_.indexHasSnapshot(row))
        collection_.deleteSnapshot(row);
    makeRowCurrent(row);
    model_->refreshCurrentRow();
    selection_->notifyChanged();
}

// Opens the menu only over a row. The commands act on the current row, not on the position, so the
// enabled states are taken from currentSnapshot(); Store stays available for an empty slot.
void MetasurfaceSnapshotListAdapter::snapshotsTableViewCustomContextMenuRequested(const QPoint& pos)
{
    if (!tableView_->indexAt(pos).isValid() || !tableView_->currentIndex().isValid())
        return;
    const bool holdsSnapshot = currentSnapshot() != nullptr;
    recallAction_->setEnabled(holdsSnapshot);
    deleteAction_->setEnabled(holdsSnapshot);
    renameAction_->setEnabled(holdsSnapshot);
    changeColourAction_->setEnabled(holdsSnapshot);
    // The factory is one shared instance that other menus aim elsewhere, so it is pointed at the
    // snapshot number again just before the menu appears.
    VLParameterContextMenuFactory::instance().setTarget(
        tableView_, ControllableParameterSpec(&metasurface_, metasurface_.snapshotNumber().index()), false, true,
        true);
    // A scroll area reports this position in the coordinates of its viewport, so the viewport has
    // to do the mapping.
    contextMenu_->popup(tableView_->viewport()->mapToGlobal(pos));
}

bool MetasurfaceSnapshotListAdapter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewObject_.data()) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Return is also the main window's Go to Start, whose shortcut
            // the whole program shares: claimed here, the key press comes to
            // the table and recalls its row.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && tableView_->currentIndex().isValid()) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const QModelIndex current = tableView_->currentIndex();
            // The name editor lets Return and Enter go on to the table once
            // it has taken the name: they end the rename, no recall.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid() &&
                !tableView_->isEditingName()) {
                itemRecallButtonClicked(current.row());
                // The key is used up here, so the table does not act on it as well.
                return true;
            }
        } else if (event->type() == QEvent::ApplicationPaletteChange ||
                   event->type() == QEvent::PaletteChange) {
            // The event is not consumed; the table still gets it and reloads its own button icons.
            loadMenuIcons();
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- MetasurfaceSnapshotListSelection ----

MetasurfaceSnapshotListSelection::MetasurfaceSnapshotListSelection(MetasurfaceSnapshotListAdapter* adapter)
    : adapter_(adapter)
{
}

// The answer changes with the current row and with the filling of its slot, which is why the
// adapter calls notifyChanged() after both.
bool MetasurfaceSnapshotListSelection::canClear() const
{
    return adapter_->currentSnapshot() != nullptr;
}

void MetasurfaceSnapshotListSelection::clear()
{
    // Takes the same path as the row's Clear button, so the refresh and the notification happen
    // here too.
    adapter_->deleteSnapshot();
}
