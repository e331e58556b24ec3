/*
 * Brings old text documents forward in two separate steps: 0.5 text is rewritten line by line as
 * 0.6 text, and 0.6 text is read into a LegacyDocument and written out again as 0.9 XML.
 * LineReader cuts the text into length-checked lines, and LineCursor takes the values out of one
 * line from left to right. Bad input anywhere below throws Malformed, which the two
 * convertDocumentText functions turn into false with an empty output. In 0.6 text a contraption
 * must be read before the controllers line that names it, while connection names are looked up
 * only when the XML is written.
 */
#include "Portable/Application/LegacyDocumentConversion.h"

#include "Portable/Foundation/TextConversion.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlWriter.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Thrown inside a conversion for any malformed input; the converter catches
// it and reports failure.
struct Malformed
{
};

// Marked noreturn so that functions which must return a value, such as readValue, can end a branch
// with this call.
[[noreturn]] void malformed()
{
    throw Malformed{};
}

// A fixed set that does not depend on the locale. The tab belongs to it, so LineCursor passes over
// the tabs between columns as it does over blanks.
bool isStreamSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The lines of a text one at a time, each without its line end (LF, or CR
// LF: one CR before the LF goes too). Every line is checked against the
// format's limits when it is reached, before anything is built from it.
class LineReader
{
public:
    // Reads the first line at once, so current() is usable straight after construction. A first
    // line over its limit already throws here, so build the reader where Malformed is caught. The
    // text must outlive the reader and every line taken from it, since lines are views into it.
    explicit LineReader(std::string_view text) : text_(text) { next(); }

    bool atEnd() const { return atEnd_; }
    std::string_view current() const { return line_; }

    void next()
    {
        // A line end at the very end of the text does not start another line: "a" followed by LF
        // gives one line, and an empty text is at its end from the start.
        if (position_ >= text_.size()) {
            atEnd_ = true;
            line_ = std::string_view();
            return;
        }
        std::size_t end = text_.find('\n', position_);
        const std::size_t following = end == std::string_view::npos ? text_.size() : end + 1;
        if (end == std::string_view::npos)
            end = text_.size();
        line_ = text_.substr(position_, end - position_);
        if (!line_.empty() && line_.back() == '\r')
            line_.remove_suffix(1);
        // The leading tab alone decides which limit applies, and it counts towards the length.
        const bool data = !line_.empty() && line_.front() == '\t';
        if (line_.size() > (data ? kLegacyDataLineLimit : kLegacyHeaderLineLimit))
            malformed();
        position_ = following;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
    std::string_view line_;
    bool atEnd_ = false;
};

// A section's data ends at the first line without a leading tab, so an empty line ends it too.
bool isDataLine(std::string_view line)
{
    return !line.empty() && line.front() == '\t';
}

// Reads one line the way stream extraction reads values: blanks are
// skipped before every value, numbers are plain decimal text.
class LineCursor
{
public:
    // The start position is not checked; it must not lie beyond the line's end, or rest() would
    // throw out_of_range instead of Malformed. A position equal to the length is fine and means
    // nothing is left.
    explicit LineCursor(std::string_view line, std::size_t position = 0) : line_(line), position_(position) {}

    std::size_t position() const { return position_; }
    std::string_view rest() const { return line_.substr(position_); }

    void skipSpace()
    {
        while (position_ < line_.size() && isStreamSpace(line_[position_]))
            ++position_;
    }

    // The next non-blank character, not consumed; 0 at the end of the line.
    char peek()
    {
        // Blanks are passed for good even though the character itself stays, so position() may
        // move on a peek.
        skipSpace();
        return position_ < line_.size() ? line_[position_] : '\0';
    }

    char readChar()
    {
        skipSpace();
        if (position_ >= line_.size())
            malformed();
        return line_[position_++];
    }

    void expect(char c)
    {
        if (readChar() != c)
            malformed();
    }

    // A separator after a list item: ',' before more items, '}' after the
    // last one.
    void expectSeparator(bool last) { expect(last ? '}' : ','); }

    // Sign and decimal digits, as written.
    std::string_view integerText()
    {
        // Stops at the first character that is no digit and leaves it for the next read: "12.5"
        // yields "12" with ".5" still to come. A sign without a digit after it is malformed.
        skipSpace();
        const std::size_t start = position_;
        if (position_ < line_.size() && (line_[position_] == '+' || line_[position_] == '-'))
            ++position_;
        const std::size_t digits = position_;
        while (position_ < line_.size() && line_[position_] >= '0' && line_[position_] <= '9')
            ++position_;
        if (position_ == digits)
            malformed();
        return line_.substr(start, position_ - start);
    }

    int32_t readInt()
    {
        // Reads the text with integerText and treats a refusal by stringToLong as malformed, so
        // callers need no check of their own.
        int32_t value = 0;
        if (!stringToLong(integerText(), value))
            malformed();
        return value;
    }

    uint32_t readUnsigned()
    {
        const std::string_view text = integerText();
        uint32_t value = 0;
        // A minus is refused before the conversion is tried, so even "-0" is malformed here.
        if (text.front() == '-' || !stringToUnsignedLong(text, value))
            malformed();
        return value;
    }

    bool readBool()
    {
        // Exactly 0 or 1; another number is malformed rather than true.
        const int32_t value = readInt();
        if (value != 0 && value != 1)
            malformed();
        return value == 1;
    }

    // A decimal number with an optional fraction and exponent, as written;
    // its value must be finite.
    std::string_view doubleText(double& value)
    {
        // Scans ahead with local indexes and moves position_ only after the number has passed
        // every test. For "-2.5e3," the integer part ends after 2, the fraction after 5 and the
        // exponent after 3, so "-2.5e3" is returned and the comma stays.
        skipSpace();
        const std::size_t start = position_;
        std::size_t end = position_;
        auto digitsFrom = [&](std::size_t at) {
            while (at < line_.size() && line_[at] >= '0' && line_[at] <= '9')
                ++at;
            return at;
        };
        if (end < line_.size() && (line_[end] == '+' || line_[end] == '-'))
            ++end;
        const std::size_t integerEnd = digitsFrom(end);
        std::size_t mantissaEnd = integerEnd;
        // One digit on either side of the point is enough: "1." and ".5" pass, while "." alone or
        // a bare sign does not.
        bool anyDigit = integerEnd > end;
        if (mantissaEnd < line_.size() && line_[mantissaEnd] == '.') {
            const std::size_t fractionEnd = digitsFrom(mantissaEnd + 1);
            anyDigit = anyDigit || fractionEnd > mantissaEnd + 1;
            mantissaEnd = fractionEnd;
        }
        if (!anyDigit)
            malformed();
        end = mantissaEnd;
        if (end < line_.size() && (line_[end] == 'e' || line_[end] == 'E')) {
            std::size_t exponent = end + 1;
            if (exponent < line_.size() && (line_[exponent] == '+' || line_[exponent] == '-'))
                ++exponent;
            const std::size_t exponentEnd = digitsFrom(exponent);
            // An 'e' without digits after it is not part of the number: "1e+" reads as "1" and
            // leaves "e+" for the next read.
            if (exponentEnd > exponent)
                end = exponentEnd;
        }
        const std::string_view text = line_.substr(start, end - start);
        std::size_t consumed = 0;
        value = decimalTextToDouble(text, consumed);
        // The conversion must use up exactly the characters scanned above, otherwise the text
        // returned and the value stored would disagree. A number so large that it becomes infinite
        // is refused as well.
        if (consumed != text.size() || !std::isfinite(value))
            malformed();
        position_ = end;
        return text;
    }

    double readDouble()
    {
        double value = 0.0;
        doubleText(value);
        return value;
    }

    float readFloat()
    {
        const double value = readDouble();
        // A number can be finite as a double and still too large for a float, such as 1e39, so
        // finiteness is tested again after narrowing.
        const auto single = static_cast<float>(value);
        if (!std::isfinite(single))
            malformed();
        return single;
    }

    // A class or a name: a quoted token runs to the next quotation mark
    // (which is consumed), any other to the next blank.
    std::string_view readToken()
    {
        skipSpace();
        if (position_ >= line_.size())
            malformed();
        std::size_t start = position_;
        std::size_t end = 0;
        // Quotation marks let a token hold blanks or be empty. There is no escape inside, unlike
        // readString, so a quoted token cannot contain a quotation mark. The view returned leaves
        // the marks out, and they do not count towards the limit.
        if (line_[start] == '"') {
            ++start;
            end = line_.find('"', start);
            if (end == std::string_view::npos)
                malformed();
            position_ = end + 1;
        } else {
            end = start;
            while (end < line_.size() && !isStreamSpace(line_[end]))
                ++end;
            position_ = end;
        }
        if (end - start > kLegacyTokenLimit)
            malformed();
        return line_.substr(start, end - start);
    }

    // A quoted string value; a backslash makes the next character literal.
    std::string readString()
    {
        // The text must close on the same line. The limit is tested after a backslash has been
        // resolved, so it counts the characters kept: a backslash and a quotation mark together
        // count as one.
        expect('"');
        std::string value;
        while (true) {
            if (position_ >= line_.size())
                malformed();
            char c = line_[position_++];
            if (c == '"')
                break;
            if (c == '\\') {
                if (position_ >= line_.size())
                    malformed();
                c = line_[position_++];
            }
            if (value.size() >= kLegacyStringLimit)
                malformed();
            value += c;
        }
        return value;
    }

private:
    std::string_view line_;
    std::size_t position_;
};

// ---- Windows-1252

constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ---- 0.5 to 0.6

// One "SDelay" record of 0.5 (DelayUnits last) written in the order of 0.6
// (DelayUnits first); the numbers are copied as written.
void rewriteSDelayRecord(LineCursor& cursor, std::string& out)
{
    // The class table supplies both the number of values and the kind each is checked against, so
    // this relies on SDelay being listed there.
    const LegacyClass* sdelay = findLegacyClass("SDelay");
    cursor.expect('{');
    if (cursor.peek() == '}') {
        cursor.readChar();
        out += "{  }";
        return;
    }
    const std::size_t count = sdelay->entries.size();
    // Views into the line being read, gathered first because the value that must be written first
    // is the last one read.
    std::vector<std::string_view> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        // 0.5 writes the entries of 0.6 rotated by one: the first comes last.
        const LegacyValueEntry& entry = sdelay->entries[(i + 1) % count];
        // Each number is checked as its kind will need it, kind 4 as a double, kind 2 as unsigned
        // and the rest as signed, but its text is kept, so no digits change through reading and
        // printing.
        if (entry.kind == 4) {
            double ignored = 0.0;
            values[i] = cursor.doubleText(ignored);
        } else {
            const std::string_view text = cursor.integerText();
            int32_t checked = 0;
            uint32_t checkedUnsigned = 0;
            const bool fits = entry.kind == 2
                                  ? text.front() != '-' && stringToUnsignedLong(text, checkedUnsigned)
                                  : stringToLong(text, checked);
            if (!fits)
                malformed();
            values[i] = text;
        }
        cursor.expectSeparator(i + 1 == count);
    }
    out += "{ ";
    // With entries A, B, C in the order of 0.6, the 0.5 text holds B, C, A and so does values.
    // Writing the last one first and then the others gives A, B, C.
    out += values[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) {
        out += ", ";
        out += values[i];
    }
    out += " }";
}

// One "Flanger" or "Phaser" record: the range's two numbers lose the comma
// between them, the rest is copied up to its closing brace.
void rewriteRangeFirstRecord(LineCursor& cursor, std::string& out, std::string_view line)
{
    // For example "{ 200, 800, 0.5 }" becomes "{ 200 800,  0.5 }". The blank after the second
    // comma is copied along with the rest, which does no harm because readers skip blanks. At
    // least one value must follow the range, since a comma is required after it.
    cursor.expect('{');
    if (cursor.peek() == '}') {
        cursor.readChar();
        out += "{  }";
        return;
    }
    double first = 0.0;
    const std::string_view low = cursor.doubleText(first);
    // The bounds must fit a float because readValue later reads a range with readFloat; checking
    // here makes the first step fail instead of the second.
    if (!std::isfinite(static_cast<float>(first)))
        malformed();
    cursor.expect(',');
    double second = 0.0;
    const std::string_view high = cursor.doubleText(second);
    if (!std::isfinite(static_cast<float>(second)))
        malformed();
    cursor.expect(',');
    out += "{ ";
    out += low;
    out += ' ';
    out += high;
    out += ", ";
    const std::size_t from = cursor.position();
    // What follows the range is copied without being parsed, up to the first closing brace; its
    // values are checked when the 0.6 text is read.
    const std::size_t close = line.find('}', from);
    if (close == std::string_view::npos)
        malformed();
    out += line.substr(from, close + 1 - from);
    // The rest was copied past the cursor, so a new one is set just after the brace for the caller
    // to go on from.
    cursor = LineCursor(line, close + 1);
}

// Columns are parted by tabs: class, name, current values, presets and the remaining settings.
// Three classes changed their value order or syntax; a line of another class is copied as it
// stands, without any check.
void rewriteContraptionLine05(std::string_view line, std::string& out)
{
    // line[0] is the tab.
    const std::size_t classEnd = std::min(line.find('\t', 1), line.size());
    const std::string_view className = line.substr(1, classEnd - 1);
    const bool sdelay = className == "SDelay";
    if (!sdelay && className != "Phaser" && className != "Flanger") {
        out += line;
        out += '\n';
        return;
    }
    // Without a second tab classEnd was cut to the line's length, so there is no name column to
    // copy.
    if (classEnd >= line.size())
        malformed();
    const std::size_t nameEnd = line.find('\t', classEnd + 1);
    if (nameEnd == std::string_view::npos)
        malformed();
    out += '\t';
    out += className;
    out += '\t';
    out += line.substr(classEnd + 1, nameEnd - classEnd - 1);
    out += '\t';
    LineCursor cursor(line, nameEnd + 1);
    // Rewrites one value record at the cursor and appends it to the output. The current values and
    // each preset slot have the same syntax, so both go through it, and both move the same cursor.
    auto record = [&] {
        if (sdelay)
            rewriteSDelayRecord(cursor, out);
        else
            rewriteRangeFirstRecord(cursor, out, line);
    };
    record();
    cursor.expect('{');
    out += "\t{ ";
    if (cursor.peek() == '}') {
        cursor.readChar();
    } else {
        // A block that is not empty must hold all kLegacyPresetSlots records, unused ones written
        // as empty braces. The separator after the last record is the brace that closes the block.
        for (int32_t slot = 0; slot < kLegacyPresetSlots; ++slot) {
            if (slot > 0)
                out += ", ";
            record();
            cursor.expectSeparator(slot + 1 == kLegacyPresetSlots);
        }
    }
    // Closes the block in both cases, as the input's own closing brace has been consumed either by
    // the empty branch or by the last separator. The settings after it are the same in 0.6 and are
    // copied as they are.
    out += " }";
    out += cursor.rest();
    out += '\n';
}

// ---- 0.6 records

struct ControllerRecord
{
    // Derived while reading, not stored in the text: true when a MIDI set has a status other than
    // 0.
    bool midiOn = false;
    // Two sets of MIDI settings. The second is read and written for a range property (kind 5)
    // alone.
    std::array<int32_t, 2> status = {0, 0};
    std::array<int32_t, 2> channel = {0, 0};
    std::array<int32_t, 2> number = {0, 0};
    // When either bound is -1 there is no mapping, and writeMidiController leaves out the
    // smoothing, the bounds and the curve.
    double mapMinimum = -1.0;
    double mapMaximum = -1.0;
    float smoothing = 0.0f;
    // Pairs of input and output. The input never falls from one point to the next, because
    // readPropertyController drops points that would step back.
    std::vector<std::pair<int32_t, double>> curve;
    bool automationOn = false;
    bool muted = false;
    bool recording = false;
    int32_t height = 0;
    int32_t order = 0;
    // Runs parallel to values: the time at i belongs to the value at i, so the two must be filled
    // together.
    std::vector<double> times;
    // Per point: the value text, or for a range the two bounds' texts.
    std::vector<std::pair<std::string, std::string>> values;
};

struct PropertyRecord
{
    // Double is what a property of a class outside the table keeps, matching the way
    // readFreeValues reads it.
    int32_t kind = 4;
    // Points into the class table's entry, or is null for a class outside the table; in that case
    // index is written as the property's id.
    const std::string* name = nullptr;
    int32_t index = 0;
    std::string value;
    ControllerRecord controller;
};

struct PresetRecord
{
    // Counted from 1, while slots are counted from 0 during reading.
    int32_t number = 0;
    std::vector<std::string> values;
};

struct ContraptionRecord
{
    std::string className;
    std::string name;
    // The name's bytes exactly as read, which controllers and connections use to find the
    // contraption; name is the converted form that goes into the XML.
    std::string textName;
    int32_t patcherX = 0;
    int32_t patcherY = 0;
    bool editorVisible = false;
    // When both editor coordinates are -1, the XML gets no editor position and no editor
    // visibility.
    int32_t editorX = 0;
    int32_t editorY = 0;
    // Null when the class is not in the table. This is what decides between named, typed
    // properties and numbered doubles.
    const LegacyClass* legacyClass = nullptr;
    std::vector<PropertyRecord> properties;
    std::vector<PresetRecord> presets;
    ControllerRecord presetController;
};

// The names as the text has them; they are written under the names their
// contraptions are written under.
struct ConnectionRecord
{
    std::string sourceText;
    int32_t sourceOutlet = 0;
    std::string destinationText;
    int32_t destinationInlet = 0;
};

struct LegacyDocument
{
    double tempo = 120.0;
    int32_t verticalSplit = 0;
    int32_t horizontalSplit = 0;
    bool patcherVisible = true;
    bool propertiesVisible = true;
    bool automationVisible = true;
    // Set by a notes section even if it has no paragraphs; decides whether the XML gets a notes
    // element at all.
    bool notesPresent = false;
    bool notesVisible = false;
    int32_t notesLeft = 0;
    int32_t notesTop = 0;
    int32_t notesWidth = 0;
    int32_t notesHeight = 0;
    std::vector<std::string> paragraphs;
    std::vector<ContraptionRecord> contraptions;
    // Contraption positions by their names in the text; the first of a name
    // holds it.
    std::unordered_map<std::string, std::size_t> contraptionsByTextName;
    std::vector<ConnectionRecord> connections;
};

// A name or path of the text as UTF-8; points become underscores where the
// class is outside the table.
std::string legacyText(std::string_view token, bool pointsToUnderscores)
{
    // Converting first is fine because a point is ASCII and cannot occur inside a longer UTF-8
    // sequence, so the byte-wise replacement leaves accented letters whole. "a.b" becomes "a_b".
    std::string text = windows1252ToUtf8(token);
    if (pointsToUnderscores)
        for (char& c : text)
            if (c == '.')
                c = '_';
    return text;
}

std::string integerText(int32_t value)
{
    return std::to_string(value);
}

// One value of the kind, as its value text.
std::string readValue(LineCursor& cursor, int32_t kind)
{
    // The kind fixes both the syntax expected in the line and the form of the text returned, which
    // later goes unchanged into the XML unless writePropertyList packs it. A number outside 1 to
    // 10 is malformed.
    switch (kind) {
    case 1:
    case 3:
        return integerText(cursor.readInt());
    case 2:
        return std::to_string(cursor.readUnsigned());
    case 4:
        return doubleToString(cursor.readDouble());
    case 5: {
        // In a value list the two bounds are parted by a blank, not a comma, because a comma would
        // end the list item.
        const float low = cursor.readFloat();
        const float high = cursor.readFloat();
        return doubleToString(low) + "," + doubleToString(high);
    }
    case 6:
        return windows1252ToUtf8(cursor.readString());
    case 7:
    case 10:
        return cursor.readBool() ? "true" : "false";
    case 8: {
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        for (int32_t i = 0; i < 8; ++i) {
            // Just the low eight bits of each number count: 300 gives 2C and -1 gives FF. Eight
            // numbers make 16 digits, two for each.
            const auto byte = static_cast<uint8_t>(static_cast<uint32_t>(cursor.readInt()) & 0xFF);
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
        }
        return text;
    }
    case 9: {
        const int32_t first = cursor.readInt();
        const int32_t second = cursor.readInt();
        return integerText(first) + "," + integerText(second);
    }
    default:
        malformed();
    }
}

// A value list "{ v, v, ... }" of a class of the table (Freeze has no value
// in the text and reads "false"); the opening brace has been read.
std::vector<std::string> readTableValues(LineCursor& cursor, const LegacyClass& legacyClass)
{
    std::vector<std::string> values;
    values.reserve(legacyClass.entries.size());
    // Counts the values the text really holds, so that the closing brace is expected after the
    // right one. With three entries of which the last is Freeze, it starts at 2: the second value
    // takes the brace, and "false" is then added without reading. The result has one value per
    // table entry, which lets callers pair the two by position.
    std::size_t remaining = 0;
    for (const LegacyValueEntry& entry : legacyClass.entries)
        remaining += entry.name == "Freeze" ? 0 : 1;
    // With nothing to read, the loop below would not consume a separator and would leave the
    // closing brace in the line.
    if (remaining == 0) {
        cursor.expect('}');
        for (std::size_t i = 0; i < legacyClass.entries.size(); ++i)
            values.emplace_back("false");
        return values;
    }
    for (const LegacyValueEntry& entry : legacyClass.entries) {
        if (entry.name == "Freeze") {
            values.emplace_back("false");
            continue;
        }
        values.push_back(readValue(cursor, entry.kind));
        cursor.expectSeparator(--remaining == 0);
    }
    return values;
}

// A value list of a class outside the table: any number of doubles, at most
// limit of them; the opening brace has been read.
std::vector<std::string> readFreeValues(LineCursor& cursor, std::size_t limit)
{
    std::vector<std::string> values;
    if (cursor.peek() == '}') {
        cursor.readChar();
        return values;
    }
    while (true) {
        // Tested before each value is read, so with a limit of 0 nothing but an empty list passes.
        if (values.size() >= limit)
            malformed();
        values.push_back(doubleToString(cursor.readDouble()));
        const char separator = cursor.readChar();
        if (separator == '}')
            return values;
        if (separator != ',')
            malformed();
    }
}

// The automation part of a controller: mode, an ignored bool, height, order.
void readAutomationSettings(LineCursor& cursor, ControllerRecord& controller)
{
    const int32_t mode = cursor.readInt();
    cursor.readBool();
    controller.height = cursor.readInt();
    controller.order = cursor.readInt();
    // Mode 2 is plain automation, 3 is muted, 4 is recording and 5 is both. Any other mode leaves
    // automation off, though height and order have been read all the same to keep the cursor in
    // step.
    if (mode >= 2 && mode <= 5) {
        controller.automationOn = true;
        controller.muted = mode == 3 || mode == 5;
        controller.recording = mode == 4 || mode == 5;
    }
}

void readMidiSet(LineCursor& cursor, ControllerRecord& controller, std::size_t set)
{
    // The set must be 0 or 1, the two places in the controller's arrays.
    controller.status[set] = cursor.readInt();
    controller.channel[set] = cursor.readInt();
    controller.number[set] = cursor.readInt();
}

// "{ item, item, ... }" where each item is read by the function; "{ }" is
// an empty list.
template <class ReadItem>
void readList(LineCursor& cursor, ReadItem readItem)
{
    // The list may have any length, as its end is known only from the separator after an item. A
    // comma before the closing brace is malformed, because the items read through here must begin
    // with their own opening brace.
    cursor.expect('{');
    if (cursor.peek() == '}') {
        cursor.readChar();
        return;
    }
    while (true) {
        readItem();
        const char separator = cursor.readChar();
        if (separator == '}')
            return;
        if (separator != ',')
            malformed();
    }
}

void readPresetController(LineCursor& cursor, ControllerRecord& controller)
{
    // These three numbers and two characters have no place in the record but must be consumed, or
    // the automation settings would be read from the wrong position.
    for (int32_t i = 0; i < 3; ++i)
        cursor.readFloat();
    cursor.readChar();
    cursor.readChar();
    readAutomationSettings(cursor, controller);
    readMidiSet(cursor, controller, 0);
    controller.midiOn = controller.status[0] != 0;
    readList(cursor, [&] {
        cursor.expect('{');
        const double time = cursor.readDouble();
        cursor.expect(',');
        const int32_t presetIndex = cursor.readInt();
        cursor.expect('}');
        // The text counts presets from 0 and the XML from 1, so 0 is written as 1. The largest
        // int32 would overflow when 1 is added and is refused first.
        if (presetIndex == std::numeric_limits<int32_t>::max())
            malformed();
        controller.times.push_back(time);
        controller.values.emplace_back(integerText(presetIndex + 1), std::string());
    });
}

// The layout depends on the property's kind, which must therefore be set beforehand: kinds 1 to 5
// start with a mapping, kind 7 with fields that are dropped, and the others go straight to the
// automation settings.
void readPropertyController(LineCursor& cursor, PropertyRecord& property)
{
    ControllerRecord& controller = property.controller;
    const int32_t kind = property.kind;
    if (kind >= 1 && kind <= 5) {
        controller.mapMinimum = cursor.readDouble();
        controller.mapMaximum = cursor.readDouble();
        controller.smoothing = cursor.readFloat();
        // Starting at 0 also drops points with a negative input. Equal inputs are kept, so 0, 64,
        // 50, 64, 127 becomes 0, 64, 64, 127.
        int32_t previousIn = 0;
        readList(cursor, [&] {
            cursor.expect('{');
            const int32_t in = cursor.readInt();
            cursor.expect(',');
            const double out = cursor.readDouble();
            cursor.expect('}');
            // A curve only rises: a point left of the one before it is dropped.
            if (in >= previousIn) {
                controller.curve.emplace_back(in, out);
                previousIn = in;
            }
        });
    } else if (kind == 7) {
        for (int32_t i = 0; i < 3; ++i)
            cursor.readFloat();
        cursor.readChar();
        cursor.readChar();
    }
    readAutomationSettings(cursor, controller);
    readMidiSet(cursor, controller, 0);
    if (kind == 5)
        readMidiSet(cursor, controller, 1);
    // A range counts as controlled by MIDI when either of its two sets has a status.
    controller.midiOn = controller.status[0] != 0 || (kind == 5 && controller.status[1] != 0);
    readList(cursor, [&] {
        cursor.expect('{');
        const double time = cursor.readDouble();
        cursor.expect(',');
        std::pair<std::string, std::string> value;
        // Each kind has its own syntax for a point's value. Kinds without a case here can have a
        // controller, but its point list must be empty.
        switch (kind) {
        case 1:
        case 2:
        case 3:
            value.first = integerText(cursor.readInt());
            break;
        case 4:
            value.first = doubleToString(cursor.readDouble());
            break;
        case 5:
            // Inside a point the range stands in braces with a comma, unlike the blank-parted form
            // that readValue reads.
            cursor.expect('{');
            value.first = doubleToString(cursor.readFloat());
            cursor.expect(',');
            value.second = doubleToString(cursor.readFloat());
            cursor.expect('}');
            break;
        case 7:
            value.first = cursor.readBool() ? "true" : "false";
            break;
        default:
            malformed(); // no point syntax for this kind
        }
        cursor.expect('}');
        controller.times.push_back(time);
        controller.values.push_back(std::move(value));
    });
}

void readContraptionLine(std::string_view line, LegacyDocument& document)
{
    LineCursor cursor(line);
    ContraptionRecord record;
    const std::string_view className = cursor.readToken();
    const std::string_view name = cursor.readToken();
    record.legacyClass = findLegacyClass(className);
    const bool listed = record.legacyClass != nullptr;
    record.className = legacyText(className, !listed);
    record.name = legacyText(name, !listed);
    // Kept before any conversion, so that a lookup with the bytes of a later line finds it even
    // where name had points replaced.
    record.textName = std::string(name);

    cursor.expect('{');
    // The limit for a free list is the line limit itself; a value and its separator take at least
    // two characters, so the line's length is the tighter bound.
    std::vector<std::string> values =
        listed ? readTableValues(cursor, *record.legacyClass) : readFreeValues(cursor, kLegacyDataLineLimit);
    // For a listed class there is one value per table entry, so the same position serves both
    // lists.
    for (std::size_t i = 0; i < values.size(); ++i) {
        PropertyRecord property;
        property.index = static_cast<int32_t>(i);
        if (listed) {
            property.kind = record.legacyClass->entries[i].kind;
            property.name = &record.legacyClass->entries[i].name;
        }
        property.value = std::move(values[i]);
        record.properties.push_back(std::move(property));
    }

    cursor.expect('{');
    if (cursor.peek() == '}') {
        cursor.readChar();
    } else {
        for (int32_t slot = 0; slot < kLegacyPresetSlots; ++slot) {
            cursor.expect('{');
            if (cursor.peek() == '}') {
                cursor.readChar();
            } else {
                PresetRecord preset;
                // The number comes from the slot, not from how many presets were kept: if just the
                // third slot is filled, the record holds one preset with number 3.
                preset.number = slot + 1;
                // A preset never holds more values than its contraption.
                preset.values = listed ? readTableValues(cursor, *record.legacyClass)
                                       : readFreeValues(cursor, record.properties.size());
                record.presets.push_back(std::move(preset));
            }
            cursor.expectSeparator(slot + 1 == kLegacyPresetSlots);
        }
    }

    // The last block holds the window layout. Characters read without being stored are fields the
    // record has no place for, and each must still be consumed to reach the next one.
    cursor.readChar();
    cursor.readChar();
    cursor.expect('{');
    record.patcherX = cursor.readInt();
    record.patcherY = cursor.readInt();
    // T means visible; any other character counts as hidden rather than malformed.
    record.editorVisible = cursor.readChar() == 'T';
    cursor.readChar();
    cursor.readChar();
    // The editor's vertical position comes first in the text, the reverse of the patcher position
    // above.
    record.editorY = cursor.readInt();
    record.editorX = cursor.readInt();
    for (int32_t i = 0; i < 4; ++i)
        cursor.readChar();
    cursor.expect('}');
    // Must come before the push: the current size is the position the record is about to get, and
    // the move below empties textName.
    document.contraptionsByTextName.emplace(record.textName, document.contraptions.size());
    document.contraptions.push_back(std::move(record));
}

void readControllersLine(std::string_view line, LegacyDocument& document)
{
    LineCursor cursor(line);
    // A line for a name not read so far is skipped without an error, its contents unchecked. Where
    // a name occurs twice, the first contraption gets the controllers.
    const auto found = document.contraptionsByTextName.find(std::string(cursor.readToken()));
    if (found == document.contraptionsByTextName.end())
        return;
    ContraptionRecord* record = &document.contraptions[found->second];
    // A point stands for "no controller" in the preset's place, and below in a property's place.
    if (cursor.peek() == '.')
        cursor.readChar();
    else
        readPresetController(cursor, record->presetController);
    // A star in place of the property controllers means none of the properties has one. Otherwise
    // there must be one entry for each property, in the order of the value list.
    if (cursor.peek() == '*')
        return;
    for (PropertyRecord& property : record->properties) {
        if (cursor.peek() == '.') {
            cursor.readChar();
            continue;
        }
        readPropertyController(cursor, property);
    }
}

void readConnectionLine(std::string_view line, LegacyDocument& document)
{
    LineCursor cursor(line);
    ConnectionRecord connection;
    // The names are stored unresolved, so connections may stand before the contraptions they join.
    connection.sourceText = cursor.readToken();
    connection.sourceOutlet = cursor.readInt();
    connection.destinationText = cursor.readToken();
    connection.destinationInlet = cursor.readInt();
    document.connections.push_back(std::move(connection));
}

// The name a contraption is written under: a connection names it as the
// text does, before points became underscores.
std::string writtenName(const LegacyDocument& document, const std::string& textName)
{
    // A name without a contraption is still written, converted to UTF-8 but with its points kept.
    const auto found = document.contraptionsByTextName.find(textName);
    return found != document.contraptionsByTextName.end() ? document.contraptions[found->second].name
                                                          : windows1252ToUtf8(textName);
}

// The value line after a single-value section's header; past the end of the
// text there is none.
LineCursor valueLine(LineReader& lines)
{
    if (lines.atEnd())
        malformed();
    // The cursor looks into the document's text and not into the reader, so it stays valid after
    // the reader has moved on. A leading tab is not required here, and anything after the value
    // read is ignored.
    const LineCursor cursor(lines.current());
    lines.next();
    return cursor;
}

LegacyDocument readDocument06(std::string_view text)
{
    LineReader lines(text);
    LegacyDocument document;
    // Line 1 is the version line, which the loader has tested.
    if (!lines.atEnd())
        lines.next();
    // Stops at the first line without a leading tab and leaves it as the current line, where the
    // main loop takes it as the next header.
    auto dataLines = [&](auto readLine) {
        for (; !lines.atEnd() && isDataLine(lines.current()); lines.next())
            readLine(lines.current());
    };
    while (!lines.atEnd()) {
        const std::string_view header = lines.current();
        lines.next();
        // Text after the end line is ignored. The line is not required: a text that simply stops
        // is read to its last line.
        if (header == "end")
            break;
        if (header == "tempo:") {
            document.tempo = valueLine(lines).readDouble();
        } else if (header == "splitter:") {
            document.verticalSplit = valueLine(lines).readInt();
        } else if (header == "visual1:") {
            // Writes the same field as a splitter section, so if both occur the later one wins.
            document.verticalSplit = valueLine(lines).readInt();
            document.patcherVisible = valueLine(lines).readBool();
            document.propertiesVisible = valueLine(lines).readBool();
        } else if (header == "visual2:") {
            document.horizontalSplit = valueLine(lines).readInt();
            document.automationVisible = valueLine(lines).readBool();
        } else if (header == "notes:") {
            LineCursor values = valueLine(lines);
            document.notesPresent = true;
            document.notesVisible = values.readBool();
            document.notesLeft = values.readInt();
            document.notesTop = values.readInt();
            document.notesWidth = values.readInt();
            document.notesHeight = values.readInt();
            // A further notes section replaces the paragraphs of an earlier one, while
            // contraptions and connections from repeated sections add up.
            document.paragraphs.clear();
            dataLines([&](std::string_view line) {
                // Each data line is one paragraph without its leading tab. An empty paragraph is a
                // line with just the tab. The length is measured in bytes before conversion and
                // must stay below the limit.
                const std::string_view paragraph = line.substr(1);
                if (paragraph.size() >= kLegacyStringLimit)
                    malformed();
                document.paragraphs.push_back(windows1252ToUtf8(paragraph));
            });
        } else if (header == "contraptions:") {
            dataLines([&](std::string_view line) { readContraptionLine(line, document); });
        } else if (header == "connections:") {
            dataLines([&](std::string_view line) { readConnectionLine(line, document); });
        } else if (header == "controllers:") {
            dataLines([&](std::string_view line) { readControllersLine(line, document); });
        }
        // Any other line is skipped on its own.
    }
    return document;
}

// ---- 0.9 XML

const char* typeName(int32_t kind)
{
    // Indexed by the kind numbers that readValue uses, so both must change together; the kind must
    // lie between 0 and 10. The name becomes the element around the value's text.
    static const std::array<const char*, 11> names = {"",       "int",  "uint",   "enum",   "double", "range",
                                                      "string", "bool", "8chars", "2longs", "trigger"};
    return names[static_cast<std::size_t>(kind)];
}

void writeValueProperty(XmlWriter& writer, const std::string* name, int32_t index, const char* type,
                        const std::string& text)
{
    // One property element with its value in a child element named after the type. The index
    // matters only when there is no name, which is why callers with a name pass 0.
    writer.beginElement("property");
    if (name != nullptr)
        writer.stringAttribute("name", *name);
    else
        writer.longAttribute("id", index);
    writer.beginElement(type);
    writer.textContent(text);
    writer.endElement();
    writer.endElement();
}

void writeNamedProperty(XmlWriter& writer, const char* name, const char* type, const std::string& text)
{
    const std::string propertyName = name;
    writeValueProperty(writer, &propertyName, 0, type, text);
}

int32_t decimalValue(const std::string& text)
{
    // Text that stringToLong refuses counts as 0, so packing does not fail at this stage.
    int32_t value = 0;
    return stringToLong(text, value) ? value : 0;
}

char bitCharacter(int32_t value, std::size_t bit)
{
    // Shifting the unsigned form makes bit 31 of a negative number an ordinary bit. The bit must
    // be below 32.
    return (static_cast<uint32_t>(value) >> bit) & 1U ? '1' : '0';
}

// The lowest bit comes first: 5 gives "101" followed by 29 zeros.
std::string bitsText(int32_t value)
{
    std::string text;
    for (std::size_t bit = 0; bit < 32; ++bit)
        text += bitCharacter(value, bit);
    return text;
}

// One property list (the current values or a preset): values in the order
// of the class's list, with the packed cases of the sequencers.
void writePropertyList(XmlWriter& writer, const ContraptionRecord& record,
                       const std::vector<std::string>& values)
{
    const std::string className = record.legacyClass != nullptr ? record.legacyClass->name : std::string();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (record.legacyClass == nullptr) {
            writeValueProperty(writer, nullptr, static_cast<int32_t>(i), "double", values[i]);
            continue;
        }
        const LegacyValueEntry& entry = record.legacyClass->entries[i];
        // Gates and the four entries after it merge into one Sequence of five characters a step,
        // 80 in all. The size test keeps the look-ahead inside the list.
        if (className == "Bassline" && entry.name == "Gates" && i + 4 < values.size()) {
            const int32_t gates = decimalValue(values[i]);
            const int32_t accents = decimalValue(values[i + 1]);
            const int32_t ties = decimalValue(values[i + 2]);
            std::string sequence;
            for (std::size_t step = 0; step < 16; ++step) {
                sequence += bitCharacter(gates, step);
                sequence += bitCharacter(accents, step);
                sequence += bitCharacter(ties, step);
                // The first note text covers steps 0 to 7, the second steps 8 to 15, with two
                // characters each, so both need 16 characters. Step 9 takes characters 2 and 3 of
                // the second.
                const std::string& notes = values[step < 8 ? i + 3 : i + 4];
                const std::size_t at = 2 * (step % 8);
                sequence += notes.substr(at, 2);
            }
            writeNamedProperty(writer, "Sequence", "string", sequence);
            // Passes over the four entries merged above; the loop's own step moves past Gates.
            i += 4;
        } else if (className == "Drums" && entry.name == "Gates_1" && i + 4 < values.size()) {
            std::array<int32_t, 5> gates{};
            for (std::size_t g = 0; g < gates.size(); ++g)
                gates[g] = decimalValue(values[i + g]);
            std::string sequence;
            // Ordered by step and then by instrument, 160 characters in all: instrument 3 at step
            // 2 stands at 5 * 2 + 3 = 13, counted from 0.
            for (std::size_t step = 0; step < 32; ++step)
                for (const int32_t instrument : gates)
                    sequence += bitCharacter(instrument, step);
            writeNamedProperty(writer, "Sequence", "string", sequence);
            i += 4;
        } else if (className == "Arpeggiator" && entry.name == "PitchSet") {
            writeNamedProperty(writer, "PitchSet", "uint",
                               std::to_string(static_cast<uint32_t>(decimalValue(values[i]))));
        } else if (className == "Arpeggiator" && (entry.name == "Triggers" || entry.name == "Ties")) {
            writeValueProperty(writer, &entry.name, 0, "string", bitsText(decimalValue(values[i])));
        } else {
            writeValueProperty(writer, &entry.name, 0, typeName(entry.kind), values[i]);
        }
    }
}

