#include "DiskIO/WaveSoundfileFormat.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/WaveSoundfileHeader.h"

#include "SoundfileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class WaveSoundfileFormatTest : public SoundfileFileTest
{
protected:
    // Reads the header of bytes with the WAVE reader alone.
    Soundfile readWave(const std::vector<uint8_t>& bytes)
    {
        writeFile(path("in.wav"), bytes);
        Soundfile soundfile = Soundfile::createForReading(
            PortableFilePath(path("in.wav"), PortableFilePath::NATIVE_PATH), nullptr);
        SoundfileTestFilePtr file = openFile(path("in.wav"), true, false);
        claimed_ = WaveSoundfileFormat::instance().readHeader(*file, soundfile);
        return soundfile;
    }
};

std::vector<uint8_t> expectedWaveHeader(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t byteRate,
                                        uint16_t blockAlign, uint16_t bits)
{
    ByteBuilder b;
    b.id("RIFF").u32le(36).id("WAVE");
    b.id("fmt ")
        .u32le(16)
        .u16le(tag)
        .u16le(channels)
        .u32le(rate)
        .u32le(byteRate)
        .u16le(blockAlign)
        .u16le(bits);
    b.id("data").u32le(0);
    return b.bytes();
}

TEST_F(WaveSoundfileFormatTest, WritesTheCanonicalHeader)
{
    SoundfileTestFilePtr file;
    Soundfile soundfile = createSoundfile(path("new.wav"), 0, 44100.0, 2, sfInt16, file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    EXPECT_EQ(file->position(), 8);
    EXPECT_EQ(soundfile.dataStart(), 44u);
    EXPECT_EQ(soundfile.byteOrder(), sfLittleEndian);
    EXPECT_EQ(soundfile.significantBits(), 16);
    EXPECT_EQ(fileBytes(path("new.wav")), expectedWaveHeader(1, 2, 44100, 176400, 4, 16));
    const auto* header = dynamic_cast<const WaveSoundfileHeader*>(&soundfile.header());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->riffSizePos(), 4u);
    EXPECT_EQ(header->dataSizePos(), 40u);
}

