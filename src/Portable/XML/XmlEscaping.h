#pragma once

#include <string>
#include <string_view>

// Text escaping shared by the two text writers and the parser.
//
// XML 1.0 has no way to carry the control bytes below 0x20 other than tab,
// line feed and carriage return, not even as character references, nor bytes
// that are not UTF-8 of a character it allows. Our strings may still hold them
// (names typed by users, plug-in texts in another encoding or cut in the middle
// of a character), and a document holding one raw would be refused by every
// XML reader, ours included. Such a byte b is written as the character
// reference "&#xE0HH;" with HH the two upper-case hex digits of b: a private-use
// character, so other tools accept the file, and our parser turns exactly this
// form back into the byte. The writers never produce the form for anything
// else, since they write every '&' as "&amp;".

// True for the bytes that XML 1.0 forbids anywhere in a document.
constexpr bool isForbiddenXmlControlByte(unsigned char c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// True for the bytes the writers give a reference of the form above: the
// forbidden control bytes, and bytes from 0x80 up, which stand as they are
// only inside the UTF-8 of a character XML allows.
constexpr bool hasXmlByteReference(unsigned char c)
{
    return isForbiddenXmlControlByte(c) || c >= 0x80;
}

// The reference for such a byte without its leading '&', e.g. "#xE001;".
std::string byteReference(unsigned char c);

// What the first byte of a UTF-8 character says of the character, when XML
// may hold it: its length in bytes and the range of its second byte (the
// others lie in 0x80 to 0xBF), which leaves out overlong forms, surrogates
// and code points beyond U+10FFFF. U+FFFE and U+FFFF pass here and are for
// the caller to refuse.
struct Utf8Lead
{
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

// False for a byte that begins no such character of two bytes or more
// (ASCII, a continuation byte, 0xC0, 0xC1, 0xF5 up).
constexpr bool readUtf8Lead(unsigned char c, Utf8Lead& lead)
{
    lead = {};
    if (c >= 0xC2 && c <= 0xDF) {
        lead.length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        lead.length = 3;
        if (c == 0xE0)
            lead.low = 0xA0; // overlong
        else if (c == 0xED)
            lead.high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        lead.length = 4;
        if (c == 0xF0)
            lead.low = 0x90; // overlong
        else if (c == 0xF4)
            lead.high = 0x8F; // beyond U+10FFFF
    } else {
        return false;
    }
    return true;
}

// Appends text with '<', '>', '&' and '"' as entities, carriage return as
// "&#13;" (written as it is, every XML reader would read a line feed), and
// forbidden control bytes and bytes outside the UTF-8 of an allowed character
// as references; every other byte is appended as it is.
void appendEscapedXmlText(std::string& out, std::string_view text);

// The same for an attribute value, with tab, line feed and carriage return
// also as references ("&#9;", "&#10;", "&#13;"): written as they are, every
// XML reader would turn them into spaces.
void appendEscapedXmlAttribute(std::string& out, std::string_view text);

// The text with every byte from 0x80 up that is not in the UTF-8 of a
// character XML allows replaced by the reference above. Older versions of the
// program wrote their strings in the Windows code page, byte for byte, under a
// UTF-8 declaration: such a document, refused as it is, reads through this
// with its strings holding the bytes they held there.
std::string withStrayBytesAsReferences(std::string_view text);
