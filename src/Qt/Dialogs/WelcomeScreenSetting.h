#pragma once

// Whether the welcome screen opens at start-up: section "Show Welcome Screen",
// value "Show". Shared by the welcome screen and the settings dialog. GUI
// thread.

// True when there is no store, no section or no value.
bool isWelcomeScreenEnabled();
// Creates the section when needed; a store that refuses the write throws
// PersistentSettingsStoreException.
void setWelcomeScreenEnabled(bool enabled);
