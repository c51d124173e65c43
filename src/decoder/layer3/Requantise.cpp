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

float globalScale(std::uint32_t globalGain) {
    // 2^((g - 210) / 4) = 2^(r / 4) x 2^q with g - 210 = 4q + r, r = 0..3: the power of two
    // scales the double exactly (q stays within -53..11), so the value is the one a pow call
    // for each granule would give, rounded to float the same way.
    static const double quarter[4] = {1.0, std::pow(2.0, 0.25), std::pow(2.0, 0.5),
                                      std::pow(2.0, 0.75)};
    const int e = static_cast<int>(globalGain & 255) - 210;
    const int q = e >> 2; // floor
    const double twoToQ = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + q) << 52);
    return static_cast<float>(quarter[e & 3] * twoToQ);
}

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

// (|is|^(4/3) x globalScale, rounded) x factor, rounded, with the sign of is, for `count` lines
// (a multiple of 8), four at a time: the table is read lane by lane, the products and the sign
// are the scalar ones. A group with a magnitude of 512 or more goes the scalar way.
void powerLawLines(const std::int32_t* is, float* xr, int count, const float* pow43,
                   float globalScale, const float* factor) {
    const __m128 g = _mm_set1_ps(globalScale);
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    // Unsigned m > 511, as a signed comparison of both sides with the top bit flipped.
    const __m128i limit = _mm_set1_epi32(static_cast<int>(511u ^ 0x80000000u));
    const __m128i one = _mm_set1_epi32(1), notOne = _mm_set1_epi32(~1), zero = _mm_setzero_si128();
    for (int j = 0; j < count; j += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(is + j));
        const __m128i negative = _mm_srai_epi32(v, 31);
        const __m128i m = _mm_sub_epi32(_mm_xor_si128(v, negative), negative);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(m, notOne), zero)) == 0xFFFF) {
            // Magnitudes 0 and 1 only, as in the count1 region: pow43 is 0 or exactly 1 there.
            const __m128 powers = _mm_and_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(m, one)), g);
            const __m128 r = _mm_mul_ps(powers, _mm_load_ps(factor + j));
            _mm_storeu_ps(xr + j, _mm_xor_ps(r, _mm_castsi128_ps(_mm_and_si128(v, sign))));
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_xor_si128(m, sign), limit))) {
            for (int k = j; k < j + 4; ++k)
                xr[k] = powerLaw(pow43, globalScale, is[k]) * factor[k];
            continue;
        }
        alignas(16) std::int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), m);
        const __m128 r = _mm_mul_ps(
            _mm_mul_ps(
                _mm_setr_ps(pow43[index[0]], pow43[index[1]], pow43[index[2]], pow43[index[3]]), g),
            _mm_load_ps(factor + j));
        _mm_storeu_ps(xr + j, _mm_xor_ps(r, _mm_castsi128_ps(_mm_and_si128(v, sign))));
    }
}

// The same, eight lines at a time: the table is read by a gather, the product and the sign are
// the scalar ones lane by lane. A group with a magnitude of 512 or more goes the scalar way.
__attribute__((target("avx2"))) void powerLawLinesAvx2(const std::int32_t* is, float* xr, int count,
                                                       const float* pow43, float globalScale,
                                                       const float* factor) {
    const __m256 g = _mm256_set1_ps(globalScale);
    const __m256i limit = _mm256_set1_epi32(511);
    const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256i one = _mm256_set1_epi32(1), notOne = _mm256_set1_epi32(~1);
    for (int j = 0; j < count; j += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(is + j));
        const __m256i m = _mm256_abs_epi32(v);
        if (_mm256_testz_si256(m, notOne)) {
            // Magnitudes 0 and 1 only, as in the count1 region: pow43 is 0 or exactly 1 there.
            const __m256 powers = _mm256_and_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(m, one)), g);
            const __m256 r = _mm256_mul_ps(powers, _mm256_load_ps(factor + j));
            _mm256_storeu_ps(xr + j,
                             _mm256_xor_ps(r, _mm256_castsi256_ps(_mm256_and_si256(v, sign))));
            continue;
        }
        const __m256i inTable = _mm256_cmpeq_epi32(_mm256_max_epu32(m, limit), limit);
        if (_mm256_movemask_ps(_mm256_castsi256_ps(inTable)) != 0xFF) {
            for (int k = j; k < j + 8; ++k)
                xr[k] = powerLaw(pow43, globalScale, is[k]) * factor[k];
            continue;
        }
        const __m256 r = _mm256_mul_ps(_mm256_mul_ps(_mm256_i32gather_ps(pow43, m, 4), g),
                                       _mm256_load_ps(factor + j));
        _mm256_storeu_ps(xr + j, _mm256_xor_ps(r, _mm256_castsi256_ps(_mm256_and_si256(v, sign))));
    }
}

