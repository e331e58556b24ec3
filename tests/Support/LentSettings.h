#pragma once

// A copy of a settings source's record, given back to the source however the
// scope ends: an apply that throws must not leak the copy it was handed.

#include "Portable/Interfaces/SettingsSourceInterface.h"

template <class S>
class LentSettings
{
public:
    explicit LentSettings(SettingsSourceInterface<S>& source) : source_(source), settings_(source.currentSettings()) {}
    ~LentSettings() { source_.releaseSettings(settings_); }
    LentSettings(const LentSettings&) = delete;
    LentSettings& operator=(const LentSettings&) = delete;

    S& operator*() const { return *settings_; }
    S* operator->() const { return settings_; }

private:
    SettingsSourceInterface<S>& source_;
    S* settings_;
};
