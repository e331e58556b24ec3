/*
 * Shows the 128 slots of the shared document set as a list in which the user fills, reorders,
 * clears and opens them. The model stores no paths: it reads the set for each data call, turns the
 * set's entry notifications into dataChanged, and adds only the mark, the row of the open
 * document. The view adds two buttons to a row and passes a drop's modifiers to the model. The
 * window sends set commands to the manager's file operations and slot edits to the set. A double
 * click or Enter goes through switchTo to switchToSlot, which calls back into the window to move
 * the mark and scroll.
 */
#include "Qt/ToolWindows/DocumentSwitcherWindow.h"

#include "Portable/Application/Document/DocumentSet.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/DocumentFileOperations.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Portable/Property/RowMovePlanner.h"
#include "Qt/Documents/DocumentPaths.h"
#include "Qt/Documents/VLDocumentFileDialogs.h"
#include "Qt/SharedUI/RowPermutation.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Win32/DialogDirectories.h"
#include "Win32/Win32FileSystem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Slots run from 0 to 127, the range that switchToSlot accepts and that the upper 7 bits of a MIDI
// value can name.
constexpr int kSlotCount = 128;

// Empty both when there is no document and when the document has no file yet; callers treat the
// two alike.
PortableFilePath documentPath()
{
    VLDocument* document = VLDocument::singleton();
    return document != nullptr ? document->filePath() : PortableFilePath();
}

// Slot paths are POSIX paths; their bytes are shown in the file-name
// encoding.
QString displayPath(const PortableFilePath& path)
{
    return path.isEmpty() ? QString() : QFile::decodeName(QByteArray::fromStdString(path.toNativePath()));
}

} // namespace

// ---- Model ------------------------------------------------------------------------

DocumentSetListModel::DocumentSetListModel(QObject* parent)
    : QAbstractListModel(parent), set_(&acquireSharedDocumentSet())
{
    // dropMimeData reads this property back for each drop of files, so the accepted extensions are
    // decided here.
    setProperty("allowableDropFileExtensions", QStringList{QStringLiteral("vlh")});
    set_->entryNotifier_.addListener(this, &DocumentSetListModel::entryChanged);
}

DocumentSetListModel::~DocumentSetListModel()
{
    // The listener goes before the release, because the release may delete the set.
    set_->entryNotifier_.removeListener(this, &DocumentSetListModel::entryChanged);
    releaseSharedDocumentSet();
}

int DocumentSetListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: the rows have no children, and their number does not depend on how many slots
    // are filled.
    return parent.isValid() ? 0 : kSlotCount;
}

QVariant DocumentSetListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() < 0 || index.row() >= kSlotCount)
        return {};
    const PortableFilePath path = set_->documentFilePath(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return displayPath(path);
    case Qt::DecorationRole:
        if (path.isEmpty())
            return {};
        // The disk is asked at each request for the icon, so a file that has vanished shows as
        // missing at the next repaint without any notification.
        return fileExists(path) ? documentIcon() : missingFileIcon();
    case Qt::BackgroundRole:
        if (index.row() == mark_) {
            // QObject::parent() is spelled out because the item model's own parent(index) hides
            // it. The parent is the window, so the mark follows that window's palette.
            const auto* window = qobject_cast<const QWidget*>(QObject::parent());
            return window != nullptr ? window->palette().alternateBase() : QGuiApplication::palette().alternateBase();
        }
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags DocumentSetListModel::flags(const QModelIndex& index) const
{
    // Only filled slots can be selected and dragged. Empty ones still accept drops and stay
    // enabled, so one can become the current row, which inserting the current document needs.
    if (index.isValid() && index.row() < kSlotCount && !set_->documentFilePath(index.row()).isEmpty())
        return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    return Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
}

Qt::DropActions DocumentSetListModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool DocumentSetListModel::removeRows(int, int, const QModelIndex&)
{
    // After a move drag, Qt's view asks the source model to remove the dragged rows. The drop has
    // already changed the slots by then and the row count is fixed, so the request is refused.
    return false;
}

QStringList DocumentSetListModel::mimeTypes() const
{
    return {QLatin1String(slotIndexMimeType), QStringLiteral("text/uri-list")};
}

QMimeData* DocumentSetListModel::mimeData(const QModelIndexList& indexes) const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Each row travels as a number in text form. dropMimeData reads just the first one, which is
    // enough with the view's single selection.
    for (const QModelIndex& index : indexes)
        if (index.isValid())
            stream << QString::number(index.row());
    auto* data = new QMimeData;
    data->setData(QLatin1String(slotIndexMimeType), bytes);
    return data;
}

