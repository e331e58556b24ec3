/*
 * Shows soundfile properties as table rows, one per audio channel, and lets the user open, close,
 * drop and rearrange the files. The model reads the files from the properties each time and caches
 * only a display state and a channel count per row; updateRows() compares these with the live
 * values and emits the changes. Drops enter at dropMimeData() and split into outside files, placed
 * as they become identified, and rows moved within the table. The view supplies the buttons and,
 * through its delegate, paints brackets from the cached counts. setFileProperties() has to come
 * first, since it sizes the caches and installs the model.
 */
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerRecorderTable.h"

#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/RowMoveOperations.h"
#include "Portable/Property/RowMovePlanner.h"
#include "Portable/Property/SampleProperty.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/SharedUI/RowPermutation.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Row payloads are read back by other builds of the program; the stream
// version stays fixed.
constexpr QDataStream::Version kRowStreamVersion = QDataStream::Qt_4_8;

// These are the two states in which the table relies on the file's own channel count. A file still
// loading, or one in another state, counts as having none yet.
bool fileIsUsable(const Soundfile& soundfile)
{
    return !soundfile.isNull() &&
           (soundfile.state() == Soundfile::sReady || soundfile.state() == Soundfile::sPendingCreation);
}

bool isSoundfilePropertyType(const Property& property)
{
    return property.typeCode() == soundfilePropertyType;
}

} // namespace

// Starting one count behind makes the first comparison report a change, so a new reference is
// always drawn once.
TablePropertyRef::TablePropertyRef(Property& property)
    : property_(&property), seenChangeCount_(property.changeCounter() - 1)
{
}

// --- model ---------------------------------------------------------------

MultiFilePlayerRecorderTableModel::MultiFilePlayerRecorderTableModel(QObject* parent)
    : QAbstractTableModel(parent), allowableDropFileExtensions_(allowedSoundfileExtensions()),
      keyboardModifiers_([] { return QGuiApplication::keyboardModifiers(); }),
      soundfileForPath_([](const PortableFilePath& path) { return SoundfileEngine::soundfilePool().soundfile(path); })
{
    setProperty("allowableDropFileExtensions", allowableDropFileExtensions_);
    // The timer polls only while a dropped file is still being identified; placeDroppedFiles()
    // starts it and stops it.
    dropTimer_.setInterval(10);
    connect(&dropTimer_, &QTimer::timeout, this, &MultiFilePlayerRecorderTableModel::placeDroppedFiles);
}

MultiFilePlayerRecorderTableModel::~MultiFilePlayerRecorderTableModel() = default;

// The model keeps these pointers, so the vectors must outlive its use of them and keep their size:
// the caches below are sized once, here.
void MultiFilePlayerRecorderTableModel::setFileProperties(std::vector<TablePropertyRef>* fileProperties,
                                                          SignalProcessor* contraption,
                                                          std::vector<TablePropertyRef>* requestedChannelCountProperties)
{
    beginResetModel();
    fileProperties_ = fileProperties;
    contraption_ = contraption;
    requestedChannelCountProperties_ = requestedChannelCountProperties;
    const size_t rows = fileProperties_ != nullptr ? fileProperties_->size() : 0;
    // A count of -1 means not known yet. Resizing inside the reset keeps an attached view from
    // reading rows that the caches do not cover.
    displayStates_.assign(rows, 0);
    cachedChannelCounts_.assign(rows, -1);
    endResetModel();
}

int MultiFilePlayerRecorderTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table.
    if (parent.isValid() || fileProperties_ == nullptr)
        return 0;
    return static_cast<int>(fileProperties_->size());
}

int MultiFilePlayerRecorderTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

Soundfile MultiFilePlayerRecorderTableModel::rowSoundfile(int row) const
{
    // A row outside the table yields the null file, so rowHasFile() can be asked about any number
    // and answers false.
    if (fileProperties_ == nullptr || row < 0 || row >= rowCount())
        return Soundfile::null();
    return propertySoundfile(*(*fileProperties_)[static_cast<size_t>(row)].property_);
}

bool MultiFilePlayerRecorderTableModel::rowHasFile(int32_t row) const
{
    return !rowSoundfile(row).isNull();
}

int MultiFilePlayerRecorderTableModel::requestedChannelCount(int row) const
{
    // Without a property for the row, as in a player, the count falls back to 1.
    if (requestedChannelCountProperties_ == nullptr || row < 0 ||
        row >= static_cast<int>(requestedChannelCountProperties_->size()))
        return 1;
    return PropertyRef<int32_t>((*requestedChannelCountProperties_)[static_cast<size_t>(row)].property_).value();
}

bool MultiFilePlayerRecorderTableModel::setRequestedChannelCount(int row, int count)
{
    if (requestedChannelCountProperties_ == nullptr || row < 0 ||
        row >= static_cast<int>(requestedChannelCountProperties_->size()))
        return false;
    PropertyRef<int32_t> ref((*requestedChannelCountProperties_)[static_cast<size_t>(row)].property_);
    // The return value tells the caller whether something changed, so choosing the current count
    // again triggers no write and no repaint.
    if (ref.value() == count)
        return false;
    ref.set(count);
    return true;
}

QVariant MultiFilePlayerRecorderTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        if (column == numberColumnIndex_)
            return QString::number(row + 1);
        if (column == fileColumnIndex_) {
            const Soundfile soundfile = rowSoundfile(row);
            if (soundfile.isNull())
                return QString();
            // The path is turned into native bytes and decoded by Qt's file name rules, so names
            // outside ASCII display as the file system means them.
            return QFile::decodeName(QByteArray::fromStdString(soundfile.path().toNativePath()));
        }
        if (column == channelCountColumnIndex_) {
            const Soundfile soundfile = rowSoundfile(row);
            // The file's own count comes first. Without a usable file a recorder row shows the
            // count asked for, and a player row stays blank.
            if (fileIsUsable(soundfile))
                return QString::number(soundfile.channelCount());
            if (isRecorderTable_)
                return QString::number(requestedChannelCount(row));
            return QString();
        }
        return {};
    }
    // The icon comes from the cached state, not from the live file, so it changes together with
    // the dataChanged signal that updateRows() sends.
    if (role == Qt::DecorationRole && column == fileColumnIndex_)
        return soundfileStateIcon(displayStates_.at(static_cast<size_t>(row)));
    return {};
}

Qt::ItemFlags MultiFilePlayerRecorderTableModel::flags(const QModelIndex& index) const
{
    // The empty area takes drops (refused later, but the view asks first);
    // Qt allows the root index no flag besides this one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Cells outside the file column cannot be selected, dragged or dropped on, so a drag always
    // starts from a file cell.
    if (index.column() != fileColumnIndex_)
        return Qt::NoItemFlags;
    // A row without a usable file still takes drops and stays enabled, but there is nothing in it
    // to drag.
    if (fileIsUsable(rowSoundfile(index.row())))
        return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
}

QStringList MultiFilePlayerRecorderTableModel::mimeTypes() const
{
    return {QString::fromLatin1(kRowMimeType)};
}

QMimeData* MultiFilePlayerRecorderTableModel::mimeData(const QModelIndexList& indexes) const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The version is set before the first write and has to match the one dropRow() reads with.
    // Each row travels as a decimal string, counted from 0, and dropRow() takes the first of them.
    stream.setVersion(kRowStreamVersion);
    for (const QModelIndex& index : indexes)
        if (index.isValid())
            stream << QString::number(index.row());
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kRowMimeType), bytes);
    return data;
}

Qt::DropActions MultiFilePlayerRecorderTableModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions MultiFilePlayerRecorderTableModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool MultiFilePlayerRecorderTableModel::removeRows(int, int, const QModelIndex&)
{
    // After a drag that ended as a move, Qt's view may ask for the source rows to be removed.
    // dropRow() has already moved the file, and the row count is fixed by the properties, so this
    // refuses.
    return false;
}

bool MultiFilePlayerRecorderTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                                     int column, const QModelIndex& parent)
{
    if (fileProperties_ == nullptr || contraption_ == nullptr || data == nullptr)
        return false;
    // Qt's convention is that an ignored action counts as handled.
    if (action == Qt::IgnoreAction)
        return true;
    // For a drop onto a cell Qt passes that cell as the parent, with row and column not set; for a
    // drop between rows it passes them directly. Both forms are brought to one here.
    if (parent.isValid()) {
        row = parent.row();
        column = parent.column();
    }
    // A drop on the empty area arrives with row -1 and is refused here.
    if (row < 0 || column != fileColumnIndex_ || rowCount() == 0)
        return false;
    // A drop below the last row names the row after it: with 8 rows, row 8 becomes 7.
    const int target = std::min(row, rowCount() - 1);
    // The view took the drag in for these same files, named by their bytes.
    const QList<QByteArray> paths =
        VLItemsAndWidgetsTableView::acceptedDropFileNames(data, allowableDropFileExtensions_);
    // Files from outside win when the data carries both kinds.
    if (!paths.isEmpty())
        return dropFiles(paths, target);
    if (!data->hasFormat(QString::fromLatin1(kRowMimeType)))
        return false;
    return dropRow(data, action, target);
}

bool MultiFilePlayerRecorderTableModel::dropFiles(const QList<QByteArray>& paths, int target)
{
    // The files are asked of the pool now, so that the disk thread
    // identifies them while earlier ones are placed; the drop itself never
    // waits for the disk.
    DropBatch batch;
    batch.firstRow = target;
    batch.nextRow = target;
    for (const QByteArray& path : paths) {
        DroppedFile file;
        file.soundfile = soundfileForPath_(droppedPathToNative(path));
        // Each file gets its own clock, started at the drop, so time spent waiting behind earlier
        // files counts towards its timeout.
        file.since.start();
        batch.files.push_back(std::move(file));
    }
    // A drop made while an earlier one still waits queues behind it, so batches are placed in the
    // order they were dropped.
    dropBatches_.push_back(std::move(batch));
    // Called directly and not through the timer, so files the pool already knows appear within the
    // drop itself.
    placeDroppedFiles();
    return true;
}

