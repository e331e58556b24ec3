#include "Portable/XML/XmlParser.h"

#include "Portable/Foundation/TextConversion.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/XmlEscaping.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <string>
#include <vector>

XmlParserException::~XmlParserException() = default;

const char* XmlParserException::what() const noexcept
{
    return "XML parser exception";
}

namespace {

constexpr int kEndOfInput = -1;

// Texts, values and comments the DOM can hold: its lengths are 32-bit.
constexpr std::size_t kMaxTextSize = std::numeric_limits<uint32_t>::max() - 1;

// Byte classes, one table for every scan.
enum : uint8_t
{
    kNameStart = 1,  // a letter, '_' or ':'
    kNameByte = 2,   // a name start, a digit, '-' or '.'
    kSpace = 4,      // space, tab, line feed, carriage return
    kTextStop = 8,   // '<', '&' or carriage return
    kValueStop = 16, // '<', '&', '"', '\'', tab, line feed or carriage return
};

constexpr std::array<uint8_t, 256> makeByteClasses()
{
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool nameStart = letter || c == '_' || c == ':';
        uint8_t bits = 0;
        if (nameStart)
            bits |= kNameStart;
        if (nameStart || (c >= '0' && c <= '9') || c == '-' || c == '.')
            bits |= kNameByte;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            bits |= kSpace;
        if (c == '<' || c == '&' || c == '\r')
            bits |= kTextStop | kValueStop;
        if (c == '"' || c == '\'' || c == '\t' || c == '\n')
            bits |= kValueStop;
        table[static_cast<std::size_t>(c)] = bits;
    }
    return table;
}

constexpr std::array<uint8_t, 256> kByteClasses = makeByteClasses();

bool has(int c, uint8_t bits)
{
    return c >= 0 && (kByteClasses[static_cast<std::size_t>(c)] & bits) != 0;
}

bool isWhitespace(int c)
{
    return has(c, kSpace);
}

bool isXmlCharacter(uint32_t code)
{
    if (code < 0x20)
        return code == '\t' || code == '\n' || code == '\r';
    if (code >= 0xD800 && code <= 0xDFFF)
        return false;
    return code <= 0x10FFFF && code != 0xFFFE && code != 0xFFFF;
}

// The end of the longest prefix of [p, end) made of whole UTF-8 characters
// that XML allows. When it stops before end, invalid tells whether the byte
// there is wrong, or whether only the rest of a character is missing (which
// counts as wrong when final says that no more input follows).
const char* validCharacters(const char* p, const char* end, bool final, bool& invalid)
{
    invalid = false;
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    while (s < e) {
        // Eight printable ASCII bytes at a time: the common case.
        if (e - s >= 8) {
            uint64_t word;
            std::memcpy(&word, s, sizeof word);
            constexpr uint64_t high = 0x8080808080808080ull;
            if (((word | (word - 0x2020202020202020ull)) & high) == 0) {
                s += 8;
                continue;
            }
        }
        const unsigned char c = *s;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                break;
            ++s;
            continue;
        }
        Utf8Lead lead;
        if (!readUtf8Lead(c, lead))
            break;
        const std::ptrdiff_t length = lead.length;
        // Check the bytes that are there; stop short only for a character
        // that is cut off by the end of the buffer.
        const std::ptrdiff_t present = std::min<std::ptrdiff_t>(length, e - s);
        bool wrong = present > 1 && (s[1] < lead.low || s[1] > lead.high);
        for (std::ptrdiff_t i = 2; i < present && !wrong; ++i)
            wrong = s[i] < 0x80 || s[i] > 0xBF;
        if (wrong)
            break;
        if (present < length) {
            invalid = final;
            return reinterpret_cast<const char*>(s);
        }
        if (c == 0xEF && s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF))
            break; // U+FFFE and U+FFFF
        s += length;
    }
    invalid = s < e;
    return reinterpret_cast<const char*>(s);
}

// Where a byte of the input stands, as an editor shows it: lines end at a
// line feed, a carriage return, or the two together; the column counts the
// characters of the line up to the byte, the byte itself included.
struct LinePosition
{
    int64_t line = 1;
    // Characters of the line before the next byte.
    int64_t column = 0;
    // The last byte taken was a carriage return, so that a line feed right
    // after it ends no further line.
    bool afterCarriageReturn = false;

