#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AbstractTimepointList;
class AbstractTimepointMemento;
class AbstractTimepointRangeMemento;
class AutomationController;
struct AutomationSelectionMemento;
class ParameterControlSourcesTarget;
class SignalProcessor;
class VLDocument;
class XmlMemento;

// One recorded, reversible change of the document, made by the modification
// monitor already in its reversing form. Applying it changes the document
// through the operations the user's edits use, so the document's parts
// notify as usual and the monitor records the opposite command meanwhile.
//
// A command names what it changes (contraptions by instance name,
// connections by the two names and the port indexes, parameters by
// contraption name and property index) and never keeps a pointer, so that
// objects deleted and re-created by earlier undo steps are found again. A
// command whose target is gone does nothing.
//
// Thread: the GUI thread.
class VLDocumentCommand
{
public:
    virtual ~VLDocumentCommand();
    virtual void apply(VLDocument& document) = 0;
};

// Commands applied from the last to the first, so that the changes of one
// verb are reverted in the reverse of the order they were made in.
class VLCompositeDocumentCommand : public VLDocumentCommand
{
public:
    void append(std::unique_ptr<VLDocumentCommand> command) { commands_.push_back(std::move(command)); }
    std::size_t size() const { return commands_.size(); }
    const VLDocumentCommand* at(std::size_t index) const { return commands_[index].get(); }
    void apply(VLDocument& document) override;

protected:
    std::vector<std::unique_ptr<VLDocumentCommand>> commands_;
};

// The revision of each automation controller's list of one contraption, by
// target (-1 the preset number).
struct VLListRevision
{
    int32_t propertyIndex = -1;
    int32_t revision = 0;
};

// The revisions of the contraption's automation lists now.
std::vector<VLListRevision> listRevisionsOf(SignalProcessor& contraption);

// Re-creates a contraption from its complete XML, its view and the lanes it
// had, and puts it back at its place among the patch's contraptions. Its
// lists get back the revisions they had, which the commands recorded before
// its removal expect.
class VLCreateContraptionCommand : public VLDocumentCommand
{
public:
    // memento: root "memento" holding "patch" (the one "contraption") and
    // "contraption-views" (its "contraption-view"). laneMemento: root
    // "memento" holding "automation-views", or null. nodeIndex: the
    // contraption's place in the patch when it left.
    VLCreateContraptionCommand(std::unique_ptr<XmlMemento> memento, std::unique_ptr<XmlMemento> laneMemento,
                               int32_t nodeIndex, std::vector<VLListRevision> revisions);
    ~VLCreateContraptionCommand() override;
    void apply(VLDocument& document) override;
    bool hasLaneMemento() const { return laneMemento_ != nullptr; }

private:
    std::unique_ptr<XmlMemento> memento_;
    std::unique_ptr<XmlMemento> laneMemento_;
    int32_t nodeIndex_;
    std::vector<VLListRevision> revisions_;
};

class VLDestroyContraptionCommand : public VLDocumentCommand
{
public:
    explicit VLDestroyContraptionCommand(std::string name) : name_(std::move(name)) {}
    void apply(VLDocument& document) override;

private:
    std::string name_;
};

class VLChangeContraptionPatcherLocationCommand : public VLDocumentCommand
{
public:
    VLChangeContraptionPatcherLocationCommand(std::string name, int32_t dx, int32_t dy)
        : name_(std::move(name)), dx_(dx), dy_(dy)
    {
    }
    void apply(VLDocument& document) override;

private:
    std::string name_;
    int32_t dx_;
    int32_t dy_;
};

// The patcher selection as it was: applied in one batch of the selection,
// which notifies once.
class VLChangePatcherSelectionCommand : public VLCompositeDocumentCommand
{
public:
    // The selection is rebuilt in the order it was recorded in, so that
    // verbs that depend on the order (swaps, insertion into connections)
    // see it as the user made it.
    void apply(VLDocument& document) override;
};

class VLSelectContraptionCommand : public VLDocumentCommand
{
public:
    explicit VLSelectContraptionCommand(std::string name) : name_(std::move(name)) {}
    void apply(VLDocument& document) override;

private:
    std::string name_;
};

class VLRenameContraptionCommand : public VLDocumentCommand
{
public:
    VLRenameContraptionCommand(std::string currentName, std::string nameToRestore)
        : currentName_(std::move(currentName)), nameToRestore_(std::move(nameToRestore))
    {
    }
    void apply(VLDocument& document) override;

private:
    std::string currentName_;
    std::string nameToRestore_;
};

