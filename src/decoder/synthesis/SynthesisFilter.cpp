#include "decoder/synthesis/SynthesisFilter.h"

#include "decoder/DecoderTables.h"
#include "decoder/synthesis/CpuFeatures.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

namespace tarvik {

namespace {

using WindowRows = std::array<std::array<float, 16>, 32>;

// Row j, column m holds D[j + 32m], so one output sample reads one contiguous row.
constexpr WindowRows makeWindowRows() {
    WindowRows rows{};
    for (int j = 0; j < 32; ++j)
        for (int m = 0; m < 16; ++m)
            rows[j][m] = static_cast<float>(SYNTHESIS_WINDOW_K[j + 32 * m]) / 65536.0f;
    return rows;
}

alignas(64) constexpr WindowRows WINDOW_ROWS = makeWindowRows();

// The 31 butterfly constants of Lee's fast DCT: 1 / (2 cos(k pi / 64)) for the five stages.
struct DctConstants {
    float c32[16]; // k = 1, 3, ..., 31
    float c16[8];  // k = 2, 6, ..., 30
    float c8[4];   // k = 4, 12, 20, 28
    float c4[2];   // k = 8, 24
    float c2[1];   // k = 16
};

const DctConstants& dctConstants() {
    static const DctConstants c = [] {
        DctConstants t{};
        const double pi = 3.14159265358979323846;
        auto at = [pi](int k) { return static_cast<float>(1.0 / (2.0 * std::cos(k * pi / 64.0))); };
        for (int i = 0; i < 16; ++i)
            t.c32[i] = at(2 * i + 1);
        for (int i = 0; i < 8; ++i)
            t.c16[i] = at(4 * i + 2);
        for (int i = 0; i < 4; ++i)
            t.c8[i] = at(8 * i + 4);
        for (int i = 0; i < 2; ++i)
            t.c4[i] = at(16 * i + 8);
        t.c2[0] = at(16);
        return t;
    }();
    return c;
}

template <int N> const float* stageConstants(const DctConstants& c) {
    if constexpr (N == 32)
        return c.c32;
    else if constexpr (N == 16)
        return c.c16;
    else if constexpr (N == 8)
        return c.c8;
    else if constexpr (N == 4)
        return c.c4;
    else
        return c.c2;
}

// X[i] = sum x[k] cos((2k + 1) i pi / 2N) by Lee's decomposition: the even outputs are the
// half-size transform of the folded sums, the odd ones of the scaled folded differences.
// T is float, or a vector of floats that carries several independent transforms in its lanes
// (each lane then sees exactly the operations of the float version, in the same order).
template <int N, class T>
[[gnu::always_inline]] inline void leeDct(const T* x, T* out, const DctConstants& c) {
    if constexpr (N == 1) {
        out[0] = x[0];
    } else {
        constexpr int H = N / 2;
        const float* k = stageConstants<N>(c);
        T g[H], h[H], gOut[H], hOut[H];
        for (int i = 0; i < H; ++i) {
            g[i] = x[i] + x[N - 1 - i];
            h[i] = (x[i] - x[N - 1 - i]) * k[i];
        }
        leeDct<H>(g, gOut, c);
        leeDct<H>(h, hOut, c);
        for (int i = 0; i < H - 1; ++i) {
            out[2 * i] = gOut[i];
            out[2 * i + 1] = hOut[i] + hOut[i + 1];
        }
        out[N - 2] = gOut[H - 1];
        out[N - 1] = hOut[H - 1];
    }
}

// leeDct compiled for AVX2, for eight slots in the lanes of __m256: a separate template, so
// that the float and SSE instances stay baseline code. The operations are those of leeDct.
template <int N>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
leeDct8(const __m256* x, __m256* out, const DctConstants& c) {
    if constexpr (N == 1) {
        out[0] = x[0];
    } else {
        constexpr int H = N / 2;
        const float* k = stageConstants<N>(c);
        __m256 g[H], h[H], gOut[H], hOut[H];
        for (int i = 0; i < H; ++i) {
            g[i] = x[i] + x[N - 1 - i];
            h[i] = (x[i] - x[N - 1 - i]) * k[i];
        }
        leeDct8<H>(g, gOut, c);
        leeDct8<H>(h, hOut, c);
        for (int i = 0; i < H - 1; ++i) {
            out[2 * i] = gOut[i];
            out[2 * i + 1] = hOut[i] + hOut[i + 1];
        }
        out[N - 2] = gOut[H - 1];
        out[N - 1] = hOut[H - 1];
    }
}

// The window as doubles, column m of row j at [m][j]: the coefficients of one history column
// for 32 neighbouring output samples. Converting a float to double is exact.
struct WindowColumns {
    // 64: the AVX-512 windowing loads eight doubles at a time with aligned loads.
    alignas(64) double d[16][32];
};

const WindowColumns& windowColumns() {
    static const WindowColumns w = [] {
        WindowColumns t{};
        for (int m = 0; m < 16; ++m)
            for (int j = 0; j < 32; ++j)
                t.d[m][j] = static_cast<double>(WINDOW_ROWS[j][m]);
        return t;
    }();
    return w;
}

// Sample j = sum over m = 0..15 of D[j + 32m] x V(column (ring - m) mod 16, row j). The sum
// runs in double: the products of two floats are exact there, and each sample adds its terms
// in the order m = 0..15, so the only rounding that can differ between orders never happens;
// then one rounding to float, the gain in float and the conversion below. As the product is
// exact, a fused multiply-add rounds the same sum as a multiplication and an addition do:
// where the processor has one, it takes half the instructions.
//
// Conversion: above 32767 gives 32767, below -32768 gives -32768, the rest is truncated
// toward zero. min/max with the limit first keep a NaN (whose truncation is 0x80000000), and
// the low 16 bits are then taken without saturation: the NaN gives 0, as a scalar conversion
// to 16 bits does.
inline __m128i pcm16(__m128 w0, __m128 w1) {
    const __m128 hi = _mm_set1_ps(32767.0f);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    __m128i a = _mm_cvttps_epi32(_mm_max_ps(lo, _mm_min_ps(hi, w0)));
    __m128i b = _mm_cvttps_epi32(_mm_max_ps(lo, _mm_min_ps(hi, w1)));
    a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
    return _mm_packs_epi32(a, b);
}

// Each kernel windows N channels (1 or 2) in one pass: the two channels of a slot share the
// ring position, so every window vector is loaded once for both sums. Each channel's sums keep
// the order of the one-channel pass. The loops over channels and vectors are unrolled by
// pragma: only written out do the accumulator arrays stay in registers.

// Baseline x86-64: two doubles per register, eight samples per pass.
template <int N>
void windowSse2(const double (*const (&half)[N])[32], int ring, float gain,
                std::int16_t* const (&pcm)[N]) {
    const WindowColumns& wc = windowColumns();
    const __m128 g = _mm_set1_ps(gain);
    for (int j = 0; j < 32; j += 8) {
        __m128d a[N][4];
#pragma GCC unroll 4
        for (int ch = 0; ch < N; ++ch)
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                a[ch][i] = _mm_setzero_pd();
        // Columns ring, ring - 1, ..., 0, then 15, ..., ring + 1: m = 0..15 in order, the
        // column found without wrapping arithmetic.
        const double* d = wc.d[0] + j;
        for (int pass = 0; pass < 2; ++pass) {
            const int first = pass == 0 ? ring : 15;
            const int last = pass == 0 ? 0 : ring + 1;
            for (int c = first; c >= last; --c, d += 32) {
                const __m128d w[4] = {_mm_load_pd(d), _mm_load_pd(d + 2), _mm_load_pd(d + 4),
                                      _mm_load_pd(d + 6)};
#pragma GCC unroll 4
                for (int ch = 0; ch < N; ++ch) {
                    const double* v = half[ch][c] + j;
#pragma GCC unroll 4
                    for (int i = 0; i < 4; ++i)
                        a[ch][i] = _mm_add_pd(a[ch][i], _mm_mul_pd(w[i], _mm_load_pd(v + 2 * i)));
                }
            }
        }
#pragma GCC unroll 4
        for (int ch = 0; ch < N; ++ch) {
            const __m128 w0 = _mm_movelh_ps(_mm_cvtpd_ps(a[ch][0]), _mm_cvtpd_ps(a[ch][1]));
            const __m128 w1 = _mm_movelh_ps(_mm_cvtpd_ps(a[ch][2]), _mm_cvtpd_ps(a[ch][3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm[ch] + j),
                             pcm16(_mm_mul_ps(w0, g), _mm_mul_ps(w1, g)));
        }
    }
}

// Gain, limits and the 16-bit conversion of 16 samples, as in pcm16.
__attribute__((target("avx2"))) inline void storePcm16Avx2(__m256 w0, __m256 w1, float gain,
                                                           std::int16_t* pcm) {
    const __m256 g = _mm256_set1_ps(gain);
    const __m256 hi = _mm256_set1_ps(32767.0f);
    const __m256 lo = _mm256_set1_ps(-32768.0f);
    __m256i i0 = _mm256_cvttps_epi32(_mm256_max_ps(lo, _mm256_min_ps(hi, _mm256_mul_ps(w0, g))));
    __m256i i1 = _mm256_cvttps_epi32(_mm256_max_ps(lo, _mm256_min_ps(hi, _mm256_mul_ps(w1, g))));
    i0 = _mm256_srai_epi32(_mm256_slli_epi32(i0, 16), 16);
    i1 = _mm256_srai_epi32(_mm256_slli_epi32(i1, 16), 16);
    // packs works within 128-bit lanes: samples 0-3, 8-11, 4-7, 12-15; put them in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(i0, i1), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcm), packed);
}

// The same sums four doubles at a time where the processor has AVX2 (and with it FMA).
template <int N>
__attribute__((target("avx2,fma"))) void windowAvx2(const double (*const (&half)[N])[32], int ring,
                                                    float gain, std::int16_t* const (&pcm)[N]) {
    const WindowColumns& wc = windowColumns();
    for (int j = 0; j < 32; j += 16) {
        // Columns ring, ring - 1, ..., 0, then 15, ..., ring + 1: m = 0..15 in order, the
        // column found without wrapping arithmetic. The sums start from the first products
        // (0 + p is p but for the sign of a zero, which no sample keeps).
        const double* d = wc.d[0] + j;
        __m256d a[N][4];
        {
            const __m256d w[4] = {_mm256_load_pd(d), _mm256_load_pd(d + 4), _mm256_load_pd(d + 8),
                                  _mm256_load_pd(d + 12)};
#pragma GCC unroll 4
            for (int ch = 0; ch < N; ++ch) {
                const double* v = half[ch][ring] + j;
#pragma GCC unroll 4
                for (int i = 0; i < 4; ++i)
                    a[ch][i] = _mm256_mul_pd(w[i], _mm256_load_pd(v + 4 * i));
            }
        }
        d += 32;
        for (int pass = 0; pass < 2; ++pass) {
            const int first = pass == 0 ? ring - 1 : 15;
            const int last = pass == 0 ? 0 : ring + 1;
            for (int c = first; c >= last; --c, d += 32) {
                const __m256d w[4] = {_mm256_load_pd(d), _mm256_load_pd(d + 4),
                                      _mm256_load_pd(d + 8), _mm256_load_pd(d + 12)};
#pragma GCC unroll 4
                for (int ch = 0; ch < N; ++ch) {
                    const double* v = half[ch][c] + j;
#pragma GCC unroll 4
                    for (int i = 0; i < 4; ++i)
                        a[ch][i] = _mm256_fmadd_pd(w[i], _mm256_load_pd(v + 4 * i), a[ch][i]);
                }
            }
        }
#pragma GCC unroll 4
        for (int ch = 0; ch < N; ++ch)
            storePcm16Avx2(_mm256_set_m128(_mm256_cvtpd_ps(a[ch][1]), _mm256_cvtpd_ps(a[ch][0])),
                           _mm256_set_m128(_mm256_cvtpd_ps(a[ch][3]), _mm256_cvtpd_ps(a[ch][2])),
                           gain, pcm[ch] + j);
    }
}

// Eight doubles at a time: all 32 samples in four registers. (The conversion is the masked form
// with a full mask: the plain one trips GCC 12's uninitialised-value warning.)
template <int N>
__attribute__((target("avx512f"))) void windowAvx512(const double (*const (&half)[N])[32], int ring,
                                                     float gain, std::int16_t* const (&pcm)[N]) {
    const WindowColumns& wc = windowColumns();
    // Columns ring, ring - 1, ..., 0, then 15, ..., ring + 1: m = 0..15 in order, the
    // column found without wrapping arithmetic. The sums start from the first products (0 + p
    // is p but for the sign of a zero, which no sample keeps).
    const double* d = wc.d[0];
    __m512d a[N][4];
    {
        const __m512d w[4] = {_mm512_load_pd(d), _mm512_load_pd(d + 8), _mm512_load_pd(d + 16),
                              _mm512_load_pd(d + 24)};
#pragma GCC unroll 4
        for (int ch = 0; ch < N; ++ch) {
            const double* v = half[ch][ring];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i)
                a[ch][i] = _mm512_mul_pd(w[i], _mm512_load_pd(v + 8 * i));
        }
    }
    d += 32;
    for (int pass = 0; pass < 2; ++pass) {
        const int first = pass == 0 ? ring - 1 : 15;
        const int last = pass == 0 ? 0 : ring + 1;
        for (int c = first; c >= last; --c, d += 32) {
            const __m512d w[4] = {_mm512_load_pd(d), _mm512_load_pd(d + 8), _mm512_load_pd(d + 16),
                                  _mm512_load_pd(d + 24)};
#pragma GCC unroll 4
            for (int ch = 0; ch < N; ++ch) {
                const double* v = half[ch][c];
#pragma GCC unroll 4
                for (int i = 0; i < 4; ++i)
                    a[ch][i] = _mm512_fmadd_pd(w[i], _mm512_load_pd(v + 8 * i), a[ch][i]);
            }
        }
    }
#pragma GCC unroll 4
    for (int ch = 0; ch < N; ++ch) {
        storePcm16Avx2(_mm512_maskz_cvtpd_ps(0xFF, a[ch][0]), _mm512_maskz_cvtpd_ps(0xFF, a[ch][1]),
                       gain, pcm[ch]);
        storePcm16Avx2(_mm512_maskz_cvtpd_ps(0xFF, a[ch][2]), _mm512_maskz_cvtpd_ps(0xFF, a[ch][3]),
                       gain, pcm[ch] + 16);
    }
}

// The window of N channels at the processor's level.
template <int N>
void windowChannels(const double (*const (&half)[N])[32], int ring, float gain,
                    std::int16_t* const (&pcm)[N]) {
    switch (vectorLevel()) {
    case VectorLevel::Avx512:
        windowAvx512<N>(half, ring, gain, pcm);
        break;
    case VectorLevel::Avx2:
        windowAvx2<N>(half, ring, gain, pcm);
        break;
    default:
        windowSse2<N>(half, ring, gain, pcm);
        break;
    }
}

// The new V vector in groups of four rows: v[0..7] the rows of the current half, v[8..15] those
// of the other. V[0..15] = X[16..31], V[16] = 0, V[17..47] = -X[31..1], V[48..63] = -X[0..15];
// negation flips the sign bit, exactly as a scalar minus does.
inline void columnRows(const float* x, __m128 (&v)[16]) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const auto negReversed = [sign](const float* p) {
        const __m128 r = _mm_loadu_ps(p);
        return _mm_xor_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 1, 2, 3)), sign);
    };
    for (int j = 0; j < 4; ++j) {
        v[j] = _mm_loadu_ps(x + 16 + 4 * j);
        v[12 + j] = _mm_xor_ps(_mm_loadu_ps(x + 4 * j), sign);
    }
    // Rows 16..19 are 0, -X[31], -X[30], -X[29]: -X[31..28] moved up one lane behind a +0.
    v[4] = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(negReversed(x + 28)), 4));
    v[5] = negReversed(x + 25);
    v[6] = negReversed(x + 21);
    v[7] = negReversed(x + 17);
    v[8] = negReversed(x + 13);
    v[9] = negReversed(x + 9);
    v[10] = negReversed(x + 5);
    v[11] = negReversed(x + 1);
}