    // Takes the bytes [begin, end), which are whole UTF-8 characters or the
    // start of one. Counts with whole-buffer scans: a stream is accounted for
    // chunk by chunk while it is read.
    void take(const char* begin, const char* end) noexcept
    {
        if (begin == end)
            return;
        const auto lineFeeds = std::count(begin, end, '\n');
        int64_t carriageReturns = 0;
        int64_t pairs = 0;
        for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p))));
             ++p) {
            ++carriageReturns;
            if (p + 1 < end && p[1] == '\n')
                ++pairs;
        }
        if (afterCarriageReturn && *begin == '\n')
            ++pairs;
        line += lineFeeds + carriageReturns - pairs;
        const char* lineStart = begin;
        for (const char* p = end; p != begin; --p) {
            if (p[-1] == '\n' || p[-1] == '\r') {
                lineStart = p;
                column = 0;
                break;
            }
        }
        column += std::count_if(lineStart, end, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        afterCarriageReturn = end[-1] == '\r';
    }
};

int32_t clampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// The input, read in chunks from a stream or taken from memory, handed out
// only as far as it has been checked to be valid UTF-8: the parser meets an
// invalid byte as the end of what it may read, and stops there with its
// position, never reading further.
class ByteSource
{
public:
    explicit ByteSource(std::string_view text)
        : start_(text.data()), current_(text.data()), end_(text.data()), filled_(text.data() + text.size())
    {
    }
    explicit ByteSource(std::istream& stream) : stream_(&stream), buffer_(kChunkSize + kCarry) {}

    int next()
    {
        if (current_ == end_ && !refill())
            return kEndOfInput;
        return static_cast<unsigned char>(*current_++);
    }

    // The number of bytes handed out so far: the offset of the last one,
    // counted from 1.
    int64_t consumed() const noexcept { return offset_ + (current_ - start_); }

    // The checked bytes not yet handed out, for the parser's bulk scans; empty
    // at the end of input. skip hands out the first count of them.
    std::string_view available()
    {
        if (current_ == end_ && !refill())
            return {};
        return {current_, static_cast<std::size_t>(end_ - current_)};
    }
    void skip(std::size_t count) noexcept { current_ += count; }

    // Throws the error with the line and column of the byte at the offset
    // (counted from 1); offset 0, before the first byte, is line 1, column 0.
    // The byte is one handed out, at most one after the last one.
    [[noreturn]] void fail(int32_t code, int64_t offset) const
    {
        if (offset <= 0)
            throw XmlParserException(code, 1, 0);
        const int64_t index = offset - 1;
        LinePosition position;
        if (index >= offset_) {
            position = beforeStart_;
            position.take(start_, start_ + (index - offset_));
        } else {
            // The last byte of the chunk before this one: the parser may stand
            // on it when the scan that read on has found nothing to take.
            position = beforeLastOfPrevious_;
        }
        throw XmlParserException(code, clampToInt32(position.line), clampToInt32(position.column + 1));
    }

private:
    static constexpr std::size_t kChunkSize = 64 * 1024;
    // Room for the start of a character cut off at the end of a chunk.
    static constexpr std::size_t kCarry = 4;
    // Text in memory is checked this much at a time, so that an invalid byte
    // is met in the order of reading without a pass over the whole input first.
    static constexpr std::size_t kWindow = 64 * 1024;

    // Makes more checked bytes available; false at the end of input. Throws
    // when the parser reaches an invalid byte.
    bool refill()
    {
        if (invalid_)
            fail(XmlParserException::INVALID_CHARACTER, consumed() + 1);
        return stream_ ? refillFromStream() : refillFromMemory();
    }

