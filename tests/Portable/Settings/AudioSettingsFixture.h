#pragma once

#include "Portable/Settings/AsioEnabled.h"
#include "Win32/Audio/AudioHostApiDevices.h"
#include "Win32/SettingsFolderFixture.h"

#include <utility>
#include <vector>

// A host API's device snapshot over the given devices.
inline AudioHostApiDevices devices(std::vector<AudioDeviceRecord> records)
{
    AudioHostApiDevices result;
    result.hostApiIndex = 0;
    result.devices = std::move(records);
    return result;
}

// A fresh settings folder with the JACK slot in use, so that the record of
// all three slots is written and read whole.
class AudioSettingsFolderFixture : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        setAsioEnabled(true);
    }

    void TearDown() override
    {
        setAsioEnabled(false);
        SettingsFolderFixture::TearDown();
    }
};
