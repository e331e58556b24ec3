#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The '#' escaping of texts that join several parts with the separator "#!"
// (the text form of device descriptors): every '#' of a part is doubled, so a
// "#!" in the joined text can only be a separator. Both functions are pure.

// Appends source to destination with a second '#' after every '#'.
void escapeHashes(std::string_view source, std::string& destination);

// Appends to destination the unescaped text of source from position up to
// the next "#!" or the end: "##" gives one '#', and a '#' before anything else
// (or last) stays as it is. position then stands just after the "#!", or at
// the end of source. A position at or past the end is left as it is and
// nothing is appended.
void unescapeHashesUntilSeparator(std::string_view source, std::string& destination, std::size_t& position);
