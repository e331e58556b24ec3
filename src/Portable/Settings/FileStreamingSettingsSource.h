#pragma once

#include "Portable/Interfaces/SettingsSourceInterface.h"

class FileStreamingSettings;

// The disk I/O engine's settings source for the file-streaming settings, as
// the settings dialog sees it. GUI thread.
class FileStreamingSettingsSource : public SettingsSourceInterface<FileStreamingSettings>
{
};
