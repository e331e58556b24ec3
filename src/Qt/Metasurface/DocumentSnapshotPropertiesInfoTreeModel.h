#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/PatchCore/SignalProcessor.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

class ContraptionContext;
class ContraptionSnapshotTarget;
class DocumentSnapshotTarget;

// The Metasurface window's parameters pane: the contraptions of the snapshot
// target sorted by name (case-insensitive, equal names in order of arrival),
// each with the parameters snapshots can hold and their enable boxes. A
// contraption's box is tri-state over its parameters; a contraption without
// snapshottable parameters has neither box nor children.
//
// Thread: the GUI thread. The target and the patch outlive the model.
class DocumentSnapshotPropertiesInfoTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    DocumentSnapshotPropertiesInfoTreeModel(DocumentSnapshotTarget& target, ContraptionContext& patch,
                                            QObject* parent = nullptr);
    ~DocumentSnapshotPropertiesInfoTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    // A contraption item and its parameter item are made and freed together;
    // the parameter item is the internal pointer of all of that contraption's
    // parameter rows.
    struct Item
    {
        ContraptionSnapshotTarget* target = nullptr;
        Item* parentItem = nullptr;
        std::unique_ptr<Item> parameterItem;
        bool isContraptionItem() const { return parentItem == nullptr; }
    };

    static Item* itemOf(const QModelIndex& index) { return static_cast<Item*>(index.internalPointer()); }
    static Qt::CheckState combinedState(const ContraptionSnapshotTarget& target);
    static std::unique_ptr<Item> makeItemPair(ContraptionSnapshotTarget* target);

    // The first row whose name sorts after name, or the item count.
    int insertionRow(const QString& name, int skipRow = -1) const;
    int rowOfTarget(const ContraptionSnapshotTarget* target) const;
    int rowOfContraption(const SignalProcessor* contraption) const;
    void populate();

    void contraptionTargetAdded(const Notification<ContraptionSnapshotTarget>& notification);
    void contraptionTargetRemoved(const Notification<ContraptionSnapshotTarget>& notification);
    void contraptionNameChanged(const SignalProcessor::NameChangeNotification& notification);
    void dynamicPropertyNamesChanged(const SignalProcessor::DynamicPropertyNamesChangedNotification& notification);

    DocumentSnapshotTarget& target_;
    ContraptionContext& patch_;
    std::vector<std::unique_ptr<Item>> contraptionItems_;
};