void writeMidiController(XmlWriter& writer, const PropertyRecord& property)
{
    const ControllerRecord& controller = property.controller;
    writer.beginElement("midi-controller");
    // Kind 7 has no mapping and a single MIDI set, so the message alone is written.
    if (property.kind == 7) {
        writeLegacyMidiMessageSpec(writer, controller.status[0], controller.channel[0], controller.number[0]);
        writer.endElement();
        return;
    }
    const bool mapped = controller.mapMinimum != -1.0 && controller.mapMaximum != -1.0;
    // Attributes belong to the start tag, so they must all be written before the first child
    // element below.
    if (mapped) {
        writer.doubleAttribute("smoothing", controller.smoothing);
        writer.doubleAttribute("map-minimum", controller.mapMinimum);
        writer.doubleAttribute("map-maximum", controller.mapMaximum);
    }
    if (property.kind == 5)
        writer.stringAttribute("mode", "center-range");
    writeLegacyMidiMessageSpec(writer, controller.status[0], controller.channel[0], controller.number[0]);
    if (property.kind == 5)
        writeLegacyMidiMessageSpec(writer, controller.status[1], controller.channel[1], controller.number[1]);
    if (mapped) {
        writer.beginElement("midi-mapping-curve");
        for (const auto& [in, out] : controller.curve) {
            writer.beginEmptyElement("mapping-point");
            writer.longAttribute("in", in);
            writer.doubleAttribute("out", out);
            writer.endElement();
        }
        writer.endElement();
    }
    writer.endElement();
}

