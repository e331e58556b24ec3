#pragma once

#include "DiskIO/File.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/Win32File.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Foundation/TextConversion.h"
#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Builds the bytes of a sound-file header (or a whole file) by hand, field by
// field, so that tests state the layout they expect independently of the
// writers under test.
class ByteBuilder
{
public:
    ByteBuilder& id(const char* code) { return raw(code, 4); }
    ByteBuilder& u8(uint8_t v) { return raw(&v, 1); }
    ByteBuilder& u16be(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    ByteBuilder& u32be(uint32_t v) { return u16be(uint16_t(v >> 16)).u16be(uint16_t(v)); }
    ByteBuilder& u16le(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    ByteBuilder& u32le(uint32_t v) { return u16le(uint16_t(v)).u16le(uint16_t(v >> 16)); }
    ByteBuilder& ext80(double v)
    {
        uint8_t b[kExtended80Size];
        doubleToExtended80(v, b);
        return raw(b, sizeof b);
    }
    ByteBuilder& text(const char* s) { return raw(s, std::strlen(s)); }
    ByteBuilder& zeros(std::size_t n)
    {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    ByteBuilder& raw(const void* p, std::size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return *this;
    }
    ByteBuilder& append(const std::vector<uint8_t>& more) { return raw(more.data(), more.size()); }

    std::size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

inline uint32_t readBE32(const std::vector<uint8_t>& b, std::size_t at)
{
    return (uint32_t{b.at(at)} << 24) | (uint32_t{b.at(at + 1)} << 16) | (uint32_t{b.at(at + 2)} << 8) |
           b.at(at + 3);
}

inline uint32_t readLE32(const std::vector<uint8_t>& b, std::size_t at)
{
    return (uint32_t{b.at(at + 3)} << 24) | (uint32_t{b.at(at + 2)} << 16) | (uint32_t{b.at(at + 1)} << 8) |
           b.at(at);
}

// Closes and destroys a file at the end of a scope.
struct SoundfileTestFileDeleter
{
    void operator()(File* file) const
    {
        if (file->isOpen())
            file->close();
        File::destroy(file);
    }
};
using SoundfileTestFilePtr = std::unique_ptr<File, SoundfileTestFileDeleter>;

// Sound files in a fresh folder of the build tree, read and written through
// the real file class.
class SoundfileFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = testsupport::makeScratchFolder("soundfile");
        ASSERT_FALSE(folder_.empty());
    }

    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    static void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static std::vector<uint8_t> fileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    SoundfileTestFilePtr openFile(const std::string& path, bool forReading, bool create)
    {
        SoundfileTestFilePtr file(Win32File::create(arena_));
        EXPECT_EQ(file->open(path, forReading, create), IoError::NO_ERROR) << path;
        return file;
    }

    // Identifies the file as the I/O thread does and returns its sound file;
    // claimed_ receives identify's result.
    Soundfile identifyFile(const std::string& path)
    {
        Soundfile soundfile =
            Soundfile::createForReading(PortableFilePath(path, PortableFilePath::NATIVE_PATH), nullptr);
        SoundfileTestFilePtr file = openFile(path, true, false);
        claimed_ = file->isOpen() && SoundfileFormat::identify(*file, soundfile);
        return soundfile;
    }

    // Identifies bytes written to a file of the given name.
    Soundfile identifyBytes(const std::vector<uint8_t>& bytes, const std::string& name)
    {
        writeFile(path(name), bytes);
        return identifyFile(path(name));
    }

    // A new sound file created in format index formatIndex and its file with
    // the header written; the file stays open for writing.
    Soundfile createSoundfile(const std::string& path, int formatIndex, double sampleRate, int channelCount,
                              int sampleFormat, SoundfileTestFilePtr& file)
    {
        Soundfile soundfile = Soundfile::createForCreation(
            PortableFilePath(path, PortableFilePath::NATIVE_PATH), nullptr,
            SoundfileFormat::formatForType(formatIndex), sampleRate, channelCount, sampleFormat);
        file = openFile(path, false, true);
        soundfile.format().writeHeader(*file, soundfile);
        return soundfile;
    }

    SmallObjectAllocator arena_;
    std::string folder_;
    bool claimed_ = false;
};

// A canonical 16-bit stereo PCM WAVE file at 44100 Hz with frameCount frames
// of zeros.
inline std::vector<uint8_t> minimalWaveFile(uint32_t frameCount = 4)
{
    ByteBuilder b;
    b.id("RIFF").u32le(36 + frameCount * 4).id("WAVE");
    b.id("fmt ").u32le(16).u16le(1).u16le(2).u32le(44100).u32le(176400).u16le(4).u16le(16);
    b.id("data").u32le(frameCount * 4).zeros(frameCount * 4);
    return b.bytes();
}

// A plain 16-bit mono AIFF file at 22050 Hz with frameCount frames of zeros.
inline std::vector<uint8_t> minimalAiffFile(uint32_t frameCount = 4)
{
    ByteBuilder b;
    b.id("FORM").u32be(0).id("AIFF");
    b.id("COMM").u32be(18).u16be(1).u32be(frameCount).u16be(16).ext80(22050.0);
    b.id("SSND").u32be(8 + frameCount * 2).u32be(0).u32be(0).zeros(frameCount * 2);
    return b.bytes();
}

// One header a format reader must accept, with the fields it must report.
struct HeaderReadCase
{
    const char* what;
    std::vector<uint8_t> bytes;
    int channels;
    double rate;
    uint32_t frames;
    int sampleFormat;
    int bits;
    uint32_t dataStart;
};

inline void expectHeaderFields(const Soundfile& soundfile, const HeaderReadCase& c,
                               const SoundfileFormat& format, int byteOrder)
{
    ASSERT_EQ(soundfile.state(), Soundfile::sReady) << c.what << ": code " << soundfile.errorCode();
    EXPECT_EQ(&soundfile.format(), &format) << c.what;
    EXPECT_EQ(soundfile.channelCount(), c.channels) << c.what;
    EXPECT_EQ(soundfile.sampleRate(), c.rate) << c.what;
    EXPECT_EQ(soundfile.frameCount(), c.frames) << c.what;
    EXPECT_EQ(soundfile.sampleFormat(), c.sampleFormat) << c.what;
    EXPECT_EQ(soundfile.significantBits(), c.bits) << c.what;
    EXPECT_EQ(soundfile.dataStart(), c.dataStart) << c.what;
    EXPECT_EQ(soundfile.byteOrder(), byteOrder) << c.what;
}
