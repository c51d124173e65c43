/*
 * Decodes the sample part of Layer II frames from quantisation classes built once from
 * QUANT_CLASSES, and offers two routes to the same samples. The per-subband classes read
 * allocation, scfsi and scale factors field by field, in that order, since each step tests the
 * allocation or uses the table chosen before it. After that, readSamples reads one granule's
 * triple and writeSamples hands out its three samples one call at a time. decodeLayerIISamples
 * instead takes the classes and factors those subbands hold, reads every code of the frame at once
 * and scales them into per-filter blocks.
 */
#include "decoder/LayerIIDecoder.h"

#include "decoder/CpuFeatures.h"
#include "decoder/DecoderTables.h"

#include <cmath>
#include <emmintrin.h>
#include <vector>

namespace {

// Number of rows in QUANT_CLASSES; the index k that ALLOC_TABLE's classOf yields selects one of
// them.
constexpr int CLASS_COUNT = sizeof(QUANT_CLASSES) / sizeof(QUANT_CLASSES[0]);

// Classes and grouping tables sit in one object so that each grouping pointer points into a vector
// of the same static table.
struct LayerIITables {
    QuantClass classes[CLASS_COUNT];
    std::vector<float> grouping[CLASS_COUNT];
};

const LayerIITables& layerIITables() {
    static const LayerIITables t = [] {
        LayerIITables r;
        for (int i = 0; i < CLASS_COUNT; ++i) {
            const QuantClassRow& row = QUANT_CLASSES[i];
            QuantClass& q = r.classes[i];
            q.steps = row.steps;
            q.bits = row.grouped ? row.codewordBits : row.sampleBits;
            // Maps an ungrouped code of `bits` bits onto [-1, 1): with 4 bits the step is 1/8, so
            // code 12 gives 12/8 - 1 = 0.5 before d and c apply.
            q.step = static_cast<float>(std::ldexp(1.0, 1 - static_cast<int>(q.bits)));
            q.c = static_cast<float>(double(row.cNum) / row.cDen);
            q.d = static_cast<float>(double(row.dNum) / row.dDen);
            if (row.grouped) {
                // The first sample is the least significant base-N digit of the code.
                const std::uint32_t n = row.steps;
                std::vector<float>& g = r.grouping[i];
                // One more triple of zeros: where a corrupt frame's code has no entry.
                g.assign(3 * n * n * n + 3, 0.0f);
                for (std::uint32_t code = 0; code < n * n * n; ++code) {
                    std::uint32_t rest = code;
                    for (int k = 0; k < 3; ++k) {
                        const std::uint32_t digit = rest % n;
                        rest /= n;
                        // Each digit maps to an evenly spaced level around zero: for n = 3 the
                        // digits 0, 1, 2 give -2/3, 0, 2/3, so code 5 (digits 2, 1, 0) yields the
                        // triple 2/3, 0, -2/3.
                        g[3 * code + k] = static_cast<float>((2.0 * digit - (n - 1.0)) / n);
                    }
                }
                // Points into r.grouping[i]; returning r moves the vectors, and a moved vector
                // keeps its buffer, so the pointer stays valid in the static table.
                q.grouping = g.data();
                q.groupCodes = n * n * n;
            }
        }
        return r;
    }();
    return t;
}

// Built when the program starts, so that the lookups of every frame skip the guard of a
// function-local table.
const QuantClass* const classes = layerIITables().classes;

// Part (of three) whose scale factor applies to the granule just read (counter 1..12).
inline std::uint32_t partOf(std::uint32_t granule) {
    // granule is the count after readSamples' increment, 1..12: granules 1-4 give part 0, 5-8 part
    // 1 and 9-12 part 2 (5 - 1 = 4, 4 >> 2 = 1).
    return (granule - 1) >> 2;
}

} // namespace

