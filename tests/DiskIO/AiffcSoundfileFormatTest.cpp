/*
 * Checks the AIFF and AIFF-C format code from both sides: creating a file and growing its frame
 * count, and reading headers built byte by byte. The writing tests let createSoundfile lay out a
 * header, write samples, call extendFrameCount and compare the raw bytes with sizes worked out by
 * hand. The reading tests assemble chunks with small builders, wrap them in a FORM and pass the
 * result to readHeader, whose outcome shows in the returned Soundfile and in claimed_. Sizes and
 * positions are big-endian and counted from the start of the file, so a change to one builder
 * shifts the data starts expected further down.
 */
#include "DiskIO/AiffcSoundfileFormat.h"
#include "DiskIO/AiffcSoundfileHeader.h"
#include "DiskIO/Soundfile.h"

#include "SoundfileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Adds a way to call this format's reader directly, so that a test can tell "not my kind of file"
// from "my kind, but bad". That answer is left in claimed_ and is overwritten by the next readAiff
// call, so check it before reading another file.
class AiffcSoundfileFormatTest : public SoundfileFileTest
{
protected:
    // Reads the header of bytes with the AIFF reader alone.
    Soundfile readAiff(const std::vector<uint8_t>& bytes)
    {
        writeFile(path("in.aif"), bytes);
        // The Soundfile begins in state sLoading with no format chosen. A reader that declines the
        // file must leave it so, which PassesOverFilesOfOtherKinds relies on.
        Soundfile soundfile = Soundfile::createForReading(
            PortableFilePath(path("in.aif"), PortableFilePath::NATIVE_PATH), nullptr);
        SoundfileTestFilePtr file = openFile(path("in.aif"), true, false);
        claimed_ = AiffcSoundfileFormat::instance().readHeader(*file, soundfile);
        return soundfile;
    }
};

// The header of a new file as the format lays it out, for comparison.
std::vector<uint8_t> expectedAifcHeader(uint16_t channels, uint16_t sampleSize, double rate, bool isFloat)
{
    ByteBuilder b;
    // The FORM size leaves out its own first 8 bytes: 86 - 8 = 78 for integer samples and 96 - 8 =
    // 88 for float.
    b.id("FORM").u32be(isFloat ? 88 : 78).id("AIFC");
    b.id("FVER").u32be(4).u32be(0xA2805140);
    // The COMM size is 18 bytes of fixed fields, 4 of compression type and the name with its
    // length byte. "not compressed" takes 1 + 14 bytes and a pad to stay even, so 18 + 4 + 16 =
    // 38. The float name takes 1 + 25 = 26 bytes, already even and therefore without a pad, which
    // gives 48.
    b.id("COMM").u32be(isFloat ? 48 : 38).u16be(channels).u32be(0).u16be(sampleSize).ext80(rate);
    if (isFloat)
        b.id("fl32").u8(25).text("32bit IEEE floating point");
    else
        b.id("NONE").u8(14).text("not compressed").u8(0);
    // A fresh file has no samples, so the SSND size covers just its offset and block size fields,
    // 4 bytes each.
    b.id("SSND").u32be(8).u32be(0).u32be(0);
    return b.bytes();
}

