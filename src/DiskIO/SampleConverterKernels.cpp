#include "DiskIO/SampleConverterKernels.h"

#include "Portable/Foundation/VectorIntrinsics.h"

#include <cstring>

// Each form reads only the bytes of the samples it converts: a whole load
// that would reach past the last sample is not made, the last samples being
// taken by a narrower load or one at a time.

namespace sampleconverterkernels {

namespace {

enum class Kind
{
    signedInteger,
    unsignedInteger,
    floatingPoint,
};

constexpr float twoToMinus31 = 1.0f / 2147483648.0f;

// ---- One sample ----

// The sample's bytes at the top of a 32-bit word, most significant first.
template <int Bytes, bool Big>
uint32_t placeAtTop(const unsigned char* p)
{
    uint32_t word = 0;
    for (int k = 0; k < Bytes; ++k) {
        // The k-th least significant byte of the sample.
        const unsigned char byte = Big ? p[Bytes - 1 - k] : p[k];
        word |= uint32_t(byte) << (8 * (4 - Bytes + k));
    }
    return word;
}

template <Kind K>
float wordToFloat(uint32_t word)
{
    if constexpr (K == Kind::floatingPoint) {
        float value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    } else {
        if constexpr (K == Kind::unsignedInteger)
            word ^= 0x80000000u;
        return static_cast<float>(static_cast<int32_t>(word)) * twoToMinus31;
    }
}

template <int Bytes, bool Big, Kind K>
float oneSample(const unsigned char* p)
{
    return wordToFloat<K>(placeAtTop<Bytes, Big>(p));
}

template <int Bytes, bool Big, Kind K>
void plainRun(const unsigned char* in, float* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = oneSample<Bytes, Big, K>(in + i * Bytes);
}

template <int Bytes, bool Big, Kind K>
void plainStereo(const unsigned char* in, float* left, float* right, std::size_t frames)
{
    for (std::size_t f = 0; f < frames; ++f) {
        left[f] = oneSample<Bytes, Big, K>(in + 2 * f * Bytes);
        right[f] = oneSample<Bytes, Big, K>(in + (2 * f + 1) * Bytes);
    }
}

// The last frames of a stereo run, fewer than a wide step takes: converted
// by the same form's run into a small block, then dealt to the channels.
template <int Bytes, ToFloatForm Run>
void stereoTail(const unsigned char* in, float* left, float* right, std::size_t frames)
{
    constexpr std::size_t blockFrames = 16;
    float block[2 * blockFrames];
    while (frames > 0) {
        const std::size_t n = frames < blockFrames ? frames : blockFrames;
        Run(in, block, 2 * n);
        for (std::size_t f = 0; f < n; ++f) {
            left[f] = block[2 * f];
            right[f] = block[2 * f + 1];
        }
        in += 2 * n * Bytes;
        left += n;
        right += n;
        frames -= n;
    }
}

// ---- SSE2: four samples at a time ----

// Byte order reversed within each 16-bit element.
inline __m128i swapBytesInWords(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// Four samples at the top of four words. Reads exactly 4 * Bytes bytes,
// except for three-byte samples, which read 16.
template <int Bytes, bool Big>
__m128i placeSse2(const unsigned char* p)
{
    const __m128i zero = _mm_setzero_si128();
    if constexpr (Bytes == 1) {
        int32_t bytes;
        std::memcpy(&bytes, p, 4);
        const __m128i x = _mm_cvtsi32_si128(bytes);
        return _mm_unpacklo_epi16(zero, _mm_unpacklo_epi8(zero, x));
    } else if constexpr (Bytes == 2) {
        __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        if constexpr (Big)
            x = swapBytesInWords(x);
        return _mm_unpacklo_epi16(zero, x);
    } else if constexpr (Bytes == 3) {
        // Word k takes bytes 3k to 3k + 2: the load shifted up by k bytes
        // puts them at the bottom of word k, and a shift by 8 bits moves
        // them to its top.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i w0 = _mm_setr_epi32(-1, 0, 0, 0);
        const __m128i w1 = _mm_setr_epi32(0, -1, 0, 0);
        const __m128i w2 = _mm_setr_epi32(0, 0, -1, 0);
        const __m128i w3 = _mm_setr_epi32(0, 0, 0, -1);
        __m128i words = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(x, w0), _mm_and_si128(_mm_slli_si128(x, 1), w1)),
            _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 2), w2), _mm_and_si128(_mm_slli_si128(x, 3), w3)));
        words = _mm_slli_epi32(words, 8);
        if constexpr (Big) {
            // The first and the third byte of each sample trade places.
            const __m128i middle = _mm_set1_epi32(0x00ff0000);
            const __m128i high = _mm_set1_epi32(static_cast<int32_t>(0xff000000u));
            const __m128i low = _mm_set1_epi32(0x0000ff00);
            words = _mm_or_si128(_mm_and_si128(words, middle),
                                 _mm_or_si128(_mm_and_si128(_mm_slli_epi32(words, 16), high),
                                              _mm_and_si128(_mm_srli_epi32(words, 16), low)));
        }
        return words;
    } else {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if constexpr (Big) {
            x = swapBytesInWords(x);
            x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
        }
        return x;
    }
}

