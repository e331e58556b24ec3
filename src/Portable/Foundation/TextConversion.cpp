/*
 * Converts between byte strings and numbers, booleans, UTF-8, base64 and 80-bit floats, using
 * from_chars and to_chars so that the C locale has no influence. On the reading side, the integer
 * readers share readSignedMagnitude, and stringToDouble skips whitespace and leaves the rest to
 * decimalTextToDouble. On the writing side, doubleToDecimalDigits breaks a double into digits and
 * a point position, doubleToShortestText lays these out, and doubleToString and
 * lastFractionZeroPosition build on that layout. Nothing mutable is shared between calls; the only
 * static data is constant.
 */
#include "Portable/Foundation/TextConversion.h"

#include "Portable/Foundation/Assert.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

// Compares with literal bytes instead of calling isspace, whose answer follows the C locale and
// which is undefined for negative char values.
bool isTextWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns text.size() when only whitespace remains, so callers must check the result before they
// index with it.
std::size_t skipWhitespace(std::string_view text, std::size_t position)
{
    while (position < text.size() && isTextWhitespace(text[position]))
        ++position;
    return position;
}

// Reads leading whitespace, an optional sign and the decimal digits that must
// follow it. Magnitudes beyond 32 bits are refused rather than wrapped.
bool readSignedMagnitude(std::string_view text, bool& negative, uint32_t& magnitude)
{
    // The caller's magnitude is written only when the conversion succeeds, while negative is set
    // in every case.
    std::size_t i = skipWhitespace(text, 0);
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars would take a second '-' itself, so insist on a digit here.
    if (i >= text.size() || !isDigit(text[i]))
        return false;
    const char* first = text.data() + i;
    auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), magnitude);
    (void)ptr;
    // 4294967295 is accepted and 4294967296 reports result_out_of_range. The end pointer is
    // dropped on purpose: bytes after the digits do not make the number invalid.
    return ec == std::errc();
}

// An exponent with more digits than this is saturated; the result is then
// infinite or zero whatever the mantissa holds.
constexpr int32_t kExponentLimit = 1000000;

