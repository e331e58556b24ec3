#pragma once

#include "Portable/XML/Dom.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// A malformed XML text, or a file that cannot be opened or read. line and
// column give where the error was found as an editor shows it: lines end at a
// line feed, a carriage return or the two together, and the column counts the
// characters (not bytes) of the line up to and including the one at fault,
// the first being column 1. Both are 0 for a file that cannot be opened or
// read. For INVALID_CHARACTER the position is that of the first byte of the
// offending sequence; for NO_DOCUMENT_ELEMENT that of the last byte of the
// input (line 1, column 0 for an empty input).
class XmlParserException : public std::exception
{
public:
    enum ErrorCode : int32_t
    {
        // The file cannot be opened or read.
        CANNOT_OPEN_FILE = 1,
        // End of input inside a tag, comment, CDATA section, declaration,
        // processing instruction or attribute value.
        UNEXPECTED_END_OF_INPUT = 2,
        // After an element, end-tag or attribute name, a byte that cannot follow it.
        UNEXPECTED_BYTE_AFTER_NAME = 3,
        // A name that does not begin with a letter, '_' or ':'.
        INVALID_NAME_START = 4,
        UNQUOTED_ATTRIBUTE_VALUE = 5,
        MALFORMED_DECLARATION = 6,
        // An end tag that does not match the open element, or elements left open.
        MISMATCHED_END_TAG = 7,
        MISSING_GREATER_THAN = 8,
        MISSING_EQUALS = 9,
        LESS_THAN_IN_ATTRIBUTE_VALUE = 10,
        INVALID_ENTITY_IN_ATTRIBUTE_VALUE = 11,
        // Elements nested deeper than XmlParser::kMaxDepth, an element with
        // more than XmlParser::kMaxAttributes attributes, or a text, value or
        // comment of 4 GiB or more.
        LIMIT_EXCEEDED = 12,
        // A byte that does not begin a UTF-8 character XML allows: invalid or
        // overlong UTF-8, a surrogate, U+FFFE or U+FFFF, a truncated sequence,
        // NUL or another control byte than tab, line feed and carriage return.
        INVALID_CHARACTER = 13,
        // A character reference (&#N; or &#xH;) to a character XML does not
        // allow, in text or in an attribute value.
        INVALID_CHARACTER_REFERENCE = 14,
        // After the document element, text other than whitespace, another
        // element, a CDATA section or a document type declaration.
        CONTENT_AFTER_DOCUMENT_ELEMENT = 15,
        // The input ends without a document element: it is empty, or holds
        // only whitespace, comments, processing instructions and declarations.
        // The document and clipboard readers report it as "not a document".
        NO_DOCUMENT_ELEMENT = 16,
        // A '&' in text that does not begin a complete reference to one of the
        // five predefined entities or to a character: an entity no document
        // can declare to this parser, or a reference without its ';'.
        INVALID_ENTITY_IN_TEXT = 17,
        // A second attribute of the same name in one start tag.
        DUPLICATE_ATTRIBUTE = 18,
        // An attribute that follows the previous value without whitespace.
        MISSING_SPACE_BEFORE_ATTRIBUTE = 19,
        // "]]>" in text outside a CDATA section.
        CDATA_END_IN_TEXT = 20,
        // Before the document element, text other than whitespace, a
        // reference or a CDATA section.
        CONTENT_BEFORE_DOCUMENT_ELEMENT = 21,
        // A document type declaration with an internal subset, whose
        // declarations this parser does not read, or a second one.
        UNSUPPORTED_DOCUMENT_TYPE = 22,
    };

    XmlParserException(int32_t code, int32_t line, int32_t column) noexcept
        : code_(code), line_(line), column_(column)
    {
    }
    ~XmlParserException() override;

    int32_t code() const noexcept { return code_; }
    int32_t line() const noexcept { return line_; }
    int32_t column() const noexcept { return column_; }

    // "XML parser exception".
    const char* what() const noexcept override;

private:
    int32_t code_;
    int32_t line_;
    int32_t column_;
};

// Reads XML text into a DOM document: the text the writers produce plus
// comments, CDATA sections, processing instructions and a document type
// declaration without internal subset. The input must be UTF-8 and is kept as
// it is, but for what XML itself prescribes: line ends (CR LF, or a lone CR)
// read as one line feed; tabs, line feeds and line ends in attribute values
// read as spaces, while references to those characters keep them; the five
// predefined entities and character references are decoded, the references
// the writers give to bytes XML cannot carry (control bytes, bytes that are not
// UTF-8; see XmlEscaping.h) to those bytes. What
// XML does not allow is refused with its position, rather than read as
// something else: undeclared entities, repeated attributes, "]]>" in text,
// content before or after the document element. Any byte string is safe to
// parse: the parser is iterative, its memory grows with the input only,
// nesting depth and attributes per element are bounded, and it stops at the
// first byte that is not valid UTF-8.
//
// Whitespace: text of whitespace only that holds a line feed (also when
// written as references) between the children of an element is indentation
// and makes no node, unless the element also holds other text or a CDATA
// section (mixed content, kept exactly), or the whitespace is all the element
// holds. Whitespace without a line feed is content: a space between two
// elements is kept, and makes the element's content mixed. Whitespace outside
// the document element never makes a node.
//
// Both functions append to the given document, which the caller created
// empty; nodes created before an error stay in it. They throw
// XmlParserException on malformed input and let DOM::DOMException pass. Not
// for the audio thread; one document per thread at a time.
class XmlParser
{
public:
    static constexpr int32_t kMaxDepth = 256;
    static constexpr int32_t kMaxAttributes = 1024;

    static void parseFile(const InstancePtr<DOM::Document>& document, const std::string& path);
    static void parseText(const InstancePtr<DOM::Document>& document, std::string_view text);
};
