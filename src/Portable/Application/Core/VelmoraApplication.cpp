/*
 * Starts the core services one after another, stops them again, and gives the rest of the program
 * access to the single application object. The nested implementation does the starting in its
 * constructor and the stopping in its destructor, and a flag or owning pointer for each stoppable
 * service tells which ones run. The public class forwards to it for the plug-in registry and the
 * settings sources. The instance pointer is set only once everything has started, so code that
 * runs during start-up still gets null from instance().
 */
#include "Portable/Application/Core/VelmoraApplication.h"

#include "DiskIO/SoundfileEngine.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/Interfaces/StartupProgress.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Settings/AudioMetersSettings.h"
#include "Portable/Settings/DocumentSwitcherSettings.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "VST/Win32VstPluginFactories.h"
#include "Win32/Win32FileSystem.h"

#include <utility>

namespace {

// A function-local static, so the hook can be installed before any application exists and outlives
// each one.
std::function<void(VelmoraApplication::StartupStep)>& beforeStartupStepHook()
{
    static std::function<void(VelmoraApplication::StartupStep)> hook;
    return hook;
}

void beforeStep(VelmoraApplication::StartupStep step)
{
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (beforeStartupStepHook())
        beforeStartupStepHook()(step);
}

} // namespace

// The services and the start-up actions. Each service is started by one step
// and recorded as running at once, so that a later step that throws stops
// exactly what runs.
class VelmoraApplication::Implementation final : public SettingsSourceInterface<StartupActionsSettings>
{
public:
    explicit Implementation(VelmoraApplication* application) : application_(application)
    {
        // A constructor that throws never gets its destructor run, so the services already started
        // must be stopped here before the exception travels on.
        try {
            startServices();
        } catch (...) {
            stopServices();
            throw;
        }
    }

    ~Implementation() override { stopServices(); }

    // Each call allocates a separate copy, so edits do not reach startupActions_ until
    // applySettings is called. The copy goes back through releaseSettings, which deletes it.
    StartupActionsSettings* currentSettings() override { return new StartupActionsSettings(startupActions_); }

    void releaseSettings(StartupActionsSettings* settings) override { delete settings; }

    void applySettings(const StartupActionsSettings& settings) override
    {
        startupActions_ = settings;
        writeStartupActionsSettings(startupActions_);
    }

    // Valid only from the pluginRegistry step until stopServices resets the pointer.
    Win32VstPluginFactories& pluginFactories() const
    {
        VL_ASSERT(pluginFactories_ != nullptr);
        return *pluginFactories_;
    }

    VelmoraApplication* application_;
    std::unique_ptr<Win32VstPluginFactories> pluginFactories_;
    SettingsSourceInterface<DocumentSwitcherSettings>* documentSwitcherSettingsSource_ = nullptr;
    SettingsSourceInterface<AudioMetersSettings>* audioMetersSettingsSource_ = nullptr;
    // Built with its defaults before any other step.
    StartupActionsSettings startupActions_;

private:
    void startServices()
    {
        beforeStep(StartupStep::applicationFolder);
        setApplicationFolder(executableFolder());

        beforeStep(StartupStep::diskEngine);
        SoundfileEngine::initialise();
        // Set only after initialise has returned: a service whose own start throws is not
        // terminated by stopServices. If the document step throws, for example, the engine, the
        // plug-in registry, the allocator and the disk engine are stopped and the document is
        // skipped.
        diskEngineRuns_ = true;

        beforeStep(StartupStep::memoryAllocator);
        AsyncMemoryAllocator::initialise();
        allocatorRuns_ = true;

        reportStartupProgress("Scanning VST plugins...", 0.95);
        beforeStep(StartupStep::pluginRegistry);
        pluginFactories_ = createWin32VstPluginFactories();

        reportStartupProgress("Initializing real-time engine...", 0.01);
        beforeStep(StartupStep::realTimeEngine);
        RealTimeEngine::initialise();
        engineRuns_ = true;

        beforeStep(StartupStep::document);
        VLDocument::createSingleton();
        documentExists_ = true;

        beforeStep(StartupStep::engineLinkedToDocument);
        // Needs both the engine and the document, so it follows their two steps. It has no flag,
        // because terminating the engine ends the link as well.
        RealTimeEngine::instance()->setPatch(&VLDocument::singleton()->patch());

        reportStartupProgress("Restoring settings...", 0.01);
        beforeStep(StartupStep::startupActionsRead);
        // Overwrites the defaults the member was constructed with. Being the last step, a failure
        // here stops every service.
        readStartupActionsSettings(startupActions_);
    }

