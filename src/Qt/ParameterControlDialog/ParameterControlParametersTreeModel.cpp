/*
 * Builds a two-level item model over the document's contraptions and their controllable
 * parameters. Top-level rows are made once from the patch and then kept in step by document
 * notifications; each row's children are fixed when its item is made. Indexes carry the address of
 * a spec held inside those items, so lookups go from index to spec to row, and the items must not
 * be reallocated while indexes to them are alive. The automation and MIDI marks are not stored:
 * data() works them out from the contraption's control sources on demand, and the notification
 * handlers merely tell views which cells to read again.
 */
#include "Qt/ParameterControlDialog/ParameterControlParametersTreeModel.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/VLQtThemedIcons.h"
#include "VST/VstSP.h"

// Outside any namespace, as Q_INIT_RESOURCE requires.
void initialiseParameterControlImages()
{
    // The static's initialiser runs on the first call alone, so every model can call this before
    // loading its icons and the resource is still registered once.
    static const bool initialised = [] {
        Q_INIT_RESOURCE(ParameterControlDialog);
        return true;
    }();
    (void)initialised;
}

namespace {

// The value types a parameter row may have: bool, trigger, int, enum,
// double, range and snapshot number.
bool isListedType(int32_t typeCode)
{
    return (typeCode >= 1 && typeCode <= 6) || typeCode == 13;
}

QString nameOf(const SignalProcessor* contraption)
{
    return QString::fromStdString(contraption->name());
}

// Gives the control sources behind a preset or property row. The result is null for an empty spec,
// for any other negative index and for an index past the last property target, so callers test the
// pointer instead of checking the spec first.
ParameterControlSources::TargetSources* targetOf(const ControllableParameterSpec& spec)
{
    SignalProcessor* contraption = spec.contraption();
    if (contraption == nullptr)
        return nullptr;
    ParameterControlSources& sources = contraption->parameterControlSources();
    // Tested ahead of the sign check below, so the preset row reaches its own target whatever
    // value its constant has.
    if (spec.index() == ControllableParameterSpec::kPresetNumberIndex)
        return &sources.presetTarget();
    if (spec.index() < 0)
        return nullptr;
    // Must come before the count is read, as the range check and the lookup after it both rely on
    // the targets being there.
    sources.ensurePropertyTargets();
    if (spec.index() >= sources.propertyTargetCount())
        return nullptr;
    return &sources.propertyTarget(spec.index());
}

} // namespace

// Dereferences the document singleton at once, so the document has to exist before a model is made
// this way.
ParameterControlParametersTreeModel::ParameterControlParametersTreeModel(QObject* parent)
    : ParameterControlParametersTreeModel(*VLDocument::singleton(), parent)
{
}

ParameterControlParametersTreeModel::ParameterControlParametersTreeModel(VLDocument& document, QObject* parent)
    : QAbstractItemModel(parent), document_(document)
{
    loadIcons();
    // No view can be attached during construction, which is why populate() fills the rows without
    // any insert signals.
    subscribe();
    populate();
}

ParameterControlParametersTreeModel::~ParameterControlParametersTreeModel()
{
    // Listeners are registered by object, so each one must be gone before the members go. The
    // document's notifiers are left first, then the controller notifiers of every contraption that
    // still has a row, the two fixed ones included.
    unsubscribe();
    for (auto& item : contraptionItems_)
        unwatchControllers(*item->spec.contraption());
}

// Counts every property, not just the controllable ones, so a contraption may show a preset row
// and no parameter rows. A plug-in without any properties still gets the row when it uses program
// chunks.
bool ParameterControlParametersTreeModel::hasPresetNumberRow(SignalProcessor& contraption)
{
    if (contraption.propertyTable().rep().propertyCount() > 0)
        return true;
    auto* plugin = dynamic_cast<VstSP*>(&contraption);
    return plugin != nullptr && plugin->propertyTableRep().usesProgramChunks();
}