template <Kind K>
__m128 wordsToFloatSse2(__m128i words)
{
    if constexpr (K == Kind::floatingPoint) {
        return _mm_castsi128_ps(words);
    } else {
        if constexpr (K == Kind::unsignedInteger)
            words = _mm_xor_si128(words, _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
        return _mm_mul_ps(_mm_cvtepi32_ps(words), _mm_set1_ps(twoToMinus31));
    }
}

template <int Bytes, bool Big, Kind K>
void runSse2(const unsigned char* in, float* out, std::size_t count)
{
    // Samples a four-sample load may start at: it reads 16 bytes for
    // three-byte samples.
    constexpr std::size_t reach = Bytes == 3 ? 6 : 4;
    std::size_t i = 0;
    for (; i + reach <= count; i += 4)
        _mm_storeu_ps(out + i, wordsToFloatSse2<K>(placeSse2<Bytes, Big>(in + i * Bytes)));
    plainRun<Bytes, Big, K>(in + i * Bytes, out + i, count - i);
}

// Four frames: two four-sample steps, the left samples (even words) and the
// right ones (odd words) taken out of the pair.
template <int Bytes, bool Big, Kind K>
void stereoSse2(const unsigned char* in, float* left, float* right, std::size_t frames)
{
    constexpr std::size_t reach = Bytes == 3 ? 6 : 4;
    std::size_t f = 0;
    for (; 2 * f + 4 + reach <= 2 * frames; f += 4) {
        const __m128 a = wordsToFloatSse2<K>(placeSse2<Bytes, Big>(in + 2 * f * Bytes));
        const __m128 b = wordsToFloatSse2<K>(placeSse2<Bytes, Big>(in + (2 * f + 4) * Bytes));
        _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    stereoTail<Bytes, &runSse2<Bytes, Big, K>>(in + 2 * f * Bytes, left + f, right + f, frames - f);
}

// ---- AVX2 and AVX-512: byte shuffles within 16-byte lanes ----

// The byte shuffle that puts the four samples of a 16-byte lane (their
// bytes at the start of the lane) at the tops of its four words; -128
// leaves a byte zero.
template <int Bytes, bool Big>
constexpr int8_t laneShuffleByte(int i)
{
    const int word = i / 4;
    const int k = i % 4 - (4 - Bytes);
    if (k < 0)
        return -128;
    return static_cast<int8_t>(word * Bytes + (Big ? Bytes - 1 - k : k));
}

template <int Bytes, bool Big>
__attribute__((target("avx2"))) __m256i laneShuffleAvx2()
{
#define VL_B(i) laneShuffleByte<Bytes, Big>(i)
    return _mm256_setr_epi8(VL_B(0), VL_B(1), VL_B(2), VL_B(3), VL_B(4), VL_B(5), VL_B(6), VL_B(7), VL_B(8),
                            VL_B(9), VL_B(10), VL_B(11), VL_B(12), VL_B(13), VL_B(14), VL_B(15), VL_B(0),
                            VL_B(1), VL_B(2), VL_B(3), VL_B(4), VL_B(5), VL_B(6), VL_B(7), VL_B(8), VL_B(9),
                            VL_B(10), VL_B(11), VL_B(12), VL_B(13), VL_B(14), VL_B(15));
}

template <Kind K>
__attribute__((target("avx2"))) __m256 wordsToFloatAvx2(__m256i words)
{
    if constexpr (K == Kind::floatingPoint) {
        return _mm256_castsi256_ps(words);
    } else {
        if constexpr (K == Kind::unsignedInteger)
            words = _mm256_xor_si256(words, _mm256_set1_epi32(static_cast<int32_t>(0x80000000u)));
        return _mm256_mul_ps(_mm256_cvtepi32_ps(words), _mm256_set1_ps(twoToMinus31));
    }
}

// Eight samples: the first four from the start of a 32-byte load, the next
// four from Bytes words further on, moved into the upper lane.
template <int Bytes, bool Big, Kind K>
__attribute__((target("avx2"))) __m256 convertAvx2(const unsigned char* p, __m256i lanes, __m256i shuffle)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return wordsToFloatAvx2<K>(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(x, lanes), shuffle));
}

