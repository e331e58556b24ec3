/*
 * Builds the exception for a failed registry call by handing all three strings to its base class.
 */
#include "Win32/Settings/ERegistryException.h"

#include <utility>

ERegistryException::ERegistryException(const std::string& message, std::string filePath, std::string reason)
    : PersistentSettingsStoreException(message, std::move(filePath), std::move(reason))
{
}

ERegistryException::~ERegistryException() = default;
