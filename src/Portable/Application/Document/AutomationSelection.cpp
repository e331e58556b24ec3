/*
 * Keeps the document's current automation selection, a time span plus a set of lanes to which the
 * time signature list may belong, and carries out the clipboard and time edits on it. An edit runs
 * inside an undo verb, calls notifyAboutToChange before the first change, and alters lane after
 * lane through editLane, which picks the lock for each list. Copying writes the span as XML to the
 * clipboard; pasting reads it back and decides from target, contraption name, value type and
 * limits which selected lane receives which item. createMemento reduces the selection to names and
 * indices, which restoreMemento resolves against the lanes present at that time. Edits are refused
 * while the automation dispatcher is recording.
 */
#include "Portable/Application/Document/AutomationSelection.h"

#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/Interfaces/VLClipboard.h"
#include "Portable/MusicalTime/PersistencePoolScope.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <mutex>

namespace {

const char* const kSelectionElement = "automation-selection";
const char* const kItemElement = "automation-selection-item";

} // namespace

// Holds the selection's state. The channels carry bare pointers to views and lists they don't own,
// so laneRemoved must drop an entry when its lane goes. Equal start_ and end_ mean an insertion
// point, different ones a selected range.
class AutomationSelection::Implementation
{
public:
    Implementation(AutomationSelection& owner, VLDocument& document)
        : owner_(&owner), document_(&document), lanes_(&document.automationViews())
    {
        // The collection must already exist when the selection is made, and must outlive it,
        // because the destructor unregisters from the same notifier.
        lanes_->removedNotifier_.addListener(this, &Implementation::laneRemoved);
    }

    ~Implementation() { lanes_->removedNotifier_.removeListener(this, &Implementation::laneRemoved); }

    // Drops the selected entry of a lane that is going away, before its view pointer can dangle.
    // The time signature entry has a null view and so isn't matched. Listeners hear of a change
    // only if the lane was selected.
    void laneRemoved(const Notification<AutomationChannelView>& notification)
    {
        const auto found =
            std::find_if(channels_.begin(), channels_.end(), [&](const AutomationSelectionChannel& c) {
                return c.view == notification.subject();
            });
        if (found == channels_.end())
            return;
        channels_.erase(found);
        owner_->notifyChanged();
    }

    VLPatch& patch() { return document_->patch(); }
    // Consulted by hasSelection, canInsertTime, insertTime and canPaste, so that no edit alters
    // lists while controllers are being recorded.
    bool recording() const
    {
        return document_->patch().automationDispatcher().state() == AutomationControllerDispatcher::recording;
    }

    // Runs an edit of one lane under the lock that guards its list.
    template <class Edit>
    void editLane(const AutomationSelectionChannel& channel, Edit&& edit)
    {
        // The time signature list belongs to the clock and is guarded by the patch lock;
        // controller lists are guarded by their dispatcher's automation lock. Edits have to come
        // through here to get the right one.
        if (channel.type == AutomationSelectionChannel::TIME_SIGNATURE_CHANNEL) {
            VLClock& clock = patch().clock();
            patch().lockPatch();
            edit(*channel.list);
            // The edit may have changed which signature applies at the clock's position, for
            // instance by deleting a change that lay before it. The current one is therefore
            // looked up again before the patch is unlocked; otherwise the clock would keep the
            // earlier value.
            clock.setCurrentTimeSignature(stepValueAtTime(clock.timeSignatures(), clock.position()));
            patch().unlockPatch();
        } else {
            std::lock_guard lock(channel.view->controller().dispatcher().automationLock());
            edit(*channel.list);
        }
    }

    // Describes a channel by contraption name, target kind and property index instead of by
    // pointer, so the description stays usable after the lane has been deleted and made again. The
    // time signature needs only its target type.
    AutomationSelectionItemSpec specOf(const AutomationSelectionChannel& channel) const
    {
        AutomationSelectionItemSpec spec;
        if (channel.type == AutomationSelectionChannel::TIME_SIGNATURE_CHANNEL) {
            spec.targetType = AutomationSelectionItemSpec::TIME_SIGNATURE;
            return spec;
        }
        spec.contraptionName = channel.view->contraption().name();
        spec.propertyIndex = channel.view->propertyIndex();
        spec.targetType = channel.view->isPresetLane() ? AutomationSelectionItemSpec::PRESET
                                                       : AutomationSelectionItemSpec::PROPERTY;
        return spec;
    }

