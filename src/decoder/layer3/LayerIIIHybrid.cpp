#include "decoder/layer3/LayerIIIHybrid.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "decoder/layer3/Imdct.h"
#include "decoder/layer3/LayerIIITables.h"
#include "decoder/synthesis/CpuFeatures.h"

namespace tarvik {

namespace {

struct AliasTables {
    float cs[8];
    float ca[8];
    AliasTables() {
        for (int i = 0; i < 8; ++i) {
            const double c = 1.0 / std::sqrt(1.0 + antialiasCi[i] * antialiasCi[i]);
            cs[i] = static_cast<float>(c);
            ca[i] = static_cast<float>(antialiasCi[i] * c);
        }
    }
};

const AliasTables& aliasTables() {
    static const AliasTables t;
    return t;
}

} // namespace

namespace {

// Three windows of one short band, a[j], b[j], c[j] for j = 0..width - 1 (width is even), into
// line order a0 b0 c0 a1 b1 c1 ...: twelve values from four lines of each window at a time.
inline void interleaveBand(const float* a, const float* b, const float* c, int width, float* out) {
    int j = 0;
    for (; j + 4 <= width; j += 4, out += 12) {
        const __m128 va = _mm_loadu_ps(a + j), vb = _mm_loadu_ps(b + j), vc = _mm_loadu_ps(c + j);
        const __m128 ab = _mm_unpacklo_ps(va, vb), abHigh = _mm_unpackhi_ps(va, vb); // a0 b0 a1 b1
        const __m128 bc = _mm_unpacklo_ps(vb, vc), bcHigh = _mm_unpackhi_ps(vb, vc); // b0 c0 b1 c1
        const __m128 ca = _mm_unpacklo_ps(vc, va), caHigh = _mm_unpackhi_ps(vc, va); // c0 a0 c1 a1
        _mm_storeu_ps(out, _mm_shuffle_ps(ab, ca, _MM_SHUFFLE(3, 0, 1, 0)));         // a0 b0 c0 a1
        _mm_storeu_ps(out + 4, _mm_shuffle_ps(bc, abHigh, _MM_SHUFFLE(1, 0, 3, 2))); // b1 c1 a2 b2
        _mm_storeu_ps(out + 8,
                      _mm_shuffle_ps(caHigh, bcHigh, _MM_SHUFFLE(3, 2, 3, 0))); // c2 a3 b3 c3
    }
    if (j < width) {
        // Two lines left; loaded as two, so nothing past the band is read.
        const auto two = [](const float* p) {
            return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
        };
        const __m128 va = two(a + j), vb = two(b + j), vc = two(c + j);
        const __m128 bc = _mm_unpacklo_ps(vb, vc);
        _mm_storeu_ps(out, _mm_shuffle_ps(_mm_unpacklo_ps(va, vb), _mm_unpacklo_ps(vc, va),
                                          _MM_SHUFFLE(3, 0, 1, 0)));
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 4), bc);
    }
}

} // namespace

void reorder(const float lr[576], float hybridBuffer[32][18], const GranuleInfo& gi,
             const int* bands, int lines) {
    float* out = &hybridBuffer[0][0];
    if (!gi.shortBlocks()) {
        std::memcpy(out, lr, sizeof(float) * 576);
        return;
    }
    const int* shortB = bands + 23;
    int firstBand = 0;
    if (gi.mixed_block_flag) {
        // Short band 3 starts at line 36 at every rate but 8 kHz, where the lines up to it
        // are left silent.
        std::memcpy(out, lr, sizeof(float) * 36);
        std::memset(out + 36, 0, sizeof(float) * (3 * shortB[3] - 36));
        firstBand = 3;
    }
    // A band that starts at or past `lines` holds only zeros, and so do all after it.
    int b = firstBand;
    for (; b < 13 && 3 * shortB[b] < lines; ++b) {
        const int start = 3 * shortB[b];
        const int width = shortB[b + 1] - shortB[b];
        interleaveBand(lr + start, lr + start + width, lr + start + 2 * width, width, out + start);
    }
    const int zeroFrom = 3 * shortB[b];
    std::memset(out + zeroFrom, 0, sizeof(float) * (576 - zeroFrom));
}

