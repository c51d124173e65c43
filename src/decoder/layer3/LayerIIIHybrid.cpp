#include "decoder/layer3/LayerIIIHybrid.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "decoder/layer3/Imdct.h"
#include "decoder/layer3/LayerIIITables.h"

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

void reorder(const float lr[576], float hybridBuffer[32][18], const GranuleInfo& gi,
             const int* bands) {
    float* out = &hybridBuffer[0][0];
    if (!gi.shortBlocks()) {
        std::memcpy(out, lr, sizeof(float) * 576);
        return;
    }
    const int* shortB = bands + 23;
    int firstBand = 0;
    for (int i = 0; i < 576; ++i)
        out[i] = 0.0f;
    if (gi.mixed_block_flag) {
        for (int i = 0; i < 36; ++i)
            out[i] = lr[i];
        firstBand = 3;
    }
    for (int b = firstBand; b < 13; ++b) {
        const int start = 3 * shortB[b];
        const int width = shortB[b + 1] - shortB[b];
        for (int w = 0; w < 3; ++w)
            for (int j = 0; j < width; ++j)
                out[start + 3 * j + w] = lr[start + w * width + j];
    }
}

void antialias(float hybridBuffer[32][18], const GranuleInfo& gi) {
    if (gi.pureShortBlocks()) return;
    const AliasTables& t = aliasTables();
    const int boundaries = gi.mixedBlocks() ? 1 : 31;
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

void hybridSynthesis(float hybridBuffer[32][18], float overlap[32][18], const GranuleInfo& gi) {
    for (int sb = 0; sb < 32; ++sb) {
        const int type = (gi.window_switching_flag && gi.mixed_block_flag && sb < 2)
                             ? 0
                             : static_cast<int>(gi.block_type & 3);
        float* x = hybridBuffer[sb];
        float* o = overlap[sb];
        int lines = 18;
        while (lines > 0 && x[lines - 1] == 0.0f)
            --lines;
        if (lines == 0) {
            // A zero spectrum transforms to zero: only the saved half remains.
            for (int k = 0; k < 18; ++k) {
                x[k] = o[k];
                o[k] = 0.0f;
            }
            continue;
        }
        imdctOverlapAdd(x, o, type, lines);
    }
}

void frequencyInversion(float hybridBuffer[32][18]) {
    // Sign flips of the odd lanes, four slots at a time: the same as negating each value.
    const __m128 oddLanes = _mm_castsi128_ps(_mm_set_epi32(INT_MIN, 0, INT_MIN, 0));
    for (int sb = 1; sb < 32; sb += 2) {
        float* row = hybridBuffer[sb];
        for (int t = 0; t < 16; t += 4)
            _mm_storeu_ps(row + t, _mm_xor_ps(_mm_loadu_ps(row + t), oddLanes));
        row[17] = -row[17];
    }
}

} // namespace tarvik
