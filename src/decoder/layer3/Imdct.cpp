#include "decoder/layer3/Imdct.h"

#include "decoder/layer3/LayerIIIComputedTables.h"
#include "decoder/synthesis/CpuFeatures.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace tarvik {

namespace {

// Windows, the cosines of the long transform and the short matrix with its window folded in.
// The long cosines are padded to 24 columns so that a row is five whole SSE vectors or three
// AVX vectors.
struct ImdctTables {
    float window[4][36];
    // The window with the sign of the folded outputs 9..17 taken into it: w x (-s) and
    // (-w) x s are the same float, and the fold becomes a plain multiplication.
    float signedWindow[4][36];
    alignas(32) float cosLong[18][24];    // [k][r]: columns r are the outputs n = 0..8 and 18..26
    alignas(16) float shortMatrix[6][12]; // [k][i]: the 12 outputs of a short window per line

    // The windows and cosines are compile-time data (scripts/gen_tables.py), so the table is
    // built by the compiler, not at every start.
    constexpr ImdctTables() {
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 36; ++k) {
                window[t][k] = IMDCT_WINDOW[t][k];
                signedWindow[t][k] = k >= 9 && k < 18 ? -window[t][k] : window[t][k];
            }
        for (int k = 0; k < 18; ++k)
            for (int r = 0; r < 24; ++r)
                cosLong[k][r] = IMDCT_COS_LONG[k][r];
        for (int k = 0; k < 6; ++k)
            for (int i = 0; i < 12; ++i)
                shortMatrix[k][i] = IMDCT_SHORT_MATRIX[k][i];
    }
};

const ImdctTables& tables() {
    static const ImdctTables t;
    return t;
}

// The twelve sums of each short window, s[w][i] = the sum over k = 0..5 of shortMatrix[k][i] x
// in[3k + w], in that order from 0, as q[3w + j] = s[w][4j..4j + 3]. Lines from `lines` on
// are zero: from k = ceil(lines / 3) on every product is a zero, which never changes a sum
// that started at +0, so those k are skipped.
inline void shortSums(const ImdctTables& t, const float in[18], int lines, __m128 q[9]) {
    // Nine named accumulators rather than a loop over the windows: they stay in registers.
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, b0 = a0, b1 = a0, b2 = a0, c0 = a0, c1 = a0,
           c2 = a0;
    const int kEnd = (lines + 2) / 3;
    for (int k = 0; k < kEnd; ++k) {
        const float* m = t.shortMatrix[k];
        const __m128 m0 = _mm_load_ps(m), m1 = _mm_load_ps(m + 4), m2 = _mm_load_ps(m + 8);
        const __m128 x0 = _mm_set1_ps(in[3 * k]);
        const __m128 x1 = _mm_set1_ps(in[3 * k + 1]);
        const __m128 x2 = _mm_set1_ps(in[3 * k + 2]);
        a0 = _mm_add_ps(a0, _mm_mul_ps(m0, x0));
        a1 = _mm_add_ps(a1, _mm_mul_ps(m1, x0));
        a2 = _mm_add_ps(a2, _mm_mul_ps(m2, x0));
        b0 = _mm_add_ps(b0, _mm_mul_ps(m0, x1));
        b1 = _mm_add_ps(b1, _mm_mul_ps(m1, x1));
        b2 = _mm_add_ps(b2, _mm_mul_ps(m2, x1));
        c0 = _mm_add_ps(c0, _mm_mul_ps(m0, x2));
        c1 = _mm_add_ps(c1, _mm_mul_ps(m1, x2));
        c2 = _mm_add_ps(c2, _mm_mul_ps(m2, x2));
    }
    q[0] = a0, q[1] = a1, q[2] = a2, q[3] = b0, q[4] = b1, q[5] = b2, q[6] = c0, q[7] = c1,
    q[8] = c2;
}