    bool refillFromMemory()
    {
        if (end_ == filled_)
            return false;
        const char* windowEnd =
            filled_ - end_ > static_cast<std::ptrdiff_t>(kWindow) ? end_ + kWindow : filled_;
        end_ = validCharacters(end_, windowEnd, windowEnd == filled_, invalid_);
        if (current_ == end_) {
            // Only a character cut off by the window: check with the next one.
            if (!invalid_ && end_ != filled_) {
                const char* wider = std::min(filled_, windowEnd + kCarry);
                end_ = validCharacters(end_, wider, wider == filled_, invalid_);
            }
            if (current_ == end_)
                fail(XmlParserException::INVALID_CHARACTER, consumed() + 1);
        }
        return true;
    }

    bool refillFromStream()
    {
        for (;;) {
            // Bytes after the checked ones (the start of a cut-off character)
            // move to the front, ahead of the next chunk. The checked ones are
            // accounted for first: positions before the new chunk come from there.
            if (end_ != start_) {
                beforeLastOfPrevious_ = beforeStart_;
                beforeLastOfPrevious_.take(start_, end_ - 1);
                beforeStart_ = beforeLastOfPrevious_;
                beforeStart_.take(end_ - 1, end_);
            }
            const std::size_t carried = static_cast<std::size_t>(filled_ - end_);
            offset_ += end_ - start_;
            if (carried != 0)
                std::memmove(buffer_.data(), end_, carried);
            std::size_t got = 0;
            if (*stream_) {
                stream_->read(buffer_.data() + carried, static_cast<std::streamsize>(kChunkSize));
                // A file that opens but cannot be read (a folder, a failing
                // disk) must not pass for a short document.
                if (stream_->bad())
                    throw XmlParserException(XmlParserException::CANNOT_OPEN_FILE, 0, 0);
                got = static_cast<std::size_t>(stream_->gcount());
            }
            start_ = current_ = end_ = buffer_.data();
            filled_ = buffer_.data() + carried + got;
            if (carried + got == 0)
                return false;
            const bool final = got == 0;
            end_ = validCharacters(start_, filled_, final, invalid_);
            if (current_ != end_)
                return true;
            if (invalid_)
                fail(XmlParserException::INVALID_CHARACTER, consumed() + 1);
        }
    }

    const char* start_ = nullptr;
    const char* current_ = nullptr;
    // The checked bytes end here; the bytes up to filled_ are read but not checked.
    const char* end_ = nullptr;
    const char* filled_ = nullptr;
    // The input offset of start_.
    int64_t offset_ = 0;
    // The position after the bytes before start_, and before the last of them.
    LinePosition beforeStart_;
    LinePosition beforeLastOfPrevious_;
    // The byte at end_ is invalid.
    bool invalid_ = false;
    std::istream* stream_ = nullptr;
    std::vector<char> buffer_;
};

// What a reference in text or an attribute value stands for.
struct Reference
{
    enum Kind
    {
        Decoded,
        NotAReference,
        Disallowed
    } kind = NotAReference;
    bool whitespace = false;
    bool lineFeed = false;
};

// Every carriage return, alone or before a line feed, becomes one line feed,
// as XML reads line ends.
void normalizeLineEnds(std::string& text)
{
    if (text.find('\r') == std::string::npos)
        return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            text[out++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            text[out++] = text[i];
        }
    }
    text.resize(out);
}

class Parser
{
public:
    Parser(ByteSource& source, const InstancePtr<DOM::Document>& document)
        : source_(source),
          document_(static_cast<BasicDOMDocument*>(BasicDOMNode::fromInterface(document.get())))
    {
    }

    void run()
    {
        advance();
        // A byte order mark may open a UTF-8 document; it is no content.
        if (c_ == 0xEF) {
            const std::string_view rest = source_.available();
            if (rest.starts_with("\xBB\xBF")) {
                source_.skip(2);
                advance();
            }
        }
        while (c_ != kEndOfInput) {
            if (c_ == '<') {
                advance();
                markup();
            } else if (c_ == '&') {
                if (frames_.empty())
                    fail(outsideCode());
                textReference();
            } else {
                textRun();
            }
        }
        flushText(false);
        if (!frames_.empty())
            fail(XmlParserException::MISMATCHED_END_TAG);
        if (!documentElementSeen_)
            fail(XmlParserException::NO_DOCUMENT_ELEMENT);
    }

private:
    // An open element, with what decides how its whitespace is kept.
    struct Frame
    {
        BasicDOMElement* element;
        // The first of its entries in deferred_.
        std::size_t deferredStart;
        // Children appended so far, deferred whitespace not counted.
        uint32_t children = 0;
        // It holds text other than indentation, or a CDATA section.
        bool mixed = false;
    };