// factor[from..to) = f, eight at a time: the last store may run up to seven lines on, into
// the next band (whose own fill follows) or the padding.
inline void fillFactor(float* factor, int from, int to, float f) {
    const __m128 fv = _mm_set1_ps(f);
    for (int j = from; j < to; j += 8) {
        _mm_storeu_ps(factor + j, fv);
        _mm_storeu_ps(factor + j + 4, fv);
    }
}

} // namespace

void requantise(const std::int32_t is[576], float xr[576], const GranuleInfo& gi,
                const ScaleFactors& sf, const std::int32_t* bands, int nonZero) {
    const RequantTables& t = tables();
    const float gainScale = globalScale(gi.global_gain);
    const int lines = nonZero < 0 ? 0 : nonZero > 576 ? 576 : nonZero;
    // Each line that may be non-zero is (|is|^(4/3) x globalScale, rounded) x its band's factor,
    // rounded. The factors are laid out line by line first, then both products are taken in one
    // pass over whole vectors: lines past `lines` are 0 in is and come out +0. The rest is
    // silence.
    const int padded = (lines + 7) & ~7;
    alignas(32) float factor[576 + 8];
    const std::uint32_t scale = gi.scalefac_scale;
    const std::int32_t* longB = bands;
    const std::int32_t* shortB = bands + 23;
    int j = 0;
    int firstShortBand = 0;
    if (!gi.shortBlocks() || gi.mixed_block_flag) {
        // Long bands: all of a long granule, or the first 36 lines (two subbands) of a mixed
        // one. At every rate but 8 kHz 36 is a long boundary and the start of short band 3; at
        // 8 kHz the lines between keep factor 1 (reorder silences them).
        const int longEnd = gi.shortBlocks() ? 36 : 576;
        const std::int32_t preemphasis = gi.preflag ? 1 : 0;
        for (int cb = 0; cb < 22 && j < padded; ++cb) {
            const std::int32_t value = sf.l[cb] + preemphasis * pretab[cb];
            const float f = gainAt(t.gain, static_cast<std::uint32_t>(value) << scale);
            const int stop = longB[cb + 1] < longEnd ? longB[cb + 1] : longEnd;
            fillFactor(factor, j, stop, f);
            j = stop;
            if (stop == longEnd) break;
        }
        if (gi.shortBlocks()) {
            fillFactor(factor, j, 3 * shortB[3], 1.0f);
            j = 3 * shortB[3];
        }
        firstShortBand = 3;
    }
    if (gi.shortBlocks()) {
        for (int cb = firstShortBand; cb < 13 && j < padded; ++cb) {
            const int width = shortB[cb + 1] - shortB[cb];
            for (int w = 0; w < 3; ++w) {
                const std::uint32_t idx =
                    4 * gi.subblock_gain[w] + (static_cast<std::uint32_t>(sf.s[w][cb]) << scale);
                fillFactor(factor, j, j + width, gainAt(t.gain, idx));
                j += width;
            }
        }
    }
    if (vectorLevel() >= VectorLevel::Avx2)
        powerLawLinesAvx2(is, xr, padded, t.pow43, gainScale, factor);
    else
        powerLawLines(is, xr, padded, t.pow43, gainScale, factor);
    for (int k = padded; k < 576; ++k)
        xr[k] = 0.0f;
}

} // namespace tarvik
