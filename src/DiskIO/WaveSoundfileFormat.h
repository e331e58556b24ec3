#pragma once

#include "DiskIO/SoundfileFormat.h"

// RIFF WAVE files: reads PCM, IEEE float and the extensible form (PCM, float
// and their Ambisonic B-format variants); writes the canonical 44-byte
// header. Format index 0 of the registry.
class WaveSoundfileFormat : public SoundfileFormat
{
public:
    // The one shared instance, made on first use. Any thread.
    static const WaveSoundfileFormat& instance();

    std::string displayName() const override;      // "Microsoft WAV"
    std::string extensions() const override;       // "wav"
    std::string defaultExtension() const override; // ".wav"
    void makeHeader(Soundfile& soundfile, double sampleRate, int channelCount,
                    int sampleFormat) const override;
    bool readHeader(File& file, Soundfile& soundfile) const override;
    void writeHeader(File& file, Soundfile& soundfile) const override;
};