int MultiFilePlayerRecorderTableModel::pendingDropCount() const
{
    int count = 0;
    for (const DropBatch& batch : dropBatches_)
        count += static_cast<int>(batch.files.size());
    return count;
}

QWidget* MultiFilePlayerRecorderTableModel::parentWidget() const
{
    // The class name is needed because the model's own parent(index) hides QObject::parent().
    return qobject_cast<QWidget*>(QObject::parent());
}

// Places queued files strictly in order, since the row of the next file depends on the channel
// count of the one before. Dropped on row 2, a stereo file takes rows 2 and 3 and the next file
// goes to row 4. The progress is kept in the batch, so a return midway resumes at the same file on
// the next timer tick.
void MultiFilePlayerRecorderTableModel::placeDroppedFiles()
{
    const int rows = rowCount();
    while (!dropBatches_.empty()) {
        DropBatch& batch = dropBatches_.front();
        while (!batch.files.empty() && batch.nextRow < rows) {
            DroppedFile& file = batch.files.front();
            const Soundfile soundfile = file.soundfile;
            // The file at the front is still being identified, so everything behind it waits too.
            // Once its timeout has passed it is placed as it is and takes one row.
            if (!soundfile.isNull() && soundfile.state() == Soundfile::sLoading &&
                file.since.elapsed() < kDropIdentificationTimeoutMs) {
                if (!dropTimer_.isActive())
                    dropTimer_.start();
                return;
            }
            batch.files.pop_front();
            int channels = 0;
            bool refused = false;
            // Only a ready file has a known channel count; others leave it at 0 and advance by one
            // row.
            if (!soundfile.isNull() && soundfile.state() == Soundfile::sReady) {
                channels = soundfile.channelCount();
                // A recorder refuses a ready file whose sample rate differs from the engine's. The
                // file is not stored, but its rows are still passed over, so the files after it
                // land where they would have anyway.
                if (isRecorderTable_ && soundfile.sampleRate() != engineSampleRate(*contraption_)) {
                    showRecordingSampleRateMismatchMessage(parentWidget());
                    refused = true;
                }
            }
            if (!refused && !soundfile.isNull()) {
                Property& property = *(*fileProperties_)[static_cast<size_t>(batch.nextRow)].property_;
                if (!isSoundfilePropertyType(property)) {
                    storeSoundfileProperty(*contraption_, property, soundfile);
                } else if (propertySoundfile(property).representation() != soundfile.representation()) {
                    storeSoundfileProperty(*contraption_, property, soundfile);
                    batch.changed = true;
                }
            }
            // The step may lead past the last row. The inner loop then ends, and the files left in
            // the batch are discarded with it.
            batch.nextRow += channels > 0 ? channels : 1;
        }
        // The values are copied out because pop_front() destroys the batch that the reference
        // names. The batch is also gone before the signals go out, so a listener does not find it
        // still pending.
        const int first = batch.firstRow;
        // The end is exclusive and takes in one row beyond the files: from row 2 with the next
        // free row at 5, rows 2 to 5 are refreshed, unless the table ends sooner.
        const int end = std::min(batch.nextRow + 1, rows);
        const bool changed = batch.changed;
        dropBatches_.pop_front();
        updateRows(first, end, true);
        if (changed)
            emit droppedFilesChanged();
    }
    // Reached only when the queue is empty; the waiting return above leaves the timer running.
    dropTimer_.stop();
}

bool MultiFilePlayerRecorderTableModel::dropRow(const QMimeData* data, Qt::DropAction action, int target)
{
    // Row payloads are outside input: only a whole decimal row number of a
    // row that holds a file is taken.
    QByteArray bytes = data->data(QString::fromLatin1(kRowMimeType));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(kRowStreamVersion);
    QString text;
    stream >> text;
    if (stream.status() != QDataStream::Ok)
        return false;
    bool ok = false;
    const int source = text.toInt(&ok, 10);
    if (!ok || source < 0 || source >= rowCount() || !rowHasFile(source))
        return false;
    // The planner is given 0 for a copy, 1 for a move with Alt held and 2 for a plain move. Other
    // actions are refused.
    int mode = 2;
    if (action == Qt::CopyAction)
        mode = 0;
    else if (action == Qt::MoveAction)
        mode = (keyboardModifiers_() & Qt::AltModifier) ? 1 : 2;
    else
        return false;
    RowMoveOperations plan;
    // The planner sees the table only through rowHasFile(), and nothing is changed until it has
    // produced a complete plan.
    if (planRowMove(*this, &MultiFilePlayerRecorderTableModel::rowHasFile, plan, mode, source, target))
        applyRowMove(plan);
    emit rowsRearranged();
    return true;
}

