/*
 * Reads AIFF and AIFF-C headers and writes new ones, in AIFF-C form only. Reading checks the form
 * type, takes the sample layout from COMM, finds the samples through SSND and fills in the sound
 * file only after every check has passed. Writing builds the whole header in memory with a frame
 * count of zero. Both hand the positions of the size and count fields to a header object kept with
 * the sound file.
 */
#include "DiskIO/AiffcSoundfileFormat.h"

#include "DiskIO/AiffcSoundfileHeader.h"
#include "DiskIO/ChunkCursor.h"
#include "DiskIO/File.h"
#include "DiskIO/HeaderBytes.h"
#include "DiskIO/NullSoundfileHeader.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileHeaderChecks.h"
#include "Portable/Foundation/TextConversion.h"

#include <cstring>

namespace {

// The AIFF-C version 1 timestamp of the FVER chunk.
constexpr uint32_t AIFC_VERSION_1 = 0xA2805140;

// Bytes of the COMM fields the readers use: numChannels, numSampleFrames,
// sampleSize and the sample rate; AIFF-C adds the compression type.
constexpr uint32_t AIFF_COMM_FIELDS_SIZE = 18;
constexpr uint32_t AIFC_COMM_FIELDS_SIZE = 22;

// The sample-format code of uncompressed samples of sampleSize bits, or -1.
int integerFormatForSampleSize(uint16_t sampleSize)
{
    // Odd sizes round up to whole bytes, so 12-bit samples are read as 16-bit ones. A size of zero
    // also ends up here as 8-bit.
    if (sampleSize <= 8)
        return sfInt8;
    if (sampleSize <= 16)
        return sfInt16;
    if (sampleSize <= 24)
        return sfInt24;
    if (sampleSize <= 32)
        return sfInt32;
    return -1;
}

// Reads everything after the form type; 0 when the sound file has been
// filled in, else the code to report.
IoError::ErrorCode readAiffBody(ChunkCursor& cursor, bool aifc, uint32_t formSizePos, Soundfile& soundfile)
{
    // Kept as the starting point for the SSND search, which may have to go back to before COMM.
    const int64_t firstChunk = cursor.position();

    if (!cursor.findChunk("COMM"))
        return IoError::MALFORMED_FORMAT;
    uint32_t commSize = cursor.readUInt32BE();
    // A COMM chunk too short for its fields would have them read from the
    // chunk that follows.
    if (cursor.failed() || commSize < (aifc ? AIFC_COMM_FIELDS_SIZE : AIFF_COMM_FIELDS_SIZE))
        return IoError::MALFORMED_FORMAT;
    uint16_t channelCount = cursor.readUInt16BE();
    int64_t frameCountPos = cursor.position();
    uint32_t frameCount = cursor.readUInt32BE();
    uint16_t sampleSize = cursor.readUInt16BE();
    uint8_t rateBytes[kExtended80Size];
    cursor.readBytes(rateBytes, kExtended80Size);
    if (cursor.failed())
        return IoError::MALFORMED_FORMAT;
    double sampleRate = extended80ToDouble(rateBytes);

    int sampleFormat = -1;
    if (!aifc) {
        sampleFormat = integerFormatForSampleSize(sampleSize);
        if (sampleFormat < 0)
            return IoError::FORMAT_NOT_SUPPORTED;
        // Skips what is left of COMM, rounded up to an even count because chunks are padded to
        // even sizes. A size of 19 leaves one byte plus its pad: (19 - 17) & ~1 = 2. The AIFF-C
        // branch does the same with 21, having read 22 bytes.
        if (commSize > AIFF_COMM_FIELDS_SIZE)
            cursor.skip((commSize - 17) & ~uint32_t{1});
    } else {
        char compression[4];
        if (!cursor.readId(compression))
            return IoError::MALFORMED_FORMAT;
        if (fourCCEquals(compression, "NONE")) {
            sampleFormat = integerFormatForSampleSize(sampleSize);
            if (sampleFormat < 0)
                return IoError::FORMAT_NOT_SUPPORTED;
        } else if (fourCCEquals(compression, "fl32") || fourCCEquals(compression, "FL32")) {
            // The sample size field is not consulted for floating point; the compression type
            // alone decides.
            sampleFormat = sfFloat32;
        } else {
            return IoError::FORMAT_NOT_SUPPORTED;
        }
        // The compression name is not needed.
        if (commSize > AIFC_COMM_FIELDS_SIZE)
            cursor.skip((commSize - 21) & ~uint32_t{1});
    }

    IoError::ErrorCode numbers = checkHeaderNumbers(channelCount, sampleRate, sampleFormat);
    if (numbers != IoError::NO_ERROR)
        return numbers;

    // SSND usually follows COMM, but may come first.
    if (!findChunkInAnyOrder(cursor, "SSND", firstChunk, sfBigEndian))
        return IoError::MALFORMED_FORMAT;
    int64_t ssndSizePos = cursor.position();
    cursor.readUInt32BE(); // the SSND size; numSampleFrames rules
    // The number of bytes between the end of these fields and the first sample frame, usually
    // zero.
    uint32_t offset = cursor.readUInt32BE();
    cursor.readUInt32BE(); // blockSize
    if (cursor.failed())
        return IoError::MALFORMED_FORMAT;
    if (offset != 0 && !cursor.skip(offset))
        return IoError::MALFORMED_FORMAT;
    int64_t dataStart = cursor.position();
    // Every offset is kept in 32 bits, as the format's size fields are.
    if (dataStart > int64_t{UINT32_MAX} || frameCountPos > int64_t{UINT32_MAX})
        return IoError::MALFORMED_FORMAT;

    // Bytes in one frame across all channels: 16-bit stereo gives 2 * 2 = 4.
    int frameSize = Soundfile::bytesPerSample(sampleFormat) * channelCount;
    frameCount = clampFrameCountToFile(cursor, static_cast<uint32_t>(dataStart), frameCount, frameSize);

    AiffcSoundfileHeader header(formSizePos, static_cast<uint32_t>(frameCountPos),
                                static_cast<uint32_t>(ssndSizePos), static_cast<uint32_t>(dataStart));
    // Reached only when nothing has failed, so a rejected header never leaves half its values in
    // the sound file.
    soundfile.setFormatInfo(AiffcSoundfileFormat::instance(), header, sampleRate, sampleSize, sfBigEndian,
                            frameCount, static_cast<uint32_t>(dataStart), channelCount, sampleFormat);
    soundfile.setReady();
    return IoError::NO_ERROR;
}

} // namespace

