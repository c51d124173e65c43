// Microbenchmarks of the decoder's inner loops, on realistic inputs:
//   build with -DTARVIK_BENCH=ON, run build*/bench/tarvik_bench.
#include "decoder/DecoderTables.h"
#include "decoder/PcmSinks.h"
#include "decoder/StreamDecoder.h"
#include "decoder/layer12/LayerIIDecoder.h"
#include "decoder/layer3/BitReservoir.h"
#include "decoder/layer3/Huffman.h"
#include "decoder/layer3/HuffmanTablesData.h"
#include "decoder/layer3/Imdct.h"
#include "decoder/layer3/LayerIIIHybrid.h"
#include "decoder/layer3/Requantise.h"
#include "decoder/layer3/ScaleFactorBands.h"
#include "decoder/synthesis/SynthesisFilter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

// Subband samples as music has them: large in the low subbands, falling off above.
void fillSubbands(std::mt19937& rng, float* out, int count, int stride) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int sb = 0; sb < 32; ++sb)
        for (int t = 0; t < count; ++t)
            out[sb * stride + t] = sb < 27 ? n(rng) * 0.3f / (1.0f + sb) : 0.0f;
}

void BM_SynthesisRun(benchmark::State& state) {
    std::mt19937 rng(1);
    std::vector<float> slots(32 * 64);
    fillSubbands(rng, slots.data(), 64, 64);
    SynthesisFilter filter(0, 32768.0f);
    DiscardSink sink;
    // Slot-major: each slot's 32 subbands side by side, a block of one slot.
    std::vector<float> bySlot(32 * 64);
    for (int t = 0; t < 64; ++t)
        for (int sb = 0; sb < 32; ++sb)
            bySlot[t * 32 + sb] = slots[sb * 64 + t];
    int t = 0;
    for (auto _ : state) {
        filter.runSlots(bySlot.data() + 32 * t, 1, 1, sink);
        t = (t + 1) & 63;
    }
    benchmark::DoNotOptimize(sink.count);
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_SynthesisRun);

// A Layer III granule of one channel (18 slots) through runSlots, as the decoder hands it over.
void BM_SynthesisGranuleBatched(benchmark::State& state) {
    std::mt19937 rng(2);
    float block[32][18];
    fillSubbands(rng, &block[0][0], 18, 18);
    SynthesisFilter filter(0, 32768.0f);
    DiscardSink sink;
    for (auto _ : state)
        filter.runSlots(&block[0][0], 18, 18, sink);
    benchmark::DoNotOptimize(sink.count);
    state.SetItemsProcessed(state.iterations() * 18 * 32);
}
BENCHMARK(BM_SynthesisGranuleBatched);

// A Layer III granule of both channels through runSlotsPair: against twice the time above.
void BM_SynthesisGranulePair(benchmark::State& state) {
    std::mt19937 rng(2);
    float left[32][18], right[32][18];
    fillSubbands(rng, &left[0][0], 18, 18);
    fillSubbands(rng, &right[0][0], 18, 18);
    SynthesisFilter l(0, 32768.0f), r(1, 32768.0f);
    DiscardSink sink;
    for (auto _ : state)
        SynthesisFilter::runSlotsPair(l, r, &left[0][0], &right[0][0], 18, 18, sink);
    benchmark::DoNotOptimize(sink.count);
    state.SetItemsProcessed(state.iterations() * 2 * 18 * 32);
}
BENCHMARK(BM_SynthesisGranulePair);

// Spectrum lines with the usual fall-off: every subband busy up to the band limit.
void fillSpectrum(std::mt19937& rng, float* lines, int count) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int i = 0; i < count; ++i)
        lines[i] = i < 450 ? n(rng) * 1000.0f / (1.0f + i / 18) : 0.0f;
}

void BM_ImdctLongGranule(benchmark::State& state) {
    std::mt19937 rng(3);
    float spectrum[32][18];
    fillSpectrum(rng, &spectrum[0][0], 576);
    float work[32][18];
    float overlap[32][18] = {};
    GranuleInfo gi;
    for (auto _ : state) {
        std::memcpy(work, spectrum, sizeof work);
        hybridSynthesis(work, overlap, gi);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 576);
}
BENCHMARK(BM_ImdctLongGranule);

void BM_ImdctShortGranule(benchmark::State& state) {
    std::mt19937 rng(4);
    float spectrum[32][18];
    fillSpectrum(rng, &spectrum[0][0], 576);
    float work[32][18];
    float overlap[32][18] = {};
    GranuleInfo gi;
    gi.window_switching_flag = 1;
    gi.block_type = 2;
    for (auto _ : state) {
        std::memcpy(work, spectrum, sizeof work);
        hybridSynthesis(work, overlap, gi);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 576);
}
BENCHMARK(BM_ImdctShortGranule);

// Encodes values with the code words of a table, escapes and signs included, the way an
// encoder lays out a granule's big values and count1 quadruples.
struct Granule {
    BitReservoir reservoir;
    GranuleInfo gi;
    std::int32_t bits = 0;
};