void writeAutomationController(XmlWriter& writer, const ControllerRecord& controller, int32_t kind)
{
    // The kind decides how a point's value is written: a range as separate min and max elements,
    // the other kinds that have point values as plain text.
    writer.beginElement("automation-controller");
    writer.boolAttribute("mute", controller.muted);
    writer.boolAttribute("record", controller.recording);
    writer.beginElement("timepoints");
    for (std::size_t i = 0; i < controller.times.size(); ++i) {
        const auto& [first, second] = controller.values[i];
        const bool empty = kind == 6 || kind >= 8;
        if (empty)
            writer.beginEmptyElement("value");
        else
            writer.beginElement("value");
        writer.doubleAttribute("time", controller.times[i]);
        if (kind == 5) {
            writer.beginElement("min");
            writer.textContent(first);
            writer.endElement();
            writer.beginElement("max");
            writer.textContent(second);
            writer.endElement();
        } else if (!empty) {
            writer.textContent(first);
        }
        writer.endElement();
    }
    writer.endElement();
    writer.endElement();
}

void writeModulationSources(XmlWriter& writer, const ContraptionRecord& record)
{
    writer.beginElement("modulation-sources");
    const ControllerRecord& preset = record.presetController;
    if (preset.midiOn || preset.automationOn) {
        writer.beginElement("preset-sources");
        // The preset lane passes kind 1 because its points are plain integers, the preset numbers
        // made in readPresetController.
        if (preset.automationOn)
            writeAutomationController(writer, preset, 1);
        if (preset.midiOn) {
            writer.beginElement("midi-controller");
            writeLegacyMidiMessageSpec(writer, preset.status[0], preset.channel[0], preset.number[0]);
            writer.endElement();
        }
        writer.endElement();
    }
    for (const PropertyRecord& property : record.properties) {
        const ControllerRecord& controller = property.controller;
        // Properties without MIDI or automation are left out, but the surrounding
        // modulation-sources element is written even when it stays empty.
        if (!controller.midiOn && !controller.automationOn)
            continue;
        writer.beginElement("property-sources");
        if (property.name != nullptr)
            writer.stringAttribute("property-name", *property.name);
        else
            writer.longAttribute("property-id", property.index);
        if (controller.automationOn)
            writeAutomationController(writer, controller, property.kind);
        if (controller.midiOn)
            writeMidiController(writer, property);
        writer.endElement();
    }
    writer.endElement();
}

