#pragma once

#include "DiskIO/Soundfile.h"
#include "Qt/SharedUI/VLItemsAndWidgetsTableView.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class PortableFilePath;
class Property;
class QMenu;
class QPainter;
class SignalProcessor;
struct RowMoveOperations;

// A property and the change count its reader last saw. Forms make them with
// the count one below the property's, so that their first refresh shows
// every row.
struct TablePropertyRef
{
    explicit TablePropertyRef(Property& property);

    Property* property_;
    int32_t seenChangeCount_;
};

// The rows of a multi-file player or recorder: row r stands for channel
// r + 1 of the contraption and may hold the file of "File_<r+1>" (and, in a
// recorder, the channel count "RequestedChannelCounts_<r+1>" asks of a file
// recorded there). A file of k channels in row i covers rows i to i + k - 1.
// GUI thread.
class MultiFilePlayerRecorderTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr const char* kRowMimeType = "x-application/velmora-sound-file-table-index";
    // How long a dropped file may stay unidentified before it takes one row.
    static constexpr int kDropIdentificationTimeoutMs = 20000;

    explicit MultiFilePlayerRecorderTableModel(QObject* parent);
    ~MultiFilePlayerRecorderTableModel() override;

    void setFileProperties(std::vector<TablePropertyRef>* fileProperties, SignalProcessor* contraption,
                           std::vector<TablePropertyRef>* requestedChannelCountProperties);
    // Rows [first, last) from the properties; force reports every row as
    // changed.
    void updateRows(int first, int last, bool force);
    bool rowHasFile(int32_t row) const;
    Soundfile rowSoundfile(int row) const;
    int requestedChannelCount(int row) const;
    // Writes the row's requested count when it differs; true when it wrote.
    bool setRequestedChannelCount(int row, int count);
    int cachedChannelCount(int row) const { return cachedChannelCounts_.at(static_cast<size_t>(row)); }
    // Files dropped but not placed yet, the one being waited for included.
    int pendingDropCount() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    bool isRecorderTable_ = false;
    SignalProcessor* contraption_ = nullptr;
    int numberColumnIndex_ = 3;
    int fileColumnIndex_ = 0;
    int channelCountColumnIndex_ = 1;
    int requestedChannelCountColumnIndex_ = -1;
    int bracketColumnIndex_ = 2;
    std::vector<TablePropertyRef>* fileProperties_ = nullptr;
    std::vector<TablePropertyRef>* requestedChannelCountProperties_ = nullptr;
    std::vector<int> displayStates_;
    std::vector<int> cachedChannelCounts_;
    QStringList allowableDropFileExtensions_;
    // The keys held at a row drop (Alt replaces); tests hold them here.
    std::function<Qt::KeyboardModifiers()> keyboardModifiers_;
    // Where dropped paths become sound files: the disk engine's pool; tests
    // that play the disk thread themselves hand out their own.
    std::function<Soundfile(const PortableFilePath&)> soundfileForPath_;

signals:
    // A row move was applied (or planned nothing), or dropped files changed
    // a file property.
    void rowsRearranged();
    void droppedFilesChanged();

private:
    struct DroppedFile
    {
        Soundfile soundfile;
        QElapsedTimer since;
    };
    // The files of one drop, placed one after another from nextRow on.
    struct DropBatch
    {
        int firstRow = 0;
        int nextRow = 0;
        bool changed = false;
        std::deque<DroppedFile> files;
    };

    bool dropFiles(const QList<QByteArray>& paths, int target);
    bool dropRow(const QMimeData* data, Qt::DropAction action, int target);
    void applyRowMove(const RowMoveOperations& plan);
    // Places the queued files whose identification is over; the timer calls
    // it again while one is still being identified.
    void placeDroppedFiles();
    QWidget* parentWidget() const;

    std::deque<DropBatch> dropBatches_;
    QTimer dropTimer_;
};

class MultiFilePlayerRecorderTableView;

// Paints the channel brackets of its column through the view.
class MultiFilePlayerRecorderTableWidgetItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit MultiFilePlayerRecorderTableWidgetItemDelegate(MultiFilePlayerRecorderTableView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    MultiFilePlayerRecorderTableView* view_;
};

// The table with its row widgets: Open and Close per row, and in a recorder
// the requested-channel-count button with the menu all rows share.
class MultiFilePlayerRecorderTableView : public VLItemsAndWidgetsTableView
{
    Q_OBJECT

public:
    explicit MultiFilePlayerRecorderTableView(QWidget* parent = nullptr);
    ~MultiFilePlayerRecorderTableView() override;

    // Once, after the columns are chosen.
    void setFileProperties(SignalProcessor* contraption, std::vector<TablePropertyRef>* fileProperties,
                           std::vector<TablePropertyRef>* requestedChannelCountProperties);

    MultiFilePlayerRecorderTableModel* tableModel() const { return model_; }
    QMenu* requestedChannelCountMenu() const { return requestedChannelCountMenu_; }
    void updateRequestedChannelCountButton(int row);
    bool setRequestedChannelCount(int row, int count);
    void updateBracketColumn();
    int bracketColumn() const;
    void paintBracketCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QSize delegateSizeHint() const { return delegateSizeHint_; }

    int fixedColumnWidth(int column) const override;

    // A polyline with one point per pixel column from (xs, ys) to (xe, ye),
    // both ends included, leaving and arriving horizontally.
    static std::vector<QPointF> bracketCurvePoints(double xs, double ys, double xe, double ye);
    static void drawBracketCurve(QPainter* painter, double xs, double ys, double xe, double ye);

    int fileColumnIndex_ = 0;
    int channelCountColumnIndex_ = 1;
    int requestedChannelCountColumnIndex_ = -1;
    int inputBracketColumnIndex_ = -1;
    int outputBracketColumnIndex_ = 2;
    bool isRecorderTable_ = false;

signals:
    void fileChanged();

public slots:
    void itemOpenButtonClicked();
    void itemCloseButtonClicked();
    void requestedChannelCountMenuSelected(QAction* action);

protected:
    void createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row, int column, int width,
                          int height) override;
    void updateRowWidgets(QWidget** widgets, int widgetCount, int row, int column) override;
    void refreshRows(int firstRow, int endRow) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    QMenu* requestedChannelCountMenu_ = nullptr;
    MultiFilePlayerRecorderTableModel* model_;
    SignalProcessor* contraption_ = nullptr;
    std::vector<TablePropertyRef>* fileProperties_ = nullptr;
    std::vector<TablePropertyRef>* requestedChannelCountProperties_ = nullptr;
    QSize delegateSizeHint_{-1, -1};
};