Granule encodeGranule(std::mt19937& rng, std::uint32_t table, std::uint32_t pairs) {
    std::vector<int> out;
    const auto put = [&out](std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i)
            out.push_back((value >> i) & 1);
    };
    const HuffmanTableData& d = huffmanTableData[table];
    std::geometric_distribution<int> magnitude(0.35);
    std::bernoulli_distribution coin(0.5);
    for (std::uint32_t p = 0; p < pairs; ++p) {
        int v[2];
        for (int& x : v)
            x = std::min(magnitude(rng), 15 + ((1 << d.linbits) - 1));
        const int cx = std::min<int>(v[0], d.xlen - 1), cy = std::min<int>(v[1], d.ylen - 1);
        for (std::uint32_t i = 0; i < d.count; ++i) {
            const HuffmanCode& c = d.codes[i];
            if (c.x != cx || c.y != cy) continue;
            put(c.bits, c.length);
            for (int k = 0; k < 2; ++k) {
                const int coded = k == 0 ? cx : cy;
                if (d.linbits && coded == 15) put(v[k] - 15, d.linbits);
                if (coded) put(coin(rng), 1);
            }
            break;
        }
    }
    // count1 table A: 40 quadruples of mostly zeros and ones.
    const HuffmanTableData& q = huffmanTableData[32];
    std::bernoulli_distribution one(0.2);
    for (int i = 0; i < 40; ++i) {
        const int vwxy = (one(rng) << 3) | (one(rng) << 2) | (one(rng) << 1) | one(rng);
        for (std::uint32_t k = 0; k < q.count; ++k) {
            const HuffmanCode& c = q.codes[k];
            if (c.x != vwxy) continue;
            put(c.bits, c.length);
            for (int b = 3; b >= 0; --b)
                if ((vwxy >> b) & 1) put(coin(rng), 1);
            break;
        }
    }
    Granule g;
    for (std::size_t i = 0; i < out.size(); i += 8) {
        std::uint32_t byte = 0;
        for (std::size_t k = 0; k < 8; ++k)
            byte = (byte << 1) | (i + k < out.size() ? out[i + k] : 0);
        g.reservoir.putByte(byte);
    }
    g.bits = static_cast<std::int32_t>(out.size());
    g.gi.big_values = pairs;
    g.gi.part2_3_length = out.size();
    g.gi.table_select[0] = g.gi.table_select[1] = g.gi.table_select[2] = table;
    g.gi.region0_count = 7;
    g.gi.region1_count = 7;
    g.gi.global_gain = 160;
    return g;
}

void BM_HuffmanGranule(benchmark::State& state) {
    std::mt19937 rng(5);
    const auto table = static_cast<std::uint32_t>(state.range(0));
    constexpr int COUNT = 16;
    std::vector<Granule> granules;
    for (int i = 0; i < COUNT; ++i)
        granules.push_back(encodeGranule(rng, table, 200));
    std::int32_t is[576];
    int i = 0;
    for (auto _ : state) {
        Granule& g = granules[i];
        g.reservoir.totalBits = 0;
        benchmark::DoNotOptimize(
            decodeHuffman(g.reservoir, g.gi, scaleFactorBands[3], 0, g.bits, is));
        benchmark::ClobberMemory();
        i = (i + 1) % COUNT;
    }
    state.SetItemsProcessed(state.iterations() * 576);
}
// A small table, a 16 x 16 table without escapes, and escape tables with few and many bits.
BENCHMARK(BM_HuffmanGranule)->Arg(7)->Arg(15)->Arg(17)->Arg(24);

void BM_Requantise(benchmark::State& state) {
    // Several different granules in turn, so that the branch predictor cannot learn one.
    std::mt19937 rng(6);
    constexpr int COUNT = 16;
    std::vector<std::array<std::int32_t, 576>> is(COUNT);
    int nonZero[COUNT];
    GranuleInfo gi;
    for (int i = 0; i < COUNT; ++i) {
        Granule g = encodeGranule(rng, 24, 200);
        nonZero[i] = decodeHuffman(g.reservoir, g.gi, scaleFactorBands[3], 0, g.bits, is[i].data());
        gi = g.gi;
    }
    ScaleFactors sf;
    for (int b = 0; b < 22; ++b)
        sf.l[b] = b % 5;
    float xr[576];
    int i = 0;
    for (auto _ : state) {
        requantise(is[i].data(), xr, gi, sf, scaleFactorBands[3], nonZero[i]);
        benchmark::ClobberMemory();
        i = (i + 1) % COUNT;
    }
    state.SetItemsProcessed(state.iterations() * 576);
}
BENCHMARK(BM_Requantise);