struct AutomationViewEntry
{
    // Both pointers reach into the document, so the entries are good only while its lists stay
    // unchanged, as they do during writing.
    const ContraptionRecord* contraption;
    const PropertyRecord* property; // null: the preset lane
    int32_t height;
    int32_t order;
};

void writeDocument09(XmlWriter& writer, const LegacyDocument& document)
{
    writer.beginElement("velmora-document");
    writer.doubleAttribute("version", 0.9);

    writer.beginElement("patch");
    writer.beginEmptyElement("clock");
    writer.doubleAttribute("tempo", document.tempo);
    writer.endElement();
    for (const ContraptionRecord& record : document.contraptions) {
        writer.beginElement("contraption");
        writer.stringAttribute("class", record.className);
        writer.stringAttribute("name", record.name);
        writer.beginElement("properties");
        // The current values are copied into a plain list so that they and the presets go through
        // the same writePropertyList, packing included.
        std::vector<std::string> values;
        values.reserve(record.properties.size());
        for (const PropertyRecord& property : record.properties)
            values.push_back(property.value);
        writePropertyList(writer, record, values);
        writer.endElement();
        writer.beginElement("presets");
        for (const PresetRecord& preset : record.presets) {
            writer.beginElement("preset");
            writer.longAttribute("number", preset.number);
            writePropertyList(writer, record, preset.values);
            writer.endElement();
        }
        writer.endElement();
        writeModulationSources(writer, record);
        writer.endElement();
    }
    for (const ConnectionRecord& connection : document.connections) {
        writer.beginEmptyElement("connection");
        // Uses the written name, so the connection still matches a contraption whose points became
        // underscores.
        writer.stringAttribute("src", writtenName(document, connection.sourceText));
        writer.longAttribute("src-outlet", connection.sourceOutlet);
        writer.stringAttribute("dest", writtenName(document, connection.destinationText));
        writer.longAttribute("dest-inlet", connection.destinationInlet);
        writer.endElement();
    }
    writer.endElement();

    // Notes are this element's only possible child, so whether it will be empty is known before it
    // is opened.
    if (document.notesPresent)
        writer.beginElement("application-view");
    else
        writer.beginEmptyElement("application-view");
    writer.boolAttribute("patcher-visible", document.patcherVisible);
    writer.boolAttribute("properties-visible", document.propertiesVisible);
    writer.boolAttribute("automation-visible", document.automationVisible);
    writer.longAttribute("vertical-split", document.verticalSplit);
    writer.longAttribute("horizontal-split", document.horizontalSplit);
    if (document.notesPresent) {
        writer.beginElement("notes");
        writer.boolAttribute("visible", document.notesVisible);
        writer.longAttribute("left", document.notesLeft);
        writer.longAttribute("top", document.notesTop);
        writer.longAttribute("width", document.notesWidth);
        writer.longAttribute("height", document.notesHeight);
        // The paragraphs go out as UTF-8; without saying so, the notes window
        // would read them as Latin-1 and garble every accented letter.
        writer.stringAttribute("encoding", "UTF-8");
        for (const std::string& paragraph : document.paragraphs) {
            writer.beginElement("para");
            writer.textContent(paragraph);
            writer.endElement();
        }
        writer.endElement();
    }
    writer.endElement();

    writer.beginElement("contraption-views");
    for (const ContraptionRecord& record : document.contraptions) {
        writer.beginEmptyElement("contraption-view");
        writer.stringAttribute("contraption-name", record.name);
        writer.longAttribute("patcher-x", record.patcherX);
        writer.longAttribute("patcher-y", record.patcherY);
        // Only when both coordinates are -1 are the editor attributes dropped; a single -1 is
        // written as a position.
        if (record.editorX != -1 || record.editorY != -1) {
            writer.boolAttribute("editor-visible", record.editorVisible);
            writer.longAttribute("editor-x", record.editorX);
            writer.longAttribute("editor-y", record.editorY);
        }
        writer.endElement();
    }
    writer.endElement();

    // Lanes in the order of their "order"; among equal orders the one read
    // last comes first.
    std::vector<AutomationViewEntry> lanes;
    auto insertLane = [&](AutomationViewEntry entry) {
        // Passes the lanes with a smaller order and inserts before the first one that is equal or
        // larger. Orders 2, 1, 2 read in turn give 1, then the second 2, then the first. A
        // contraption's preset lane is inserted after its property lanes and so precedes them at
        // an equal order.
        auto at = lanes.begin();
        while (at != lanes.end() && at->order < entry.order)
            ++at;
        lanes.insert(at, entry);
    };
    for (const ContraptionRecord& record : document.contraptions) {
        for (const PropertyRecord& property : record.properties)
            if (property.controller.automationOn)
                insertLane({&record, &property, property.controller.height, property.controller.order});
        if (record.presetController.automationOn)
            insertLane({&record, nullptr, record.presetController.height, record.presetController.order});
    }
    writer.beginElement("automation-views");
    for (const AutomationViewEntry& lane : lanes) {
        writer.beginEmptyElement("automation-view");
        writer.stringAttribute("contraption-name", lane.contraption->name);
        writer.stringAttribute("target-type", lane.property == nullptr ? "preset" : "property");
        if (lane.property != nullptr) {
            if (lane.property->name != nullptr)
                writer.stringAttribute("property-name", *lane.property->name);
            else
                writer.longAttribute("property-id", lane.property->index);
        }
        writer.longAttribute("height", lane.height);
        writer.endElement();
    }
    writer.endElement();
    writer.endElement();
}

