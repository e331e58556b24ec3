/*
 * Translates between WAVE headers and a Soundfile's format settings. On reading, readHeader checks
 * the two identifiers, then readWaveBody walks the chunks and its error code goes to
 * finishReadingHeader. On writing, makeHeader first sets the format without a file position, and
 * writeHeader later writes the bytes with both size fields at 0. Either way the sound file ends up
 * with a WaveSoundfileHeader that remembers where the size fields lie, so that its updateSizes can
 * fill them in once the amount of data is known.
 */
#include "DiskIO/WaveSoundfileFormat.h"

#include "DiskIO/ChunkCursor.h"
#include "DiskIO/File.h"
#include "DiskIO/HeaderBytes.h"
#include "DiskIO/NullSoundfileHeader.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileHeaderChecks.h"
#include "DiskIO/WaveSoundfileHeader.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Bytes of the fmt fields every form has: format tag, numChannels,
// sampleRate, avgBytesPerSec and blockAlign.
constexpr uint32_t FMT_COMMON_SIZE = 14;
// The common 14 bytes plus the 2-byte bits-per-sample field.
constexpr uint32_t FMT_PCM_SIZE = 16;
// The PCM fields plus the 2-byte cbSize.
constexpr uint32_t FMT_EXTENSIBLE_MINIMUM_SIZE = 18;
// The 18 bytes up to cbSize plus the 22 that cbSize announces.
constexpr uint32_t FMT_EXTENSIBLE_SIZE = 40;
constexpr uint16_t EXTENSIBLE_CB_SIZE = 22;

