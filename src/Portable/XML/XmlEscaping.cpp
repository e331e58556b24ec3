#include "Portable/XML/XmlEscaping.h"

#include "Portable/Foundation/Assert.h"

namespace {

// One entry per byte: 0 for bytes written as they are, 1 otherwise.
struct EscapeTable
{
    unsigned char needsEscape[256] = {};
    constexpr explicit EscapeTable(bool attribute)
    {
        for (int c = 0; c < 0x20; ++c)
            needsEscape[c] = isForbiddenXmlControlByte(static_cast<unsigned char>(c)) || attribute ? 1 : 0;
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

void appendEscaped(std::string& out, std::string_view text, const EscapeTable& table)
{
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!table.needsEscape[c])
            continue;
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
        default:
            out += '&';
            out += controlByteReference(c);
            break;
        }
    }
    out.append(text.data() + runStart, text.size() - runStart);
}

} // namespace

std::string controlByteReference(unsigned char c)
{
    VL_ASSERT(isForbiddenXmlControlByte(c));
    std::string reference = "#xE0";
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
