#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class XmlWriter;

// The text documents of the two earliest versions (first line ".vlh 0.5" or
// ".vlh 0.6") and their conversion: a 0.5 document is rewritten as a 0.6 one,
// and a 0.6 document becomes an XML document of version "0.9", which the
// upgrade chain then brings to the current version.
//
// These texts are outside input. A converter either produces a whole result
// or fails: broken punctuation, too many preset slots or values, lines,
// tokens or strings beyond the format's sizes, numbers that are not plain
// decimal text (no "nan", no "inf") and integers beyond 32 bits make the
// document malformed, and every size is checked before anything is
// allocated for it. Lines may end in LF or CR LF. Names, paths and notes are
// Windows-1252 text and are written as UTF-8.
//
// Thread: any; nothing is shared between calls.

// One value of the legacy class table: its name and kind (1 int, 2 unsigned,
// 3 enum, 4 double, 5 range of two floats, 6 quoted string, 7 bool, 8 eight
// bytes, 9 two longs, 10 trigger).
struct LegacyValueEntry
{
    std::string name;
    int32_t kind;
};

struct LegacyClass
{
    std::string name;
    std::vector<LegacyValueEntry> entries;
};

// The 76 classes of the legacy documents with the values each one writes,
// in the order of the text; both converters read through it.
std::span<const LegacyClass> legacyClassTable();
// The class of that exact name, or null.
const LegacyClass* findLegacyClass(std::string_view name);

// Limits of the format; anything beyond them is malformed.
constexpr std::size_t kLegacyHeaderLineLimit = 99;
constexpr std::size_t kLegacyDataLineLimit = 9999;
constexpr std::size_t kLegacyTokenLimit = 199;
constexpr std::size_t kLegacyStringLimit = 5000;
constexpr int32_t kLegacyPresetSlots = 20;
// Larger files are not read: documents of these versions were a few
// kilobytes, and the XML written for a text is several times its size.
constexpr std::uint64_t kLegacyFileSizeLimit = std::uint64_t{16} << 20;

// Text to text. On failure (also for a text larger than the file limit)
// output is empty.
bool convertDocumentText05To06(std::string_view input, std::string& output);
bool convertDocumentText06To09(std::string_view input, std::string& output);

// The file forms the document loader calls: read the input file, convert,
// write the output file (binary, LF line ends). False when a file cannot be
// read or written or the input is malformed; the output file may then hold
// anything, and the caller deletes it.
bool convertDocument05To06(const std::string& inputPath, const std::string& outputPath);
bool convertDocument06To09(const std::string& inputPath, const std::string& outputPath);

// A "midi-message-spec" element for a legacy status byte: "type" with
// "channel" (and "number" for control changes) for 0xB0, 0xC0, 0xD0, 0xE0
// and 0xF0; an element without attributes for any other status.
void writeLegacyMidiMessageSpec(XmlWriter& writer, int32_t status, int32_t channel, int32_t number);

// Windows-1252 bytes as UTF-8 (the five unassigned bytes become the C1
// control characters of the same value).
std::string windows1252ToUtf8(std::string_view text);