    // Tells whether a channel is the very target a spec names. The property index counts only for
    // property lanes; a preset lane is identified by its contraption's name alone. Whether the
    // values are compatible is left to fits.
    static bool matches(const AutomationSelectionChannel& channel, const AutomationSelectionItemSpec& spec)
    {
        if (channel.type == AutomationSelectionChannel::TIME_SIGNATURE_CHANNEL)
            return spec.targetType == AutomationSelectionItemSpec::TIME_SIGNATURE;
        if (spec.targetType == AutomationSelectionItemSpec::TIME_SIGNATURE)
            return false;
        if ((spec.targetType == AutomationSelectionItemSpec::PRESET) != channel.view->isPresetLane())
            return false;
        if (spec.targetType == AutomationSelectionItemSpec::PROPERTY &&
            spec.propertyIndex != channel.view->propertyIndex())
            return false;
        return spec.contraptionName == channel.view->contraption().name();
    }

    // Callers rule out time signature and preset channels first: the former have no view, and the
    // latter aren't tied to a property.
    static const Property* propertyOf(const AutomationSelectionChannel& channel)
    {
        SignalProcessor& contraption = channel.view->contraption();
        return contraption.propertyTable().rep().property(channel.view->propertyIndex());
    }

    // Tells whether an item's values can go into a channel, whatever contraption or property they
    // were copied from. This is what lets a single lane be pasted into a different one; matches
    // adds the identity check where several lanes are involved.
    static bool fits(const InstancePtr<DOM::Element>& item, const AutomationSelectionChannel& channel)
    {
        const std::string type = attributeAsString(item, "target-type");
        if (type == "time-signature")
            return channel.type == AutomationSelectionChannel::TIME_SIGNATURE_CHANNEL;
        if (channel.type == AutomationSelectionChannel::TIME_SIGNATURE_CHANNEL)
            return false;
        if (type == "preset")
            return channel.view->isPresetLane();
        if (type != "property" || channel.view->isPresetLane())
            return false;
        const Property* property = propertyOf(channel);
        if (property == nullptr ||
            attributeAsString(item, "value-type") != propertyTypeName(property->typeCode()))
            return false;
        // For these three types the limits must be present and exactly equal. An item copied from
        // a double property ranging from 0 to 1 doesn't fit a double lane ranging from 0 to 127,
        // since its values are not rescaled.
        const int32_t code = property->typeCode();
        if (code == intPropertyType || code == doublePropertyType || code == rangePropertyType) {
            const auto* scalar = dynamic_cast<const ScalarProperty*>(property);
            if (scalar == nullptr || !item->getAttributeNode("minimum-value") ||
                !item->getAttributeNode("maximum-value"))
                return false;
            return attributeAsDouble(item, "minimum-value", 0.0) == scalar->minimum() &&
                   attributeAsDouble(item, "maximum-value", 0.0) == scalar->maximum();
        }
        return true;
    }

    // Writes the attributes that readItemSpec and fits later read, then the timepoints between
    // start_ and end_. An attribute renamed here must be renamed in both of them too.
    void writeItem(XmlWriter& writer, const AutomationSelectionChannel& channel)
    {
        writer.beginElement(kItemElement);
        if (channel.type == AutomationSelectionChannel::TIME_SIGNATURE_CHANNEL) {
            writer.stringAttribute("target-type", "time-signature");
            channel.list->writeRangeXml(writer, start_, end_);
        } else {
            writer.stringAttribute("contraption-name", channel.view->contraption().name());
            if (channel.view->isPresetLane()) {
                writer.stringAttribute("target-type", "preset");
            } else {
                writer.stringAttribute("target-type", "property");
                writer.unsignedLongAttribute("property-index",
                                             static_cast<uint32_t>(channel.view->propertyIndex()));
                const Property* property = propertyOf(channel);
                writer.stringAttribute("value-type", propertyTypeName(property->typeCode()));
                // The limits are written for whatever property is a ScalarProperty, while fits
                // compares them only for the int, double and range types.
                if (const auto* scalar = dynamic_cast<const ScalarProperty*>(property)) {
                    writer.doubleAttribute("minimum-value", scalar->minimum());
                    writer.doubleAttribute("maximum-value", scalar->maximum());
                }
            }
            // Held just while the list is read; the attributes above don't need it.
            std::lock_guard lock(channel.view->controller().dispatcher().automationLock());
            channel.list->writeRangeXml(writer, start_, end_);
        }
        writer.endElement();
    }

