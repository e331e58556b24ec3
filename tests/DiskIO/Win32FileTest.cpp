#include "DiskIO/Win32File.h"
#include "DiskIO/PageAlignedMemory.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/Win32IoError.h"
#include "DiskIO/Win32UnbufferedFile.h"
#include "Support/ScratchFolder.h"

#include "Support/TestFifo.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Files in a fresh folder of the build tree, which lies on a real disk,
// unlike a temporary folder that may be in memory.
class ScratchFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = testsupport::makeScratchFolder("diskio");
        ASSERT_FALSE(folder_.empty());
    }

    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string path(const char* name) const { return folder_ + "/" + name; }

    static std::vector<char> patternBytes(std::size_t count)
    {
        std::vector<char> bytes(count);
        uint32_t state = 12345;
        for (char& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = static_cast<char>(state >> 24);
        }
        return bytes;
    }

    static void writeFile(const std::string& path, const std::vector<char>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::vector<char> fileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string folder_;
};

// Closes and destroys a Win32File at the end of a scope.
struct FileDeleter
{
    void operator()(Win32File* file) const
    {
        if (file->isOpen())
            file->close();
        File::destroy(file);
    }
};
using FilePtr = std::unique_ptr<Win32File, FileDeleter>;

class Win32FileTest : public ScratchFolderTest
{
protected:
    FilePtr newFile() { return FilePtr(Win32File::create(arena_)); }

    SmallObjectAllocator arena_;
};

TEST_F(Win32FileTest, WritesAndReadsAtItsOwnPosition)
{
    const std::vector<char> data = patternBytes(10000);
    FilePtr file = newFile();
    EXPECT_FALSE(file->isOpen());
    ASSERT_EQ(file->open(path("a.bin"), false, true), IoError::NO_ERROR);
    EXPECT_EQ(file->write(data.data(), data.size()), data.size());
    EXPECT_EQ(file->position(), 10000);
    ASSERT_TRUE(file->seek(100));
    EXPECT_EQ(file->write("WXYZ", 4), 4u);
    EXPECT_EQ(file->position(), 104);
    EXPECT_TRUE(file->close());
    EXPECT_FALSE(file->isOpen());

    std::vector<char> expected = data;
    std::memcpy(expected.data() + 100, "WXYZ", 4);
    EXPECT_EQ(fileBytes(path("a.bin")), expected);

    ASSERT_EQ(file->open(path("a.bin"), true, false), IoError::NO_ERROR);
    EXPECT_EQ(file->position(), 0);
    char head[4];
    EXPECT_EQ(file->read(head, 4), 4u);
    EXPECT_EQ(std::memcmp(head, data.data(), 4), 0);

    ASSERT_TRUE(file->skip(96));
    EXPECT_EQ(file->read(head, 4), 4u);
    EXPECT_EQ(std::memcmp(head, "WXYZ", 4), 0);
    EXPECT_FALSE(file->skip(-105));
    EXPECT_FALSE(file->seek(-1));
    EXPECT_EQ(file->position(), 104);
    ASSERT_TRUE(file->skip(-4));
    EXPECT_EQ(file->position(), 100);

    // At the end of the file the count falls short and the position follows
    // what was read.
    char tail[100];
    ASSERT_TRUE(file->seek(9990));
    EXPECT_EQ(file->read(tail, sizeof tail), 10u);
    EXPECT_EQ(std::memcmp(tail, data.data() + 9990, 10), 0);
    EXPECT_EQ(file->position(), 10000);
    EXPECT_EQ(file->read(tail, sizeof tail), 0u);
    EXPECT_EQ(file->write("x", 1), 0u); // opened for reading
    EXPECT_TRUE(file->close());

    EXPECT_EQ(file->read(tail, 1), 0u);
    EXPECT_FALSE(file->seek(0));
    EXPECT_FALSE(file->skip(0));
}

TEST_F(Win32FileTest, CreatingReplacesTheFileAndOpeningForWritingKeepsIt)
{
    writeFile(path("a.bin"), patternBytes(5000));
    FilePtr file = newFile();
    ASSERT_EQ(file->open(path("a.bin"), false, false), IoError::NO_ERROR);
    EXPECT_EQ(file->write("abc", 3), 3u);
    file->close();
    EXPECT_EQ(std::filesystem::file_size(path("a.bin")), 5000u);

    ASSERT_EQ(file->open(path("a.bin"), false, true), IoError::NO_ERROR);
    file->close();
    EXPECT_EQ(std::filesystem::file_size(path("a.bin")), 0u);
}

