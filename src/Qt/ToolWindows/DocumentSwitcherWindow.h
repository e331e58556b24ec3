#pragma once

#include "Portable/Application/Document/DocumentSet.h"
#include "Portable/Foundation/Notifier.h"
#include "Qt/SharedUI/VLItemsAndWidgetsTableView.h"
#include "Qt/ToolWindows/DocumentSwitcher.h"

#include <QtCore/QAbstractListModel>
#include <QtWidgets/QWidget>

class DocumentSet;
class DocumentSwitcherWindowVisibilityManager;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class VLDocument;
class VLToolButton;

// The 128 slots of the document set as a one-column list, with the slot of
// the open document marked. Files dropped onto it fill slots; slots dragged
// within it are copied, moved or inserted. GUI thread.
class DocumentSetListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr const char* slotIndexMimeType = "x-application/velmora-document-switcher-slot-index";

    explicit DocumentSetListModel(QObject* parent);
    ~DocumentSetListModel() override;

    DocumentSet& documentSet() const { return *set_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The slot of the open document; -1 for none.
    int currentSlotMark() const { return mark_; }
    void setCurrentSlotMark(int slot);
    // Keeps the mark while its slot still holds the document's path, else
    // marks the first slot that holds it (or none).
    void refreshCurrentSlotMark();

    // The keys held during the drop being handled (the view sets them from
    // the drop event); without them the keyboard's state is asked.
    void setDropModifiers(Qt::KeyboardModifiers modifiers) { dropModifiers_ = modifiers; }

    // Rows whose data changed.
    void reportRowChanged(int row);

private:
    void entryChanged(const DocumentSet::DocumentFileNameChangeNotification& notification);
    void applyPlan(const struct RowMoveOperations& plan);

    DocumentSet* set_;
    int mark_ = -1;
    Qt::KeyboardModifiers dropModifiers_;
    bool hasDropModifiers_ = false;
    bool applying_ = false;

    friend class DocumentSwitcherTableView;
};

// The slot list: per row an Open and a Clear button after the path.
class DocumentSwitcherTableView : public VLItemsAndWidgetsTableView
{
    Q_OBJECT

public:
    explicit DocumentSwitcherTableView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    int fixedColumnWidth(int column) const override;

signals:
    void itemOpenButtonClicked(int index);
    void itemClearButtonClicked(int index);

public slots:
    void itemOpenButtonClicked();
    void itemClearButtonClicked();

protected:
    void createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row, int column, int width,
                          int height) override;
    void updateRowWidgets(QWidget** widgets, int widgetCount, int row, int column) override;
    void dropEvent(QDropEvent* event) override;
};

// The document switcher's tool window: the slot list, the set's file commands,
// the button that puts the open document into the selected slot and the one
// that turns MIDI switching on. Double-click or Return on a slot switches to
// its document (Ctrl discards the open document's changes).
class DocumentSwitcherWindow : public QWidget, public SwitcherSlotList
{
    Q_OBJECT

public:
    DocumentSwitcherWindow(QWidget* parent, DocumentSwitcherWindowVisibilityManager* manager,
                           DocumentSwitcherSettings* settings, DocumentSet* set);
    ~DocumentSwitcherWindow() override;

    DocumentSwitcherTableView* tableView() const { return tableView_; }
    DocumentSetListModel* listModel() const { return model_; }

    // The settings changed: the MIDI button and the path display follow.
    void settingsChanged();
    // MIDI switching went on or off (or can no longer go on): the MIDI
    // button follows without switching anything itself.
    void updateMidiButton();

    // SwitcherSlotList
    int currentSlotMark() const override;
    void setCurrentSlotMark(int slot) override;
    int topRow() const override;
    void scrollToSlot(int slot, QAbstractItemView::ScrollHint hint) override;

public slots:
    void vlDisplayF1Help();
    void newDocumentSetToolButtonClicked();
    void openDocumentSetToolButtonClicked();
    void saveDocumentSetToolButtonClicked();
    void saveDocumentSetAsToolButtonClicked();
    void addCurrentDocumentToolButtonClicked();
    void clearAllToolButtonClicked();
    void enableMidiSwitchingToolButtonToggled(bool checked);
    void itemOpenButtonClicked(int index);
    void itemClearButtonClicked(int index);
    void tableViewCurrentItemChanged();
    void tableViewItemDoubleClicked(const QModelIndex& index);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void setIcons();
    void updateTitle();
    void updateAddButton();
    void applyDisplayFullFilePaths();
    void refreshMarkAndScroll();
    void switchTo(int row, bool forceDiscard);
    void documentFilePathChanged(const Notification<VLDocument>& notification);
    void setChanged(const Notification<DocumentSet>& notification);

    DocumentSwitcherWindowVisibilityManager* manager_;
    DocumentSwitcherSettings* settings_;
    DocumentSet* set_;
    DocumentSetListModel* model_ = nullptr;

    QVBoxLayout* vboxLayout_ = nullptr;
    QHBoxLayout* hboxLayout_ = nullptr;
    VLToolButton* newDocumentSetToolButton_ = nullptr;
    VLToolButton* openDocumentSetToolButton_ = nullptr;
    VLToolButton* saveDocumentSetToolButton_ = nullptr;
    VLToolButton* saveDocumentSetAsToolButton_ = nullptr;
    VLToolButton* addCurrentDocumentToolButton_ = nullptr;
    VLToolButton* clearAllToolButton_ = nullptr;
    VLToolButton* enableMidiSwitchingToolButton_ = nullptr;
    VLToolButton* helpToolButton_ = nullptr;
    DocumentSwitcherTableView* tableView_ = nullptr;
};