bool readWholeFile(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // The word struct is needed because stat is also the name of the function called below.
    struct stat status
    {
    };
    // Only regular files are read, and the size is tested before any content is loaded into
    // memory.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > kLegacyFileSizeLimit)
        return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The size is tested again on what was really read, since the file may have grown after the
    // first test.
    return !file.bad() && text.size() <= kLegacyFileSizeLimit;
}

bool writeWholeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Flushing brings out write errors while the stream can still report them. The old content is
    // already gone by then, so a failed write can leave a partial file.
    file.flush();
    return static_cast<bool>(file);
}

template <class Convert>
bool convertFile(const std::string& inputPath, const std::string& outputPath, Convert convert)
{
    // The input is read completely and converted before the output file is opened. A failed
    // conversion therefore leaves an existing output file untouched, and both paths may name the
    // same file.
    std::string input;
    if (!readWholeFile(inputPath, input))
        return false;
    std::string output;
    if (!convert(input, output))
        return false;
    return writeWholeFile(outputPath, output);
}

} // namespace

std::string windows1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Made unsigned first, because a plain char may be negative for bytes from 0x80 up and
        // would then pass the ASCII test. Bytes from 0xA0 up equal their code points: 0xE9 is
        // U+00E9, two bytes in UTF-8. The 32 between go through the table.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            out += c;
        else if (byte < 0xA0)
            appendUtf8(out, kWindows1252High[byte - 0x80]);
        else
            appendUtf8(out, byte);
    }
    return out;
}

