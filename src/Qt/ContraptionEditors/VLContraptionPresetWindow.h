#pragma once

#include <QtCore/QModelIndex>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtWidgets/QDialog>

#include <cstdint>

class ContraptionPresetsListModel;
class ContraptionPresetsPanel;
class ContraptionPresetsTableView;
class QMenu;
class SignalProcessor;

// The top-left corner of a window of frameSize next to a button (global
// rectangle): below, right of, above or left of it, whichever first fits
// inside the available geometry without touching its edges, else the one
// that overlaps it most; then clamped into it.
QPoint presetWindowPosition(const QRect& button, const QSize& frameSize, const QRect& available);

// A contraption's presets in a small tool window that closes like a popup:
// the presets panel over the preset table with its row buttons and context
// menu (recall, store, clear, rename, cut, copy, paste). Deleted when closed.
// GUI thread.
class VLContraptionPresetWindow : public QDialog
{
    Q_OBJECT

public:
    VLContraptionPresetWindow(SignalProcessor* contraption, QWidget* parent);
    ~VLContraptionPresetWindow() override;

    bool isPinned() const;
    ContraptionPresetsPanel* panel() const { return panel_; }
    ContraptionPresetsTableView* table() const { return table_; }
    ContraptionPresetsListModel* model() const { return model_; }
    bool isFilterInstalled() const { return filterInstalled_; }

    // The table's context menu for preset number (1-based), owned by the
    // caller; its actions call the slots below for that number.
    QMenu* buildTableMenu(int32_t number);
    // Whether the clipboard holds a preset of this contraption's class.
    bool canPaste() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

protected slots:
    void tableWidgetDoubleClicked(const QModelIndex& index);
    void itemRecallButtonClicked(int row);
    void itemStoreButtonClicked(int row);
    void itemClearButtonClicked(int row);
    void presetTableContextMenuRequested(const QPoint& position);
    void recallActionTriggered();
    void storeActionTriggered();
    void clearActionTriggered();
    void renameActionTriggered();
    void cutActionTriggered();
    void copyActionTriggered();
    void pasteActionTriggered();

private:
    void installFilter();
    void removeFilter();
    void closeUnlessPinned();
    void recall(int32_t number);
    void store(int32_t number);
    void clear(int32_t number);
    bool holdsPreset(int32_t number) const;

    SignalProcessor* contraption_;
    ContraptionPresetsPanel* panel_;
    ContraptionPresetsTableView* table_;
    ContraptionPresetsListModel* model_;
    bool filterInstalled_ = false;
    int32_t menuNumber_ = 0;
};

// Makes, places next to the button (global rectangle) on the screen under
// the mouse, and shows the preset window of the contraption, a child of the
// editor frame, which refreshes when the window goes.
VLContraptionPresetWindow* showContraptionPresetWindow(const QRect& buttonGlobal, SignalProcessor& contraption,
                                                       QWidget* frame, const QPoint& mouse);
