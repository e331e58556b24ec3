/*
 * Opens the document of a numbered slot, on request from the switcher window or from MIDI. A MIDI
 * value crosses from the audio side in one atomic word; pollMidiSwitch takes it in the GUI thread
 * and queues it to midiValueReceived, which calls switchToSlot. That function marks the slot, has
 * the main window open the file and restores the mark on failure, while requests made meanwhile
 * shrink to one pending slot. The manager owns the settings, the MIDI controller and the file
 * operations, and holds one use of the counted document set. The static state here has no lock, so
 * it belongs to the GUI thread.
 */
#include "Qt/ToolWindows/DocumentSwitcher.h"

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/DocumentSet.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/DocumentFileOperations.h"
#include "Portable/Interfaces/PersistentSettingsStoreException.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Qt/Documents/VLDocumentFileDialogs.h"
#include "Qt/ToolWindows/DocumentSwitcherWindow.h"
#include "Qt/VLMessageBox.h"
#include "Win32/DialogDirectories.h"
#include "Win32/Win32FileSystem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>

#include <string>
#include <utility>

// ---- The shared set ----------------------------------------------------------------

namespace {

DocumentSet* sharedSet = nullptr;
// sharedSet is non-null exactly while this count is above zero.
int sharedSetUses = 0;

} // namespace

DocumentSet& acquireSharedDocumentSet()
{
    // The first user creates the set. The reference stays good until the caller's own matching
    // release, which may delete the set.
    if (sharedSet == nullptr)
        sharedSet = new DocumentSet();
    ++sharedSetUses;
    return *sharedSet;
}

void releaseSharedDocumentSet()
{
    VL_ASSERT_MSG(sharedSetUses > 0, "sharedSetUses > 0");
    if (--sharedSetUses == 0) {
        delete sharedSet;
        sharedSet = nullptr;
    }
}

DocumentSet* sharedDocumentSetIfAny()
{
    return sharedSet;
}

// ---- MIDI --------------------------------------------------------------------------

EventPostingMidiController::EventPostingMidiController(MidiControllerDispatcher& dispatcher)
    : MidiController(dispatcher, nullptr)
{
}

void EventPostingMidiController::handleValue(MidiMessageSpec, uint16_t value)
{
    // One writer at a time: the dispatcher holds the controller lock.
    const uint64_t count = (latest_.load(std::memory_order_relaxed) >> 16) + 1;
    // Count and value go out in a single store, so the reader cannot pair a new count with an old
    // value. With count 3 and value 0x0280 the word is 0x30280.
    latest_.store(count << 16 | value, std::memory_order_release);
}

bool EventPostingMidiController::takeLatestValue(int& value)
{
    const uint64_t word = latest_.load(std::memory_order_acquire);
    const uint64_t count = word >> 16;
    // The count, not the value, tells whether something arrived, so the same value sent twice is
    // noticed twice. lastTaken_ starts at 0 and the first stored count is 1, so nothing is
    // reported before the first message.
    if (count == lastTaken_)
        return false;
    lastTaken_ = count;
    value = static_cast<int>(word & 0xFFFF);
    return true;
}

// ---- Switching ---------------------------------------------------------------------