bool convertDocumentText05To06(std::string_view input, std::string& output)
{
    // Cleared before anything else, so every false result leaves it empty. For the same reason the
    // input must not be a view into the output string.
    output.clear();
    if (input.size() > kLegacyFileSizeLimit)
        return false;
    try {
        LineReader lines(input);
        // The first line is replaced without being looked at; the caller must know that the text
        // is 0.5.
        std::string out = ".vlh 0.6\n";
        if (!lines.atEnd())
            lines.next();
        while (!lines.atEnd()) {
            const std::string_view line = lines.current();
            lines.next();
            if (line == "end")
                break;
            out += line;
            out += '\n';
            // Only data lines under this header are rewritten. The rest is copied, with each line
            // end becoming a single LF.
            const bool contraptions = line == "contraptions:";
            for (; !lines.atEnd() && isDataLine(lines.current()); lines.next()) {
                if (contraptions) {
                    rewriteContraptionLine05(lines.current(), out);
                } else {
                    out += lines.current();
                    out += '\n';
                }
            }
        }
        // Written whether or not the input had an end line; whatever followed one has been
        // dropped.
        out += "end\n";
        // Assigned only after the whole text has passed, so a caller never sees a half-converted
        // document.
        output = std::move(out);
        return true;
    } catch (const Malformed&) {
        return false;
    }
}