// A connection named by its two contraptions and ports.
class VLConnectionCommand : public VLDocumentCommand
{
public:
    VLConnectionCommand(std::string sourceName, std::string destinationName, int32_t outlet, int32_t inlet)
        : sourceName_(std::move(sourceName)), destinationName_(std::move(destinationName)), outlet_(outlet),
          inlet_(inlet)
    {
    }

protected:
    // Both contraptions, or false when either is gone.
    bool findContraptions(VLDocument& document, SignalProcessor*& source,
                          SignalProcessor*& destination) const;

    std::string sourceName_;
    std::string destinationName_;
    int32_t outlet_;
    int32_t inlet_;
};

// Makes the connection again and puts it back at its place in the patch's
// list (the place it had when it was removed).
class VLConnectAudioCommand : public VLConnectionCommand
{
public:
    VLConnectAudioCommand(std::string sourceName, std::string destinationName, int32_t outlet, int32_t inlet,
                          int32_t listIndex)
        : VLConnectionCommand(std::move(sourceName), std::move(destinationName), outlet, inlet),
          listIndex_(listIndex)
    {
    }
    void apply(VLDocument& document) override;

private:
    int32_t listIndex_;
};

class VLDisconnectAudioCommand : public VLConnectionCommand
{
public:
    using VLConnectionCommand::VLConnectionCommand;
    void apply(VLDocument& document) override;
};

class VLSelectAudioConnectionCommand : public VLConnectionCommand
{
public:
    using VLConnectionCommand::VLConnectionCommand;
    void apply(VLDocument& document) override;
};

class VLConnectMidiCommand : public VLConnectionCommand
{
public:
    VLConnectMidiCommand(std::string sourceName, std::string destinationName, int32_t outlet, int32_t inlet,
                         int32_t listIndex)
        : VLConnectionCommand(std::move(sourceName), std::move(destinationName), outlet, inlet),
          listIndex_(listIndex)
    {
    }
    void apply(VLDocument& document) override;

private:
    int32_t listIndex_;
};

class VLDisconnectMidiCommand : public VLConnectionCommand
{
public:
    using VLConnectionCommand::VLConnectionCommand;
    void apply(VLDocument& document) override;
};

class VLSelectMidiConnectionCommand : public VLConnectionCommand
{
public:
    using VLConnectionCommand::VLConnectionCommand;
    void apply(VLDocument& document) override;
};

// A parameter target: a contraption (or pseudo-contraption) by instance
// name, and the property index or -1 for its preset number.
struct VLParameterAddress
{
    std::string contraptionName;
    int32_t propertyIndex = -1;
};

class VLEnableAutomationCommand : public VLDocumentCommand
{
public:
    // memento: root "memento" holding "automation-controller" and, when the
    // controller had a lane, "automation-views".
    // revision: the list's revision when the automation went.
    VLEnableAutomationCommand(VLParameterAddress address, std::unique_ptr<XmlMemento> memento,
                              int32_t revision);
    ~VLEnableAutomationCommand() override;
    void apply(VLDocument& document) override;

private:
    VLParameterAddress address_;
    std::unique_ptr<XmlMemento> memento_;
    int32_t revision_;
};

class VLDisableAutomationCommand : public VLDocumentCommand
{
public:
    explicit VLDisableAutomationCommand(VLParameterAddress address) : address_(std::move(address)) {}
    void apply(VLDocument& document) override;

private:
    VLParameterAddress address_;
};

class VLReorderAutomationChannelViewCommand : public VLDocumentCommand
{
public:
    VLReorderAutomationChannelViewCommand(int32_t from, int32_t to) : from_(from), to_(to) {}
    void apply(VLDocument& document) override;

private:
    int32_t from_;
    int32_t to_;
};

class VLChangeAutomationSelectionCommand : public VLDocumentCommand
{
public:
    explicit VLChangeAutomationSelectionCommand(std::unique_ptr<AutomationSelectionMemento> memento);
    ~VLChangeAutomationSelectionCommand() override;
    void apply(VLDocument& document) override;

private:
    std::unique_ptr<AutomationSelectionMemento> memento_;
};

// The base of the point and range commands: which list, and its revisions
// before and after the recorded change. The list is edited only while its
// revision is the one after the change, and every edit restores the one
// before.
class VLTimepointListCommand : public VLDocumentCommand
{
public:
    static constexpr int32_t CONTRAPTION_TIMEPOINTS = 0;
    static constexpr int32_t TIME_SIGNATURE_TIMEPOINTS = 1;

    // The addressing of list (an automation controller's, or the clock's
    // time signatures); false when the document does not know the list.
    static bool addressOf(VLDocument& document, const AbstractTimepointList& list, int32_t& role,
                          VLParameterAddress& address);
    // The target a controller belongs to (found by the target's notifiers,
    // which also holds while the target is still taking the controller on).
    static bool addressOfController(VLDocument& document, const AutomationController& controller,
                                    VLParameterAddress& address);

