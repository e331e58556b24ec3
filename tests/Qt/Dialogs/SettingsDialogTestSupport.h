/*
 * Supplies settings tests with in-memory sources that hand out copies of a record and count each
 * fetch, release and apply, so a test can see what a dialog asked for and in which order it
 * applied. Sources joins the eight through one shared log and builds a dialog over them, so it
 * must outlive that dialog. The audio record comes from invented device lists, not from the
 * machine running the test. BoxRecorder answers message boxes during its lifetime, and
 * storedSetting reads back what reached the settings file.
 */
#pragma once

// Sources that count what the settings dialog asks of them, records built
// from device snapshots, and the answering of the dialog's boxes.

#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Interfaces/AppearanceSettingsSource.h"
#include "Portable/Interfaces/AudioSettingsSource.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Portable/Settings/AudioMetersSettings.h"
#include "Portable/Settings/AudioSettings.h"
#include "Portable/Settings/DocumentSwitcherSettings.h"
#include "Portable/Settings/FileStreamingSettings.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/Settings/NetworkSyncSettings.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Qt/Dialogs/SettingsDialog.h"
#include "Qt/VLMessageBox.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include <memory>
#include <string>
#include <vector>

namespace settingsdialogtest {

// What the settings file holds for the names under the program's key (as
// settings_value.py reads it), without its closing newlines.
inline std::string storedSetting(const std::string& settingsFile, const std::string& key,
                                 const std::string& names)
{
    // The quotes keep the path and the backslashes of the key intact, while names stays bare so
    // that "SyncOutAddress SyncOutPort" arrives as two arguments.
    std::string text = testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Win32", "settings_value.py") + "' '" + settingsFile +
        "' 'Software\\Orvendel\\Velmora\\2.0\\" + key + "' " + names);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

using CallLog = std::vector<std::string>;

template <class S>
class CountingSource : public SettingsSourceInterface<S>
{
public:
    // The log is held by reference and has to outlive the source.
    CountingSource(std::string name, CallLog& log) : name_(std::move(name)), log_(log) {}
    S* currentSettings() override
    {
        ++fetched;
        // Each fetch is a separate heap copy, so edits to it leave live alone until applySettings.
        // The caller owes the copy back to releaseSettings.
        return new S(live);
    }
    void releaseSettings(S* settings) override
    {
        // A null is deleted harmlessly but not counted, so released equals fetched only when every
        // copy came back.
        if (settings)
            ++released;
        delete settings;
    }
    void applySettings(const S& settings) override
    {
        ++applied;
        // Sources sharing the log leave their names in the order they were applied, which the
        // counters alone can't show.
        log_.push_back(name_);
        live = settings;
    }
    S live;
    int fetched = 0;
    int released = 0;
    int applied = 0;

private:
    std::string name_;
    CallLog& log_;
};

// Keeps the applied look (live) apart from the one on display (shown), so a test can follow a
// preview through to its apply or revert.
class CountingAppearanceSource : public AppearanceSettingsSource
{
public:
    explicit CountingAppearanceSource(CallLog& log) : log_(log) {}
    AppearanceSettings* currentSettings() override
    {
        ++fetched;
        return new AppearanceSettings(live);
    }
    void releaseSettings(AppearanceSettings* settings) override
    {
        if (settings)
            ++released;
        delete settings;
    }
    void applySettings(const AppearanceSettings& settings) override
    {
        ++applied;
        log_.push_back("appearance");
        live = settings;
        shown = settings;
        // With the preview settled, a later revertPreview leaves shown at the applied look.
        previewPending = false;
    }
    void previewSettings(const AppearanceSettings& settings) override
    {
        shown = settings;
        previewPending = true;
    }
    void revertPreview() override
    {
        // Every call counts, even with no preview pending; only a pending one puts shown back to
        // live.
        ++reverted;
        if (previewPending)
            shown = live;
        previewPending = false;
    }
    AppearanceSettings live;
    AppearanceSettings shown;
    bool previewPending = false;
    int fetched = 0;
    int released = 0;
    int applied = 0;
    int reverted = 0;

private:
    CallLog& log_;
};

// Devices of the three slots as a machine might list them: two ALSA cards
// (four channels each way, and a mono one), the default device and a plug-in
// device, and one JACK device.
inline AudioHostApiDevices hardwareSnapshot()
{
    AudioHostApiDevices devices;
    devices.hostApiIndex = 0;
    devices.devices = {{0, "Quad (hw:1,0)", 4, 4}, {1, "Mono (hw:2,0)", 1, 1}};
    return devices;
}

inline AudioHostApiDevices defaultDeviceSnapshot()
{
    AudioHostApiDevices devices;
    devices.hostApiIndex = 1;
    // Device numbers run on across the three snapshots (0 to 1, 2 to 4, then 5), so none is
    // shared. Here dmix only plays and dsnoop only records, which makes the two directions' lists
    // differ.
    devices.devices = {{2, "default", 2, 2}, {3, "dmix", 0, 2}, {4, "dsnoop", 2, 0}};
    return devices;
}

inline AudioHostApiDevices jackSnapshot()
{
    AudioHostApiDevices devices;
    devices.hostApiIndex = 2;
    devices.devices = {{5, "system", 4, 4}};
    devices.bufferSizes = AudioBufferSizeRange{256, 256, 256, 0};
    return devices;
}

inline AudioSettings snapshotRecord()
{
    AudioSettings settings;
    // The order of appending fixes the slot numbers: 0 for the hardware cards, 1 for the default
    // device, 2 for JACK. Slot 0 is selected below.
    settings.appendHostApiSettings(std::make_unique<WindowsMultimediaAudioSettings>(hardwareSnapshot()));
    settings.appendHostApiSettings(std::make_unique<DirectSoundAudioSettings>(defaultDeviceSnapshot()));
    settings.appendHostApiSettings(std::make_unique<AsioAudioSettings>(jackSnapshot()));
    for (int32_t i = 0; i < settings.countHostApis(); ++i)
        settings.hostApiSettings(i)->resetToDefaults();
    settings.setSelectedHostApi(0);
    return settings;
}

class CountingAudioSource : public AudioSettingsSource
{
public:
    explicit CountingAudioSource(CallLog& log) : log_(log), live(snapshotRecord()) {}
    AudioSettings* currentSettings() override
    {
        // Counted before the throw, so a failed fetch raises fetched with no copy to release.
        ++fetched;
        if (!fetchFailure.empty())
            throw ConcreteRealTimeEngineException(fetchFailure);
        // release() gives the clone up to the caller; the delete in releaseSettings ends its life.
        return live.clone().release();
    }
    void releaseSettings(AudioSettings* settings) override
    {
        if (settings)
            ++released;
        delete settings;
    }
    void applySettings(const AudioSettings& settings) override
    {
        ++applied;
        log_.push_back("audio");
        live = settings;
    }
    void reinitialiseAudioSystem() override
    {
        ++reinitialised;
        if (!reinitialiseFailure.empty())
            throw ConcreteRealTimeEngineException(reinitialiseFailure);
    }

