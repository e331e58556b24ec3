#pragma once

#include "DiskIO/SoundfileFormat.h"

// AIFF and AIFF-C files: reads both, writes AIFF-C (uncompressed big-endian
// integers, or "fl32" floats). Format index 1 of the registry.
class AiffcSoundfileFormat : public SoundfileFormat
{
public:
    // The one shared instance, made on first use. Any thread.
    static const AiffcSoundfileFormat& instance();

    std::string displayName() const override;      // "AIFF / AIFF-C"
    std::string extensions() const override;       // "aif,aiff,aifc"
    std::string defaultExtension() const override; // ".aif"
    void makeHeader(Soundfile& soundfile, double sampleRate, int channelCount,
                    int sampleFormat) const override;
    bool readHeader(File& file, Soundfile& soundfile) const override;
    void writeHeader(File& file, Soundfile& soundfile) const override;
};
