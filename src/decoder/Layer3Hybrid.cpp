/*
 * Runs the Layer III hybrid stage on a 32×18 buffer of subband lines. reorder turns short-block
 * windows into line-interleaved order, and antialias runs butterflies across subband boundaries.
 * hybridSynthesis transforms each subband, carrying an overlap in `overlap` from call to call, and
 * frequencyInversion negates alternate samples of odd subbands.
 */
#include "decoder/Layer3Hybrid.h"

#include <cmath>

#include "decoder/Imdct.h"
#include "decoder/Layer3Tables.h"

namespace {

struct AliasTables {
    float cs[8];
    float ca[8];
    AliasTables() {
        for (int i = 0; i < 8; ++i) {
            // Butterfly pair from each ci: cs = 1/sqrt(1 + ci²) and ca = ci·cs, built once on
            // first use.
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
        for (int i = 0; i < 576; ++i)
            out[i] = lr[i];
        return;
    }
    // The short-block boundaries follow the 23 long ones in the band row.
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
    // Mixed blocks treat only the boundary between subbands 0 and 1; otherwise all 31 boundaries
    // are treated.
    const int boundaries = gi.mixedBlocks() ? 1 : 31;
    for (int sb = 0; sb < boundaries; ++sb) {
        for (int i = 0; i < 8; ++i) {
            const float u = hybridBuffer[sb][17 - i];
            const float d = hybridBuffer[sb + 1][i];
            hybridBuffer[sb][17 - i] = u * t.cs[i] - d * t.ca[i];
            hybridBuffer[sb + 1][i] = d * t.cs[i] + u * t.ca[i];
        }
    }
}

void hybridSynthesis(float hybridBuffer[32][18], float overlap[32][18], const GranuleInfo& gi) {
    for (int sb = 0; sb < 32; ++sb) {
        // In mixed blocks the two lowest subbands use the long window type 0.
        const int type = (gi.window_switching_flag && gi.mixed_block_flag && sb < 2)
                             ? 0
                             : static_cast<int>(gi.block_type & 3);
        float* x = hybridBuffer[sb];
        float* o = overlap[sb];
        int lines = 18;
        // Trailing zero lines are dropped so the transform is told how many lines carry data.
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
    for (int sb = 1; sb < 32; sb += 2)
        for (int t = 1; t < 18; t += 2)
            hybridBuffer[sb][t] = -hybridBuffer[sb][t];
}