// Fills the children in one go. Indexes point straight at elements of this vector, so adding to or
// removing from it later would leave them dangling; a change in the set of rows needs a new item
// and the matching model signals.
std::unique_ptr<ParameterControlParametersTreeModel::ContraptionModelItem>
ParameterControlParametersTreeModel::makeItem(SignalProcessor* contraption, bool withPresetRow)
{
    auto item = std::make_unique<ContraptionModelItem>();
    item->spec = ControllableParameterSpec(contraption, ControllableParameterSpec::kContraptionIndex);
    if (withPresetRow)
        item->children.emplace_back(contraption, ControllableParameterSpec::kPresetNumberIndex);
    PropertyTableRep& rep = contraption->propertyTable().rep();
    const int32_t count = rep.propertyCount();
    for (int32_t i = 0; i < count; ++i) {
        // Skipped properties leave gaps, so a child's row is not its property index. With a preset
        // row and properties 0, 1 and 2, of which 1 is not controllable, the rows are 0 for the
        // preset, 1 for property 0 and 2 for property 2. childRowOf translates.
        Property* property = rep.property(i);
        if (property != nullptr && property->isControllable() && isListedType(property->typeCode()))
            item->children.emplace_back(contraption, i);
    }
    return item;
}

void ParameterControlParametersTreeModel::populate()
{
    VL_ASSERT_MSG(contraptionItems_.empty(), "contraptionItems_.empty()");
    // Counts the pseudo contraptions placed at the top, reaching 2 after the loop. It must be
    // final before the graph's nodes are added, because insertionRow starts its search there.
    fixedItemCount_ = 0;
    VLPatch& patch = document_.patch();
    for (SignalProcessor* pseudo : {static_cast<SignalProcessor*>(&patch.clockPseudoSP()),
                                    static_cast<SignalProcessor*>(&patch.metasurfacePseudoSP())}) {
        contraptionItems_.push_back(makeItem(pseudo, false));
        watchControllers(*pseudo);
        ++fixedItemCount_;
    }
    for (ProcessingNode* node : patch.graph().nodes()) {
        SignalProcessor* contraption = node->contraption();
        // A node whose contraption has no view yet is left out here; contraptionViewCreated adds
        // its row when the view appears.
        if (contraption == nullptr || document_.contraptionViews().viewOf(contraption) == nullptr)
            continue;
        const int row = insertionRow(nameOf(contraption));
        contraptionItems_.insert(contraptionItems_.begin() + row, makeItem(contraption, hasPresetNumberRow(*contraption)));
        watchControllers(*contraption);
    }
}

// Every listener added here has its counterpart in unsubscribe(), and the two lists must stay
// matched. Lanes being added and removed share one handler, since both just call for the marks to
// be read again.
void ParameterControlParametersTreeModel::subscribe()
{
    ContraptionViewCollection& views = document_.contraptionViews();
    views.createdNotifier_.addListener(this, &ParameterControlParametersTreeModel::contraptionViewCreated);
    views.destroyedNotifier_.addListener(this, &ParameterControlParametersTreeModel::contraptionViewDestroyed);
    VLPatch& patch = document_.patch();
    patch.contraptionNameChangedNotifier().addListener(this, &ParameterControlParametersTreeModel::contraptionNameChanged);
    patch.dynamicPropertyNamesChangedNotifier().addListener(
        this, &ParameterControlParametersTreeModel::dynamicPropertyNamesChanged);
    AutomationChannelViewCollection& lanes = document_.automationViews();
    lanes.addedNotifier_.addListener(this, &ParameterControlParametersTreeModel::laneViewChanged);
    lanes.removedNotifier_.addListener(this, &ParameterControlParametersTreeModel::laneViewChanged);
}