// The sub-format GUIDs of the extensible form, in their little-endian byte
// order as they appear in the file.
constexpr uint8_t SUBTYPE_PCM[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint8_t SUBTYPE_IEEE_FLOAT[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint8_t SUBTYPE_AMBISONIC_B_FORMAT_PCM[16] = {0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xD3, 0x11,
                                                        0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
constexpr uint8_t SUBTYPE_AMBISONIC_B_FORMAT_IEEE_FLOAT[16] = {
    0x03, 0x00, 0x00, 0x00, 0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};

// The code of integer samples of bytesPerSample bytes, or -1.
int integerFormatForBytes(int bytesPerSample)
{
    switch (bytesPerSample) {
    // WAVE stores 8-bit samples unsigned, so one byte never gives sfInt8.
    case 1:
        return sfUInt8;
    case 2:
        return sfInt16;
    case 3:
        return sfInt24;
    case 4:
        return sfInt32;
    default:
        return -1;
    }
}

// Reads everything after the form type; 0 when the sound file has been
// filled in, else the code to report.
IoError::ErrorCode readWaveBody(ChunkCursor& cursor, uint32_t riffSizePos, Soundfile& soundfile)
{
    // Kept so that the search for the data chunk can return to the start if that chunk precedes
    // the fmt chunk.
    const int64_t firstChunk = cursor.position();

    // The cursor is left at the chunk's size field, which is read next.
    if (!cursor.findRiffChunk("fmt "))
        return IoError::MALFORMED_FORMAT;
    uint32_t fmtSize = cursor.readUInt32LE();
    if (cursor.failed() || fmtSize < FMT_COMMON_SIZE)
        return IoError::MALFORMED_FORMAT;
    uint16_t formatTag = cursor.readUInt16LE();
    uint16_t channelCount = cursor.readUInt16LE();
    uint32_t sampleRate = cursor.readUInt32LE();
    cursor.readUInt32LE(); // avgBytesPerSec
    uint16_t blockAlign = cursor.readUInt16LE();
    // One test covers the reads above, so their values must not be used before it.
    if (cursor.failed())
        return IoError::READ_ERROR;
    // Has to come before the division by channelCount.
    if (channelCount == 0)
        return IoError::MALFORMED_FORMAT;
    // The sample's container size is derived from the block alignment, not from the bits field. An
    // alignment of 6 with 2 channels gives 3 bytes; an alignment of 5 gives 2, and 2 * 2 is not 5,
    // so the file is refused.
    int bytesPerSample = blockAlign / channelCount;
    if (bytesPerSample * channelCount != blockAlign)
        return IoError::FORMAT_NOT_SUPPORTED;

    int sampleFormat = -1;
    int significantBits = 0;
    // RIFF chunks are padded to an even length, and the pad byte is not counted in the chunk's
    // size.
    const uint32_t pad = fmtSize & 1;
    switch (formatTag) {
    case WAVE_FORMAT_PCM:
        if (fmtSize < FMT_PCM_SIZE)
            return IoError::MALFORMED_FORMAT;
        // Recorded only; the sample format follows from the container. 20 significant bits in
        // 3-byte samples are read as sfInt24.
        significantBits = cursor.readUInt16LE();
        if (cursor.failed())
            return IoError::READ_ERROR;
        sampleFormat = integerFormatForBytes(bytesPerSample);
        if (sampleFormat < 0)
            return IoError::FORMAT_NOT_SUPPORTED;
        // Steps over whatever follows the 16 bytes read, to the next chunk. A size of 18 skips 2
        // bytes; a size of 19 skips 3 and the pad byte.
        cursor.skip(int64_t{fmtSize} - FMT_PCM_SIZE + pad);
        break;
    case WAVE_FORMAT_IEEE_FLOAT:
        if (bytesPerSample != 4)
            return IoError::FORMAT_NOT_SUPPORTED;
        sampleFormat = sfFloat32;
        significantBits = 32;
        // The bits field has not been read here, so the skip counts from the 14 common bytes: a
        // size of 16 skips 2.
        cursor.skip(int64_t{fmtSize} - FMT_COMMON_SIZE + pad);
        break;
    case WAVE_FORMAT_EXTENSIBLE: {
        // Makes sure cbSize lies inside the chunk before it is read.
        if (fmtSize < FMT_EXTENSIBLE_MINIMUM_SIZE)
            return IoError::MALFORMED_FORMAT;
        cursor.readUInt16LE(); // bitsPerSample: the container size, known from blockAlign
        uint16_t cbSize = cursor.readUInt16LE();
        if (cursor.failed())
            return IoError::READ_ERROR;
        // With these exact sizes the reads consume the chunk completely (14 + 2 + 2 + 2 + 4 + 16 =
        // 40), so this branch needs no skip to reach the next chunk.
        if (cbSize != EXTENSIBLE_CB_SIZE || fmtSize != FMT_EXTENSIBLE_SIZE)
            return IoError::FORMAT_NOT_SUPPORTED;
        significantBits = cursor.readUInt16LE();
        cursor.readUInt32LE(); // dwChannelMask
        uint8_t subFormat[16];
        cursor.readBytes(subFormat, sizeof subFormat);
        if (cursor.failed())
            return IoError::READ_ERROR;
        if (std::memcmp(subFormat, SUBTYPE_PCM, 16) == 0 ||
            std::memcmp(subFormat, SUBTYPE_AMBISONIC_B_FORMAT_PCM, 16) == 0) {
            sampleFormat = integerFormatForBytes(bytesPerSample);
            if (sampleFormat < 0)
                return IoError::FORMAT_NOT_SUPPORTED;
        } else if (std::memcmp(subFormat, SUBTYPE_IEEE_FLOAT, 16) == 0 ||
                   std::memcmp(subFormat, SUBTYPE_AMBISONIC_B_FORMAT_IEEE_FLOAT, 16) == 0) {
            if (bytesPerSample != 4)
                return IoError::FORMAT_NOT_SUPPORTED;
            sampleFormat = sfFloat32;
            significantBits = 32;
        } else {
            return IoError::FORMAT_NOT_SUPPORTED;
        }
        break;
    }
    default:
        return IoError::FORMAT_NOT_SUPPORTED;
    }

    // Checked before the search for data, so a file with unusable numbers is refused without
    // looking further.
    IoError::ErrorCode numbers = checkHeaderNumbers(channelCount, sampleRate, sampleFormat);
    if (numbers != IoError::NO_ERROR)
        return numbers;

    // "data" usually follows "fmt ", but may come first.
    if (!findChunkInAnyOrder(cursor, "data", firstChunk, sfLittleEndian))
        return IoError::MALFORMED_FORMAT;
    // The position of the size field, not of the samples; updateSizes later seeks here.
    int64_t dataSizePos = cursor.position();
    uint32_t dataSize = cursor.readUInt32LE();
    if (cursor.failed())
        return IoError::READ_ERROR;
    // Every offset is kept in 32 bits, as the format's size fields are.
    if (dataSizePos + 4 > int64_t{UINT32_MAX})
        return IoError::MALFORMED_FORMAT;
    const uint32_t dataStart = static_cast<uint32_t>(dataSizePos + 4);

    // The division drops a partial last frame: 1001 bytes at an alignment of 4 give 250 frames.
    // blockAlign cannot be 0 here, because a container of 0 bytes was refused in the switch above.
    uint32_t frameCount = clampFrameCountToFile(cursor, dataStart, dataSize / blockAlign, blockAlign);

    // The format information is stored before the sound file is marked ready. Earlier returns
    // leave both undone.
    soundfile.setFormatInfo(
        WaveSoundfileFormat::instance(), WaveSoundfileHeader(riffSizePos, static_cast<uint32_t>(dataSizePos)),
        sampleRate, significantBits, sfLittleEndian, frameCount, dataStart, channelCount, sampleFormat);
    soundfile.setReady();
    return IoError::NO_ERROR;
}

} // namespace

const WaveSoundfileFormat& WaveSoundfileFormat::instance()
{
    static const WaveSoundfileFormat format;
    return format;
}

std::string WaveSoundfileFormat::displayName() const
{
    return "Microsoft WAV";
}

std::string WaveSoundfileFormat::extensions() const
{
    return "wav";
}

std::string WaveSoundfileFormat::defaultExtension() const
{
    return ".wav";
}

void WaveSoundfileFormat::makeHeader(Soundfile& soundfile, double sampleRate, int channelCount,
                                     int sampleFormat) const
{
    // WAVE has no signed 8-bit form, so the request is changed to the unsigned one before the bit
    // count is taken from it.
    if (sampleFormat == sfInt8)
        sampleFormat = sfUInt8;
    int significantBits = significantBitsForFormat(sampleFormat);
    // No file exists yet, so the header is the null one, and frame count and data start are 0
    // until writeHeader sets real values.
    soundfile.setFormatInfo(*this, NullSoundfileHeader::instance(), sampleRate, significantBits,
                            sfLittleEndian, 0, 0, channelCount, sampleFormat);
}

// Returning false before the body is read means that the file is not RIFF WAVE, or is too short to
// tell, and no error is set here. Once both identifiers match, faults in the content are passed on
// as error codes.
bool WaveSoundfileFormat::readHeader(File& file, Soundfile& soundfile) const
{
    ChunkCursor cursor(file);
    char id[4];
    if (!cursor.readId(id) || !fourCCEquals(id, "RIFF"))
        return false;
    // Taken before the size is read, while the cursor still stands on the field.
    uint32_t riffSizePos = static_cast<uint32_t>(cursor.position());
    cursor.readUInt32LE(); // the RIFF size is not needed
    char formType[4];
    if (!cursor.readId(formType) || !fourCCEquals(formType, "WAVE"))
        return false;

    return finishReadingHeader(soundfile, readWaveBody(cursor, riffSizePos, soundfile));
}

void WaveSoundfileFormat::writeHeader(File& file, Soundfile& soundfile) const
{
    double sampleRate = soundfile.sampleRate();
    int channelCount = soundfile.channelCount();
    int sampleFormat = soundfile.sampleFormat();
    if (sampleFormat == sfInt8)
        sampleFormat = sfUInt8;
    const int bytesPerSample = Soundfile::bytesPerSample(sampleFormat);
    // Multiplied in 64 bits so that a large channel count cannot overflow before the range check
    // below.
    const int64_t blockAlign = int64_t{bytesPerSample} * channelCount;
    // Rates, block alignment and byte rates that do not fit their fields
    // cannot be written; converting them would wrap (or be undefined).
    const double truncatedRate = std::trunc(sampleRate);
    // Uses the rate before truncation: 6 bytes per frame at 44100.5 Hz gives 264603, while the
    // rate field holds 44100.
    const double bytesPerSecond = std::trunc(static_cast<double>(blockAlign) * sampleRate);
    // The range tests are written as negated comparisons because a comparison with NaN is false: a
    // NaN rate is refused here instead of reaching the integer casts.
    if (channelCount < 1 || blockAlign > UINT16_MAX ||
        !(truncatedRate >= 0.0 && truncatedRate <= UINT32_MAX) || !(bytesPerSecond <= UINT32_MAX)) {
        soundfile.setError(IoError::WRITE_ERROR);
        return;
    }

    // 12 bytes of RIFF header, 8 + 16 of the fmt chunk and 8 of the data chunk's identifier and
    // size make 44.
    HeaderBytes<44> bytes;
    bytes.putId("RIFF");
    // Both size fields stay 0 until WaveSoundfileHeader::updateSizes writes them.
    bytes.putUInt32LE(0);
    bytes.putId("WAVE");
    bytes.putId("fmt ");
    bytes.putUInt32LE(FMT_PCM_SIZE);
    bytes.putUInt16LE(sampleFormat == sfFloat32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    bytes.putUInt16LE(static_cast<uint16_t>(channelCount));
    bytes.putUInt32LE(static_cast<uint32_t>(truncatedRate));
    bytes.putUInt32LE(static_cast<uint32_t>(bytesPerSecond));
    bytes.putUInt16LE(static_cast<uint16_t>(blockAlign));
    bytes.putUInt16LE(static_cast<uint16_t>(bytesPerSample * 8));
    bytes.putId("data");
    // Taken before the size is appended, which gives 40; dataStart, taken after it, is 44.
    const uint32_t dataSizePos = static_cast<uint32_t>(bytes.size());
    bytes.putUInt32LE(0);
    const uint32_t dataStart = static_cast<uint32_t>(bytes.size());

    // On failure the sound file is not given the new positions and is not marked ready.
    if (!writeNewHeader(file, soundfile, bytes.data(), bytes.size(), sfLittleEndian))
        return;
    // The RIFF size sits at byte 4, right after the first identifier. The sound file keeps the
    // untruncated sample rate, though the header's field holds whole hertz.
    soundfile.setFormatInfo(*this, WaveSoundfileHeader(4, dataSizePos), sampleRate, bytesPerSample * 8,
                            sfLittleEndian, 0, dataStart, channelCount, sampleFormat);
    soundfile.setReady();
}