template <int Bytes>
__attribute__((target("avx2"))) __m256i lanesAvx2()
{
    return _mm256_setr_epi32(0, 1, 2, 3, Bytes, Bytes + 1, Bytes + 2, Bytes + 3);
}

template <int Bytes, bool Big, Kind K>
__attribute__((target("avx2"))) void runAvx2(const unsigned char* in, float* out, std::size_t count)
{
    const __m256i shuffle = laneShuffleAvx2<Bytes, Big>();
    const __m256i lanes = lanesAvx2<Bytes>();
    std::size_t i = 0;
    for (; i + 8 <= count && (count - i) * Bytes >= 32; i += 8)
        _mm256_storeu_ps(out + i, convertAvx2<Bytes, Big, K>(in + i * Bytes, lanes, shuffle));
    plainRun<Bytes, Big, K>(in + i * Bytes, out + i, count - i);
}

// Eight frames: two eight-sample steps; the even words of the pair, taken
// within each lane, come out as left frames 0 1 4 5 | 2 3 6 7, which a
// 64-bit permutation puts in order, and the odd words likewise.
template <int Bytes, bool Big, Kind K>
__attribute__((target("avx2"))) void stereoAvx2(const unsigned char* in, float* left, float* right,
                                                std::size_t frames)
{
    const __m256i shuffle = laneShuffleAvx2<Bytes, Big>();
    const __m256i lanes = lanesAvx2<Bytes>();
    std::size_t f = 0;
    for (; 2 * f + 16 <= 2 * frames && (2 * frames - 2 * f - 8) * Bytes >= 32; f += 8) {
        const __m256 a = convertAvx2<Bytes, Big, K>(in + 2 * f * Bytes, lanes, shuffle);
        const __m256 b = convertAvx2<Bytes, Big, K>(in + (2 * f + 8) * Bytes, lanes, shuffle);
        const __m256d l = _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d r = _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm256_storeu_ps(left + f, _mm256_castpd_ps(_mm256_permute4x64_pd(l, _MM_SHUFFLE(3, 1, 2, 0))));
        _mm256_storeu_ps(right + f, _mm256_castpd_ps(_mm256_permute4x64_pd(r, _MM_SHUFFLE(3, 1, 2, 0))));
    }
    stereoTail<Bytes, &runAvx2<Bytes, Big, K>>(in + 2 * f * Bytes, left + f, right + f, frames - f);
}

template <int Bytes, bool Big>
__attribute__((target("avx512f,avx512bw"))) __m512i laneShuffleAvx512()
{
    return _mm512_broadcast_i32x4(_mm256_castsi256_si128(laneShuffleAvx2<Bytes, Big>()));
}

