#include "decoder/SynthesisFilter.h"

#include "decoder/DecoderTables.h"

#include <array>
#include <cmath>
#include <cstdint>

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
template <int N> void leeDct(const float* x, float* out, const DctConstants& c) {
    if constexpr (N == 1) {
        out[0] = x[0];
    } else {
        constexpr int H = N / 2;
        const float* k = stageConstants<N>(c);
        float g[H], h[H], gOut[H], hOut[H];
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

inline std::int16_t toPcm(float w) {
    if (w > 32767.0f) return 32767;
    if (w < -32768.0f) return -32768;
    return static_cast<std::int16_t>(w); // truncation toward zero, as the player always did
}

// One windowing variant per ring position, so the column paired with each window coefficient
// is a compile-time constant. The sum runs in double: the 16 products of two floats are exact
// there, so the only rounding is the final one to float.
template <int R> void windowRows(const float (&half)[32][16], float gain, std::int16_t* pcm) {
    for (int j = 0; j < 32; ++j) {
        const float* d = WINDOW_ROWS[j].data();
        const float* v = half[j];
        double acc = 0.0;
        for (int m = 0; m < 16; ++m)
            acc += static_cast<double>(d[m]) * static_cast<double>(v[(R - m) & 15]);
        const float w = static_cast<float>(acc);
        pcm[j] = toPcm(w * gain);
    }
}

using WindowFn = void (*)(const float (&)[32][16], float, std::int16_t*);

template <int... R>
constexpr std::array<WindowFn, 16> makeVariants(std::integer_sequence<int, R...>) {
    return {&windowRows<R>...};
}

constexpr std::array<WindowFn, 16> WINDOW_VARIANTS =
    makeVariants(std::make_integer_sequence<int, 16>{});

} // namespace

const float (&SynthesisFilter::window())[32][16] {
    return *reinterpret_cast<const float(*)[32][16]>(WINDOW_ROWS.data());
}

SynthesisFilter::SynthesisFilter(int channel_, float gain_) : channel(channel_), gain(gain_) {
    dctConstants(); // tables are built before the first run, not inside it
}

void SynthesisFilter::run(AudioOutput& output) {
    float x[32];
    leeDct<32>(input, x, dctConstants());

    // V[0..15] = X[16..31], V[16] = 0, V[17..47] = -X[31..1], V[48..63] = -X[0..15].
    float(&cur)[32][16] = halves[currentHalf];
    float(&other)[32][16] = halves[currentHalf ^ 1];
    const int col = ringOffset;
    for (int j = 0; j < 16; ++j)
        cur[j][col] = x[16 + j];
    cur[16][col] = 0.0f;
    for (int j = 17; j < 32; ++j)
        cur[j][col] = -x[48 - j];
    for (int j = 0; j < 16; ++j)
        other[j][col] = -x[16 - j];
    for (int j = 16; j < 32; ++j)
        other[j][col] = -x[j - 16];

    std::int16_t pcm[32];
    WINDOW_VARIANTS[col](cur, gain, pcm);
    output.putSamples(channel, pcm, 32);

    ringOffset = (ringOffset + 1) & 15;
    currentHalf ^= 1;
    for (float& v : input)
        v = 0.0f;
}
