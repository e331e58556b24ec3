#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/Property/PresetBank.h"
#include "Qt/SharedUI/VLItemsAndWidgetsTableView.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QTimer>
#include <QtGui/QIcon>

#include <cstdint>

class SignalProcessor;

// A contraption's preset bank as a list: row r is preset number r + 1, at
// least 128 rows. Names are edited in place; rows are dragged to move, copy
// or overwrite presets. The bank's own notifications keep the rows in step;
// a 100 ms poll follows the current preset and whether it still matches
// the settings, since a recall takes effect on the audio thread without a
// notification. Once the contraption has gone, the model shows and accepts
// nothing. The parent widget supplies the fonts and colours. GUI thread.
class ContraptionPresetsListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr const char* kMimeType = "x-application/velmora-contraption-preset-index";
    static constexpr int kMinimumRowCount = 128;

    ContraptionPresetsListModel(SignalProcessor* contraption, QWidget* parent);
    ~ContraptionPresetsListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    // The dragged row comes as text from whoever dropped it, possibly
    // another program: anything but a row of a stored preset is refused.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // The model changes its rows itself.
    bool removeRows(int row, int count, const QModelIndex& parent) override;

    // Recomputes the current preset and its dirty flag and repaints the rows
    // that change.
    void updateCurrentPreset();

    SignalProcessor* contraption() const { return contraption_; }
    // As last shown: the number (0 for none) and whether it is dirty.
    int32_t shownCurrentPreset() const { return currentPreset_; }
    bool shownCurrentPresetDirty() const { return currentPresetDirty_; }
    QTimer& pollTimer() { return timer_; }

private:
    int computeRowCount() const;
    void contraptionDeactivated(const Notification<SignalProcessor>& notification);
    void bankChanged(PresetBank* bank);
    void bankAboutToReorder(const Notification<PresetBank>& notification);
    void bankReordered(const PresetBank::PresetsReorderedNotification& notification);
    void detach();
    void resizeRows(int newCount);
    void rowChanged(int32_t number, const QList<int>& roles = {});

    SignalProcessor* contraption_;
    QWidget* parentWidget_;
    int rowCount_ = 0;
    int32_t currentPreset_ = 0;
    bool currentPresetDirty_ = true;
    QTimer timer_;
};

// The preset table: the names, and at each row's right end three buttons
// (recall, store, clear) whose clicks select the row and name it.
class ContraptionPresetsTableView : public VLItemsAndWidgetsTableView
{
    Q_OBJECT

public:
    explicit ContraptionPresetsTableView(QWidget* parent);

    void setModel(QAbstractItemModel* model) override;
    int fixedColumnWidth(int column) const override;

signals:
    void itemRecallButtonClicked(int row);
    void itemStoreButtonClicked(int row);
    void itemClearButtonClicked(int row);

protected:
    void createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row, int column, int width,
                          int height) override;
    void updateRowWidgets(QWidget** widgets, int widgetCount, int row, int column) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

protected slots:
    void itemRecallButtonClicked();
    void itemStoreButtonClicked();
    void itemClearButtonClicked();

private:
    // The row of the clicked button, made the only selection; -1 when the
    // button lies on no row.
    int selectRowOfButton(QObject* button);

    QIcon recallIcon_;
    QIcon storeIcon_;
    QIcon clearIcon_;
};
