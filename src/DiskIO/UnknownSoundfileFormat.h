#pragma once

#include "DiskIO/SoundfileFormat.h"

// The format of a sound file that is not (yet) identified: it claims no file
// and cannot write one.
class UnknownSoundfileFormat : public SoundfileFormat
{
public:
    // The one shared instance, made on first use. Any thread.
    static const UnknownSoundfileFormat& instance();

    std::string displayName() const override;      // ""
    std::string extensions() const override;       // ""
    std::string defaultExtension() const override; // ""
    // Both put the sound file into sError with FORMAT_NOT_RECOGNISED.
    void makeHeader(Soundfile& soundfile, double sampleRate, int channelCount,
                    int sampleFormat) const override;
    void writeHeader(File& file, Soundfile& soundfile) const override;
    // Always false.
    bool readHeader(File& file, Soundfile& soundfile) const override;
};
