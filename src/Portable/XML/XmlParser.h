#pragma once

#include "Portable/XML/Dom.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// A malformed XML text, or a file that cannot be opened or read. line is 1
// (0, like column, for a file that cannot be opened or read); column counts
// every byte read from the start of the input, line breaks included, so that
// the first byte is column 1.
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
        // Elements nested deeper than XmlParser::kMaxDepth, or an element with
        // more than XmlParser::kMaxAttributes attributes.
        LIMIT_EXCEEDED = 12,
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
// comments, CDATA sections, processing instructions and declarations. Bytes
// are taken as they are (no encoding conversion); of the entity references
// only the five predefined ones are decoded, and the references the writers
// give to control bytes (see XmlEscaping.h). Any byte string is safe to parse:
// the parser is iterative, its memory grows with the input only, and nesting
// depth and attributes per element are bounded.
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
