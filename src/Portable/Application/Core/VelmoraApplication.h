#pragma once

#include "Portable/Foundation/Notifier.h"

#include <cstdint>
#include <functional>
#include <memory>

class AudioMetersSettings;
class DocumentSwitcherSettings;
class StartupActionsSettings;
class Win32VstPluginFactories;
template <class S>
class SettingsSourceInterface;

// The program's core below the GUI: it brings up the core services in a
// fixed order when the program starts and takes them down when it ends,
// keeps the start-up actions settings, owns the plug-in registry, and holds
// the two settings sources that the GUI installs for the settings dialog.
// There is one instance; main makes it after the toolkit and the splash
// screen, and deletes it after the event loop has ended and the document has
// been cleared.
//
// Start-up, in order: the start-up actions with their defaults; the
// executable's folder as the application folder of sound-file references;
// the disk engine with its two threads; the loopers' memory allocator with
// its thread; the plug-in registry ("Scanning VST plugins...", 0.95); the
// real-time engine ("Initializing real-time engine...", 0.01); the document;
// the engine linked to the document's patch; the start-up actions read from
// the settings store ("Restoring settings...", 0.01). The messages go to the
// installed StartupProgress, if any.
//
// Shutdown: the real-time engine (which stops audio and lets go of the
// patch), the document, the plug-in registry, the memory allocator, the disk
// engine. A start-up step that throws stops what had started in the same
// order before the exception leaves create, which then leaves no instance.
//
// Thread: the GUI thread.
class VelmoraApplication
{
public:
    class Implementation;

    // The steps of start-up that can fail, in their order.
    enum class StartupStep : int32_t
    {
        applicationFolder,
        diskEngine,
        memoryAllocator,
        pluginRegistry,
        realTimeEngine,
        document,
        engineLinkedToDocument,
        startupActionsRead,
    };
    static constexpr int32_t kStartupStepCount = 8;

    // Makes the application, starting the services (assertion "instance_ ==
    // 0": there may be none yet). Whatever a step throws reaches the caller
    // after the services already started have stopped.
    static VelmoraApplication* create();
    // The application, or null.
    static VelmoraApplication* instance() { return instance_; }

    // The fatal-error path: when the application exists, closes every
    // real-time device at once (audio stream, MIDI ports, periodic timer) and
    // forgets the application without destroying anything; the process ends
    // next. Nothing when there is no application.
    static void emergencyShutdown();

    // Stops the services; the instance pointer is cleared when it names this
    // application.
    ~VelmoraApplication();

    VelmoraApplication(const VelmoraApplication&) = delete;
    VelmoraApplication& operator=(const VelmoraApplication&) = delete;

    // Observers of application-wide changes: the plug-ins were rescanned.
    NonChainingNotifier<Notification<VelmoraApplication>>& notifier() { return notifier_; }
    // Tells the observers once; the GUI calls it after each rescan.
    void notifyObservers();

    Win32VstPluginFactories& pluginFactories();
    // The start-up actions: copies to edit, and applying one, which also
    // writes the settings store's "StartupActions" at once.
    SettingsSourceInterface<StartupActionsSettings>& startupActionsSource();

    // Installed by the GUI parts that own them (not owned; null removes one).
    SettingsSourceInterface<DocumentSwitcherSettings>* documentSwitcherSettingsSource() const;
    void setDocumentSwitcherSettingsSource(SettingsSourceInterface<DocumentSwitcherSettings>* source);
    SettingsSourceInterface<AudioMetersSettings>* audioMetersSettingsSource() const;
    void setAudioMetersSettingsSource(SettingsSourceInterface<AudioMetersSettings>* source);

    // For fault checks: called before each start-up step; a hook that throws
    // fails that step. Null removes it.
    static void setBeforeStartupStepHook(std::function<void(StartupStep)> hook);

private:
    VelmoraApplication();

    static VelmoraApplication* instance_;
    std::unique_ptr<Implementation> implementation_;
    NonChainingNotifier<Notification<VelmoraApplication>> notifier_;
};