bool DocumentSetListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                        const QModelIndex& parent)
{
    // The modifiers saved by dropEvent are used once: the exchange clears the flag, so a drop that
    // did not come through dropEvent falls back to the present keyboard state.
    const Qt::KeyboardModifiers modifiers =
        std::exchange(hasDropModifiers_, false) ? dropModifiers_ : QGuiApplication::keyboardModifiers();
    if (action == Qt::IgnoreAction)
        return true;
    // A drop on an item arrives with that item as parent, a drop between two rows with the row
    // itself. Both end up in row.
    if (parent.isValid())
        row = parent.row();
    // A drop on the empty part of the view has neither a parent nor a row, and is refused.
    if (row < 0 || column > 0)
        return false;
    // A drop below the last row comes in as row 128 and is taken as 127.
    row = std::min(row, kSlotCount - 1);

    if (data->hasUrls()) {
        const QStringList extensions = property("allowableDropFileExtensions").toStringList();
        // Files fill consecutive slots from the drop row on and overwrite what is there. Three
        // files dropped on row 126 fill 126 and 127, and the third is left out.
        int slot = row;
        int first = -1;
        // Only existing regular files with an allowed extension, in any case.
        for (const QByteArray& file : VLItemsAndWidgetsTableView::acceptedDropFileNames(data, extensions)) {
            if (slot >= kSlotCount)
                break;
            if (first < 0)
                first = slot;
            set_->setDocumentFilePath(slot,
                                      PortableFilePath(file.toStdString(), PortableFilePath::NATIVE_PATH));
            ++slot;
        }
        // slot is one past the last row written, hence slot - 1. When no file was accepted, first
        // is still -1 and nothing is reported.
        if (first >= 0)
            emit dataChanged(index(first), index(slot - 1));
        // Overwriting the marked slot takes the mark away in entryChanged, and a dropped file may
        // be the open document, so the mark is worked out again.
        refreshCurrentSlotMark();
        return true;
    }

    if (!data->hasFormat(QLatin1String(slotIndexMimeType)))
        return false;
    QByteArray bytes = data->data(QLatin1String(slotIndexMimeType));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    QString text;
    stream >> text;
    bool isNumber = false;
    const int source = text.toInt(&isNumber);
    // The payload may come from outside the program.
    if (stream.status() != QDataStream::Ok || !isNumber || source < 0 || source >= kSlotCount)
        return false;
    if (set_->documentFilePath(source).isEmpty())
        return false;

    // The mode for planRowMove: 0 for a copy, 1 for a move with Alt held, 2 for a move without it.
    int mode = 0;
    if (action == Qt::CopyAction) {
        mode = 0;
    } else {
        VL_ASSERT_MSG(action == Qt::MoveAction, "action == Qt::MoveAction");
        mode = (modifiers & Qt::AltModifier) ? 1 : 2;
    }
    RowMoveOperations plan;
    // The bounds are tested here, so the planner may ask about a slot beyond either end and is
    // told that it is free.
    const auto occupied = [this](int32_t slot) {
        return slot >= 0 && slot < kSlotCount && !set_->documentFilePath(slot).isEmpty();
    };
    if (planRowMove(occupied, plan, mode, source, row))
        applyPlan(plan);
    // The drop counts as handled even when the planner found nothing to do.
    return true;
}

