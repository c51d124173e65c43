#include "decoder/layer3/Requantise.h"

#include <bit>
#include <cmath>
#include <immintrin.h>

#include "decoder/layer3/LayerIIIComputedTables.h"
#include "decoder/layer3/LayerIIITables.h"
#include "decoder/synthesis/CpuFeatures.h"

namespace tarvik {

namespace {

// Compile-time data (scripts/gen_tables.py): nothing to build at start-up.
static_assert(sizeof(GAIN) / sizeof(GAIN[0]) == GAIN_TABLE_SIZE);
struct RequantTables {
    const float* pow43;
    const float* gain;
};

const RequantTables& tables() {
    static constexpr RequantTables t{POW43, GAIN};
    return t;
}

inline float gainAt(const float* gain, std::uint32_t index) {
    return gain[index < GAIN_TABLE_SIZE ? index : GAIN_TABLE_SIZE - 1];
}

} // namespace

const float* pow43Table() {
    return tables().pow43;
}
const float* gainTable() {
    return tables().gain;
}

namespace {

// |v|^(4/3) x globalScale with the sign of v, rounded to float; +0 for 0 (pow43[0] is 0). The
// sign is flipped on the bits, as the negation would, so the usual small values need no branch.
inline float powerLaw(const float* pow43, float globalScale, std::int32_t v) {
    const std::uint32_t m = static_cast<std::uint32_t>(v < 0 ? -v : v);
    float r;
    if (m < 512) [[likely]]
        r = pow43[m] * globalScale;
    else
        r = static_cast<float>(std::pow(static_cast<double>(m), 4.0 / 3.0) * globalScale);
    const std::uint32_t sign = static_cast<std::uint32_t>(v) & 0x80000000u;
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(r) ^ sign);
}

// |is|^(4/3) x globalScale with the sign of is, for `count` lines (a multiple of 8), four at a
// time: the table is read lane by lane, the product and the sign are the scalar ones. A group
// with a magnitude of 512 or more goes the scalar way.
void powerLawLines(const std::int32_t* is, float* xr, int count, const float* pow43,
                   float globalScale) {
    const __m128 g = _mm_set1_ps(globalScale);
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    // Unsigned m > 511, as a signed comparison of both sides with the top bit flipped.
    const __m128i limit = _mm_set1_epi32(static_cast<int>(511u ^ 0x80000000u));
    for (int j = 0; j < count; j += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(is + j));
        const __m128i negative = _mm_srai_epi32(v, 31);
        const __m128i m = _mm_sub_epi32(_mm_xor_si128(v, negative), negative);
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_xor_si128(m, sign), limit))) {
            for (int k = j; k < j + 4; ++k)
                xr[k] = powerLaw(pow43, globalScale, is[k]);
            continue;
        }
        alignas(16) std::int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), m);
        const __m128 r = _mm_mul_ps(
            _mm_setr_ps(pow43[index[0]], pow43[index[1]], pow43[index[2]], pow43[index[3]]), g);
        _mm_storeu_ps(xr + j, _mm_xor_ps(r, _mm_castsi128_ps(_mm_and_si128(v, sign))));
    }
}

// The same, eight lines at a time: the table is read by a gather, the product and the sign are
// the scalar ones lane by lane. A group with a magnitude of 512 or more goes the scalar way.
__attribute__((target("avx2"))) void powerLawLinesAvx2(const std::int32_t* is, float* xr, int count,
                                                       const float* pow43, float globalScale) {
    const __m256 g = _mm256_set1_ps(globalScale);
    const __m256i limit = _mm256_set1_epi32(511);
    const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    for (int j = 0; j < count; j += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(is + j));
        const __m256i m = _mm256_abs_epi32(v);
        const __m256i inTable = _mm256_cmpeq_epi32(_mm256_max_epu32(m, limit), limit);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(inTable)) != 0xFF) {
            for (int k = j; k < j + 8; ++k)
                xr[k] = powerLaw(pow43, globalScale, is[k]);
            continue;
        }
        const __m256 r = _mm256_mul_ps(_mm256_i32gather_ps(pow43, m, 4), g);
        _mm256_storeu_ps(xr + j, _mm256_xor_ps(r, _mm256_castsi256_ps(_mm256_and_si256(v, sign))));
    }
}

// xr[from..to) *= f.
inline void scaleLines(float* xr, int from, int to, float f) {
    int j = from;
    const __m128 fv = _mm_set1_ps(f);
    for (; j + 4 <= to; j += 4)
        _mm_storeu_ps(xr + j, _mm_mul_ps(_mm_loadu_ps(xr + j), fv));
    for (; j < to; ++j)
        xr[j] *= f;
}

} // namespace

void requantise(const std::int32_t is[576], float xr[576], const GranuleInfo& gi,
                const ScaleFactors& sf, const std::int32_t* bands, int nonZero) {
    const RequantTables& t = tables();
    const float globalScale =
        static_cast<float>(std::pow(2.0, (static_cast<double>(gi.global_gain) - 210.0) / 4.0));
    const int lines = nonZero < 0 ? 0 : nonZero > 576 ? 576 : nonZero;
    // First the power law of every line that may be non-zero (lines past `lines` are 0 in is,
    // so rounding up to whole vectors gives +0 there), then the band factors: each line is
    // (|is|^(4/3) x globalScale, rounded) x factor, rounded, as always. The rest is silence.
    const int padded = (lines + 7) & ~7;
    if (vectorLevel() >= VectorLevel::Avx2)
        powerLawLinesAvx2(is, xr, padded, t.pow43, globalScale);
    else
        powerLawLines(is, xr, padded, t.pow43, globalScale);
    for (int j = padded; j < 576; ++j)
        xr[j] = 0.0f;

    const std::uint32_t scale = gi.scalefac_scale;
    const std::int32_t* longB = bands;
    const std::int32_t* shortB = bands + 23;
    int j = 0;
    int firstShortBand = 0;
    if (!gi.shortBlocks() || gi.mixed_block_flag) {
        // Long bands: all of a long granule, or the first 36 lines (two subbands) of a mixed
        // one. At every rate 36 is a long boundary and the start of short band 3, so a mixed
        // block changes to short bands exactly where its short part begins.
        const int longEnd = gi.shortBlocks() ? 36 : 576;
        const std::int32_t preemphasis = gi.preflag ? 1 : 0;
        for (int cb = 0; cb < 22 && j < lines; ++cb) {
            const std::int32_t value = sf.l[cb] + preemphasis * pretab[cb];
            const float f = gainAt(t.gain, static_cast<std::uint32_t>(value) << scale);
            int stop = longB[cb + 1] < longEnd ? longB[cb + 1] : longEnd;
            const bool last = stop == longEnd;
            if (stop > lines) stop = lines;
            scaleLines(xr, j, stop, f);
            j = stop > j ? stop : j;
            if (last) break;
        }
        firstShortBand = 3;
    }
    if (gi.shortBlocks()) {
        for (int cb = firstShortBand; cb < 13 && j < lines; ++cb) {
            const int width = shortB[cb + 1] - shortB[cb];
            j = 3 * shortB[cb];
            for (int w = 0; w < 3; ++w) {
                const std::uint32_t idx =
                    4 * gi.subblock_gain[w] + (static_cast<std::uint32_t>(sf.s[w][cb]) << scale);
                const float f = gainAt(t.gain, idx);
                const int stop = j + width < lines ? j + width : lines;
                scaleLines(xr, j, stop, f);
                j = stop > j ? stop : j;
            }
        }
    }
}

} // namespace tarvik
