#pragma once

#include "Portable/Foundation/Document.h"
#include "Portable/Foundation/Notifier.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>
#include <string_view>

class AutomationChannelViewCollection;
class AutomationSelection;
class ContraptionViewCollection;
class DocumentSnapshotCollection;
class DocumentSnapshotInterpolationMesh;
class PatcherSelection;
class UndoHistory;
class VLDocumentModificationMonitor;
class SelectedSignalProcessorPredicate;
class VLDocumentDialogs;
class VLPatch;
class XmlPersistentState;
class XmlWriter;

// The one open piece of music: the patch with its contraptions, connections
// and clock, the view of every contraption, the automation lanes, the
// Metasurface snapshots with their plane, and the window states the GUI
// keeps in the document. New, Open, Revert and Save never replace the
// object: they clear it, load into it and save it.
//
// The document file (".vlh") is XML: the root "velmora-document" with
// "version", "application-path" and "document-path", then the sections
// "patch", "metasurface" (only while snapshots exist), "application-view",
// "contraption-views" and "automation-views". Files are written with LF line
// ends and read with LF or CR LF.
//
// Nothing marks the document modified while it loads or resets: a counter
// suspends the flag for their duration.
//
// Thread: the GUI thread. The reset reaches the audio thread only through
// the engine's forward queue (the patch's own commands and the Metasurface's
// recall).
class VLDocument : public Document
{
public:
    // The texts the document shows through its dialogs.
    static constexpr const char* kNotFoundText = "The document was not found at the specified location.";
    static constexpr const char* kReadErrorText = "An error occurred while reading the document.";
    static constexpr const char* kParseErrorText = "An error occurred while parsing the document.";
    static constexpr const char* kNewerVersionText =
        "The specified document was created by a newer version of Velmora and cannot be opened.";
    static constexpr const char* kSaveErrorText = "An error occurred while saving the document.";

    static const char* tagName() { return "velmora-document"; }
    static constexpr double kVersion = 1.0;

    // The program's document, made once at start-up by the application
    // object (a second one is a programming error) and deleted at shutdown.
    static VLDocument* createSingleton();
    static VLDocument* singleton();
    static void deleteSingleton();

    // An empty, unmodified, untitled document: a patch with one 4/4 time
    // signature at 0, no views, no lanes, no snapshots. Tests make their own;
    // the program has only the singleton (the sound-file folders it sets are
    // global).
    VLDocument();
    ~VLDocument() override;

    // ---- Document

    // Also makes the folder of the path the current document folder of the
    // sound-file references, then notifies fileNameChangedNotifier_.
    void setFilePath(const PortableFilePath& path) override;
    bool isModified() const override;
    // Notifies modifiedChangedNotifier_ when the flag was set.
    void clearModified() override;
    // Nothing while a load or reset runs; otherwise notifies when the flag was
    // clear.
    void setModified() override;
    // Resets to an empty document; the modified flag stays as it is.
    void clear() override;
    // Loads the file. True only when it was read and produced no parse
    // message. Legacy text documents (".vlh 0.5", ".vlh 0.6") are converted
    // and documents of versions 0.9 to 0.99 upgraded in memory first, with
    // the old-format warning. Whatever is refused before the old content
    // goes (a missing file, one that does not parse, a malformed legacy
    // document, a version this program cannot read, an upgrade that fails)
    // keeps the open document and leaves discarded false; past that point
    // discarded is true, also when the load then fails. Every failure is
    // told through the dialogs, and every temporary file of a conversion is
    // gone when the load returns.
    bool load(const PortableFilePath& path, bool& discarded) override;
    // Writes the document to its path through a safe save; the target is
    // untouched unless the whole file was written. The modified flag is left
    // to the caller.
    bool save() override;
    // Notifies contentsReplacedNotifier_.
    void contentsReplaced() override;

    // Installs the facade (not owned; it must outlive its installation);
    // null installs the silent one.
    void setDocumentDialogs(VLDocumentDialogs* dialogs);
    // The installed facade, or null while the silent one is installed.
    VLDocumentDialogs* documentDialogs() const;

    // The window states of the notes and Metasurface windows (not owned;
    // null removes one). An installed state is written into and read from
    // "application-view", reset with the document, and marks the document
    // modified when it changes.
    void setNotesViewState(XmlPersistentState* state);
    void setMetasurfaceViewState(XmlPersistentState* state);

    // Every view takes over its contraption's preset state, except while a
    // load or paste reads XML; the main window calls it every 50 ms.
    void pollContraptionViewStates();
    // Marks the document modified when automation recording wrote points
    // into a lane since the last call (recording notifies nothing); the main
    // window calls it every 50 ms.
    void pollRecordedAutomation();
    bool isLoading() const;

    // The whole document, as Save writes it, in a new DOM document that the
    // caller owns (for the save-a-copy commands).
    InstancePtr<DOM::Document> writeToNewDomDocument();

    // The clipboard fragment: "patch-selection" with the selected
    // contraptions, the connections among them and their patcher positions
    // relative to the origin.
    void writePatchSelection(XmlWriter& writer, const SelectedSignalProcessorPredicate& selection,
                             int32_t originX, int32_t originY);
    // Pastes a "patch-selection" element (the patcher selection is emptied
    // first): its contraptions join under new
    // names where theirs are taken, their views land at the copied
    // positions plus the offset, and their connections follow. Marks the
    // document modified. False, pasting nothing, for a null or foreign
    // element or one without a patch.
    bool readPatchSelection(const InstancePtr<DOM::Element>& element, int32_t offsetX, int32_t offsetY);
    // The same from clipboard text (XML, after any comment header); false,
    // pasting nothing, when the text does not parse.
    bool readPatchSelectionText(std::string_view text, int32_t offsetX, int32_t offsetY);

    // ---- What the document holds

    VLPatch& patch();
    ContraptionViewCollection& contraptionViews();
    AutomationChannelViewCollection& automationViews();
    DocumentSnapshotCollection& snapshotCollection();
    DocumentSnapshotInterpolationMesh& interpolationMesh();
    // The patcher's and the automation timeline's selections, and the undo
    // history with the monitor that records its entries. Reset and load
    // empty the selections and the history.
    PatcherSelection& patcherSelection();
    AutomationSelection& automationSelection();
    VLDocumentModificationMonitor& modificationMonitor();
    UndoHistory& undoHistory();

    // ---- Notifiers (the document is the subject)

    // After the file path was set.
    NonChainingNotifier<Notification<VLDocument>> fileNameChangedNotifier_;
    // From contentsReplaced.
    NonChainingNotifier<Notification<VLDocument>> contentsReplacedNotifier_;
    // At the end of every load that got past the file check, successful or not.
    NonChainingNotifier<Notification<VLDocument>> loadedNotifier_;
    // Whenever the modified flag changes.
    NonChainingNotifier<Notification<VLDocument>> modifiedChangedNotifier_;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};
