#pragma once

#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/Foundation/Notifier.h"
#include "Portable/PatchCore/SignalProcessor.h"

#include <QtCore/QAbstractItemModel>
#include <QtGui/QIcon>

#include <memory>
#include <vector>

class AutomationChannelView;
class ContraptionView;
class MidiController;
class VLDocument;

// The parameters tree of the Parameter Control window: the clock and the
// Metasurface first, then every other contraption sorted by name without
// regard to case (an equal name after the ones already there); under each its
// preset number and its controllable parameters. Columns 1 and 2 show whether
// a row (or, on a contraption row, any of its parameters) is automated or
// MIDI-controlled. Every index's internal pointer starts with a
// ControllableParameterSpec, so specOf reads any row alike.
//
// Thread: the GUI thread. The document outlives the model.
class ParameterControlParametersTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit ParameterControlParametersTreeModel(QObject* parent = nullptr);
    ParameterControlParametersTreeModel(VLDocument& document, QObject* parent);
    ~ParameterControlParametersTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The parameter's row in column 0, or an invalid index.
    QModelIndex indexForParameterSpec(const ControllableParameterSpec& spec) const;
    // The parameter a valid index of this model stands for; UNDEFINED otherwise.
    static ControllableParameterSpec specOf(const QModelIndex& index);

    // The icons again (palette change); the owner then resets the model.
    void loadIcons();
    // A reset that keeps the items: views drop their selection.
    void resetKeepingItems();

    // Whether the contraption's tree shows a "Preset Number" row.
    static bool hasPresetNumberRow(SignalProcessor& contraption);

private:
    struct ContraptionModelItem
    {
        ControllableParameterSpec spec;
        std::vector<ControllableParameterSpec> children;
    };

    static std::unique_ptr<ContraptionModelItem> makeItem(SignalProcessor* contraption, bool withPresetRow);
    int insertionRow(const QString& name) const;
    int rowOf(const SignalProcessor* contraption) const;
    int childRowOf(const ContraptionModelItem& item, int32_t index) const;
    bool isAutomated(const ControllableParameterSpec& spec) const;
    bool isMidiControlled(const ControllableParameterSpec& spec) const;
    void populate();
    void subscribe();
    void unsubscribe();
    void watchControllers(SignalProcessor& contraption);
    void unwatchControllers(SignalProcessor& contraption);
    void updateIndicators(const ControllableParameterSpec& spec);
    void updateAllIndicators();

    void contraptionViewCreated(const Notification<ContraptionView>& notification);
    void contraptionViewDestroyed(const Notification<ContraptionView>& notification);
    void contraptionNameChanged(const SignalProcessor::NameChangeNotification& notification);
    void dynamicPropertyNamesChanged(const SignalProcessor::DynamicPropertyNamesChangedNotification& notification);
    void laneViewChanged(const Notification<AutomationChannelView>& notification);
    void midiControllerChanged(MidiController* controller);

    VLDocument& document_;
    std::vector<std::unique_ptr<ContraptionModelItem>> contraptionItems_;
    int fixedItemCount_ = 0;
    QIcon contraptionIcon_;
    QIcon parameterIcon_;
    QIcon midiControlledIcon_;
    QIcon automatedIcon_;
};

// indexForParameterSpec when model is a ParameterControlParametersTreeModel,
// an invalid index otherwise.
QModelIndex parameterControlTreeIndexForSpec(const QAbstractItemModel* model, const ControllableParameterSpec& spec);

