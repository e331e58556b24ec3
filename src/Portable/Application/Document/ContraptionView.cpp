/*
 * Loads, changes and saves how one contraption is shown, and reports changes through notifiers
 * chained to the collection's. Construction links the notifiers, fills the fields from the saved
 * element or the offset, and sends created last. Patcher positions and values read from XML are
 * clamped, while the editor setters store what they are given. The stored preset number and
 * revision sum are a snapshot that updatePresetState compares with the live contraption. Two flags
 * record whether editor placement and the generic-editor choice were ever given, so that writeXml
 * can omit them.
 */
#include "Portable/Application/Document/ContraptionView.h"

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PresetBank.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>

namespace {

// Takes 64 bits so that callers can add two 32-bit values without overflow: 999,990 + 20 comes in
// as 1,000,010 and leaves as 1,000,000.
int32_t clampedCoordinate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, -ContraptionView::kMaximumCoordinate,
                                                    ContraptionView::kMaximumCoordinate));
}

// A negative size becomes 0, which writeXml treats as no size.
int32_t clampedSize(int32_t value)
{
    return std::clamp(value, 0, ContraptionView::kMaximumEditorSize);
}

// Tells a missing attribute from one that merely holds the fallback value.
bool hasAttribute(const InstancePtr<DOM::Element>& element, const char* name)
{
    return static_cast<bool>(element->getAttributeNode(name));
}

} // namespace

ContraptionView::ContraptionView(ContraptionViewCollection& collection, SignalProcessor& contraption,
                                 const InstancePtr<DOM::Element>& element, int32_t offsetX, int32_t offsetY)
    : contraption_(&contraption)
{
    // Linked before anything is sent, or the collection's listeners would miss created.
    moveNotifier_.parent_ = &collection.moveNotifier_;
    createdNotifier_.parent_ = &collection.createdNotifier_;
    destroyedNotifier_.parent_ = &collection.destroyedNotifier_;
    changedNotifier_.parent_ = &collection.changedNotifier_;
    stateChangedNotifier_.parent_ = &collection.stateChangedNotifier_;
    if (element)
        readXml(element, offsetX, offsetY);
    else {
        patcherX_ = clampedCoordinate(offsetX);
        patcherY_ = clampedCoordinate(offsetY);
    }
    // Taken before created goes out, so its listeners read current preset values.
    takeOverPresetState();
    contraption_->presetBank().changedNotifier().addListener(this, &ContraptionView::presetsChanged);
    createdNotifier_.notify(Notification<ContraptionView>(this));
}

ContraptionView::~ContraptionView()
{
    // Sent while the fields are intact, so listeners can still read the view.
    destroyedNotifier_.notify(Notification<ContraptionView>(this));
    contraption_->presetBank().changedNotifier().removeListener(this, &ContraptionView::presetsChanged);
}

void ContraptionView::readXml(const InstancePtr<DOM::Element>& element, int32_t offsetX, int32_t offsetY)
{
    patcherX_ = clampedCoordinate(int64_t{attributeAsLong(element, "patcher-x", 0)} + offsetX);
    patcherY_ = clampedCoordinate(int64_t{attributeAsLong(element, "patcher-y", 0)} + offsetY);
    // One attribute is enough to make the placement known. With only editor-x = 30 the editor is
    // hidden at (30, 0) with size 0 by 0.
    if (hasAttribute(element, "editor-visible") || hasAttribute(element, "editor-x") ||
        hasAttribute(element, "editor-y") || hasAttribute(element, "editor-width") ||
        hasAttribute(element, "editor-height")) {
        editorVisible_ = attributeAsBool(element, "editor-visible", false);
        editorX_ = clampedCoordinate(attributeAsLong(element, "editor-x", 0));
        editorY_ = clampedCoordinate(attributeAsLong(element, "editor-y", 0));
        editorWidth_ = clampedSize(attributeAsLong(element, "editor-width", 0));
        editorHeight_ = clampedSize(attributeAsLong(element, "editor-height", 0));
        editorPlacementKnown_ = true;
    }
    // An explicit false also sets the flag and so is written again on saving.
    if (hasAttribute(element, "use-vst-default-editor")) {
        useVstDefaultEditor_ = attributeAsBool(element, "use-vst-default-editor", false);
        hasUseVstDefaultEditor_ = true;
    }
}

