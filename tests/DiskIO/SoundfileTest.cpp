/*
 * Tests sound-file handles and their shared, counted representation, the format registry,
 * extension matching, identification by content, and ChunkCursor. A handle moves from loading or
 * pending creation to ready or to error, and the tests follow those moves through state(),
 * format() and header(). Formats are compared by address, because the registry answers repeated
 * requests for an index with the same object. The identification and cursor tests derive from
 * SoundfileFileTest and work on small real files in its scratch folder. Broken preconditions are
 * checked as assertion deaths, which run in a child process and leave the test's own objects
 * unchanged.
 */
#include "DiskIO/Soundfile.h"
#include "DiskIO/ChunkCursor.h"
#include "DiskIO/NullSoundfileHeader.h"
#include "DiskIO/SoundfileContainer.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfileRepresentation.h"
#include "DiskIO/WaveSoundfileHeader.h"

#include "SoundfileTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

PortableFilePath nativePath(const char* text)
{
    return PortableFilePath(text, PortableFilePath::NATIVE_PATH);
}

// Records the representations it is handed, and deletes them.
class RecordingContainer : public SoundfileContainer
{
public:
    ~RecordingContainer() override
    {
        // Deletion waits until the container itself goes, so a test can still read a
        // representation after its last handle was released.
        for (SoundfileRepresentation* r : destroyed_)
            delete r;
    }
    void destroy(SoundfileRepresentation* representation) override { destroyed_.push_back(representation); }

    std::vector<SoundfileRepresentation*> destroyed_;
};

TEST(SoundfileTest, BytesPerSampleOfEachCode)
{
    // The format code is itself the index: six entries serve codes 0 to 5, and the death checks
    // below take the values just outside, 6 and -1.
    const int expected[] = {1, 1, 2, 3, 4, 4};
    for (int code = sfUInt8; code <= sfFloat32; ++code)
        EXPECT_EQ(Soundfile::bytesPerSample(code), expected[code]) << code;
    EXPECT_DEATH(Soundfile::bytesPerSample(6), "Assertion failed: false");
    EXPECT_DEATH(Soundfile::bytesPerSample(-1), "Assertion failed: false");
}

TEST(SoundfileTest, CreationDerivesFrameSizeAndByteRate)
{
    Soundfile soundfile = Soundfile::createForCreation(
        nativePath("/a/take.wav"), nullptr, SoundfileFormat::formatForType(0), 44100.0, 2, sfInt24);
    EXPECT_EQ(soundfile.state(), Soundfile::sPendingCreation);
    EXPECT_EQ(&soundfile.format(), &SoundfileFormat::formatForType(0));
    // Two channels of 3 bytes make a 6-byte frame, and 44100 frames of 6 bytes make the 264600
    // bytes per second expected next.
    EXPECT_EQ(soundfile.frameSize(), 6);
    EXPECT_EQ(soundfile.bytesPerSecond(), 264600);
    EXPECT_EQ(soundfile.channelCount(), 2);
    EXPECT_EQ(soundfile.sampleFormat(), sfInt24);
    EXPECT_EQ(soundfile.significantBits(), 24);
    EXPECT_EQ(soundfile.frameCount(), 0u);
    EXPECT_EQ(soundfile.path(), nativePath("/a/take.wav"));

    // The unknown format cannot prepare a file.
    Soundfile unknown = Soundfile::createForCreation(nativePath("/a/take.xyz"), nullptr,
                                                     SoundfileFormat::formatForType(2), 44100.0, 2, sfInt16);
    // The handle is in error straight after creation, without passing through sPendingCreation.
    EXPECT_EQ(unknown.state(), Soundfile::sError);
    EXPECT_EQ(unknown.errorCode(), IoError::FORMAT_NOT_RECOGNISED);
}

TEST(SoundfileTest, RegistryAnswersEachIndex)
{
    struct Case
    {
        int index;
        const char* displayName;
        const char* extensions;
        const char* defaultExtension;
    };
    const Case cases[] = {
        {0, "Microsoft WAV", "wav", ".wav"},
        {1, "AIFF / AIFF-C", "aif,aiff,aifc", ".aif"},
        {2, "", "", ""},
        {-1, "", "", ""},
    };
    for (const Case& c : cases) {
        const SoundfileFormat& format = SoundfileFormat::formatForType(c.index);
        EXPECT_EQ(format.displayName(), c.displayName) << c.index;
        EXPECT_EQ(format.extensions(), c.extensions) << c.index;
        EXPECT_EQ(format.defaultExtension(), c.defaultExtension) << c.index;
    }
    // Indexes past the known formats share one object, so other tests can recognise the unknown
    // format by its address.
    EXPECT_EQ(&SoundfileFormat::formatForType(2), &SoundfileFormat::formatForType(7));
}

