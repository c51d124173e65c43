/*
 * Turns the two requantised channels of a granule (xr) into left and right lines (lr). One channel
 * is copied, plain stereo is copied, and mid/side takes the sum and the difference scaled by
 * invSqrt2. With intensity stereo, each line above the right channel's last non-zero line gets a
 * position from channel 1's scale factors. A final pass then splits the left value by that
 * position. The intensity tables are built once on first use and shared by the accessors. downmix
 * and applySurround then reshape lr in place.
 */
#include "decoder/layer3/LayerIIIStereo.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace tarvik {

namespace {

// Marks a line outside the intensity region in Positions::pos.
constexpr int NOT_INTENSITY = -1;

struct IntensityTables {
    float ratio[16];
    float lsf[2][32];
    IntensityTables() {
        const double pi = 3.14159265358979323846;
        for (int p = 0; p < 16; ++p)
            ratio[p] = p == 6 ? 1.0e11f : static_cast<float>(std::tan(p * pi / 12.0));
        for (int n = 0; n < 32; ++n) {
            // lsf[s][n] is the n-th power of one of two bases; s is channel 1's intensity scale
            // bit.
            lsf[0][n] = static_cast<float>(std::pow(0.840896415256, n));
            lsf[1][n] = static_cast<float>(std::pow(0.707106781188, n));
        }
    }
};

const IntensityTables& intensity() {
    static const IntensityTables t;
    return t;
}

// Per-line intensity state of one granule; lives on the stack of processStereo.
struct Positions {
    std::int32_t pos[576];
    float ratio[576];
    float k0[576];
    float k1[576];
};

} // namespace

const float* intensityRatioTable() {
    return intensity().ratio;
}
const float (*lsfIntensityTable())[32] {
    return intensity().lsf;
}