    // The clipping's "automation-selection", or null.
    InstancePtr<DOM::Element> clipping(int32_t& count, double& duration) const
    {
        // count and duration are set only once the clipping proves to be an automation selection,
        // so callers may use them only when the result isn't null.
        VLClipboard& clipboard = VLClipboard::instance();
        if (!clipboard.hasAutomationClipping())
            return InstancePtr<DOM::Element>();
        const InstancePtr<DOM::Element> element = clipboard.clippingElement();
        if (!element || element->getNodeName() != kSelectionElement)
            return InstancePtr<DOM::Element>();
        count = attributeAsLong(element, "channel-count", 0);
        duration = attributeAsDouble(element, "duration", 0.0);
        // The negated comparison also turns away NaN, which compares false with everything;
        // isfinite turns away infinity. Pasting can thus rely on a positive, finite duration when
        // it moves the span.
        if (count == 0 || duration == 0.0 || !(duration > 0.0) || !std::isfinite(duration))
            return InstancePtr<DOM::Element>();
        return element;
    }

    // Null when the selection has no item element, which callers test before using the result.
    static InstancePtr<DOM::Element> firstItem(const InstancePtr<DOM::Element>& selection)
    {
        ChildElementIterator item(selection, kItemElement);
        return item.current();
    }

    AutomationSelection* owner_;
    VLDocument* document_;
    // Kept: the document's own pointer is gone while it is destroyed.
    AutomationChannelViewCollection* lanes_;
    std::vector<AutomationSelectionChannel> channels_;
    double start_ = 0.0;
    double end_ = 0.0;
};

AutomationSelection::AutomationSelection(VLDocument& document)
    : implementation_(std::make_unique<Implementation>(*this, document))
{
}

// Defined here, where Implementation is a complete type, as the unique_ptr needs it to delete the
// object.
AutomationSelection::~AutomationSelection() = default;

bool AutomationSelection::hasSelection() const
{
    // An empty span, no channels or a running recording each make this false, and with it cut,
    // copy, clear and delete do nothing.
    const Implementation& d = *implementation_;
    return d.start_ != d.end_ && !d.channels_.empty() && !d.recording();
}

bool AutomationSelection::canCut() const
{
    return hasSelection();
}

bool AutomationSelection::canCopy() const
{
    return hasSelection();
}

bool AutomationSelection::canClear() const
{
    return hasSelection();
}

bool AutomationSelection::canDeleteTime() const
{
    return hasSelection();
}

// Leaves the document unchanged, so it opens no undo verb and cut can call it inside its own.
void AutomationSelection::copy()
{
    Implementation& d = *implementation_;
    if (!hasSelection())
        return;
    VLClipboard& clipboard = VLClipboard::instance();
    XmlWriter* writer = clipboard.beginAutomationClipping();
    writer->beginElement(kSelectionElement);
    // The count lets paste recognise a clipping of one lane, and the duration tells it how far to
    // advance: a span from 480 to 1440 is stored as 960.
    writer->unsignedLongAttribute("channel-count", static_cast<uint32_t>(d.channels_.size()));
    writer->doubleAttribute("duration", d.end_ - d.start_);
    for (const AutomationSelectionChannel& channel : d.channels_)
        d.writeItem(*writer, channel);
    writer->endElement();
    clipboard.endAutomationClipping();
}

void AutomationSelection::cut()
{
    Implementation& d = *implementation_;
    if (!hasSelection())
        return;
    UndoHistory& history = d.document_->undoHistory();
    history.beginVerb("Cut Automation");
    notifyAboutToChange();
    // Must come before the deletion, because writeItem reads the timepoints from the lists
    // themselves.
    copy();
    for (const AutomationSelectionChannel& channel : d.channels_)
        d.editLane(channel, [&d](AbstractTimepointList& list) { list.deleteTime(d.start_, d.end_); });
    // Collapsed only after the loop, since the edits read end_ through d. Cutting 4 to 6 leaves an
    // insertion point at 4.
    d.end_ = d.start_;
    notifyChanged();
    history.endVerb();
}