const AiffcSoundfileFormat& AiffcSoundfileFormat::instance()
{
    static const AiffcSoundfileFormat format;
    return format;
}

std::string AiffcSoundfileFormat::displayName() const
{
    return "AIFF / AIFF-C";
}

std::string AiffcSoundfileFormat::extensions() const
{
    return "aif,aiff,aifc";
}

std::string AiffcSoundfileFormat::defaultExtension() const
{
    return ".aif";
}

void AiffcSoundfileFormat::makeHeader(Soundfile& soundfile, double sampleRate, int channelCount,
                                      int sampleFormat) const
{
    // AIFF stores 8-bit samples signed, so the unsigned format is replaced here and again in
    // writeHeader.
    if (sampleFormat == sfUInt8)
        sampleFormat = sfInt8;
    int significantBits = significantBitsForFormat(sampleFormat);
    // Nothing is in the file yet: the null header, zero frames and a data start of zero stand
    // until writeHeader supplies real positions.
    soundfile.setFormatInfo(*this, NullSoundfileHeader::instance(), sampleRate, significantBits, sfBigEndian,
                            0, 0, channelCount, sampleFormat);
}

bool AiffcSoundfileFormat::readHeader(File& file, Soundfile& soundfile) const
{
    ChunkCursor cursor(file);
    char id[4];
    // Up to the form type, a mismatch returns false with the sound file untouched. After that the
    // file counts as AIFF, and errors go through finishReadingHeader as codes.
    if (!cursor.readId(id) || !fourCCEquals(id, "FORM"))
        return false;
    // The size field follows the four-byte id, and the cursor now stands on it.
    uint32_t formSizePos = static_cast<uint32_t>(cursor.position());
    cursor.readUInt32BE(); // the FORM size is not needed
    char formType[4];
    if (!cursor.readId(formType))
        return false;
    bool aifc;
    if (fourCCEquals(formType, "AIFF"))
        aifc = false;
    else if (fourCCEquals(formType, "AIFC"))
        aifc = true;
    else
        return false;

    return finishReadingHeader(soundfile, readAiffBody(cursor, aifc, formSizePos, soundfile));
}