namespace {

// The butterflies eight lanes at a time: the same products, sums and differences per line.
__attribute__((target("avx2"))) void antialiasAvx2(float hybridBuffer[32][18], int boundaries,
                                                   const AliasTables& t) {
    const __m256 cs = _mm256_loadu_ps(t.cs), ca = _mm256_loadu_ps(t.ca);
    const __m256i reverse = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int sb = 0; sb < boundaries; ++sb) {
        float* up = hybridBuffer[sb];
        float* down = hybridBuffer[sb + 1];
        const __m256 u = _mm256_permutevar8x32_ps(_mm256_loadu_ps(up + 10), reverse);
        const __m256 d = _mm256_loadu_ps(down);
        const __m256 nu = _mm256_sub_ps(_mm256_mul_ps(u, cs), _mm256_mul_ps(d, ca));
        _mm256_storeu_ps(down, _mm256_add_ps(_mm256_mul_ps(d, cs), _mm256_mul_ps(u, ca)));
        _mm256_storeu_ps(up + 10, _mm256_permutevar8x32_ps(nu, reverse));
    }
}

} // namespace

void antialias(float hybridBuffer[32][18], const GranuleInfo& gi) {
    if (gi.pureShortBlocks()) return;
    const AliasTables& t = aliasTables();
    const int boundaries = gi.mixedBlocks() ? 1 : 31;
    if (vectorLevel() >= VectorLevel::Avx2) {
        antialiasAvx2(hybridBuffer, boundaries, t);
        return;
    }
    // The boundaries touch disjoint lines (the last eight of one subband, the first eight of
    // the next), so each is one set of four-lane butterflies; u runs backwards from line 17.
    const __m128 cs0 = _mm_loadu_ps(t.cs), cs1 = _mm_loadu_ps(t.cs + 4);
    const __m128 ca0 = _mm_loadu_ps(t.ca), ca1 = _mm_loadu_ps(t.ca + 4);
    for (int sb = 0; sb < boundaries; ++sb) {
        float* up = hybridBuffer[sb];
        float* down = hybridBuffer[sb + 1];
        const __m128 u0 =
            _mm_shuffle_ps(_mm_loadu_ps(up + 14), _mm_loadu_ps(up + 14), _MM_SHUFFLE(0, 1, 2, 3));
        const __m128 u1 =
            _mm_shuffle_ps(_mm_loadu_ps(up + 10), _mm_loadu_ps(up + 10), _MM_SHUFFLE(0, 1, 2, 3));
        const __m128 d0 = _mm_loadu_ps(down);
        const __m128 d1 = _mm_loadu_ps(down + 4);
        const __m128 nu0 = _mm_sub_ps(_mm_mul_ps(u0, cs0), _mm_mul_ps(d0, ca0));
        const __m128 nu1 = _mm_sub_ps(_mm_mul_ps(u1, cs1), _mm_mul_ps(d1, ca1));
        _mm_storeu_ps(down, _mm_add_ps(_mm_mul_ps(d0, cs0), _mm_mul_ps(u0, ca0)));
        _mm_storeu_ps(down + 4, _mm_add_ps(_mm_mul_ps(d1, cs1), _mm_mul_ps(u1, ca1)));
        _mm_storeu_ps(up + 14, _mm_shuffle_ps(nu0, nu0, _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_storeu_ps(up + 10, _mm_shuffle_ps(nu1, nu1, _MM_SHUFFLE(0, 1, 2, 3)));
    }
}

int nonZeroSubbands(int lines, const GranuleInfo& gi, const int* bands) {
    if (lines <= 0) return 0;
    int end = lines;
    if (gi.shortBlocks()) {
        // reorder moves a value only within its short band (or the long part of a mixed
        // block): the end of the band that holds the last non-zero line bounds them all.
        const int* shortB = bands + 23;
        int b = 0;
        while (b < 13 && 3 * shortB[b] < lines)
            ++b;
        end = 3 * shortB[b];
    }
    // The alias butterflies carry a subband's last lines into the first lines of the next.
    const int subbands = (end + 17) / 18 + 1;
    return subbands < 32 ? subbands : 32;
}

int hybridSynthesis(float hybridBuffer[32][18], float overlap[32][18], const GranuleInfo& gi,
                    int active, int overlapRows) {
    const int longRows = gi.window_switching_flag && gi.mixed_block_flag ? 2 : 0;
    const int overlapUsed =
        imdctSubbands(hybridBuffer, overlap, active, longRows, static_cast<int>(gi.block_type & 3));
    // Past the active subbands the spectrum is zero; past overlapRows the saved half is too,
    // and zero in, zero out needs no work at all.
    overlapOnlySubbands(hybridBuffer, overlap, active, overlapRows);
    return overlapUsed;
}

} // namespace tarvik
