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
