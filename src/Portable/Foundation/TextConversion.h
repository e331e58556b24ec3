#pragma once

// The converters every text form of the program goes through: XML values,
// settings text, the small grammars of properties and time signatures, and
// the number display of the value widgets. Their output is what documents
// hold, so it must not depend on the C locale or on the thread that runs it.
//
// Texts are byte strings; whitespace, wherever it is skipped or trimmed here,
// is exactly space, tab, carriage return and line feed. Every function may be
// called on any thread (none keeps shared state) but none is meant for the
// audio thread: they allocate.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Appends the UTF-8 bytes of a Unicode code point (at most 0x10FFFF; the
// caller has checked it).
void appendUtf8(std::string& out, uint32_t code);

// The text without the whitespace around it (a hand-edited file may put
// blanks and line breaks around a value).
std::string_view trimWhitespace(std::string_view text);

// ---------------------------------------------------------------------------
// Token readers over a text and a position in it (a byte offset, at most
// text.size(); it is advanced past what was read).

// Skips whitespace, returns the following run of non-whitespace bytes, and
// leaves the position after the whitespace that follows the token. Returns an
// empty string when only whitespace remains.
std::string readWhitespaceDelimitedToken(std::string_view text, std::size_t& position);

// Skips whitespace; at the end of the text returns an empty string. Otherwise
// returns the bytes up to the delimiter (or the end) with trailing whitespace
// removed; a delimiter that was found is consumed together with the whitespace
// after it.
std::string readDelimitedToken(std::string_view text, std::size_t& position, char delimiter);

// ---------------------------------------------------------------------------
// Text to value. Each returns whether the text converted, and writes the value
// only when it did.

// "1" or "true" read true, "0" or "false" read false, with whitespace around
// them ignored; case is significant.
bool stringToBool(std::string_view text, bool& value);

// Leading whitespace, an optional sign and decimal digits; bytes after the
// number are ignored ("12abc" reads 12). Fails when no digit follows, and when
// the number does not fit in 32 bits (nothing wraps).
bool stringToLong(std::string_view text, int32_t& value);

// As stringToLong for unsigned 32-bit values; a minus sign is accepted only
// before a zero value, since anything else would be out of range.
bool stringToUnsignedLong(std::string_view text, uint32_t& value);

// Leading whitespace, then decimalTextToDouble; fails when that consumed
// nothing. Bytes after the number are ignored.
bool stringToDouble(std::string_view text, double& value);

// Decodes base64 text (line breaks and other bytes outside the alphabet are
// skipped). On success the caller owns the new buffer. A malformed text, or
// one that decodes to no bytes, returns false with buffer empty and length 0.
bool base64ToBinary(std::string_view text, std::unique_ptr<uint8_t[]>& buffer,
                    std::size_t& length);

// ---------------------------------------------------------------------------
// Value to text.

std::string boolToString(bool value);                // "1" or "0"
std::string longToString(int32_t value);             // decimal, '-' when negative
std::string unsignedLongToString(uint32_t value);    // decimal
std::string doubleToString(double value);            // shortest text that reads back exactly

// Base64 of the standard alphabet with '=' padding, laid out as a line feed,
// lines of at most 76 characters each ended by a line feed. An empty input
// gives a single line feed. data may be null when length is 0.
std::string binaryToBase64(const void* data, std::size_t length);

// ---------------------------------------------------------------------------
// Floating-point text.

// Correctly rounded (to nearest, ties to even) reading of an optional sign,
// digits with an optional '.', and an optional exponent of 'e' or 'E', an
// optional sign and digits, at the start of text (no whitespace is skipped).
// end receives the number of bytes consumed: 0 when the text does not start
// with a number ("Infinity" and "NaN" are not numbers here), in which case 0.0
// is returned. Values beyond the double range give a signed infinity, values
// below half the smallest denormal a signed zero.
double decimalTextToDouble(std::string_view text, std::size_t& end);

// The decimal digits of a double. The digit string has no trailing zeros;
// decimalPoint is the position of the decimal point relative to the first
// digit (the value is 0.digits times 10 to decimalPoint). Zero gives "0" with
// decimalPoint 1. Infinities and NaNs give "Infinity" or "NaN" with
// decimalPoint 9999. negative is the sign bit of the value.
struct DecimalDigits
{
    std::string digits;
    int32_t decimalPoint = 0;
    bool negative = false;
};

// The position doubleToDecimalDigits reports for infinities and NaNs.
constexpr int32_t kNonFiniteDecimalPoint = 9999;

// mode 0: the shortest digit string that reads back to the same double
// (digitCount is ignored). mode 3: the value correctly rounded to digitCount
// (>= 0) digits after the decimal point; a non-zero value that rounds to zero
// gives an empty digit string with decimalPoint -digitCount. Other modes are a
// programming error.
DecimalDigits doubleToDecimalDigits(double value, int mode, int digitCount);

// Formats a double for documents and the number widgets from the digits of
// doubleToDecimalDigits(value, mode, digitCount): positional text unless the
// decimal exponent is below -3 or more than 5 beyond the number of digits,
// then mantissa, 'e', a sign and at least two exponent digits ("1e+06",
// "1e-05"). appendPointZero adds ".0" to positional text without a '.'. Zero
// of either sign is "0" (or "0.0" with the flag).
std::string doubleToShortestText(int mode, int digitCount, bool appendPointZero, double value);

// The offset from the '.' of the last '0' in the fraction of value's shortest
// text with ".0" appended (the first fraction digit is 1), or 0 when the
// fraction holds no '0': 0.01 gives 1, 1 gives 1 ("1.0"), 0.25 gives 0. Values
// whose shortest text is in exponent form give the answer for the digits
// between '.' and 'e', or 0 when there is no '.'.
int32_t lastFractionZeroPosition(double value);

// ---------------------------------------------------------------------------
// The 10-byte big-endian 80-bit extended form of AIFF sample rates: sign and
// 15-bit exponent biased by 16383, then a 64-bit mantissa with an explicit
// integer bit. Infinities and NaNs are written as infinity; reading exponent
// 0x7FFF gives infinity whatever the mantissa. Every finite double survives
// the round trip exactly.
constexpr std::size_t kExtended80Size = 10;

void doubleToExtended80(double value, uint8_t* bytes);   // writes kExtended80Size bytes
double extended80ToDouble(const uint8_t* bytes);         // reads kExtended80Size bytes