void ParameterControlParametersTreeModel::unsubscribe()
{
    ContraptionViewCollection& views = document_.contraptionViews();
    views.createdNotifier_.removeListener(this, &ParameterControlParametersTreeModel::contraptionViewCreated);
    views.destroyedNotifier_.removeListener(this, &ParameterControlParametersTreeModel::contraptionViewDestroyed);
    VLPatch& patch = document_.patch();
    patch.contraptionNameChangedNotifier().removeListener(this,
                                                          &ParameterControlParametersTreeModel::contraptionNameChanged);
    patch.dynamicPropertyNamesChangedNotifier().removeListener(
        this, &ParameterControlParametersTreeModel::dynamicPropertyNamesChanged);
    AutomationChannelViewCollection& lanes = document_.automationViews();
    lanes.addedNotifier_.removeListener(this, &ParameterControlParametersTreeModel::laneViewChanged);
    lanes.removedNotifier_.removeListener(this, &ParameterControlParametersTreeModel::laneViewChanged);
}

// Called once for each contraption that gets a row, and undone when its view is destroyed or the
// model is. Activation and deactivation end in the same handler, which finds out by searching what
// has changed.
void ParameterControlParametersTreeModel::watchControllers(SignalProcessor& contraption)
{
    MidiControllerNotifiers& notifiers = contraption.midiControllerNotifiers();
    notifiers.activated_.addListener(this, &ParameterControlParametersTreeModel::midiControllerChanged);
    notifiers.deactivated_.addListener(this, &ParameterControlParametersTreeModel::midiControllerChanged);
}

void ParameterControlParametersTreeModel::unwatchControllers(SignalProcessor& contraption)
{
    MidiControllerNotifiers& notifiers = contraption.midiControllerNotifiers();
    notifiers.activated_.removeListener(this, &ParameterControlParametersTreeModel::midiControllerChanged);
    notifiers.deactivated_.removeListener(this, &ParameterControlParametersTreeModel::midiControllerChanged);
}

// Replaces the icons without telling any view, so rows already painted keep the old ones until the
// model is reset or they are repainted.
void ParameterControlParametersTreeModel::loadIcons()
{
    initialiseParameterControlImages();
    contraptionIcon_ = themedIconForToolBar(":images/contraption_node.png");
    parameterIcon_ = themedIconForToolBar(":images/parameter_node.png");
    midiControlledIcon_ = themedIconForToolBar(":images/midi_controlled_indicator.png");
    automatedIcon_ = themedIconForToolBar(":images/automated_indicator.png");
}

void ParameterControlParametersTreeModel::resetKeepingItems()
{
    // Nothing changes between the two calls. Qt still invalidates persistent indexes and makes
    // views read everything afresh, while the specs keep their addresses.
    beginResetModel();
    endResetModel();
}

// Finds the first sorted row whose name is greater, ignoring case. With "Bass" in row 2 and "lead"
// in row 3, "Keys" gets row 3, and so does "bass", because an equal name does not stop the search.
// With no greater name the result is the end of the list.
int ParameterControlParametersTreeModel::insertionRow(const QString& name) const
{
    for (int row = fixedItemCount_; row < static_cast<int>(contraptionItems_.size()); ++row)
        if (QString::compare(nameOf(contraptionItems_[row]->spec.contraption()), name, Qt::CaseInsensitive) > 0)
            return row;
    return static_cast<int>(contraptionItems_.size());
}

int ParameterControlParametersTreeModel::rowOf(const SignalProcessor* contraption) const
{
    for (int row = 0; row < static_cast<int>(contraptionItems_.size()); ++row)
        if (contraptionItems_[row]->spec.contraption() == contraption)
            return row;
    return -1;
}

int ParameterControlParametersTreeModel::childRowOf(const ContraptionModelItem& item, int32_t index) const
{
    for (int row = 0; row < static_cast<int>(item.children.size()); ++row)
        if (item.children[row].index() == index)
            return row;
    return -1;
}

// Copies the spec the index points at. Contraption and parameter rows both store the address of a
// ControllableParameterSpec, so one cast serves both; an invalid index gives a default spec.
ControllableParameterSpec ParameterControlParametersTreeModel::specOf(const QModelIndex& index)
{
    if (!index.isValid() || index.internalPointer() == nullptr)
        return {};
    return *static_cast<const ControllableParameterSpec*>(index.internalPointer());
}