// Carries out a planned copy or move in two phases: it collects the paths and clears the sources,
// then writes the targets. With moves 3 to 4 and 4 to 3, writing at once would overwrite slot 4
// before it was read; collected first, the two paths simply change places.
void DocumentSetListModel::applyPlan(const RowMoveOperations& plan)
{
    // Has to come before the first change to the set, so that views can prepare their persistent
    // indexes while the old order still holds.
    emit layoutAboutToBeChanged();
    // Silences entryChanged, which would otherwise drop the mark as soon as its slot is cleared.
    applying_ = true;
    int mark = mark_;
    // Copy sources are read before the moves clear anything, since a slot may be the source of
    // both.
    std::vector<std::pair<int32_t, PortableFilePath>> copies;
    for (const auto& [from, to] : plan.copies_)
        copies.emplace_back(to, set_->documentFilePath(from));
    std::vector<std::pair<int32_t, PortableFilePath>> moves;
    bool markMoved = false;
    for (const auto& [from, to] : plan.moves_) {
        moves.emplace_back(to, set_->documentFilePath(from));
        set_->clearDocumentFilePath(from);
        // The mark goes with the first move that leaves its row. The plan is compared with mark_,
        // which stays unchanged during the loop, so a second move cannot carry the mark further.
        if (from == mark_ && !markMoved) {
            mark = to;
            markMoved = true;
        }
    }
    for (int32_t slot : plan.removals_) {
        set_->clearDocumentFilePath(slot);
        // A removed slot loses the mark only if no move has taken it elsewhere. After a move, mark
        // already names the target, and that target may be on the removal list just to be emptied
        // before it is written.
        if (slot == mark && !markMoved)
            mark = -1;
    }
    // Targets are written once all sources and removals are cleared. A target that already holds
    // the path is skipped, which spares the set a change that alters nothing.
    for (const auto& [to, path] : moves)
        if (!(set_->documentFilePath(to) == path))
            set_->setDocumentFilePath(to, path);
    // Copies come after moves, so a copy wins if both have the same target.
    for (const auto& [to, path] : copies)
        if (!(set_->documentFilePath(to) == path))
            set_->setDocumentFilePath(to, path);
    // The selection and the current row are persistent indexes; mapping them through the plan
    // keeps them on the document that moved. This must happen between the two layout signals.
    const QModelIndexList before = persistentIndexList();
    changePersistentIndexList(before, RowPermutation::updatePersistentIndexes(plan, before));
    // Lifted before layoutChanged, so an edit made by a listener of that signal is reported
    // normally again.
    applying_ = false;
    emit layoutChanged();
    for (const auto& [to, path] : copies)
        emit dataChanged(index(to), index(to));
    if (mark != mark_) {
        // The old row needs no report, as the layout change has repainted it. With mark_ at -1 the
        // call reports just the new row, and if the mark is to vanish it returns at once with the
        // right value already in place.
        mark_ = -1;
        setCurrentSlotMark(mark);
    }
}

void DocumentSetListModel::setCurrentSlotMark(int slot)
{
    if (slot == mark_)
        return;
    // The new mark is stored before either row is reported, because views may call data() from
    // within the signal and must get the new background.
    const int old = std::exchange(mark_, slot);
    if (old >= 0 && old < kSlotCount)
        reportRowChanged(old);
    if (slot >= 0 && slot < kSlotCount)
        reportRowChanged(slot);
}

void DocumentSetListModel::refreshCurrentSlotMark()
{
    const PortableFilePath path = documentPath();
    // Without this test, an unsaved document's empty path would match the first empty slot.
    if (path.isEmpty()) {
        setCurrentSlotMark(-1);
        return;
    }
    // Exact comparison: on this system "a.vlh" and "A.vlh" are two files.
    if (mark_ >= 0 && mark_ < kSlotCount && set_->documentFilePath(mark_) == path)
        return;
    // Reached only when the marked slot no longer holds the document. If the document is in slots
    // 4 and 9, a mark on 9 stays there, so a switch to slot 9 does not jump to 4; without a valid
    // mark the first match, 4, gets it.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (set_->documentFilePath(slot) == path) {
            setCurrentSlotMark(slot);
            return;
        }
    }
    setCurrentSlotMark(-1);
}

void DocumentSetListModel::reportRowChanged(int row)
{
    emit dataChanged(index(row), index(row));
}

void DocumentSetListModel::entryChanged(const DocumentSet::DocumentFileNameChangeNotification& notification)
{
    // While a plan is applied the mark follows the plan, and the layout
    // change that ends it repaints every row.
    if (applying_)
        return;
    // The mark is dropped whatever the slot now holds, even the open document again. Code that
    // writes slots therefore sets or refreshes the mark afterwards.
    if (notification.index() == mark_)
        setCurrentSlotMark(-1);
    if (notification.index() >= 0 && notification.index() < kSlotCount)
        reportRowChanged(notification.index());
}