    // The engine goes before the document, whose patch it plays; the rest in
    // the reverse order of their start. Threads are joined and singletons
    // cleared by each service's own termination.
    void stopServices()
    {
        // Each flag is cleared before its service is terminated, so a service is not terminated
        // twice if this method is entered again.
        if (engineRuns_) {
            engineRuns_ = false;
            RealTimeEngine::terminate();
        }
        if (documentExists_) {
            documentExists_ = false;
            VLDocument::deleteSingleton();
        }
        // Does nothing when the registry was never made. It comes after the document's deletion
        // and before the allocator and the disk engine stop.
        pluginFactories_.reset();
        if (allocatorRuns_) {
            allocatorRuns_ = false;
            AsyncMemoryAllocator::terminate();
        }
        if (diskEngineRuns_) {
            diskEngineRuns_ = false;
            SoundfileEngine::terminate();
        }
    }

    bool diskEngineRuns_ = false;
    bool allocatorRuns_ = false;
    bool engineRuns_ = false;
    bool documentExists_ = false;
};

VelmoraApplication* VelmoraApplication::instance_ = nullptr;

VelmoraApplication* VelmoraApplication::create()
{
    VL_ASSERT_MSG(instance_ == nullptr, "instance_ == 0");
    // The assignment happens after the constructor returns. If a start-up step throws, instance_
    // stays null and create can be called again.
    instance_ = new VelmoraApplication();
    return instance_;
}

VelmoraApplication::VelmoraApplication()
{
    // The notifier exists first (a member); a start-up that throws deletes it
    // again with this half-made object.
    implementation_ = std::make_unique<Implementation>(this);
}

VelmoraApplication::~VelmoraApplication()
{
    // Reset by hand because members are destroyed in reverse order of declaration, which would
    // destroy notifier_ first. This way the services stop while the notifier and instance_ are
    // still in place.
    implementation_.reset();
    if (instance_ == this)
        instance_ = nullptr;
}

void VelmoraApplication::emergencyShutdown()
{
    if (instance_ == nullptr)
        return;
    // The engine may not exist, so its pointer is tested before the devices are shut down.
    if (RealTimeEngine* engine = RealTimeEngine::instance())
        engine->shutDownDevices();
    // Only the pointer is dropped; the object and its services are left as they are, and a second
    // call returns at the top.
    instance_ = nullptr;
}

void VelmoraApplication::notifyObservers()
{
    notifier_.notify(Notification<VelmoraApplication>(this));
}

Win32VstPluginFactories& VelmoraApplication::pluginFactories()
{
    return implementation_->pluginFactories();
}

SettingsSourceInterface<StartupActionsSettings>& VelmoraApplication::startupActionsSource()
{
    return *implementation_;
}

SettingsSourceInterface<DocumentSwitcherSettings>* VelmoraApplication::documentSwitcherSettingsSource() const
{
    return implementation_->documentSwitcherSettingsSource_;
}

void VelmoraApplication::setDocumentSwitcherSettingsSource(
    SettingsSourceInterface<DocumentSwitcherSettings>* source)
{
    // Only the pointer is stored, so the owner must set null before its source goes away.
    implementation_->documentSwitcherSettingsSource_ = source;
}

SettingsSourceInterface<AudioMetersSettings>* VelmoraApplication::audioMetersSettingsSource() const
{
    return implementation_->audioMetersSettingsSource_;
}

void VelmoraApplication::setAudioMetersSettingsSource(SettingsSourceInterface<AudioMetersSettings>* source)
{
    implementation_->audioMetersSettingsSource_ = source;
}

void VelmoraApplication::setBeforeStartupStepHook(std::function<void(StartupStep)> hook)
{
    beforeStartupStepHook() = std::move(hook);
}