TEST_F(AiffcSoundfileFormatTest, WritesThe86ByteHeaderAndItsSizesAfter1000Frames)
{
    SoundfileTestFilePtr file;
    Soundfile soundfile = createSoundfile(path("new.aif"), 1, 44100.0, 2, sfInt16, file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    // Creation leaves the file position at 8, not at the data. Anyone writing samples must seek to
    // dataStart first, or they would overwrite the header.
    EXPECT_EQ(file->position(), 8);
    EXPECT_EQ(soundfile.dataStart(), 86u);
    EXPECT_EQ(soundfile.byteOrder(), sfBigEndian);
    EXPECT_EQ(soundfile.significantBits(), 16);
    EXPECT_EQ(fileBytes(path("new.aif")), expectedAifcHeader(2, 16, 44100.0, false));

    const auto* header = dynamic_cast<const AiffcSoundfileHeader*>(&soundfile.header());
    ASSERT_NE(header, nullptr);
    // Positions of the fields that change as the file grows. FORM and FVER take 12 bytes each, so
    // COMM starts at 24 and its frame count lies at 24 + 8 + 2 = 34. COMM ends at 70, which puts
    // the SSND size at 74 and the data at 70 + 16 = 86.
    EXPECT_EQ(header->formSizePos(), 4u);
    EXPECT_EQ(header->frameCountPos(), 34u);
    EXPECT_EQ(header->ssndSizePos(), 74u);
    EXPECT_EQ(header->dataStart(), 86u);

    // 1000 frames of two 16-bit channels are 4000 bytes. The FORM size then becomes 78 + 4000 =
    // 4078 and the SSND size 8 + 4000 = 4008.
    std::vector<uint8_t> data(4000, 0x5A);
    ASSERT_TRUE(file->seek(86));
    ASSERT_EQ(file->write(data.data(), data.size()), data.size());
    EXPECT_EQ(soundfile.extendFrameCount(*file, 1000), IoError::NO_ERROR);
    EXPECT_EQ(soundfile.frameCount(), 1000u);
    file->close();

    std::vector<uint8_t> bytes = fileBytes(path("new.aif"));
    ASSERT_EQ(bytes.size(), 4086u);
    EXPECT_EQ(readBE32(bytes, 4), 4078u);
    EXPECT_EQ(readBE32(bytes, 34), 1000u);
    EXPECT_EQ(readBE32(bytes, 74), 4008u);

    // The file reads back as written.
    Soundfile again = identifyFile(path("new.aif"));
    EXPECT_EQ(again.state(), Soundfile::sReady);
    EXPECT_EQ(again.frameCount(), 1000u);
    EXPECT_EQ(again.channelCount(), 2);
    EXPECT_EQ(again.sampleRate(), 44100.0);
    EXPECT_EQ(again.sampleFormat(), sfInt16);
}

TEST_F(AiffcSoundfileFormatTest, WritesThe96ByteFloatHeader)
{
    SoundfileTestFilePtr file;
    Soundfile soundfile = createSoundfile(path("new.aif"), 1, 48000.0, 1, sfFloat32, file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    EXPECT_EQ(soundfile.dataStart(), 96u);
    EXPECT_EQ(soundfile.significantBits(), 32);
    EXPECT_EQ(fileBytes(path("new.aif")), expectedAifcHeader(1, 32, 48000.0, true));
    const auto* header = dynamic_cast<const AiffcSoundfileHeader*>(&soundfile.header());
    ASSERT_NE(header, nullptr);
    // The float COMM chunk is 10 bytes longer, which moves the SSND size from 74 to 84 and the
    // data from 86 to 96.
    EXPECT_EQ(header->ssndSizePos(), 84u);
}

TEST_F(AiffcSoundfileFormatTest, OddDataGetsAPadByteCountedByFormOnly)
{
    // Requested as unsigned 8-bit, which AIFF does not have.
    SoundfileTestFilePtr file;
    Soundfile soundfile = createSoundfile(path("new.aif"), 1, 8000.0, 1, sfUInt8, file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    // The format replaces the requested sample type with signed 8-bit, so callers must take the
    // type from the Soundfile and not from their request.
    EXPECT_EQ(soundfile.sampleFormat(), sfInt8);
    EXPECT_EQ(fileBytes(path("new.aif")), expectedAifcHeader(1, 8, 8000.0, false));

    std::vector<uint8_t> data(1001, 0x11);
    file->seek(86);
    ASSERT_EQ(file->write(data.data(), data.size()), data.size());
    EXPECT_EQ(soundfile.extendFrameCount(*file, 1001), IoError::NO_ERROR);
    file->close();

    std::vector<uint8_t> bytes = fileBytes(path("new.aif"));
    // The 1001 data bytes end at 1087, an odd position, and one zero byte follows. FORM counts it,
    // 1088 - 8 = 1080, while SSND stays at 8 + 1001 = 1009.
    ASSERT_EQ(bytes.size(), 86u + 1001u + 1u);
    EXPECT_EQ(bytes.back(), 0);
    EXPECT_EQ(readBE32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(readBE32(bytes, 74), 8u + 1001u);
}

TEST_F(AiffcSoundfileFormatTest, MakeHeaderPreparesWithoutAFile)
{
    // Indexed by the sample format code, so its order must follow the codes from sfUInt8 to
    // sfFloat32.
    const int expectedBits[] = {8, 8, 16, 24, 32, 32};
    for (int code = sfUInt8; code <= sfFloat32; ++code) {
        Soundfile soundfile =
            Soundfile::createForCreation(PortableFilePath("/x/y.aif", PortableFilePath::NATIVE_PATH), nullptr,
                                         AiffcSoundfileFormat::instance(), 96000.0, 3, code);
        EXPECT_EQ(soundfile.state(), Soundfile::sPendingCreation);
        EXPECT_EQ(soundfile.sampleFormat(), code == sfUInt8 ? sfInt8 : code);
        EXPECT_EQ(soundfile.significantBits(), expectedBits[code]);
        EXPECT_EQ(soundfile.byteOrder(), sfBigEndian);
        // The data start stays 0 until a header is really written. Preparing settles just the
        // sample type, its bits and the byte order.
        EXPECT_EQ(soundfile.dataStart(), 0u);
        EXPECT_EQ(soundfile.frameCount(), 0u);
        EXPECT_EQ(soundfile.channelCount(), 3);
    }
    // Code 6 lies one past sfFloat32 and has no bit width, which the assertion catches.
    EXPECT_DEATH(Soundfile::createForCreation(PortableFilePath("/x/y.aif", PortableFilePath::NATIVE_PATH),
                                              nullptr, AiffcSoundfileFormat::instance(), 96000.0, 3, 6),
                 "Assertion failed: significantBits != 0");
}

// One COMM chunk of a plain AIFF file.
ByteBuilder aiffComm(uint16_t channels, uint32_t frames, uint16_t sampleSize, double rate, uint32_t size = 18)
{
    // The size argument changes only the declared chunk size. The body is 18 bytes regardless, so
    // a caller who passes 19 must append the rest, and one who passes 22 and appends nothing gets
    // a chunk that promises more than it holds.
    ByteBuilder b;
    b.id("COMM").u32be(size).u16be(channels).u32be(frames).u16be(sampleSize).ext80(rate);
    return b;
}

// An AIFF-C COMM chunk with its compression type and name.
ByteBuilder aifcComm(uint16_t channels, uint32_t frames, uint16_t sampleSize, double rate,
                     const char* compression)
{
    ByteBuilder b;
    b.id("COMM").u32be(38).u16be(channels).u32be(frames).u16be(sampleSize).ext80(rate);
    b.id(compression).u8(14).text("not compressed").u8(0);
    return b;
}

// The offset is the count of filler bytes between the SSND fields and the first sample, and the
// declared size includes it. No pad byte is added when the total is odd.
ByteBuilder ssnd(uint32_t dataBytes, uint32_t offset = 0)
{
    ByteBuilder b;
    b.id("SSND").u32be(8 + offset + dataBytes).u32be(offset).u32be(0).zeros(offset + dataBytes);
    return b;
}

// Wraps chunks in the order given, which lets a test put SSND ahead of COMM. The FORM size is the
// chunks plus 4 for the type.
std::vector<uint8_t> form(const char* type, std::initializer_list<ByteBuilder> chunks)
{
    ByteBuilder body;
    for (const ByteBuilder& chunk : chunks)
        body.append(chunk.bytes());
    ByteBuilder b;
    b.id("FORM").u32be(uint32_t(body.size() + 4)).id(type).append(body.bytes());
    return b.bytes();
}

using ReadCase = HeaderReadCase;

TEST_F(AiffcSoundfileFormatTest, ReadsHeaders)
{
    ByteBuilder comt;
    comt.id("COMT").u32be(5).text("hello").u8(0); // odd size, with its pad byte
    // Declares 19 bytes: the 18 fixed ones and 0x7F. The zero after them is the pad, which the
    // reader must skip to find SSND.
    ByteBuilder comm19 = aiffComm(2, 3, 16, 44100.0, 19);
    comm19.u8(0x7F).u8(0);
    ByteBuilder comm18Odd = aiffComm(1, 3, 8, 8000.0);
    ByteBuilder fl32 = aifcComm(1, 2, 32, 48000.0, "fl32");
    ByteBuilder fl32Upper = aifcComm(1, 2, 16, 48000.0, "FL32");
    ByteBuilder annoAfter;
    annoAfter.id("ANNO").u32be(3).text("abc").u8(0);

    // After the name and bytes come channels, rate, frames, sample type, significant bits and data
    // start. A plain file's data starts at 12 + 26 + 16 = 54; the COMT chunk adds 14 for 68, and
    // the longer AIFF-C COMM adds 20 for 74. Sample sizes round up to whole bytes, so 12-bit
    // samples are read as sfInt16 with 12 significant bits. Where 1000 frames are declared over 43
    // bytes of data, the reader keeps the 10 whole frames of 4 bytes.
    const std::vector<ReadCase> cases = {
        {"plain 16-bit stereo", form("AIFF", {aiffComm(2, 3, 16, 44100.0), ssnd(12)}), 2, 44100.0, 3, sfInt16,
         16, 54},
        {"chunk before COMM", form("AIFF", {comt, aiffComm(1, 3, 16, 22050.0), ssnd(6)}), 1, 22050.0, 3,
         sfInt16, 16, 68},
        {"odd COMM size 19", form("AIFF", {comm19, ssnd(12)}), 2, 44100.0, 3, sfInt16, 16, 56},
        {"SSND before COMM", form("AIFF", {ssnd(12), aiffComm(2, 3, 16, 44100.0)}), 2, 44100.0, 3, sfInt16,
         16, 28},
        {"SSND offset", form("AIFF", {comm18Odd, ssnd(3, 4)}), 1, 8000.0, 3, sfInt8, 8, 58},
        {"12-bit", form("AIFF", {aiffComm(1, 3, 12, 8000.0), ssnd(6)}), 1, 8000.0, 3, sfInt16, 12, 54},
        {"1-bit", form("AIFF", {aiffComm(1, 3, 1, 8000.0), ssnd(3)}), 1, 8000.0, 3, sfInt8, 1, 54},
        {"24-bit", form("AIFF", {aiffComm(3, 2, 24, 96000.0), ssnd(18)}), 3, 96000.0, 2, sfInt24, 24, 54},
        {"32-bit", form("AIFF", {aiffComm(1, 2, 32, 96000.0), ssnd(8)}), 1, 96000.0, 2, sfInt32, 32, 54},
        {"AIFF-C NONE", form("AIFC", {aifcComm(2, 1, 16, 44100.0, "NONE"), ssnd(4)}), 2, 44100.0, 1, sfInt16,
         16, 74},
        {"AIFF-C fl32", form("AIFC", {fl32, ssnd(8)}), 1, 48000.0, 2, sfFloat32, 32, 74},
        {"AIFF-C FL32 whatever the size", form("AIFC", {fl32Upper, ssnd(8)}), 1, 48000.0, 2, sfFloat32, 16,
         74},
        {"odd chunk after the data", form("AIFF", {aiffComm(1, 3, 8, 8000.0), ssnd(3), annoAfter}), 1, 8000.0,
         3, sfInt8, 8, 54},
        {"frames beyond the file", form("AIFF", {aiffComm(2, 1000, 16, 44100.0), ssnd(4 * 10 + 3)}), 2,
         44100.0, 10, sfInt16, 16, 54},
        {"32 channels", form("AIFF", {aiffComm(32, 1, 32, 44100.0), ssnd(128)}), 32, 44100.0, 1, sfInt32, 32,
         54},
    };
    for (const ReadCase& c : cases) {
        Soundfile soundfile = readAiff(c.bytes);
        EXPECT_TRUE(claimed_) << c.what;
        expectHeaderFields(soundfile, c, AiffcSoundfileFormat::instance(), sfBigEndian);
    }
}

TEST_F(AiffcSoundfileFormatTest, ReportsBadHeadersOnceTheFormIsKnown)
{
    struct ErrorCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
        IoError::ErrorCode code;
    };
    std::vector<uint8_t> truncatedComm = form("AIFF", {aiffComm(2, 3, 16, 44100.0)});
    // Cuts the file after the FORM header, the COMM chunk header and 10 of the 18 field bytes,
    // while the declared sizes still promise the rest.
    truncatedComm.resize(12 + 8 + 10);
    ByteBuilder shortComm;
    // The 8 declared bytes hold channels, frames and sample size, so the chunk ends where the rate
    // should begin.
    shortComm.id("COMM").u32be(8).u16be(1).u32be(3).u16be(16);
    std::vector<uint8_t> noCompressionType = form("AIFC", {aiffComm(1, 3, 16, 8000.0, 22)});
    ByteBuilder brokenSsnd;
    brokenSsnd.id("SSND").u32be(8).u32be(0);
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // MALFORMED_FORMAT stands for missing, cut short or impossible values, FORMAT_NOT_SUPPORTED
    // for well-formed headers beyond what the program handles. The last case is of the second
    // kind: 1e12 frames a second at 4 bytes each is 4e12 bytes, far above the 32-bit limit of
    // about 4.29e9.
    const std::vector<ErrorCase> cases = {
        {"no COMM", form("AIFF", {ssnd(4)}), IoError::MALFORMED_FORMAT},
        {"no SSND", form("AIFF", {aiffComm(1, 3, 16, 8000.0)}), IoError::MALFORMED_FORMAT},
        {"truncated COMM", truncatedComm, IoError::MALFORMED_FORMAT},
        {"COMM shorter than its fields", form("AIFF", {shortComm, ssnd(6)}), IoError::MALFORMED_FORMAT},
        {"AIFF-C COMM without a compression type", noCompressionType, IoError::MALFORMED_FORMAT},
        {"truncated SSND", form("AIFF", {aiffComm(1, 3, 16, 8000.0), brokenSsnd}), IoError::MALFORMED_FORMAT},
        {"33-bit samples", form("AIFF", {aiffComm(1, 3, 33, 8000.0), ssnd(6)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"AIFF-C 33-bit NONE", form("AIFC", {aifcComm(1, 3, 33, 8000.0, "NONE"), ssnd(6)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"compressed", form("AIFC", {aifcComm(1, 3, 16, 8000.0, "ulaw"), ssnd(6)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"little-endian", form("AIFC", {aifcComm(1, 3, 16, 8000.0, "sowt"), ssnd(6)}),
         IoError::FORMAT_NOT_SUPPORTED},
        {"no channels", form("AIFF", {aiffComm(0, 3, 16, 8000.0), ssnd(6)}), IoError::MALFORMED_FORMAT},
        {"33 channels", form("AIFF", {aiffComm(33, 1, 16, 8000.0), ssnd(66)}), IoError::FORMAT_NOT_SUPPORTED},
        {"rate 0", form("AIFF", {aiffComm(1, 3, 16, 0.0), ssnd(6)}), IoError::MALFORMED_FORMAT},
        {"negative rate", form("AIFF", {aiffComm(1, 3, 16, -44100.0), ssnd(6)}), IoError::MALFORMED_FORMAT},
        {"rate of a tiny fraction", form("AIFF", {aiffComm(1, 3, 16, 1e-300), ssnd(6)}),
         IoError::MALFORMED_FORMAT},
        {"infinite rate", form("AIFF", {aiffComm(1, 3, 16, infinity), ssnd(6)}), IoError::MALFORMED_FORMAT},
        {"rate not a number", form("AIFF", {aiffComm(1, 3, 16, nan), ssnd(6)}), IoError::MALFORMED_FORMAT},
        {"byte rate beyond 32 bits", form("AIFF", {aiffComm(2, 3, 16, 1e12), ssnd(12)}),
         IoError::FORMAT_NOT_SUPPORTED},
    };
    for (const ErrorCase& c : cases) {
        Soundfile soundfile = readAiff(c.bytes);
        // The reader claims a bad file too. The form type alone decides that, and the Soundfile
        // then carries both the error and this format.
        EXPECT_TRUE(claimed_) << c.what;
        EXPECT_EQ(soundfile.state(), Soundfile::sError) << c.what;
        EXPECT_EQ(soundfile.errorCode(), c.code) << c.what;
        EXPECT_EQ(&soundfile.format(), &SoundfileFormat::formatForType(2)) << c.what;
    }
}

TEST_F(AiffcSoundfileFormatTest, PassesOverFilesOfOtherKinds)
{
    // Ends before the form type, so there is nothing to recognise the file by. Like the empty
    // input, it must be declined and not reported as malformed.
    ByteBuilder shortForm;
    shortForm.id("FORM").u32be(4);
    const std::vector<uint8_t> inputs[] = {form("8SVX", {aiffComm(1, 3, 16, 8000.0), ssnd(6)}),
                                           form("aiff", {aiffComm(1, 3, 16, 8000.0), ssnd(6)}),
                                           minimalWaveFile(),
                                           shortForm.bytes(),
                                           {}};
    for (const std::vector<uint8_t>& bytes : inputs) {
        Soundfile soundfile = readAiff(bytes);
        EXPECT_FALSE(claimed_);
        EXPECT_EQ(soundfile.state(), Soundfile::sLoading);
    }
}

TEST_F(AiffcSoundfileFormatTest, SizeUpdatesCoverThePadAfterAnOddOffset)
{
    // An odd SSND offset makes the data start odd: the pad byte must follow
    // the chunk, and the FORM size must cover it.
    writeFile(path("odd.aif"), form("AIFF", {aiffComm(1, 0, 8, 8000.0), ssnd(0, 1)}));
    // The data starts at 12 + 26 + 16 + 1 = 55. Two samples end at 57, so a pad brings the file to
    // 58 bytes and FORM to 50. The data length itself is even: a pad decided by that length, and
    // not by the chunk size of 11, would be left out.
    Soundfile soundfile = identifyFile(path("odd.aif"));
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    ASSERT_EQ(soundfile.dataStart(), 55u);
    SoundfileTestFilePtr file = openFile(path("odd.aif"), false, false);
    const uint8_t data[2] = {1, 2};
    file->seek(55);
    ASSERT_EQ(file->write(data, 2), 2u);
    ASSERT_EQ(soundfile.extendFrameCount(*file, 2), IoError::NO_ERROR);
    file->close();

    std::vector<uint8_t> bytes = fileBytes(path("odd.aif"));
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(readBE32(bytes, 4), 50u);
    EXPECT_EQ(readBE32(bytes, 22), 2u);  // numSampleFrames
    EXPECT_EQ(readBE32(bytes, 42), 11u); // SSND size: offset, blockSize, 1 + 2 bytes
    EXPECT_EQ(bytes[57], 0);
}

TEST_F(AiffcSoundfileFormatTest, RefusesSizesBeyond32Bits)
{
    SoundfileTestFilePtr file;
    Soundfile soundfile = createSoundfile(path("big.aif"), 1, 44100.0, 2, sfInt16, file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    // Kept to show that a refused extension touches neither the file nor the frame count, and that
    // the same Soundfile can still be extended afterwards.
    const std::vector<uint8_t> before = fileBytes(path("big.aif"));
    // 4 bytes per frame: 2^30 frames are 4 GiB of data.
    EXPECT_EQ(soundfile.extendFrameCount(*file, 0x40000000u), IoError::WRITE_ERROR);
    EXPECT_EQ(soundfile.frameCount(), 0u);
    EXPECT_EQ(fileBytes(path("big.aif")), before);
    // The largest count whose sizes still fit is written.
    EXPECT_EQ(soundfile.extendFrameCount(*file, (0xFFFFFFFFu - 78u) / 4u), IoError::NO_ERROR);
    file->close();
    // FORM is the size that runs out first, as it adds 78 to the data where SSND adds 8. The count
    // is 1073741804 frames, giving 4294967216 + 78 = 4294967294; one more frame would pass
    // 4294967295. No samples are written here, so the sizes come from the count alone.
    EXPECT_EQ(readBE32(fileBytes(path("big.aif")), 4), 78u + (0xFFFFFFFFu - 78u) / 4u * 4u);
}

TEST_F(AiffcSoundfileFormatTest, FailedWritesAreWriteErrors)
{
    // A file opened for reading refuses every write.
    writeFile(path("ro.aif"), {});
    Soundfile soundfile =
        Soundfile::createForCreation(PortableFilePath(path("ro.aif"), PortableFilePath::NATIVE_PATH), nullptr,
                                     AiffcSoundfileFormat::instance(), 44100.0, 2, sfInt16);
    SoundfileTestFilePtr file = openFile(path("ro.aif"), true, false);
    // The two calls report failure differently: writeHeader returns nothing here and puts the
    // error into the Soundfile, while updateSizes hands back the error code.
    AiffcSoundfileFormat::instance().writeHeader(*file, soundfile);
    EXPECT_EQ(soundfile.state(), Soundfile::sError);
    EXPECT_EQ(soundfile.errorCode(), IoError::WRITE_ERROR);
    EXPECT_EQ(AiffcSoundfileHeader(4, 34, 74, 86).updateSizes(*file, 4, 10), IoError::WRITE_ERROR);
}

} // namespace