    // Indentation between children of an element that may yet turn out to
    // hold mixed content: kept aside until it does, or until the element ends.
    struct Deferred
    {
        uint32_t position;
        std::size_t start;
        std::size_t size;
    };

    void advance() { c_ = source_.next(); }

    // The offset of c_, counted from 1.
    int64_t offset() const { return source_.consumed(); }

    [[noreturn]] void fail(int32_t code) const { source_.fail(code, offset()); }

    // Where markup must go on, the end of input is its own error.
    [[noreturn]] void failAt(int32_t code) const
    {
        fail(c_ == kEndOfInput ? XmlParserException::UNEXPECTED_END_OF_INPUT : code);
    }

    void expect(int byte, int32_t code)
    {
        if (c_ != byte)
            failAt(code);
    }

    void skipWhitespace()
    {
        while (isWhitespace(c_))
            advance();
    }

    // Text, references and CDATA outside the document element.
    int32_t outsideCode() const
    {
        return documentElementSeen_ ? XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT
                                    : XmlParserException::CONTENT_BEFORE_DOCUMENT_ELEMENT;
    }

    void checkSize(const std::string& text) const
    {
        if (text.size() > kMaxTextSize)
            fail(XmlParserException::LIMIT_EXCEEDED);
    }

    // Appends bytes of the current run to out while their class is not in
    // stop, starting with c_, and leaves c_ on the byte that stopped the run.
    // Returns whether all of them were whitespace; lineFeed is set when one
    // of those was a line feed.
    bool appendRun(std::string& out, uint8_t stop, bool& lineFeed)
    {
        out += static_cast<char>(c_);
        bool whitespace = isWhitespace(c_);
        lineFeed = c_ == '\n';
        for (;;) {
            const std::string_view bytes = source_.available();
            if (bytes.empty())
                break;
            std::size_t n = 0;
            if (whitespace) {
                // Whitespace that is a stop byte itself (a line end) ends the run too.
                while (n < bytes.size() && (kByteClasses[static_cast<unsigned char>(bytes[n])] & (kSpace | stop)) ==
                                               kSpace) {
                    lineFeed = lineFeed || bytes[n] == '\n';
                    ++n;
                }
                if (n < bytes.size() && !(kByteClasses[static_cast<unsigned char>(bytes[n])] & stop))
                    whitespace = false;
            }
            while (n < bytes.size() && !(kByteClasses[static_cast<unsigned char>(bytes[n])] & stop))
                ++n;
            out.append(bytes.data(), n);
            source_.skip(n);
            if (n < bytes.size())
                break;
        }
        checkSize(out);
        advance();
        return whitespace;
    }

    // c_ begins text that is neither markup nor a reference.
    void textRun()
    {
        if (frames_.empty()) {
            // Only whitespace may stand outside the document element.
            while (isWhitespace(c_))
                advance();
            if (c_ != '<' && c_ != kEndOfInput)
                fail(outsideCode());
            return;
        }
        if (c_ == '\r') {
            // A line end, alone or with the line feed after it: one line feed.
            pendingText_ += '\n';
            pendingLineFeed_ = true;
            checkSize(pendingText_);
            advance();
            if (c_ == '\n')
                advance();
            return;
        }
        const std::size_t runStart = pendingText_.size();
        const int64_t runOffset = offset();
        bool lineFeed = false;
        const bool whitespace = appendRun(pendingText_, kTextStop, lineFeed);
        pendingWhitespace_ = pendingWhitespace_ && whitespace;
        pendingLineFeed_ = pendingLineFeed_ || lineFeed;
        // "]]>" ends CDATA sections and nothing else. The run holds the bytes
        // as read, so its own offsets give the position.
        if (!whitespace) {
            const std::size_t at = std::string_view(pendingText_).find("]]>", runStart);
            if (at != std::string::npos)
                source_.fail(XmlParserException::CDATA_END_IN_TEXT,
                             runOffset + static_cast<int64_t>(at - runStart));
        }
    }