// The same sums eight lanes at a time: s[w][0..7] for each window, then s[0][8..11] beside
// s[1][8..11]; s[2][8..11] alone. No FMA, so each lane rounds as the four-lane one does.
__attribute__((target("avx2"))) inline void shortSumsAvx2(const ImdctTables& t, const float in[18],
                                                          int lines, __m128 q[9]) {
    __m256 y0 = _mm256_setzero_ps(), y1 = _mm256_setzero_ps(), y2 = _mm256_setzero_ps(),
           y3 = _mm256_setzero_ps();
    __m128 last = _mm_setzero_ps();
    const int kEnd = (lines + 2) / 3;
    for (int k = 0; k < kEnd; ++k) {
        const float* m = t.shortMatrix[k];
        const __m256 m01 = _mm256_loadu_ps(m);
        const __m256 m22 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(m + 8));
        const __m256 x0 = _mm256_broadcast_ss(in + 3 * k);
        const __m256 x1 = _mm256_broadcast_ss(in + 3 * k + 1);
        const __m256 x2 = _mm256_broadcast_ss(in + 3 * k + 2);
        y0 = _mm256_add_ps(y0, _mm256_mul_ps(m01, x0));
        y1 = _mm256_add_ps(y1, _mm256_mul_ps(m01, x1));
        y2 = _mm256_add_ps(y2, _mm256_mul_ps(m01, x2));
        y3 = _mm256_add_ps(y3, _mm256_mul_ps(m22, _mm256_blend_ps(x0, x1, 0xF0)));
        last =
            _mm_add_ps(last, _mm_mul_ps(_mm256_castps256_ps128(m22), _mm256_castps256_ps128(x2)));
    }
    q[0] = _mm256_castps256_ps128(y0);
    q[1] = _mm256_extractf128_ps(y0, 1);
    q[2] = _mm256_castps256_ps128(y3);
    q[3] = _mm256_castps256_ps128(y1);
    q[4] = _mm256_extractf128_ps(y1, 1);
    q[5] = _mm256_extractf128_ps(y3, 1);
    q[6] = _mm256_castps256_ps128(y2);
    q[7] = _mm256_extractf128_ps(y2, 1);
    q[8] = last;
}

// Frequency inversion rides on the stores of a subband's outputs: `flip` is the sign bit for
// an odd subband (its odd outputs are negated, exactly as -v would) and 0 for an even one.
// Every vector of outputs starts at an even output, so its odd lanes are the odd outputs.
inline __m128 oddLanes(std::uint32_t flip) {
    const int f = static_cast<int>(flip);
    return _mm_castsi128_ps(_mm_set_epi32(f, 0, f, 0));
}
inline float flipped(float v, std::uint32_t flip) {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) ^ flip);
}

// The short windows overlap by six: output 6 + 6w + i is s[w][i], added up window by window
// in order from 0. With that, x[k] = output k + overlap[k] and overlap[k] = output k + 18:
//   x[0..5] = overlap[0..5]                    x[6..11] = s[0][0..5] + overlap[6..11]
//   x[12..17] = (s[0][6..11] + s[1][0..5]) + overlap[12..17]
//   overlap[0..5] = s[1][6..11] + s[2][0..5]    overlap[6..11] = s[2][6..11], then zeros.
// A lane that gains a 0 + v only loses the sign of a zero, which no later stage can tell.
inline void shortOverlapAdd(const __m128 q[9], float x[18], float overlap[18], std::uint32_t flip) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 odd = oddLanes(flip);
    const auto mid = [](__m128 a, __m128 b) { // a[2], a[3], b[0], b[1]
        return _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2));
    };
    const __m128 o0 = _mm_loadu_ps(overlap), o4 = _mm_loadu_ps(overlap + 4);
    const __m128 o8 = _mm_loadu_ps(overlap + 8), o12 = _mm_loadu_ps(overlap + 12);
    const __m128 o16 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(overlap + 16)));
    _mm_storeu_ps(x, _mm_xor_ps(o0, odd));
    _mm_storeu_ps(x + 4, _mm_xor_ps(_mm_add_ps(_mm_movelh_ps(zero, q[0]), o4), odd));
    _mm_storeu_ps(x + 8, _mm_xor_ps(_mm_add_ps(mid(q[0], q[1]), o8), odd));
    _mm_storeu_ps(x + 12, _mm_xor_ps(_mm_add_ps(_mm_add_ps(mid(q[1], q[2]), q[3]), o12), odd));
    _mm_store_sd(reinterpret_cast<double*>(x + 16),
                 _mm_castps_pd(_mm_xor_ps(
                     _mm_add_ps(_mm_add_ps(_mm_movehl_ps(zero, q[2]), q[4]), o16), odd)));
    _mm_storeu_ps(overlap, _mm_add_ps(mid(q[4], q[5]), q[6]));
    _mm_storeu_ps(overlap + 4, _mm_add_ps(_mm_movehl_ps(zero, q[5]), q[7]));
    _mm_storeu_ps(overlap + 8, q[8]);
    _mm_storeu_ps(overlap + 12, zero);
    _mm_store_sd(reinterpret_cast<double*>(overlap + 16), _mm_castps_pd(zero));
}