void MultiFilePlayerRecorderTableModel::applyRowMove(const RowMoveOperations& plan)
{
    // The whole plan is checked before anything is touched, so one bad row number leaves the table
    // as it was.
    const auto valid = [this](int32_t row) { return row >= 0 && row < rowCount(); };
    for (const auto& [from, to] : plan.moves_)
        if (!valid(from) || !valid(to))
            return;
    for (const auto& [from, to] : plan.copies_)
        if (!valid(from) || !valid(to))
            return;
    for (int32_t row : plan.removals_)
        if (!valid(row))
            return;

    const auto propertyOf = [this](int32_t row) -> Property& {
        return *(*fileProperties_)[static_cast<size_t>(row)].property_;
    };
    // Views have to hear of the change before the first property is written, so that they can save
    // their positions as persistent indexes.
    emit layoutAboutToBeChanged();
    // Every file taken out is kept here until the lock is left: a last
    // release closes the file and must not run under it.
    std::vector<Soundfile> released;
    {
        // The lock is released by hand further down, so no return may be added in between.
        contraption_->lockPatch();
        // Copy sources are read first, because a move or removal may empty the same row a moment
        // later.
        std::vector<Soundfile> copied;
        for (const auto& [from, to] : plan.copies_)
            copied.push_back(propertySoundfile(propertyOf(from)));
        // All moves are lifted out before one is set down, so chains and swaps work: with 0 to 1
        // and 1 to 0, both files are held here before either row is written.
        std::vector<Soundfile> moved;
        for (const auto& [from, to] : plan.moves_) {
            moved.push_back(propertySoundfile(propertyOf(from)));
            PropertyRef<Soundfile>(&propertyOf(from)).set(Soundfile::null());
        }
        // Removals run before the writes, so a row that is both removed and a move's target ends
        // up with the moved file and not empty.
        for (int32_t row : plan.removals_) {
            released.push_back(propertySoundfile(propertyOf(row)));
            PropertyRef<Soundfile>(&propertyOf(row)).set(Soundfile::null());
        }
        for (size_t i = 0; i < plan.moves_.size(); ++i)
            PropertyRef<Soundfile>(&propertyOf(plan.moves_[i].second)).set(moved[i]);
        // The file a copy replaces is kept as well, which leaves its release until after the
        // unlock.
        for (size_t i = 0; i < plan.copies_.size(); ++i) {
            released.push_back(propertySoundfile(propertyOf(plan.copies_[i].second)));
            PropertyRef<Soundfile>(&propertyOf(plan.copies_[i].second)).set(copied[i]);
        }
        contraption_->unlockPatch();
    }
    // The patch is unlocked by now, so a file whose last reference goes here may close.
    released.clear();

    // Remapping has to happen between the two layout signals. It makes the selection and the
    // current cell follow their files to the new rows.
    const QModelIndexList before = persistentIndexList();
    changePersistentIndexList(before, RowPermutation::updatePersistentIndexes(plan, before));
    emit layoutChanged();
    // The layout signals do not touch the cached states and channel counts, which still belong to
    // the old order, so every row in the plan is refreshed by force.
    for (const auto& [from, to] : plan.copies_)
        updateRows(to, to + 1, true);
    for (const auto& [from, to] : plan.moves_) {
        updateRows(from, from + 1, true);
        updateRows(to, to + 1, true);
    }
    for (int32_t row : plan.removals_)
        updateRows(row, row + 1, true);
}