    // The pending text, as a node where it is content; called at markup, with
    // endTag set when that markup is an end tag, and at the end of input.
    //
    // Whitespace that holds a line break is indentation between the children
    // of an element and makes no node, unless the element holds other text
    // (mixed content, kept exactly) or it is all the element holds. Any other
    // text, whitespace without a line break included, is content.
    void flushText(bool endTag)
    {
        if (pendingText_.empty())
            return;
        if (!frames_.empty()) {
            Frame& frame = frames_.back();
            const bool indentation = pendingWhitespace_ && pendingLineFeed_;
            if (!indentation) {
                makeMixed(frame);
                appendChild(frame, document_->newText(pendingText_));
            } else if (frame.mixed || (endTag && frame.children == 0)) {
                appendChild(frame, document_->newText(pendingText_));
            } else {
                deferred_.push_back(Deferred{frame.children, deferredText_.size(), pendingText_.size()});
                deferredText_ += pendingText_;
            }
        }
        pendingText_.clear();
        pendingWhitespace_ = true;
        pendingLineFeed_ = false;
    }

    void appendChild(Frame& frame, const InstancePtr<BasicDOMNode>& node)
    {
        frame.element->appendNewChild(node.get());
        ++frame.children;
    }

    // The element holds mixed content: the indentation kept aside goes in at
    // the places it was read.
    void makeMixed(Frame& frame)
    {
        if (frame.mixed)
            return;
        frame.mixed = true;
        for (std::size_t i = frame.deferredStart; i < deferred_.size(); ++i) {
            const Deferred& d = deferred_[i];
            const auto position = static_cast<uint32_t>(d.position + (i - frame.deferredStart));
            const InstancePtr<BasicDOMNode> text =
                document_->newText(std::string_view(deferredText_).substr(d.start, d.size));
            frame.element->insertNewChild(text.get(), position);
            ++frame.children;
        }
        dropDeferred(frame);
    }

    void dropDeferred(const Frame& frame)
    {
        if (frame.deferredStart < deferred_.size()) {
            deferredText_.resize(deferred_[frame.deferredStart].start);
            deferred_.resize(frame.deferredStart);
        }
    }

    // c_ is the first byte of a name.
    void readName(std::string& name)
    {
        if (!has(c_, kNameStart))
            failAt(XmlParserException::INVALID_NAME_START);
        name.clear();
        name += static_cast<char>(c_);
        for (;;) {
            const std::string_view bytes = source_.available();
            std::size_t n = 0;
            while (n < bytes.size() && (kByteClasses[static_cast<unsigned char>(bytes[n])] & kNameByte))
                ++n;
            name.append(bytes.data(), n);
            source_.skip(n);
            if (n < bytes.size() || bytes.empty())
                break;
        }
        checkSize(name);
        advance();
    }

    // c_ is the byte after '&'. Reads a reference up to its ';' and appends
    // what it stands for. On a mismatch the bytes read so far (without '&')
    // are in matched and c_ is the first byte that did not fit.
    Reference readReference(std::string& out, std::string& matched)
    {
        matched.clear();
        Reference result;
        if (c_ == '#') {
            matched += '#';
            advance();
            return readCharacterReference(out, matched);
        }
        static constexpr std::array<std::pair<std::string_view, char>, 5> entities = {{
            {"lt;", '<'},
            {"gt;", '>'},
            {"amp;", '&'},
            {"apos;", '\''},
            {"quot;", '"'},
        }};
        while (c_ != kEndOfInput) {
            matched += static_cast<char>(c_);
            bool prefix = false;
            for (const auto& [name, byte] : entities) {
                if (name == matched) {
                    out += byte;
                    advance();
                    result.kind = Reference::Decoded;
                    return result;
                }
                prefix = prefix || name.starts_with(matched);
            }
            if (!prefix) {
                matched.pop_back();
                return result;
            }
            advance();
        }
        return result;
    }