// The 18 long sums. With c(n) = cos(pi/72 (2n + 19)(2k + 1)), for every k: c(17 - n) = -c(n)
// and c(53 - n) = c(n), so the sums for n = 0..8 and 18..26 give all 36 outputs. Each sum
// adds its terms in the order k = 0..17, from 0; the lines from `lines` on are zero, and
// adding a zero product to a sum that started at +0 never changes it, so they are skipped.
inline void longSums(const ImdctTables& t, const float in[18], int lines, float acc[24]) {
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(),
           a3 = _mm_setzero_ps(), a4 = _mm_setzero_ps();
    for (int k = 0; k < lines; ++k) {
        const __m128 x = _mm_set1_ps(in[k]);
        const float* c = t.cosLong[k];
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(c), x));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(c + 4), x));
        a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_load_ps(c + 8), x));
        a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_load_ps(c + 12), x));
        a4 = _mm_add_ps(a4, _mm_mul_ps(_mm_load_ps(c + 16), x));
    }
    _mm_store_ps(acc, a0);
    _mm_store_ps(acc + 4, a1);
    _mm_store_ps(acc + 8, a2);
    _mm_store_ps(acc + 12, a3);
    _mm_store_ps(acc + 16, a4);
}

// The long transform and the overlap-add eight lanes at a time where the processor has AVX2;
// no FMA, so every lane still rounds the product and the sum separately. The 18 sums are
// those of longSums in three vectors; outputs 9..17 and 27..35 take them in reverse order.
__attribute__((target("avx2"))) inline void longAvx2(const ImdctTables& t, float x[18],
                                                     float overlap[18], int blockType, int lines,
                                                     std::uint32_t flip) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps();
    for (int k = 0; k < lines; ++k) {
        const __m256 v = _mm256_set1_ps(x[k]);
        const float* c = t.cosLong[k];
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_load_ps(c), v));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_load_ps(c + 8), v));
        a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_load_ps(c + 16), v));
    }
    alignas(32) float acc[24];
    _mm256_store_ps(acc, a0);
    _mm256_store_ps(acc + 8, a1);
    _mm256_store_ps(acc + 16, a2);
    const __m256i reverse = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Sums n = 0..7 and their reverse; n = 18..25 (acc 9..16) and theirs.
    const __m256 first = a0;
    const __m256 firstReversed = _mm256_permutevar8x32_ps(a0, reverse);
    const __m256 second = _mm256_loadu_ps(acc + 9);
    const __m256 secondReversed = _mm256_permutevar8x32_ps(second, reverse);
    const float* w = t.signedWindow[blockType & 3];
    // x[n] = w[n] sum + overlap[n] for n = 0..17, then overlap[n] = w[18 + n] sum.
    const __m256 x0 =
        _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w), first), _mm256_loadu_ps(overlap));
    const float x8 = w[8] * acc[8] + overlap[8];
    const float x9 = w[9] * acc[8] + overlap[9];
    const __m256 x10 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w + 10), firstReversed),
                                     _mm256_loadu_ps(overlap + 10));
    const int f = static_cast<int>(flip);
    const __m256 odd = _mm256_castsi256_ps(_mm256_set_epi32(f, 0, f, 0, f, 0, f, 0));
    _mm256_storeu_ps(x, _mm256_xor_ps(x0, odd));
    x[8] = x8;
    x[9] = flipped(x9, flip);
    _mm256_storeu_ps(x + 10, _mm256_xor_ps(x10, odd));
    _mm256_storeu_ps(overlap, _mm256_mul_ps(_mm256_loadu_ps(w + 18), second));
    overlap[8] = w[26] * acc[17];
    overlap[9] = w[27] * acc[17];
    _mm256_storeu_ps(overlap + 10, _mm256_mul_ps(_mm256_loadu_ps(w + 28), secondReversed));
}

} // namespace