// Compares rows first up to but not including last with what was last shown, and signals the cells
// that differ. With force the file cell is signalled regardless. The range is clamped to the
// table, so callers may pass ends beyond it.
void MultiFilePlayerRecorderTableModel::updateRows(int first, int last, bool force)
{
    const int rows = rowCount();
    first = std::max(first, 0);
    last = std::min(last, rows);
    if (first >= last)
        return;
    bool anyChanged = false;
    int repaintEnd = last - 1;
    for (int i = first; i < last; ++i) {
        TablePropertyRef& ref = (*fileProperties_)[static_cast<size_t>(i)];
        const int32_t counter = ref.property_->changeCounter();
        // Two separate signs of change: the counter shows that the property was written, and the
        // display state shows that the same file moved on, for instance from loading to ready.
        const bool fileChanged = counter != ref.seenChangeCount_;
        ref.seenChangeCount_ = counter;
        const Soundfile soundfile = propertySoundfile(*ref.property_);
        const int state = soundfileDisplayState(soundfile);
        const bool stateChanged = state != displayStates_[static_cast<size_t>(i)];
        displayStates_[static_cast<size_t>(i)] = state;
        if (force || fileChanged || stateChanged)
            emit dataChanged(index(i, fileColumnIndex_), index(i, fileColumnIndex_));

        // The value -1 marks a count the file cannot give yet. In a player it stays that way and
        // the bracket is drawn as a dotted line.
        int channels = fileIsUsable(soundfile) ? soundfile.channelCount() : -1;
        bool requestedChanged = false;
        if (isRecorderTable_ && requestedChannelCountProperties_ != nullptr) {
            TablePropertyRef& requested = (*requestedChannelCountProperties_)[static_cast<size_t>(i)];
            PropertyRef<int32_t> count(requested.property_);
            // In a recorder the file and the requested count are kept equal. Without a usable file
            // the requested count stands in for the channels; with one, the file's count is
            // written over the request.
            if (channels == -1) {
                channels = count.value();
            } else if (fileChanged || stateChanged || count.value() != channels) {
                if (count.value() != channels) {
                    count.set(channels);
                    // The seen count is brought up after this write, so that it is not taken for a
                    // change from elsewhere on the next pass.
                    requested.seenChangeCount_ = requested.property_->changeCounter();
                }
                requestedChanged = true;
            }
            // Catches a requested count that was written elsewhere, such as by the row's own menu.
            if (requested.property_->changeCounter() != requested.seenChangeCount_) {
                requested.seenChangeCount_ = requested.property_->changeCounter();
                requestedChanged = true;
            }
        }
        const int cached = cachedChannelCounts_[static_cast<size_t>(i)];
        const bool channelsChanged = channels != cached;
        if (channelsChanged) {
            if (channelCountColumnIndex_ >= 0)
                emit dataChanged(index(i, channelCountColumnIndex_), index(i, channelCountColumnIndex_));
            // A bracket reaches down over as many rows as the file has channels, so both its old
            // and new extent need repainting. If row 2 goes from 4 channels to 1 in a table of 8,
            // the repaint runs to row 2 + 4 - 1 = 5.
            repaintEnd = std::max(repaintEnd, std::min(rows - 1, i + std::max(cached, channels) - 1));
            cachedChannelCounts_[static_cast<size_t>(i)] = channels;
        }
        if (isRecorderTable_ && requestedChannelCountColumnIndex_ >= 0 &&
            (requestedChanged || channelsChanged || fileChanged || stateChanged))
            emit dataChanged(index(i, requestedChannelCountColumnIndex_),
                             index(i, requestedChannelCountColumnIndex_));
        anyChanged = anyChanged || channelsChanged || fileChanged || stateChanged;
    }
    // The brackets are signalled once for the whole stretch, after the loop, when the cached
    // counts they are painted from are up to date.
    if (anyChanged && bracketColumnIndex_ >= 0)
        emit dataChanged(index(first, bracketColumnIndex_), index(repaintEnd, bracketColumnIndex_));
}

// --- delegate ------------------------------------------------------------

MultiFilePlayerRecorderTableWidgetItemDelegate::MultiFilePlayerRecorderTableWidgetItemDelegate(
    MultiFilePlayerRecorderTableView* view)
    : QStyledItemDelegate(view), view_(view)
{
}

void MultiFilePlayerRecorderTableWidgetItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                                           const QModelIndex& index) const
{
    // The view does the painting because a cell's bracket depends on the files in other rows,
    // which a delegate working on one index does not know.
    view_->paintBracketCell(painter, option, index);
}

QSize MultiFilePlayerRecorderTableWidgetItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The size is fixed by setFileProperties() from the width of three digits, not measured from
    // the cell.
    return view_->delegateSizeHint();
}

// --- view ----------------------------------------------------------------

MultiFilePlayerRecorderTableView::MultiFilePlayerRecorderTableView(QWidget* parent)
    : VLItemsAndWidgetsTableView(parent), model_(new MultiFilePlayerRecorderTableModel(this))
{
    // The column numbers are copied here and again in setFileProperties(), which picks up values
    // changed after construction.
    model_->fileColumnIndex_ = fileColumnIndex_;
    model_->channelCountColumnIndex_ = channelCountColumnIndex_;
    model_->requestedChannelCountColumnIndex_ = requestedChannelCountColumnIndex_;
    model_->numberColumnIndex_ = 3;
    model_->bracketColumnIndex_ = outputBracketColumnIndex_;
    // Both model signals leave the view as the same fileChanged, so a form needs a single
    // connection for moves, drops and the buttons.
    connect(model_, &MultiFilePlayerRecorderTableModel::rowsRearranged, this,
            &MultiFilePlayerRecorderTableView::fileChanged);
    connect(model_, &MultiFilePlayerRecorderTableModel::droppedFilesChanged, this,
            &MultiFilePlayerRecorderTableView::fileChanged);
}

MultiFilePlayerRecorderTableView::~MultiFilePlayerRecorderTableView() = default;

int MultiFilePlayerRecorderTableView::bracketColumn() const
{
    // The output column wins if both are set; a result below 0 means the table has no bracket
    // column.
    return outputBracketColumnIndex_ >= 0 ? outputBracketColumnIndex_ : inputBracketColumnIndex_;
}