QModelIndex ParameterControlParametersTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= 3)
        return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(contraptionItems_.size()))
            return {};
        ContraptionModelItem* item = contraptionItems_[row].get();
        // All three columns of a row share this pointer. The item sits on the heap behind a
        // unique_ptr, so the address holds when the outer vector grows or its rows move.
        return createIndex(row, column, static_cast<void*>(&item->spec));
    }
    const ControllableParameterSpec parentSpec = specOf(parent);
    // Parameter rows are leaves, so only a contraption row may be asked for children.
    VL_ASSERT_MSG(parentSpec.index() == ControllableParameterSpec::kContraptionIndex,
                  "parent is a contraption row");
    const int parentRow = rowOf(parentSpec.contraption());
    if (parentRow < 0)
        return {};
    ContraptionModelItem& item = *contraptionItems_[parentRow];
    VL_ASSERT_MSG(row < static_cast<int>(item.children.size()), "row < children.size()");
    if (row >= static_cast<int>(item.children.size()))
        return {};
    return createIndex(row, column, static_cast<void*>(&item.children[row]));
}

QModelIndex ParameterControlParametersTreeModel::parent(const QModelIndex& index) const
{
    const ControllableParameterSpec spec = specOf(index);
    // Contraption rows are top-level and have no parent.
    if (!index.isValid() || spec.index() == ControllableParameterSpec::kContraptionIndex)
        return {};
    const int row = rowOf(spec.contraption());
    VL_ASSERT_MSG(row >= 0, "the contraption has a row");
    if (row < 0)
        return {};
    // Uses column 0 and the same pointer as index() does for that row. Qt compares row, column,
    // pointer and model when it tests indexes for equality, so a different pointer here would make
    // the parent look like another item.
    return createIndex(row, 0, static_cast<void*>(&contraptionItems_[row]->spec));
}

int ParameterControlParametersTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention children hang under column 0 alone. The invalid root index has column -1
    // and passes on to the top-level count.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return static_cast<int>(contraptionItems_.size());
    const ControllableParameterSpec spec = specOf(parent);
    if (spec.index() != ControllableParameterSpec::kContraptionIndex)
        return 0;
    const int row = rowOf(spec.contraption());
    return row < 0 ? 0 : static_cast<int>(contraptionItems_[row]->children.size());
}

int ParameterControlParametersTreeModel::columnCount(const QModelIndex&) const
{
    return 3;
}

bool ParameterControlParametersTreeModel::isAutomated(const ControllableParameterSpec& spec) const
{
    if (spec.index() == ControllableParameterSpec::kContraptionIndex) {
        const int row = rowOf(spec.contraption());
        if (row < 0)
            return false;
        // A contraption row is marked as soon as one listed child is. Children are never
        // contraption specs, so the recursion goes one level deep. A controller on a property that
        // has no row does not count.
        for (const ControllableParameterSpec& child : contraptionItems_[row]->children)
            if (isAutomated(child))
                return true;
        return false;
    }
    ParameterControlSources::TargetSources* target = targetOf(spec);
    return target != nullptr && target->automationController() != nullptr;
}

bool ParameterControlParametersTreeModel::isMidiControlled(const ControllableParameterSpec& spec) const
{
    if (spec.index() == ControllableParameterSpec::kContraptionIndex) {
        const int row = rowOf(spec.contraption());
        if (row < 0)
            return false;
        for (const ControllableParameterSpec& child : contraptionItems_[row]->children)
            if (isMidiControlled(child))
                return true;
        return false;
    }
    ParameterControlSources::TargetSources* target = targetOf(spec);
    return target != nullptr && target->midiController() != nullptr;
}