    // c_ is the byte after "&#".
    Reference readCharacterReference(std::string& out, std::string& matched)
    {
        Reference result;
        const bool hex = c_ == 'x';
        if (hex) {
            matched += 'x';
            advance();
        }
        uint32_t code = 0;
        std::size_t digits = 0;
        for (;; advance()) {
            int digit;
            if (c_ >= '0' && c_ <= '9')
                digit = c_ - '0';
            else if (hex && c_ >= 'a' && c_ <= 'f')
                digit = c_ - 'a' + 10;
            else if (hex && c_ >= 'A' && c_ <= 'F')
                digit = c_ - 'A' + 10;
            else
                break;
            matched += static_cast<char>(c_);
            // Past the last character the value only needs to stay too large.
            code = std::min<uint32_t>(code * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x110000);
            ++digits;
        }
        if (digits == 0 || c_ != ';')
            return result;
        // The writers' form for a byte XML cannot carry: exactly "#xE0" and
        // two upper-case hex digits (see XmlEscaping.h).
        if (hex && digits == 4 && matched.size() == 6 && matched.compare(2, 2, "E0") == 0 &&
            std::none_of(matched.begin() + 4, matched.end(), [](char d) { return d >= 'a' && d <= 'f'; }) &&
            hasXmlByteReference(static_cast<unsigned char>(code - 0xE000))) {
            out += static_cast<char>(code - 0xE000);
            result.kind = Reference::Decoded;
            advance();
            return result;
        }
        if (!isXmlCharacter(code)) {
            result.kind = Reference::Disallowed;
            return result;
        }
        appendUtf8(out, code);
        result.kind = Reference::Decoded;
        result.whitespace = code == ' ' || code == '\t' || code == '\n' || code == '\r';
        result.lineFeed = code == '\n';
        advance();
        return result;
    }

    // c_ is '&' in text: only a complete reference to one of the five
    // entities or to a character is allowed, since no other entity is declared.
    void textReference()
    {
        advance();
        const Reference reference = readReference(pendingText_, matched_);
        if (reference.kind == Reference::Disallowed)
            fail(XmlParserException::INVALID_CHARACTER_REFERENCE);
        if (reference.kind == Reference::NotAReference)
            failAt(XmlParserException::INVALID_ENTITY_IN_TEXT);
        pendingWhitespace_ = pendingWhitespace_ && reference.whitespace;
        pendingLineFeed_ = pendingLineFeed_ || reference.lineFeed;
        checkSize(pendingText_);
    }

    // c_ is '&' in an attribute value: only a complete reference is allowed.
    void attributeReference(std::string& value)
    {
        advance();
        const Reference reference = readReference(value, matched_);
        if (reference.kind == Reference::Disallowed)
            fail(XmlParserException::INVALID_CHARACTER_REFERENCE);
        if (reference.kind == Reference::NotAReference)
            failAt(XmlParserException::INVALID_ENTITY_IN_ATTRIBUTE_VALUE);
    }

    // c_ is the byte after '<'. The pending text becomes a node before the
    // markup that makes a node (so that it stays in the document when that
    // markup is malformed); processing instructions and declarations make
    // none, and the text on both sides of them is one text.
    void markup()
    {
        switch (c_) {
        case kEndOfInput:
            flushText(false);
            fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
        case '!':
            advance();
            declaration();
            break;
        case '?':
            processingInstruction();
            break;
        case '/':
            flushText(true);
            advance();
            endTag();
            break;
        default:
            flushText(false);
            startTag();
            break;
        }
        // Each construct leaves c_ on its last byte.
        advance();
    }

    void matchKeyword(std::string_view keyword)
    {
        for (char k : keyword) {
            advance();
            expect(static_cast<unsigned char>(k), XmlParserException::MALFORMED_DECLARATION);
        }
    }