// ---- Table view ---------------------------------------------------------------------

DocumentSwitcherTableView::DocumentSwitcherTableView(QWidget* parent) : VLItemsAndWidgetsTableView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // One row at a time, matching the single row number that dropMimeData reads from a drag.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(true);
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
}

void DocumentSwitcherTableView::setModel(QAbstractItemModel* model)
{
    VLItemsAndWidgetsTableView::setModel(model);
    // The 2 stands for the open and clear buttons, the count that createRowWidgets and
    // updateRowWidgets assert.
    setColumnDisplayMode(0, ItemList, 2, FilePathText | FileNameOnly | EnableDragAndDrop | StretchSection);
}

int DocumentSwitcherTableView::fixedColumnWidth(int) const
{
    return 40;
}

void DocumentSwitcherTableView::createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int,
                                                 int, int, int height)
{
    VL_ASSERT_MSG(widgetCount == 2, "widgetCount == 2");
    const int buttonHeight = height - 2;
    // Square, but not narrower than 20 pixels: a row 18 pixels high gives a button of 20 by 16,
    // one 30 high a button of 28 by 28.
    const int buttonWidth = std::max(20, buttonHeight);
    auto* open = new VLToolButton(parent);
    open->setObjectName(QStringLiteral("slotOpenButton"));
    open->setToolTip(tr("Select Document"));
    open->setIcon(openIcon());
    open->resize(buttonWidth, buttonHeight);
    // The empty qOverload picks the slot without arguments; the signal of the same name takes the
    // row as an int.
    connect(open, &QToolButton::clicked, this, qOverload<>(&DocumentSwitcherTableView::itemOpenButtonClicked));
    auto* clear = new VLToolButton(parent);
    clear->setObjectName(QStringLiteral("slotClearButton"));
    clear->setToolTip(tr("Clear Document"));
    clear->setIcon(closeIcon());
    clear->resize(buttonWidth, buttonHeight);
    connect(clear, &QToolButton::clicked, this, qOverload<>(&DocumentSwitcherTableView::itemClearButtonClicked));
    // updateRowWidgets relies on this order: open first, clear second.
    widgets[0] = open;
    widgets[1] = clear;
}

void DocumentSwitcherTableView::updateRowWidgets(QWidget** widgets, int widgetCount, int row, int column)
{
    VL_ASSERT_MSG(widgetCount == 2, "widgetCount == 2");
    static_cast<VLToolButton*>(widgets[0])->setIcon(openIcon());
    static_cast<VLToolButton*>(widgets[1])->setIcon(closeIcon());
    // The clear button follows the drag flag, which the model gives to filled slots only, so an
    // empty slot has nothing to click.
    widgets[1]->setEnabled(isItemDragEnabled(row, column));
}

void DocumentSwitcherTableView::itemOpenButtonClicked()
{
    auto* button = qobject_cast<QWidget*>(sender());
    // The row is looked up from the clicked button at this moment, so the connection does not have
    // to carry a row number that could go stale.
    const QModelIndex index = button != nullptr ? indexOfWidget(button) : QModelIndex();
    if (!index.isValid())
        return;
    // The row is selected before the signal goes out, so the receiver finds it as the current one.
    selectItem(index.row(), index.column());
    emit itemOpenButtonClicked(index.row());
}

void DocumentSwitcherTableView::itemClearButtonClicked()
{
    auto* button = qobject_cast<QWidget*>(sender());
    const QModelIndex index = button != nullptr ? indexOfWidget(button) : QModelIndex();
    if (!index.isValid())
        return;
    selectItem(index.row(), index.column());
    emit itemClearButtonClicked(index.row());
}

void DocumentSwitcherTableView::dropEvent(QDropEvent* event)
{
    if (auto* list = qobject_cast<DocumentSetListModel*>(model())) {
        // dropMimeData gets no event, so the modifiers held at the drop are left in the model for
        // it. The keyboard state read later could differ from them.
        list->dropModifiers_ = event->modifiers();
        list->hasDropModifiers_ = true;
    }
    VLItemsAndWidgetsTableView::dropEvent(event);
    // The base class may turn a drop down without reaching dropMimeData, which would leave the
    // flag set and give a later drop these old modifiers.
    if (auto* list = qobject_cast<DocumentSetListModel*>(model()))
        list->hasDropModifiers_ = false;
}