// Header version 0 always takes ALLOC_LSF_B1; otherwise subbandLimit picks the table, and any
// limit other than 8, 12 or 27 takes ALLOC_B2B.
int layerIIAllocationTable(const FrameHeader& header) {
    if (header.version == 0) return ALLOC_LSF_B1;
    switch (header.subbandLimit) {
    case 8:
        return ALLOC_B2C;
    case 12:
        return ALLOC_B2D;
    case 27:
        return ALLOC_B2A;
    default:
        return ALLOC_B2B;
    }
}

std::uint32_t layerIIAllocationBits(int table, std::uint32_t sb) {
    // sb is used unchecked as a row index, so callers keep it within the table.
    return ALLOC_TABLE[table][sb].nbal;
}

const QuantClass* layerIIClass(int table, std::uint32_t sb, std::uint32_t alloc) {
    if (alloc == 0) return nullptr;
    // classOf maps an allocation code to a row of QUANT_CLASSES; a negative entry gives no class,
    // and the samples of that subband are then skipped as for code 0.
    const int k = ALLOC_TABLE[table][sb].classOf[alloc];
    return k < 0 ? nullptr : &classes[k];
}

template <class Bits> void LayerIIChannel::readScaleFactors(Bits& stream) {
    const float* sf = scaleFactorTable();
    // scfsi sets how many of the three parts get their own 6-bit index: 0 reads three, 1 and 3
    // read two (the first or the last pair of parts share one), 2 reads one for all, so the field
    // costs 18, 12, 6 or 12 bits.
    switch (scfsi) {
    case 0:
        scaleFactor[0] = sf[stream.getBits(6)];
        scaleFactor[1] = sf[stream.getBits(6)];
        scaleFactor[2] = sf[stream.getBits(6)];
        break;
    case 1:
        scaleFactor[0] = scaleFactor[1] = sf[stream.getBits(6)];
        scaleFactor[2] = sf[stream.getBits(6)];
        break;
    case 2:
        scaleFactor[0] = scaleFactor[1] = scaleFactor[2] = sf[stream.getBits(6)];
        break;
    default:
        scaleFactor[0] = sf[stream.getBits(6)];
        scaleFactor[1] = scaleFactor[2] = sf[stream.getBits(6)];
        break;
    }
}

template <class Bits> [[gnu::always_inline]] inline void LayerIIChannel::readTriple(Bits& stream) {
    const QuantClass& q = *quant;
    // A grouped class packs the three samples into one code of q.bits bits; an ungrouped one reads
    // three codes of q.bits each.
    if (q.grouping) {
        const std::uint32_t code = stream.getBits(q.bits);
        if (code < q.groupCodes) {
            samples[0] = q.grouping[3 * code];
            samples[1] = q.grouping[3 * code + 1];
            samples[2] = q.grouping[3 * code + 2];
        } else {
            // Only a corrupt frame holds such a code; it has no table entry.
            samples[0] = samples[1] = samples[2] = 0.0f;
        }
    } else {
        for (float& s : samples) {
            const float v = static_cast<float>(stream.getBits(q.bits)) * q.step - 1.0f;
            // Same operations in the same order as the vector lanes of scaleInto, so both paths
            // give equal floats.
            s = (v + q.d) * q.c;
        }
    }
}

// --- single channel

template <class Bits>
void LayerIISubband::readAllocationFrom(Bits& stream, const FrameHeader& header, Crc16* crc) {
    // The table is chosen again from the header each frame and kept, since readScaleFactorsFrom
    // needs it to find the class.
    table = layerIIAllocationTable(header);
    const std::uint32_t nbal = layerIIAllocationBits(table, subband);
    // Allocation code 0 means no samples for this subband; the scfsi and scale factor steps test
    // it.
    channel.allocation = stream.getBits(nbal);
    if (crc) crc16Update(*crc, channel.allocation, nbal);
}

void LayerIISubband::readAllocation(MpegStream& stream, const FrameHeader& header, Crc16* crc) {
    readAllocationFrom(stream, header, crc);
}

template <class Bits> void LayerIISubband::readScfsiFrom(Bits& stream, Crc16* crc) {
    if (channel.allocation) {
        // scfsi exists only for an allocated subband; otherwise it is left as it was, and
        // readScaleFactorsFrom skips the subband too.
        channel.scfsi = stream.getBits(2);
        if (crc) crc16Update(*crc, channel.scfsi, 2);
    }
}