QVariant ParameterControlParametersTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const ControllableParameterSpec spec = specOf(index);
    // Names are read from the contraption on every call, so after a rename dataChanged is enough.
    // Columns 1 and 2 have no text, just an icon or nothing.
    if (role == Qt::DisplayRole && index.column() == 0) {
        if (spec.index() == ControllableParameterSpec::kPresetNumberIndex)
            return QStringLiteral("Preset Number");
        if (spec.index() == ControllableParameterSpec::kContraptionIndex)
            return nameOf(spec.contraption());
        return QString::fromStdString(spec.contraption()->propertyName(spec.index()));
    }
    if (role == Qt::DecorationRole) {
        switch (index.column()) {
        case 0:
            return spec.index() == ControllableParameterSpec::kContraptionIndex ? contraptionIcon_ : parameterIcon_;
        case 1:
            return isAutomated(spec) ? QVariant(automatedIcon_) : QVariant();
        case 2:
            return isMidiControlled(spec) ? QVariant(midiControlledIcon_) : QVariant();
        default:
            break;
        }
    }
    return {};
}

Qt::ItemFlags ParameterControlParametersTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// Goes by way of index(), so the result equals the index a view holds for the same row. A property
// that isn't listed gives an invalid index, not its contraption's row.
QModelIndex ParameterControlParametersTreeModel::indexForParameterSpec(const ControllableParameterSpec& spec) const
{
    if (spec.contraption() == nullptr)
        return {};
    const int row = rowOf(spec.contraption());
    if (row < 0)
        return {};
    const QModelIndex contraptionRow = index(row, 0);
    if (spec.index() == ControllableParameterSpec::kContraptionIndex)
        return contraptionRow;
    const int childRow = childRowOf(*contraptionItems_[row], spec.index());
    return childRow < 0 ? QModelIndex() : index(childRow, 0, contraptionRow);
}

void ParameterControlParametersTreeModel::updateIndicators(const ControllableParameterSpec& spec)
{
    const int row = rowOf(spec.contraption());
    VL_ASSERT_MSG(row >= 0, "the contraption has a row");
    if (row < 0)
        return;
    // The contraption's own marks sum up its children, so they are refreshed along with any
    // parameter. If the parameter has no row of its own, this is the only signal sent.
    emit dataChanged(index(row, 1), index(row, 2));
    if (spec.index() == ControllableParameterSpec::kContraptionIndex)
        return;
    const int childRow = childRowOf(*contraptionItems_[row], spec.index());
    if (childRow < 0)
        return;
    const QModelIndex contraptionRow = index(row, 0);
    emit dataChanged(index(childRow, 1, contraptionRow), index(childRow, 2, contraptionRow));
}

void ParameterControlParametersTreeModel::updateAllIndicators()
{
    if (contraptionItems_.empty())
        return;
    const int rows = static_cast<int>(contraptionItems_.size());
    // A dataChanged range must lie under one parent, so the top level gets one signal and each
    // contraption with children gets its own.
    emit dataChanged(index(0, 1), index(rows - 1, 2));
    for (int row = 0; row < rows; ++row) {
        const int children = static_cast<int>(contraptionItems_[row]->children.size());
        if (children == 0)
            continue;
        const QModelIndex contraptionRow = index(row, 0);
        emit dataChanged(index(0, 1, contraptionRow), index(children - 1, 2, contraptionRow));
    }
}

void ParameterControlParametersTreeModel::contraptionViewCreated(const Notification<ContraptionView>& notification)
{
    SignalProcessor* contraption = &notification.subject()->contraption();
    // The row is worked out before beginInsertRows, which has to name the final position while the
    // list is still unchanged.
    const int row = insertionRow(nameOf(contraption));
    beginInsertRows(QModelIndex(), row, row);
    contraptionItems_.insert(contraptionItems_.begin() + row, makeItem(contraption, hasPresetNumberRow(*contraption)));
    endInsertRows();
    watchControllers(*contraption);
}

void ParameterControlParametersTreeModel::contraptionViewDestroyed(const Notification<ContraptionView>& notification)
{
    SignalProcessor* contraption = &notification.subject()->contraption();
    unwatchControllers(*contraption);
    const int row = rowOf(contraption);
    if (row < 0)
        return;
    // Views and other listeners are told of the removal here, while the item still exists and
    // their indexes can still be read with specOf. Erasing it earlier would leave those indexes
    // pointing at freed memory.
    beginRemoveRows(QModelIndex(), row, row);
    contraptionItems_.erase(contraptionItems_.begin() + row);
    endRemoveRows();
}