TEST_F(WaveSoundfileFormatTest, WritesFloatAsPlainFormatTag3)
{
    SoundfileTestFilePtr file;
    Soundfile soundfile = createSoundfile(path("new.wav"), 0, 48000.0, 1, sfFloat32, file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    EXPECT_EQ(fileBytes(path("new.wav")), expectedWaveHeader(3, 1, 48000, 192000, 4, 32));
    EXPECT_EQ(soundfile.sampleFormat(), sfFloat32);
    EXPECT_EQ(soundfile.significantBits(), 32);
}

TEST_F(WaveSoundfileFormatTest, RatesAreTruncatedIntoTheHeader)
{
    SoundfileTestFilePtr file;
    Soundfile soundfile = createSoundfile(path("new.wav"), 0, 22050.75, 3, sfInt24, file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    EXPECT_EQ(fileBytes(path("new.wav")), expectedWaveHeader(1, 3, 22050, 198456, 9, 24));
}

TEST_F(WaveSoundfileFormatTest, OddDataGetsAPadByteCountedByRiffOnly)
{
    SoundfileTestFilePtr file;
    Soundfile soundfile = createSoundfile(path("new.wav"), 0, 8000.0, 1, sfInt8, file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    EXPECT_EQ(soundfile.sampleFormat(), sfUInt8);
    EXPECT_EQ(fileBytes(path("new.wav")), expectedWaveHeader(1, 1, 8000, 8000, 1, 8));

    std::vector<uint8_t> data(1001, 0x80);
    file->seek(44);
    ASSERT_EQ(file->write(data.data(), data.size()), data.size());
    EXPECT_EQ(soundfile.extendFrameCount(*file, 1001), IoError::NO_ERROR);
    file->close();

    std::vector<uint8_t> bytes = fileBytes(path("new.wav"));
    ASSERT_EQ(bytes.size(), 44u + 1001u + 1u);
    EXPECT_EQ(readLE32(bytes, 4), 1038u);
    EXPECT_EQ(readLE32(bytes, 40), 1001u);
    EXPECT_EQ(bytes.back(), 0);

    Soundfile again = identifyFile(path("new.wav"));
    EXPECT_EQ(again.state(), Soundfile::sReady);
    EXPECT_EQ(again.frameCount(), 1001u);
    EXPECT_EQ(again.sampleFormat(), sfUInt8);
}

TEST_F(WaveSoundfileFormatTest, MakeHeaderPreparesWithoutAFile)
{
    const int expectedBits[] = {8, 8, 16, 24, 32, 32};
    for (int code = sfUInt8; code <= sfFloat32; ++code) {
        Soundfile soundfile =
            Soundfile::createForCreation(PortableFilePath("/x/y.wav", PortableFilePath::NATIVE_PATH), nullptr,
                                         WaveSoundfileFormat::instance(), 44100.0, 2, code);
        EXPECT_EQ(soundfile.state(), Soundfile::sPendingCreation);
        EXPECT_EQ(soundfile.sampleFormat(), code == sfInt8 ? sfUInt8 : code);
        EXPECT_EQ(soundfile.significantBits(), expectedBits[code]);
        EXPECT_EQ(soundfile.byteOrder(), sfLittleEndian);
        EXPECT_EQ(soundfile.dataStart(), 0u);
    }
    EXPECT_DEATH(Soundfile::createForCreation(PortableFilePath("/x/y.wav", PortableFilePath::NATIVE_PATH),
                                              nullptr, WaveSoundfileFormat::instance(), 44100.0, 2, 9),
                 "Assertion failed: significantBits != 0");
}

// A fmt chunk of the plain form: tag, channels, rate, the derived byte rate,
// blockAlign and bitsPerSample, then extra bytes counted in its size.
ByteBuilder fmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                     uint32_t extraBytes = 0)
{
    ByteBuilder b;
    b.id("fmt ").u32le(16 + extraBytes).u16le(tag).u16le(channels).u32le(rate).u32le(rate * blockAlign);
    b.u16le(blockAlign).u16le(bits).zeros(extraBytes + (extraBytes & 1));
    return b;
}

const uint8_t GUID_PCM[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const uint8_t GUID_FLOAT[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const uint8_t GUID_B_FORMAT_PCM[16] = {0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xD3, 0x11,
                                       0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
const uint8_t GUID_B_FORMAT_FLOAT[16] = {0x03, 0x00, 0x00, 0x00, 0x21, 0x07, 0xD3, 0x11,
                                         0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
const uint8_t GUID_OTHER[16] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

ByteBuilder extensibleFmt(uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t validBits,
                          const uint8_t* guid, uint16_t cbSize = 22, uint32_t size = 40)
{
    ByteBuilder b;
    b.id("fmt ").u32le(size).u16le(0xFFFE).u16le(channels).u32le(rate).u32le(rate * blockAlign);
    b.u16le(blockAlign).u16le(uint16_t(blockAlign / channels * 8)).u16le(cbSize);
    b.u16le(validBits).u32le(0).raw(guid, 16);
    return b;
}

ByteBuilder dataChunk(uint32_t bytes, uint32_t sizeField)
{
    ByteBuilder b;
    b.id("data").u32le(sizeField).zeros(bytes + (bytes & 1));
    return b;
}

ByteBuilder dataChunk(uint32_t bytes)
{
    return dataChunk(bytes, bytes);
}

std::vector<uint8_t> riff(const char* type, std::initializer_list<ByteBuilder> chunks)
{
    ByteBuilder body;
    for (const ByteBuilder& chunk : chunks)
        body.append(chunk.bytes());
    ByteBuilder b;
    b.id("RIFF").u32le(uint32_t(body.size() + 4)).id(type).append(body.bytes());
    return b.bytes();
}

using ReadCase = HeaderReadCase;

TEST_F(WaveSoundfileFormatTest, ReadsHeaders)
{
    ByteBuilder list;
    list.id("LIST").u32le(9).text("INFOxxxxx").u8(0); // odd size, with its pad byte
    ByteBuilder fact;
    fact.id("fact").u32le(4).u32le(3);
    ByteBuilder oddAfter;
    oddAfter.id("junk").u32le(1).u8(7).u8(0);

    const std::vector<ReadCase> cases = {
        {"canonical", riff("WAVE", {fmtChunk(1, 2, 44100, 4, 16), dataChunk(12)}), 2, 44100.0, 3, sfInt16, 16,
         44},
        {"LIST before, fact between, chunk after",
         riff("WAVE", {list, fmtChunk(1, 2, 44100, 4, 16), fact, dataChunk(12), oddAfter}), 2, 44100.0, 3,
         sfInt16, 16, 74},
        {"data before fmt", riff("WAVE", {dataChunk(12), fmtChunk(1, 2, 44100, 4, 16)}), 2, 44100.0, 3,
         sfInt16, 16, 20},
        {"18-byte PCM fmt", riff("WAVE", {fmtChunk(1, 1, 8000, 2, 16, 2), dataChunk(6)}), 1, 8000.0, 3,
         sfInt16, 16, 46},
        {"odd-sized fmt", riff("WAVE", {fmtChunk(1, 1, 8000, 2, 16, 1), dataChunk(6)}), 1, 8000.0, 3, sfInt16,
         16, 46},
        {"16-byte float fmt", riff("WAVE", {fmtChunk(3, 2, 48000, 8, 32), dataChunk(16)}), 2, 48000.0, 2,
         sfFloat32, 32, 44},
        {"8-bit", riff("WAVE", {fmtChunk(1, 1, 11025, 1, 8), dataChunk(5)}), 1, 11025.0, 5, sfUInt8, 8, 44},
        {"24-bit stereo", riff("WAVE", {fmtChunk(1, 2, 96000, 6, 24), dataChunk(12)}), 2, 96000.0, 2, sfInt24,
         24, 44},
        {"20 bits in 3 bytes", riff("WAVE", {fmtChunk(1, 1, 96000, 3, 20), dataChunk(9)}), 1, 96000.0, 3,
         sfInt24, 20, 44},
        {"32-bit", riff("WAVE", {fmtChunk(1, 1, 96000, 4, 32), dataChunk(8)}), 1, 96000.0, 2, sfInt32, 32,
         44},
        {"partial frame dropped", riff("WAVE", {fmtChunk(1, 2, 44100, 4, 16), dataChunk(10)}), 2, 44100.0, 2,
         sfInt16, 16, 44},
        {"data size beyond the file", riff("WAVE", {fmtChunk(1, 2, 44100, 4, 16), dataChunk(41, 0xFFFFFFFF)}),
         2, 44100.0, 10, sfInt16, 16, 44},
        {"extensible PCM", riff("WAVE", {extensibleFmt(2, 48000, 6, 20, GUID_PCM), dataChunk(12)}), 2,
         48000.0, 2, sfInt24, 20, 68},
        {"extensible float", riff("WAVE", {extensibleFmt(1, 48000, 4, 32, GUID_FLOAT), dataChunk(8)}), 1,
         48000.0, 2, sfFloat32, 32, 68},
        {"B-format PCM", riff("WAVE", {extensibleFmt(4, 44100, 8, 16, GUID_B_FORMAT_PCM), dataChunk(16)}), 4,
         44100.0, 2, sfInt16, 16, 68},
        {"B-format float",
         riff("WAVE", {extensibleFmt(4, 44100, 16, 24, GUID_B_FORMAT_FLOAT), dataChunk(32)}), 4, 44100.0, 2,
         sfFloat32, 32, 68},
        {"32 channels", riff("WAVE", {fmtChunk(1, 32, 8000, 64, 16), dataChunk(64)}), 32, 8000.0, 1, sfInt16,
         16, 44},
    };
    for (const ReadCase& c : cases) {
        Soundfile soundfile = readWave(c.bytes);
        EXPECT_TRUE(claimed_) << c.what;
        expectHeaderFields(soundfile, c, WaveSoundfileFormat::instance(), sfLittleEndian);
    }
}

TEST_F(WaveSoundfileFormatTest, ReportsBadHeadersOnceTheFormIsKnown)
{
    struct ErrorCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
        IoError::ErrorCode code;
    };
    ByteBuilder shortFmt;
    shortFmt.id("fmt ").u32le(12).zeros(12);
    ByteBuilder pcm14;
    pcm14.id("fmt ").u32le(14).u16le(1).u16le(1).u32le(8000).u32le(16000).u16le(2);
    ByteBuilder extensible16;
    extensible16.id("fmt ").u32le(16).u16le(0xFFFE).u16le(1).u32le(8000).u32le(16000).u16le(2).u16le(16);
    std::vector<uint8_t> truncatedFmt = riff("WAVE", {fmtChunk(1, 2, 44100, 4, 16)});
    truncatedFmt.resize(12 + 8 + 6);
    std::vector<uint8_t> truncatedPcm = riff("WAVE", {fmtChunk(1, 2, 44100, 4, 16)});
    truncatedPcm.resize(12 + 8 + 14);
    std::vector<uint8_t> noDataSize = riff("WAVE", {fmtChunk(1, 2, 44100, 4, 16)});
    ByteBuilder dataId;
    dataId.id("data");
    noDataSize.insert(noDataSize.end(), dataId.bytes().begin(), dataId.bytes().end());
    std::vector<uint8_t> truncatedGuid = riff("WAVE", {extensibleFmt(1, 8000, 2, 16, GUID_PCM)});
    truncatedGuid.resize(truncatedGuid.size() - 4);
    ByteBuilder fmtId;
    fmtId.id("fmt ");
    ByteBuilder manyChunks;
    for (int i = 0; i < 5000; ++i)
        manyChunks.id("junk").u32le(0);

    const std::vector<ErrorCase> cases = {
        {"no fmt", riff("WAVE", {dataChunk(4)}), IoError::MALFORMED_FORMAT},
        {"no data", riff("WAVE", {fmtChunk(1, 2, 44100, 4, 16)}), IoError::MALFORMED_FORMAT},
        {"fmt below 14 bytes", riff("WAVE", {shortFmt, dataChunk(4)}), IoError::MALFORMED_FORMAT},
        {"PCM fmt below 16 bytes", riff("WAVE", {pcm14, dataChunk(4)}), IoError::MALFORMED_FORMAT},
        {"extensible fmt below 18 bytes", riff("WAVE", {extensible16, dataChunk(4)}),
         IoError::MALFORMED_FORMAT},
        {"no channels", riff("WAVE", {fmtChunk(1, 0, 44100, 4, 16), dataChunk(4)}),
         IoError::MALFORMED_FORMAT},
        {"rate 0", riff("WAVE", {fmtChunk(1, 2, 0, 4, 16), dataChunk(4)}), IoError::MALFORMED_FORMAT},
        {"fmt size field missing", riff("WAVE", {fmtId}), IoError::MALFORMED_FORMAT},
        {"too many chunks before fmt", riff("WAVE", {manyChunks, fmtChunk(1, 2, 44100, 4, 16), dataChunk(4)}),
         IoError::MALFORMED_FORMAT},
        {"33 channels", riff("WAVE", {fmtChunk(1, 33, 8000, 66, 16), dataChunk(66)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"byte rate beyond 32 bits", riff("WAVE", {fmtChunk(1, 32, 4000000000u, 128, 32), dataChunk(128)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"blockAlign not a multiple of channels", riff("WAVE", {fmtChunk(1, 2, 44100, 5, 16), dataChunk(10)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"ADPCM", riff("WAVE", {fmtChunk(2, 1, 44100, 2, 4), dataChunk(4)}), IoError::FORMAT_NOT_SUPPORTED},
        {"5-byte PCM", riff("WAVE", {fmtChunk(1, 1, 44100, 5, 40), dataChunk(10)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"blockAlign 0", riff("WAVE", {fmtChunk(1, 1, 44100, 0, 16), dataChunk(10)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"8-byte float", riff("WAVE", {fmtChunk(3, 1, 44100, 8, 64), dataChunk(16)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"extensible cbSize 0", riff("WAVE", {extensibleFmt(1, 8000, 2, 16, GUID_PCM, 0, 40), dataChunk(4)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"extensible size 42",
         riff("WAVE", {extensibleFmt(1, 8000, 2, 16, GUID_PCM, 22, 42).zeros(2), dataChunk(4)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"unknown sub-format", riff("WAVE", {extensibleFmt(1, 8000, 2, 16, GUID_OTHER), dataChunk(4)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"2-byte float sub-format", riff("WAVE", {extensibleFmt(1, 8000, 2, 16, GUID_FLOAT), dataChunk(4)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"5-byte PCM sub-format", riff("WAVE", {extensibleFmt(1, 8000, 5, 40, GUID_PCM), dataChunk(10)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"truncated fmt fields", truncatedFmt, IoError::READ_ERROR},
        {"truncated bitsPerSample", truncatedPcm, IoError::READ_ERROR},
        {"truncated sub-format", truncatedGuid, IoError::READ_ERROR},
        {"no data size", noDataSize, IoError::READ_ERROR},
    };
    for (const ErrorCase& c : cases) {
        Soundfile soundfile = readWave(c.bytes);
        EXPECT_TRUE(claimed_) << c.what;
        EXPECT_EQ(soundfile.state(), Soundfile::sError) << c.what;
        EXPECT_EQ(soundfile.errorCode(), c.code) << c.what;
        EXPECT_EQ(&soundfile.format(), &SoundfileFormat::formatForType(2)) << c.what;
    }
}

TEST_F(WaveSoundfileFormatTest, PassesOverFilesOfOtherKinds)
{
    ByteBuilder shortRiff;
    shortRiff.id("RIFF").u32le(4).u8('W');
    const std::vector<uint8_t> inputs[] = {riff("AVI ", {fmtChunk(1, 2, 44100, 4, 16), dataChunk(4)}),
                                           riff("wave", {fmtChunk(1, 2, 44100, 4, 16), dataChunk(4)}),
                                           minimalAiffFile(),
                                           shortRiff.bytes(),
                                           {}};
    for (const std::vector<uint8_t>& bytes : inputs) {
        Soundfile soundfile = readWave(bytes);
        EXPECT_FALSE(claimed_);
        EXPECT_EQ(soundfile.state(), Soundfile::sLoading);
    }
}

TEST_F(WaveSoundfileFormatTest, SizeUpdatesOfAReadFileKeepItsLayout)
{
    // A file with a chunk before "fmt " grows in place: the sizes are
    // rewritten where the reader found them.
    ByteBuilder list;
    list.id("LIST").u32le(4).text("INFO");
    writeFile(path("grow.wav"), riff("WAVE", {list, fmtChunk(1, 1, 8000, 2, 16), dataChunk(0)}));
    Soundfile soundfile = identifyFile(path("grow.wav"));
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    ASSERT_EQ(soundfile.dataStart(), 56u);
    SoundfileTestFilePtr file = openFile(path("grow.wav"), false, false);
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    file->seek(56);
    ASSERT_EQ(file->write(data, 6), 6u);
    ASSERT_EQ(soundfile.extendFrameCount(*file, 3), IoError::NO_ERROR);
    file->close();
    std::vector<uint8_t> bytes = fileBytes(path("grow.wav"));
    ASSERT_EQ(bytes.size(), 62u);
    EXPECT_EQ(readLE32(bytes, 4), 54u);
    EXPECT_EQ(readLE32(bytes, 52), 6u);
}

TEST_F(WaveSoundfileFormatTest, RefusesSizesBeyond32Bits)
{
    SoundfileTestFilePtr file;
    Soundfile soundfile = createSoundfile(path("big.wav"), 0, 44100.0, 2, sfInt16, file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    const std::vector<uint8_t> before = fileBytes(path("big.wav"));
    EXPECT_EQ(soundfile.extendFrameCount(*file, 0x40000000u), IoError::WRITE_ERROR);
    // The data size would fit, the RIFF size would not.
    EXPECT_EQ(soundfile.extendFrameCount(*file, 0x3FFFFFFFu), IoError::WRITE_ERROR);
    EXPECT_EQ(soundfile.frameCount(), 0u);
    EXPECT_EQ(fileBytes(path("big.wav")), before);
    EXPECT_EQ(soundfile.extendFrameCount(*file, (0xFFFFFFFFu - 36u) / 4u), IoError::NO_ERROR);
    file->close();
    EXPECT_EQ(readLE32(fileBytes(path("big.wav")), 4), 36u + (0xFFFFFFFFu - 36u) / 4u * 4u);
}

TEST_F(WaveSoundfileFormatTest, FailedWritesAreWriteErrors)
{
    writeFile(path("ro.wav"), {});
    Soundfile soundfile =
        Soundfile::createForCreation(PortableFilePath(path("ro.wav"), PortableFilePath::NATIVE_PATH), nullptr,
                                     WaveSoundfileFormat::instance(), 44100.0, 2, sfInt16);
    SoundfileTestFilePtr file = openFile(path("ro.wav"), true, false);
    WaveSoundfileFormat::instance().writeHeader(*file, soundfile);
    EXPECT_EQ(soundfile.state(), Soundfile::sError);
    EXPECT_EQ(soundfile.errorCode(), IoError::WRITE_ERROR);
    EXPECT_EQ(WaveSoundfileHeader(4, 40).updateSizes(*file, 4, 10), IoError::WRITE_ERROR);
}

} // namespace
