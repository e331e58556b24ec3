// Our readers and writers against independent peers: files made by sox are
// identified and read by our readers, and files our writers make are read by
// sox (and, for PCM WAVE, by Python's wave module).

#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileFormat.h"

#include "SoundfileTestSupport.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Wraps the text in single quotes so the shell takes every character literally. A quote inside
// can't be escaped there, so it closes the string, adds an escaped quote and reopens: it's becomes
// 'it'\''s'.
std::string shellQuoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

// Runs a shell command; its standard output, and false when it failed.
bool run(const std::string& command, std::string& output)
{
    output.clear();
    // Standard error is dropped, so warnings from the peer programs never mix with the text the
    // tests compare.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buffer[4096];
    std::size_t count;
    // Reads raw blocks and appends by count, so zero bytes in the output survive. A count of zero,
    // at end of output or on a read error, ends the loop.
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    int status = ::pclose(pipe);
    // The exit code only means something after a normal exit, so that is tested first. A command
    // killed by a signal counts as failed, as does one the shell can't find, which exits with 127.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A failing command is a non-fatal failure: the test goes on with whatever output was read, often
// an empty string, so later comparisons may fail too. Trailing newlines and spaces are trimmed to
// let a report be compared directly with a plain value such as "44100".
std::string runOrFail(const std::string& command)
{
    std::string output;
    EXPECT_TRUE(run(command, output)) << command;
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

class SoundfilePeerTest : public SoundfileFileTest
{
protected:
    // What soxi reports for one field (-r, -c, -s, -b, -e, -t).
    std::string soxi(const std::string& file, const char* option)
    {
        return runOrFail("soxi " + std::string(option) + " " + shellQuoted(file));
    }

    // The samples of the file as sox decodes them, in the file's own encoding
    // and the given byte order.
    std::vector<uint8_t> soxRawSamples(const std::string& file, int byteOrder)
    {
        std::string raw = file + ".raw";
        // -D turns off dithering, which could otherwise alter sample values. With no encoding or
        // size option for the raw output, sox keeps those of the input, leaving just the byte
        // order to choose.
        runOrFail("sox -D " + shellQuoted(file) + " -t raw " + (byteOrder == sfBigEndian ? "-B " : "-L ") +
                  shellQuoted(raw));
        return fileBytes(raw);
    }

    // The sample bytes our reader locates: frameCount frames from the data start.
    std::vector<uint8_t> ourSamples(const std::string& file, const Soundfile& soundfile)
    {
        std::vector<uint8_t> bytes = fileBytes(file);
        std::size_t start = soundfile.dataStart();
        // Widened to size_t before multiplying, so the product isn't computed in 32 bits. For 0.05
        // seconds of 16-bit stereo at 44100 Hz it is 2205 frames of 4 bytes, 8820 bytes.
        std::size_t length = std::size_t{soundfile.frameCount()} * soundfile.frameSize();
        EXPECT_LE(start + length, bytes.size());
        // The expectation above doesn't stop the function, so this return keeps the iterators
        // inside the buffer. The empty result then differs from sox's samples.
        if (start + length > bytes.size())
            return {};
        return std::vector<uint8_t>(bytes.begin() + start, bytes.begin() + start + length);
    }

    // Identifies a file sox made and checks it against sox's own view.
    void expectReadLikeSox(const std::string& file, int formatIndex, int channels, double rate,
                           int sampleFormat, int bits, int byteOrder)
    {
        SCOPED_TRACE(file);
        Soundfile soundfile = identifyFile(file);
        EXPECT_TRUE(claimed_);
        // A fatal failure leaves just this function; a caller looping over cases carries on with
        // the next one.
        ASSERT_EQ(soundfile.state(), Soundfile::sReady) << "code " << soundfile.errorCode();
        // Formats are compared by address: the sound file must refer to the very object that
        // formatForType returns.
        EXPECT_EQ(&soundfile.format(), &SoundfileFormat::formatForType(formatIndex));
        EXPECT_EQ(soundfile.channelCount(), channels);
        EXPECT_EQ(std::to_string(soundfile.channelCount()), soxi(file, "-c"));
        EXPECT_EQ(soundfile.sampleRate(), rate);
        EXPECT_EQ(std::to_string(static_cast<long>(soundfile.sampleRate())), soxi(file, "-r"));
        EXPECT_EQ(std::to_string(soundfile.frameCount()), soxi(file, "-s"));
        // Without this, a file with no frames would pass, since zero counts and empty sample data
        // agree on both sides.
        EXPECT_GT(soundfile.frameCount(), 0u);
        EXPECT_EQ(soundfile.sampleFormat(), sampleFormat);
        EXPECT_EQ(soundfile.significantBits(), bits);
        EXPECT_EQ(soundfile.byteOrder(), byteOrder);
        EXPECT_EQ(ourSamples(file, soundfile), soxRawSamples(file, byteOrder));
    }
};

TEST_F(SoundfilePeerTest, ReadsWhatSoxWrites)
{
    struct Case
    {
        // The name's extension picks the file type unless the options hold -t. The options go to
        // sox; the remaining fields are what our reader must report.
        const char* name;
        const char* options;
        int formatIndex;
        int channels;
        double rate;
        int sampleFormat;
        int bits;
        int byteOrder;
    };
    // Format index 0 is WAVE and 1 covers both AIFF and AIFF-C. Eight-bit samples are unsigned in
    // the WAVE case but signed in the AIFF one. The wavpcm type makes sox write a plain PCM header
    // where it would otherwise use the extensible one for 24 bits.
    const Case cases[] = {
        {"s16.wav", "-r 44100 -c 2 -b 16 -e signed-integer", 0, 2, 44100.0, sfInt16, 16, sfLittleEndian},
        {"u8.wav", "-r 22050 -c 1 -b 8 -e unsigned-integer", 0, 1, 22050.0, sfUInt8, 8, sfLittleEndian},
        {"plain24.wav", "-t wavpcm -r 44100 -c 2 -b 24", 0, 2, 44100.0, sfInt24, 24, sfLittleEndian},
        {"extensible24.wav", "-r 48000 -c 1 -b 24", 0, 1, 48000.0, sfInt24, 24, sfLittleEndian},
        {"extensible32.wav", "-r 96000 -c 2 -b 32 -e signed-integer", 0, 2, 96000.0, sfInt32, 32,
         sfLittleEndian},
        {"extensible4ch.wav", "-r 48000 -c 4 -b 16", 0, 4, 48000.0, sfInt16, 16, sfLittleEndian},
        {"f32.wav", "-r 48000 -c 1 -b 32 -e floating-point", 0, 1, 48000.0, sfFloat32, 32, sfLittleEndian},
        {"s8.aiff", "-r 22050 -c 1 -b 8", 1, 1, 22050.0, sfInt8, 8, sfBigEndian},
        {"s16.aiff", "-r 44100 -c 2 -b 16", 1, 2, 44100.0, sfInt16, 16, sfBigEndian},
        {"s24.aif", "-r 48000 -c 2 -b 24", 1, 2, 48000.0, sfInt24, 24, sfBigEndian},
        {"s32.aiff", "-r 32000 -c 1 -b 32", 1, 1, 32000.0, sfInt32, 32, sfBigEndian},
        {"s16.aifc", "-t aifc -r 44100 -c 1 -b 16", 1, 1, 44100.0, sfInt16, 16, sfBigEndian},
        {"f32.aifc", "-t aifc -r 44100 -c 2 -b 32 -e floating-point", 1, 2, 44100.0, sfFloat32, 32,
         sfBigEndian},
    };
    for (const Case& c : cases) {
        std::string file = path(c.name);
        // -n stands for an empty input, so the options before the file name describe the output
        // and the synth effect supplies the sound.
        runOrFail(std::string("sox -n ") + c.options + " " + shellQuoted(file) +
                  " synth 0.05 sine 440 vol 0.5");
        expectReadLikeSox(file, c.formatIndex, c.channels, c.rate, c.sampleFormat, c.bits, c.byteOrder);
    }
}

TEST_F(SoundfilePeerTest, ReadsSoxFilesWithChunksAroundTheData)
{
    // sox's WAVE files hold only fmt and data: splice an odd-sized LIST
    // chunk in front of fmt and an odd-sized chunk after the data.
    std::string wave = path("spliced.wav");
    runOrFail("sox -n -r 44100 -c 2 -b 16 " + shellQuoted(wave) + " synth 0.05 sine 440 vol 0.5");
    std::vector<uint8_t> bytes = fileBytes(wave);
    // 44 bytes is the header alone: 12 for RIFF, 24 for fmt and 8 before the data. More than that
    // means there are samples, and that the cut at byte 12 is within the buffer.
    ASSERT_GT(bytes.size(), 44u);
    ByteBuilder spliced;
    // The first 12 bytes are the RIFF id, its size and the WAVE id. The chunk size 7 leaves out
    // the padding zero that brings the next chunk to an even offset, so LIST takes 8 + 7 + 1 = 16
    // bytes.
    spliced.raw(bytes.data(), 12).id("LIST").u32le(7).text("INFOabc").u8(0);
    spliced.raw(bytes.data() + 12, bytes.size() - 12).id("junk").u32le(3).text("xyz").u8(0);
    std::vector<uint8_t> splicedBytes = spliced.bytes();
    // The size field leaves out its own 4 bytes and the 4 of the id before it. The two chunks add
    // 16 + 12 = 28 bytes, so sox's original value no longer fits.
    uint32_t riffSize = uint32_t(splicedBytes.size() - 8);
    std::memcpy(splicedBytes.data() + 4, &riffSize, 4); // little-endian host
    writeFile(wave, splicedBytes);
    expectReadLikeSox(wave, 0, 2, 44100.0, sfInt16, 16, sfLittleEndian);

    // sox puts a comment chunk before COMM; add an odd chunk after SSND.
    std::string aiff = path("spliced.aiff");
    runOrFail("sox -n -r 22050 -c 1 -b 8 " + shellQuoted(aiff) + " synth 0.05 sine 440 vol 0.5");
    ByteBuilder appended;
    appended.append(fileBytes(aiff)).id("ANNO").u32be(5).text("notes").u8(0);
    std::vector<uint8_t> aiffBytes = appended.bytes();
    uint32_t formSize = uint32_t(aiffBytes.size() - 8);
    // AIFF sizes are big-endian, so the bytes are laid out by shifting, whatever the host's order:
    // 1200 becomes 00 00 04 B0.
    const uint8_t be[4] = {uint8_t(formSize >> 24), uint8_t(formSize >> 16), uint8_t(formSize >> 8),
                           uint8_t(formSize)};
    std::memcpy(aiffBytes.data() + 4, be, 4);
    writeFile(aiff, aiffBytes);
    expectReadLikeSox(aiff, 1, 1, 22050.0, sfInt8, 8, sfBigEndian);
}

// Sample bytes for frameCount frames of a new file: any bit pattern is a
// valid integer sample; float samples are exact multiples of 1/64 so that
// sox's decoding returns them unchanged.
std::vector<uint8_t> sampleBytes(int sampleFormat, int byteOrder, int channels, uint32_t frameCount)
{
    const std::size_t sampleCount = std::size_t{frameCount} * channels;
    std::vector<uint8_t> bytes;
    // A fixed seed gives the same bytes on every run. It must not be zero, because the shifts and
    // xors below would then yield zero forever.
    uint32_t state = 2463534242u;
    for (std::size_t i = 0; i < sampleCount; ++i) {
        if (sampleFormat == sfFloat32) {
            // The remainder is made signed before subtracting, or it would wrap below 32. Values
            // run from -32/64 = -0.5 up to 31/64, then repeat.
            float value = static_cast<float>(static_cast<int>(i % 64) - 32) / 64.0f;
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            // For -0.5, whose bits are BF000000, big-endian order gives BF 00 00 00 and
            // little-endian 00 00 00 BF.
            for (int k = 0; k < 4; ++k)
                bytes.push_back(uint8_t(bits >> (byteOrder == sfBigEndian ? 24 - 8 * k : 8 * k)));
        } else {
            // Each byte takes one generator step and keeps its low 8 bits. The byte order plays no
            // part here, as the bytes stand for the file's contents as they are.
            for (int k = 0; k < Soundfile::bytesPerSample(sampleFormat); ++k) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                bytes.push_back(uint8_t(state));
            }
        }
    }
    return bytes;
}

// The fields up to frames tell our writer what to make; the last three are the exact texts soxi
// must report.
struct WriteCase
{
    const char* name;
    int formatIndex;
    int sampleFormat;
    int channels;
    double rate;
    uint32_t frames;
    const char* soxType;
    const char* soxEncoding;
    const char* soxBits;
};

// Some cases have an odd number of sample bytes: 1001 for the 8-bit mono files and 333 * 3 * 3 =
// 2997 for w24.aif. Our AIFF writer's files are reported as aifc even with integer samples.
const WriteCase WRITE_CASES[] = {
    {"w16.wav", 0, sfInt16, 2, 44100.0, 1000, "wav", "Signed Integer PCM", "16"},
    {"w8.wav", 0, sfUInt8, 1, 8000.0, 1001, "wav", "Unsigned Integer PCM", "8"},
    {"w24.wav", 0, sfInt24, 2, 48000.0, 777, "wav", "Signed Integer PCM", "24"},
    {"w32.wav", 0, sfInt32, 1, 96000.0, 500, "wav", "Signed Integer PCM", "32"},
    {"wf.wav", 0, sfFloat32, 2, 48000.0, 640, "wav", "Floating Point PCM", "32"},
    {"w8.aif", 1, sfInt8, 1, 8000.0, 1001, "aifc", "Signed Integer PCM", "8"},
    {"w16.aif", 1, sfInt16, 2, 44100.0, 1000, "aifc", "Signed Integer PCM", "16"},
    {"w24.aif", 1, sfInt24, 3, 22050.0, 333, "aifc", "Signed Integer PCM", "24"},
    {"w32.aif", 1, sfInt32, 1, 11025.0, 500, "aifc", "Signed Integer PCM", "32"},
    {"wf.aif", 1, sfFloat32, 2, 48000.0, 640, "aifc", "Floating Point PCM", "32"},
};

class SoundfileWriterPeerTest : public SoundfilePeerTest
{
protected:
    // Writes c through our writer the way the output stream does: header,
    // samples after it, then the size fields. Returns the samples written.
    std::vector<uint8_t> writeWithOurWriter(const WriteCase& c)
    {
        SoundfileTestFilePtr file;
        Soundfile soundfile =
            createSoundfile(path(c.name), c.formatIndex, c.rate, c.channels, c.sampleFormat, file);
        EXPECT_EQ(soundfile.state(), Soundfile::sReady);
        std::vector<uint8_t> samples =
            sampleBytes(c.sampleFormat, soundfile.byteOrder(), c.channels, c.frames);
        EXPECT_TRUE(file->seek(soundfile.dataStart()));
        EXPECT_EQ(file->write(samples.data(), samples.size()), samples.size());
        EXPECT_EQ(soundfile.extendFrameCount(*file, c.frames), IoError::NO_ERROR);
        // Closed before returning, because the callers hand the path to another process next.
        file->close();
        return samples;
    }
};

TEST_F(SoundfileWriterPeerTest, SoxReadsWhatWeWrite)
{
    for (const WriteCase& c : WRITE_CASES) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> samples = writeWithOurWriter(c);
        std::string file = path(c.name);
        EXPECT_EQ(soxi(file, "-t"), c.soxType);
        EXPECT_EQ(soxi(file, "-c"), std::to_string(c.channels));
        EXPECT_EQ(soxi(file, "-r"), std::to_string(static_cast<long>(c.rate)));
        EXPECT_EQ(soxi(file, "-s"), std::to_string(c.frames));
        EXPECT_EQ(soxi(file, "-b"), c.soxBits);
        EXPECT_EQ(soxi(file, "-e"), c.soxEncoding);
        // The byte order is derived from the format index, not from what our sound file reported
        // when the samples were made.
        EXPECT_EQ(soxRawSamples(file, c.formatIndex == 0 ? sfLittleEndian : sfBigEndian), samples);
    }
}