namespace {

bool switchBusy = false;
// The slot to switch to once the running switch ends, -1 for none.
int pendingSlot = -1;

// Runs events by hand so that a changed mark can be painted before a load holds up the GUI thread.
// Handlers run in here may close the window or ask for another switch, so callers must expect
// both.
void deliverEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Forced discard outranks the settings, and a caller that does not use the settings gets the
// question. A stored mode outside the three known ones also ends in the question, so a bad setting
// does not discard changes silently.
int saveModeFor(const DocumentSwitcherSettings& settings, bool useSettingsSaveMode, bool forceDiscard)
{
    if (forceDiscard)
        return DocumentSwitcherSettings::DISCARD_CHANGES;
    if (!useSettingsSaveMode)
        return DocumentSwitcherSettings::PROMPT_TO_SAVE_CHANGES;
    switch (settings.openDocumentSaveMode_) {
    case DocumentSwitcherSettings::PROMPT_TO_SAVE_CHANGES:
    case DocumentSwitcherSettings::SAVE_CHANGES_AUTOMATICALLY:
    case DocumentSwitcherSettings::DISCARD_CHANGES:
        return settings.openDocumentSaveMode_;
    default:
        VL_ASSERT_MSG(false, "false");
        return DocumentSwitcherSettings::PROMPT_TO_SAVE_CHANGES;
    }
}

// Whether the slot's document is open afterwards.
bool openSlotDocument(int slot, QObject* mainWindow, const DocumentSwitcherSettings& settings, DocumentSet& set,
                      bool useSettingsSaveMode, bool forceDiscard)
{
    const PortableFilePath path = set.documentFilePath(slot);
    if (path.isEmpty() || !fileExists(path))
        return false;
    // Paths are POSIX: "a.vlh" and "A.vlh" are two documents.
    VLDocument* document = VLDocument::singleton();
    // The document being open already counts as success: nothing is reloaded, not even with
    // forceDiscard, and the caller leaves the mark on the slot.
    if (document != nullptr && !document->filePath().isEmpty() && document->filePath() == path)
        return true;
    const int mode = saveModeFor(settings, useSettingsSaveMode, forceDiscard);
    // Held in a local because the slot receives only a pointer into it; the direct connection runs
    // the slot before this function returns.
    const std::string native = path.toNativePath();
    bool opened = false;
    // invokeMethod gives false when the main window has no matching openDocument, which is
    // reported like a failed open.
    if (mainWindow == nullptr ||
        !QMetaObject::invokeMethod(mainWindow, "openDocument", Qt::DirectConnection, Q_RETURN_ARG(bool, opened),
                                   Q_ARG(const char*, native.c_str()), Q_ARG(int, mode)))
        return false;
    return opened;
}

} // namespace

bool isDocumentSwitchRunning()
{
    return switchBusy;
}

void switchToSlot(int slot, SwitcherSlotList* slotList, QObject* mainWindow,
                  const DocumentSwitcherSettings* settings, DocumentSet* set, bool useSettingsSaveMode,
                  bool forceDiscard)
{
    VL_ASSERT_MSG(settings != nullptr, "documentSwitcherSettings != 0");
    VL_ASSERT_MSG(set != nullptr, "documentSet != 0");
    if (slot < 0 || slot > 127)
        return;
    if (switchBusy) {
        // The latest request wins: if 5 and then 9 arrive during a switch, only 9 runs. Just the
        // slot number is kept, so it runs with the list, settings and save flags of the call
        // already in progress.
        pendingSlot = slot;
        return;
    }
    // The window that shows the list may be closed in the nested event
    // processing of a switch (its View action, or its close button, while a
    // load runs); the switch and any pending one go on without it.
    const QPointer<QObject> listObject(dynamic_cast<QObject*>(slotList));
    // Tells a list that was a QObject and has been destroyed from one that was not a QObject at
    // all. The second kind cannot be tracked, so its caller must keep it alive for the whole
    // switch.
    const bool listIsObject = listObject != nullptr;
    // Has to be asked again after anything that runs events; a pointer kept from before may be
    // dangling.
    const auto list = [&]() -> SwitcherSlotList* {
        return listIsObject && listObject.isNull() ? nullptr : slotList;
    };
    // Pending requests are worked off in this loop rather than by recursion, so the stack does not
    // grow with them.
    while (slot >= 0) {
        switchBusy = true;
        pendingSlot = -1;
        bool complete = false;
        try {
            // Read anew in each round, so a failed second switch goes back to the state the first
            // one left, not to the one before both.
            int previousMark = -1;
            int previousTop = -1;
            if (SwitcherSlotList* shown = list()) {
                previousMark = shown->currentSlotMark();
                previousTop = shown->topRow();
                // The mark moves before the load, so the user sees the request taken up while the
                // file is still being opened.
                shown->setCurrentSlotMark(slot);
                shown->scrollToSlot(slot, QAbstractItemView::EnsureVisible);
                deliverEvents();
            }
            complete = openSlotDocument(slot, mainWindow, *settings, *set, useSettingsSaveMode, forceDiscard);
            // The load may have closed the window, hence the fresh look at the list.
            SwitcherSlotList* shown = list();
            if (!complete && shown != nullptr) {
                shown->setCurrentSlotMark(previousMark);
                shown->scrollToSlot(previousTop, QAbstractItemView::PositionAtTop);
            }
            deliverEvents();
        } catch (...) {
            // Left set, the busy flag would turn every later request into a pending one that no
            // loop picks up.
            switchBusy = false;
            pendingSlot = -1;
            throw;
        }
        // No events run between here and the next round, so no request can slip in while the busy
        // flag is down.
        slot = pendingSlot;
        pendingSlot = -1;
        switchBusy = false;
    }
}

