#include "decoder/LayerIDecoder.h"

#include "decoder/CpuFeatures.h"

#include <cmath>

namespace {

// Requantisation factors per allocation value; entries 0 and 15 stay zero.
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
            // Allocation 2 codes 3 bits: levels = 7, a = 2/7 and b = -6/7, so code 0 gives -6/7
            // and code 3 gives 0.
            const double levels = std::ldexp(1.0, alloc + 1) - 1.0;
            t.a[alloc] = static_cast<float>(2.0 / levels);
            t.b[alloc] = static_cast<float>(-(levels - 1.0) / levels);
        }
        return t;
    }();
    return f;
}

void setAllocation(std::uint32_t alloc, std::uint32_t& bits, float& a, float& b) {
    const LayerIFactors& f = layerIFactors();
    // Allocation n reads n + 1 bits, and 0 reads none. Allocation 15 reads 16 bits, but with a and
    // b zero it scales them to 0.
    bits = alloc ? alloc + 1 : 0;
    a = f.a[alloc];
    b = f.b[alloc];
}

} // namespace

const float* scaleFactorTable() {
    static const auto table = [] {
        struct T {
            float v[64];
        } t{};
        // Index i maps to 2^(1 - i/3): 0 gives 2, 3 gives 1, and each further step of 3 halves the
        // value; index 63 gives 0.
        for (int i = 0; i < 63; ++i)
            t.v[i] = static_cast<float>(std::pow(2.0, 1.0 - i / 3.0));
        t.v[63] = 0.0f;
        return t;
    }();
    return table.v;
}

// --- single channel

template <class Bits>
void LayerISubband::readAllocationFrom(Bits& stream, const FrameHeader&, Crc16* crc) {
    // Templated on the reader type, so a reader other than MpegStream can drive the same code;
    // readAllocation passes the stream itself.
    allocation = stream.getBits(4);
    if (crc) crc16Update(*crc, allocation, 4);
    setAllocation(allocation, bits, a, b);
}

void LayerISubband::readAllocation(MpegStream& stream, const FrameHeader& header, Crc16* crc) {
    readAllocationFrom(stream, header, crc);
}

template <class Bits> void LayerISubband::readScaleFactorsFrom(Bits& stream, const FrameHeader&) {
    // An unallocated subband reads no index and keeps its old factor, which its writers then
    // ignore.
    if (allocation) scaleFactor = scaleFactorTable()[stream.getBits(6)];
}

void LayerISubband::readScaleFactors(MpegStream& stream, const FrameHeader& header) {
    readScaleFactorsFrom(stream, header);
}

bool LayerISubband::readSamples(MpegStream& stream) {
    if (allocation) code = stream.getBits(bits);
    // Counts the 12 samples of a frame; returns true on the twelfth, when the counter restarts.
    if (++group == 12) {
        group = 0;
        return true;
    }
    return false;
}

bool LayerISubband::writeSamples(int stereoMode, SynthesisFilter* filter0,
                                 SynthesisFilter*) {
    float* const rows0 = filter0->input;
    // When unallocated, or with stereoMode 2, filter0's row for this subband is left as it was.
    if (allocation && stereoMode != 2)
        rows0[subband] = (a * static_cast<float>(code) + b) * scaleFactor;
    return true;
}

// --- two channels

template <class Bits>
void LayerIStereoSubband::readAllocationFrom(Bits& stream, const FrameHeader&, Crc16* crc) {
    for (int ch = 0; ch < 2; ++ch) {
        allocation[ch] = stream.getBits(4);
        if (crc) crc16Update(*crc, allocation[ch], 4);
        setAllocation(allocation[ch], bits[ch], a[ch], b[ch]);
    }
}

void LayerIStereoSubband::readAllocation(MpegStream& stream, const FrameHeader& header,
                                         Crc16* crc) {
    readAllocationFrom(stream, header, crc);
}

template <class Bits>
void LayerIStereoSubband::readScaleFactorsFrom(Bits& stream, const FrameHeader&) {
    for (int ch = 0; ch < 2; ++ch)
        if (allocation[ch]) scaleFactor[ch] = scaleFactorTable()[stream.getBits(6)];
}

