#include "decoder/layer12/LayerIIDecoder.h"

#include "decoder/DecoderTables.h"
#include "decoder/synthesis/CpuFeatures.h"

#include <immintrin.h>

namespace tarvik {

namespace {

constexpr int CLASS_COUNT = sizeof(QUANT_CLASSES) / sizeof(QUANT_CLASSES[0]);

// The samples of a grouped class's codes: triple `code` holds its three samples, the first
// the least significant base-N digit. One more triple of zeros: where a corrupt frame's code
// has no entry; and one zero behind it, as a triple is loaded with the value that follows it.
template <std::uint32_t N> struct Grouping {
    float samples[3 * N * N * N + 4] = {};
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

// The 36 codes of one coded channel whose first code lies at `at`, its granules granuleBits
// apart; the three codes of an ungrouped granule (at most 48 bits) come from one peek.
void readCodes(const SampleBits& bits, std::uint32_t at, std::uint32_t granuleBits,
               std::uint32_t length, bool grouped, std::uint32_t* c) {
    if (grouped) {
        for (int granule = 0; granule < 12; ++granule, at += granuleBits)
            c[granule] = static_cast<std::uint32_t>(bits.peek(at) >> (64 - length));
        return;
    }
    const std::uint32_t mask = (std::uint32_t{1} << length) - 1;
    for (int granule = 0; granule < 12; ++granule, at += granuleBits, c += 3) {
        const std::uint64_t v = bits.peek(at) >> (64 - 3 * length);
        c[0] = static_cast<std::uint32_t>(v >> 2 * length);
        c[1] = static_cast<std::uint32_t>(v >> length) & mask;
        c[2] = static_cast<std::uint32_t>(v) & mask;
    }
}

// The AVX2 kernels take a coded channel from its bits to its scaled samples one part (four
// granules, one scale factor) at a time, without a row of codes in between.

// The 64 bits SampleBits::peek gives at each of four positions, by gathers over the same words
// with the same limits.
__attribute__((target("avx2"))) inline __m256i peek4(const std::uint32_t* words, __m128i position) {
    const __m128i word =
        _mm_min_epu32(_mm_srli_epi32(position, 5), _mm_set1_epi32(int{FRAME_BUFFER_WORDS}));
    const __m128i third = _mm_min_epu32(_mm_add_epi32(word, _mm_set1_epi32(2)),
                                        _mm_set1_epi32(int{FRAME_BUFFER_WORDS + 1}));
    const __m256i shift = _mm256_cvtepu32_epi64(_mm_and_si128(position, _mm_set1_epi32(31)));
    // The first word of a pair is its low half here: swapped to the front.
    const __m256i pair = _mm256_shuffle_epi32(
        _mm256_i32gather_epi64(reinterpret_cast<const long long*>(words), word, 4), 0xB1);
    const __m256i rest =
        _mm256_cvtepu32_epi64(_mm_i32gather_epi32(reinterpret_cast<const int*>(words), third, 4));
    return _mm256_or_si256(_mm256_sllv_epi64(pair, shift),
                           _mm256_srli_epi64(_mm256_sllv_epi64(rest, shift), 32));
}

// The positions of the first four granules' codes, and the step to the next part.
__attribute__((target("avx2"))) inline __m128i firstPart(std::uint32_t at,
                                                         std::uint32_t granuleBits) {
    return _mm_add_epi32(
        _mm_set1_epi32(static_cast<int>(at)),
        _mm_mullo_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(static_cast<int>(granuleBits))));
}

// An ungrouped channel: a part's twelve codes split in stream order into three vectors of four,
// the samples then computed with the operations of scaleInto, lane by lane.
__attribute__((target("avx2"))) void scaleUngroupedAvx2(const std::uint32_t* words,
                                                        std::uint32_t at, std::uint32_t granuleBits,
                                                        const QuantClass& q, const float* factors,
                                                        float* row, const float* secondFactors,
                                                        float* secondRow) {
    const auto length = static_cast<long long>(q.bits);
    __m128i position = firstPart(at, granuleBits);
    const __m128i nextPart = _mm_set1_epi32(static_cast<int>(4 * granuleBits));
    const __m256i granuleShift = _mm256_set1_epi64x(64 - 3 * length);
    // Code k of granule g is element 3g + k of the part; element e of vector m is code
    // (4m + e) % 3 of its granule, (2 - k) * length bits above the granule's last bit.
    const __m256i codeShift[3] = {_mm256_setr_epi64x(2 * length, length, 0, 2 * length),
                                  _mm256_setr_epi64x(length, 0, 2 * length, length),
                                  _mm256_setr_epi64x(0, 2 * length, length, 0)};
    const __m256i mask = _mm256_set1_epi64x((1LL << length) - 1);
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128 step = _mm_set1_ps(q.step), one = _mm_set1_ps(1.0f), d = _mm_set1_ps(q.d),
                 c = _mm_set1_ps(q.c);
    for (int part = 0; part < 3; ++part) {
        const __m256i granule = _mm256_srlv_epi64(peek4(words, position), granuleShift);
        const __m256i spread[3] = {_mm256_permute4x64_epi64(granule, _MM_SHUFFLE(1, 0, 0, 0)),
                                   _mm256_permute4x64_epi64(granule, _MM_SHUFFLE(2, 2, 1, 1)),
                                   _mm256_permute4x64_epi64(granule, _MM_SHUFFLE(3, 3, 3, 2))};
        const __m128 f = _mm_set1_ps(factors[part]);
#pragma GCC unroll 3
        for (int m = 0; m < 3; ++m) {
            const __m256i codes =
                _mm256_and_si256(_mm256_srlv_epi64(spread[m], codeShift[m]), mask);
            const __m128 code = _mm_cvtepi32_ps(
                _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(codes, lowHalves)));
            const __m128 v = _mm_sub_ps(_mm_mul_ps(code, step), one);
            const __m128 sample = _mm_mul_ps(_mm_add_ps(v, d), c);
            _mm_storeu_ps(row + 12 * part + 4 * m, _mm_mul_ps(sample, f));
            if (secondRow)
                _mm_storeu_ps(secondRow + 12 * part + 4 * m,
                              _mm_mul_ps(sample, _mm_set1_ps(secondFactors[part])));
        }
        position = _mm_add_epi32(position, nextPart);
    }
}

// A grouped channel: a part's four codes, each the index of a triple of samples in the class's
// table (a code past it, only in a corrupt frame, to the triple of zeros behind it); the four
// triples loaded whole (each with the value behind it), put in stream order by shuffles and
// scaled as scaleInto scales them.
__attribute__((target("avx2"))) void scaleGroupedAvx2(const std::uint32_t* words, std::uint32_t at,
                                                      std::uint32_t granuleBits,
                                                      const QuantClass& q, const float* factors,
                                                      float* row, const float* secondFactors,
                                                      float* secondRow) {
    __m128i position = firstPart(at, granuleBits);
    const __m128i nextPart = _mm_set1_epi32(static_cast<int>(4 * granuleBits));
    const __m256i codeShift = _mm256_set1_epi64x(64 - static_cast<long long>(q.bits));
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i last = _mm_set1_epi32(static_cast<int>(q.groupCodes));
    for (int part = 0; part < 3; ++part) {
        const __m256i codes = _mm256_srlv_epi64(peek4(words, position), codeShift);
        __m128i first = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(codes, lowHalves));
        first = _mm_min_epu32(first, last);
        first = _mm_add_epi32(first, _mm_add_epi32(first, first));
        alignas(16) std::uint32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), first);
        const __m128 a = _mm_loadu_ps(q.grouping + index[0]);
        const __m128 b = _mm_loadu_ps(q.grouping + index[1]);
        const __m128 c = _mm_loadu_ps(q.grouping + index[2]);
        const __m128 d = _mm_loadu_ps(q.grouping + index[3]);
        // a0 a1 a2 b0 | b1 b2 c0 c1 | c2 d0 d1 d2
        const __m128 t[3] = {_mm_insert_ps(a, b, 0x30),
                             _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 2, 1)),
                             _mm_shuffle_ps(_mm_shuffle_ps(c, d, _MM_SHUFFLE(0, 0, 2, 2)), d,
                                            _MM_SHUFFLE(2, 1, 2, 0))};
        const __m128 f = _mm_set1_ps(factors[part]);
