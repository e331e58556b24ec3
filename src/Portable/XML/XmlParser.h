#pragma once

#include "Portable/XML/Dom.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// A malformed XML text, or a file that cannot be opened or read. line is 1
// (0, like column, for a file that cannot be opened or read); column counts
// every byte read from the start of the input, line breaks included, so that
// the first byte is column 1. For INVALID_CHARACTER the column is that of the
// first byte of the offending sequence; for NO_DOCUMENT_ELEMENT it is the
// length of the input.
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
// comments, CDATA sections, processing instructions and declarations. The
// input must be UTF-8 and is kept as it is; the five predefined entities and
// character references are decoded, the references the writers give to
// control bytes (see XmlEscaping.h) to those bytes. Any byte string is safe to
// parse: the parser is iterative, its memory grows with the input only,
// nesting depth and attributes per element are bounded, and it stops at the
// first byte that is not valid UTF-8.
//
// Whitespace: text of whitespace only (also when written as references)
// between the children of an element is layout and makes no node, unless the
// element also holds other text or a CDATA section (mixed content, kept
// exactly), or the whitespace is all the element holds. Whitespace outside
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