void LayerIStereoSubband::readScaleFactors(MpegStream& stream, const FrameHeader& header) {
    readScaleFactorsFrom(stream, header);
}

bool LayerIStereoSubband::readSamples(MpegStream& stream) {
    for (int ch = 0; ch < 2; ++ch)
        if (allocation[ch]) code[ch] = stream.getBits(bits[ch]);
    if (++group == 12) {
        group = 0;
        return true;
    }
    return false;
}

bool LayerIStereoSubband::writeSamples(int stereoMode, SynthesisFilter* filter0,
                                       SynthesisFilter* filter1) {
    float* const rows0 = filter0->input;
    float* const rows1 = inputOf(filter1);
    // Both values are formed even for an unallocated channel; routeStereo gets the allocation
    // flags with them.
    const float v0 = (a[0] * static_cast<float>(code[0]) + b[0]) * scaleFactor[0];
    const float v1 = (a[1] * static_cast<float>(code[1]) + b[1]) * scaleFactor[1];
    routeStereo(stereoMode, subband, allocation[0] != 0, v0, allocation[1] != 0, v1, rows0, rows1);
    return true;
}

// --- joint stereo above the bound: one sample, two scale factors

template <class Bits>
void LayerIIntensitySubband::readAllocationFrom(Bits& stream, const FrameHeader&, Crc16* crc) {
    allocation = stream.getBits(4);
    if (crc) crc16Update(*crc, allocation, 4);
    setAllocation(allocation, bits, a, b);
}

void LayerIIntensitySubband::readAllocation(MpegStream& stream, const FrameHeader& header,
                                            Crc16* crc) {
    readAllocationFrom(stream, header, crc);
}

template <class Bits>
void LayerIIntensitySubband::readScaleFactorsFrom(Bits& stream, const FrameHeader&) {
    // Two factors follow one allocation, one per channel, even though only one sample is coded.
    if (allocation) {
        scaleFactor[0] = scaleFactorTable()[stream.getBits(6)];
        scaleFactor[1] = scaleFactorTable()[stream.getBits(6)];
    }
}

void LayerIIntensitySubband::readScaleFactors(MpegStream& stream, const FrameHeader& header) {
    readScaleFactorsFrom(stream, header);
}

bool LayerIIntensitySubband::readSamples(MpegStream& stream) {
    if (allocation) code = stream.getBits(bits);
    if (++group == 12) {
        group = 0;
        return true;
    }
    return false;
}

bool LayerIIntensitySubband::writeSamples(int stereoMode, SynthesisFilter* filter0,
                                          SynthesisFilter* filter1) {
    float* const rows0 = filter0->input;
    float* const rows1 = inputOf(filter1);
    if (allocation) {
        // The one requantised sample is shared and scaled by each channel's factor.
        const float v = a * static_cast<float>(code) + b;
        routeStereo(stereoMode, subband, true, v * scaleFactor[0], true, v * scaleFactor[1], rows0,
                    rows1);
    }
    return true;
}

