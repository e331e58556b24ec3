/*
 * Defines the settings store interface's virtual destructor, which does nothing itself.
 */
#include "Portable/Interfaces/PersistentSettingsStore.h"

PersistentSettingsStore::~PersistentSettingsStore() = default;
