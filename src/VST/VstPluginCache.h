#pragma once

#include "Portable/Foundation/PortableFilePath.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// What the plug-in scan learnt about each shared object on an earlier run,
// so that an unchanged file is decided without being read. The answers live
// in "vstplugins.cache" in the program's data folder, one line a file:
//
//     path|size|last-write time|1 or 0
//
// (size the low 32 bits of the file size, the time st_mtim in nanoseconds
// since the epoch, 1 for a plug-in), lines in byte-wise order of the paths,
// each ended by a line feed. No header and no version: the file is private
// to the program and a lost or damaged one only costs a slower start.
//
// GUI thread (the start-up scan); the functions that touch the file do I/O.

struct VstPluginCacheEntry
{
    std::string path;
    uint32_t size = 0;
    uint64_t lastWriteTime = 0;
    bool isPlugin = false;

    friend bool operator==(const VstPluginCacheEntry&, const VstPluginCacheEntry&) = default;
};

// Entries by path, ordered byte by byte (case-sensitive).
using VstPluginCache = std::map<std::string, VstPluginCacheEntry>;

// Where the file is read from: empty when the program's data folder does not
// exist (it is not created for reading).
PortableFilePath vstPluginCachePath();
// Where the file is written: the program's data folder, created as needed;
// empty when it cannot be had.
PortableFilePath vstPluginCachePathForWriting();

// Empties cache and fills it from the file; a missing, empty or unreadable
// file leaves it empty.
void readVstPluginCache(VstPluginCache& cache);
// Replaces the file with the entries, through a safe save. Entries whose
// path holds '|', a carriage return or a line feed are left out: they could
// not be read back as they are. Failures are silent (the next start reads
// the files again).
void writeVstPluginCache(const VstPluginCache& cache);

// What reading makes of the file's text: stored into cache (not emptied
// first) with storeVstPluginCacheEntry. A line is "path|size|time|flag"; a
// line whose numbers do not all convert is skipped, a line without '|' joins
// the next one. Reads nothing outside text.
void parseVstPluginCacheText(std::string_view text, VstPluginCache& cache);
// The file's text for the entries (those that can be read back).
std::string formatVstPluginCacheText(const VstPluginCache& cache);

// The entry stored under exactly this path when its size and time are these
// too (the flag is not compared); null otherwise. The entry belongs to cache.
const VstPluginCacheEntry* lookupVstPluginCacheEntry(const VstPluginCache& cache, const std::string& path,
                                                     uint32_t size, uint64_t lastWriteTime);
// Inserts the entry under its path unless the path is already present, in
// which case the cache is unchanged (the first one counts).
void storeVstPluginCacheEntry(VstPluginCache& cache, const VstPluginCacheEntry& entry);
