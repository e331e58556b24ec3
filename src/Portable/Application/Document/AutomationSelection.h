#pragma once

#include "Portable/Interfaces/VLViewSelection.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AbstractTimepointList;
class AutomationChannelView;
class VLDocument;

// One selected lane of the automation timeline: a controller's lane, or the
// clock's time-signature lane (no view). Lanes are told apart by their list.
struct AutomationSelectionChannel
{
    enum Type : int32_t
    {
        CONTROLLER_CHANNEL = 0,
        TIME_SIGNATURE_CHANNEL = 1,
    };
    int32_t type = CONTROLLER_CHANNEL;
    AutomationChannelView* view = nullptr;
    AbstractTimepointList* list = nullptr;
    bool pasted = false;
};

// A lane by name, independent of the objects: for the clipboard and undo.
struct AutomationSelectionItemSpec
{
    enum TargetType : int32_t
    {
        PROPERTY = 0,
        PRESET = 1,
        TIME_SIGNATURE = 2,
    };
    int32_t targetType = PROPERTY;
    std::string contraptionName;
    int32_t propertyIndex = -1;
};

// The selection as names: its span and its lanes.
struct AutomationSelectionMemento
{
    double start = 0.0;
    double end = 0.0;
    std::vector<AutomationSelectionItemSpec> specs;
};

// The selection of the automation timeline: lanes (in selection order) and
// a span of time in ticks (start == end is a position). The Edit menu's Cut,
// Copy, Paste, Clear, Insert Time and Delete Time act on it while the
// timeline has the focus; each applies the lists' time editing to every
// selected lane inside one undo verb, and copy and paste carry the lanes'
// spans through the clipboard as an "automation-selection" element.
//
// Nothing happens while the automation records. Clipboard text is outside
// input: items that cannot be read or matched are skipped.
//
// Controller lanes are edited under the automation lock, the time-signature
// lane under the patch lock (the audio thread reads the clock's list while
// it plays).
//
// Thread: the GUI thread.
class AutomationSelection : public VLViewSelection
{
public:
    // The document's patch, lanes and undo history must outlive the
    // selection.
    explicit AutomationSelection(VLDocument& document);
    ~AutomationSelection() override;

    // ---- VLViewSelection

    bool canCut() const override;
    void cut() override;
    bool canCopy() const override;
    void copy() override;
    bool canPaste() const override;
    void paste() override;
    bool canClear() const override;
    void clear() override;
    void selectAll() override;
    bool canInsertTime() const override;
    const TimeSignature* insertTimeDefaults() const override;
    void insertTime(double amount) override;
    bool canDeleteTime() const override;
    void deleteTime() override;

    // A span, at least one lane, and no recording.
    bool hasSelection() const;

    double start() const;
    double end() const;
    // The timeline sets the span, then calls notifyChanged.
    void setSpan(double start, double end);
    const std::vector<AutomationSelectionChannel>& channels() const;
    // Whether the lane of that list is selected.
    bool findChannelEntry(const AbstractTimepointList* list) const;
    // Adds the lane unless it is selected, then notifies.
    void selectChannel(const AutomationSelectionChannel& channel);
    // The lane of a controller lane view, or of the time signatures.
    AutomationSelectionChannel channelOf(AutomationChannelView& view) const;
    AutomationSelectionChannel timeSignatureChannel() const;
    // Removes every lane; end = start; notifies.
    void deselectAll();

    AutomationSelectionMemento createMemento() const;
    // Announces the change first; lanes whose contraption or controller is
    // gone are left out.
    void restoreMemento(const AutomationSelectionMemento& memento);

    // Reads an "automation-selection-item"'s lane; false when it names none.
    static bool readItemSpec(const InstancePtr<DOM::Element>& item, AutomationSelectionItemSpec& spec);

private:
    class Implementation;
    std::unique_ptr<Implementation> implementation_;
};