#pragma GCC unroll 3
        for (int m = 0; m < 3; ++m) {
            _mm_storeu_ps(row + 12 * part + 4 * m, _mm_mul_ps(t[m], f));
            if (secondRow)
                _mm_storeu_ps(secondRow + 12 * part + 4 * m,
                              _mm_mul_ps(t[m], _mm_set1_ps(secondFactors[part])));
        }
        position = _mm_add_epi32(position, nextPart);
    }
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

    // Every granule holds the codes of the same channels: where each channel's codes lie is
    // known before the first is read, so the channels are read one at a time, and a channel the
    // output leaves out not at all.
    SampleBits bits(body);
    std::uint32_t at[64];
    std::uint32_t granuleBits = 0;
    for (int i = 0; i < n; ++i) {
        at[i] = bits.tell() + granuleBits;
        granuleBits += grouped[i] ? routes[i].quant->bits : 3 * routes[i].quant->bits;
    }
    const bool avx2 = vectorLevel() >= VectorLevel::Avx2;
    for (int i = 0; i < n; ++i) {
        const SampleRoute& r = routes[i];
        if (!r.row) continue; // a second row comes only with a first
        if (avx2) {
            (grouped[i] ? scaleGroupedAvx2 : scaleUngroupedAvx2)(body.words, at[i], granuleBits,
                                                                 *r.quant, r.factors, r.row,
                                                                 r.secondFactors, r.secondRow);
            continue;
        }
        std::uint32_t codes[FRAME_SLOTS];
        readCodes(bits, at[i], granuleBits, r.quant->bits, grouped[i], codes);
        scaleInto(*r.quant, codes, r.factors, r.row);
        if (r.secondRow) scaleInto(*r.quant, codes, r.secondFactors, r.secondRow);
    }
    bits.skip(12 * granuleBits);
    bits.finish();

    frame.deliver(left, right, output, singleChannel);
}

} // namespace tarvik