    CallLog& log_;
    AudioSettings live;
    // While empty, fetching succeeds; otherwise the text becomes the exception's message.
    // reinitialiseFailure works the same way.
    std::string fetchFailure;
    std::string reinitialiseFailure;
    int fetched = 0;
    int released = 0;
    int applied = 0;
    int reinitialised = 0;
};

// The eight sources, in the dialog's order.
struct Sources
{
    // Declared first because every source below binds to it: members are built in this order and
    // destroyed in reverse.
    CallLog log;
    CountingAudioSource audio{log};
    CountingSource<AudioMetersSettings> meters{"meters", log};
    CountingSource<MidiAndSyncSettings> midi{"midi", log};
    CountingSource<NetworkSyncSettings> network{"network", log};
    CountingSource<FileStreamingSettings> streaming{"streaming", log};
    CountingSource<DocumentSwitcherSettings> switcher{"switcher", log};
    CountingSource<StartupActionsSettings> startup{"startup", log};
    CountingAppearanceSource appearance{log};

    std::unique_ptr<SettingsDialog> makeDialog(SettingsDialogEnvironment environment = {})
    {
        return std::make_unique<SettingsDialog>(nullptr, audio, meters, midi, network, streaming, switcher, startup,
                                                appearance, std::move(environment));
    }
};

// Every box the code asks for, answered with one button.
struct BoxRecorder
{
    // The lambda keeps this, so a recorder must stay where it was built while boxes can still be
    // asked for.
    explicit BoxRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : scoped([this, answer](const VLMessageBox::Request& request) {
              requests.push_back(request);
              return answer;
          })
    {
    }
    std::vector<VLMessageBox::Request> requests;
    // Declared after requests, so it is destroyed before the list its lambda writes to.
    VLMessageBox::ScopedAnswerer scoped;
};

} // namespace settingsdialogtest
