#pragma once

#include "Portable/XML/Dom.h"

#include <cstdint>
#include <string>
#include <string_view>

class PortableFilePath;

// What the readers of documents, document sets and clipboard fragments share
// before and after parsing. GUI thread; file I/O.

// Files larger than this are not read: outside input is bounded before
// anything is allocated for it.
constexpr std::uint64_t kMaximumDocumentFileSize = std::uint64_t{1} << 30;

// The file's bytes with every CR LF made LF (files are written with LF and
// read with either). False when the file cannot be opened or read, or is
// larger than kMaximumDocumentFileSize.
bool readDocumentText(const PortableFilePath& path, std::string& text);
std::string normalisedLineEnds(std::string_view text);
// The XML text parsed into a new DOM document; throws as XmlParser does.
// Older versions wrote strings in the Windows code page, byte for byte, under
// a UTF-8 declaration (the notes reader decodes them as Latin-1): a text
// refused for a byte that is not UTF-8 is read again with each such byte as
// the writers' reference to it (XmlEscaping.h), so that the strings hold the
// bytes that version gave them. Every text accepted as it is reads as before.
InstancePtr<DOM::Document> parseDocumentText(const std::string& text);
// A text document of the early versions: its first four bytes are ".vlh".
bool isLegacyTextDocument(std::string_view text);
// The root's "version" as a number: 1.0 when the root is null or the
// attribute is missing or not a number.
double documentVersion(const InstancePtr<DOM::Element>& root);