void processStereo(const StereoFrame& f, const GranuleInfo& gi0, const GranuleInfo& gi1,
                   const ScaleFactors& sf1, const float xr[2][576], float lr[2][576]) {
    if (f.channels == 1) {
        std::memcpy(lr[0], xr[0], sizeof(float) * 576);
        return;
    }
    const bool ms = f.mode == 1 && (f.modeExtension & 2);
    const bool is = f.mode == 1 && (f.modeExtension & 1);
    const float invSqrt2 = 0.70710677f;
    if (!is) {
        if (ms) {
            const __m128 c = _mm_set1_ps(invSqrt2);
            for (int i = 0; i < 576; i += 4) {
                const __m128 a = _mm_loadu_ps(xr[0] + i);
                const __m128 b = _mm_loadu_ps(xr[1] + i);
                _mm_storeu_ps(lr[0] + i, _mm_mul_ps(_mm_add_ps(a, b), c));
                _mm_storeu_ps(lr[1] + i, _mm_mul_ps(_mm_sub_ps(a, b), c));
            }
        } else {
            std::memcpy(lr[0], xr[0], sizeof(float) * 576);
            std::memcpy(lr[1], xr[1], sizeof(float) * 576);
        }
        return;
    }

    const IntensityTables& t = intensity();
    // Zero-initialised. A line never given a position keeps ratio and gains of 0, which the last
    // loop never reads because its pos stays NOT_INTENSITY.
    Positions P{};
    for (int i = 0; i < 576; ++i)
        P.pos[i] = NOT_INTENSITY;
    // The low bit of channel 1's scalefac_compress picks the lsf table row.
    const std::uint32_t scale = gi1.scalefac_compress & 1;
    // MPEG-1 marks a band that is not intensity-coded with position 7; LSF with the largest
    // value the band's field can hold.
    const auto position = [&](std::int32_t value, std::int32_t maxValue) {
        return (f.mpeg1 ? value == 7 : value == maxValue) ? NOT_INTENSITY : value;
    };
    const auto setLine = [&](int line, std::int32_t p) {
        P.pos[line] = p;
        if (p == NOT_INTENSITY) return;
        if (f.mpeg1) {
            P.ratio[line] = t.ratio[p & 15];
        } else if (p == 0) {
            P.k0[line] = P.k1[line] = 1.0f;
        } else if (p & 1) {
            P.k0[line] = t.lsf[scale][((p + 1) / 2) & 31];
            P.k1[line] = 1.0f;
        } else {
            P.k0[line] = 1.0f;
            P.k1[line] = t.lsf[scale][(p / 2) & 31];
        }
    };
    const auto copyLine = [&](int dst, int src) {
        P.pos[dst] = P.pos[src];
        P.ratio[dst] = P.ratio[src];
        P.k0[dst] = P.k0[src];
        P.k1[dst] = P.k1[src];
    };
    const std::int32_t* longB = f.bands;
    const std::int32_t* shortB = f.bands + 23;
    const float* right = xr[1];

    // Assigns positions to the long bands above the right channel's last non-zero line (up to
    // lastLine) through lastBand; returns the first band so coded.
    const auto longPart = [&](int lastLine, int lastBand) {
        // Lines up to the band that holds the right channel's last non-zero line stay normal
        // stereo. top stays -1 when the right channel is silent up to lastLine, and then every
        // band from 0 on is intensity-coded.
        int top = -1;
        for (int i = lastLine; i >= 0; --i)
            if (right[i] != 0.0f) {
                top = i;
                break;
            }
        int sfb = 0;
        // Stops at the first band that starts past top, which is the band after the one holding
        // top.
        while (sfb < 22 && longB[sfb] <= top)
            ++sfb;
        for (int b = sfb; b <= lastBand; ++b)
            for (int i = longB[b]; i < longB[b + 1]; ++i)
                setLine(i, position(sf1.l[b], sf1.maxL[b]));
        return sfb;
    };

    if (!gi0.shortBlocks()) {
        // Band 21 has no scale factor of its own. When band 20 is intensity-coded, band 21
        // repeats it; at the LSF rates a band 21 that starts the intensity region is coded
        // with position 0 (both channels get the left value unscaled).
        const int first = longPart(575, 20);
        // Copying the first line of band 20 carries its state, including NOT_INTENSITY when band
        // 20 itself was not coded.
        for (int i = longB[21]; i < 576; ++i) {
            if (!f.mpeg1 && first == 21)
                setLine(i, 0);
            else
                copyLine(i, longB[20]);
        }
    } else {
        const bool mixed = gi0.mixed_block_flag != 0;
        const int lowBand = mixed ? 3 : 0;
        int maxBand = 0;
        for (int w = 0; w < 3; ++w) {
            // Each window finds its own last non-zero short band, scanning from band 12 down to
            // lowBand; last stays lowBand - 1 when that window's right lines are all zero.
            int last = lowBand - 1;
            for (int b = 12; b >= lowBand && last < lowBand; --b) {
                const int width = shortB[b + 1] - shortB[b];
                // Within a short band the three windows lie one after another, width lines each.
                const int first = 3 * shortB[b] + w * width;
                for (int i = first + width - 1; i >= first; --i)
                    if (right[i] != 0.0f) {
                        last = b;
                        break;
                    }
            }
            if (last + 1 > maxBand) maxBand = last + 1;
            for (int b = last + 1; b < 12; ++b) {
                const int width = shortB[b + 1] - shortB[b];
                const int first = 3 * shortB[b] + w * width;
                for (int j = 0; j < width; ++j)
                    setLine(first + j, position(sf1.s[w][b], sf1.maxS[w][b]));
            }
            const int w11 = shortB[12] - shortB[11];
            const int src = 3 * shortB[11] + w * w11;
            const int width12 = shortB[13] - shortB[12];
            const int first12 = 3 * shortB[12] + w * width12;
            // Band 12 has no scale factor. It follows band 11 of the same window, or takes
            // position 0 at the LSF rates when band 11 held the last non-zero line.
            for (int j = 0; j < width12; ++j) {
                if (!f.mpeg1 && last == 11)
                    setLine(first12 + j, 0);
                else
                    copyLine(first12 + j, src);
            }
        }
        // The long part of a mixed block (lines 0..35: long bands 0..7 at the MPEG-1 rates,
        // 0..5 at the LSF rates) is intensity-coded only when no short band above it is.
        if (mixed && maxBand <= 3) {
            int lastLong = 0;
            while (lastLong < 22 && longB[lastLong + 1] < 36)
                ++lastLong;
            longPart(35, lastLong);
        }
    }

    for (int i = 0; i < 576; ++i) {
        const float a = xr[0][i];
        const float b = xr[1][i];
        // Lines outside the intensity region take mid/side when it is on, or pass through.
        // Intensity lines use only the left value a.
        if (P.pos[i] == NOT_INTENSITY) {
            if (ms) {
                lr[0][i] = (a + b) * invSqrt2;
                lr[1][i] = (a - b) * invSqrt2;
            } else {
                lr[0][i] = a;
                lr[1][i] = b;
            }
        } else if (f.mpeg1) {
            const float ratio = P.ratio[i];
            if (1.0f + ratio == 0.0f) {
                // Position 9 (tan = -1) has no finite split; silence instead of infinities.
                lr[0][i] = lr[1][i] = 0.0f;
                continue;
            }
            // right = a / (1 + ratio) and left = ratio times that, so the two sum to a. Position 0
            // (ratio 0) puts everything into the right channel.
            const float tq = a / (1.0f + ratio);
            lr[1][i] = tq;
            lr[0][i] = tq * ratio;
        } else {
            lr[0][i] = a * P.k0[i];
            lr[1][i] = a * P.k1[i];
        }
    }
}

void downmix(float lr[2][576]) {
    // Averages the two channels line by line into channel 0; channel 1 is left as it was.
    for (int i = 0; i < 324; ++i)
        lr[0][i] = (lr[0][i] + lr[1][i]) * 0.5f;
}

void applySurround(float lr[2][576]) {
    for (int sb = 16; sb < 32; ++sb)
        for (int line = 18 * sb + 16; line < 18 * sb + 18; ++line) {
            lr[0][line] *= 2.0f;
            lr[1][line] *= 2.0f;
        }
}

} // namespace tarvik
