/*
 * Doubles every '#' on the way in and undoes it part by part, with position carrying the caller
 * from one part to the next.
 */
#include "Portable/Utility/HashEscaping.h"

void escapeHashes(std::string_view source, std::string& destination)
{
    for (char const c : source) {
        destination.push_back(c);
        if (c == '#')
            destination.push_back('#');
    }
}

// "a##b#!c" read from 0 appends "a#b" and leaves position at 6.
void unescapeHashesUntilSeparator(std::string_view source, std::string& destination, std::size_t& position)
{
    if (position >= source.size())
        return;
    std::size_t i = position;
    while (i < source.size()) {
        char const c = source[i];
        if (c == '#' && i + 1 < source.size()) {
            if (source[i + 1] == '#') {
                destination.push_back('#');
                // Passing both characters makes "##!" a '#' followed by '!', not a separator.
                i += 2;
                continue;
            }
            if (source[i + 1] == '!') {
                position = i + 2;
                return;
            }
        }
        destination.push_back(c);
        ++i;
    }
    position = source.size();
}
