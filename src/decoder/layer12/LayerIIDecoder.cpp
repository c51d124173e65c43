#include "decoder/layer12/LayerIIDecoder.h"

#include "decoder/DecoderTables.h"
#include "decoder/synthesis/CpuFeatures.h"

#include <cmath>
#include <emmintrin.h>
#include <vector>

namespace tarvik {

namespace {

constexpr int CLASS_COUNT = sizeof(QUANT_CLASSES) / sizeof(QUANT_CLASSES[0]);

// The samples of a grouped class's codes: triple `code` holds its three samples, the first
// the least significant base-N digit. One more triple of zeros: where a corrupt frame's code
// has no entry.
template <std::uint32_t N> struct Grouping {
    float samples[3 * N * N * N + 3] = {};
    constexpr Grouping() {
        for (std::uint32_t code = 0; code < N * N * N; ++code) {
            std::uint32_t rest = code;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t digit = rest % N;
                rest /= N;
                samples[3 * code + k] = static_cast<float>((2.0 * digit - (N - 1.0)) / N);
            }
        }
    }
};
constexpr Grouping<3> GROUPING_3;
constexpr Grouping<5> GROUPING_5;
constexpr Grouping<9> GROUPING_9;

// Compile-time data, so that neither a start-up nor the lookups of every frame pay for them.
struct LayerIITables {
    QuantClass classes[CLASS_COUNT];
    constexpr LayerIITables() {
        for (int i = 0; i < CLASS_COUNT; ++i) {
            const QuantClassRow& row = QUANT_CLASSES[i];
            QuantClass& q = classes[i];
            q.steps = row.steps;
            q.bits = row.grouped ? row.codewordBits : row.sampleBits;
            q.step = static_cast<float>(1.0 / static_cast<double>(1u << (q.bits - 1)));
            q.c = static_cast<float>(double(row.cNum) / row.cDen);
            q.d = static_cast<float>(double(row.dNum) / row.dDen);
            if (row.grouped) {
                q.grouping = row.steps == 3   ? GROUPING_3.samples
                             : row.steps == 5 ? GROUPING_5.samples
                             : row.steps == 9 ? GROUPING_9.samples
                                              : throw "a grouped class of 3, 5 or 9 steps";
                q.groupCodes = row.steps * row.steps * row.steps;
            }
        }
    }
};

constexpr LayerIITables LAYER_II_TABLES;
constexpr const QuantClass* classes = LAYER_II_TABLES.classes;

} // namespace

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
    return ALLOC_TABLE[table][sb].nbal;
}

const QuantClass* layerIIClass(int table, std::uint32_t sb, std::uint32_t alloc) {
    if (alloc == 0) return nullptr;
    const int k = ALLOC_TABLE[table][sb].classOf[alloc];
    return k < 0 ? nullptr : &classes[k];
}

void readLayerIIAllocation(FrameBits& body, const FrameHeader& header, SubbandFields& f,
                           Crc16* crc) {
    f.allocationTable = layerIIAllocationTable(header);
    SampleBits bits(body);
    for (std::uint32_t sb = 0; sb < f.count; ++sb) {
        const std::uint32_t nbal = layerIIAllocationBits(f.allocationTable, sb);
        const int coded = f.allocatedChannels(sb);
        for (int ch = 0; ch < coded; ++ch) {
            f.allocation[ch][sb] = bits.getBits(nbal);
            if (crc) crc16Update(*crc, f.allocation[ch][sb], nbal);
        }
        if (coded < f.channels) f.allocation[1][sb] = f.allocation[0][sb];
    }
    for (std::uint32_t sb = 0; sb < f.count; ++sb)
        for (int ch = 0; ch < f.channels; ++ch)
            if (f.allocation[ch][sb]) {
                f.scfsi[ch][sb] = bits.getBits(2);
                if (crc) crc16Update(*crc, f.scfsi[ch][sb], 2);
            }
    bits.finish();
}

void readLayerIIScaleFactors(FrameBits& body, SubbandFields& f) {
    const float* table = scaleFactorTable();
    SampleBits bits(body);
    for (std::uint32_t sb = 0; sb < f.count; ++sb) {
        for (int ch = 0; ch < f.channels; ++ch) {
            if (!f.allocation[ch][sb]) continue;
            float* factor = f.scaleFactor[ch][sb];
            // The selection says which of the three parts share a scale factor.
            switch (f.scfsi[ch][sb]) {
            case 0:
                factor[0] = table[bits.getBits(6)];
                factor[1] = table[bits.getBits(6)];
                factor[2] = table[bits.getBits(6)];
                break;
            case 1:
                factor[0] = factor[1] = table[bits.getBits(6)];
                factor[2] = table[bits.getBits(6)];
                break;
            case 2:
                factor[0] = factor[1] = factor[2] = table[bits.getBits(6)];
                break;
            default:
                factor[0] = table[bits.getBits(6)];
                factor[1] = factor[2] = table[bits.getBits(6)];
                break;
            }
        }
    }
    bits.finish();
}