// Unlike cut and deleteTime, this keeps the span, so the same range stays selected afterwards.
void AutomationSelection::clear()
{
    Implementation& d = *implementation_;
    if (!hasSelection())
        return;
    UndoHistory& history = d.document_->undoHistory();
    history.beginVerb("Clear Automation");
    notifyAboutToChange();
    for (const AutomationSelectionChannel& channel : d.channels_)
        d.editLane(channel, [&d](AbstractTimepointList& list) { list.clearTimeRange(d.start_, d.end_); });
    notifyChanged();
    history.endVerb();
}

void AutomationSelection::deleteTime()
{
    Implementation& d = *implementation_;
    if (!hasSelection())
        return;
    UndoHistory& history = d.document_->undoHistory();
    history.beginVerb("Delete Time");
    notifyAboutToChange();
    for (const AutomationSelectionChannel& channel : d.channels_)
        d.editLane(channel, [&d](AbstractTimepointList& list) { list.deleteTime(d.start_, d.end_); });
    // The deleted range no longer exists, so the selection shrinks to the point where it began.
    d.end_ = d.start_;
    notifyChanged();
    history.endVerb();
}

// Needs an insertion point, so it is never true together with hasSelection. insertTime
// additionally requires at least one selected channel.
bool AutomationSelection::canInsertTime() const
{
    const Implementation& d = *implementation_;
    return d.start_ == d.end_ && !d.recording();
}

const TimeSignature* AutomationSelection::insertTimeDefaults() const
{
    Implementation& d = *implementation_;
    VLPatch& patch = d.patch();
    patch.lockPatch();
    const TimeSignature* signature = stepValueAtTime(patch.clock().timeSignatures(), d.start_).get();
    patch.unlockPatch();
    return signature;
}

void AutomationSelection::insertTime(double amount)
{
    Implementation& d = *implementation_;
    // Zero, negative, NaN and infinite amounts are ignored before an undo verb is opened.
    if (d.start_ != d.end_ || d.recording() || d.channels_.empty() || !(amount > 0.0) ||
        !std::isfinite(amount))
        return;
    UndoHistory& history = d.document_->undoHistory();
    history.beginVerb("Insert Time");
    notifyAboutToChange();
    for (const AutomationSelectionChannel& channel : d.channels_)
        d.editLane(channel, [&d, amount](AbstractTimepointList& list) { list.insertTime(d.start_, amount); });
    history.endVerb();
    // Selects the inserted stretch: inserting 2 at 4 gives a span from 4 to 6. The loop above has
    // to finish first, although it reads only start_.
    d.end_ = d.start_ + amount;
    notifyChanged();
}

bool AutomationSelection::canPaste() const
{
    const Implementation& d = *implementation_;
    if (d.recording())
        return false;
    int32_t count = 0;
    double duration = 0.0;
    const InstancePtr<DOM::Element> selection = d.clipping(count, duration);
    if (!selection)
        return false;
    // One copied lane and one selected lane need only fit each other; the contraption name and
    // property index are not compared. With more on either side, at least one item must both match
    // and fit a selected channel.
    if (count == 1 && d.channels_.size() == 1) {
        const InstancePtr<DOM::Element> item = Implementation::firstItem(selection);
        return item && Implementation::fits(item, d.channels_.front());
    }
    for (ChildElementIterator item(selection, kItemElement); item.current(); item.next()) {
        AutomationSelectionItemSpec spec;
        if (!readItemSpec(item.current(), spec))
            continue;
        for (const AutomationSelectionChannel& channel : d.channels_)
            if (Implementation::matches(channel, spec) && Implementation::fits(item.current(), channel))
                return true;
    }
    return false;
}