void MultiFilePlayerRecorderTableView::setFileProperties(SignalProcessor* contraption,
                                                         std::vector<TablePropertyRef>* fileProperties,
                                                         std::vector<TablePropertyRef>* requestedChannelCountProperties)
{
    contraption_ = contraption;
    fileProperties_ = fileProperties;
    requestedChannelCountProperties_ = requestedChannelCountProperties;
    // The layout is handed over before the model resets, since a view that reads the model on the
    // reset would otherwise see the old columns.
    model_->isRecorderTable_ = isRecorderTable_;
    model_->fileColumnIndex_ = fileColumnIndex_;
    model_->channelCountColumnIndex_ = channelCountColumnIndex_;
    model_->requestedChannelCountColumnIndex_ = requestedChannelCountColumnIndex_;
    model_->bracketColumnIndex_ = bracketColumn();
    model_->setFileProperties(fileProperties, contraption, requestedChannelCountProperties);
    // The model is set before the columns are configured because the header has no sections to
    // size until then.
    setModel(model_);

    // The narrow columns are wide enough for three digits and a small margin.
    const int w = horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 6;
    // The 2 is the number of widgets per cell, and createRowWidgets() asserts the same number.
    setColumnDisplayMode(fileColumnIndex_, ItemList, 2, StretchSection | EnableDragAndDrop | FilePathText);
    horizontalHeader()->setSectionResizeMode(fileColumnIndex_, QHeaderView::Stretch);
    const int rows = model_->rowCount();
    if (requestedChannelCountColumnIndex_ >= 0) {
        setColumnDisplayMode(requestedChannelCountColumnIndex_, CellWidget, 1, 0);
        horizontalHeader()->setSectionResizeMode(requestedChannelCountColumnIndex_, QHeaderView::Fixed);
        horizontalHeader()->resizeSection(requestedChannelCountColumnIndex_, 2 * w);
        // One menu is shared by all the row buttons and offers 1 up to the number of rows, so 1 to
        // 8 for a table of 8.
        requestedChannelCountMenu_ = new QMenu(this);
        for (int r = 0; r < rows; ++r)
            requestedChannelCountMenu_->addAction(QString::number(r + 1));
    }
    // Columns this table does not have are negative and are skipped.
    for (int column : {channelCountColumnIndex_, bracketColumn(), model_->numberColumnIndex_}) {
        if (column < 0)
            continue;
        setColumnDisplayMode(column, Default, 0, 0);
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        horizontalHeader()->resizeSection(column, w);
    }
    // Qt does not take ownership of a delegate set this way; the view is its parent and deletes
    // it.
    if (bracketColumn() >= 0)
        setItemDelegateForColumn(bracketColumn(), new MultiFilePlayerRecorderTableWidgetItemDelegate(this));
    setSizeForRowCount(4);
    delegateSizeHint_ = QSize(w, 10);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int MultiFilePlayerRecorderTableView::fixedColumnWidth(int column) const
{
    return column == fileColumnIndex_ ? 40 : 0;
}

void MultiFilePlayerRecorderTableView::createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row,
                                                        int column, int width, int height)
{
    const int h = height;
    if (column == fileColumnIndex_) {
        // The order open, then close is a contract with updateRowWidgets(), which casts the same
        // two slots back.
        VL_ASSERT_MSG(widgetCount == 2, "widgetCount == 2");
        auto* open = new VLToolButton(parent);
        open->setIcon(openIcon());
        open->setToolTip(QStringLiteral("Select Sound File"));
        open->setAutoRaise(true);
        open->resize(std::max(h - 2, 20), h - 2);
        connect(open, &QToolButton::clicked, this, &MultiFilePlayerRecorderTableView::itemOpenButtonClicked);
        auto* close = new VLToolButton(parent);
        close->setIcon(closeIcon());
        close->setToolTip(QStringLiteral("Close Sound File"));
        close->setAutoRaise(true);
        close->resize(std::max(h - 2, 20), h - 2);
        // Closing is offered under the same condition as dragging the item, so the button follows
        // the row's file.
        close->setEnabled(isItemDragEnabled(row, column));
        connect(close, &QToolButton::clicked, this, &MultiFilePlayerRecorderTableView::itemCloseButtonClicked);
        widgets[0] = open;
        widgets[1] = close;
        return;
    }
    // Only two columns hold widgets, so a request that is not for the file column has to be for
    // this one.
    VL_ASSERT_MSG(column == requestedChannelCountColumnIndex_, "column == requestedChannelCountColumnIndex_");
    VL_ASSERT_MSG(widgetCount == 1, "widgetCount == 1");
    auto* button = new VLToolButton(parent);
    button->resize(width, h - 2);
    button->setText(QString::number(model_->requestedChannelCount(row)));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(requestedChannelCountMenu_);
    // Only the button that popped the shared menu reports its choice, so the
    // row comes from the reporting button itself.
    connect(button, &QToolButton::triggered, this, &MultiFilePlayerRecorderTableView::requestedChannelCountMenuSelected);
    widgets[0] = button;
    updateRequestedChannelCountButton(row);
}

