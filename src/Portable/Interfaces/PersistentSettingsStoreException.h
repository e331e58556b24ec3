#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// The settings store refused a change or could not save it. Besides the
// store's own message it says which file could not be saved and the system's
// reason, so that a caller can tell the user in its own words where the
// problem lies.
class PersistentSettingsStoreException : public std::runtime_error
{
public:
    PersistentSettingsStoreException(const std::string& message, std::string filePath, std::string reason)
        : std::runtime_error(message), filePath_(std::move(filePath)), reason_(std::move(reason))
    {
    }

    // The settings file the change was meant for; empty when the store has
    // no file (no settings folder can be found).
    const std::string& filePath() const { return filePath_; }
    // Why the store refused, in the system's words ("cannot create
    // /home/ann/.config/velmora/settings.conf.tmp: Permission denied").
    const std::string& reason() const { return reason_; }

private:
    std::string filePath_;
    std::string reason_;
};