void LayerIISubband::readScfsi(MpegStream& stream, Crc16* crc) {
    readScfsiFrom(stream, crc);
}

template <class Bits> void LayerIISubband::readScaleFactorsFrom(Bits& stream, const FrameHeader&) {
    if (channel.allocation) {
        channel.readScaleFactors(stream);
        // Looked up after the scale factors; it can still be null for an allocation code with no
        // class.
        channel.quant = layerIIClass(table, subband, channel.allocation);
    }
}

void LayerIISubband::readScaleFactors(MpegStream& stream, const FrameHeader& header) {
    readScaleFactorsFrom(stream, header);
}

bool LayerIISubband::readSamples(MpegStream& stream) {
    // A null class reads no bits, so such a subband takes nothing from the stream in this granule.
    if (channel.quant) channel.readTriple(stream);
    sampleIndex = 0;
    // True once the twelfth granule, the last of the frame, has been read.
    return ++granule == 12;
}

[[gnu::always_inline]] inline void LayerIISubband::writeSlot(int stereoMode, std::uint32_t index,
                                                             float* in0, float*) {
    // The sample of the current slot is scaled by the factor of the part that holds the current
    // granule.
    if (channel.quant && stereoMode != 2)
        in0[subband] = channel.samples[index] * channel.scaleFactor[partOf(granule)];
}

bool LayerIISubband::writeSamples(int stereoMode, SynthesisFilter* filter0, SynthesisFilter*) {
    writeSlot(stereoMode, sampleIndex, filter0->input, nullptr);
    // True after the third slot, when the next readSamples is due.
    return ++sampleIndex == 3;
}

// --- two channels

template <class Bits>
void LayerIIStereoSubband::readAllocationFrom(Bits& stream, const FrameHeader& header, Crc16* crc) {
    table = layerIIAllocationTable(header);
    const std::uint32_t nbal = layerIIAllocationBits(table, subband);
    // Channel 0's allocation comes first, then channel 1's, both nbal bits wide.
    for (LayerIIChannel& c : channel) {
        c.allocation = stream.getBits(nbal);
        if (crc) crc16Update(*crc, c.allocation, nbal);
    }
}

void LayerIIStereoSubband::readAllocation(MpegStream& stream, const FrameHeader& header,
                                          Crc16* crc) {
    readAllocationFrom(stream, header, crc);
}

template <class Bits> void LayerIIStereoSubband::readScfsiFrom(Bits& stream, Crc16* crc) {
    for (LayerIIChannel& c : channel) {
        if (c.allocation) {
            c.scfsi = stream.getBits(2);
            if (crc) crc16Update(*crc, c.scfsi, 2);
        }
    }
}

void LayerIIStereoSubband::readScfsi(MpegStream& stream, Crc16* crc) {
    readScfsiFrom(stream, crc);
}

template <class Bits>
void LayerIIStereoSubband::readScaleFactorsFrom(Bits& stream, const FrameHeader&) {
    for (LayerIIChannel& c : channel) {
        if (c.allocation) {
            c.readScaleFactors(stream);
            c.quant = layerIIClass(table, subband, c.allocation);
        }
    }
}

void LayerIIStereoSubband::readScaleFactors(MpegStream& stream, const FrameHeader& header) {
    readScaleFactorsFrom(stream, header);
}

bool LayerIIStereoSubband::readSamples(MpegStream& stream) {
    for (LayerIIChannel& c : channel)
        if (c.quant) c.readTriple(stream);
    sampleIndex = 0;
    return ++granule == 12;
}

[[gnu::always_inline]] inline void
LayerIIStereoSubband::writeSlot(int stereoMode, std::uint32_t index, float* in0, float* in1) {
    const std::uint32_t part = partOf(granule);
    const LayerIIChannel& c0 = channel[0];
    const LayerIIChannel& c1 = channel[1];
    // Both scaled values are computed even for a channel with no class; routeStereo gets the
    // presence flags alongside them.
    routeStereo(stereoMode, subband, c0.quant != nullptr, c0.samples[index] * c0.scaleFactor[part],
                c1.quant != nullptr, c1.samples[index] * c1.scaleFactor[part], in0, in1);
}