TEST_F(SoundfileWriterPeerTest, PythonWaveReadsOurPcmWaveFiles)
{
    // One interpreter reads every file, one report line each.
    std::string files;
    std::string expected;
    for (const WriteCase& c : WRITE_CASES) {
        // Python's wave module reads PCM WAVE only, so AIFF and floating-point cases are left out.
        if (c.formatIndex != 0 || c.sampleFormat == sfFloat32)
            continue;
        std::vector<uint8_t> samples = writeWithOurWriter(c);
        files += " " + shellQuoted(path(c.name));
        // Mirrors the script's print, which separates values by one space: w16.wav starts with "2
        // 2 44100 1000 ", followed by 8000 hex digits for its 4000 bytes.
        expected += std::to_string(c.channels) + " " +
                    std::to_string(Soundfile::bytesPerSample(c.sampleFormat)) + " " +
                    std::to_string(static_cast<long>(c.rate)) + " " + std::to_string(c.frames) + " ";
        for (uint8_t b : samples) {
            // High half first and in lower case, as Python's hex() writes it: 165 becomes a5.
            const char* digits = "0123456789abcdef";
            expected += digits[b >> 4];
            expected += digits[b & 15];
        }
        expected += "\n";
    }
    // runOrFail trims the end of the report, so the last newline has to go here too.
    expected.pop_back();
    // The script sits inside shell single quotes, which keep its newlines and double quotes
    // intact, so it must not contain a single quote itself. The file names follow in the order in
    // which the expected lines were built.
    std::string report = runOrFail("/usr/bin/python3 -c 'import sys, wave\n"
                                   "for name in sys.argv[1:]:\n"
                                   "    with wave.open(name) as w:\n"
                                   "        n = w.getnframes()\n"
                                   "        print(w.getnchannels(), w.getsampwidth(), w.getframerate(), n, "
                                   "w.readframes(n).hex())'" +
                                   files);
    EXPECT_EQ(report, expected);
}

} // namespace