    // c_ is the byte after "<!".
    void declaration()
    {
        switch (c_) {
        case '-':
            flushText(false);
            advance();
            expect('-', XmlParserException::MALFORMED_DECLARATION);
            comment();
            break;
        case '[':
            if (frames_.empty())
                fail(outsideCode());
            flushText(false);
            matchKeyword("CDATA[");
            cdataSection();
            break;
        case 'D':
            if (frames_.empty()) {
                if (documentElementSeen_)
                    fail(XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT);
                // One document type declaration, before the document element.
                if (documentTypeSeen_)
                    fail(XmlParserException::UNSUPPORTED_DOCUMENT_TYPE);
                documentTypeSeen_ = true;
            }
            matchKeyword("OCTYPE");
            skipDeclaration(true);
            break;
        case 'N':
            if (frames_.empty() && documentElementSeen_)
                fail(XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT);
            matchKeyword("OTATION");
            skipDeclaration(false);
            break;
        default:
            failAt(XmlParserException::MALFORMED_DECLARATION);
        }
    }

    // c_ is the second '-' of "<!--". A comment may not hold "--": the
    // serializer could not write it back as it is.
    void comment()
    {
        text_.clear();
        for (;;) {
            advance();
            if (c_ == kEndOfInput)
                fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
            if (c_ == '-') {
                advance();
                if (c_ == '-') {
                    advance();
                    expect('>', XmlParserException::MALFORMED_DECLARATION);
                    break;
                }
                text_ += '-';
                if (c_ == kEndOfInput)
                    fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
            }
            text_ += static_cast<char>(c_);
            appendWhileNot('-', text_);
        }
        checkSize(text_);
        normalizeLineEnds(text_);
        append(document_->newComment(text_));
    }

    // Appends the available bytes up to the next stop byte without consuming it.
    void appendWhileNot(char stop, std::string& out)
    {
        for (;;) {
            const std::string_view bytes = source_.available();
            const std::size_t n = std::min(bytes.find(stop), bytes.size());
            out.append(bytes.data(), n);
            source_.skip(n);
            if (n < bytes.size() || bytes.empty())
                return;
        }
    }

    // c_ is the '[' that ends "<![CDATA[".
    void cdataSection()
    {
        text_.clear();
        for (;;) {
            advance();
            if (c_ == kEndOfInput)
                fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
            text_ += static_cast<char>(c_);
            if (c_ == '>' && text_.ends_with("]]>")) {
                text_.resize(text_.size() - 3);
                break;
            }
            if (c_ != ']')
                appendWhileNot(']', text_);
        }
        checkSize(text_);
        normalizeLineEnds(text_);
        makeMixed(frames_.back());
        appendChild(frames_.back(), document_->newCDATASection(text_));
    }

    void append(const InstancePtr<BasicDOMNode>& node)
    {
        if (frames_.empty())
            document_->appendNewChild(node.get());
        else
            appendChild(frames_.back(), node);
    }

    // c_ is the last letter of the keyword. Skipped up to its '>', past
    // quoted identifiers. An internal subset (documentType) would declare
    // entities and defaults that this parser does not apply: a document that
    // has one is refused rather than read differently from what it says.
    void skipDeclaration(bool documentType)
    {
        for (;;) {
            advance();
            if (c_ == kEndOfInput)
                fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
            if (c_ == '>')
                return;
            if (c_ == '[' && documentType)
                fail(XmlParserException::UNSUPPORTED_DOCUMENT_TYPE);
            if (c_ == '"' || c_ == '\'') {
                const int quote = c_;
                do {
                    advance();
                    if (c_ == kEndOfInput)
                        fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
                } while (c_ != quote);
            }
        }
    }

    // c_ is the '?' after '<'. The instruction ends at the first "?>": its
    // data may hold a '?' of its own, as a stylesheet address with a query does.
    void processingInstruction()
    {
        advance();
        for (;;) {
            if (c_ == kEndOfInput)
                fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
            const bool question = c_ == '?';
            advance();
            if (question && c_ == '>')
                return;
        }
    }

    // c_ is the byte after "</".
    void endTag()
    {
        readName(name_);
        if (isWhitespace(c_)) {
            skipWhitespace();
            expect('>', XmlParserException::MISSING_GREATER_THAN);
        } else {
            expect('>', XmlParserException::UNEXPECTED_BYTE_AFTER_NAME);
        }
        if (frames_.empty() || frames_.back().element->tagName()->view() != name_)
            fail(XmlParserException::MISMATCHED_END_TAG);
        // Indentation still kept aside is layout between the children.
        dropDeferred(frames_.back());
        frames_.pop_back();
    }