bool LayerIIStereoSubband::writeSamples(int stereoMode, SynthesisFilter* filter0,
                                        SynthesisFilter* filter1) {
    writeSlot(stereoMode, sampleIndex, filter0->input, inputOf(filter1));
    return ++sampleIndex == 3;
}

// --- joint stereo above the bound

template <class Bits>
void LayerIIIntensitySubband::readAllocationFrom(Bits& stream, const FrameHeader& header,
                                                 Crc16* crc) {
    table = layerIIAllocationTable(header);
    const std::uint32_t nbal = layerIIAllocationBits(table, subband);
    channel[0].allocation = stream.getBits(nbal);
    // One allocation serves both channels above the bound, so only one field is read and only it
    // enters the CRC.
    channel[1].allocation = channel[0].allocation;
    if (crc) crc16Update(*crc, channel[0].allocation, nbal);
}

void LayerIIIntensitySubband::readAllocation(MpegStream& stream, const FrameHeader& header,
                                             Crc16* crc) {
    readAllocationFrom(stream, header, crc);
}

template <class Bits> void LayerIIIntensitySubband::readScfsiFrom(Bits& stream, Crc16* crc) {
    // Unlike the allocation, scfsi is read per channel, channel 0 first, whenever the shared
    // allocation is nonzero.
    if (channel[0].allocation) {
        for (LayerIIChannel& c : channel) {
            c.scfsi = stream.getBits(2);
            if (crc) crc16Update(*crc, c.scfsi, 2);
        }
    }
}

void LayerIIIntensitySubband::readScfsi(MpegStream& stream, Crc16* crc) {
    readScfsiFrom(stream, crc);
}

template <class Bits>
void LayerIIIntensitySubband::readScaleFactorsFrom(Bits& stream, const FrameHeader&) {
    if (channel[0].allocation) {
        channel[0].readScaleFactors(stream);
        channel[1].readScaleFactors(stream);
        // Only channel 0 ever gets a class in this subband kind, so code reading and routing all
        // go through it.
        channel[0].quant = layerIIClass(table, subband, channel[0].allocation);
    }
}

void LayerIIIntensitySubband::readScaleFactors(MpegStream& stream, const FrameHeader& header) {
    readScaleFactorsFrom(stream, header);
}

bool LayerIIIntensitySubband::readSamples(MpegStream& stream) {
    // One triple per granule serves both channels.
    if (channel[0].quant) channel[0].readTriple(stream);
    sampleIndex = 0;
    return ++granule == 12;
}

[[gnu::always_inline]] inline void
LayerIIIntensitySubband::writeSlot(int stereoMode, std::uint32_t index, float* in0, float* in1) {
    if (channel[0].quant) {
        const std::uint32_t part = partOf(granule);
        const float v = channel[0].samples[index];
        // The one sample is scaled twice, once with each channel's factor for the part, giving the
        // two outputs.
        routeStereo(stereoMode, subband, true, v * channel[0].scaleFactor[part], true,
                    v * channel[1].scaleFactor[part], in0, in1);
    }
}

bool LayerIIIntensitySubband::writeSamples(int stereoMode, SynthesisFilter* filter0,
                                           SynthesisFilter* filter1) {
    writeSlot(stereoMode, sampleIndex, filter0->input, inputOf(filter1));
    return ++sampleIndex == 3;
}