// ---- The manager -------------------------------------------------------------------

namespace {

DocumentSwitcherWindowVisibilityManager* managerInstance = nullptr;

MidiControllerDispatcher& documentMidiDispatcher()
{
    // The document singleton must exist by now, which makes it a precondition for constructing the
    // manager.
    MidiControllerDispatcher* dispatcher = VLDocument::singleton()->patch().midiControllerDispatcher();
    VL_ASSERT_MSG(dispatcher != nullptr, "dispatcher != 0");
    return *dispatcher;
}

// Tests bits 12 to 15 of the packed message: 0x0FFF names no type, 0x1000 does.
bool namesMessageType(int32_t packed)
{
    return (packed & 0xF000) != 0;
}

} // namespace

DocumentSwitcherWindowVisibilityManager::DocumentSwitcherWindowVisibilityManager(QObject* mainWindow)
    : PersistentWidgetVisibilityManager("DocumentSwitcherWindow"), mainWindow_(mainWindow)
{
    VL_ASSERT_MSG(managerInstance == nullptr, "documentFileHolder_ == 0");
    // This use keeps the set alive for the listeners, the file operations and the window, until
    // the destructor gives it back last.
    documentSet_ = &acquireSharedDocumentSet();
    documentSet_->saveFailedNotifier_.addListener(
        this, &DocumentSwitcherWindowVisibilityManager::documentSetSaveFailed);
    documentSet_->loadFailedNotifier_.addListener(
        this, &DocumentSwitcherWindowVisibilityManager::documentSetLoadFailed);
    midiController_ = std::make_unique<EventPostingMidiController>(documentMidiDispatcher());
    fileOperations_ = std::make_unique<DocumentFileOperations>(*documentSet_, DocumentSetFileDialogs::instance());
    readDocumentSwitcherSettings(settings_);
    midiController_->activate();
    if (VelmoraApplication* application = VelmoraApplication::instance())
        application->setDocumentSwitcherSettingsSource(this);
    // The main window is known here only as a QObject, so the signal is looked up by name;
    // connecting to a missing one would fail with a runtime warning.
    if (mainWindow_ != nullptr && mainWindow_->metaObject()->indexOfSignal("fastUpdated()") >= 0)
        connect(mainWindow_, SIGNAL(fastUpdated()), this, SLOT(pollMidiSwitch()));
    if (mainWindow_ != nullptr && mainWindow_->metaObject()->indexOfSignal("midiDocumentSwitchingRequested()") >= 0)
        connect(mainWindow_, SIGNAL(midiDocumentSwitchingRequested()), this, SLOT(enableMidiSwitching()));
    // Set last, so the free functions below do not find a manager that is still being built.
    managerInstance = this;
}

