#pragma once

#include "Portable/Interfaces/PersistentSettingsStoreException.h"

#include <string>

// A registry call that had to succeed failed. The message names the call and
// the value, e.g. "Registry RegSetValueEx failed for value 'SampleRate'"; the
// settings file and the system's reason travel with it (see
// PersistentSettingsStoreException).
class ERegistryException : public PersistentSettingsStoreException
{
public:
    explicit ERegistryException(const std::string& message, std::string filePath = std::string(),
                                std::string reason = std::string());
    ~ERegistryException() override;
};