template <Kind K>
__attribute__((target("avx512f,avx512bw"))) __m512 wordsToFloatAvx512(__m512i words)
{
    if constexpr (K == Kind::floatingPoint) {
        return _mm512_castsi512_ps(words);
    } else {
        if constexpr (K == Kind::unsignedInteger)
            words = _mm512_xor_si512(words, _mm512_set1_epi32(static_cast<int32_t>(0x80000000u)));
        return _mm512_mul_ps(_mm512_cvtepi32_ps(words), _mm512_set1_ps(twoToMinus31));
    }
}

template <Kind K>
__attribute__((target("avx512f,avx512bw"))) __m512 convertAvx512(__m512i x, __m512i lanes, __m512i shuffle)
{
    return wordsToFloatAvx512<K>(_mm512_shuffle_epi8(_mm512_permutexvar_epi32(lanes, x), shuffle));
}

template <int Bytes, bool Big, Kind K>
__attribute__((target("avx512f,avx512bw"))) void runAvx512(const unsigned char* in, float* out,
                                                           std::size_t count)
{
    // Sixteen samples: lane k takes the four that start Bytes * k words
    // into the load. The last samples are loaded and stored under masks.
    const __m512i shuffle = laneShuffleAvx512<Bytes, Big>();
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, Bytes, Bytes + 1, Bytes + 2, Bytes + 3, 2 * Bytes,
                                            2 * Bytes + 1, 2 * Bytes + 2, 2 * Bytes + 3, 3 * Bytes,
                                            3 * Bytes + 1, 3 * Bytes + 2, (3 * Bytes + 3) & 15);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i x =
            _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << (4 * Bytes)) - 1u), in + i * Bytes);
        _mm512_storeu_ps(out + i, convertAvx512<K>(x, lanes, shuffle));
    }
    if (i < count) {
        const std::size_t left = count - i;
        const __mmask64 bytes = (uint64_t{1} << (left * Bytes)) - 1u;
        const __m512i x = _mm512_maskz_loadu_epi8(bytes, in + i * Bytes);
        _mm512_mask_storeu_ps(out + i, static_cast<__mmask16>((1u << left) - 1u),
                              convertAvx512<K>(x, lanes, shuffle));
    }
}

// Sixteen frames: two sixteen-sample steps, the even and the odd words of
// the pair gathered by two-source permutations.
template <int Bytes, bool Big, Kind K>
__attribute__((target("avx512f,avx512bw"))) void stereoAvx512(const unsigned char* in, float* left,
                                                              float* right, std::size_t frames)
{
    const __m512i shuffle = laneShuffleAvx512<Bytes, Big>();
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, Bytes, Bytes + 1, Bytes + 2, Bytes + 3, 2 * Bytes,
                                            2 * Bytes + 1, 2 * Bytes + 2, 2 * Bytes + 3, 3 * Bytes,
                                            3 * Bytes + 1, 3 * Bytes + 2, (3 * Bytes + 3) & 15);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const auto words = static_cast<__mmask16>((1u << (4 * Bytes)) - 1u);
    std::size_t f = 0;
    for (; f + 16 <= frames; f += 16) {
        const unsigned char* p = in + 2 * f * Bytes;
        const __m512 a = convertAvx512<K>(_mm512_maskz_loadu_epi32(words, p), lanes, shuffle);
        const __m512 b = convertAvx512<K>(_mm512_maskz_loadu_epi32(words, p + 16 * Bytes), lanes, shuffle);
        _mm512_storeu_ps(left + f, _mm512_permutex2var_ps(a, even, b));
        _mm512_storeu_ps(right + f, _mm512_permutex2var_ps(a, odd, b));
    }
    stereoTail<Bytes, &runAvx512<Bytes, Big, K>>(in + 2 * f * Bytes, left + f, right + f, frames - f);
}

// ---- The tables ----

