#include "Portable/XML/XmlParser.h"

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
    kTextStop = 8,   // '<' or '&'
    kValueStop = 16, // '<', '&', '"' or '\''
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
        if (c == '<' || c == '&')
            bits |= kTextStop | kValueStop;
        if (c == '"' || c == '\'')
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

void appendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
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
        std::ptrdiff_t length;
        unsigned char low = 0x80;
        unsigned char highest = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                highest = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                highest = 0x8F; // beyond U+10FFFF
        } else {
            break;
        }
        // Check the bytes that are there; stop short only for a character
        // that is cut off by the end of the buffer.
        const std::ptrdiff_t present = std::min<std::ptrdiff_t>(length, e - s);
        bool wrong = present > 1 && (s[1] < low || s[1] > highest);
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

[[noreturn]] void failAtOffset(int32_t code, int64_t column)
{
    column = std::min<int64_t>(column, std::numeric_limits<int32_t>::max());
    throw XmlParserException(code, 1, static_cast<int32_t>(column));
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

    // The number of bytes handed out so far.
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
            failAtOffset(XmlParserException::INVALID_CHARACTER, consumed() + 1);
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
                failAtOffset(XmlParserException::INVALID_CHARACTER, consumed() + 1);
        }
        return true;
    }

    bool refillFromStream()
    {
        for (;;) {
            // Bytes after the checked ones (the start of a cut-off character)
            // move to the front, ahead of the next chunk.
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
                failAtOffset(XmlParserException::INVALID_CHARACTER, consumed() + 1);
        }
    }

    const char* start_ = nullptr;
    const char* current_ = nullptr;
    // The checked bytes end here; the bytes up to filled_ are read but not checked.
    const char* end_ = nullptr;
    const char* filled_ = nullptr;
    // The input offset of start_.
    int64_t offset_ = 0;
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
};

class Parser
{
public:
    Parser(ByteSource& source, const InstancePtr<DOM::Document>& document)
        : source_(source), document_(document)
    {
    }