// Short-block granules, as transients bring them: the interleave of the three windows back
// into line order, and the requantisation with a factor per band and window.
void BM_ReorderShortGranule(benchmark::State& state) {
    std::mt19937 rng(7);
    float lr[576];
    fillSpectrum(rng, lr, 576);
    float out[32][18];
    GranuleInfo gi;
    gi.window_switching_flag = 1;
    gi.block_type = 2;
    for (auto _ : state) {
        reorder(lr, out, gi, scaleFactorBands[3], 450);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 576);
}
BENCHMARK(BM_ReorderShortGranule);

void BM_RequantiseShortGranule(benchmark::State& state) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> value(-20, 20);
    std::int32_t is[576] = {};
    for (int i = 0; i < 450; ++i)
        is[i] = value(rng);
    GranuleInfo gi;
    gi.window_switching_flag = 1;
    gi.block_type = 2;
    gi.global_gain = 180;
    gi.subblock_gain[1] = 1;
    ScaleFactors sf;
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 12; ++b)
            sf.s[w][b] = (b + w) % 4;
    float xr[576];
    for (auto _ : state) {
        requantise(is, xr, gi, sf, scaleFactorBands[3], 450);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 576);
}
BENCHMARK(BM_RequantiseShortGranule);

// The samples of one Layer II stereo frame as a 384 kbit/s stream has them (30 subbands, every
// allocation code of each subband's table equally likely, so grouped and ungrouped classes
// mix), from the bits to the PCM of both channels: the reading and scaling of the codes, then
// the synthesis. The body is random: only the positions of the codes matter here.
void BM_LayerIISamples(benchmark::State& state) {
    std::mt19937 rng(17);
    SubbandFields f;
    f.count = f.bound = 30;
    f.channels = 2;
    f.allocationTable = ALLOC_B2B;
    const float* factor = scaleFactorTable();
    for (int ch = 0; ch < 2; ++ch)
        for (std::uint32_t sb = 0; sb < 30; ++sb) {
            const std::uint32_t nbal = layerIIAllocationBits(ALLOC_B2B, sb);
            f.allocation[ch][sb] = static_cast<std::uint32_t>(rng()) & ((1u << nbal) - 1);
            for (float& s : f.scaleFactor[ch][sb])
                s = factor[rng() % 63];
        }
    FrameBits body;
    for (std::uint32_t i = 0; i < FRAME_BUFFER_WORDS; ++i)
        body.words[i] = static_cast<std::uint32_t>(rng());
    SynthesisFilter left(0, 32768.0f), right(1, 32768.0f);
    DiscardSink sink;
    for (auto _ : state) {
        body.readWord = 0;
        body.bitsUsed = 0;
        decodeLayerIISamples(f, body, 0, &left, &right, sink);
    }
    benchmark::DoNotOptimize(sink.count);
    state.SetItemsProcessed(state.iterations() * 2 * 1152);
}
BENCHMARK(BM_LayerIISamples);

// Whole files through the stream decoder: the Layer II sample path (allocations, scale
// factors, grouped and ungrouped samples, synthesis) and, for comparison, Layer III.
void decodeWholeFile(benchmark::State& state, const char* name) {
    const std::string path = std::string(TARVIK_TEST_DATA) + "/" + name;
    std::uint64_t samples = 0;
    for (auto _ : state) {
        StreamDecoder decoder(path.c_str());
        if (!decoder.ok()) {
            state.SkipWithError("cannot open the test stream");
            return;
        }
        DiscardSink sink;
        decoder.start(sink, DecodeOptions{});
        while (decoder.decodeFrame()) {
        }
        samples += sink.count;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
}

void BM_LayerIIStream(benchmark::State& state) {
    decodeWholeFile(state, "l2-fl16.bit");
}
BENCHMARK(BM_LayerIIStream);

void BM_LayerIStream(benchmark::State& state) {
    decodeWholeFile(state, "l1-fl8.bit");
}
BENCHMARK(BM_LayerIStream);

void BM_LayerIIIStream(benchmark::State& state) {
    decodeWholeFile(state, "l3-sin1k0db.bit");
}
BENCHMARK(BM_LayerIIIStream);

// The search for a first frame through 16 MiB holding none: random bytes (0xFF bytes but no sync
// pattern), and 0xFF throughout (a sync pattern at every byte, none giving a frame length).
void BM_SyncSearchWithoutFrames(benchmark::State& state) {
    const bool allOnes = state.range(0) == 1;
    std::vector<unsigned char> bytes(16 << 20, 0xFF);
    if (!allOnes) {
        std::mt19937 rng(9);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rng());
        // No chance frame: every 0xFF is followed by a byte that cannot continue a sync.
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
            if (bytes[i] == 0xFF) bytes[i + 1] &= 0x7F;
    }
    const std::string path = (std::filesystem::temp_directory_path() /
                              (allOnes ? "tarvik-bench-ff.bin" : "tarvik-bench-random.bin"))
                                 .string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    for (auto _ : state) {
        StreamDecoder decoder(path.c_str());
        benchmark::DoNotOptimize(decoder.ok());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SyncSearchWithoutFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