// ---- Window -------------------------------------------------------------------------

DocumentSwitcherWindow::DocumentSwitcherWindow(QWidget* parent, DocumentSwitcherWindowVisibilityManager* manager,
                                               DocumentSwitcherSettings* settings, DocumentSet* set)
    : QWidget(parent, Qt::Tool), manager_(manager), settings_(settings), set_(set)
{
    // Closing destroys the window, also in the middle of a switch. That is why switchToSlot tracks
    // it with a QPointer and switchTo touches no member afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    buildForm();
    model_ = new DocumentSetListModel(this);
    // The view gets its selection model here, so the connection to currentChanged further down has
    // to come later.
    tableView_->setModel(model_);
    // File dialogs and error messages of the set appear over this window until its destructor
    // withdraws it.
    DocumentSetFileDialogs::instance().setParentWidget(this);
    setIcons();
    updateMidiButton();

    connect(newDocumentSetToolButton_, &QToolButton::clicked, this,
            &DocumentSwitcherWindow::newDocumentSetToolButtonClicked);
    connect(openDocumentSetToolButton_, &QToolButton::clicked, this,
            &DocumentSwitcherWindow::openDocumentSetToolButtonClicked);
    connect(saveDocumentSetToolButton_, &QToolButton::clicked, this,
            &DocumentSwitcherWindow::saveDocumentSetToolButtonClicked);
    connect(saveDocumentSetAsToolButton_, &QToolButton::clicked, this,
            &DocumentSwitcherWindow::saveDocumentSetAsToolButtonClicked);
    connect(addCurrentDocumentToolButton_, &QToolButton::clicked, this,
            &DocumentSwitcherWindow::addCurrentDocumentToolButtonClicked);
    connect(clearAllToolButton_, &QToolButton::clicked, this, &DocumentSwitcherWindow::clearAllToolButtonClicked);
    connect(helpToolButton_, &QToolButton::clicked, this, &DocumentSwitcherWindow::vlDisplayF1Help);
    connect(enableMidiSwitchingToolButton_, &QToolButton::toggled, this,
            &DocumentSwitcherWindow::enableMidiSwitchingToolButtonToggled);
    connect(tableView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &DocumentSwitcherWindow::tableViewCurrentItemChanged);
    connect(tableView_, &QAbstractItemView::doubleClicked, this, &DocumentSwitcherWindow::tableViewItemDoubleClicked);
    connect(tableView_, qOverload<int>(&DocumentSwitcherTableView::itemOpenButtonClicked), this,
            &DocumentSwitcherWindow::itemOpenButtonClicked);
    connect(tableView_, qOverload<int>(&DocumentSwitcherTableView::itemClearButtonClicked), this,
            &DocumentSwitcherWindow::itemClearButtonClicked);
    tableView_->installEventFilter(this);
    applyDisplayFullFilePaths();

    if (VLDocument* document = VLDocument::singleton())
        document->fileNameChangedNotifier_.addListener(this, &DocumentSwitcherWindow::documentFilePathChanged);
    set_->contentsNotifier_.addListener(this, &DocumentSwitcherWindow::setChanged);
    set_->fileNameChangedNotifier_.addListener(this, &DocumentSwitcherWindow::setChanged);
    updateTitle();
    // The document may have been opened long before this window, so the mark is worked out once
    // here; later changes come in through the listeners.
    refreshMarkAndScroll();
}

DocumentSwitcherWindow::~DocumentSwitcherWindow()
{
    // Another window may have taken over as dialog parent since; that one is left alone.
    if (DocumentSetFileDialogs::instance().parentWidget() == this)
        DocumentSetFileDialogs::instance().setParentWidget(nullptr);
    if (VLDocument* document = VLDocument::singleton())
        document->fileNameChangedNotifier_.removeListener(this, &DocumentSwitcherWindow::documentFilePathChanged);
    // The set still exists at this point: the model holds a use, and as a child it is destroyed
    // after this body has run.
    set_->contentsNotifier_.removeListener(this, &DocumentSwitcherWindow::setChanged);
    set_->fileNameChangedNotifier_.removeListener(this, &DocumentSwitcherWindow::setChanged);
    if (activeSwitcherWindow() == this)
        setActiveSwitcherWindow(nullptr);
}