namespace {

// One coded channel of one subband, as the sample loop reads it: its code length and
// requantisation, and where its scaled samples go (a row of a filter's block, or nowhere when
// the output leaves it out). A joint subband's one sample goes to two rows, each with its
// channel's factor.
struct SampleRoute {
    std::uint32_t bits;
    float a, b;
    // Null when the output takes this channel nowhere; the code is still read, so the stream stays
    // in step.
    float* row;
    float factor;
    // Set only for joint subbands, whose one sample also goes here, scaled by secondFactor.
    float* secondRow;
    float secondFactor;
};

constexpr int FRAME_SLOTS = 12;

// The samples of a frame, slot by slot in stream order, scaled into their rows. Compiled
// twice: for any x86-64, and with BMI2, whose shifts by a register are single instructions
// (the arithmetic is the same plain single precision in both).
[[gnu::always_inline]] inline void readSamplesIn(MpegStream& stream, const SampleRoute* routes,
                                                 int n) {
    SampleBits bits(stream);
    // Every slot reads one code per route in the order the routes were added, by subband and then
    // channel, and stores it at index slot of the route's row.
    for (int slot = 0; slot < FRAME_SLOTS; ++slot) {
        for (int i = 0; i < n; ++i) {
            const SampleRoute& r = routes[i];
            // Routes exist only for allocated channels, so r.bits is at least 2 and never zero.
            const float v = r.a * static_cast<float>(bits.getBitsNonZero(r.bits)) + r.b;
            if (r.row) r.row[slot] = v * r.factor;
            if (r.secondRow) r.secondRow[slot] = v * r.secondFactor;
        }
    }
    bits.finish();
}

void readSamples(MpegStream& stream, const SampleRoute* routes, int n) {
    readSamplesIn(stream, routes, n);
}

// The same body compiled for BMI2, chosen at run time below.
__attribute__((target("bmi2"))) void readSamplesBmi2(MpegStream& stream,
                                                     const SampleRoute* routes, int n) {
    readSamplesIn(stream, routes, n);
}

} // namespace

void decodeLayerISamples(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                         bool singleChannel, MpegStream& stream, int stereoMode,
                         SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output) {
    // At most 32 subbands are read; a bound past count, or a single-channel frame, makes every
    // subband a below-bound one.
    if (count > 32) count = 32;
    if (bound > count || singleChannel) bound = count;
    FrameBlocks<FRAME_SLOTS> frame(stereoMode == 3 && !singleChannel, right != nullptr);

    // Each subband adds at most two routes, so 32 subbands fit in 64.
    SampleRoute routes[64];
    int n = 0;
    const auto add = [&](std::uint32_t bits, float a, float b, float* row, float factor,
                         float* secondRow = nullptr, float secondFactor = 0.0f) {
        routes[n++] = {bits, a, b, row, factor, secondRow, secondFactor};
        // The rows each route fills are marked before clearUnwritten runs below.
        frame.markWritten(row);
        frame.markWritten(secondRow);
    };
    for (std::uint32_t sb = 0; sb < count; ++sb) {
        float* const row0 = frame.row(0, sb);
        float* const row1 = frame.row(1, sb);
        if (singleChannel) {
            const auto* s = static_cast<LayerISubband*>(subbands[sb]);
            if (s->allocation)
                add(s->bits, s->a, s->b, channelRow(stereoMode, 0, row0, row1), s->scaleFactor);
        } else if (sb < bound) {
            const auto* s = static_cast<LayerIStereoSubband*>(subbands[sb]);
            for (int ch = 0; ch < 2; ++ch)
                if (s->allocation[ch])
                    add(s->bits[ch], s->a[ch], s->b[ch], channelRow(stereoMode, ch, row0, row1),
                        s->scaleFactor[ch]);
        } else {
            const auto* s = static_cast<LayerIIntensitySubband*>(subbands[sb]);
            if (!s->allocation) continue;
            const JointRoute j = jointRoute(stereoMode, row0, row1);
            // jointRoute gives the first row and which channel's factor it takes; the second row,
            // when set, always takes channel 1's factor.
            add(s->bits, s->a, s->b, j.row, s->scaleFactor[j.channel], j.secondRow,
                s->scaleFactor[1]);
        }
    }

    // Runs after every route is added and before any sample is read.
    frame.clearUnwritten();

    // Both variants read the same samples; only the instructions differ.
    if (useBmi2())
        readSamplesBmi2(stream, routes, n);
    else
        readSamples(stream, routes, n);

    // Hands the whole frame's blocks to the filters, each running its block at once.
    frame.deliver(left, right, output);
}

void readLayerIFields(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                      bool singleChannel, SubbandFields fields, MpegStream& stream,
                      const FrameHeader& header, Crc16* crc) {
    readSubbandFields<LayerISubband, LayerIStereoSubband, LayerIIntensitySubband>(
        subbands, count, bound, singleChannel, fields, stream, header, crc);
}