// The history keeps the values as doubles (the conversion is exact): each is converted once
// here instead of in every one of the 16 windowings that read it.
void storeColumnsSse2(const float* x, double* cur, double* other) {
    __m128 v[16];
    columnRows(x, v);
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        double* out = i < 8 ? cur + 4 * i : other + 4 * (i - 8);
        _mm_store_pd(out, _mm_cvtps_pd(v[i]));
        _mm_store_pd(out + 2, _mm_cvtps_pd(_mm_movehl_ps(v[i], v[i])));
    }
}

__attribute__((target("avx2"))) void storeColumnsAvx2(const float* x, double* cur, double* other) {
    __m128 v[16];
    columnRows(x, v);
    // Written out, so that the rows stay in registers instead of a round trip through memory.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        _mm256_store_pd(cur + 4 * i, _mm256_cvtps_pd(v[i]));
        _mm256_store_pd(other + 4 * i, _mm256_cvtps_pd(v[8 + i]));
    }
}
} // namespace

const float (&SynthesisFilter::window())[32][16] {
    return *reinterpret_cast<const float(*)[32][16]>(WINDOW_ROWS.data());
}

SynthesisFilter::SynthesisFilter(int channelIndex, float scale)
    : channel(channelIndex), gain(scale) {
    dctConstants(); // tables are built before the first run, not inside it
    windowColumns();
}

