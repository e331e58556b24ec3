/*
 * Escapes strings for the XML writers and repairs stray bytes in whole documents. A table built at
 * compile time marks the bytes that need a closer look, and appendEscaped copies the stretches
 * between them in one piece. Bytes from 0x80 up are all marked, then checked as UTF-8 by
 * allowedCharacterLength, which both escaping and repair use. What fails the check becomes a
 * reference made by byteReference.
 */
#include "Portable/XML/XmlEscaping.h"

#include "Portable/Foundation/Assert.h"

namespace {

// One entry per byte: 0 for bytes written as they are, 1 otherwise (for the
// bytes from 0x80 up: unless they begin an allowed character).
struct EscapeTable
{
    unsigned char needsEscape[256] = {};
    constexpr explicit EscapeTable(bool attribute)
    {
        // The condition groups as (forbidden || attribute): attributes mark every byte below 0x20,
        // text only the forbidden ones, with carriage return added below.
        for (int c = 0; c < 0x20; ++c)
            needsEscape[c] = isForbiddenXmlControlByte(static_cast<unsigned char>(c)) || attribute ? 1 : 0;
        for (int c = 0x80; c < 0x100; ++c)
            needsEscape[c] = 1;
        needsEscape[static_cast<unsigned char>('\r')] = 1;
        needsEscape[static_cast<unsigned char>('<')] = 1;
        needsEscape[static_cast<unsigned char>('>')] = 1;
        needsEscape[static_cast<unsigned char>('&')] = 1;
        needsEscape[static_cast<unsigned char>('"')] = 1;
    }
};

constexpr EscapeTable textEscapes(false);
constexpr EscapeTable attributeEscapes(true);

const char hexDigits[] = "0123456789ABCDEF";

// The length of the UTF-8 sequence at the start of text when it is a whole
// character that XML allows (by the parser's rules: no overlong form, no
// surrogate, nothing beyond U+10FFFF, neither U+FFFE nor U+FFFF); 0 otherwise.
std::size_t allowedCharacterLength(std::string_view text)
{
    // text must not be empty, since its first byte is read unchecked; both callers pass a
    // substring that starts at an existing byte.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(0);
    Utf8Lead lead;
    if (!readUtf8Lead(c, lead))
        return 0;
    const auto length = static_cast<std::size_t>(lead.length);
    // The size is tested first, so a character cut off at the end is never read past. For the
    // bytes E2 82 alone the lead asks for 3, the size is 2 and the result is 0; each byte then
    // becomes a reference of its own.
    if (text.size() < length || byte(1) < lead.low || byte(1) > lead.high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    // EF BF BE and EF BF BF are U+FFFE and U+FFFF, which readUtf8Lead lets pass.
    if (c == 0xEF && byte(1) == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF))
        return 0;
    return length;
}

void appendEscaped(std::string& out, std::string_view text, const EscapeTable& table)
{
    // Bytes from runStart up to i are seen but not yet appended, and go out unchanged at the next
    // escape or at the end.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!table.needsEscape[c])
            continue;
        if (c >= 0x80) {
            if (const std::size_t length = allowedCharacterLength(text.substr(i)); length > 0) {
                // The character stays in the pending run; one less than its length, as the loop
                // adds the last step.
                i += length - 1;
                continue;
            }
        }
        out.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        // Only forbidden control bytes and stray bytes from 0x80 up get here, just those
        // byteReference accepts.
        default:
            out += '&';
            out += byteReference(c);
            break;
        }
    }
    out.append(text.data() + runStart, text.size() - runStart);
}

} // namespace

std::string byteReference(unsigned char c)
{
    VL_ASSERT(hasXmlByteReference(c));
    std::string reference = "#xE0";
    // High digit first: 0x1B gives "#xE01B;".
    reference += hexDigits[c >> 4];
    reference += hexDigits[c & 0xF];
    reference += ';';
    return reference;
}

void appendEscapedXmlText(std::string& out, std::string_view text)
{
    appendEscaped(out, text, textEscapes);
}

void appendEscapedXmlAttribute(std::string& out, std::string_view text)
{
    appendEscaped(out, text, attributeEscapes);
}

std::string withStrayBytesAsReferences(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // ASCII passes untouched, '&' and '<' included, because the text is a document whose
        // markup must survive.
        if (c < 0x80) {
            out += text[i];
        } else if (const std::size_t length = allowedCharacterLength(text.substr(i)); length > 0) {
            out.append(text.data() + i, length);
            i += length - 1;
        } else {
            out += '&';
            out += byteReference(c);
        }
    }
    return out;
}