void ContraptionView::takeOverPresetState()
{
    presetNumber_ = contraption_->presetBank().currentPreset();
    presetRevisionSum_ = contraption_->propertyTable().rep().presettableRevisionSum();
}

// Leaves the stored number and sum alone, so the next updatePresetState may still find a
// difference and notify again.
void ContraptionView::presetsChanged(PresetBank*)
{
    stateChangedNotifier_.notify(Notification<ContraptionView>(this));
}

void ContraptionView::notifyChanged()
{
    changedNotifier_.notify(Notification<ContraptionView>(this));
}

// Does not make the placement known; writeXml omits the position until setEditorVisible or a read
// has done that.
void ContraptionView::setEditorPosition(int32_t x, int32_t y)
{
    editorX_ = x;
    editorY_ = y;
    notifyChanged();
}

void ContraptionView::setEditorSize(int32_t width, int32_t height)
{
    VL_ASSERT_MSG(persistEditorSize_, "persistEditorSize_");
    if (width == editorWidth_ && height == editorHeight_)
        return;
    editorWidth_ = width;
    editorHeight_ = height;
    notifyChanged();
}

void ContraptionView::setPersistEditorSize(bool persist)
{
    persistEditorSize_ = persist;
}

void ContraptionView::setEditorVisible()
{
    editorPlacementKnown_ = true;
    editorVisible_ = true;
    notifyChanged();
}

// Position and size stay for the next opening. After the fresh snapshot, updatePresetState reports
// only what changes from here on.
void ContraptionView::editorClosed()
{
    editorVisible_ = false;
    takeOverPresetState();
    notifyChanged();
}

void ContraptionView::setUseVstDefaultEditor(bool useDefault)
{
    hasUseVstDefaultEditor_ = true;
    useVstDefaultEditor_ = useDefault;
    notifyChanged();
}

void ContraptionView::updatePresetState()
{
    const int32_t number = contraption_->presetBank().currentPreset();
    const int32_t sum = contraption_->propertyTable().rep().presettableRevisionSum();
    if (number == presetNumber_ && sum == presetRevisionSum_)
        return;
    // Stored before notifying, so listeners read the new values and a nested call returns at the
    // comparison. From (3, 41) to (3, 42) notifies once.
    presetNumber_ = number;
    presetRevisionSum_ = sum;
    stateChangedNotifier_.notify(Notification<ContraptionView>(this));
}

// Listeners get the requested step even where clamping shortens the move: from 999,995, a dx of 10
// ends at 1,000,000.
void ContraptionView::movePatcherLocation(int32_t dx, int32_t dy)
{
    patcherX_ = clampedCoordinate(int64_t{patcherX_} + dx);
    patcherY_ = clampedCoordinate(int64_t{patcherY_} + dy);
    moveNotifier_.notify(MovePatcherLocationNotification(this, dx, dy));
}

void ContraptionView::writeXml(XmlWriter& writer) const
{
    writer.beginEmptyElement(tagName());
    writer.stringAttribute("contraption-name", contraption_->name());
    writer.longAttribute("patcher-x", patcherX_);
    writer.longAttribute("patcher-y", patcherY_);
    if (editorPlacementKnown_) {
        writer.boolAttribute("editor-visible", editorVisible_);
        writer.longAttribute("editor-x", editorX_);
        writer.longAttribute("editor-y", editorY_);
        // Both sides must be positive: 640 by 0 writes neither, and a later read gives 0 for both.
        if (editorWidth_ > 0 && editorHeight_ > 0 && persistEditorSize_) {
            writer.longAttribute("editor-width", editorWidth_);
            writer.longAttribute("editor-height", editorHeight_);
        }
    }
    if (hasUseVstDefaultEditor_)
        writer.boolAttribute("use-vst-default-editor", useVstDefaultEditor_);
    writer.endElement();
}

// Without editor attributes, a view read from this element starts with its placement unknown. A
// node at (130, 90) with origin (100, 50) is written as (30, 40).
void ContraptionView::writePatcherPositionXml(XmlWriter& writer, int32_t originX, int32_t originY) const
{
    writer.beginEmptyElement(tagName());
    writer.stringAttribute("contraption-name", contraption_->name());
    writer.longAttribute("patcher-x", clampedCoordinate(int64_t{patcherX_} - originX));
    writer.longAttribute("patcher-y", clampedCoordinate(int64_t{patcherY_} - originY));
    writer.endElement();
}
