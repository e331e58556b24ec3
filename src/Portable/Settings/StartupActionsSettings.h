#pragma once

#include "Portable/Foundation/PortableFilePath.h"

// What the program does when it starts: the document and document set it
// opens and the devices, switches and sync modes it turns on. The application
// object holds the live record; the settings dialog edits a copy. A value
// type; GUI thread.
class StartupActionsSettings
{
public:
    // Two empty paths and the defaults of setDefaults.
    StartupActionsSettings();

    // Audio on; MIDI, MIDI document switching, the four sync modes and
    // playing from the start off; no document and no document set.
    void setDefaults();

    PortableFilePath openDocumentFilePath() const { return openDocumentFilePath_; }
    void setOpenDocumentFilePath(const PortableFilePath& path) { openDocumentFilePath_ = path; }
    PortableFilePath openDocumentSetFilePath() const { return openDocumentSetFilePath_; }
    void setOpenDocumentSetFilePath(const PortableFilePath& path) { openDocumentSetFilePath_ = path; }

    bool enableAudio() const { return enableAudio_; }
    void setEnableAudio(bool enable) { enableAudio_ = enable; }
    bool enableMidi() const { return enableMidi_; }
    void setEnableMidi(bool enable) { enableMidi_ = enable; }
    bool playFromStart() const { return playFromStart_; }
    void setPlayFromStart(bool enable) { playFromStart_ = enable; }
    bool enableMidiDocumentSwitching() const { return enableMidiDocumentSwitching_; }
    void setEnableMidiDocumentSwitching(bool enable) { enableMidiDocumentSwitching_ = enable; }
    bool enableChaseMidiSync() const { return enableChaseMidiSync_; }
    void setEnableChaseMidiSync(bool enable) { enableChaseMidiSync_ = enable; }
    bool enableChaseNetworkSync() const { return enableChaseNetworkSync_; }
    void setEnableChaseNetworkSync(bool enable) { enableChaseNetworkSync_ = enable; }
    bool enableGenerateMidiSync() const { return enableGenerateMidiSync_; }
    void setEnableGenerateMidiSync(bool enable) { enableGenerateMidiSync_ = enable; }
    bool enableGenerateNetworkSync() const { return enableGenerateNetworkSync_; }
    void setEnableGenerateNetworkSync(bool enable) { enableGenerateNetworkSync_ = enable; }

private:
    PortableFilePath openDocumentFilePath_;
    bool enableAudio_ = true;
    bool enableMidi_ = false;
    bool playFromStart_ = false;
    PortableFilePath openDocumentSetFilePath_;
    bool enableMidiDocumentSwitching_ = false;
    bool enableChaseMidiSync_ = false;
    bool enableChaseNetworkSync_ = false;
    bool enableGenerateMidiSync_ = false;
    bool enableGenerateNetworkSync_ = false;
};

// Resets settings to the defaults, then reads the section "StartupActions"
// over them: the two paths as file URIs ("OpenDocumentFilePath",
// "OpenDocumentSetFilePath"; empty text is no path) and the eight switches. A
// missing store, section or value keeps the default. GUI thread (file I/O).
void readStartupActionsSettings(StartupActionsSettings& settings);

// Writes the section "StartupActions", creating it, with one save; does
// nothing when it cannot be opened. Throws PersistentSettingsStoreException,
// writing nothing, when the record cannot be saved. GUI thread.
void writeStartupActionsSettings(const StartupActionsSettings& settings);