    void apply(VLDocument& document) override;

protected:
    VLTimepointListCommand(int32_t revisionBefore, int32_t role, VLParameterAddress address,
                           int32_t revisionAfter)
        : revisionBefore_(revisionBefore), timepointsRole_(role), address_(std::move(address)),
          revisionAfter_(revisionAfter)
    {
    }
    // Called with the list's lock held and its revision checked.
    virtual void applyToList(AbstractTimepointList& list) = 0;

    int32_t revisionBefore_;
    int32_t timepointsRole_;
    VLParameterAddress address_;
    int32_t revisionAfter_;
};

class VLTimepointListDeletePointCommand : public VLTimepointListCommand
{
public:
    VLTimepointListDeletePointCommand(int32_t revisionBefore, int32_t role, VLParameterAddress address,
                                      int32_t revisionAfter, int32_t index)
        : VLTimepointListCommand(revisionBefore, role, std::move(address), revisionAfter), index_(index)
    {
    }

private:
    void applyToList(AbstractTimepointList& list) override;
    int32_t index_;
};

class VLTimepointListUpdatePointCommand : public VLTimepointListCommand
{
public:
    VLTimepointListUpdatePointCommand(int32_t revisionBefore, int32_t role, VLParameterAddress address,
                                      int32_t revisionAfter, int32_t index,
                                      std::unique_ptr<AbstractTimepointMemento> point);
    ~VLTimepointListUpdatePointCommand() override;

private:
    void applyToList(AbstractTimepointList& list) override;
    int32_t index_;
    std::unique_ptr<AbstractTimepointMemento> point_;
};

class VLTimepointListUpdateAndReorderPointCommand : public VLTimepointListCommand
{
public:
    VLTimepointListUpdateAndReorderPointCommand(int32_t revisionBefore, int32_t role,
                                                VLParameterAddress address, int32_t revisionAfter,
                                                int32_t presentIndex, int32_t earlierIndex,
                                                std::unique_ptr<AbstractTimepointMemento> point);
    ~VLTimepointListUpdateAndReorderPointCommand() override;

private:
    void applyToList(AbstractTimepointList& list) override;
    int32_t presentIndex_;
    int32_t earlierIndex_;
    std::unique_ptr<AbstractTimepointMemento> point_;
};

class VLTimepointInsertPointCommand : public VLTimepointListCommand
{
public:
    VLTimepointInsertPointCommand(int32_t revisionBefore, int32_t role, VLParameterAddress address,
                                  int32_t revisionAfter, int32_t index,
                                  std::unique_ptr<AbstractTimepointMemento> point);
    ~VLTimepointInsertPointCommand() override;

private:
    void applyToList(AbstractTimepointList& list) override;
    int32_t index_;
    std::unique_ptr<AbstractTimepointMemento> point_;
};

class VLTimepointDeleteRangeCommand : public VLTimepointListCommand
{
public:
    VLTimepointDeleteRangeCommand(int32_t revisionBefore, int32_t role, VLParameterAddress address,
                                  int32_t revisionAfter, int32_t first, int32_t last)
        : VLTimepointListCommand(revisionBefore, role, std::move(address), revisionAfter), first_(first),
          last_(last)
    {
    }

private:
    void applyToList(AbstractTimepointList& list) override;
    int32_t first_;
    int32_t last_;
};

class VLTimepointInsertRangeCommand : public VLTimepointListCommand
{
public:
    VLTimepointInsertRangeCommand(int32_t revisionBefore, int32_t role, VLParameterAddress address,
                                  int32_t revisionAfter, int32_t index,
                                  std::unique_ptr<AbstractTimepointRangeMemento> range);
    ~VLTimepointInsertRangeCommand() override;

private:
    void applyToList(AbstractTimepointList& list) override;
    int32_t index_;
    std::unique_ptr<AbstractTimepointRangeMemento> range_;
};

class VLTimepointShiftRangeCommand : public VLTimepointListCommand
{
public:
    VLTimepointShiftRangeCommand(int32_t revisionBefore, int32_t role, VLParameterAddress address,
                                 int32_t revisionAfter, int32_t first, int32_t last, double offset)
        : VLTimepointListCommand(revisionBefore, role, std::move(address), revisionAfter), first_(first),
          last_(last), offset_(offset)
    {
    }

private:
    void applyToList(AbstractTimepointList& list) override;
    int32_t first_;
    int32_t last_;
    double offset_;
};

// The target of a parameter address: the patch's contraption of that name,
// else its pseudo-contraption, then the preset target (-1) or the property
// target (created when missing). Null when either is missing.
class VLResolvedParameter
{
public:
    static SignalProcessor* contraption(VLDocument& document, const std::string& name);
};
