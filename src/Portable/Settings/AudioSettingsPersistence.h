#pragma once

class AudioSettings;

// Keeps an audio settings record in the settings store: the section "Audio
// Settings" ("Host API", "SampleRate", "DitherOutput"), "Audio
// Settings\Windows MMCSS Settings" (only where the system has the switch) and
// one section per host API, named by its hostApiName, with the host API's own
// values and its three tables of channel pairs. A host API kept out of use by
// the crash guard (isOffered false) is neither read nor written. Both do
// nothing with the store when none can be created. GUI thread (file I/O).

// Writes every section, creating them, with one save of the settings file; a
// pair without a device is written as "None", 0, 1. Throws
// PersistentSettingsStoreException, writing nothing, when the record cannot
// be saved.
void writeAudioSettings(const AudioSettings& settings);

// Reads into a record whose host-API list is already filled (asserted: its
// default host API, or host API 0 when that one is not offered, is selected
// first). Every host API is reset to its defaults before its section is read.
// Stored values are outside input: a "Host API" naming no offered host API
// leaves that first selection, a sample rate outside what a
// device can run at is ignored, a device name that is no longer present
// leaves its pair at the default, and a channel past the device's last one
// (or below 0) falls back to channel 0 on the left, and 1 on the right (0 on
// a mono device).
void readAudioSettings(AudioSettings& settings);
