/*
 * Turns the cache map into lines of text and back, and loads or replaces the file that holds them.
 * Loading reads the whole file and lets the parser store each good line; saving formats the whole
 * map first and then swaps the file in through a temporary one. A lookup succeeds only when path,
 * size and time all agree, so a changed file misses. Storing does not overwrite, so a new answer
 * for a known path needs a map without that path.
 */
#include "VST/VstPluginCache.h"

#include "Portable/Foundation/SafeSave.h"
#include "Win32/Win32FileSystem.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

constexpr const char* cacheFileName = "vstplugins.cache";

PortableFilePath cacheFileIn(PortableFilePath folder)
{
    // Callers take an empty path to mean that there is no folder and stop, so no file name may be
    // added to it.
    if (folder.isEmpty())
        return folder;
    folder.setFileName(cacheFileName);
    return folder;
}

// A decimal number as a scanner's %d or %lld takes it: leading white space,
// an optional sign, at least one digit. The value is kept as the bit pattern
// of its low 64 bits; a number that does not fit in 64 bits does not
// convert. Advances position past the number.
std::optional<uint64_t> parseNumber(std::string_view text, std::size_t& position)
{
    std::size_t at = position;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\v' || text[at] == '\f' ||
                                text[at] == '\r' || text[at] == '\n'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    uint64_t value = 0;
    // For an unsigned value from_chars takes neither white space nor a sign, which is why both
    // were consumed above. It fails without a digit or above 64 bits, and position then stays
    // where it was.
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    position = static_cast<std::size_t>(end - text.data());
    // Negation in two's complement: "-1" gives value 1 and returns 0xFFFFFFFFFFFFFFFF.
    return negative ? ~value + 1 : value;
}

bool expectBar(std::string_view text, std::size_t& position)
{
    if (position >= text.size() || text[position] != '|')
        return false;
    ++position;
    return true;
}

// The numbers after a path's '|': size, time and flag, or nothing when any
// of them does not convert.
std::optional<VstPluginCacheEntry> parseNumbers(std::string_view text, std::size_t position)
{
    const std::optional<uint64_t> size = parseNumber(text, position);
    if (!size || !expectBar(text, position))
        return std::nullopt;
    const std::optional<uint64_t> time = parseNumber(text, position);
    if (!time || !expectBar(text, position))
        return std::nullopt;
    const std::optional<uint64_t> flag = parseNumber(text, position);
    if (!flag)
        return std::nullopt;
    VstPluginCacheEntry entry;
    // Only the low 32 bits are kept, so 4294967297 becomes 1.
    entry.size = static_cast<uint32_t>(*size);
    entry.lastWriteTime = *time;
    entry.isPlugin = static_cast<int32_t>(static_cast<uint32_t>(*flag)) == 1;
    return entry;
}

bool canBeCached(const std::string& path)
{
    return path.find_first_of("|\r\n") == std::string::npos;
}

} // namespace

PortableFilePath vstPluginCachePath()
{
    return cacheFileIn(programApplicationDataFolder(false));
}

PortableFilePath vstPluginCachePathForWriting()
{
    return cacheFileIn(programApplicationDataFolder(true));
}

void parseVstPluginCacheText(std::string_view text, VstPluginCache& cache)
{
    std::size_t start = 0;
    while (start < text.size()) {
        // For "/p/a.so|100|5|1" and a line feed, bar is 7, the numbers start at 8, the line feed
        // is at 15 and the next line starts at 16.
        const std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos)
            return;
        if (std::optional<VstPluginCacheEntry> entry = parseNumbers(text, bar + 1)) {
            entry->path.assign(text.substr(start, bar - start));
            storeVstPluginCacheEntry(cache, *entry);
        }
        // The search starts after the bar, not where the numbers ended, so text behind the flag is
        // ignored. A last line without a line feed has already been stored when this returns.
        std::size_t next = text.find('\n', bar + 1);
        if (next == std::string_view::npos)
            return;
        // Without this, blank lines would become part of the next path.
        while (next < text.size() && (text[next] == '\n' || text[next] == '\r'))
            ++next;
        start = next;
    }
}

std::string formatVstPluginCacheText(const VstPluginCache& cache)
{
    std::string text;
    for (const auto& [path, entry] : cache) {
        if (!canBeCached(path))
            continue;
        // The longest result is 35 characters and a terminating zero: 10 digits of size, 20 of
        // time, one flag, three bars and the line feed.
        char numbers[64];
        const int length =
            std::snprintf(numbers, sizeof numbers, "|%u|%llu|%d\n", entry.size,
                          static_cast<unsigned long long>(entry.lastWriteTime), entry.isPlugin ? 1 : 0);
        text += path;
        text.append(numbers, static_cast<std::size_t>(length));
    }
    return text;
}

void readVstPluginCache(VstPluginCache& cache)
{
    cache.clear();
    const PortableFilePath path = vstPluginCachePath();
    if (path.isEmpty())
        return;
    std::ifstream in(path.toNativePath(), std::ios::binary);
    if (!in)
        return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    parseVstPluginCacheText(text, cache);
}

void writeVstPluginCache(const VstPluginCache& cache)
{
    const PortableFilePath path = vstPluginCachePathForWriting();
    if (path.isEmpty())
        return;
    const std::string text = formatVstPluginCacheText(cache);
    SafeSave save;
    const PortableFilePath temporary = save.begin(path);
    if (temporary.isEmpty())
        return;
    {
        std::ofstream out(temporary.toNativePath(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Pushes buffered text out now, so that a full disk shows in the test below; an error
        // first met when the stream closes would go unnoticed and a cut-short file would be
        // committed.
        out.flush();
        if (!out)
            return; // the save's destructor removes the temporary file
    }
    save.commit();
}

const VstPluginCacheEntry* lookupVstPluginCacheEntry(const VstPluginCache& cache, const std::string& path,
                                                     uint32_t size, uint64_t lastWriteTime)
{
    const auto found = cache.find(path);
    if (found == cache.end() || found->second.size != size || found->second.lastWriteTime != lastWriteTime)
        return nullptr;
    // Points into a map node, so later stores leave it valid; clearing the map does not.
    return &found->second;
}

void storeVstPluginCacheEntry(VstPluginCache& cache, const VstPluginCacheEntry& entry)
{
    cache.try_emplace(entry.path, entry);
}