TEST_F(Win32FileTest, FailedOpensGiveTheirCodesAndLeaveTheFileClosed)
{
    writeFile(path("plain"), patternBytes(10));
    std::filesystem::create_directory(path("folder"));
    const struct
    {
        const char* name;
        bool forReading;
        bool create;
        IoError::ErrorCode code;
    } cases[] = {
        {"missing.wav", true, false, IoError::FILE_NOT_FOUND},
        {"missing.wav", false, false, IoError::FILE_NOT_FOUND},
        {"no-folder/new.wav", false, true, IoError::FILE_NOT_FOUND},
        {"plain/inside.wav", true, false, IoError::FILE_NOT_FOUND},
        {"folder", true, false, IoError::OTHER_SYSTEM_ERROR},
        {"folder", false, true, IoError::OTHER_SYSTEM_ERROR},
    };
    for (const auto& c : cases) {
        FilePtr file = newFile();
        EXPECT_EQ(file->open(path(c.name), c.forReading, c.create), c.code) << c.name;
        EXPECT_FALSE(file->isOpen()) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(path("missing.wav")));
}

// A document may name anything: a FIFO there would block the I/O thread for
// ever waiting for a peer. Every open of something that is not a regular file
// fails at once, whichever way it is opened.
TEST_F(Win32FileTest, NonRegularFilesFailAtOnceWithoutWaiting)
{
    testsupport::TestFifo fifo(path("named-pipe.wav"));
    ASSERT_TRUE(fifo.made());
    for (const std::string& name : {fifo.path(), std::string("/dev/null")}) {
        const struct
        {
            bool forReading;
            bool create;
        } modes[] = {{true, false}, {false, false}, {true, true}, {false, true}};
        for (const auto& mode : modes) {
            SCOPED_TRACE(name + (mode.forReading ? " reading" : " writing") +
                         (mode.create ? " created" : ""));
            FilePtr file = newFile();
            IoError::ErrorCode code = IoError::NO_ERROR;
            EXPECT_TRUE(
                fifo.returnsWithoutAPeer([&] { code = file->open(name, mode.forReading, mode.create); }));
            EXPECT_EQ(code, IoError::OTHER_SYSTEM_ERROR);
            EXPECT_FALSE(file->isOpen());
        }
        for (auto buffering :
             {Win32UnbufferedFile::UNBUFFERED_WHERE_POSSIBLE, Win32UnbufferedFile::ALWAYS_BUFFERED}) {
            SCOPED_TRACE(name + " unbuffered " + std::to_string(buffering));
            Win32UnbufferedFile file(buffering);
            IoError::ErrorCode code = IoError::NO_ERROR;
            EXPECT_TRUE(fifo.returnsWithoutAPeer([&] { code = file.openForReading(name); }));
            EXPECT_EQ(code, IoError::OTHER_SYSTEM_ERROR);
            EXPECT_FALSE(file.isOpen());
        }
    }
    struct stat status = {};
    ASSERT_EQ(::stat(fifo.path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));

    // A regular file still opens and reads as before.
    writeFile(path("plain.raw"), patternBytes(100));
    FilePtr file = newFile();
    ASSERT_EQ(file->open(path("plain.raw"), true, false), IoError::NO_ERROR);
    char bytes[100];
    EXPECT_EQ(file->read(bytes, sizeof bytes), sizeof bytes);
}

TEST_F(Win32FileTest, AWriterHoldsTheFileAloneAndReadersShareIt)
{
    const std::vector<char> data = patternBytes(4096);
    writeFile(path("a.bin"), data);

    FilePtr writer = newFile();
    ASSERT_EQ(writer->open(path("a.bin"), false, false), IoError::NO_ERROR);
    FilePtr other = newFile();
    EXPECT_EQ(other->open(path("a.bin"), true, false), IoError::CANNOT_ACCESS_FILE);
    EXPECT_EQ(other->open(path("a.bin"), false, false), IoError::CANNOT_ACCESS_FILE);
    Win32UnbufferedFile stream;
    EXPECT_EQ(stream.openForReading(path("a.bin")), IoError::CANNOT_ACCESS_FILE);
    writer->close();

    FilePtr reader = newFile();
    ASSERT_EQ(reader->open(path("a.bin"), true, false), IoError::NO_ERROR);
    ASSERT_EQ(other->open(path("a.bin"), true, false), IoError::NO_ERROR);
    ASSERT_EQ(stream.openForReading(path("a.bin")), IoError::NO_ERROR);
    // A writer that would replace the file is refused before it empties it.
    EXPECT_EQ(writer->open(path("a.bin"), false, true), IoError::CANNOT_ACCESS_FILE);
    EXPECT_EQ(fileBytes(path("a.bin")), data);
}