void AutomationSelection::paste()
{
    Implementation& d = *implementation_;
    // Also covers recording and an unusable clipping, so the clipping fetched below isn't expected
    // to be null.
    if (!canPaste())
        return;
    int32_t count = 0;
    double duration = 0.0;
    const InstancePtr<DOM::Element> selection = d.clipping(count, duration);
    UndoHistory& history = d.document_->undoHistory();
    history.beginVerb("Paste Automation");
    // Lives until the function returns and therefore spans each replaceRangeFromXml call in both
    // branches.
    const PersistencePoolScope pools(d.patch().timeSignaturePool(), *d.patch().rhythmicUnitPool());
    if (count == 1 && d.channels_.size() == 1) {
        const InstancePtr<DOM::Element> item = Implementation::firstItem(selection);
        if (item && Implementation::fits(item, d.channels_.front())) {
            notifyAboutToChange();
            bool replaced = false;
            d.editLane(d.channels_.front(), [&](AbstractTimepointList& list) {
                replaced = list.replaceRangeFromXml(item, d.start_, d.end_, duration);
            });
            // The pasted data sets the new position, not the old range: pasting a duration of 8
            // over 10 to 14 leaves an insertion point at 18. If the list took nothing, the span
            // stays.
            if (replaced)
                d.start_ = d.end_ = d.start_ + duration;
            notifyChanged();
        }
    } else {
        // The flags live in the channels and may still be set from an earlier paste.
        for (AutomationSelectionChannel& channel : d.channels_)
            channel.pasted = false;
        // announced makes notifyAboutToChange go out once, before the first edit, and not at all
        // if no item finds a channel. anything records whether some list really took its data.
        bool announced = false;
        bool anything = false;
        for (ChildElementIterator item(selection, kItemElement); item.current(); item.next()) {
            AutomationSelectionItemSpec spec;
            if (!readItemSpec(item.current(), spec))
                continue;
            for (AutomationSelectionChannel& channel : d.channels_) {
                // A channel that has received data is passed over, so a second item for the same
                // target can't overwrite the first.
                if (channel.pasted || !Implementation::matches(channel, spec) ||
                    !Implementation::fits(item.current(), channel))
                    continue;
                if (!announced) {
                    notifyAboutToChange();
                    announced = true;
                }
                bool replaced = false;
                d.editLane(channel, [&](AbstractTimepointList& list) {
                    replaced = list.replaceRangeFromXml(item.current(), d.start_, d.end_, duration);
                });
                if (replaced) {
                    channel.pasted = true;
                    anything = true;
                }
                // An item is tried on one channel only, even if that list refused it. The refusing
                // channel stays unmarked and can still take a later item.
                break;
            }
        }
        if (anything) {
            // Selected channels that received nothing get the duration inserted at start_ instead.
            // This must run before start_ is advanced below, because the edit reads it.
            for (const AutomationSelectionChannel& channel : d.channels_)
                if (!channel.pasted)
                    d.editLane(channel,
                               [&](AbstractTimepointList& list) { list.insertTime(d.start_, duration); });
            d.start_ = d.end_ = d.start_ + duration;
        }
        if (announced)
            notifyChanged();
    }
    history.endVerb();
}

// Takes the lanes in display order, then the time signature. The span isn't touched, so
// hasSelection stays false if it was empty.
void AutomationSelection::selectAll()
{
    Implementation& d = *implementation_;
    d.channels_.clear();
    AutomationChannelViewCollection& lanes = d.document_->automationViews();
    for (int32_t index = 0; index < lanes.count(); ++index)
        d.channels_.push_back(channelOf(*lanes.viewAt(index)));
    d.channels_.push_back(timeSignatureChannel());
    notifyChanged();
}

double AutomationSelection::start() const
{
    return implementation_->start_;
}

double AutomationSelection::end() const
{
    return implementation_->end_;
}

// Sends no notification, unlike selectChannel and deselectAll.
void AutomationSelection::setSpan(double start, double end)
{
    implementation_->start_ = start;
    implementation_->end_ = end;
}

const std::vector<AutomationSelectionChannel>& AutomationSelection::channels() const
{
    return implementation_->channels_;
}

// Compares lists rather than views, because the time signature channel has no view but does have a
// list.
bool AutomationSelection::findChannelEntry(const AbstractTimepointList* list) const
{
    const auto& channels = implementation_->channels_;
    return std::any_of(channels.begin(), channels.end(),
                       [list](const AutomationSelectionChannel& c) { return c.list == list; });
}