namespace {

// One coded channel of one subband, as the sample loop reads it: its class, and where its
// scaled samples go (a row of a filter's block, or nowhere when the output leaves it out).
// A joint subband's one set of samples goes to two rows, each with its channel's factors.
struct SampleRoute {
    const QuantClass* quant;
    // Null when channelRow or jointRoute gives no row; scaleInto is then skipped for this route.
    float* row;
    // The three per-part scale factors of the channel, indexed by granule / 4.
    const float* factors;
    // Set only for a joint subband's route, with secondFactors; null otherwise.
    float* secondRow;
    const float* secondFactors;
};

// 12 granules of three samples per coded channel.
constexpr int FRAME_SLOTS = 36;

// The 36 samples of one coded channel from its codes (one per granule when grouped, else one
// per sample), scaled by the factor of each part of 12 and stored in `row`. Four samples of
// an ungrouped class at a time: every lane rounds as the scalar expression would.
void scaleInto(const QuantClass& q, const std::uint32_t* codes, const float* factors,
               float* row) {
    if (q.grouping) {
        // Grouped codes fill codes[0..11], one per granule; each expands into three consecutive
        // slots of the row.
        for (int g = 0; g < 12; ++g) {
            const float f = factors[g >> 2];
            // Only a corrupt frame holds a code past the table; it is silence.
            const std::uint32_t code = codes[g] < q.groupCodes ? codes[g] : q.groupCodes;
            const float* t = q.grouping + 3 * code;
            row[3 * g] = t[0] * f;
            row[3 * g + 1] = t[1] * f;
            row[3 * g + 2] = t[2] * f;
        }
        return;
    }
    const __m128 step = _mm_set1_ps(q.step), one = _mm_set1_ps(1.0f), d = _mm_set1_ps(q.d),
                 c = _mm_set1_ps(q.c);
    // Nine steps of four slots; 12 is a multiple of 4, so no vector straddles two parts: j = 0, 4,
    // 8 use factor 0, j = 12..20 factor 1, j = 24..32 factor 2.
    for (int j = 0; j < FRAME_SLOTS; j += 4) {
        const __m128 code = _mm_cvtepi32_ps(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + j)));
        const __m128 v = _mm_sub_ps(_mm_mul_ps(code, step), one);
        const __m128 sample = _mm_mul_ps(_mm_add_ps(v, d), c);
        _mm_storeu_ps(row + j, _mm_mul_ps(sample, _mm_set1_ps(factors[j / 12])));
    }
}

// The codes of a frame in stream order, into one row of 36 per coded channel: the bit reading
// is the only serial part of the frame. Compiled twice: for any x86-64, and with BMI2, whose
// shifts by a register are single instructions.
[[gnu::always_inline]] inline void readCodesIn(MpegStream& stream, int n,
                                               const std::uint32_t* lengths, const bool* grouped,
                                               std::uint32_t (*codes)[FRAME_SLOTS]) {
    SampleBits bits(stream);
    // Granule-major, then route order, matching how the per-subband readSamples calls interleave
    // subbands and channels within each granule.
    for (int granule = 0; granule < 12; ++granule) {
        for (int i = 0; i < n; ++i) {
            const std::uint32_t length = lengths[i];
            if (grouped[i]) {
                // A grouped route stores one code per granule at index granule, so slots 12..35 of
                // its row stay unused.
                codes[i][granule] = bits.getBitsNonZero(length);
            } else {
                std::uint32_t* c = codes[i] + 3 * granule;
                c[0] = bits.getBitsNonZero(length);
                c[1] = bits.getBitsNonZero(length);
                c[2] = bits.getBitsNonZero(length);
            }
        }
    }
    // Closes the reader once the last code of the frame has been read.
    bits.finish();
}

void readCodes(MpegStream& stream, int n, const std::uint32_t* lengths, const bool* grouped,
               std::uint32_t (*codes)[FRAME_SLOTS]) {
    readCodesIn(stream, n, lengths, grouped, codes);
}

// Same body built for BMI2; decodeLayerIISamples picks it at run time through useBmi2.
__attribute__((target("bmi2"))) void readCodesBmi2(MpegStream& stream, int n,
                                                   const std::uint32_t* lengths,
                                                   const bool* grouped,
                                                   std::uint32_t (*codes)[FRAME_SLOTS]) {
    readCodesIn(stream, n, lengths, grouped, codes);
}

} // namespace