void SynthesisFilter::storeColumns(const float* x) {
    double* curColumn = halves[currentHalf][ringOffset];
    double* otherColumn = halves[currentHalf ^ 1][ringOffset];
    if (vectorLevel() >= VectorLevel::Avx2)
        storeColumnsAvx2(x, curColumn, otherColumn);
    else
        storeColumnsSse2(x, curColumn, otherColumn);
}

void SynthesisFilter::advance() {
    ringOffset = (ringOffset + 1) & 15;
    currentHalf ^= 1;
}

void SynthesisFilter::emit(const float* x, AudioOutput& output) {
    storeColumns(x);
    const double(*const half[1])[32] = {halves[currentHalf]};
    std::int16_t* const out[1] = {pcm};
    windowChannels<1>(half, ringOffset, gain, out);
    output.putSamples(channel, pcm, 32);
    advance();
}

void SynthesisFilter::emitPair(SynthesisFilter& left, SynthesisFilter& right, const float* xl,
                               const float* xr, AudioOutput& output) {
    left.storeColumns(xl);
    right.storeColumns(xr);
    const double(*const half[2])[32] = {left.halves[left.currentHalf],
                                        right.halves[right.currentHalf]};
    std::int16_t* const out[2] = {left.pcm, right.pcm};
    windowChannels<2>(half, left.ringOffset, left.gain, out);
    output.putSamples(left.channel, left.pcm, 32);
    output.putSamples(right.channel, right.pcm, 32);
    left.advance();
    right.advance();
}

