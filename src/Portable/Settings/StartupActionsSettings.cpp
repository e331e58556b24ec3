/*
 * Resets, loads and saves the record of what is switched on and opened at program start. Reading
 * first restores the defaults and then passes each switch's current value as the store's fallback,
 * so the defaults are stated in setDefaults and not repeated in the reader. The two paths travel
 * as file URIs, and writing commits all ten values together.
 */
#include "Portable/Settings/StartupActionsSettings.h"

#include "Portable/Interfaces/PersistentSettingsStore.h"

#include <memory>
#include <string>

namespace {

const char* const SECTION_NAME = "StartupActions";

// Empty text is caught before the URI constructor and becomes an empty path, which stands for
// nothing to open.
PortableFilePath pathFromUri(const std::string& text)
{
    if (text.empty())
        return PortableFilePath();
    return PortableFilePath(text, PortableFilePath::FILE_URI);
}

} // namespace

StartupActionsSettings::StartupActionsSettings()
{
    setDefaults();
}

// Assigns every field, so a record that was already in use keeps nothing of its old state.
void StartupActionsSettings::setDefaults()
{
    openDocumentFilePath_ = PortableFilePath();
    enableAudio_ = true;
    enableMidi_ = false;
    playFromStart_ = false;
    openDocumentSetFilePath_ = PortableFilePath();
    enableMidiDocumentSwitching_ = false;
    enableChaseMidiSync_ = false;
    enableChaseNetworkSync_ = false;
    enableGenerateMidiSync_ = false;
    enableGenerateNetworkSync_ = false;
}

void readStartupActionsSettings(StartupActionsSettings& settings)
{
    // Must come before the reads below, which use the record's own values as fallbacks.
    settings.setDefaults();
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store || !store->openSectionForReading(SECTION_NAME))
        return;

    // A missing value reads as empty text and so ends as an empty path, the same as the default.
    settings.setOpenDocumentFilePath(pathFromUri(store->readString("OpenDocumentFilePath", std::string())));
    // With no stored value the getter's result is written back: audio stays true, the other
    // switches false.
    settings.setEnableAudio(store->readBool("EnableAudio", settings.enableAudio()));
    settings.setEnableMidi(store->readBool("EnableMidi", settings.enableMidi()));
    settings.setPlayFromStart(store->readBool("PlayFromStart", settings.playFromStart()));
    settings.setOpenDocumentSetFilePath(
        pathFromUri(store->readString("OpenDocumentSetFilePath", std::string())));
    settings.setEnableMidiDocumentSwitching(
        store->readBool("EnableMidiDocumentSwitching", settings.enableMidiDocumentSwitching()));
    settings.setEnableChaseMidiSync(store->readBool("EnableChaseMidiSync", settings.enableChaseMidiSync()));
    settings.setEnableChaseNetworkSync(
        store->readBool("EnableChaseNetworkSync", settings.enableChaseNetworkSync()));
    settings.setEnableGenerateMidiSync(
        store->readBool("EnableGenerateMidiSync", settings.enableGenerateMidiSync()));
    settings.setEnableGenerateNetworkSync(
        store->readBool("EnableGenerateNetworkSync", settings.enableGenerateNetworkSync()));
}

void writeStartupActionsSettings(const StartupActionsSettings& settings)
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store)
        return;
    // One save for the whole record.
    store->beginTransaction();
    // The transaction is already open, so creating the section falls within it; on failure the
    // function leaves without committing.
    if (!store->openSectionForWriting(SECTION_NAME, true))
        return;
    // Stored as a URI because pathFromUri parses it as one on the next read; both sides must
    // change together.
    store->writeString("OpenDocumentFilePath", settings.openDocumentFilePath().toFileUri());
    store->writeBool("EnableAudio", settings.enableAudio());
    store->writeBool("EnableMidi", settings.enableMidi());
    store->writeBool("PlayFromStart", settings.playFromStart());
    store->writeString("OpenDocumentSetFilePath", settings.openDocumentSetFilePath().toFileUri());
    store->writeBool("EnableMidiDocumentSwitching", settings.enableMidiDocumentSwitching());
    store->writeBool("EnableChaseMidiSync", settings.enableChaseMidiSync());
    store->writeBool("EnableChaseNetworkSync", settings.enableChaseNetworkSync());
    store->writeBool("EnableGenerateMidiSync", settings.enableGenerateMidiSync());
    store->writeBool("EnableGenerateNetworkSync", settings.enableGenerateNetworkSync());
    store->commitTransaction();
}