void imdct(const float in[18], float out[36], int blockType) {
    const ImdctTables& t = tables();
    if (blockType == 2) {
        float overlap[18] = {};
        __m128 q[9];
        shortSums(t, in, 18, q);
        shortOverlapAdd(q, out, overlap, 0);
        std::memcpy(out + 18, overlap, sizeof overlap);
        return;
    }
    alignas(32) float acc[24];
    longSums(t, in, 18, acc);
    const float* w = t.signedWindow[blockType & 3];
    for (int n = 0; n < 9; ++n) {
        out[n] = w[n] * acc[n];
        out[17 - n] = w[17 - n] * acc[n];
        out[18 + n] = w[18 + n] * acc[9 + n];
        out[35 - n] = w[35 - n] * acc[9 + n];
    }
}

namespace {

// The long transform and the overlap-add four lanes at a time.
void longSse2(const ImdctTables& t, float x[18], float overlap[18], int blockType, int lines,
              std::uint32_t flip) {
    alignas(32) float acc[24];
    longSums(t, x, lines, acc);
    const float* w = t.signedWindow[blockType & 3];
    // x[n] = w[n] sum + overlap[n] for n = 0..17, then overlap[n] = w[18 + n] sum, four lanes
    // at a time; outputs 9..17 and 27..35 take the sums in reverse order.
    const auto reversed = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); };
    const auto windowed = [w](int n, __m128 sums) { return _mm_mul_ps(_mm_loadu_ps(w + n), sums); };
    const __m128 s0 = _mm_load_ps(acc), s1 = _mm_load_ps(acc + 4);        // n = 0..7
    const __m128 s2 = _mm_loadu_ps(acc + 9), s3 = _mm_loadu_ps(acc + 13); // n = 18..25
    const __m128 x0 = _mm_add_ps(windowed(0, s0), _mm_loadu_ps(overlap));
    const __m128 x4 = _mm_add_ps(windowed(4, s1), _mm_loadu_ps(overlap + 4));
    const float x8 = w[8] * acc[8] + overlap[8];
    const float x9 = w[9] * acc[8] + overlap[9];
    const __m128 x10 = _mm_add_ps(windowed(10, reversed(s1)), _mm_loadu_ps(overlap + 10));
    const __m128 x14 = _mm_add_ps(windowed(14, reversed(s0)), _mm_loadu_ps(overlap + 14));
    const __m128 odd = oddLanes(flip);
    _mm_storeu_ps(x, _mm_xor_ps(x0, odd));
    _mm_storeu_ps(x + 4, _mm_xor_ps(x4, odd));
    x[8] = x8;
    x[9] = flipped(x9, flip);
    _mm_storeu_ps(x + 10, _mm_xor_ps(x10, odd));
    _mm_storeu_ps(x + 14, _mm_xor_ps(x14, odd));
    _mm_storeu_ps(overlap, windowed(18, s2));
    _mm_storeu_ps(overlap + 4, windowed(22, s3));
    overlap[8] = w[26] * acc[17];
    overlap[9] = w[27] * acc[17];
    _mm_storeu_ps(overlap + 10, windowed(28, reversed(s3)));
    _mm_storeu_ps(overlap + 14, windowed(32, reversed(s2)));
}

