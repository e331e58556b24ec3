#pragma once

#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/ParameterControl/Midi/MidiController.h"
#include "Portable/Settings/DocumentSwitcherSettings.h"
#include "Qt/ToolWindows/WidgetVisibilityManager.h"

#include <QtWidgets/QAbstractItemView>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class DocumentFileOperations;
class DocumentSet;
class DocumentSwitcherWindow;

// The document set every switcher window, slot list and the manager share.
// Each user takes a use while it lives; the set goes with the last one.
// GUI thread.
DocumentSet& acquireSharedDocumentSet();
void releaseSharedDocumentSet();
// The set while anything uses it, else null.
DocumentSet* sharedDocumentSetIfAny();

// A MIDI mapping without a parameter: it keeps the latest value of its
// message for the GUI thread. The audio side stores the 14-bit value and a
// sequence number in one atomic word, so it neither allocates nor posts;
// a newer value overwrites one the GUI has not taken yet (latest wins).
// Never part of a document.
class EventPostingMidiController final : public MidiController
{
public:
    explicit EventPostingMidiController(MidiControllerDispatcher& dispatcher);
    ~EventPostingMidiController() override = default;

    // Audio side, under the controller lock.
    void handleValue(MidiMessageSpec spec, uint16_t value) override;
    // The controller is rebuilt from the switcher's settings, never read
    // from or written to a document.
    void readXml(const InstancePtr<DOM::Element>&) override {}
    void writeXml(XmlWriter&) const override {}

    // GUI side: the value that arrived since the last take, if any.
    bool takeLatestValue(int& value);

private:
    // Bits 0-15 the value, the rest the count of values stored.
    std::atomic<uint64_t> latest_{0};
    uint64_t lastTaken_ = 0;
};

// What a switch does to the switcher window's slot list, when there is one:
// the mark moves to the requested slot before the document loads and back
// when the switch does not complete.
class SwitcherSlotList
{
public:
    virtual ~SwitcherSlotList() = default;
    virtual int currentSlotMark() const = 0;
    virtual void setCurrentSlotMark(int slot) = 0;
    // The row at the top of the list's view, -1 when there is none.
    virtual int topRow() const = 0;
    // -1 does nothing.
    virtual void scrollToSlot(int slot, QAbstractItemView::ScrollHint hint) = 0;
};

// Opens the slot's document through the main window's openDocument(const
// char*, int) slot, unless the slot is empty, its file is missing or it is the
// open document. Requests that arrive while a switch runs (from nested event
// processing) only replace the pending slot, which runs when the current
// switch ends. slotList may be null. Slots above 127 do nothing.
void switchToSlot(int slot, SwitcherSlotList* slotList, QObject* mainWindow,
                  const DocumentSwitcherSettings* settings, DocumentSet* set, bool useSettingsSaveMode,
                  bool forceDiscard);
// Whether a switch runs now.
bool isDocumentSwitchRunning();

// The document switcher's visibility manager (its window's placement in the
// settings section "DocumentSwitcherWindow"), which also holds the
// switcher's settings, its MIDI switching and the document set's file
// operations. One per run.
class DocumentSwitcherWindowVisibilityManager : public PersistentWidgetVisibilityManager,
                                                public SettingsSourceInterface<DocumentSwitcherSettings>
{
    Q_OBJECT

public:
    // mainWindow: receives openDocument; its fastUpdated() signal, when it
    // has one, brings the MIDI switch requests in, and its
    // midiDocumentSwitchingRequested() turns MIDI switching on.
    explicit DocumentSwitcherWindowVisibilityManager(QObject* mainWindow);
    ~DocumentSwitcherWindowVisibilityManager() override;

    static DocumentSwitcherWindowVisibilityManager* instance();

    QWidget* createWidget(QWidget* parent) override;

    DocumentSwitcherSettings* currentSettings() override;
    void releaseSettings(DocumentSwitcherSettings* settings) override;
    void applySettings(const DocumentSwitcherSettings& settings) override;

    // On only when the settings name a message type.
    void setMidiSwitching(bool on);
    bool isMidiSwitchingEnabled() const { return midiSwitchingEnabled_; }

    const DocumentSwitcherSettings& settings() const { return settings_; }
    DocumentSet& documentSet() const { return *documentSet_; }
    DocumentFileOperations& fileOperations() const;
    EventPostingMidiController& midiController() const { return *midiController_; }
    QObject* mainWindow() const { return mainWindow_; }
    DocumentSwitcherWindow* switcherWindow() const;

    // A MIDI value for the switch message: slot = the low 16 bits >> 7;
    // above 127 is ignored.
    void midiValueReceived(int value);

public slots:
    // Takes the latest MIDI value, if one came, from the main window's 50 ms
    // update, and switches once that update has ended.
    void pollMidiSwitch();
    // The start-up action: setMidiSwitching(true).
    void enableMidiSwitching() { setMidiSwitching(true); }

private:
    // The set itself shows nothing when it cannot be written; without this
    // a failed Save, or a save chosen while closing, would pass in silence.
    void documentSetSaveFailed(const Notification<DocumentSet>& notification);
    // Likewise for a set file that could not be opened.
    void documentSetLoadFailed(const Notification<DocumentSet>& notification);

    QObject* mainWindow_;
    DocumentSwitcherSettings settings_;
    DocumentSet* documentSet_;
    std::unique_ptr<EventPostingMidiController> midiController_;
    std::unique_ptr<DocumentFileOperations> fileOperations_;
    bool midiSwitchingEnabled_ = false;
    // The latest value taken while a modal window was open, switched to once
    // it has closed.
    std::optional<int> heldMidiValue_;
};

// The manager, made on first use with the main window.
DocumentSwitcherWindowVisibilityManager* documentSwitcherManager(QObject* mainWindow);

// The start-up action: switching on when the manager exists.
void enableMidiDocumentSwitching();
// Offers to save a modified set; false when cancelled or the save failed,
// else the set is cleared.
bool closeDocumentSet();
// Opens a set file (native path in the local 8-bit encoding), remembering its
// folder as the document folder.
bool openDocumentSetFile(const char* path);
