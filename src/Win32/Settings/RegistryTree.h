#pragma once

// The in-memory form of the settings file behind Win32Registry, its changes
// and its text form. Private to the registry; no locking of its own.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Orders key paths and value names by their bytes with ASCII letters folded to
// lower case, so that names differing only in case are the same entry and a
// key's descendants sort right after it.
struct RegistryNameLess
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

struct RegistryValue
{
    std::string name; // as first written
    int32_t kind = 0; // Win32Registry::ValueKind
    std::string data;
};

struct RegistryKey
{
    std::string path;          // below the root, as first written
    int64_t lastWriteTime = 0; // nanoseconds since 1970-01-01 UTC
    std::map<std::string, RegistryValue, RegistryNameLess> values;
};

// One change made through a registry object. The changes a process has not
// saved yet are replayed onto a fresh read of the file before it is replaced,
// which is how two processes writing the same file merge.
struct RegistryChange
{
    enum Type
    {
        createKey,
        setValue,
        deleteValue,
        deleteKeyTree
    };

    Type type = createKey;
    std::string path;
    std::string name;
    int32_t kind = 0;
    std::string data;
    int64_t time = 0;
};

// Splits a backslash-separated path into its components and joins them again
// with single backslashes: leading, trailing and doubled separators vanish.
std::string canonicalRegistryPath(std::string_view path);

// Bounds on what the store keeps. Names are bounded as the registry bounds
// them; depth is bounded far beyond the program's own few levels, because
// every key brings all its ancestors along: without a bound a path of
// thousands of components costs time and file size quadratic in its length.
constexpr std::size_t maximumKeyDepth = 32;
constexpr std::size_t maximumKeyNameLength = 255;
constexpr std::size_t maximumValueNameLength = 16383;

// Whether a canonical path is within maximumKeyDepth components of at most
// maximumKeyNameLength bytes each. The root ("") is.
bool isAcceptableKeyPath(std::string_view canonicalPath);
bool isAcceptableValueName(std::string_view name);

class RegistryTree
{
public:
    // A tree holding only the root key (path "").
    RegistryTree();

    // Null when the key does not exist. path must be canonical.
    const RegistryKey* findKey(std::string_view path) const;

    // The keys directly below path, in name order.
    std::vector<const RegistryKey*> subkeys(std::string_view path) const;

    // Applies a change. Returns false when it found nothing to act on (a
    // value or key to delete that is absent, or the root given to
    // deleteKeyTree); setValue creates its key when missing.
    bool apply(const RegistryChange& change);

    // The file text: a comment line, then for every key other than the root a
    // line "K", path, last-write time, followed by a line per value: "V",
    // path, name, type, data. Fields are separated by tabs; '%', control
    // bytes and DEL inside them are written as "%" and two hex digits.
    std::string toText() const;

    // Reads text written by toText (LF or CR LF line ends), also after a
    // text editor put a byte-order mark in front or indented lines with
    // blanks. A line that does not parse completely, or whose key path or
    // value name is beyond the bounds above, is skipped; everything else is
    // kept. skipped, when given, learns how many lines were skipped (blank
    // lines and comments, which begin with '#', are not counted) and the
    // number of the first, counted from 1.
    struct SkippedLines
    {
        std::size_t count = 0;
        std::size_t first = 0;
    };
    static RegistryTree fromText(std::string_view text, SkippedLines* skipped = nullptr);

private:
    RegistryKey& ensureKey(const std::string& path, int64_t time);

    std::map<std::string, RegistryKey, RegistryNameLess> keys_;
};