namespace {

// One coded channel of one subband, as the sample loop reads it: its class, and where its
// scaled samples go (a row of a filter's block, or nowhere when the output leaves it out).
// A joint subband's one set of samples goes to two rows, each with its channel's factors.
struct SampleRoute {
    const QuantClass* quant;
    float* row;
    const float* factors;
    float* secondRow;
    const float* secondFactors;
};

constexpr int FRAME_SLOTS = 36;

// The 36 samples of one coded channel from its codes (one per granule when grouped, else one
// per sample), scaled by the factor of each part of 12 and stored in `row`. Four samples of
// an ungrouped class at a time: every lane rounds as the scalar expression would.
void scaleInto(const QuantClass& q, const std::uint32_t* codes, const float* factors, float* row) {
    if (q.grouping) {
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
    for (int j = 0; j < FRAME_SLOTS; j += 4) {
        const __m128 code =
            _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + j)));
        const __m128 v = _mm_sub_ps(_mm_mul_ps(code, step), one);
        const __m128 sample = _mm_mul_ps(_mm_add_ps(v, d), c);
        _mm_storeu_ps(row + j, _mm_mul_ps(sample, _mm_set1_ps(factors[j / 12])));
    }
}

// The codes of a frame in stream order, into one row of 36 per coded channel: the bit reading
// is the only serial part of the frame. Compiled twice: for any x86-64, and with BMI2, whose
// shifts by a register are single instructions.
[[gnu::always_inline]] inline void readCodesIn(FrameBits& body, int n, const std::uint32_t* lengths,
                                               const bool* grouped,
                                               std::uint32_t (*codes)[FRAME_SLOTS]) {
    SampleBits bits(body);
    for (int granule = 0; granule < 12; ++granule) {
        for (int i = 0; i < n; ++i) {
            const std::uint32_t length = lengths[i];
            if (grouped[i]) {
                codes[i][granule] = bits.getBitsNonZero(length);
            } else {
                std::uint32_t* c = codes[i] + 3 * granule;
                c[0] = bits.getBitsNonZero(length);
                c[1] = bits.getBitsNonZero(length);
                c[2] = bits.getBitsNonZero(length);
            }
        }
    }
    bits.finish();
}

void readCodes(FrameBits& body, int n, const std::uint32_t* lengths, const bool* grouped,
               std::uint32_t (*codes)[FRAME_SLOTS]) {
    readCodesIn(body, n, lengths, grouped, codes);
}

__attribute__((target("bmi2"))) void readCodesBmi2(FrameBits& body, int n,
                                                   const std::uint32_t* lengths,
                                                   const bool* grouped,
                                                   std::uint32_t (*codes)[FRAME_SLOTS]) {
    readCodesIn(body, n, lengths, grouped, codes);
}

} // namespace

void decodeLayerIISamples(const SubbandFields& f, FrameBits& body, int stereoMode,
                          SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output) {
    const bool singleChannel = f.channels == 1;
    FrameBlocks<FRAME_SLOTS> frame(stereoMode == 3 && !singleChannel,
                                   right != nullptr && !singleChannel);

    SampleRoute routes[64];
    bool grouped[64];
    int n = 0;
    const auto quantOf = [&](int ch, std::uint32_t sb) {
        return layerIIClass(f.allocationTable, sb, f.allocation[ch][sb]);
    };
    routeChannels(
        f, stereoMode, frame, [&](int ch, std::uint32_t sb) { return quantOf(ch, sb) != nullptr; },
        [&](int ch, std::uint32_t sb, float* row, int factorChannel, float* secondRow) {
            const QuantClass* q = quantOf(ch, sb);
            routes[n] = {q, row, f.scaleFactor[factorChannel][sb], secondRow,
                         secondRow ? f.scaleFactor[1][sb] : nullptr};
            grouped[n] = q->grouping != nullptr;
            ++n;
            frame.markWritten(row);
            frame.markWritten(secondRow);
        });

    frame.clearUnwritten();

    // First the codes, in stream order: the bit reading is the only serial part.
    std::uint32_t codes[64][FRAME_SLOTS];
    std::uint32_t lengths[64];
    for (int i = 0; i < n; ++i)
        lengths[i] = routes[i].quant->bits;
    if (useBmi2())
        readCodesBmi2(body, n, lengths, grouped, codes);
    else
        readCodes(body, n, lengths, grouped, codes);
    for (int i = 0; i < n; ++i) {
        const SampleRoute& r = routes[i];
        if (r.row) scaleInto(*r.quant, codes[i], r.factors, r.row);
        if (r.secondRow) scaleInto(*r.quant, codes[i], r.secondFactors, r.secondRow);
    }

    frame.deliver(left, right, output, singleChannel);
}

} // namespace tarvik