template <template <int, bool, Kind> class Run>
constexpr Forms formsOf(const char* name)
{
    return {name,
            {&Run<1, false, Kind::unsignedInteger>::run, &Run<1, false, Kind::signedInteger>::run,
             &Run<2, false, Kind::signedInteger>::run, &Run<2, true, Kind::signedInteger>::run,
             &Run<3, false, Kind::signedInteger>::run, &Run<3, true, Kind::signedInteger>::run,
             &Run<4, false, Kind::signedInteger>::run, &Run<4, true, Kind::signedInteger>::run,
             &Run<4, false, Kind::floatingPoint>::run, &Run<4, true, Kind::floatingPoint>::run},
            {&Run<1, false, Kind::unsignedInteger>::stereo, &Run<1, false, Kind::signedInteger>::stereo,
             &Run<2, false, Kind::signedInteger>::stereo, &Run<2, true, Kind::signedInteger>::stereo,
             &Run<3, false, Kind::signedInteger>::stereo, &Run<3, true, Kind::signedInteger>::stereo,
             &Run<4, false, Kind::signedInteger>::stereo, &Run<4, true, Kind::signedInteger>::stereo,
             &Run<4, false, Kind::floatingPoint>::stereo, &Run<4, true, Kind::floatingPoint>::stereo}};
}

template <int Bytes, bool Big, Kind K>
struct Plain
{
    static void run(const unsigned char* in, float* out, std::size_t count)
    {
        plainRun<Bytes, Big, K>(in, out, count);
    }
    static void stereo(const unsigned char* in, float* left, float* right, std::size_t frames)
    {
        plainStereo<Bytes, Big, K>(in, left, right, frames);
    }
};

template <int Bytes, bool Big, Kind K>
struct Sse2
{
    static void run(const unsigned char* in, float* out, std::size_t count)
    {
        runSse2<Bytes, Big, K>(in, out, count);
    }
    static void stereo(const unsigned char* in, float* left, float* right, std::size_t frames)
    {
        stereoSse2<Bytes, Big, K>(in, left, right, frames);
    }
};

template <int Bytes, bool Big, Kind K>
struct Avx2
{
    static void run(const unsigned char* in, float* out, std::size_t count)
    {
        runAvx2<Bytes, Big, K>(in, out, count);
    }
    static void stereo(const unsigned char* in, float* left, float* right, std::size_t frames)
    {
        stereoAvx2<Bytes, Big, K>(in, left, right, frames);
    }
};

template <int Bytes, bool Big, Kind K>
struct Avx512
{
    static void run(const unsigned char* in, float* out, std::size_t count)
    {
        runAvx512<Bytes, Big, K>(in, out, count);
    }
    static void stereo(const unsigned char* in, float* left, float* right, std::size_t frames)
    {
        stereoAvx512<Bytes, Big, K>(in, left, right, frames);
    }
};

constexpr Forms plainForms = formsOf<Plain>("plain");
constexpr Forms sse2Table = formsOf<Sse2>("SSE2");
constexpr Forms avx2Table = formsOf<Avx2>("AVX2");
constexpr Forms avx512Table = formsOf<Avx512>("AVX-512");

// The SSE2 forms until the choice is made (a copier used by another static
// initialiser), which give the same results.
constinit const Forms* chosen = &sse2Table;
[[maybe_unused]] const bool formsChosen = [] {
    chosen = &bestForms();
    return true;
}();

} // namespace

bool hasAvx2()
{
    // Also called from static initialisers, before the run-time library has
    // necessarily filled in what the processor supports.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool hasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

const Forms& sse2Forms()
{
    return sse2Table;
}

const Forms& avx2Forms()
{
    return avx2Table;
}

const Forms& avx512Forms()
{
    return avx512Table;
}

const Forms& bestForms()
{
    if (hasAvx512())
        return avx512Table;
    if (hasAvx2())
        return avx2Table;
    return sse2Table;
}

const Forms& chosenForms()
{
    return *chosen;
}

float sampleToFloat(Format format, const unsigned char* in)
{
    float value = 0.0f;
    plainForms.toFloat[format](in, &value, 1);
    return value;
}

} // namespace sampleconverterkernels