void DocumentSwitcherWindow::buildForm()
{
    setObjectName(QStringLiteral("DocumentSwitcherWindow"));
    resize(402, 445);
    setWindowTitle(QCoreApplication::translate("DocumentSwitcherWindow", "Document Switcher"));
    vboxLayout_ = new QVBoxLayout(this);
    vboxLayout_->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout_->setSpacing(0);
    vboxLayout_->setContentsMargins(0, 0, 0, 0);
    hboxLayout_ = new QHBoxLayout();
    hboxLayout_->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout_->setSpacing(0);
    // A style can report a negative margin when it has no single value for it; the row then uses 9
    // pixels on both sides.
    const QMargins defaults = style()->pixelMetric(QStyle::PM_LayoutLeftMargin) >= 0
                                  ? QMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 2,
                                             style()->pixelMetric(QStyle::PM_LayoutRightMargin), 2)
                                  : QMargins(9, 2, 9, 2);
    hboxLayout_->setContentsMargins(defaults);

    // Creates a button into the member passed by reference and appends it to the row, so the order
    // of the calls below is the order on screen.
    const auto button = [this](VLToolButton*& field, const char* name, const char* text, const char* tip) {
        field = new VLToolButton(this);
        field->setObjectName(QLatin1String(name));
        field->setText(QCoreApplication::translate("DocumentSwitcherWindow", text));
        field->setToolTip(QCoreApplication::translate("DocumentSwitcherWindow", tip));
        field->setCheckable(false);
        field->setChecked(false);
        hboxLayout_->addWidget(field);
    };
    const auto line = [this](const char* name) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QLatin1String(name));
        frame->setMinimumSize(2, 16);
        frame->setFrameShape(QFrame::VLine);
        frame->setFrameShadow(QFrame::Sunken);
        hboxLayout_->addWidget(frame);
    };
    button(newDocumentSetToolButton_, "newDocumentSetToolButton", "N", "New Document Set");
    button(openDocumentSetToolButton_, "openDocumentSetToolButton", "O", "Open Document Set");
    button(saveDocumentSetToolButton_, "saveDocumentSetToolButton", "S", "Save Document Set");
    button(saveDocumentSetAsToolButton_, "saveDocumentSetAsToolButton", "A", "Save Document Set As");
    line("frame");
    button(addCurrentDocumentToolButton_, "addCurrentDocumentToolButton", "+", "Insert Current Document");
    button(clearAllToolButton_, "clearAllToolButton", "X", "Clear All");
    line("frame_2");
    button(enableMidiSwitchingToolButton_, "enableMidiSwitchingToolButton", "M", "Enable MIDI Document Switching");
    // The helper makes plain push buttons; this one has to hold a state, because its toggled
    // signal drives MIDI switching.
    enableMidiSwitchingToolButton_->setCheckable(true);
    line("frame_3");
    button(helpToolButton_, "helpToolButton", "?", "Document Switcher Help");
    // The expanding spacer takes up the spare width and keeps the buttons on the left.
    hboxLayout_->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vboxLayout_->addLayout(hboxLayout_);

    tableView_ = new DocumentSwitcherTableView(this);
    tableView_->setObjectName(QStringLiteral("tableView"));
    vboxLayout_->addWidget(tableView_);
}

void DocumentSwitcherWindow::setIcons()
{
    newDocumentSetToolButton_->setIcon(themedIcon(":/images/new.png"));
    openDocumentSetToolButton_->setIcon(themedIcon(":/images/open.png"));
    saveDocumentSetToolButton_->setIcon(themedIcon(":/images/save.png"));
    saveDocumentSetAsToolButton_->setIcon(themedIcon(":/images/save_as.png"));
    addCurrentDocumentToolButton_->setIcon(themedIcon(":/images/add_current_document.png"));
    clearAllToolButton_->setIcon(themedIcon(":/images/clear_all_documents.png"));
    enableMidiSwitchingToolButton_->setIcon(themedIcon(":/images/midi.png"));
    helpToolButton_->setIcon(themedIcon(":/images/help.png"));
}

