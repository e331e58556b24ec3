#pragma once

#include "Portable/Interfaces/VLViewSelection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ContraptionView;
class ProcessingConnection;
class VLDocument;

// What a new contraption of a palette class will be: its unique name and its
// pin counts (-1 each when the class registered none).
struct NewContraptionSpec
{
    std::string name;
    int32_t audioInletCount = -1;
    int32_t audioOutletCount = -1;
    int32_t midiInletCount = -1;
    int32_t midiOutletCount = -1;
};

// The document's selection in the patcher: contraption views, audio
// connections and MIDI connections, each kept in the order they were
// selected. The Edit menu's Cut, Copy, Paste, Clear and Select All act on it
// while the patcher has the focus, and it carries the patch edit verbs of
// the context menus and the palette (create, replace, substitute, insert,
// swap, bypass). Every verb is one entry of the document's undo history.
//
// New and pasted contraptions appear at the creation point: the default
// point (25, 25) unless one is pending. After a copy, cut or palette
// creation the point cascades: each further paste or creation lands (25, 25)
// further on.
//
// The lists never hold what the patch removed: a removal by any path takes
// the item out first.
//
// Thread: the GUI thread.
class PatcherSelection : public VLViewSelection
{
public:
    // The document's patch, views and undo history must exist and outlive
    // the selection.
    explicit PatcherSelection(VLDocument& document);
    ~PatcherSelection() override;

    // ---- VLViewSelection

    // At least one contraption is selected.
    bool canCut() const override;
    void cut() override;
    bool canCopy() const override;
    void copy() override;
    // The clipboard holds a patch selection.
    bool canPaste() const override;
    void paste() override;
    // Anything is selected.
    bool canClear() const override;
    void clear() override;
    bool canSelectAll() const override;
    void selectAll() override;
    // Also a batch of the patch's compiles; the outermost end clears the
    // pending creation point.
    void beginMultipleChanges() override;
    void endMultipleChanges() override;

    // ---- The lists

    bool isContraptionSelected(const ContraptionView* view) const;
    bool isAudioConnectionSelected(const ProcessingConnection* connection) const;
    bool isMidiConnectionSelected(const ProcessingConnection* connection) const;
    int32_t selectedContraptionCount() const;
    int32_t selectedAudioConnectionCount() const;
    int32_t selectedMidiConnectionCount() const;
    const std::vector<ContraptionView*>& selectedContraptions() const;
    const std::vector<ProcessingConnection*>& selectedAudioConnections() const;
    const std::vector<ProcessingConnection*>& selectedMidiConnections() const;

    // Append the item and notify; ignored while the selection itself
    // deletes or replaces contraptions.
    void selectContraption(ContraptionView* view);
    void selectAudioConnection(ProcessingConnection* connection);
    void selectMidiConnection(ProcessingConnection* connection);
    void deselectAll();
    // The item must be selected (assertions).
    void deselectContraption(ContraptionView* view);
    void deselectAudioConnection(ProcessingConnection* connection);
    void deselectMidiConnection(ProcessingConnection* connection);

    // The patcher's context-menu click, before a creation or an insertion
    // into connections; the cascade keeps its state.
    void setCreationPoint(int32_t x, int32_t y);
    bool isCreationPointPending() const;
    int32_t creationPointX() const;
    int32_t creationPointY() const;
    // The centre of the patcher's view in scene units, where a creation goes
    // without a pending point; (25, 25) until the view reports one. A new
    // centre ends the pending point and the cascade; answers whether it
    // changed.
    bool setViewCentre(int32_t x, int32_t y);
    int32_t viewCentreX() const;
    int32_t viewCentreY() const;

    // ---- Patch edit verbs (a call whose precondition fails does nothing)

    // Empty when the patch may not hold another contraption of the class.
    std::optional<NewContraptionSpec> makeNewContraptionSpec(int32_t factoryIndex) const;
    void createContraption(int32_t factoryIndex);
    // Exactly one contraption selected.
    void replaceContraption(int32_t factoryIndex);
    void substituteContraption(int32_t factoryIndex);
    void insertContraptionAbove(int32_t factoryIndex);
    void insertContraptionBelow(int32_t factoryIndex);
    // At least one audio connection selected; at the creation point.
    void insertContraptionIntoConnections(int32_t factoryIndex);
    // Exactly two contraptions selected.
    void swapContraptions();
    // Exactly two audio connections, or else exactly two MIDI connections.
    void swapConnections();
    // Exactly one contraption selected.
    void bypass();

    // Where a connection from an outlet at (x1, y1) to an inlet at (x2, y2)
    // crosses the height h, as insertion into connections orders them.
    static int32_t intersectionX(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t h);

private:
    class Implementation;
    std::unique_ptr<Implementation> implementation_;
};
