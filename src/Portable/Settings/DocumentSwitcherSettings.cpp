/*
 * Moves the document switcher's record between memory and the current user's settings store. The
 * reader starts from the defaults and lets stored values in after a range check or a mask; the
 * writer splits the packed MIDI message into the four values that the reader joins again. Both
 * return quietly when the store or the section cannot be opened, so the caller gets no sign of it.
 */
#include "Portable/Settings/DocumentSwitcherSettings.h"

#include "Portable/Interfaces/PersistentSettingsStore.h"

#include <memory>

namespace {

const char* const SECTION_NAME = "DocumentSwitcher";

} // namespace

void readDocumentSwitcherSettings(DocumentSwitcherSettings& settings)
{
    // Resetting first means that the early return below leaves complete defaults, not the caller's
    // former values.
    settings = DocumentSwitcherSettings();
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store || !store->openSectionForReading(SECTION_NAME))
        return;

    bool found = false;
    int32_t mode = store->readInt("OpenDocumentSaveMode", 0, &found);
    if (found && mode >= DocumentSwitcherSettings::PROMPT_TO_SAVE_CHANGES &&
        mode <= DocumentSwitcherSettings::DISCARD_CHANGES)
        settings.openDocumentSaveMode_ = mode;

    // The type is stored as a status byte with the channel cleared; it is
    // kept to its byte so that a stray value cannot reach the port bits.
    uint32_t type = static_cast<uint32_t>(store->readInt("DocumentSwitchMidiMessageType", 0)) & 0xFF;
    uint32_t port = static_cast<uint32_t>(store->readInt("DocumentSwitchMidiMessagePort", 0));
    uint32_t channel = static_cast<uint32_t>(store->readInt("DocumentSwitchMidiMessageChannel", 0));
    uint32_t number = static_cast<uint32_t>(store->readInt("DocumentSwitchMidiMessageNumber", 0));
    // Type 0x90, port 1, channel 2 and number 60 pack to 0x1923C. The masks wrap a value that is
    // too large instead of rejecting it: channel 17 becomes 1.
    settings.switchMidiMessage_ =
        static_cast<int32_t>(((port & 7) << 16) | ((type | (channel & 0xF)) << 8) | (number & 0x7F));

    bool fullPaths = store->readBool("DisplayFullFilePaths", false, &found);
    if (found)
        settings.displayFullFilePaths_ = fullPaths;
}

void writeDocumentSwitcherSettings(const DocumentSwitcherSettings& settings)
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store)
        return;
    // One save for the whole record.
    store->beginTransaction();
    if (!store->openSectionForWriting(SECTION_NAME, true))
        return;
    uint32_t message = static_cast<uint32_t>(settings.switchMidiMessage_);
    store->writeInt("OpenDocumentSaveMode", settings.openDocumentSaveMode_);
    // The status byte is split here: 0x92 is stored as type 0x90 and channel 2, which the reader
    // ORs together again.
    store->writeInt("DocumentSwitchMidiMessageType", static_cast<int32_t>((message >> 8) & 0xF0));
    store->writeInt("DocumentSwitchMidiMessagePort", static_cast<int32_t>((message >> 16) & 7));
    store->writeInt("DocumentSwitchMidiMessageChannel", static_cast<int32_t>((message >> 8) & 0xF));
    store->writeInt("DocumentSwitchMidiMessageNumber", static_cast<int32_t>(message & 0x7F));
    store->writeBool("DisplayFullFilePaths", settings.displayFullFilePaths_);
    store->commitTransaction();
}