DocumentSwitcherWindowVisibilityManager::~DocumentSwitcherWindowVisibilityManager()
{
    // From here on the free functions treat the manager as gone, even if the teardown below calls
    // back into them.
    managerInstance = nullptr;
    if (VelmoraApplication* application = VelmoraApplication::instance())
        if (application->documentSwitcherSettingsSource() == this)
            application->setDocumentSwitcherSettingsSource(nullptr);
    midiController_->deactivate();
    // The file operations refer to the set, so they go before its use is released.
    fileOperations_.reset();
    documentSet_->saveFailedNotifier_.removeListener(
        this, &DocumentSwitcherWindowVisibilityManager::documentSetSaveFailed);
    documentSet_->loadFailedNotifier_.removeListener(
        this, &DocumentSwitcherWindowVisibilityManager::documentSetLoadFailed);
    // The window uses the set: it goes first.
    if (QWidget* window = widget())
        delete window;
    releaseSharedDocumentSet();
}

void DocumentSwitcherWindowVisibilityManager::documentSetSaveFailed(
    const Notification<DocumentSet>& notification)
{
    const DocumentSet& set = *notification.subject();
    QString text = QStringLiteral("An error occurred while saving the document set \"%1\".")
                       .arg(QString::fromStdString(set.filePath().fileName()));
    if (!set.saveErrorText().empty())
        text += QLatin1Char('\n') + QString::fromStdString(set.saveErrorText());
    VLMessageBox::critical(DocumentSetFileDialogs::instance().parentWidget(), text);
}

void DocumentSwitcherWindowVisibilityManager::documentSetLoadFailed(
    const Notification<DocumentSet>& notification)
{
    const char* text = nullptr;
    switch (notification.subject()->loadFailure()) {
    case DocumentSet::LoadFailure::none:
        return;
    case DocumentSet::LoadFailure::unreadable:
        text = "The document set was not found at the specified location, or could not be read.";
        break;
    case DocumentSet::LoadFailure::notASet:
        text = "The file is not a document set, or it is damaged.";
        break;
    case DocumentSet::LoadFailure::newerVersion:
        text = "The specified document set was created by a newer version of Velmora and cannot be opened.";
        break;
    }
    VLMessageBox::critical(DocumentSetFileDialogs::instance().parentWidget(), QString::fromLatin1(text));
}

DocumentSwitcherWindowVisibilityManager* DocumentSwitcherWindowVisibilityManager::instance()
{
    return managerInstance;
}

QWidget* DocumentSwitcherWindowVisibilityManager::createWidget(QWidget* parent)
{
    // The window gets a pointer to settings_, not a copy, so it sees what applySettings stores. It
    // therefore must not outlive the manager, whose destructor deletes it.
    return new DocumentSwitcherWindow(parent, this, &settings_, documentSet_);
}

DocumentSwitcherWindow* DocumentSwitcherWindowVisibilityManager::switcherWindow() const
{
    return qobject_cast<DocumentSwitcherWindow*>(widget());
}

DocumentFileOperations& DocumentSwitcherWindowVisibilityManager::fileOperations() const
{
    VL_ASSERT_MSG(fileOperations_ != nullptr, "documentFileHolder_ != 0");
    return *fileOperations_;
}

DocumentSwitcherSettings* DocumentSwitcherWindowVisibilityManager::currentSettings()
{
    // A heap copy that the caller hands back through releaseSettings; changing it has no effect
    // until applySettings.
    return new DocumentSwitcherSettings(settings_);
}

void DocumentSwitcherWindowVisibilityManager::releaseSettings(DocumentSwitcherSettings* settings)
{
    delete settings;
}

void DocumentSwitcherWindowVisibilityManager::applySettings(const DocumentSwitcherSettings& settings)
{
    // Stored first, because setMidiSwitching and the window both read settings_ below.
    settings_ = settings;
    writeDocumentSwitcherSettings(settings_);
    if (midiSwitchingEnabled_) {
        // Running switching moves to the new message at once; if the new settings name no message
        // type, it is turned off instead.
        midiController_->setMessageSpec(MidiMessageSpec(static_cast<uint32_t>(settings_.switchMidiMessage_)));
        if (!namesMessageType(settings_.switchMidiMessage_))
            setMidiSwitching(false);
    }
    if (DocumentSwitcherWindow* window = switcherWindow())
        window->settingsChanged();
}