TEST_F(Win32FileTest, DestroyingAnOpenFileIsAProgrammingError)
{
    Win32File* file = Win32File::create(arena_);
    ASSERT_EQ(file->open(path("a.bin"), false, true), IoError::NO_ERROR);
    EXPECT_DEATH(File::destroy(file), "Assertion failed: hFile_ == INVALID_HANDLE_VALUE");
    file->close();
    File::destroy(file);
}

TEST(Win32IoErrorTest, SystemErrorsMapToTheEngineCodes)
{
    const struct
    {
        int systemError;
        IoError::ErrorCode code;
    } cases[] = {
        {ENOENT, IoError::FILE_NOT_FOUND},     {ENOTDIR, IoError::FILE_NOT_FOUND},
        {EACCES, IoError::CANNOT_ACCESS_FILE}, {EPERM, IoError::CANNOT_ACCESS_FILE},
        {EROFS, IoError::CANNOT_ACCESS_FILE},  {ETXTBSY, IoError::CANNOT_ACCESS_FILE},
        {EBUSY, IoError::CANNOT_ACCESS_FILE},  {EEXIST, IoError::FILE_ALREADY_EXISTS},
        {EISDIR, IoError::OTHER_SYSTEM_ERROR}, {ENOSPC, IoError::OTHER_SYSTEM_ERROR},
        {EIO, IoError::OTHER_SYSTEM_ERROR},    {EMFILE, IoError::OTHER_SYSTEM_ERROR},
        {0, IoError::OTHER_SYSTEM_ERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ioErrorFromSystemError(c.systemError), c.code) << c.systemError;
}

using Win32UnbufferedFileTest = ScratchFolderTest;

// Page-aligned memory released at the end of a scope.
struct PageBlock
{
    explicit PageBlock(std::size_t size)
        : size_(size), data_(static_cast<char*>(allocatePageAlignedMemory(size)))
    {
    }
    ~PageBlock() { freePageAlignedMemory(data_, size_); }
    std::size_t size_;
    char* data_;
};

TEST_F(Win32UnbufferedFileTest, ReadsTheSameBytesWithAndWithoutThePageCache)
{
    const std::vector<char> data = patternBytes(3 * 4096 + 1000);
    writeFile(path("a.raw"), data);

    struct statfs fileSystem = {};
    ASSERT_EQ(::statfs(folder_.c_str(), &fileSystem), 0);
    const bool onExt4 = fileSystem.f_type == 0xEF53;

    for (auto buffering :
         {Win32UnbufferedFile::UNBUFFERED_WHERE_POSSIBLE, Win32UnbufferedFile::ALWAYS_BUFFERED}) {
        SCOPED_TRACE(buffering);
        Win32UnbufferedFile file(buffering);
        ASSERT_EQ(file.openForReading(path("a.raw")), IoError::NO_ERROR);
        if (buffering == Win32UnbufferedFile::ALWAYS_BUFFERED) {
            EXPECT_FALSE(file.isUnbuffered());
        } else if (onExt4) {
            EXPECT_TRUE(file.isUnbuffered());
        }

        PageBlock block(5 * 4096);
        std::memset(block.data_, 0, block.size_);
        EXPECT_EQ(file.readAt(0, block.data_, block.size_), static_cast<int64_t>(data.size()));
        EXPECT_EQ(std::memcmp(block.data_, data.data(), data.size()), 0);

        EXPECT_EQ(file.readAt(8192, block.data_, 8192), 4096 + 1000);
        EXPECT_EQ(std::memcmp(block.data_, data.data() + 8192, 4096 + 1000), 0);
        EXPECT_EQ(file.readAt(4096, block.data_, 4096), 4096);
        EXPECT_EQ(std::memcmp(block.data_, data.data() + 4096, 4096), 0);
        EXPECT_EQ(file.readAt(16384, block.data_, 4096), 0);

        file.close();
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.readAt(0, block.data_, 4096), -1);
    }
}

TEST_F(Win32UnbufferedFileTest, FailedOpensGiveTheirCodes)
{
    writeFile(path("plain"), patternBytes(10));
    Win32UnbufferedFile file;
    EXPECT_EQ(file.openForReading(path("missing.raw")), IoError::FILE_NOT_FOUND);
    EXPECT_EQ(file.openForReading(path("plain/inside.raw")), IoError::FILE_NOT_FOUND);
    EXPECT_EQ(file.openForReading(folder_), IoError::OTHER_SYSTEM_ERROR);
    EXPECT_FALSE(file.isOpen());
}

} // namespace
