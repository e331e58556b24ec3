#pragma once

// The document's private part, shared by its object and its file code.

#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLParseMessage.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Interfaces/XmlPersistentState.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ContraptionViewCollection;
class DocumentSnapshotCollection;
class DocumentSnapshotInterpolationMesh;
class AutomationController;
class AutomationSelection;
class GuiThreadTransportState;
class PatcherSelection;
class UndoHistory;
class VLDocumentModificationMonitor;
class VLDocumentDialogs;

struct VLDocument::Implementation final : public XmlPersistentStateChangeListener
{
    explicit Implementation(VLDocument& document);
    // The selections, the monitor and the history, once the document they
    // reach through is complete.
    void createEditing();
    ~Implementation() override;

    Implementation(const Implementation&) = delete;
    Implementation& operator=(const Implementation&) = delete;

    // Nothing marks the document modified while one is alive.
    class SuspendModified
    {
    public:
        explicit SuspendModified(Implementation& implementation) : implementation_(implementation)
        {
            ++implementation_.suspendCount_;
        }
        ~SuspendModified()
        {
            // What a load or reset left in the lanes is where the document
            // starts from, not a change of the user's.
            if (--implementation_.suspendCount_ == 0)
                implementation_.acceptListRevisions();
        }
        SuspendModified(const SuspendModified&) = delete;
        SuspendModified& operator=(const SuspendModified&) = delete;

    private:
        Implementation& implementation_;
    };

    // Registers (or removes) markModified with the parts' notifiers.
    void listen(bool on);
    void markModified();
    void stateChanged(XmlPersistentState& state) override;
    void audioConnectionChanged(const VLPatch::AudioConnectionNotification&) { markModified(); }
    void contraptionRenamed(const SignalProcessor::NameChangeNotification&) { markModified(); }
    void transportLoopChanged(const Notification<GuiThreadTransportState>&) { markModified(); }
    void contraptionViewChanged(const Notification<ContraptionView>&) { markModified(); }
    void contraptionViewMoved(const ContraptionView::MovePatcherLocationNotification&) { markModified(); }
    void laneChanged(const Notification<AutomationChannelView>&) { markModified(); }
    void lanesReordered(const AutomationChannelViewCollection::ChannelViewReorderedNotification&)
    {
        markModified();
    }

    // The points of every lane and the time signatures are the document's
    // content: each notified edit of one of those lists marks it modified
    // (undo and redo make notified edits too).
    void controllerRegistered(const Notification<AutomationController>& notification);
    void controllerUnregistered(const Notification<AutomationController>& notification);
    void watchList(AbstractTimepointList& list, bool on);
    // Notes the list's revision; an edit that changed points also marks the
    // document modified.
    void listEdited(AbstractTimepointList& list, bool pointsChanged = true);
    void pointCreated(const AbstractTimepointList::PointCreated& n) { listEdited(*n.subject()); }
    void pointChanged(const AbstractTimepointList::PointChangedNotification& n) { listEdited(*n.subject()); }
    void pointChangedAndReordered(const AbstractTimepointList::PointChangedAndReordered& n)
    {
        listEdited(*n.subject());
    }
    void rangeInserted(const AbstractTimepointList::RangeInserted& n);
    void rangeDeleted(const AbstractTimepointList::RangeDeleted& n);
    void rangeShifted(const AbstractTimepointList::RangeShifted& n);
    // Recording writes points on the audio thread without notifications;
    // it shows only in the lists' revisions. Marks the document modified
    // when a watched list's revision moved since it was last accounted for.
    void checkRecordedLists();
    // Takes every watched list's current revision as accounted for.
    void acceptListRevisions();

    // The clock of an empty document: stopped at 0, 120 BPM, the loop off
    // from 0 to 0, one 4/4 at 0.
    void resetClock();
    // The reset to an empty document (clear, and a load before it reads).
    void reset();
    void installViewState(XmlPersistentState*& slot, XmlPersistentState* state);

    // The whole document through a writer: Save and the DOM copy.
    void writeDocument(XmlWriter& writer);
    // Converts a legacy text document (its text given) into XML of version
    // 0.9 through temporary files in the system's temporary folder, listed
    // in temporaryFiles_ for the load to delete; text becomes the XML. False
    // for a legacy version other than 0.5 and 0.6 and for a malformed
    // document.
    bool convertLegacyDocument(const PortableFilePath& path, std::string& text);
    // The sections below the root, in their own order.
    void readSections(const InstancePtr<DOM::Element>& root, VLParseMessageList& messages);

    VLDocument* document_;
    bool modified_ = false;
    int32_t suspendCount_ = 0;
    VLDocumentDialogs* dialogs_;
    XmlPersistentState* notesViewState_ = nullptr;
    XmlPersistentState* metasurfaceViewState_ = nullptr;
    // The patch is held as a member of a holder of its own, so that it is
    // destroyed as exactly what it is, never through a pointer.
    struct PatchHolder final
    {
        VLPatch patch;
    };
    std::unique_ptr<PatchHolder> patchHolder_;
    VLPatch* patch_;
    std::unique_ptr<ContraptionViewCollection> contraptionViews_;
    std::unique_ptr<AutomationChannelViewCollection> automationViews_;
    std::unique_ptr<DocumentSnapshotCollection> snapshotCollection_;
    std::unique_ptr<DocumentSnapshotInterpolationMesh> interpolationMesh_;
    // Made after the parts they follow and deleted before them; the history
    // goes first, releasing its records through the monitor.
    std::unique_ptr<PatcherSelection> patcherSelection_;
    std::unique_ptr<AutomationSelection> automationSelection_;
    std::unique_ptr<VLDocumentModificationMonitor> monitor_;
    std::unique_ptr<UndoHistory> undoHistory_;
    bool loading_ = false;
    // The watched lists with the revision last accounted for.
    std::map<AbstractTimepointList*, int32_t> watchedLists_;
    // Native paths of the temporary files of the current load's conversions.
    std::vector<std::string> temporaryFiles_;
};
