#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>

class ContraptionViewCollection;
class PresetBank;
class SignalProcessor;
class XmlWriter;

// The document's record of how one contraption is shown: where its node sits
// in the patcher, whether and where its editor window is open, the editor's
// size where the editor keeps one, whether a plug-in shows its generic
// editor, and the preset state its editor last showed. Made and deleted by
// the document's ContraptionViewCollection as contraptions join and leave
// the patch; saved as a "contraption-view" element.
//
// Thread: the GUI thread.
class ContraptionView
{
public:
    // A move of the node in the patcher by (dx, dy).
    class MovePatcherLocationNotification : public Notification<ContraptionView>
    {
    public:
        MovePatcherLocationNotification(ContraptionView* view, int32_t dx, int32_t dy)
            : Notification<ContraptionView>(view), dx_(dx), dy_(dy)
        {
        }
        int32_t dx() const { return dx_; }
        int32_t dy() const { return dy_; }

    private:
        int32_t dx_;
        int32_t dy_;
    };

    static const char* tagName() { return "contraption-view"; }

    // Values read from documents and clipboard text are clamped to these:
    // positions (the paste offset added) to plus or minus kMaximumCoordinate,
    // editor sizes to 0 .. kMaximumEditorSize.
    static constexpr int32_t kMaximumCoordinate = 1'000'000;
    static constexpr int32_t kMaximumEditorSize = 100'000;

    // Made by the collection when the contraption joins the patch. element:
    // its saved "contraption-view", or null for a new view; (offsetX,
    // offsetY) is added to the saved patcher position, or is the position of
    // a new view. Takes over the contraption's preset state, starts watching
    // its presets and sends created. The contraption outlives the view.
    ContraptionView(ContraptionViewCollection& collection, SignalProcessor& contraption,
                    const InstancePtr<DOM::Element>& element, int32_t offsetX, int32_t offsetY);
    // Sends destroyed, then stops watching the contraption's presets.
    ~ContraptionView();

    ContraptionView(const ContraptionView&) = delete;
    ContraptionView& operator=(const ContraptionView&) = delete;

    SignalProcessor& contraption() const { return *contraption_; }

    int32_t patcherX() const { return patcherX_; }
    int32_t patcherY() const { return patcherY_; }
    int32_t editorX() const { return editorX_; }
    int32_t editorY() const { return editorY_; }
    int32_t editorWidth() const { return editorWidth_; }
    int32_t editorHeight() const { return editorHeight_; }
    bool persistEditorSize() const { return persistEditorSize_; }
    bool editorPlacementKnown() const { return editorPlacementKnown_; }
    bool editorVisible() const { return editorVisible_; }
    bool hasUseVstDefaultEditor() const { return hasUseVstDefaultEditor_; }
    bool useVstDefaultEditor() const { return useVstDefaultEditor_; }
    int32_t presetNumber() const { return presetNumber_; }
    int32_t presetRevisionSum() const { return presetRevisionSum_; }

    // The editor frame, when it moves and when it is first placed; sends
    // changed.
    void setEditorPosition(int32_t x, int32_t y);
    // The editor frame on a resize; only for an editor that keeps its size
    // (assertion "persistEditorSize_"). Sends changed when either differs.
    void setEditorSize(int32_t width, int32_t height);
    // A plug-in editor keeps its size; it says so when it opens.
    void setPersistEditorSize(bool persist);
    // The editor opened; sends changed.
    void setEditorVisible();
    // The editor closed: takes over the contraption's preset state, sends
    // changed.
    void editorClosed();
    // A plug-in editor switched between its own and the generic editor;
    // sends changed.
    void setUseVstDefaultEditor(bool useDefault);
    // Takes over the preset number and the presettable revision sum when
    // either moved, and then sends state changed; the document polls it.
    void updatePresetState();
    // Moves the node and sends MovePatcherLocationNotification.
    void movePatcherLocation(int32_t dx, int32_t dy);

    // The patcher's item for this view, opaque here: null when the view is
    // made, then written and read only by the patcher's patch model.
    void* patcherNode() const { return patcherNode_; }
    void setPatcherNode(void* node) { patcherNode_ = node; }

    // The full element: name, patcher position, and the editor's placement
    // and generic-editor flag where they are known.
    void writeXml(XmlWriter& writer) const;
    // The clipboard's short element: name and the patcher position less the
    // origin.
    void writePatcherPositionXml(XmlWriter& writer, int32_t originX, int32_t originY) const;

    // Chained to the collection's notifiers of the same kind.
    ChainingNotifier<MovePatcherLocationNotification> moveNotifier_;
    ChainingNotifier<Notification<ContraptionView>> createdNotifier_;
    ChainingNotifier<Notification<ContraptionView>> destroyedNotifier_;
    ChainingNotifier<Notification<ContraptionView>> changedNotifier_;
    ChainingNotifier<Notification<ContraptionView>> stateChangedNotifier_;

private:
    void readXml(const InstancePtr<DOM::Element>& element, int32_t offsetX, int32_t offsetY);
    void takeOverPresetState();
    void presetsChanged(PresetBank* bank);
    void notifyChanged();

    SignalProcessor* contraption_;
    int32_t patcherX_ = 0;
    int32_t patcherY_ = 0;
    int32_t editorX_ = 0;
    int32_t editorY_ = 0;
    bool persistEditorSize_ = false;
    int32_t editorWidth_ = 0;
    int32_t editorHeight_ = 0;
    bool editorPlacementKnown_ = false;
    bool editorVisible_ = false;
    bool hasUseVstDefaultEditor_ = false;
    bool useVstDefaultEditor_ = false;
    int32_t presetNumber_ = 0;
    int32_t presetRevisionSum_ = 0;
    void* patcherNode_ = nullptr;
};