namespace {

// Lanes of four transforms (X[k] holds output k of slot l in lane l) -> one row per slot.
void slotRows4(const __m128 (&X)[32], float (*perSlot)[32]) {
    for (int k = 0; k < 32; k += 4) {
        __m128 r0 = X[k], r1 = X[k + 1], r2 = X[k + 2], r3 = X[k + 3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(perSlot[0] + k, r0);
        _mm_storeu_ps(perSlot[1] + k, r1);
        _mm_storeu_ps(perSlot[2] + k, r2);
        _mm_storeu_ps(perSlot[3] + k, r3);
    }
}

// The transform of eight slots side by side in the lanes of x (lane l of x[k] is subband k of
// slot l) with AVX2, one row per slot into perSlot. Written out whole, so that the halves of
// each stage stay in registers as far as they fit.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void
transformLanes8(const __m256 (&x)[32], float (*perSlot)[32]) {
    __m256 X[32];
    leeDct8<32>(x, X, dctConstants());
    for (int k = 0; k < 32; k += 4) {
        __m128 a0 = _mm256_castps256_ps128(X[k]), a1 = _mm256_castps256_ps128(X[k + 1]),
               a2 = _mm256_castps256_ps128(X[k + 2]), a3 = _mm256_castps256_ps128(X[k + 3]);
        __m128 b0 = _mm256_extractf128_ps(X[k], 1), b1 = _mm256_extractf128_ps(X[k + 1], 1),
               b2 = _mm256_extractf128_ps(X[k + 2], 1), b3 = _mm256_extractf128_ps(X[k + 3], 1);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        _mm_storeu_ps(perSlot[0] + k, a0);
        _mm_storeu_ps(perSlot[1] + k, a1);
        _mm_storeu_ps(perSlot[2] + k, a2);
        _mm_storeu_ps(perSlot[3] + k, a3);
        _mm_storeu_ps(perSlot[4] + k, b0);
        _mm_storeu_ps(perSlot[5] + k, b1);
        _mm_storeu_ps(perSlot[6] + k, b2);
        _mm_storeu_ps(perSlot[7] + k, b3);
    }
}

// Eight slots of one block (subband sb of slot l at samples[sb * stride + l]).
__attribute__((target("avx2"))) void transform8(const float* samples, int stride,
                                                float (*perSlot)[32]) {
    __m256 x[32];
    for (int k = 0; k < 32; ++k)
        x[k] = _mm256_loadu_ps(samples + k * stride);
    transformLanes8(x, perSlot);
}

// Four slots of each of two blocks in one pass: those of `low` into perSlot[0..3], those of
// `high` into perSlot[4..7].
__attribute__((target("avx2"))) void transform4Pair(const float* low, const float* high, int stride,
                                                    float (*perSlot)[32]) {
    __m256 x[32];
    for (int k = 0; k < 32; ++k)
        x[k] = _mm256_loadu2_m128(high + k * stride, low + k * stride);
    transformLanes8(x, perSlot);
}

// The transforms of the slots from t on, as many as one pass takes (eight with AVX2 while eight
// are left, else up to four), into perSlot; returns how many.
int transformSlots(const float* samples, int stride, int t, int slots, float (*perSlot)[32]) {
    if (vectorLevel() >= VectorLevel::Avx2 && t + 8 <= slots) {
        transform8(samples + t, stride, perSlot);
        return 8;
    }
    const int n = slots - t < 4 ? slots - t : 4;
    // Four slots side by side: lane l of x[k] is subband k of slot t + l.
    __m128 x[32];
    if (n == 4) {
        for (int k = 0; k < 32; ++k)
            x[k] = _mm_loadu_ps(samples + k * stride + t);
    } else {
        // A short last group: the lanes past `slots` pick up whatever follows in the block
        // (they are never emitted); only rows near the block's end are copied lane by lane,
        // so that nothing past its 32 x stride values is read.
        for (int k = 0; k < 32; ++k) {
            if (k * stride + t + 4 <= 32 * stride) {
                x[k] = _mm_loadu_ps(samples + k * stride + t);
            } else {
                alignas(16) float lane[4] = {};
                for (int l = 0; l < n; ++l)
                    lane[l] = samples[k * stride + t + l];
                x[k] = _mm_load_ps(lane);
            }
        }
    }
    __m128 X[32];
    leeDct<32>(x, X, dctConstants());
    slotRows4(X, perSlot);
    return n;
}

} // namespace

void SynthesisFilter::runSlots(const float* samples, int stride, int slots, AudioOutput& output) {
    alignas(32) float perSlot[8][32];
    for (int t = 0; t < slots;) {
        const int n = transformSlots(samples, stride, t, slots, perSlot);
        for (int l = 0; l < n; ++l)
            emit(perSlot[l], output);
        t += n;
    }
}

void SynthesisFilter::runSlotsPair(SynthesisFilter& left, SynthesisFilter& right,
                                   const float* leftSamples, const float* rightSamples, int stride,
                                   int slots, AudioOutput& output) {
    if (left.ringOffset != right.ringOffset || left.currentHalf != right.currentHalf ||
        left.gain != right.gain) {
        left.runSlots(leftSamples, stride, slots, output);
        right.runSlots(rightSamples, stride, slots, output);
        return;
    }
    alignas(32) float perSlotLeft[8][32];
    alignas(32) float perSlotRight[8][32];
    for (int t = 0; t < slots;) {
        if (slots - t == 4 && vectorLevel() >= VectorLevel::Avx2) {
            // The last four slots of both channels share one eight-lane transform.
            transform4Pair(leftSamples + t, rightSamples + t, stride, perSlotLeft);
            for (int l = 0; l < 4; ++l)
                emitPair(left, right, perSlotLeft[l], perSlotLeft[4 + l], output);
            break;
        }
        const int n = transformSlots(leftSamples, stride, t, slots, perSlotLeft);
        transformSlots(rightSamples, stride, t, slots, perSlotRight);
        for (int l = 0; l < n; ++l)
            emitPair(left, right, perSlotLeft[l], perSlotRight[l], output);
        t += n;
    }
}

} // namespace tarvik
