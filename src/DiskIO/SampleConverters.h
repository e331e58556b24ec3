#pragma once

#include "DiskIO/SampleConverterKernels.h"

#include <cstdint>
#include <cstring>

// The sample converters: each knows one file sample format and byte order,
// and converts one sample between its bytes in the file and the float or
// 16-bit integer the program works with. The copiers are templates over these
// classes, so a copy loop is compiled once per format and has no format
// branches. All members are static, inline and safe on the audio thread.
// FORMAT names the vector forms that read whole runs of the converter's
// samples into float exactly as toFloat does.
//
// Reading divides by a power of two (128, 32768, 2^23, 2^31); writing clips to
// [-1, 1] and multiplies by one less than it, truncating toward zero, so a
// value written and read back comes back slightly smaller in magnitude. No
// dither is applied in either direction.

namespace SampleConversion {

// The engine runs on little-endian processors only.
inline uint16_t load16Little(const unsigned char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint16_t load16Big(const unsigned char* p)
{
    return __builtin_bswap16(load16Little(p));
}
inline uint32_t load32Little(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t load32Big(const unsigned char* p)
{
    return __builtin_bswap32(load32Little(p));
}
inline void store16Little(uint16_t v, unsigned char* p)
{
    std::memcpy(p, &v, 2);
}
inline void store16Big(uint16_t v, unsigned char* p)
{
    store16Little(__builtin_bswap16(v), p);
}
inline void store32Little(uint32_t v, unsigned char* p)
{
    std::memcpy(p, &v, 4);
}
inline void store32Big(uint32_t v, unsigned char* p)
{
    store32Little(__builtin_bswap32(v), p);
}

constexpr float TWO_TO_MINUS_7 = 1.0f / 128.0f;
constexpr float TWO_TO_MINUS_15 = 1.0f / 32768.0f;
constexpr float TWO_TO_MINUS_31 = 1.0f / 2147483648.0f;

// trunc(scale * x) for x in [-1, 1]; the clip values outside it. A NaN
// (which a misbehaving plug-in can produce) is written as silence: casting it
// to an integer is undefined.
template <typename Int>
inline Int scaleClipped(float x, double scale, Int above, Int below)
{
    if (x > 1.0f)
        return above;
    if (x < -1.0f)
        return below;
    if (x != x)
        return 0;
    return static_cast<Int>(scale * static_cast<double>(x));
}

// trunc(32767 x), clipped to the 16-bit range (not to [-1, 1]: a float file
// may hold values beyond full scale, and wrapping them would turn loud peaks
// into noise).
inline int16_t floatToInt16(float x)
{
    double scaled = 32767.0 * static_cast<double>(x);
    if (scaled >= 32767.0)
        return 32767;
    if (scaled <= -32768.0)
        return -32768;
    if (scaled != scaled)
        return 0;
    return static_cast<int16_t>(scaled);
}

// A 24-bit sample assembled into the upper three bytes of a 32-bit integer.
inline int32_t int24InUpperBytes(unsigned char low, unsigned char middle, unsigned char high)
{
    return static_cast<int32_t>((uint32_t(high) << 24) | (uint32_t(middle) << 16) | (uint32_t(low) << 8));
}

inline int32_t int24FromFloat(float x)
{
    // The arithmetic shift of trunc(-2147483647) gives -0x800000, so that is
    // the lower clip value, not -0x7FFFFF.
    return scaleClipped<int32_t>(x, 2147483647.0, 0x7FFFFFFF, -0x7FFFFFFF) >> 8;
}

} // namespace SampleConversion

struct SampleConverter_sfUInt8
{
    static constexpr sampleconverterkernels::Format FORMAT = sampleconverterkernels::uint8;
    static constexpr int BYTES_PER_SAMPLE = 1;
    static float toFloat(const unsigned char* p)
    {
        return float(*p) * SampleConversion::TWO_TO_MINUS_7 - 1.0f;
    }
    static int16_t toInt16(const unsigned char* p) { return static_cast<int16_t>((int(*p) - 128) * 256); }
    static void fromFloat(float x, unsigned char* p)
    {
        *p = static_cast<unsigned char>(128 + SampleConversion::scaleClipped<int>(x, 127.0, 127, -127));
    }
};

struct SampleConverter_sfInt8
{
    static constexpr sampleconverterkernels::Format FORMAT = sampleconverterkernels::int8;
    static constexpr int BYTES_PER_SAMPLE = 1;
    static float toFloat(const unsigned char* p)
    {
        return float(static_cast<signed char>(*p)) * SampleConversion::TWO_TO_MINUS_7;
    }
    static int16_t toInt16(const unsigned char* p)
    {
        return static_cast<int16_t>(static_cast<signed char>(*p) * 256);
    }
    static void fromFloat(float x, unsigned char* p)
    {
        *p = static_cast<unsigned char>(SampleConversion::scaleClipped<int>(x, 127.0, 127, -127));
    }
};

template <bool BIG_ENDIAN_FILE>
struct SampleConverter_sfInt16Base
{
    static constexpr sampleconverterkernels::Format FORMAT =
        BIG_ENDIAN_FILE ? sampleconverterkernels::int16Big : sampleconverterkernels::int16Little;
    static constexpr int BYTES_PER_SAMPLE = 2;
    static int16_t toInt16(const unsigned char* p)
    {
        return static_cast<int16_t>(BIG_ENDIAN_FILE ? SampleConversion::load16Big(p)
                                                    : SampleConversion::load16Little(p));
    }
    static float toFloat(const unsigned char* p)
    {
        return float(toInt16(p)) * SampleConversion::TWO_TO_MINUS_15;
    }
    static void fromFloat(float x, unsigned char* p)
    {
        auto v = static_cast<uint16_t>(SampleConversion::scaleClipped<int16_t>(x, 32767.0, 32767, -32767));
        BIG_ENDIAN_FILE ? SampleConversion::store16Big(v, p) : SampleConversion::store16Little(v, p);
    }
};
struct SampleConverter_Native_sfInt16 : SampleConverter_sfInt16Base<false>
{
};
struct SampleConverter_Big_sfInt16 : SampleConverter_sfInt16Base<true>
{
};

template <bool BIG_ENDIAN_FILE>
struct SampleConverter_sfInt24Base
{
    static constexpr sampleconverterkernels::Format FORMAT =
        BIG_ENDIAN_FILE ? sampleconverterkernels::int24Big : sampleconverterkernels::int24Little;
    static constexpr int BYTES_PER_SAMPLE = 3;
    static int32_t upper(const unsigned char* p)
    {
        return BIG_ENDIAN_FILE ? SampleConversion::int24InUpperBytes(p[2], p[1], p[0])
                               : SampleConversion::int24InUpperBytes(p[0], p[1], p[2]);
    }
    static float toFloat(const unsigned char* p)
    {
        return float(upper(p)) * SampleConversion::TWO_TO_MINUS_31;
    }
    static int16_t toInt16(const unsigned char* p) { return static_cast<int16_t>(upper(p) >> 16); }
    static void fromFloat(float x, unsigned char* p)
    {
        auto v = static_cast<uint32_t>(SampleConversion::int24FromFloat(x));
        unsigned char low = static_cast<unsigned char>(v), middle = static_cast<unsigned char>(v >> 8),
                      high = static_cast<unsigned char>(v >> 16);
        p[0] = BIG_ENDIAN_FILE ? high : low;
        p[1] = middle;
        p[2] = BIG_ENDIAN_FILE ? low : high;
    }
};
struct SampleConverter_Little_sfInt24 : SampleConverter_sfInt24Base<false>
{
};
struct SampleConverter_Big_sfInt24 : SampleConverter_sfInt24Base<true>
{
};

template <bool BIG_ENDIAN_FILE>
struct SampleConverter_sfInt32Base
{
    static constexpr sampleconverterkernels::Format FORMAT =
        BIG_ENDIAN_FILE ? sampleconverterkernels::int32Big : sampleconverterkernels::int32Little;
    static constexpr int BYTES_PER_SAMPLE = 4;
    static int32_t sample(const unsigned char* p)
    {
        return static_cast<int32_t>(BIG_ENDIAN_FILE ? SampleConversion::load32Big(p)
                                                    : SampleConversion::load32Little(p));
    }
    static float toFloat(const unsigned char* p)
    {
        return float(sample(p)) * SampleConversion::TWO_TO_MINUS_31;
    }
    static int16_t toInt16(const unsigned char* p) { return static_cast<int16_t>(sample(p) >> 16); }
    static void fromFloat(float x, unsigned char* p)
    {
        auto v = static_cast<uint32_t>(
            SampleConversion::scaleClipped<int32_t>(x, 2147483647.0, 0x7FFFFFFF, -0x7FFFFFFF));
        BIG_ENDIAN_FILE ? SampleConversion::store32Big(v, p) : SampleConversion::store32Little(v, p);
    }
};
struct SampleConverter_Native_sfInt32 : SampleConverter_sfInt32Base<false>
{
};
struct SampleConverter_Big_sfInt32 : SampleConverter_sfInt32Base<true>
{
};

template <bool BIG_ENDIAN_FILE>
struct SampleConverter_sfFloat32Base
{
    static constexpr sampleconverterkernels::Format FORMAT =
        BIG_ENDIAN_FILE ? sampleconverterkernels::float32Big : sampleconverterkernels::float32Little;
    static constexpr int BYTES_PER_SAMPLE = 4;
    static float toFloat(const unsigned char* p)
    {
        uint32_t bits = BIG_ENDIAN_FILE ? SampleConversion::load32Big(p) : SampleConversion::load32Little(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    static int16_t toInt16(const unsigned char* p) { return SampleConversion::floatToInt16(toFloat(p)); }
    static void fromFloat(float x, unsigned char* p)
    {
        float clipped = x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : x;
        uint32_t bits;
        std::memcpy(&bits, &clipped, 4);
        BIG_ENDIAN_FILE ? SampleConversion::store32Big(bits, p) : SampleConversion::store32Little(bits, p);
    }
};
struct SampleConverter_Native_sfFloat32 : SampleConverter_sfFloat32Base<false>
{
};
struct SampleConverter_Big_sfFloat32 : SampleConverter_sfFloat32Base<true>
{
};