void MultiFilePlayerRecorderTableView::updateRowWidgets(QWidget** widgets, int, int row, int column)
{
    if (column == fileColumnIndex_) {
        auto* open = static_cast<QToolButton*>(widgets[0]);
        auto* close = static_cast<QToolButton*>(widgets[1]);
        // The button outlives the file it was made for, so its state is worked out again on each
        // update.
        close->setEnabled(isItemDragEnabled(row, column));
        open->setIcon(openIcon());
        close->setIcon(closeIcon());
    } else if (column == requestedChannelCountColumnIndex_) {
        static_cast<QToolButton*>(widgets[0])->setText(QString::number(model_->requestedChannelCount(row)));
    }
}

void MultiFilePlayerRecorderTableView::refreshRows(int firstRow, int endRow)
{
    model_->updateRows(firstRow, endRow, false);
}

void MultiFilePlayerRecorderTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                                   const QList<int>& roles)
{
    // The buttons are real widgets that do not repaint from the model, so a change whose range
    // touches their column is copied into them here.
    if (requestedChannelCountColumnIndex_ >= 0 && topLeft.column() <= requestedChannelCountColumnIndex_ &&
        requestedChannelCountColumnIndex_ <= bottomRight.column())
        for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
            updateRequestedChannelCountButton(r);
    VLItemsAndWidgetsTableView::dataChanged(topLeft, bottomRight, roles);
}

void MultiFilePlayerRecorderTableView::updateRequestedChannelCountButton(int row)
{
    if (requestedChannelCountColumnIndex_ < 0)
        return;
    QWidget* widget = rowWidget(requestedChannelCountColumnIndex_, row);
    // A row may have no button at the moment, for example before its widgets are made.
    if (widget == nullptr)
        return;
    auto* button = static_cast<QToolButton*>(widget);
    // With a file in the row the count is the file's to give, so the button shows it but cannot be
    // used. This includes a file that is still loading.
    button->setEnabled(!model_->rowHasFile(row));
    button->setText(QString::number(model_->requestedChannelCount(row)));
}

bool MultiFilePlayerRecorderTableView::setRequestedChannelCount(int row, int count)
{
    return model_->setRequestedChannelCount(row, count);
}

void MultiFilePlayerRecorderTableView::updateBracketColumn()
{
    const int column = bracketColumn();
    if (column < 0 || model_->rowCount() == 0)
        return;
    // The first and last cells joined give the whole column, since a change in one row can alter
    // brackets in the rows below it.
    const QRect first = visualRect(model_->index(0, column));
    const QRect last = visualRect(model_->index(model_->rowCount() - 1, column));
    viewport()->update(first.united(last));
}

void MultiFilePlayerRecorderTableView::itemOpenButtonClicked()
{
    // The slot is shared by the buttons of all rows, so the row is found from the widget that sent
    // the signal. Called directly it would have no sender and do nothing.
    auto* button = qobject_cast<QWidget*>(sender());
    const QModelIndex index = button != nullptr ? indexOfWidget(button) : QModelIndex();
    if (!index.isValid() || contraption_ == nullptr)
        return;
    const int row = index.row();
    selectItem(row, fileColumnIndex_);
    Property& property = *(*fileProperties_)[static_cast<size_t>(row)].property_;
    // A recorder names a file to record into, with the row's requested channel count, while a
    // player picks a file for playback.
    const bool changed =
        isRecorderTable_
            ? chooseRecordingSoundfileForProperty(this, *contraption_, property, model_->requestedChannelCount(row),
                                                  0)
            : setSoundfileProperty(this, *contraption_, property);
    // When nothing was changed, no row is refreshed and no signal goes out.
    if (changed) {
        model_->updateRows(row, row + 1, true);
        emit fileChanged();
    }
}

void MultiFilePlayerRecorderTableView::itemCloseButtonClicked()
{
    auto* button = qobject_cast<QWidget*>(sender());
    const QModelIndex index = button != nullptr ? indexOfWidget(button) : QModelIndex();
    if (!index.isValid() || contraption_ == nullptr)
        return;
    const int row = index.row();
    selectItem(row, fileColumnIndex_);
    // The row is refreshed before the signal, so listeners find the table already up to date.
    if (closeSoundfileProperty(*(*fileProperties_)[static_cast<size_t>(row)].property_, *contraption_)) {
        model_->updateRows(row, row + 1, true);
        emit fileChanged();
    }
}

void MultiFilePlayerRecorderTableView::requestedChannelCountMenuSelected(QAction* action)
{
    auto* button = qobject_cast<QWidget*>(sender());
    const QModelIndex index = button != nullptr ? indexOfWidget(button) : QModelIndex();
    if (!index.isValid() || action == nullptr)
        return;
    const int row = index.row();
    if (row < 0 || row >= model_->rowCount())
        return;
    bool ok = false;
    // The menu entries are plain numbers, so the text is the value; an entry that does not parse
    // is ignored.
    const int value = action->text().toInt(&ok, 10);
    if (!ok)
        return;
    if (setRequestedChannelCount(row, value)) {
        updateRequestedChannelCountButton(row);
        updateBracketColumn();
    }
}

