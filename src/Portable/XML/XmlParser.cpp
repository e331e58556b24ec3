#include "Portable/XML/XmlParser.h"

#include "Portable/XML/XmlEscaping.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <initializer_list>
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

bool isWhitespace(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLetter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isNameStart(int c)
{
    return isLetter(c) || c == '_' || c == ':';
}

bool isNameByte(int c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A set of bytes as a table, for the scans that run over long stretches of text.
struct ByteSet
{
    std::array<bool, 256> contains{};
    ByteSet(std::initializer_list<unsigned char> bytes)
    {
        for (unsigned char b : bytes)
            contains[b] = true;
    }
};

// The input, read in chunks from a stream or taken whole from memory.
class ByteSource
{
public:
    explicit ByteSource(std::string_view text) : current_(text.data()), end_(text.data() + text.size()) {}
    explicit ByteSource(std::istream& stream) : stream_(&stream), buffer_(kChunkSize) {}

    int next()
    {
        if (current_ == end_ && !refill())
            return kEndOfInput;
        return static_cast<unsigned char>(*current_++);
    }

    // Appends bytes to out until a byte of stop or the end of input, without
    // consuming the stopping byte. Returns the number of bytes appended.
    int64_t appendUntil(std::string& out, const ByteSet& stop)
    {
        int64_t total = 0;
        for (;;) {
            if (current_ == end_ && !refill())
                return total;
            const char* p = current_;
            while (p != end_ && !stop.contains[static_cast<unsigned char>(*p)])
                ++p;
            out.append(current_, p);
            total += p - current_;
            current_ = p;
            if (p != end_)
                return total;
        }
    }

private:
    static constexpr std::size_t kChunkSize = 64 * 1024;

    bool refill()
    {
        if (!stream_ || !*stream_)
            return false;
        stream_->read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        // A file that opens but cannot be read (a folder, a failing disk)
        // must not pass for a short document.
        if (stream_->bad())
            throw XmlParserException(XmlParserException::CANNOT_OPEN_FILE, 0, 0);
        const std::streamsize got = stream_->gcount();
        current_ = buffer_.data();
        end_ = current_ + got;
        return got > 0;
    }

    const char* current_ = nullptr;
    const char* end_ = nullptr;
    std::istream* stream_ = nullptr;
    std::vector<char> buffer_;
};

// The references the parser decodes, each without its leading '&'.
struct Reference
{
    std::string name;
    char byte;
};

const std::vector<Reference>& knownReferences()
{
    static const std::vector<Reference> references = [] {
        std::vector<Reference> list = {
            {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'},
        };
        for (int c = 0; c < 0x20; ++c) {
            if (isForbiddenXmlControlByte(static_cast<unsigned char>(c)))
                list.push_back({controlByteReference(static_cast<unsigned char>(c)), static_cast<char>(c)});
        }
        return list;
    }();
    return references;
}

bool isReferencePrefix(std::string_view prefix)
{
    for (const Reference& reference : knownReferences()) {
        if (reference.name.starts_with(prefix))
            return true;
    }
    return false;
}

// The byte a complete reference stands for; prefix must be one of them or a prefix.
bool completeReference(std::string_view prefix, char& byte)
{
    for (const Reference& reference : knownReferences()) {
        if (reference.name == prefix) {
            byte = reference.byte;
            return true;
        }
    }
    return false;
}

class Parser
{
public:
    Parser(ByteSource& source, const InstancePtr<DOM::Document>& document)
        : source_(source), document_(document), current_(document)
    {
    }

    void run()
    {
        static const ByteSet textStop = {'<', '&'};
        advance();
        while (c_ != kEndOfInput) {
            if (c_ == '<') {
                flushText();
                advance();
                markup();
            } else if (c_ == '&') {
                textReference();
            } else {
                pendingText_ += static_cast<char>(c_);
                const std::size_t runStart = pendingText_.size() - 1;
                column_ += source_.appendUntil(pendingText_, textStop);
                if (pendingTextIsWhitespace_) {
                    pendingTextIsWhitespace_ =
                        std::all_of(pendingText_.begin() + static_cast<std::ptrdiff_t>(runStart),
                                    pendingText_.end(), isWhitespace);
                }
                advance();
            }
        }
        flushText();
        if (depth_ != 0)
            fail(XmlParserException::MISMATCHED_END_TAG);
    }

private:
    void advance()
    {
        c_ = source_.next();
        if (c_ != kEndOfInput)
            ++column_;
    }

    [[noreturn]] void fail(int32_t code) const
    {
        const int64_t column = std::min<int64_t>(column_, std::numeric_limits<int32_t>::max());
        throw XmlParserException(code, 1, static_cast<int32_t>(column));
    }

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

    void append(const InstancePtr<DOM::Node>& node) { current_->appendChild(node); }

    void flushText()
    {
        if (!pendingTextIsWhitespace_)
            append(document_->createTextNode(pendingText_));
        pendingText_.clear();
        pendingTextIsWhitespace_ = true;
    }

    // c_ is the first byte of a name.
    void readName(std::string& name)
    {
        if (!isNameStart(c_))
            failAt(XmlParserException::INVALID_NAME_START);
        name.clear();
        while (isNameByte(c_)) {
            name += static_cast<char>(c_);
            advance();
        }
    }

    // c_ is '&' in text. A reference that does not match is kept as written,
    // and the byte that broke the match is read again as ordinary input.
    void textReference()
    {
        pendingTextIsWhitespace_ = false;
        std::string matched;
        advance();
        while (c_ != kEndOfInput) {
            matched += static_cast<char>(c_);
            if (!isReferencePrefix(matched)) {
                matched.pop_back();
                break;
            }
            char byte;
            if (completeReference(matched, byte)) {
                pendingText_ += byte;
                advance();
                return;
            }
            advance();
        }
        pendingText_ += '&';
        pendingText_ += matched;
    }

    // c_ is '&' in an attribute value: only a complete reference is allowed.
    void attributeReference(std::string& value)
    {
        std::string matched;
        advance();
        for (;;) {
            if (c_ == kEndOfInput)
                fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
            matched += static_cast<char>(c_);
            if (!isReferencePrefix(matched))
                fail(XmlParserException::INVALID_ENTITY_IN_ATTRIBUTE_VALUE);
            char byte;
            if (completeReference(matched, byte)) {
                value += byte;
                advance();
                return;
            }
            advance();
        }
    }

    // c_ is the byte after '<'.
    void markup()
    {
        switch (c_) {
        case kEndOfInput:
            fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
        case '!':
            advance();
            declaration();
            break;
        case '?':
            processingInstruction();
            break;
        case '/':
            advance();
            endTag();
            break;
        default:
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

    // Collects content up to the first terminator and leaves c_ on its last byte.
    void readUntil(std::string_view terminator, std::string& content)
    {
        content.clear();
        for (;;) {
            advance();
            if (c_ == kEndOfInput)
                fail(XmlParserException::UNEXPECTED_END_OF_INPUT);
            content += static_cast<char>(c_);
            if (content.ends_with(terminator)) {
                content.resize(content.size() - terminator.size());
                return;
            }
        }
    }

    // c_ is the byte after "<!".
    void declaration()
    {
        std::string content;
        switch (c_) {
        case '-':
            advance();
            expect('-', XmlParserException::MALFORMED_DECLARATION);
            readUntil("-->", content);
            append(document_->createComment(content));
            break;
        case '[':
            matchKeyword("CDATA[");
            readUntil("]]>", content);
            append(document_->createCDATASection(content));
            break;
        case 'D':
            matchKeyword("OCTYPE");
            skipDeclaration();
            break;
        case 'N':
            matchKeyword("OTATION");
            skipDeclaration();
            break;
        default:
            failAt(XmlParserException::MALFORMED_DECLARATION);
        }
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
        if (depth_ == 0 || current_->getNodeName() != name_)
            fail(XmlParserException::MISMATCHED_END_TAG);
        current_ = current_->getParentNode();
        --depth_;
    }

    // c_ is the first byte of the element name.
    void startTag()
    {
        static const ByteSet valueStop = {'<', '&', '"', '\''};
        readName(name_);
        if (!isWhitespace(c_) && c_ != '>' && c_ != '/')
            failAt(XmlParserException::UNEXPECTED_BYTE_AFTER_NAME);
        InstancePtr<DOM::Element> element = document_->createElement(name_);
        bool empty = false;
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
                if (c_ == '&') {
                    attributeReference(attributeValue_);
                } else {
                    attributeValue_ += static_cast<char>(c_);
                    column_ += source_.appendUntil(attributeValue_, valueStop);
                    advance();
                }
            }
            advance();
            element->setAttribute(attributeName_, attributeValue_);
            if (element->getAttributes()->getLength() > XmlParser::kMaxAttributes)
                fail(XmlParserException::LIMIT_EXCEEDED);
        }
        if (!empty && depth_ == XmlParser::kMaxDepth)
            fail(XmlParserException::LIMIT_EXCEEDED);
        append(element);
        if (!empty) {
            current_ = element;
            ++depth_;
        }
    }

    ByteSource& source_;
    InstancePtr<DOM::Document> document_;
    InstancePtr<DOM::Node> current_;
    int c_ = kEndOfInput;
    int64_t column_ = 0;
    int32_t depth_ = 0;
    std::string pendingText_;
    bool pendingTextIsWhitespace_ = true;
    std::string name_;
    std::string attributeName_;
    std::string attributeValue_;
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