    void run()
    {
        advance();
        while (c_ != kEndOfInput) {
            if (c_ == '<') {
                advance();
                markup();
            } else if (c_ == '&') {
                if (afterDocumentElement())
                    fail(XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT);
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
        InstancePtr<DOM::Node> node;
        std::size_t nameStart;
        // The first of its entries in deferred_.
        std::size_t deferredStart;
        // Children appended so far, deferred whitespace not counted.
        int32_t children = 0;
        // It holds text other than whitespace, or a CDATA section.
        bool mixed = false;
    };

    // Whitespace between children of an element that may yet turn out to
    // hold mixed content: kept aside until it does, or until the element ends.
    struct Deferred
    {
        int32_t position;
        std::size_t start;
        std::size_t size;
    };

    void advance() { c_ = source_.next(); }

    int64_t column() const { return source_.consumed(); }

    [[noreturn]] void fail(int32_t code) const { failAtOffset(code, column()); }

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

    bool afterDocumentElement() const { return frames_.empty() && documentElementSeen_; }

    DOM::Node& currentNode() const { return frames_.empty() ? *document_ : *frames_.back().node; }

    void checkSize(const std::string& text) const
    {
        if (text.size() > kMaxTextSize)
            fail(XmlParserException::LIMIT_EXCEEDED);
    }

    // Appends bytes of the current run to out while their class is not in
    // stop, starting with c_, and leaves c_ on the byte that stopped the run.
    // Returns whether all of them were whitespace.
    bool appendRun(std::string& out, uint8_t stop)
    {
        out += static_cast<char>(c_);
        bool whitespace = isWhitespace(c_);
        for (;;) {
            const std::string_view bytes = source_.available();
            if (bytes.empty())
                break;
            std::size_t n = 0;
            if (whitespace) {
                while (n < bytes.size() && (kByteClasses[static_cast<unsigned char>(bytes[n])] & kSpace))
                    ++n;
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
        if (afterDocumentElement()) {
            // Only whitespace may follow the document element.
            while (isWhitespace(c_))
                advance();
            if (c_ != '<' && c_ != kEndOfInput)
                fail(XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT);
            return;
        }
        const bool whitespace = appendRun(pendingText_, kTextStop);
        pendingWhitespace_ = pendingWhitespace_ && whitespace;
    }

    // The pending text, as a node where it is content; called at markup, with
    // endTag set when that markup is an end tag, and at the end of input.
    void flushText(bool endTag)
    {
        if (pendingText_.empty())
            return;
        if (frames_.empty()) {
            // Outside the document element whitespace is never kept.
            if (!pendingWhitespace_)
                document_->appendChild(document_->createTextNode(pendingText_));
        } else {
            Frame& frame = frames_.back();
            if (!pendingWhitespace_) {
                makeMixed(frame);
                appendChild(frame, document_->createTextNode(pendingText_));
            } else if (frame.mixed || (endTag && frame.children == 0)) {
                // Mixed content, or all that the element holds.
                appendChild(frame, document_->createTextNode(pendingText_));
            } else {
                deferred_.push_back(Deferred{frame.children, deferredText_.size(), pendingText_.size()});
                deferredText_ += pendingText_;
            }
        }
        pendingText_.clear();
        pendingWhitespace_ = true;
    }

    void appendChild(Frame& frame, const InstancePtr<DOM::Node>& node)
    {
        frame.node->appendChild(node);
        ++frame.children;
    }

    // The element holds mixed content: the whitespace kept aside goes in at
    // the places it was read.
    void makeMixed(Frame& frame)
    {
        if (frame.mixed)
            return;
        frame.mixed = true;
        const InstancePtr<DOM::NodeList> children = frame.node->getChildNodes();
        for (std::size_t i = frame.deferredStart; i < deferred_.size(); ++i) {
            const Deferred& d = deferred_[i];
            const auto position = static_cast<int32_t>(d.position + (i - frame.deferredStart));
            const InstancePtr<DOM::Node> text =
                document_->createTextNode(deferredText_.substr(d.start, d.size));
            frame.node->insertBefore(text, children->item(position));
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
        // The writers' form for a control byte: exactly "#xE0" and two
        // upper-case hex digits (see XmlEscaping.h).
        if (hex && digits == 4 && matched.size() == 6 && matched.compare(2, 2, "E0") == 0 &&
            std::none_of(matched.begin() + 4, matched.end(), [](char d) { return d >= 'a' && d <= 'f'; }) &&
            isForbiddenXmlControlByte(static_cast<unsigned char>(code - 0xE000))) {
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
        advance();
        return result;
    }

    // c_ is '&' in text. A reference that does not match is kept as written,
    // and the byte that broke the match is read again as ordinary input.
    void textReference()
    {
        advance();
        const Reference reference = readReference(pendingText_, matched_);
        switch (reference.kind) {
        case Reference::Decoded:
            pendingWhitespace_ = pendingWhitespace_ && reference.whitespace;
            break;
        case Reference::Disallowed:
            fail(XmlParserException::INVALID_CHARACTER_REFERENCE);
        case Reference::NotAReference:
            pendingWhitespace_ = false;
            pendingText_ += '&';
            pendingText_ += matched_;
            break;
        }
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
            if (afterDocumentElement())
                fail(XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT);
            flushText(false);
            matchKeyword("CDATA[");
            cdataSection();
            break;
        case 'D':
            if (afterDocumentElement())
                fail(XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT);
            matchKeyword("OCTYPE");
            skipDeclaration();
            break;
        case 'N':
            if (afterDocumentElement())
                fail(XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT);
            matchKeyword("OTATION");
            skipDeclaration();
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
        append(document_->createComment(text_));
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
        if (!frames_.empty())
            makeMixed(frames_.back());
        append(document_->createCDATASection(text_));
    }

    void append(const InstancePtr<DOM::Node>& node)
    {
        if (frames_.empty())
            document_->appendChild(node);
        else
            appendChild(frames_.back(), node);
    }

    void skipDeclaration()
    {
        do {
            advance();
            if (c_ == kEndOfInput)
                fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
        } while (c_ != '>');
    }

    // c_ is the '?' after '<'.
    void processingInstruction()
    {
        do {
            advance();
            if (c_ == kEndOfInput)
                fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
        } while (c_ != '?');
        advance();
        expect('>', XmlParserException::MISSING_GREATER_THAN);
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
        if (frames_.empty() || std::string_view(names_).substr(frames_.back().nameStart) != name_)
            fail(XmlParserException::MISMATCHED_END_TAG);
        // Whitespace still kept aside is layout between the children.
        dropDeferred(frames_.back());
        names_.resize(frames_.back().nameStart);
        frames_.pop_back();
    }

    // c_ is the first byte of the element name.
    void startTag()
    {
        if (afterDocumentElement())
            fail(XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT);
        readName(name_);
        if (!isWhitespace(c_) && c_ != '>' && c_ != '/')
            failAt(XmlParserException::UNEXPECTED_BYTE_AFTER_NAME);
        const InstancePtr<DOM::Element> element = document_->createElement(name_);
        bool empty = false;
        int32_t attributes = 0;
        for (;;) {
            skipWhitespace();
            if (c_ == '>')
                break;
            if (c_ == '/') {
                advance();
                expect('>', XmlParserException::MISSING_GREATER_THAN);
                empty = true;
                break;
            }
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
            attributeValue_.clear();
            advance();
            while (c_ != quote) {
                if (c_ == kEndOfInput)
                    fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
                if (c_ == '<')
                    fail(XmlParserException::LESS_THAN_IN_ATTRIBUTE_VALUE);
                if (c_ == '&')
                    attributeReference(attributeValue_);
                else
                    appendRun(attributeValue_, kValueStop);
                checkSize(attributeValue_);
            }
            advance();
            element->setAttribute(attributeName_, attributeValue_);
            // Repeated names replace a value and do not count.
            if (++attributes > XmlParser::kMaxAttributes &&
                element->getAttributes()->getLength() > XmlParser::kMaxAttributes)
                fail(XmlParserException::LIMIT_EXCEEDED);
        }
        if (!empty && static_cast<int32_t>(frames_.size()) == XmlParser::kMaxDepth)
            fail(XmlParserException::LIMIT_EXCEEDED);
        append(element);
        documentElementSeen_ = true;
        if (!empty) {
            frames_.push_back(Frame{element, names_.size(), deferred_.size()});
            names_ += name_;
        }
    }

    ByteSource& source_;
    InstancePtr<DOM::Document> document_;
    int c_ = kEndOfInput;
    std::vector<Frame> frames_;
    // The names of the open elements, one after the other.
    std::string names_;
    std::vector<Deferred> deferred_;
    std::string deferredText_;
    bool documentElementSeen_ = false;
    std::string pendingText_;
    bool pendingWhitespace_ = true;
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