// Gives an S-shaped curve from (xs, ys) to (xe, ye) with one point per pixel, running leftwards
// when xe is the smaller. Squaring t keeps the start flat for longer: halfway across, cos(pi / 4)
// / 2 + 0.5 is about 0.85, so only some 15 percent of the height is covered.
std::vector<QPointF> MultiFilePlayerRecorderTableView::bracketCurvePoints(double xs, double ys, double xe, double ye)
{
    std::vector<QPointF> points;
    const double step = xe < xs ? -1.0 : 1.0;
    const double span = xe - xs;
    // From 0.5 to 19.5 the span is 19, which makes 20 points with both ends included.
    const int count = static_cast<int>(std::floor(std::abs(span))) + 1;
    for (int k = 0; k < count; ++k) {
        const double x = xs + step * k;
        // With no width the single point has to be the end, so t is 1 and y equals ye; this also
        // avoids a division by zero.
        const double t = span == 0.0 ? 1.0 : (x - xs) / span;
        // At t = 0 the factor is 1 and y is ys; at t = 1 it is 0 and y is ye.
        const double y = ye - (ye - ys) * (std::cos(std::numbers::pi * t * t) * 0.5 + 0.5);
        points.emplace_back(x, y);
    }
    // A span of a fraction of a pixel still ends where it should.
    if (points.back().x() != xe)
        points.emplace_back(xe, ye);
    return points;
}

void MultiFilePlayerRecorderTableView::drawBracketCurve(QPainter* painter, double xs, double ys, double xe, double ye)
{
    const std::vector<QPointF> points = bracketCurvePoints(xs, ys, xe, ye);
    painter->drawPolyline(points.data(), static_cast<int>(points.size()));
}

// Paints one cell's share of all the brackets. The walk starts at row 0 every time, because
// whether a row begins a bracket depends on how many rows the files above it cover. Curves are
// worked out in full, but only those whose rows include this cell are drawn, and the clip trims
// them to it, so neighbouring cells join up.
void MultiFilePlayerRecorderTableView::paintBracketCell(QPainter* painter, const QStyleOptionViewItem& option,
                                                        const QModelIndex& index) const
{
    const int column = bracketColumn();
    const int rows = model_->rowCount();
    if (column < 0 || rows == 0)
        return;
    const int t = index.row();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setClipRect(option.rect);
    const QRect cell0 = visualRect(model_->index(0, column));
    const double x1 = cell0.left();
    // QRect::right() is the last pixel inside the cell, so the true edge lies one further.
    const double x2 = cell0.right() + 1;
    // Brackets fan out from the left edge in a player and from the right edge in a recorder. For a
    // cell 30 wide at 100, the player's run from 100.5 to 129.5 and the recorder's from 130.5 to
    // 99.5.
    const double xs = isRecorderTable_ ? x2 + 0.5 : x1 + 0.5;
    const double xe = isRecorderTable_ ? x1 - 0.5 : x2 - 0.5;
    const auto y = [this, column](int row) {
        const QRect r = visualRect(model_->index(row, column));
        // The integer division picks a whole pixel and the half moves to its centre, which keeps
        // level lines sharp: top 20 and bottom 39 give 29.5.
        return (r.top() + r.bottom()) / 2 + 0.5;
    };
    // Here i is the row whose file is being drawn and s the channel row its next curve ends at.
    int i = 0;
    int s = 0;
    while (i < rows) {
        // An empty player row has no bracket, but both counters move on so that later files still
        // line up. A recorder row goes on regardless, as its requested count gives it channels.
        if (!isRecorderTable_ && !model_->rowHasFile(i)) {
            ++i;
            ++s;
            continue;
        }
        const int k = model_->cachedChannelCount(i);
        if (k == -1) {
            // The channel count is not known yet, so a dotted line holds the file's place.
            if (i <= t && t <= s) {
                QPen pen = painter->pen();
                pen.setStyle(Qt::DotLine);
                painter->save();
                painter->setPen(pen);
                painter->drawLine(QPointF(xs, y(i)), QPointF(xe, y(s)));
                painter->restore();
            }
            ++i;
            ++s;
            continue;
        }
        // A file with more channels than rows left is cut off at the end: 4 channels from row 6 of
        // 8 draw curves to rows 6 and 7 only.
        for (int c = 0; c < k && s < rows; ++c) {
            if (i <= t && t <= s)
                drawBracketCurve(painter, xs, y(i), xe, y(s));
            ++s;
        }
        // Rows covered by this file are jumped over, so a file sitting in one of them gets no
        // bracket. At least one row is always passed, even for a count of 0.
        i += std::max(k, 1);
    }
    painter->restore();
}
