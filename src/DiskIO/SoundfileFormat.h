#pragma once

#include "DiskIO/IoError.h"

#include <string>

class File;
class Soundfile;

// One sound-file format (a static singleton per format): its names, reading
// an existing file's header, writing a new file's header. The formats and
// the identification run on the I/O thread, except makeHeader, which runs
// wherever a sound file is created.
class SoundfileFormat
{
public:
    virtual ~SoundfileFormat();

    // "Microsoft WAV", "AIFF / AIFF-C"; empty for the unknown format.
    virtual std::string displayName() const = 0;
    // Comma-separated extensions without dots ("aif,aiff,aifc").
    virtual std::string extensions() const = 0;
    // With the dot (".wav").
    virtual std::string defaultExtension() const = 0;

    // Fills in a sound file in sPendingCreation that is about to be written
    // in this format; touches no file. sampleFormat is a SampleFormat code
    // (anything else is a programming error).
    virtual void makeHeader(Soundfile& soundfile, double sampleRate, int channelCount,
                            int sampleFormat) const = 0;

    // file is open at position 0. False when it is not of this format, with
    // the sound file unchanged; true when it is, the sound file then being
    // sReady or sError with a code.
    virtual bool readHeader(File& file, Soundfile& soundfile) const = 0;

    // Writes the header of a file just created empty from the sound file's
    // rate, channels and sample format, and makes the sound file sReady, or
    // puts it into sError (WRITE_ERROR).
    virtual void writeHeader(File& file, Soundfile& soundfile) const = 0;

    // 0: WAVE, 1: AIFF/AIFF-C, anything else: the unknown format. Each is a
    // function-local static made on first use. Any thread.
    static const SoundfileFormat& formatForType(int index);

    // Identifies the file (open at position 0) for the sound file: first as
    // the format its extension names, then as the other format. False, with
    // the sound file in sError (FORMAT_NOT_RECOGNISED), when no format claims
    // it; true when one did (the sound file may still be in sError with that
    // format's code). Never throws. I/O thread.
    static bool identify(File& file, Soundfile& soundfile);

    // Identifies the file at path afresh, with a file object of its own: 0
    // when it still reads as soundfile says (format, rate, channels, sample
    // format and byte order, data start, frame count), CANNOT_ACCESS_FILE
    // when it reads otherwise or not at all, else the open's code. For a
    // stream about to trust a header read earlier. I/O thread.
    static IoError::ErrorCode checkReadsAs(const std::string& path, const Soundfile& soundfile);
};

// Whether extension (without its dot) is one of the comma-separated entries
// of list, ignoring case. An empty list matches nothing.
bool extensionMatchesList(const std::string& list, const std::string& extension);