void DocumentSwitcherWindow::settingsChanged()
{
    updateMidiButton();
    applyDisplayFullFilePaths();
}

void DocumentSwitcherWindow::updateMidiButton()
{
    // The same test as namesMessageType: without a message type in the settings there is nothing
    // to switch on.
    enableMidiSwitchingToolButton_->setEnabled((settings_->switchMidiMessage_ & 0xF000) != 0);
    // setChecked would otherwise emit toggled and lead through setMidiSwitching back into this
    // method. The button shows what the manager has accepted, so a refused request springs back to
    // unchecked.
    const QSignalBlocker blocker(enableMidiSwitchingToolButton_);
    enableMidiSwitchingToolButton_->setChecked(manager_ != nullptr && manager_->isMidiSwitchingEnabled());
}

void DocumentSwitcherWindow::applyDisplayFullFilePaths()
{
    using View = VLItemsAndWidgetsTableView;
    // The flags are replaced as a whole, so the basic ones given in setModel are repeated here and
    // just FileNameOnly depends on the setting.
    int flags = View::FilePathText | View::EnableDragAndDrop | View::StretchSection;
    if (!settings_->displayFullFilePaths_)
        flags |= View::FileNameOnly;
    tableView_->columnInfo(0).flags_ = flags;
    tableView_->viewport()->update();
}

void DocumentSwitcherWindow::updateTitle()
{
    const PortableFilePath path = set_->filePath();
    const QString base = path.isEmpty() ? QStringLiteral("Untitled")
                                        : QFile::decodeName(QByteArray::fromStdString(path.baseName()));
    setWindowTitle(base + QStringLiteral(" - Document Switcher"));
}

void DocumentSwitcherWindow::updateAddButton()
{
    const int row = tableView_->currentIndex().isValid() ? tableView_->currentIndex().row() : -1;
    // Inserting needs a document that has a file and a current row to put it in. The state goes
    // stale when either changes, so the current-row and file-path handlers both come here.
    addCurrentDocumentToolButton_->setEnabled(!documentPath().isEmpty() && row >= 0 && row < kSlotCount);
}

void DocumentSwitcherWindow::refreshMarkAndScroll()
{
    // The mark comes first, since the scroll target is read from it.
    model_->refreshCurrentSlotMark();
    tableView_->scrollToRow(model_->currentSlotMark());
    updateAddButton();
}

int DocumentSwitcherWindow::currentSlotMark() const
{
    return model_->currentSlotMark();
}

void DocumentSwitcherWindow::setCurrentSlotMark(int slot)
{
    model_->setCurrentSlotMark(slot);
}

int DocumentSwitcherWindow::topRow() const
{
    // Probes a point just inside the viewport's corner to find the first visible row. switchToSlot
    // remembers it to restore the scroll position after a failed switch.
    const QModelIndex index = tableView_->indexAt(QPoint(5, 5));
    return index.isValid() ? index.row() : -1;
}

void DocumentSwitcherWindow::scrollToSlot(int slot, QAbstractItemView::ScrollHint hint)
{
    // Makes -1 harmless, which is what topRow returns when there was no row to remember.
    if (slot >= 0 && slot < kSlotCount)
        tableView_->scrollToRow(slot, hint);
}

void DocumentSwitcherWindow::vlDisplayF1Help()
{
    displayHelpTopic("topics/doc_switch.htm");
}

void DocumentSwitcherWindow::newDocumentSetToolButtonClicked()
{
    // The list goes back to the top only if the command went through; otherwise the user keeps
    // their place.
    if (manager_->fileOperations().newDocument())
        tableView_->scrollToTop();
}

void DocumentSwitcherWindow::openDocumentSetToolButtonClicked()
{
    if (manager_->fileOperations().openDocument())
        tableView_->scrollToTop();
}

void DocumentSwitcherWindow::saveDocumentSetToolButtonClicked()
{
    manager_->fileOperations().save();
}

void DocumentSwitcherWindow::saveDocumentSetAsToolButtonClicked()
{
    manager_->fileOperations().saveAs();
}