void DocumentSwitcherWindowVisibilityManager::setMidiSwitching(bool on)
{
    if (on && namesMessageType(settings_.switchMidiMessage_)) {
        midiSwitchingEnabled_ = true;
        midiController_->setMessageSpec(MidiMessageSpec(static_cast<uint32_t>(settings_.switchMidiMessage_)));
    } else {
        // Asking for it on without a message type lands here too, so the request is refused and
        // the button update below shows it as off.
        midiSwitchingEnabled_ = false;
        midiController_->setMessageSpec(MidiMessageSpec());
    }
    // The start-up action and the settings switch it too, while the window
    // may be shown.
    if (DocumentSwitcherWindow* window = switcherWindow())
        window->updateMidiButton();
}

void DocumentSwitcherWindowVisibilityManager::midiValueReceived(int value)
{
    // The upper 7 bits of the 14-bit value choose the slot: 640 >> 7 is 5, and the 14-bit maximum
    // 16383 gives 127. Since 16 bits pass the mask, results up to 511 are possible and need the
    // check.
    const int slot = (value & 0xFFFF) >> 7;
    if (slot > 127)
        return;
    switchToSlot(slot, switcherWindow(), mainWindow_, &settings_, documentSet_, true, false);
}

void DocumentSwitcherWindowVisibilityManager::pollMidiSwitch()
{
    int value = 0;
    // Taken even while switching is off and then thrown away, so that turning it on later does not
    // act on an old message.
    if (midiController_->takeLatestValue(value))
        heldMidiValue_ = value;
    if (!midiSwitchingEnabled_)
        heldMidiValue_.reset();
    // A modal window (Set Value, a file dialog, a question) may belong to a
    // contraption or an editor of the open document, and may write to it
    // when it closes: the switch waits until it has.
    if (!heldMidiValue_ || QApplication::activeModalWidget() != nullptr)
        return;
    // Emptied before the call is queued, otherwise the next update would queue the same value
    // again.
    value = *std::exchange(heldMidiValue_, std::nullopt);
    // The switch may ask about the open document's changes and loads the
    // next one, in nested event loops: run inside the fast update, it would
    // hold off every other fast update (meters, transport, loading) until
    // it ends.
    QMetaObject::invokeMethod(
        this,
        [this, value] {
            // Both conditions are tested again, because switching may have been turned off or a
            // dialog opened between queueing and running.
            if (!midiSwitchingEnabled_)
                return;
            if (QApplication::activeModalWidget() != nullptr) {
                // A value held in the meantime is newer than this one and is kept.
                if (!heldMidiValue_)
                    heldMidiValue_ = value;
                return;
            }
            midiValueReceived(value);
        },
        Qt::QueuedConnection);
}

DocumentSwitcherWindowVisibilityManager* documentSwitcherManager(QObject* mainWindow)
{
    // The constructor stores the object in managerInstance, so the result of new is not lost. On
    // later calls the mainWindow argument has no effect.
    if (managerInstance == nullptr)
        new DocumentSwitcherWindowVisibilityManager(mainWindow);
    return managerInstance;
}

void enableMidiDocumentSwitching()
{
    if (managerInstance != nullptr)
        managerInstance->setMidiSwitching(true);
}

bool closeDocumentSet()
{
    if (managerInstance == nullptr)
        return true;
    if (!managerInstance->fileOperations().maybeSaveChanges())
        return false;
    managerInstance->documentSet().clear();
    return true;
}

bool openDocumentSetFile(const char* path)
{
    if (managerInstance == nullptr)
        return false;
    const PortableFilePath file(std::string(path), PortableFilePath::NATIVE_PATH);
    // The folder is remembered before the open is tried, so it stays even when the file cannot be
    // opened.
    DialogDirectories::setDocument(file);
    return managerInstance->fileOperations().openDocumentFile(file);
}