// The decimal exponent of the first non-zero digit of a number (no sign) as
// decimalTextToDouble delimited it; only used to tell an overflow from an
// underflow, which are hundreds of decades apart.
int64_t leadingDecimalExponent(std::string_view number)
{
    int64_t pointOffset = 0; // digits before the point, counted from the first non-zero one
    bool seenNonZero = false;
    bool afterPoint = false;
    int64_t leadingFractionZeros = 0;
    std::size_t i = 0;
    for (; i < number.size(); ++i) {
        char c = number[i];
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (!isDigit(c))
            break;
        // Zeros ahead of the first non-zero digit carry no magnitude before the point, but each
        // one after it lowers the result by a decade. Zeros after the first non-zero digit count
        // as ordinary digits.
        if (!seenNonZero && c == '0') {
            if (afterPoint)
                ++leadingFractionZeros;
            continue;
        }
        seenNonZero = true;
        if (!afterPoint)
            ++pointOffset;
    }
    int64_t exponent = 0;
    if (i < number.size()) { // 'e' or 'E', then a validated exponent
        // The caller accepted the 'e' only with a digit after it and its optional sign, so
        // number[i] is in range here and below.
        ++i;
        bool negative = false;
        if (number[i] == '+' || number[i] == '-') {
            negative = number[i] == '-';
            ++i;
        }
        for (; i < number.size(); ++i) {
            // Once the limit is reached further digits are dropped, so the exponent stays below
            // ten million and cannot overflow however long the text is.
            if (exponent < kExponentLimit)
                exponent = exponent * 10 + (number[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    // The number equals 0.d... times ten to this sum: "123.4" gives 3 and "0.00123" gives -2. With
    // an exponent, "0.001e400" gives -2 + 400 = 398, which marks an overflow although the mantissa
    // is small.
    int64_t lead = pointOffset > 0 ? pointOffset : -leadingFractionZeros;
    return lead + exponent;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Builds the inverse of kBase64Alphabet at compile time, so decoding a character is one table
// lookup.
constexpr std::array<int8_t, 256> makeBase64Values()
{
    std::array<int8_t, 256> values{};
    // -1 marks bytes outside the alphabet. Leaving them at 0 would make them decode like 'A'.
    for (auto& v : values)
        v = -1;
    // Stops at 64 because the array also holds the string's terminating null, which must stay
    // outside the alphabet.
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    return values;
}

constexpr std::array<int8_t, 256> kBase64Values = makeBase64Values();

int base64Value(char c)
{
    // Where char is signed, bytes from 0x80 up are negative; the cast keeps them inside the 256
    // entries.
    return kBase64Values[static_cast<unsigned char>(c)];
}

// Strips trailing zeros and leading zeros (moving the point) from a run of
// digits whose point lies pointPosition digits after its first digit.
void normaliseDigits(std::string& digits, int32_t& pointPosition)
{
    std::size_t firstNonZero = digits.find_first_not_of('0');
    // With only zeros there is no first digit to measure from, so pointPosition stays as it was
    // and the caller has to set it.
    if (firstNonZero == std::string::npos) {
        digits.clear();
        return;
    }
    digits.erase(0, firstNonZero);
    // Each leading zero removed moves the first digit one place nearer the point. 0.0125 arrives
    // as "00125" with position 1 and leaves as "125" with position -1, that is 0.125 times 10 to
    // -1. Trailing zeros can go without touching the position.
    pointPosition -= static_cast<int32_t>(firstNonZero);
    digits.erase(digits.find_last_not_of('0') + 1);
}

// Fixed-form digits after the point beyond this are zero for every double
// (the smallest denormal, 2^-1074, has exactly this many).
constexpr int kMaxFractionDigits = 1074;

// Shifts rather than copies the word, so the byte order in the output is the same on every host.
void putBigEndian32(uint8_t* bytes, uint32_t word)
{
    bytes[0] = static_cast<uint8_t>(word >> 24);
    bytes[1] = static_cast<uint8_t>(word >> 16);
    bytes[2] = static_cast<uint8_t>(word >> 8);
    bytes[3] = static_cast<uint8_t>(word);
}

uint32_t getBigEndian32(const uint8_t* bytes)
{
    // The bytes are widened before shifting; as plain int a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

} // namespace

// Picks the shortest sequence for the range of the code: the lead byte holds the top bits and each
// following byte six more. 0x20AC takes three bytes: 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C,
// giving E2 82 AC.
void appendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string_view trimWhitespace(std::string_view text)
{
    // The result is a view into the caller's bytes and is valid only as long as they are. For a
    // text of nothing but whitespace begin is already the end, so the second loop does not run and
    // the view is empty.
    std::size_t begin = skipWhitespace(text, 0);
    std::size_t end = text.size();
    while (end > begin && isTextWhitespace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// ---------------------------------------------------------------------------

std::string readWhitespaceDelimitedToken(std::string_view text, std::size_t& position)
{
    VL_ASSERT(position <= text.size());
    std::size_t begin = skipWhitespace(text, position);
    std::size_t end = begin;
    while (end < text.size() && !isTextWhitespace(text[end]))
        ++end;
    // Skipping the following whitespace here lets a caller loop until position equals text.size()
    // without a last, empty token. In "4  4" the first call returns "4" and leaves position 3.
    position = skipWhitespace(text, end);
    return std::string(text.substr(begin, end - begin));
}

std::string readDelimitedToken(std::string_view text, std::size_t& position, char delimiter)
{
    VL_ASSERT(position <= text.size());
    std::size_t begin = skipWhitespace(text, position);
    // A delimiter right at begin also gives an empty token, but then the position moves past it;
    // here nothing is left to consume.
    if (begin == text.size()) {
        position = begin;
        return std::string();
    }
    std::size_t stop = text.find(delimiter, begin);
    if (stop == std::string_view::npos)
        stop = text.size();
    std::size_t end = stop;
    while (end > begin && isTextWhitespace(text[end - 1]))
        --end;
    // With ',' as delimiter, "a , b" returns "a" and leaves the position at 4, on the 'b'. Without
    // a delimiter the position ends at text.size().
    position = stop < text.size() ? skipWhitespace(text, stop + 1) : stop;
    return std::string(text.substr(begin, end - begin));
}

// The whole trimmed text has to match, unlike in the number readers below: "1x" fails here.
bool stringToBool(std::string_view text, bool& value)
{
    std::string_view word = trimWhitespace(text);
    if (word == "1" || word == "true") {
        value = true;
        return true;
    }
    if (word == "0" || word == "false") {
        value = false;
        return true;
    }
    return false;
}

bool stringToLong(std::string_view text, int32_t& value)
{
    bool negative = false;
    uint32_t magnitude = 0;
    if (!readSignedMagnitude(text, negative, magnitude))
        return false;
    constexpr uint32_t maxPositive = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    // The negative range reaches one further than the positive one, so 2147483648 passes only with
    // a minus sign.
    if (magnitude > maxPositive + (negative ? 1u : 0u))
        return false;
    // Negated in 64 bits because the magnitude 2147483648 has no positive int32_t counterpart.
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
    return true;
}

bool stringToUnsignedLong(std::string_view text, uint32_t& value)
{
    bool negative = false;
    uint32_t magnitude = 0;
    if (!readSignedMagnitude(text, negative, magnitude))
        return false;
    if (negative && magnitude != 0)
        return false;
    value = magnitude;
    return true;
}

// A number outside the double range still counts as converted: "1e999" returns true with infinity.
// Callers that need a finite value must test for it.
bool stringToDouble(std::string_view text, double& value)
{
    std::size_t begin = skipWhitespace(text, 0);
    std::size_t consumed = 0;
    double result = decimalTextToDouble(text.substr(begin), consumed);
    if (consumed == 0)
        return false;
    value = result;
    return true;
}

// Works in two passes: the first counts the alphabet characters and checks the padding, which
// fixes the exact result length, and the second decodes into a buffer of that size.
bool base64ToBinary(std::string_view text, std::unique_ptr<uint8_t[]>& buffer, std::size_t& length)
{
    // Cleared before any check, so each failing return below leaves the outputs empty.
    buffer.reset();
    length = 0;

    std::size_t count = 0;
    std::size_t stop = 0;
    // The first '=' ends the data. What follows is not decoded, and only the byte right after it
    // is looked at, when two padding characters are needed.
    for (; stop < text.size() && text[stop] != '='; ++stop) {
        if (base64Value(text[stop]) >= 0)
            ++count;
    }
    const bool padded = stop < text.size();
    std::size_t resultLength = 0;
    // Four characters carry three bytes. Two left over carry 12 bits, enough for one byte, and
    // need "=="; three carry 18 bits, enough for two bytes, and need "=". A single one holds only
    // 6 bits and cannot form a byte.
    switch (count % 4) {
    case 0:
        resultLength = count / 4 * 3;
        break;
    case 2:
        // The two '=' must be adjacent; unlike inside the data, a line break between them is not
        // skipped.
        if (!padded || stop + 1 >= text.size() || text[stop + 1] != '=')
            return false;
        resultLength = (count - 2) / 4 * 3 + 1;
        break;
    case 3:
        if (!padded)
            return false;
        resultLength = (count - 3) / 4 * 3 + 2;
        break;
    default:
        return false;
    }
    if (resultLength == 0)
        return false;

    auto result = std::make_unique<uint8_t[]>(resultLength);
    std::size_t out = 0;
    uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < stop; ++i) {
        int v = base64Value(text[i]);
        if (v < 0)
            continue;
        // bits holds at most 12 pending bits. For "TWE=", 19 and 22 make 1238 in 12 bits: 1238 >>
        // 4 is 77 ('M') and 6 stays behind. Then 6 * 64 + 4 = 388 in 10 bits gives 388 >> 2 = 97
        // ('a').
        bits = (bits << 6) | static_cast<uint32_t>(v);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            // The tail's leftover bits (fewer than 8) never make a byte.
            result[out++] = static_cast<uint8_t>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    VL_ASSERT(out == resultLength);
    buffer = std::move(result);
    length = resultLength;
    return true;
}

// ---------------------------------------------------------------------------

std::string boolToString(bool value)
{
    return value ? "1" : "0";
}

std::string longToString(int32_t value)
{
    // The longest value, "-2147483648", takes 11 characters. to_chars writes no terminator, so the
    // string is built from the end pointer.
    char text[16];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    VL_ASSERT(ec == std::errc());
    return std::string(text, end);
}

std::string unsignedLongToString(uint32_t value)
{
    char text[16];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    VL_ASSERT(ec == std::errc());
    return std::string(text, end);
}

std::string doubleToString(double value)
{
    return doubleToShortestText(0, 0, false, value);
}

std::string binaryToBase64(const void* data, std::size_t length)
{
    VL_ASSERT(data != nullptr || length == 0);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // 57 bytes are 19 groups of three and so 76 characters. The value must stay a multiple of 3,
    // or the line test in the loop would miss its offsets.
    constexpr std::size_t bytesPerLine = 57;

    std::size_t groups = (length + 2) / 3;
    std::size_t lines = (length + bytesPerLine - 1) / bytesPerLine;
    std::string text;
    // Room for the characters, a line feed before each line and the final one. 58 bytes need 20 *
    // 4 + 2 + 1 = 83.
    text.reserve(groups * 4 + lines + 1);

    for (std::size_t offset = 0; offset < length; offset += 3) {
        if (offset % bytesPerLine == 0)
            text += '\n';
        std::size_t n = length - offset < 3 ? length - offset : 3;
        // Bytes missing from the last group stay zero bits, which fill up its last real character;
        // the positions beyond that become '='.
        uint32_t group = uint32_t(bytes[offset]) << 16;
        if (n > 1)
            group |= uint32_t(bytes[offset + 1]) << 8;
        if (n > 2)
            group |= uint32_t(bytes[offset + 2]);
        text += kBase64Alphabet[(group >> 18) & 63];
        text += kBase64Alphabet[(group >> 12) & 63];
        text += n > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        text += n > 2 ? kBase64Alphabet[group & 63] : '=';
    }
    text += '\n';
    return text;
}

// ---------------------------------------------------------------------------

double decimalTextToDouble(std::string_view text, std::size_t& end)
{
    // Set first, so that the return without any digit reports nothing consumed, even after a sign
    // or a lone '.'.
    end = 0;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t numberBegin = i;
    // Counts digits on both sides of the point together, so "5." and ".5" are numbers and "." is
    // not.
    std::size_t digitCount = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digitCount;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digitCount;
        }
    }
    if (digitCount == 0)
        return 0.0;
    // An 'e' belongs to the number only when digits follow it (and its sign).
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // Looks ahead with a separate index, so a failed exponent leaves i before the 'e': "1e+"
        // consumes one byte and reads 1.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }

    // The sign stays ours: from_chars refuses '+', and applying it afterwards
    // keeps "-0" a negative zero.
    std::string_view number = text.substr(numberBegin, i - numberBegin);
    double magnitude = 0.0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), magnitude,
                                     std::chars_format::general);
    // from_chars leaves magnitude untouched for both overflow and underflow, so the size of the
    // number decides. "1e400" yields 401 and becomes infinity, "1e-400" yields -399 and becomes
    // zero.
    if (ec == std::errc::result_out_of_range) {
        magnitude = leadingDecimalExponent(number) > 0 ? std::numeric_limits<double>::infinity()
                                                       : 0.0;
    } else {
        // The text was delimited above by the same grammar from_chars reads.
        VL_ASSERT(ec == std::errc() && ptr == number.data() + number.size());
    }
    end = i;
    return negative ? -magnitude : magnitude;
}

// Special values are answered first; the rest is formatted by to_chars, and its text is taken
// apart into digits and a point position. The sign is recorded separately, so only the magnitude
// is formatted.
DecimalDigits doubleToDecimalDigits(double value, int mode, int digitCount)
{
    VL_ASSERT(mode == 0 || mode == 3);
    DecimalDigits result;
    result.negative = std::signbit(value);
    if (std::isnan(value)) {
        result.digits = "NaN";
        result.decimalPoint = kNonFiniteDecimalPoint;
        return result;
    }
    if (std::isinf(value)) {
        result.digits = "Infinity";
        result.decimalPoint = kNonFiniteDecimalPoint;
        return result;
    }
    if (value == 0.0) {
        result.digits = "0";
        result.decimalPoint = 1;
        return result;
    }
    const double magnitude = std::fabs(value);

    if (mode == 0) {
        // Scientific shortest form: d[.ddd]e(+|-)xx
        char text[64];
        // Without a precision argument to_chars yields the fewest digits that read back to the
        // same double.
        auto [end, ec] = std::to_chars(text, text + sizeof text, magnitude,
                                       std::chars_format::scientific);
        VL_ASSERT(ec == std::errc());
        std::string_view scientific(text, static_cast<std::size_t>(end - text));
        std::size_t e = scientific.find('e');
        VL_ASSERT(e != std::string_view::npos);
        for (char c : scientific.substr(0, e)) {
            if (c != '.')
                result.digits += c;
        }
        int32_t exponent = 0;
        std::string_view exponentText = scientific.substr(e + 1);
        // from_chars accepts a leading '-' but not a '+'.
        if (!exponentText.empty() && exponentText[0] == '+')
            exponentText.remove_prefix(1);
        auto [ptr, ecExponent] = std::from_chars(
            exponentText.data(), exponentText.data() + exponentText.size(), exponent);
        (void)ptr;
        VL_ASSERT(ecExponent == std::errc());
        // The scientific form has one digit before the point, while decimalPoint counts from in
        // front of the first digit. 1500 is "1.5e+03", which becomes "15" with decimalPoint 4.
        result.decimalPoint = exponent + 1;
        normaliseDigits(result.digits, result.decimalPoint);
        return result;
    }

    VL_ASSERT(digitCount >= 0);
    // The limit bounds the buffer however large digitCount is. Digits beyond it would be zeros,
    // which normaliseDigits strips anyway.
    const int precision = digitCount < kMaxFractionDigits ? digitCount : kMaxFractionDigits;
    // 309 integer digits at most, the point and the fraction.
    std::string text(320 + static_cast<std::size_t>(precision), '\0');
    auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                   std::chars_format::fixed, precision);
    VL_ASSERT(ec == std::errc());
    text.resize(static_cast<std::size_t>(end - text.data()));
    std::size_t point = text.find('.');
    // With precision 0 the text has no '.', and all of it is the integer part.
    int32_t integerDigits = static_cast<int32_t>(point == std::string::npos ? text.size() : point);
    if (point != std::string::npos)
        text.erase(point, 1);
    result.digits = std::move(text);
    result.decimalPoint = integerDigits;
    normaliseDigits(result.digits, result.decimalPoint);
    // Nothing but zeros was left, so normaliseDigits set no usable position. 0.0004 with
    // digitCount 2 prints as "0.00" and ends up as an empty string with decimalPoint -2.
    if (result.digits.empty())
        result.decimalPoint = -digitCount;
    return result;
}

std::string doubleToShortestText(int mode, int digitCount, bool appendPointZero, double value)
{
    // Handled before the digits are taken, because d.negative would otherwise put a minus sign in
    // front of a negative zero.
    if (value == 0.0)
        return appendPointZero ? "0.0" : "0";

    DecimalDigits d = doubleToDecimalDigits(value, mode, digitCount);
    std::string text;
    if (d.negative)
        text += '-';
    const std::string& digits = d.digits;
    const int32_t point = d.decimalPoint;
    const int32_t count = static_cast<int32_t>(digits.size());

    // Must come before the range test below, which would take 9999 for a huge exponent. The sign
    // is already written, so negative infinity reads "-Infinity".
    if (point == kNonFiniteDecimalPoint) {
        text += digits;
        return text;
    }
    if (digits.empty()) {
        // A value rounded away to nothing in mode 3: the exponent form needs a
        // digit, so write the zero with the decimals that were asked for.
        text += '0';
        if (digitCount > 0) {
            text += '.';
            text.append(static_cast<std::size_t>(digitCount), '0');
        } else if (appendPointZero) {
            text += ".0";
        }
        return text;
    }
    // The upper limit grows with the digits, so at most five zeros are ever filled in. 100000 has
    // point 6 and count 1 and stays positional, 1000000 has point 7 and becomes "1e+06". At the
    // lower end 0.0001 has point -3 and stays positional.
    if (point < -3 || point > count + 5) {
        text += digits[0];
        if (count > 1) {
            text += '.';
            text.append(digits, 1);
        }
        // One digit moves in front of the point, so the exponent is one less than the point
        // position.
        int32_t exponent = point - 1;
        text += 'e';
        text += exponent < 0 ? '-' : '+';
        int32_t absolute = exponent < 0 ? -exponent : exponent;
        if (absolute < 10)
            text += '0';
        text += longToString(absolute);
        return text;
    }
    if (point >= 1) {
        // The point falls inside the digits: "125" with point 2 gives "12.5". Otherwise zeros fill
        // the gap up to the point, and "12" with point 4 gives "1200".
        if (point < count) {
            text.append(digits, 0, static_cast<std::size_t>(point));
            text += '.';
            text.append(digits, static_cast<std::size_t>(point));
        } else {
            text += digits;
            text.append(static_cast<std::size_t>(point - count), '0');
            if (appendPointZero)
                text += ".0";
        }
        return text;
    }
    // The value is below one here: "25" with point -1 gives "0.025". The text has a '.' already,
    // so appendPointZero has no effect.
    text += "0.";
    text.append(static_cast<std::size_t>(-point), '0');
    text += digits;
    return text;
}

int32_t lastFractionZeroPosition(double value)
{
    std::string text = doubleToShortestText(0, 0, true, value);
    std::size_t point = text.find('.');
    // Happens for infinity, NaN and exponent forms with a single digit such as "1e+06".
    if (point == std::string::npos)
        return 0;
    // Cuts off the exponent, whose padding zero must not count: in "1.5e-05" only the '5' is
    // searched.
    std::size_t fractionEnd = text.find('e', point);
    if (fractionEnd == std::string::npos)
        fractionEnd = text.size();
    // Runs backwards, so the first hit is the last zero. In "1.0203" it is found at index 4 with
    // the point at 1, which gives 3.
    for (std::size_t i = fractionEnd; i > point + 1; --i) {
        if (text[i - 1] == '0')
            return static_cast<int32_t>(i - 1 - point);
    }
    return 0;
}

// ---------------------------------------------------------------------------

void doubleToExtended80(double value, uint8_t* bytes)
{
    VL_ASSERT(bytes != nullptr);
    uint32_t signBit = 0;
    // signbit also catches negative zero, which a comparison with 0 would miss; its sign is then
    // written over an otherwise zero result.
    if (std::signbit(value)) {
        signBit = 0x8000;
        value = -value;
    }
    uint32_t exponent = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    if (value != 0.0) {
        int binaryExponent = 0;
        double fraction = std::frexp(value, &binaryExponent);
        // frexp returns infinity and NaN unchanged, and neither is less than 1. The comparison is
        // negated because each comparison with NaN is false.
        if (binaryExponent > 16384 || !(fraction < 1.0)) {
            exponent = 0x7FFF; // infinity, and NaN with it
        } else {
            // frexp's fraction lies in [0.5, 1), but the format counts from a leading 1, so the
            // exponent drops by one: 16383 - 1 = 16382. 44100 has binary exponent 16 and is stored
            // with 16398.
            int biased = binaryExponent + 16382;
            if (biased < 0) {
                fraction = std::ldexp(fraction, biased);
                biased = 0;
            }
            exponent = static_cast<uint32_t>(biased);
            // Moves the top 32 bits of the fraction in front of the point; what remains after it
            // becomes the low word. A fraction of at least 0.5 sets the top bit of high, the
            // explicit integer bit. A double has 53 significant bits, so 64 hold it without
            // rounding.
            double scaled = std::ldexp(fraction, 32);
            double highPart = std::floor(scaled);
            high = static_cast<uint32_t>(highPart);
            low = static_cast<uint32_t>(std::floor(std::ldexp(scaled - highPart, 32)));
        }
    }
    uint32_t signAndExponent = signBit | exponent;
    bytes[0] = static_cast<uint8_t>(signAndExponent >> 8);
    bytes[1] = static_cast<uint8_t>(signAndExponent);
    putBigEndian32(bytes + 2, high);
    putBigEndian32(bytes + 6, low);
}

double extended80ToDouble(const uint8_t* bytes)
{
    VL_ASSERT(bytes != nullptr);
    const bool negative = (bytes[0] & 0x80) != 0;
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const uint32_t high = getBigEndian32(bytes + 2);
    const uint32_t low = getBigEndian32(bytes + 6);
    double result = 0.0;
    if (exponent == 0x7FFF) {
        result = std::numeric_limits<double>::infinity();
    } else if (exponent != 0 || high != 0 || low != 0) {
        // The integer bit is bit 63 of the mantissa, so its lowest bit weighs 2 to (exponent -
        // 16383 - 63), which is the low word's scale; the high word lies 32 bits above. For 44100,
        // high is 44100 * 65536 and the exponent 16398, giving a shift of -16. Each word converts
        // exactly; only the sum rounds, when the mantissa has more bits than a double holds.
        result = std::ldexp(static_cast<double>(high), exponent - 16414) +
                 std::ldexp(static_cast<double>(low), exponent - 16446);
    }
    // Negating instead of subtracting from zero restores a negative zero as well.
    return negative ? -result : result;
}
