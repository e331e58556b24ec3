/*
 * Keeps one yes-or-no choice in the current user's settings and opens a store afresh for each
 * call, so no state is held between reads and writes.
 */
#include "Qt/Dialogs/WelcomeScreenSetting.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"

namespace {

const char* const welcomeSection = "Show Welcome Screen";
const char* const showValue = "Show";

} // namespace

bool isWelcomeScreenEnabled()
{
    const std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store || !store->openSectionForReading(welcomeSection))
        return true;
    return store->readBool(showValue, true);
}

void setWelcomeScreenEnabled(bool enabled)
{
    const std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    // Without a store or section the new choice is dropped and the caller isn't told.
    if (!store || !store->openSectionForWriting(welcomeSection, true))
        return;
    store->writeBool(showValue, enabled);
}
