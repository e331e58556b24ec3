/*
 * Stands in as a format object where no real format applies, so callers can use the
 * SoundfileFormat interface without a null test. Its names are empty, and attempts to make or
 * write a header end in an error on the sound file.
 */
#include "DiskIO/UnknownSoundfileFormat.h"

#include "DiskIO/Soundfile.h"

const UnknownSoundfileFormat& UnknownSoundfileFormat::instance()
{
    static const UnknownSoundfileFormat format;
    return format;
}

std::string UnknownSoundfileFormat::displayName() const
{
    return std::string();
}

std::string UnknownSoundfileFormat::extensions() const
{
    return std::string();
}

std::string UnknownSoundfileFormat::defaultExtension() const
{
    return std::string();
}

void UnknownSoundfileFormat::makeHeader(Soundfile& soundfile, double, int, int) const
{
    soundfile.setError(IoError::FORMAT_NOT_RECOGNISED);
}

// Returns before touching the file or the sound file, so neither is changed by the attempt.
bool UnknownSoundfileFormat::readHeader(File&, Soundfile&) const
{
    return false;
}

void UnknownSoundfileFormat::writeHeader(File&, Soundfile& soundfile) const
{
    soundfile.setError(IoError::FORMAT_NOT_RECOGNISED);
}
