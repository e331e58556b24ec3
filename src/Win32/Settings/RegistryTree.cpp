/*
 * Keeps settings keys in one flat sorted map from full path to key, changes them, and converts
 * them to and from text. The hierarchy lies only in the paths and their order: subkeys and
 * deleteKeyTree scan the run of entries that begin with a key's path and a backslash. Changes go
 * through apply, whose ensureKey makes missing ancestors, and fromText feeds parsed lines through
 * the same code. The text writers and parsers come in pairs and must change together. Paths given
 * to the tree must already be canonical, since it does not normalize them.
 */
#include "Win32/Settings/RegistryTree.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>

namespace {

constexpr char separator = '\\';

// Folds ASCII letters only, whatever the locale, so the order of names is the same on every
// system.
unsigned char foldCase(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool startsWithFolded(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (foldCase(static_cast<unsigned char>(text[i])) != foldCase(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// --- text form -------------------------------------------------------------

constexpr std::string_view headerLine =
    "# Velmora settings. K: key, last-write time (ns). V: key, value name, type, data.\n";

constexpr char hexDigits[] = "0123456789abcdef";

// Tab and line feed separate fields and lines, so they must not appear raw, and a plain '%' would
// be read as the start of an escape. Bytes from 0x80 up pass unchanged.
bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '%';
}

void appendEscaped(std::string& out, std::string_view text)
{
    // Runs of plain bytes are appended whole: values may be megabytes long.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (needsEscape(c)) {
            // start marks the first byte not yet copied, so the run before the escaped byte goes
            // out here: "a%b" is written as "a", "%25", "b".
            out.append(text.substr(start, i - start));
            out += '%';
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 0x0F];
            start = i + 1;
        }
    }
    out.append(text.substr(start));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Returns false on a cut-off or non-hex escape and then leaves out partly filled, so callers must
// drop it.
bool unescape(std::string_view field, std::string& out)
{
    out.clear();
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Both digits must lie inside the field: for "%4" i + 2 equals the size, 2, and the escape
        // is refused.
        if (i + 2 >= field.size())
            return false;
        int high = hexValue(field[i + 1]);
        int low = hexValue(field[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

void appendHex(std::string& out, std::string_view bytes)
{
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        out += hexDigits[c >> 4];
        out += hexDigits[c & 0x0F];
    }
}

// An odd length is refused before out is touched, but a bad digit found later leaves it partly
// filled. An empty field gives empty data.
bool fromHex(std::string_view field, std::string& out)
{
    if (field.size() % 2 != 0)
        return false;
    out.clear();
    out.reserve(field.size() / 2);
    for (size_t i = 0; i < field.size(); i += 2) {
        int high = hexValue(field[i]);
        int low = hexValue(field[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
    }
    return true;
}

// Accepts a field only when all of it is one number that fits T: from_chars reports overflow, as
// for 4294967296 in a uint32_t, and ptr stops short of end on trailing text such as "12x".
template <typename T>
bool parseDecimal(std::string_view field, T& value)
{
    if (field.empty())
        return false;
    const char* end = field.data() + field.size();
    auto [ptr, error] = std::from_chars(field.data(), end, value);
    return error == std::errc() && ptr == end;
}

template <typename T>
void appendDecimal(std::string& out, T value)
{
    // The longest value written, the lowest int64_t, takes 20 characters, so to_chars has room
    // enough and its error can be ignored.
    char buffer[24];
    auto [ptr, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, ptr);
}

// Needs at least 4 bytes; appendValueData checks the size first. The cast to unsigned char keeps a
// byte such as 0xFF from being sign-extended over the higher ones. 2C 01 00 00 gives 300 on any
// host.
uint32_t littleEndianWord(std::string_view data)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return value;
}

std::string littleEndianBytes(uint32_t value)
{
    std::string data(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return data;
}

// Text without its closing NUL must not take the "sz" form, because parseValueData adds a NUL and
// the data would come back one byte longer. It is written as hex1 or hex2 instead.
bool isTerminatedText(const RegistryValue& value)
{
    return (value.kind == 1 || value.kind == 2) && !value.data.empty() && value.data.back() == '\0';
}

// Type names and data forms: strings ending in NUL as escaped text without the
// NUL ("sz", "expand_sz"), 4-byte integers in decimal ("dword"), binary data in
// hex ("binary"), anything else in hex under "hex" and its kind ("hex0").
void appendValueData(std::string& out, const RegistryValue& value)
{
    std::string_view data = value.data;
    if (isTerminatedText(value)) {
        out += value.kind == 1 ? "sz\t" : "expand_sz\t";
        // Only the last NUL is dropped; earlier ones are control bytes and survive as "%00".
        appendEscaped(out, data.substr(0, data.size() - 1));
    } else if (value.kind == 3 && data.size() == 4) {
        // An integer value of another size goes to the last branch as hex3, which keeps its bytes
        // exactly.
        out += "dword\t";
        appendDecimal(out, littleEndianWord(data));
    } else if (value.kind == 4) {
        out += "binary\t";
        appendHex(out, data);
    } else {
        out += "hex";
        appendDecimal(out, value.kind);
        out += '\t';
        appendHex(out, data);
    }
}

// Undoes appendValueData. kind and data count only when it returns true, since kind may be set
// before the digits are checked.
bool parseValueData(std::string_view type, std::string_view field, int32_t& kind, std::string& data)
{
    if (type == "sz" || type == "expand_sz") {
        if (!unescape(field, data))
            return false;
        data += '\0';
        kind = type == "sz" ? 1 : 2;
        return true;
    }
    if (type == "dword") {
        uint32_t word = 0;
        if (!parseDecimal(field, word))
            return false;
        data = littleEndianBytes(word);
        kind = 3;
        return true;
    }
    if (type == "binary") {
        kind = 4;
        return fromHex(field, data);
    }
    if (type.size() == 4 && type.substr(0, 3) == "hex" && type[3] >= '0' && type[3] <= '4') {
        kind = type[3] - '0';
        return fromHex(field, data);
    }
    return false;
}

// The most fields a line of the file has (a value line).
constexpr std::size_t maximumFields = 5;

// A line's tab-separated fields, at most one more than any line of the file
// has: the last then holds the rest of the line, and the count alone rejects
// it. A line of millions of tabs costs nothing to refuse.
struct LineFields
{
    std::array<std::string_view, maximumFields + 1> field;
    std::size_t count = 0;
};

LineFields splitFields(std::string_view line)
{
    LineFields fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos || fields.count == maximumFields) {
            fields.field[fields.count++] = line.substr(start);
            return fields;
        }
        fields.field[fields.count++] = line.substr(start, tab - start);
        start = tab + 1;
    }
}

// A path from the file must already be canonical: a file with empty
// components was not written by us and is not trusted.
bool parsePath(std::string_view field, std::string& path)
{
    // The bounds are checked first, so canonicalRegistryPath copies only a path of limited length.
    // Comparing its result with the input then refuses leading, trailing and doubled backslashes.
    return unescape(field, path) && isAcceptableKeyPath(path) && canonicalRegistryPath(path) == path;
}

} // namespace

// Bytes compare as unsigned, so those from 0x80 up sort after ASCII. When one name begins the
// other, the shorter comes first, which puts a parent ahead of its subkeys in the map and in the
// file.
bool RegistryNameLess::operator()(std::string_view a, std::string_view b) const
{
    size_t count = std::min(a.size(), b.size());
    for (size_t i = 0; i < count; ++i) {
        unsigned char x = foldCase(static_cast<unsigned char>(a[i]));
        unsigned char y = foldCase(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::string canonicalRegistryPath(std::string_view path)
{
    std::string result;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(separator, start);
        if (end == std::string_view::npos)
            end = path.size();
        // An empty component adds nothing, so "\A\\B\" becomes "A\B" and a lone "\" becomes the
        // root path.
        if (end > start) {
            if (!result.empty())
                result += separator;
            result.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

bool isAcceptableKeyPath(std::string_view canonicalPath)
{
    if (canonicalPath.empty())
        return true;
    std::size_t depth = 0;
    std::size_t start = 0;
    for (;;) {
        // Counting before looking at the component stops a path of thousands of components at the
        // 33rd.
        if (++depth > maximumKeyDepth)
            return false;
        std::size_t end = canonicalPath.find(separator, start);
        if (end == std::string_view::npos)
            return canonicalPath.size() - start <= maximumKeyNameLength;
        if (end - start > maximumKeyNameLength)
            return false;
        start = end + 1;
    }
}

bool isAcceptableValueName(std::string_view name)
{
    return name.size() <= maximumValueNameLength;
}

RegistryTree::RegistryTree()
{
    // The root stays for the life of the tree, because apply refuses to delete the empty path;
    // ensureKey relies on finding it at once.
    keys_[std::string()] = RegistryKey();
}

const RegistryKey* RegistryTree::findKey(std::string_view path) const
{
    auto it = keys_.find(path);
    return it == keys_.end() ? nullptr : &it->second;
}

std::vector<const RegistryKey*> RegistryTree::subkeys(std::string_view path) const
{
    std::vector<const RegistryKey*> result;
    std::string prefix(path);
    if (!prefix.empty())
        prefix += separator;
    // For "Audio" the scan starts at "Audio\" and stops at the first path without that prefix. For
    // the root the prefix is empty and the whole map is walked.
    for (auto it = keys_.lower_bound(prefix); it != keys_.end(); ++it) {
        const std::string& candidate = it->first;
        if (!startsWithFolded(candidate, prefix))
            break;
        // Another backslash after the prefix means a deeper descendant. The size test keeps the
        // root from being listed as its own child.
        if (candidate.size() > prefix.size() && candidate.find(separator, prefix.size()) == std::string::npos)
            result.push_back(&it->second);
    }
    return result;
}

// Existing keys, ancestors included, keep their times; only keys created here get the given one.
RegistryKey& RegistryTree::ensureKey(const std::string& path, int64_t time)
{
    auto found = keys_.find(path);
    if (found != keys_.end())
        return found->second;
    // Create the missing ancestors first, as the registry does.
    size_t end = 0;
    RegistryKey* key = nullptr;
    // For "A\B\C" the passes handle "A", "A\B" and "A\B\C". On the last one find returns npos, so
    // substr takes the whole path and the loop returns.
    for (;;) {
        end = path.find(separator, end);
        std::string prefix = path.substr(0, end);
        auto it = keys_.find(prefix);
        if (it == keys_.end()) {
            RegistryKey created;
            created.path = prefix;
            created.lastWriteTime = time;
            it = keys_.emplace(prefix, std::move(created)).first;
        }
        key = &it->second;
        if (end == std::string::npos)
            return *key;
        ++end;
    }
}

bool RegistryTree::apply(const RegistryChange& change)
{
    // The time comes from the change and not from a clock, so replaying a change stamps the key
    // with the same time again.
    switch (change.type) {
    case RegistryChange::createKey:
        ensureKey(change.path, change.time);
        return true;
    case RegistryChange::setValue: {
        RegistryKey& key = ensureKey(change.path, change.time);
        auto it = key.values.find(change.name);
        if (it == key.values.end())
            it = key.values.emplace(change.name, RegistryValue{change.name, 0, {}}).first;
        // An existing entry keeps the spelling its name was first written with; only kind and data
        // are replaced.
        it->second.kind = change.kind;
        it->second.data = change.data;
        key.lastWriteTime = change.time;
        return true;
    }
    case RegistryChange::deleteValue: {
        auto keyIt = keys_.find(change.path);
        if (keyIt == keys_.end())
            return false;
        if (keyIt->second.values.erase(change.name) == 0)
            return false;
        keyIt->second.lastWriteTime = change.time;
        return true;
    }
    case RegistryChange::deleteKeyTree: {
        if (change.path.empty())
            return false;
        auto first = keys_.find(change.path);
        if (first == keys_.end())
            return false;
        keys_.erase(first);
        // The subkeys follow the key only once every sibling whose name
        // continues the key's name with a byte below the separator ("Tree 2"
        // after "Tree") is passed: they begin at the prefix, not at the key.
        std::string prefix = change.path + separator;
        auto begin = keys_.lower_bound(prefix);
        auto end = begin;
        while (end != keys_.end() && startsWithFolded(end->first, prefix))
            ++end;
        keys_.erase(begin, end);
        return true;
    }
    }
    return false;
}

std::string RegistryTree::toText() const
{
    std::string out(headerLine);
    for (const auto& [path, key] : keys_) {
        // The root has no K line, so its time is not saved, but its values still appear on V lines
        // with an empty path.
        if (!path.empty()) {
            out += "K\t";
            appendEscaped(out, key.path);
            out += '\t';
            appendDecimal(out, key.lastWriteTime);
            out += '\n';
        }
        for (const auto& [name, value] : key.values) {
            out += "V\t";
            appendEscaped(out, key.path);
            out += '\t';
            appendEscaped(out, value.name);
            out += '\t';
            appendValueData(out, value);
            out += '\n';
        }
    }
    return out;
}

RegistryTree RegistryTree::fromText(std::string_view text, SkippedLines* skipped)
{
    RegistryTree tree;
    SkippedLines unread;
    std::size_t lineNumber = 0;
    // A byte-order mark that an editor put in front does not belong to the first line.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    size_t start = text.substr(0, byteOrderMark.size()) == byteOrderMark ? byteOrderMark.size() : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are passed over, so the number matches the line's
        // place in the file.
        ++lineNumber;
        // Dropping the CR loses no data, as toText writes a CR inside a field as "%0D".
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Indentation added by hand: every line begins with its one-letter
        // tag, so blanks before it never belong to a field.
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (line.empty() || line[0] == '#')
            continue;

        const LineFields split = splitFields(line);
        const auto& fields = split.field;
        RegistryChange change;
        if (fields[0] == "K" && split.count == 3 && parsePath(fields[1], change.path) &&
            !change.path.empty() && parseDecimal(fields[2], change.time)) {
            change.type = RegistryChange::createKey;
            RegistryKey& key = tree.ensureKey(change.path, change.time);
            // The key may already exist as an ancestor made for an earlier line, and ensureKey
            // leaves an existing key's time alone, so the recorded time is set here.
            key.lastWriteTime = change.time;
        } else if (fields[0] == "V" && split.count == 5 && parsePath(fields[1], change.path) &&
                   unescape(fields[2], change.name) && isAcceptableValueName(change.name) &&
                   parseValueData(fields[3], fields[4], change.kind, change.data)) {
            // A value line keeps its key's recorded time.
            const RegistryKey* key = tree.findKey(change.path);
            // apply stamps the key with change.time, so handing back the key's own time leaves it
            // unchanged. A key not met before is created with time 0.
            change.time = key ? key->lastWriteTime : 0;
            change.type = RegistryChange::setValue;
            tree.apply(change);
        } else if (unread.count++ == 0) {
            // The test above counts each skipped line, but only the first one gets here.
            unread.first = lineNumber;
        }
    }
    if (skipped)
        *skipped = unread;
    return tree;
}