// The number of lines up to the last non-zero one. A busy subband is settled by its last
// line; otherwise a bit per non-zero line, the highest set bit counting.
inline int linesUsed(const float x[18]) {
    if (x[17] != 0.0f) return 18;
    const __m128 zero = _mm_setzero_ps();
    const auto nonZero = [&](int k) {
        return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(x + k), zero)))
               << k;
    };
    const std::uint32_t bits = nonZero(0) | nonZero(4) | nonZero(8) | nonZero(12) |
                               static_cast<std::uint32_t>(x[16] != 0.0f) << 16;
    return bits ? 32 - __builtin_clz(bits) : 0;
}

// The same with two eight-lane comparisons.
__attribute__((target("avx2"))) inline int linesUsedAvx2(const float x[18]) {
    if (x[17] != 0.0f) return 18;
    const __m256 zero = _mm256_setzero_ps();
    const auto low = static_cast<std::uint32_t>(
        _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(x), zero, _CMP_NEQ_UQ)));
    const auto high = static_cast<std::uint32_t>(
        _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(x + 8), zero, _CMP_NEQ_UQ)));
    const std::uint32_t bits = low | high << 8 | static_cast<std::uint32_t>(x[16] != 0.0f) << 16;
    return bits ? 32 - __builtin_clz(bits) : 0;
}

// A zero spectrum transforms to zero: only the saved half remains.
inline void overlapOnly(float x[18], float o[18], std::uint32_t flip) {
    const __m128 odd = oddLanes(flip);
    for (int k = 0; k < 16; k += 4)
        _mm_storeu_ps(x + k, _mm_xor_ps(_mm_loadu_ps(o + k), odd));
    x[16] = o[16];
    x[17] = flipped(o[17], flip);
    std::memset(o, 0, sizeof(float) * 18);
}

// The loop over the subbands, built once for each vector level so that the transforms inline
// into it.
template <bool Wide>
__attribute__((always_inline)) inline int subbands(const ImdctTables& t, float (*x)[18],
                                                   float (*overlap)[18], int active, int longRows,
                                                   int blockType) {
    int used = 0;
    for (int sb = 0; sb < active; ++sb) {
        float* in = x[sb];
        float* o = overlap[sb];
        const std::uint32_t flip = sb & 1 ? 0x80000000u : 0u;
        int lines;
        if constexpr (Wide)
            lines = linesUsedAvx2(in);
        else
            lines = linesUsed(in);
        if (lines == 0) {
            overlapOnly(in, o, flip);
            continue;
        }
        const int type = sb < longRows ? 0 : blockType;
        if (type == 2) {
            __m128 q[9];
            if constexpr (Wide)
                shortSumsAvx2(t, in, lines, q);
            else
                shortSums(t, in, lines, q);
            shortOverlapAdd(q, in, o, flip);
        } else if constexpr (Wide) {
            longAvx2(t, in, o, type, lines, flip);
        } else {
            longSse2(t, in, o, type, lines, flip);
        }
        used = sb + 1;
    }
    return used;
}

__attribute__((target("avx2"))) int subbandsAvx2(const ImdctTables& t, float (*x)[18],
                                                 float (*overlap)[18], int active, int longRows,
                                                 int blockType) {
    return subbands<true>(t, x, overlap, active, longRows, blockType);
}

int subbandsSse2(const ImdctTables& t, float (*x)[18], float (*overlap)[18], int active,
                 int longRows, int blockType) {
    return subbands<false>(t, x, overlap, active, longRows, blockType);
}

} // namespace

void overlapOnlySubbands(float x[][18], float overlap[][18], int from, int to) {
    for (int sb = from; sb < to; ++sb)
        overlapOnly(x[sb], overlap[sb], sb & 1 ? 0x80000000u : 0u);
}

int imdctSubbands(float x[][18], float overlap[][18], int active, int longRows, int blockType) {
    const ImdctTables& t = tables();
    if (vectorLevel() >= VectorLevel::Avx2)
        return subbandsAvx2(t, x, overlap, active, longRows, blockType);
    return subbandsSse2(t, x, overlap, active, longRows, blockType);
}

} // namespace tarvik