void ParameterControlParametersTreeModel::contraptionNameChanged(
    const SignalProcessor::NameChangeNotification& notification)
{
    const int b = rowOf(notification.subject());
    if (b < 0)
        return;
    // The clock and Metasurface rows stay at the top whatever they are called; a rename just
    // repaints them.
    if (b >= fixedItemCount_) {
        // The renamed row is still in the list and equals its own name, so the search passes over
        // it. The result is a position counted before the move, as beginMoveRows expects; b + 1
        // means the row is already in place, and Qt refuses such a move.
        const int c = insertionRow(nameOf(notification.subject()));
        // A row move, so that a view's current index and selection stay on
        // the renamed contraption.
        if (c != b && c != b + 1 && beginMoveRows(QModelIndex(), b, b, QModelIndex(), c)) {
            std::unique_ptr<ContraptionModelItem> item = std::move(contraptionItems_[b]);
            contraptionItems_.erase(contraptionItems_.begin() + b);
            // Taking the row out shifts later rows up by one. With "Amp", "Drum" and "Keys" in
            // rows 2 to 4, renaming "Amp" to "Horn" gives c = 4 and inserts at 3, just before
            // "Keys". Renaming "Keys" to "Bell" gives c = 3, which needs no correction.
            contraptionItems_.insert(contraptionItems_.begin() + (c < b ? c : c - 1), std::move(item));
            endMoveRows();
            return;
        }
    }
    emit dataChanged(index(b, 0), index(b, 2));
}

void ParameterControlParametersTreeModel::dynamicPropertyNamesChanged(
    const SignalProcessor::DynamicPropertyNamesChangedNotification& notification)
{
    const int row = rowOf(notification.subject());
    if (row < 0)
        return;
    // The notification is not narrowed to one property, so the name column of all the children is
    // refreshed. The set of rows stays as it was.
    const int count = static_cast<int>(contraptionItems_[row]->children.size());
    if (count == 0)
        return;
    const QModelIndex contraptionRow = index(row, 0);
    emit dataChanged(index(0, 0, contraptionRow), index(count - 1, 0, contraptionRow));
}

void ParameterControlParametersTreeModel::laneViewChanged(const Notification<AutomationChannelView>& notification)
{
    AutomationChannelView& lane = *notification.subject();
    const int32_t index = lane.isPresetLane() ? ControllableParameterSpec::kPresetNumberIndex : lane.propertyIndex();
    // Checked here because updateIndicators asserts that the contraption has a row.
    if (rowOf(&lane.contraption()) < 0)
        return;
    updateIndicators(ControllableParameterSpec(&lane.contraption(), index));
}

// The notification names no parameter, so the controller is looked for in the targets of every
// listed contraption, the preset target first. The first match ends the search and limits the
// refresh to that parameter and its contraption.
void ParameterControlParametersTreeModel::midiControllerChanged(MidiController* controller)
{
    for (auto& item : contraptionItems_) {
        SignalProcessor* contraption = item->spec.contraption();
        ParameterControlSources& sources = contraption->parameterControlSources();
        if (sources.presetTarget().midiController() == controller) {
            updateIndicators(ControllableParameterSpec(contraption, ControllableParameterSpec::kPresetNumberIndex));
            return;
        }
        for (int32_t i = 0; i < sources.propertyTargetCount(); ++i)
            if (sources.propertyTarget(i).midiController() == controller) {
                updateIndicators(ControllableParameterSpec(contraption, i));
                return;
            }
    }
    // A deactivated controller has already left its target, so no target
    // names it any more: every mark is told to look again.
    updateAllIndicators();
}

QModelIndex parameterControlTreeIndexForSpec(const QAbstractItemModel* model, const ControllableParameterSpec& spec)
{
    // The cast gives null for a null model as well as for one of another class, a proxy included,
    // and both end in the invalid index.
    auto* tree = qobject_cast<const ParameterControlParametersTreeModel*>(model);
    return tree != nullptr ? tree->indexForParameterSpec(spec) : QModelIndex();
}
