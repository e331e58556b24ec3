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
// A text document of the early versions: its first four bytes are ".vlh".
bool isLegacyTextDocument(std::string_view text);
// The root's "version" as a number: 1.0 when the root is null or the
// attribute is missing or not a number.
double documentVersion(const InstancePtr<DOM::Element>& root);