bool convertDocumentText06To09(std::string_view input, std::string& output)
{
    output.clear();
    if (input.size() > kLegacyFileSizeLimit)
        return false;
    try {
        const LegacyDocument document = readDocument06(input);
        std::ostringstream stream;
        {
            // The inner block destroys the writer before the text is taken from the stream, so
            // anything it writes on destruction is included.
            OStreamXmlWriter writer(stream, true);
            writeDocument09(writer, document);
        }
        output = stream.str();
        return true;
    } catch (const Malformed&) {
        return false;
    }
}

bool convertDocument05To06(const std::string& inputPath, const std::string& outputPath)
{
    return convertFile(inputPath, outputPath, convertDocumentText05To06);
}

bool convertDocument06To09(const std::string& inputPath, const std::string& outputPath)
{
    return convertFile(inputPath, outputPath, convertDocumentText06To09);
}

void writeLegacyMidiMessageSpec(XmlWriter& writer, int32_t status, int32_t channel, int32_t number)
{
    // The element is written for any status. One that is not listed, 0 included, yields an element
    // without attributes, as happens for a range with only one of its two sets in use.
    writer.beginEmptyElement("midi-message-spec");
    switch (status) {
    case 0xB0:
        writer.stringAttribute("type", "7-bit-control-change");
        writer.longAttribute("channel", channel);
        writer.longAttribute("number", number);
        break;
    case 0xC0:
        writer.stringAttribute("type", "program-change");
        writer.longAttribute("channel", channel);
        break;
    case 0xD0:
        writer.stringAttribute("type", "channel-pressure");
        writer.longAttribute("channel", channel);
        break;
    case 0xE0:
        writer.stringAttribute("type", "pitch-bend");
        writer.longAttribute("channel", channel);
        break;
    // In MIDI itself 0xF0 is no control change; this format uses the value to mark the 14-bit
    // form, which needs a number like the 7-bit one.
    case 0xF0:
        writer.stringAttribute("type", "14-bit-control-change");
        writer.longAttribute("channel", channel);
        writer.longAttribute("number", number);
        break;
    default:
        break;
    }
    writer.endElement();
}
