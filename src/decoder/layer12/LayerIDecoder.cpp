#include "decoder/layer12/LayerIDecoder.h"

#include "decoder/synthesis/CpuFeatures.h"

#include <cmath>

namespace tarvik {

namespace {

struct LayerIFactors {
    float a[16];
    float b[16];
};

// Requantisation of an nb-bit code: A x code + B spans -1 .. 1 in 2^nb - 1 steps.
// Allocation 15 is forbidden; its 16-bit codes are read and yield silence.
const LayerIFactors& layerIFactors() {
    static const LayerIFactors f = [] {
        LayerIFactors t{};
        for (int alloc = 1; alloc < 15; ++alloc) {
            const double levels = std::ldexp(1.0, alloc + 1) - 1.0;
            t.a[alloc] = static_cast<float>(2.0 / levels);
            t.b[alloc] = static_cast<float>(-(levels - 1.0) / levels);
        }
        return t;
    }();
    return f;
}

} // namespace

const float* scaleFactorTable() {
    static const auto table = [] {
        struct T {
            float v[64];
        } t{};
        for (int i = 0; i < 63; ++i)
            t.v[i] = static_cast<float>(std::pow(2.0, 1.0 - i / 3.0));
        t.v[63] = 0.0f;
        return t;
    }();
    return table.v;
}

void readLayerIAllocation(FrameBits& body, SubbandFields& f, Crc16* crc) {
    SampleBits bits(body);
    for (std::uint32_t sb = 0; sb < f.count; ++sb) {
        const int coded = f.allocatedChannels(sb);
        for (int ch = 0; ch < coded; ++ch) {
            f.allocation[ch][sb] = bits.getBits(4);
            if (crc) crc16Update(*crc, f.allocation[ch][sb], 4);
        }
        if (coded < f.channels) f.allocation[1][sb] = f.allocation[0][sb];
    }
    bits.finish();
}

void readLayerIScaleFactors(FrameBits& body, SubbandFields& f) {
    const float* table = scaleFactorTable();
    SampleBits bits(body);
    for (std::uint32_t sb = 0; sb < f.count; ++sb)
        for (int ch = 0; ch < f.channels; ++ch)
            if (f.allocation[ch][sb]) f.scaleFactor[ch][sb][0] = table[bits.getBits(6)];
    bits.finish();
}

namespace {

// One coded channel of one subband, as the sample loop reads it: its code length and
// requantisation, and where its scaled samples go (a row of a filter's block, or nowhere when
// the output leaves it out). A joint subband's one sample goes to two rows, each with its
// channel's factor.
struct SampleRoute {
    std::uint32_t bits;
    float a, b;
    float* row;
    float factor;
    float* secondRow;
    float secondFactor;
};

constexpr int FRAME_SLOTS = 12;

// The samples of a frame, slot by slot in stream order, scaled into their rows. Compiled
// twice: for any x86-64, and with BMI2, whose shifts by a register are single instructions
// (the arithmetic is the same plain single precision in both).
[[gnu::always_inline]] inline void readSamplesIn(FrameBits& body, const SampleRoute* routes,
                                                 int n) {
    SampleBits bits(body);
    for (int slot = 0; slot < FRAME_SLOTS; ++slot) {
        for (int i = 0; i < n; ++i) {
            const SampleRoute& r = routes[i];
            const float v = r.a * static_cast<float>(bits.getBitsNonZero(r.bits)) + r.b;
            if (r.row) r.row[slot] = v * r.factor;
            if (r.secondRow) r.secondRow[slot] = v * r.secondFactor;
        }
    }
    bits.finish();
}

void readSamples(FrameBits& body, const SampleRoute* routes, int n) {
    readSamplesIn(body, routes, n);
}

__attribute__((target("bmi2"))) void readSamplesBmi2(FrameBits& body, const SampleRoute* routes,
                                                     int n) {
    readSamplesIn(body, routes, n);
}

} // namespace

void decodeLayerISamples(const SubbandFields& f, FrameBits& body, int stereoMode,
                         SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output) {
    const bool singleChannel = f.channels == 1;
    FrameBlocks<FRAME_SLOTS> frame(stereoMode == 3 && !singleChannel,
                                   right != nullptr && !singleChannel);
    const LayerIFactors& factors = layerIFactors();

    SampleRoute routes[64];
    int n = 0;
    routeChannels(
        f, stereoMode, frame, [&](int ch, std::uint32_t sb) { return f.allocation[ch][sb] != 0; },
        [&](int ch, std::uint32_t sb, float* row, int factorChannel, float* secondRow) {
            const std::uint32_t a = f.allocation[ch][sb];
            routes[n++] = {a + 1,
                           factors.a[a],
                           factors.b[a],
                           row,
                           f.scaleFactor[factorChannel][sb][0],
                           secondRow,
                           secondRow ? f.scaleFactor[1][sb][0] : 0.0f};
            frame.markWritten(row);
            frame.markWritten(secondRow);
        });

    frame.clearUnwritten();

    if (useBmi2())
        readSamplesBmi2(body, routes, n);
    else
        readSamples(body, routes, n);

    frame.deliver(left, right, output, singleChannel);
}

} // namespace tarvik