void decodeLayerIISamples(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                          bool singleChannel, MpegStream& stream, int stereoMode,
                          SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output) {
    // routes and codes hold two entries per subband, so 32 subbands fill all 64.
    if (count > 32) count = 32;
    // bound never exceeds count; a single channel takes the first branch below for every subband.
    if (bound > count || singleChannel) bound = count;
    FrameBlocks<FRAME_SLOTS> frame(stereoMode == 3 && !singleChannel, right != nullptr);

    // One route per coded channel and subband; a joint subband takes only one, so 64 is the most.
    SampleRoute routes[64];
    bool grouped[64];
    int n = 0;
    // Records a route and its grouped flag and marks its rows; callers pass only channels with a
    // class, since it reads c.quant->grouping.
    const auto add = [&](const LayerIIChannel& c, float* row, const float* factors,
                         float* secondRow = nullptr, const float* secondFactors = nullptr) {
        routes[n] = {c.quant, row, factors, secondRow, secondFactors};
        grouped[n] = c.quant->grouping != nullptr;
        ++n;
        frame.markWritten(row);
        frame.markWritten(secondRow);
    };
    // Routes are added in subband order, channel 0 before channel 1, the order their codes take in
    // each granule of the stream.
    for (std::uint32_t sb = 0; sb < count; ++sb) {
        float* const row0 = frame.row(0, sb);
        float* const row1 = frame.row(1, sb);
        if (singleChannel) {
            const LayerIIChannel& c = static_cast<LayerIISubband*>(subbands[sb])->channelData();
            if (c.quant) add(c, channelRow(stereoMode, 0, row0, row1), c.scaleFactor);
        } else if (sb < bound) {
            const auto* s = static_cast<LayerIIStereoSubband*>(subbands[sb]);
            for (int ch = 0; ch < 2; ++ch) {
                const LayerIIChannel& c = s->channelData(ch);
                if (c.quant) add(c, channelRow(stereoMode, ch, row0, row1), c.scaleFactor);
            }
        } else {
            const auto* s = static_cast<LayerIIIntensitySubband*>(subbands[sb]);
            const LayerIIChannel& c0 = s->channelData(0);
            // A joint subband follows channel 0's class; with none there are no codes to read and
            // no route.
            if (!c0.quant) continue;
            const JointRoute j = jointRoute(stereoMode, row0, row1);
            // The first row takes the factors of the channel jointRoute picks; the second row,
            // when present, takes channel 1's factors.
            add(c0, j.row, s->channelData(j.channel).scaleFactor, j.secondRow,
                s->channelData(1).scaleFactor);
        }
    }

    // Called after every row a route will fill has been marked.
    frame.clearUnwritten();

    // First the codes, in stream order: the bit reading is the only serial part.
    std::uint32_t codes[64][FRAME_SLOTS];
    // Each route's code width; a grouped width covers three samples.
    std::uint32_t lengths[64];
    for (int i = 0; i < n; ++i)
        lengths[i] = routes[i].quant->bits;
    if (useBmi2())
        readCodesBmi2(stream, n, lengths, grouped, codes);
    else
        readCodes(stream, n, lengths, grouped, codes);
    // Scaling runs after all codes are read, free of the stream; a joint route expands the same
    // codes into both of its rows.
    for (int i = 0; i < n; ++i) {
        const SampleRoute& r = routes[i];
        if (r.row) scaleInto(*r.quant, codes[i], r.factors, r.row);
        if (r.secondRow) scaleInto(*r.quant, codes[i], r.secondFactors, r.secondRow);
    }

    // The blocks reach the filters and the output only after every route is scaled.
    frame.deliver(left, right, output);
}

void readLayerIIFields(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                       bool singleChannel, SubbandFields fields, MpegStream& stream,
                       const FrameHeader& header, Crc16* crc) {
    // Forwards with the three Layer II subband kinds: single channel, stereo below the bound, and
    // joint above it.
    readSubbandFields<LayerIISubband, LayerIIStereoSubband, LayerIIIntensitySubband>(
        subbands, count, bound, singleChannel, fields, stream, header, crc);
}