void AiffcSoundfileFormat::writeHeader(File& file, Soundfile& soundfile) const
{
    double sampleRate = soundfile.sampleRate();
    int channelCount = soundfile.channelCount();
    int sampleFormat = soundfile.sampleFormat();
    if (sampleFormat == sfUInt8)
        sampleFormat = sfInt8;
    // numChannels has 16 bits.
    if (channelCount < 1 || channelCount > UINT16_MAX) {
        // Leaves before a single byte is written; a larger count would be cut to 16 bits below.
        soundfile.setError(IoError::WRITE_ERROR);
        return;
    }

    const bool isFloat = sampleFormat == sfFloat32;
    const uint16_t sampleSize = static_cast<uint16_t>(Soundfile::bytesPerSample(sampleFormat) * 8);
    const char* compressionName = isFloat ? "32bit IEEE floating point" : "not compressed";
    // The names have 14 and 25 characters. COMM is 22 bytes of fields, a length byte, the name and
    // perhaps a pad: (14 + 24) & ~1 = 38 and (25 + 24) & ~1 = 48.
    const uint8_t nameLength = static_cast<uint8_t>(std::strlen(compressionName));
    // The compression name with its length byte has an even size.
    const uint32_t commSize = (nameLength + 24u) & ~1u;

    // The floating-point header fills this exactly: 12 bytes for FORM, 12 for FVER, 8 + 48 for
    // COMM and 16 for SSND. A longer compression name needs a larger buffer.
    HeaderBytes<96> bytes;
    bytes.putId("FORM");
    // Zero for now; this field's position, 4, is passed to the header object at the end.
    bytes.putUInt32BE(0);
    bytes.putId("AIFC");
    bytes.putId("FVER");
    bytes.putUInt32BE(4);
    bytes.putUInt32BE(AIFC_VERSION_1);
    bytes.putId("COMM");
    bytes.putUInt32BE(commSize);
    bytes.putUInt16BE(static_cast<uint16_t>(channelCount));
    // Taken from the bytes written so far, here 34, so it follows any change to the layout above.
    const uint32_t frameCountPos = static_cast<uint32_t>(bytes.size());
    bytes.putUInt32BE(0);
    bytes.putUInt16BE(sampleSize);
    uint8_t rateBytes[kExtended80Size];
    doubleToExtended80(sampleRate, rateBytes);
    bytes.putRaw(rateBytes, kExtended80Size);
    bytes.putId(isFloat ? "fl32" : "NONE");
    bytes.putByte(nameLength);
    bytes.putRaw(compressionName, nameLength);
    // With its length byte, a 14-character name takes 15 bytes and needs a pad; a 25-character one
    // takes 26 and does not. This must agree with commSize, or readers would miss SSND.
    if (nameLength % 2 == 0)
        bytes.putByte(0);
    bytes.putId("SSND");
    const uint32_t ssndSizePos = static_cast<uint32_t>(bytes.size());
    // Counts just the offset and block size fields, as there are no samples yet.
    bytes.putUInt32BE(8);
    bytes.putUInt32BE(0); // offset
    bytes.putUInt32BE(0); // blockSize
    const uint32_t dataStart = static_cast<uint32_t>(bytes.size());

    // On failure the sound file is not given the new positions and is not marked ready.
    if (!writeNewHeader(file, soundfile, bytes.data(), bytes.size(), sfBigEndian))
        return;
    // Records the sample format after the change from unsigned to signed, so it matches the header
    // just written.
    soundfile.setFormatInfo(*this, AiffcSoundfileHeader(4, frameCountPos, ssndSizePos, dataStart), sampleRate,
                            sampleSize, sfBigEndian, 0, dataStart, channelCount, sampleFormat);
    soundfile.setReady();
}
