#include "decoder/Imdct.h"

#include <cmath>

namespace {

// Windows, the cosines of the long transform and the short matrix with its window folded in.
struct ImdctTables {
    float window[4][36];
    float cosLong[18][18]; // [k][r]: columns r are the outputs n = 0..8 and 18..26
    float shortMatrix[12][6];

    ImdctTables() {
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < 36; ++k) {
            window[0][k] = static_cast<float>(std::sin(pi / 36 * (k + 0.5)));
            window[1][k] = k < 18   ? static_cast<float>(std::sin(pi / 36 * (k + 0.5)))
                           : k < 24 ? 1.0f
                           : k < 30 ? static_cast<float>(std::sin(pi / 12 * (k - 18 + 0.5)))
                                    : 0.0f;
            window[3][k] = k < 6    ? 0.0f
                           : k < 12 ? static_cast<float>(std::sin(pi / 12 * (k - 6 + 0.5)))
                           : k < 18 ? 1.0f
                                    : static_cast<float>(std::sin(pi / 36 * (k + 0.5)));
            window[2][k] = k < 12 ? static_cast<float>(std::sin(pi / 12 * (k + 0.5))) : 0.0f;
        }
        for (int r = 0; r < 18; ++r) {
            const int n = r < 9 ? r : r + 9;
            for (int k = 0; k < 18; ++k)
                cosLong[k][r] = static_cast<float>(std::cos(pi / 72 * (2 * n + 19) * (2 * k + 1)));
        }
        for (int i = 0; i < 12; ++i)
            for (int k = 0; k < 6; ++k)
                shortMatrix[i][k] = static_cast<float>(
                    std::sin(pi / 12 * (i + 0.5)) * std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1)));
    }
};

const ImdctTables& tables() {
    static const ImdctTables t;
    return t;
}

} // namespace

void imdct(const float in[18], float out[36], int blockType) {
    const ImdctTables& t = tables();
    if (blockType == 2) {
        for (int i = 0; i < 36; ++i)
            out[i] = 0.0f;
        for (int w = 0; w < 3; ++w) {
            for (int i = 0; i < 12; ++i) {
                float s = 0.0f;
                for (int k = 0; k < 6; ++k)
                    s += t.shortMatrix[i][k] * in[3 * k + w];
                out[6 + 6 * w + i] += s;
            }
        }
        return;
    }
    // With c(n) = cos(pi/72 (2n + 19)(2k + 1)), for every k: c(17 - n) = -c(n) and
    // c(53 - n) = c(n). So 18 sums (n = 0..8 and 18..26) give all 36 outputs.
    // Accumulated column by column so that the 18 independent sums vectorise; each sum still
    // adds its terms in the order k = 0..17.
    float acc[18] = {};
    for (int k = 0; k < 18; ++k) {
        const float x = in[k];
        for (int r = 0; r < 18; ++r)
            acc[r] += t.cosLong[k][r] * x;
    }
    float s[36];
    for (int r = 0; r < 18; ++r)
        s[r < 9 ? r : r + 9] = acc[r];
    for (int n = 9; n < 18; ++n)
        s[n] = -s[17 - n];
    for (int n = 27; n < 36; ++n)
        s[n] = s[53 - n];
    const float* w = t.window[blockType & 3];
    for (int n = 0; n < 36; ++n)
        out[n] = w[n] * s[n];
}