    // c_ is the byte after the opening quote; reads up to the closing one.
    // Raw tabs, line feeds and line ends become spaces, as XML normalises
    // attribute values; the references to those characters keep them.
    void attributeValue(int quote)
    {
        attributeValue_.clear();
        bool lineFeed = false;
        while (c_ != quote) {
            switch (c_) {
            case kEndOfInput:
                fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
            case '<':
                fail(XmlParserException::LESS_THAN_IN_ATTRIBUTE_VALUE);
            case '&':
                attributeReference(attributeValue_);
                break;
            case '\r':
                attributeValue_ += ' ';
                advance();
                if (c_ == '\n')
                    advance();
                break;
            case '\t':
            case '\n':
                attributeValue_ += ' ';
                advance();
                break;
            default:
                appendRun(attributeValue_, kValueStop, lineFeed);
                break;
            }
            checkSize(attributeValue_);
        }
    }

    // c_ is the first byte of the element name.
    void startTag()
    {
        if (frames_.empty() && documentElementSeen_)
            fail(XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT);
        readName(name_);
        if (!isWhitespace(c_) && c_ != '>' && c_ != '/')
            failAt(XmlParserException::UNEXPECTED_BYTE_AFTER_NAME);
        const InstancePtr<BasicDOMElement> element = document_->newElement(name_);
        bool empty = false;
        for (;;) {
            const bool separated = isWhitespace(c_);
            skipWhitespace();
            if (c_ == '>')
                break;
            if (c_ == '/') {
                advance();
                expect('>', XmlParserException::MISSING_GREATER_THAN);
                empty = true;
                break;
            }
            if (!separated)
                failAt(XmlParserException::MISSING_SPACE_BEFORE_ATTRIBUTE);
            const int64_t nameOffset = offset();
            readName(attributeName_);
            if (isWhitespace(c_)) {
                skipWhitespace();
                expect('=', XmlParserException::MISSING_EQUALS);
            } else {
                expect('=', XmlParserException::UNEXPECTED_BYTE_AFTER_NAME);
            }
            advance();
            skipWhitespace();
            if (c_ != '"' && c_ != '\'')
                failAt(XmlParserException::UNQUOTED_ATTRIBUTE_VALUE);
            const int quote = c_;
            advance();
            attributeValue(quote);
            advance();
            if (!element->addNewAttribute(attributeName_, attributeValue_))
                source_.fail(XmlParserException::DUPLICATE_ATTRIBUTE, nameOffset);
            if (element->attributeCount() > static_cast<uint32_t>(XmlParser::kMaxAttributes))
                fail(XmlParserException::LIMIT_EXCEEDED);
        }
        if (!empty && static_cast<int32_t>(frames_.size()) == XmlParser::kMaxDepth)
            fail(XmlParserException::LIMIT_EXCEEDED);
        append(element);
        documentElementSeen_ = true;
        if (!empty)
            frames_.push_back(Frame{element.get(), deferred_.size()});
    }

    ByteSource& source_;
    // The caller holds it.
    BasicDOMDocument* document_;
    int c_ = kEndOfInput;
    // The open elements; the tree holds them.
    std::vector<Frame> frames_;
    std::vector<Deferred> deferred_;
    std::string deferredText_;
    bool documentElementSeen_ = false;
    bool documentTypeSeen_ = false;
    std::string pendingText_;
    // The pending text is whitespace only, and holds a line feed.
    bool pendingWhitespace_ = true;
    bool pendingLineFeed_ = false;
    std::string name_;
    std::string attributeName_;
    std::string attributeValue_;
    std::string text_;
    std::string matched_;
};

} // namespace

void XmlParser::parseFile(const InstancePtr<DOM::Document>& document, const std::string& path)
{
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    if (!stream.is_open())
        throw XmlParserException(XmlParserException::CANNOT_OPEN_FILE, 0, 0);
    ByteSource source(stream);
    Parser(source, document).run();
}

void XmlParser::parseText(const InstancePtr<DOM::Document>& document, std::string_view text)
{
    ByteSource source(text);
    Parser(source, document).run();
}
