#pragma once

#include <cstdint>

// How the document switcher treats the document it switches away from, which
// MIDI message switches documents, and whether its list shows full paths.
// A value type; GUI thread.
class DocumentSwitcherSettings
{
public:
    enum OpenDocumentSaveMode : int32_t
    {
        PROMPT_TO_SAVE_CHANGES = 0,
        SAVE_CHANGES_AUTOMATICALLY = 1,
        DISCARD_CHANGES = 2,
    };

    int32_t openDocumentSaveMode_ = PROMPT_TO_SAVE_CHANGES;
    // A packed MIDI message spec: bits 16-18 port, bits 8-15 status (kind in
    // the high nibble, channel in the low one), bits 0-6 number; 0 is none.
    int32_t switchMidiMessage_ = 0;
    bool displayFullFilePaths_ = false;
};

// Sets the defaults, then reads the section "DocumentSwitcher":
// "OpenDocumentSaveMode" only when it is 0, 1 or 2; the message from
// "DocumentSwitchMidiMessageType", "...Port", "...Channel" and "...Number"
// (each 0 when missing), packed with the port, channel and number masked to
// their fields; "DisplayFullFilePaths". GUI thread (file I/O).
void readDocumentSwitcherSettings(DocumentSwitcherSettings& settings);

// Writes the section "DocumentSwitcher", creating it: the save mode, the
// message as its four parts and the full-paths flag, with one save. Throws
// PersistentSettingsStoreException, writing nothing, when the record cannot
// be saved. GUI thread.
void writeDocumentSwitcherSettings(const DocumentSwitcherSettings& settings);
