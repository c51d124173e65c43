#include "decoder/layer3/Imdct.h"

#include "decoder/layer3/LayerIIIComputedTables.h"
#include "decoder/synthesis/CpuFeatures.h"

#include <cmath>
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

// The three short transforms, each output the sum over k = 0..5 in that order, from 0.
void imdctShort(const ImdctTables& t, const float in[18], float out[36]) {
    alignas(16) float s[3][12];
    for (int w = 0; w < 3; ++w) {
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps();
        for (int k = 0; k < 6; ++k) {
            const __m128 x = _mm_set1_ps(in[3 * k + w]);
            const float* m = t.shortMatrix[k];
            a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(m), x));
            a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(m + 4), x));
            a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_load_ps(m + 8), x));
        }
        _mm_store_ps(s[w], a0);
        _mm_store_ps(s[w] + 4, a1);
        _mm_store_ps(s[w] + 8, a2);
    }
    for (int i = 0; i < 36; ++i)
        out[i] = 0.0f;
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 12; ++i)
            out[6 + 6 * w + i] += s[w][i];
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
__attribute__((target("avx2"))) void longAvx2(const ImdctTables& t, float x[18], float overlap[18],
                                              int blockType, int lines) {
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
    _mm256_storeu_ps(x, x0);
    x[8] = x8;
    x[9] = x9;
    _mm256_storeu_ps(x + 10, x10);
    _mm256_storeu_ps(overlap, _mm256_mul_ps(_mm256_loadu_ps(w + 18), second));
    overlap[8] = w[26] * acc[17];
    overlap[9] = w[27] * acc[17];
    _mm256_storeu_ps(overlap + 10, _mm256_mul_ps(_mm256_loadu_ps(w + 28), secondReversed));
}

} // namespace

void imdct(const float in[18], float out[36], int blockType) {
    const ImdctTables& t = tables();
    if (blockType == 2) {
        imdctShort(t, in, out);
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

void imdctOverlapAdd(float x[18], float overlap[18], int blockType, int lines) {
    const ImdctTables& t = tables();
    if (blockType == 2) {
        float out[36];
        imdctShort(t, x, out);
        for (int k = 0; k < 18; ++k) {
            x[k] = out[k] + overlap[k];
            overlap[k] = out[k + 18];
        }
        return;
    }
    if (vectorLevel() >= VectorLevel::Avx2) {
        longAvx2(t, x, overlap, blockType, lines);
        return;
    }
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
    _mm_storeu_ps(x, x0);
    _mm_storeu_ps(x + 4, x4);
    x[8] = x8;
    x[9] = x9;
    _mm_storeu_ps(x + 10, x10);
    _mm_storeu_ps(x + 14, x14);
    _mm_storeu_ps(overlap, windowed(18, s2));
    _mm_storeu_ps(overlap + 4, windowed(22, s3));
    overlap[8] = w[26] * acc[17];
    overlap[9] = w[27] * acc[17];
    _mm_storeu_ps(overlap + 10, windowed(28, reversed(s3)));
    _mm_storeu_ps(overlap + 14, windowed(32, reversed(s2)));
}

} // namespace tarvik
