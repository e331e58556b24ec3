/*
 * Finds out which known format a file has by letting the formats try to read its header. The file
 * name's extension only decides who tries first; the content decides the result, which ends up in
 * the sound file. checkReadsAs runs the same identification on a file on disk, into a temporary
 * record, and compares that with a given sound file.
 */
#include "DiskIO/SoundfileFormat.h"

#include "DiskIO/AiffcSoundfileFormat.h"
#include "DiskIO/File.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/UnknownSoundfileFormat.h"
#include "DiskIO/WaveSoundfileFormat.h"
#include "DiskIO/Win32File.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <cctype>

namespace {

// Must match the cases in formatForType: identify never tries a format whose index is not below
// this.
constexpr int FORMAT_COUNT = 2;

int upperCase(char c)
{
    // toupper is undefined for negative values other than EOF, and where char is signed the byte
    // 0xE9 would arrive as -23.
    return std::toupper(static_cast<unsigned char>(c));
}

} // namespace

SoundfileFormat::~SoundfileFormat() = default;

const SoundfileFormat& SoundfileFormat::formatForType(int index)
{
    switch (index) {
    case 0:
        return WaveSoundfileFormat::instance();
    case 1:
        return AiffcSoundfileFormat::instance();
    default:
        return UnknownSoundfileFormat::instance();
    }
}

bool SoundfileFormat::identify(File& file, Soundfile& soundfile)
{
    VL_ASSERT_MSG(file.isOpen() && file.position() == 0, "file.isOpen() && file.position() == 0");

    std::string extension = soundfile.path().nativeExtension();
    int first = -1;
    for (int i = 0; i < FORMAT_COUNT && first < 0; ++i) {
        if (extensionMatchesList(formatForType(i).extensions(), extension))
            first = i;
    }

    if (first >= 0) {
        if (formatForType(first).readHeader(file, soundfile))
            return true;
        // The failed attempt may have moved the position, and the next format has to start at the
        // beginning.
        file.seek(0);
    }
    for (int j = 0; j < FORMAT_COUNT; ++j) {
        if (j == first)
            continue;
        if (formatForType(j).readHeader(file, soundfile))
            return true;
        file.seek(0);
    }
    // Also replaces any format and header that a failed attempt may have left in the record.
    soundfile.setError(IoError::FORMAT_NOT_RECOGNISED);
    return false;
}

// Compares whole entries, ignoring case. For "wav,aif" and "AIF" the first entry differs at its
// first letter, entryStart moves to 4 and the second matches; "wa" matches nothing, as its length
// differs.
bool extensionMatchesList(const std::string& list, const std::string& extension)
{
    std::size_t entryStart = 0;
    while (entryStart < list.size()) {
        std::size_t entryEnd = list.find(',', entryStart);
        if (entryEnd == std::string::npos)
            entryEnd = list.size();
        std::size_t length = entryEnd - entryStart;
        if (length == extension.size()) {
            std::size_t k = 0;
            while (k < length && upperCase(list[entryStart + k]) == upperCase(extension[k]))
                ++k;
            if (k == length)
                return true;
        }
        if (entryEnd == list.size())
            break;
        entryStart = entryEnd + 1;
    }
    return false;
}

IoError::ErrorCode SoundfileFormat::checkReadsAs(const std::string& path, const Soundfile& soundfile)
{
    SmallObjectAllocator arena;
    File* reader = Win32File::create(arena);
    IoError::ErrorCode code = reader->open(path, true, false);
    if (code == IoError::NO_ERROR) {
        // Takes the sound file's own path, so its extension sets the order of trial even when the
        // file opened has another name. With no container the record is deleted at the end of this
        // block.
        Soundfile onDisk = Soundfile::createForReading(soundfile.path(), nullptr);
        identify(*reader, onDisk);
        // Formats can be compared by address because each is one shared instance.
        if (onDisk.state() != Soundfile::sReady || &onDisk.format() != &soundfile.format() ||
            onDisk.sampleRate() != soundfile.sampleRate() ||
            onDisk.channelCount() != soundfile.channelCount() ||
            onDisk.sampleFormat() != soundfile.sampleFormat() ||
            onDisk.byteOrder() != soundfile.byteOrder() || onDisk.frameSize() != soundfile.frameSize() ||
            onDisk.dataStart() != soundfile.dataStart() || onDisk.frameCount() != soundfile.frameCount())
            code = IoError::CANNOT_ACCESS_FILE;
    }
    if (reader->isOpen())
        reader->close();
    File::destroy(reader);
    return code;
}