// Ignores a channel without a list and one already selected; a duplicate would have each edit
// applied twice to the same list, deleting or inserting time two times over.
void AutomationSelection::selectChannel(const AutomationSelectionChannel& channel)
{
    if (channel.list == nullptr || findChannelEntry(channel.list))
        return;
    implementation_->channels_.push_back(channel);
    notifyChanged();
}

AutomationSelectionChannel AutomationSelection::channelOf(AutomationChannelView& view) const
{
    return AutomationSelectionChannel{AutomationSelectionChannel::CONTROLLER_CHANNEL, &view,
                                      &view.controller().timepoints(), false};
}

AutomationSelectionChannel AutomationSelection::timeSignatureChannel() const
{
    return AutomationSelectionChannel{AutomationSelectionChannel::TIME_SIGNATURE_CHANNEL, nullptr,
                                      &implementation_->patch().clock().timeSignatures(), false};
}

// Keeps start_ as the insertion point and drops only the range and the channels.
void AutomationSelection::deselectAll()
{
    implementation_->channels_.clear();
    implementation_->end_ = implementation_->start_;
    notifyChanged();
}

AutomationSelectionMemento AutomationSelection::createMemento() const
{
    const Implementation& d = *implementation_;
    AutomationSelectionMemento memento;
    memento.start = d.start_;
    memento.end = d.end_;
    for (const AutomationSelectionChannel& channel : d.channels_)
        memento.specs.push_back(d.specOf(channel));
    return memento;
}

// Rebuilds the channels in the memento's order from the lanes that exist now. A spec whose lane is
// gone is passed over without a sign, so the restored selection can hold fewer channels than the
// saved one.
void AutomationSelection::restoreMemento(const AutomationSelectionMemento& memento)
{
    Implementation& d = *implementation_;
    // Announced, so that an undo which only restores the selection records
    // the selection it replaces: its entry can be redone, and undone again.
    notifyAboutToChange();
    d.channels_.clear();
    d.start_ = memento.start;
    d.end_ = memento.end;
    AutomationChannelViewCollection& lanes = d.document_->automationViews();
    for (const AutomationSelectionItemSpec& spec : memento.specs) {
        if (spec.targetType == AutomationSelectionItemSpec::TIME_SIGNATURE) {
            d.channels_.push_back(timeSignatureChannel());
            continue;
        }
        for (int32_t index = 0; index < lanes.count(); ++index) {
            AutomationChannelView* lane = lanes.viewAt(index);
            const AutomationSelectionChannel channel = channelOf(*lane);
            if (Implementation::matches(channel, spec)) {
                d.channels_.push_back(channel);
                // The first lane that matches is taken, so one spec yields at most one channel.
                break;
            }
        }
    }
    notifyChanged();
}

// Fills spec from a clipping item for matches to use. On false, spec may already be partly
// overwritten, so callers must not use it.
bool AutomationSelection::readItemSpec(const InstancePtr<DOM::Element>& item,
                                       AutomationSelectionItemSpec& spec)
{
    if (!item || item->getNodeName() != kItemElement)
        return false;
    const std::string type = attributeAsString(item, "target-type");
    if (type == "time-signature") {
        spec = AutomationSelectionItemSpec{AutomationSelectionItemSpec::TIME_SIGNATURE, std::string(), -1};
        return true;
    }
    const std::string name = attributeAsString(item, "contraption-name");
    if (name.empty())
        return false;
    // The name is sanitized before matches compares it with the name of a contraption in the
    // patch.
    spec.contraptionName = sanitizeIdentifier(name);
    if (type == "property") {
        spec.targetType = AutomationSelectionItemSpec::PROPERTY;
        // A missing index reads as -1, which makes the item unusable; preset and time signature
        // specs carry -1 because they have no property.
        spec.propertyIndex = attributeAsLong(item, "property-index", -1);
        return spec.propertyIndex != -1;
    }
    if (type == "preset") {
        spec.targetType = AutomationSelectionItemSpec::PRESET;
        spec.propertyIndex = -1;
        return true;
    }
    return false;
}