void DocumentSwitcherWindow::addCurrentDocumentToolButtonClicked()
{
    const PortableFilePath path = documentPath();
    const QModelIndex current = tableView_->currentIndex();
    if (path.isEmpty() || !current.isValid())
        return;
    set_->setDocumentFilePath(current.row(), path);
    // The mark is set directly instead of refreshed: if slot 2 already holds this document and row
    // 7 is current, a refresh could choose 2, while the user just inserted it at 7.
    model_->setCurrentSlotMark(current.row());
}

void DocumentSwitcherWindow::clearAllToolButtonClicked()
{
    // Slots are cleared one by one, each with its own notification, and the mark goes when
    // entryChanged hears of its slot.
    for (int slot = 0; slot < kSlotCount; ++slot)
        set_->clearDocumentFilePath(slot);
    tableView_->scrollToTop();
}

void DocumentSwitcherWindow::enableMidiSwitchingToolButtonToggled(bool checked)
{
    manager_->setMidiSwitching(checked);
}

void DocumentSwitcherWindow::itemOpenButtonClicked(int index)
{
    const QString file =
        runDocumentFileDialog(FileDialogKind::open, this, tr("Open"), pathToQString(DialogDirectories::document()),
                              QStringLiteral("Velmora Document (*.vlh);;All Files (*)"));
    if (!file.isEmpty()) {
        const PortableFilePath path = pathFromQString(file);
        // The next file dialog then starts from this document's folder.
        DialogDirectories::setDocument(path);
        set_->setDocumentFilePath(index, path);
        tableView_->selectItem(index, 0);
    }
    // Storing a path in the marked slot drops the mark, so it is worked out again; after a
    // cancelled dialog this merely scrolls back to the marked row.
    refreshMarkAndScroll();
}

void DocumentSwitcherWindow::itemClearButtonClicked(int index)
{
    set_->clearDocumentFilePath(index);
    // The open document may also be in another slot, which then takes over the mark from the
    // cleared one.
    refreshMarkAndScroll();
}

void DocumentSwitcherWindow::tableViewCurrentItemChanged()
{
    updateAddButton();
}

void DocumentSwitcherWindow::tableViewItemDoubleClicked(const QModelIndex& index)
{
    // Holding Ctrl discards the open document's changes without a question, the same as Ctrl with
    // Enter in eventFilter.
    if (index.isValid())
        switchTo(index.row(), QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
}

void DocumentSwitcherWindow::switchTo(int row, bool forceDiscard)
{
    QWidget* previous = activeSwitcherWindow();
    setActiveSwitcherWindow(this);
    // Puts the previous active window back on every way out, including an exception that
    // switchToSlot passes on. It keeps its own copy of the pointer instead of using this, because
    // the window may be destroyed before the switch returns.
    struct Restore
    {
        QWidget* previous;
        ~Restore() { setActiveSwitcherWindow(previous); }
    } restore{previous};
    // A switch by hand does not use the save mode from the settings: it asks about changes unless
    // forceDiscard is set. The parent widget serves as the main window that receives openDocument.
    switchToSlot(row, this, parentWidget(), settings_, set_, false, forceDiscard);
}

bool DocumentSwitcherWindow::event(QEvent* event)
{
    // Icons are made for the current theme, so a palette change, whether for the application or
    // this window, calls for new ones.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        setIcons();
    return QWidget::event(event);
}

bool DocumentSwitcherWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tableView_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = tableView_->currentIndex();
        // Return and Enter are handled here and not passed on to the table. With no current row
        // the key goes its normal way.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid()) {
            switchTo(current.row(), key->modifiers() & Qt::ControlModifier);
            // The window may be gone after switchTo, so nothing but a constant is returned here.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentSwitcherWindow::documentFilePathChanged(const Notification<VLDocument>&)
{
    // Also runs in the middle of a switch, when the newly opened document announces its path. The
    // requested slot is marked by then and holds that path, so the refresh leaves the mark where
    // it is.
    refreshMarkAndScroll();
}

void DocumentSwitcherWindow::setChanged(const Notification<DocumentSet>&)
{
    // Registered for both the contents and the file name of the set. Row repaints are not needed
    // here, as the model has its own listener for entries.
    updateTitle();
}