TEST(SoundfileTest, ExtensionMatchesListIgnoringCase)
{
    struct Case
    {
        const char* list;
        const char* extension;
        bool matches;
    };
    // A whole entry of the comma-separated list has to match: "ai" is only the start of an entry
    // and "aiffc" runs past one. An empty extension matches nothing, not even an empty list.
    const Case cases[] = {
        {"wav", "wav", true},
        {"wav", "WAV", true},
        {"wav", "wave", false},
        {"wav", "wa", false},
        {"aif,aiff,aifc", "AIFC", true},
        {"aif,aiff,aifc", "aiff", true},
        {"aif,aiff,aifc", "ai", false},
        {"aif,aiff,aifc", "aiffc", false},
        {"aif,aiff,aifc", "", false},
        {"", "", false},
        {"", "wav", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extensionMatchesList(c.list, c.extension), c.matches) << c.list << " / " << c.extension;
}

TEST(SoundfileTest, LastHandleHandsTheRepresentationToItsContainer)
{
    // Declared before the handles so that it is destroyed after them; a handle released at the end
    // of the scope still needs its container.
    RecordingContainer container;
    Soundfile first = Soundfile::createForReading(nativePath("/a/b.wav"), &container);
    SoundfileRepresentation* representation = first.representation();
    {
        Soundfile second = first;
        // A handle made from the raw pointer joins the existing count. If it started a count of
        // its own, the end of this block would hand over a representation that first still uses.
        Soundfile third(representation);
        third = second; // same representation: no change
        // Self-assignment must not give up the old representation before taking the new one, or a
        // sole handle would lose its own.
        third = third;
        EXPECT_EQ(third.representation(), representation);
    }
    EXPECT_TRUE(container.destroyed_.empty());

    Soundfile other = Soundfile::createForReading(nativePath("/a/c.wav"), &container);
    SoundfileRepresentation* otherRepresentation = other.representation();
    // The representation of c.wav drops to no handles and is handed over, while that of b.wav now
    // has two, first and other.
    other = first; // releases the only handle of the other sound file
    ASSERT_EQ(container.destroyed_.size(), 1u);
    EXPECT_EQ(container.destroyed_[0], otherRepresentation);

    // Only one of the two handles goes here, so nothing new is recorded until other is replaced as
    // well.
    first = Soundfile::null();
    EXPECT_EQ(container.destroyed_.size(), 1u);
    other = Soundfile();
    ASSERT_EQ(container.destroyed_.size(), 2u);
    EXPECT_EQ(container.destroyed_[1], representation);
    EXPECT_EQ(container.destroyed_[1]->path(), nativePath("/a/b.wav"));
    EXPECT_TRUE(other.isNull());
}

TEST(SoundfileTest, HandlesCountFromManyThreads)
{
    RecordingContainer container;
    {
        // The inner scope ends the last handle before the final count is checked.
        Soundfile soundfile = Soundfile::createForReading(nativePath("/a/b.wav"), &container);
        std::vector<std::thread> threads;
        // Each thread owns a captured copy and makes and drops two more handles per round, 4 x
        // 20000 x 2 = 160000 in all. A lost count would destroy the representation too early, more
        // than once or not at all.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([soundfile] {
                for (int i = 0; i < 20000; ++i) {
                    Soundfile copy = soundfile;
                    Soundfile another(copy.representation());
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        // The threads have ended and their copies are gone, but soundfile still holds the
        // representation.
        EXPECT_TRUE(container.destroyed_.empty());
    }
    EXPECT_EQ(container.destroyed_.size(), 1u);
}

TEST(SoundfileTest, ErrorAndRelocationResetTheFormat)
{
    Soundfile soundfile = Soundfile::createForCreation(
        nativePath("/a/b.aif"), nullptr, SoundfileFormat::formatForType(1), 48000.0, 1, sfInt16);
    // A canonical WAVE header has its size fields at offsets 4 and 40 and its data at 44, the
    // numbers used here. The call also replaces the AIFF format given at creation.
    soundfile.setFormatInfo(SoundfileFormat::formatForType(0), WaveSoundfileHeader(4, 40), 48000.0, 16,
                            sfLittleEndian, 10, 44, 1, sfInt16);
    EXPECT_NE(dynamic_cast<const WaveSoundfileHeader*>(&soundfile.header()), nullptr);
    soundfile.setReady();
    EXPECT_EQ(soundfile.state(), Soundfile::sReady);
    // Ready can be entered only from loading or pending creation, so a second call dies. It does
    // so in a child process, and the sound file here stays ready for the next steps.
    EXPECT_DEATH(soundfile.setReady(),
                 "Assertion failed: state_ == sLoading \\|\\| state_ == sPendingCreation");

    // An error drops what was known of the file: the format becomes the unknown one and the header
    // the null one.
    soundfile.setError(IoError::READ_ERROR);
    EXPECT_EQ(soundfile.state(), Soundfile::sError);
    EXPECT_EQ(soundfile.errorCode(), IoError::READ_ERROR);
    EXPECT_EQ(&soundfile.format(), &SoundfileFormat::formatForType(2));
    EXPECT_NE(dynamic_cast<const NullSoundfileHeader*>(&soundfile.header()), nullptr);

    // A new path clears the error and puts the sound file back to loading, with the format still
    // unknown until the file is identified.
    soundfile.resetForPath(nativePath("/c/d.wav"));
    EXPECT_EQ(soundfile.state(), Soundfile::sLoading);
    EXPECT_EQ(soundfile.errorCode(), IoError::NO_ERROR);
    EXPECT_EQ(soundfile.path(), nativePath("/c/d.wav"));
    EXPECT_EQ(&soundfile.format(), &SoundfileFormat::formatForType(2));
}

TEST(SoundfileTest, ExtendFrameCountRequiresGrowthAndAHeader)
{
    Soundfile reading = Soundfile::createForReading(nativePath("/a/b.wav"), nullptr);
    SmallObjectAllocator arena;
    // The file is not opened: the two asserting calls die on their checks, and the last has
    // nothing to write.
    SoundfileTestFilePtr file(Win32File::create(arena));
    EXPECT_DEATH(reading.extendFrameCount(*file, 1), "Assertion failed: allocated_");

    Soundfile creating = Soundfile::createForCreation(nativePath("/a/b.wav"), nullptr,
                                                      SoundfileFormat::formatForType(0), 48000.0, 1, sfInt16);
    // The count must grow strictly, so 0 is refused when the count is already 0.
    EXPECT_DEATH(creating.extendFrameCount(*file, 0), "Assertion failed: frameCount > frameCount_");
    // The null header has no fields to write, so the count simply grows.
    EXPECT_EQ(creating.extendFrameCount(*file, 5), IoError::NO_ERROR);
    EXPECT_EQ(creating.frameCount(), 5u);
}

TEST(SoundfileTest, WaitWhileLoadingEndsWithTheLoad)
{
    Soundfile soundfile = Soundfile::createForReading(nativePath("/a/b.wav"), nullptr);
    // True means that the time-out passed with the sound file still loading.
    EXPECT_TRUE(Soundfile::waitWhileLoading(soundfile, 20));

    // The lambda holds its own handle, mutable so that it can set the error. Both handles share
    // one representation, which is how the waiting thread sees the change.
    std::thread loader([soundfile]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        soundfile.setError(IoError::FILE_NOT_FOUND);
    });
    // Ends soon after the error arrives, long before the time-out.
    EXPECT_FALSE(Soundfile::waitWhileLoading(soundfile, 60000));
    loader.join();
    EXPECT_FALSE(Soundfile::waitWhileLoading(soundfile, 60000));
}

class SoundfileIdentificationTest : public SoundfileFileTest
{
};

TEST_F(SoundfileIdentificationTest, TriesTheFormatOfTheExtensionThenTheOther)
{
    struct Case
    {
        const char* name;
        bool wave;
        int formatIndex;
    };
    // The content decides and the name only sets which reader goes first: "x.aif" holds WAVE data
    // and is still found to be format 0.
    const Case cases[] = {
        {"take.WAV", true, 0}, {"take.wave", true, 0}, {"x.aif", true, 0},
        {"y.wav", false, 1},   {"y.AIFC", false, 1},   {"noextension", false, 1},
    };
    for (const Case& c : cases) {
        Soundfile soundfile = identifyBytes(c.wave ? minimalWaveFile() : minimalAiffFile(), c.name);
        EXPECT_TRUE(claimed_) << c.name;
        EXPECT_EQ(soundfile.state(), Soundfile::sReady) << c.name;
        EXPECT_EQ(&soundfile.format(), &SoundfileFormat::formatForType(c.formatIndex)) << c.name;
        // Both minimal files default to 4 frames: 16 data bytes at 4 per frame for WAVE, 8 at 2
        // for AIFF.
        EXPECT_EQ(soundfile.frameCount(), 4u) << c.name;
    }
}

TEST_F(SoundfileIdentificationTest, UnclaimedFilesAreNotRecognised)
{
    const std::vector<uint8_t> text(std::begin("Some notes, not sound.\n"),
                                    std::end("Some notes, not sound.\n"));
    // The outer id is one the readers know but the form type is not, so a reader that looked only
    // at the first four bytes would claim it. The size 12 is the type's 4 bytes plus an 8-byte
    // chunk header.
    ByteBuilder otherForm;
    otherForm.id("FORM").u32be(12).id("8SVX").id("VHDR").u32be(0);
    ByteBuilder otherRiff;
    otherRiff.id("RIFF").u32le(12).id("AVI ").id("LIST").u32le(0);
    // The last two inputs, an empty file and one of two bytes, end before a full id can be read.
    const std::vector<uint8_t> inputs[] = {text, otherForm.bytes(), otherRiff.bytes(), {}, {'R', 'I'}};
    for (const std::vector<uint8_t>& bytes : inputs) {
        Soundfile soundfile = identifyBytes(bytes, "notes.aif");
        EXPECT_FALSE(claimed_);
        EXPECT_EQ(soundfile.state(), Soundfile::sError);
        EXPECT_EQ(soundfile.errorCode(), IoError::FORMAT_NOT_RECOGNISED);
        EXPECT_EQ(&soundfile.format(), &SoundfileFormat::formatForType(2));
    }
}

TEST_F(SoundfileIdentificationTest, AClaimingFormatDecidesEvenOnError)
{
    // A WAVE file without a "data" chunk, named as AIFF: the AIFF reader
    // passes, the WAVE reader claims the file and reports it malformed.
    ByteBuilder b;
    // The size 28 is correct, 4 for "WAVE", 8 for the chunk header and 16 for its body, which
    // leaves the absent "data" chunk as the only defect.
    b.id("RIFF").u32le(28).id("WAVE");
    b.id("fmt ").u32le(16).u16le(1).u16le(2).u32le(44100).u32le(176400).u16le(4).u16le(16);
    Soundfile soundfile = identifyBytes(b.bytes(), "broken.aif");
    // Claimed means that a reader took the file as its own, not that it could be read.
    EXPECT_TRUE(claimed_);
    EXPECT_EQ(soundfile.state(), Soundfile::sError);
    EXPECT_EQ(soundfile.errorCode(), IoError::MALFORMED_FORMAT);
}

TEST_F(SoundfileIdentificationTest, RequiresAFileOpenAtTheStart)
{
    writeFile(path("a.wav"), minimalWaveFile());
    Soundfile soundfile = Soundfile::createForReading(nativePath(path("a.wav").c_str()), nullptr);
    SoundfileTestFilePtr file = openFile(path("a.wav"), true, false);
    // The file is valid and open, so the position alone makes identify refuse it.
    file->seek(4);
    EXPECT_DEATH(SoundfileFormat::identify(*file, soundfile),
                 "Assertion failed: file.isOpen\\(\\) && file.position\\(\\) == 0");
}

class ChunkCursorTest : public SoundfileFileTest
{
};

TEST_F(ChunkCursorTest, CountsTheBytesPresentInTheFile)
{
    writeFile(path("n.bin"), std::vector<uint8_t>(1000, 1));
    SoundfileTestFilePtr file = openFile(path("n.bin"), true, false);
    ChunkCursor cursor(*file);
    EXPECT_EQ(cursor.countBytesPresent(0, 1000), 1000u);
    EXPECT_EQ(cursor.countBytesPresent(0, 1001), 1000u);
    // The requested length is far beyond 32 bits, yet the answer is the 990 bytes between offset
    // 10 and the end at 1000.
    EXPECT_EQ(cursor.countBytesPresent(10, 0xFFFFFFFFull * 128), 990u);
    EXPECT_EQ(cursor.countBytesPresent(999, 5), 1u);
    EXPECT_EQ(cursor.countBytesPresent(1000, 5), 0u);
    // A start beyond the end gives 0 instead of wrapping below zero, and asking past the end does
    // not count as a failure.
    EXPECT_EQ(cursor.countBytesPresent(5000, 0), 0u);
    EXPECT_FALSE(cursor.failed());
}

} // namespace
