#include "decoder/layer3/BitReservoir.h"
#include "decoder/layer3/Huffman.h"
#include "decoder/layer3/Imdct.h"
#include "decoder/layer3/LayerIIIHybrid.h"
#include "decoder/layer3/LayerIIIScaleFactors.h"
#include "decoder/layer3/LayerIIIStereo.h"
#include "decoder/layer3/LayerIIITables.h"
#include "decoder/layer3/Requantise.h"
#include "decoder/layer3/ScaleFactorBands.h"
#include "decoder/layer3/SideInfo.h"
#include "decoder/synthesis/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

// Writes bit strings into a reservoir.
struct BitWriter {
    std::vector<int> bits;
    void put(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back(i < 32 ? (value >> i) & 1 : 0);
    }
    void put(const std::string& s) {
        for (char c : s)
            bits.push_back(c == '1');
    }
    void into(BitReservoir& r) const {
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            std::uint32_t byte = 0;
            for (std::size_t k = 0; k < 8; ++k)
                byte = (byte << 1) | (i + k < bits.size() ? bits[i + k] : 0);
            r.putByte(byte);
        }
    }
};

// Decodes one code of table `table` (0..33). Pair tables give x, y in out[0], out[1], escape
// bits and signs included; the count1 tables 32 and 33 give v, w, x, y in out[0..3]. The
// empty tables 0, 4 and 14 give zeros and read nothing.
void huffmanDecode(std::uint32_t table, BitReservoir& br, std::int32_t out[4]) {
    const HuffmanLookup& h = huffmanLookups()[table];
    if (!h.entries) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const std::uint64_t bits = br.peekWord();
    const std::uint32_t used =
        table >= 32 ? huffmanQuad(h, bits, out) : huffmanPair(h, bits, out[0], out[1]);
    br.skipBits(static_cast<std::int32_t>(used));
}

TEST(LayerIIITables, EntriesMatchTheTableFiles) {
    // A few entries checked by hand against scripts/tables (index orders included).
    EXPECT_EQ(scaleFactorBands[3][8], 36);        // 44.1 kHz long boundary 8
    EXPECT_EQ(scaleFactorBands[1][18], 332);      // 24 kHz long boundary 18
    EXPECT_EQ(scaleFactorBands[5][23 + 12], 180); // 32 kHz short boundary 12
    EXPECT_EQ(scaleFactorBands[2][23 + 11], 134); // 16 kHz short boundary 11
    EXPECT_EQ(pretab[17], 3);
    EXPECT_EQ(pretab[20], 2);
    EXPECT_EQ(slen1Table[4], 3);
    EXPECT_EQ(slen2Table[4], 0);
    EXPECT_EQ(nr_of_sfb[2][2][0], 15);
    EXPECT_EQ(nr_of_sfb[5][1][1], 12);
    EXPECT_DOUBLE_EQ(antialiasCi[7], -0.0037);
    EXPECT_EQ(huffmanTableData[23].linbits, 13u);
    EXPECT_EQ(huffmanTableData[23].codes, huffmanTableData[16].codes);
    EXPECT_EQ(huffmanTableData[14].count, 0u);
    // table 1: "1 1 3 000"; table 33: quadruple 0 is "1111".
    EXPECT_EQ(huffmanCodes1[3].length, 3);
    EXPECT_EQ(huffmanCodes1[3].bits, 0u);
    EXPECT_EQ(huffmanCodes33[0].length, 4);
    EXPECT_EQ(huffmanCodes33[0].bits, 0b1111u);
}

// Every code word of every table decodes to its own values and consumes exactly its length,
// sign bits and escape bits included.
TEST(LayerIIIHuffman, EveryCodeDecodesToItsValues) {
    for (std::uint32_t t = 1; t < 34; ++t) {
        const HuffmanTableData& d = huffmanTableData[t];
        for (std::uint32_t i = 0; i < d.count; ++i) {
            const HuffmanCode& c = d.codes[i];
            BitWriter w;
            w.put(c.bits, c.length);
            std::int32_t expect[4] = {};
            if (t >= 32) {
                for (int k = 0; k < 4; ++k) {
                    expect[k] = (c.x >> (3 - k)) & 1;
                    if (expect[k]) {
                        w.put(k & 1, 1); // alternate signs
                        expect[k] = (k & 1) ? -1 : 1;
                    }
                }
            } else {
                std::int32_t v[2] = {c.x, c.y};
                const std::uint32_t len[2] = {d.xlen, d.ylen};
                for (int k = 0; k < 2; ++k) {
                    if (d.linbits && std::uint32_t(v[k]) == len[k] - 1) {
                        const std::uint32_t esc = (1u << d.linbits) - 1; // largest escape
                        w.put(esc, static_cast<int>(d.linbits));
                        v[k] += static_cast<std::int32_t>(esc);
                    }
                    if (v[k]) {
                        w.put(1, 1);
                        v[k] = -v[k];
                    }
                    expect[k] = v[k];
                }
            }
            const std::int32_t written = static_cast<std::int32_t>(w.bits.size());
            w.put(0xABCD, 16); // whatever follows must stay unread
            BitReservoir r;
            w.into(r);
            std::int32_t out[4] = {};
            huffmanDecode(t, r, out);
            ASSERT_EQ(r.totalBits, written) << "table " << t << " code " << i;
            for (int k = 0; k < (t >= 32 ? 4 : 2); ++k)
                ASSERT_EQ(out[k], expect[k]) << "table " << t << " code " << i << " value " << k;
        }
    }
}

TEST(LayerIIIHuffman, EmptyTablesReadNothing) {
    for (std::uint32_t t : {0u, 4u, 14u}) {
        BitReservoir r;
        r.putByte(0xFF);
        std::int32_t out[4] = {9, 9, 9, 9};
        huffmanDecode(t, r, out);
        EXPECT_EQ(r.totalBits, 0);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
    }
}

GranuleInfo longGranule(std::uint32_t bigValues, std::uint32_t length) {
    GranuleInfo g;
    g.big_values = bigValues;
    g.part2_3_length = length;
    g.table_select[0] = g.table_select[1] = g.table_select[2] = 1;
    g.region0_count = 7;
    g.region1_count = 7;
    g.global_gain = 210;
    return g;
}

struct HuffmanCase {
    const char* what;
    std::uint32_t bigValues;
    std::uint32_t length; // part2_3_length
    std::int32_t limit;   // bits received
    std::int32_t endBits; // where the reader must stand
    int nonZero;          // values expected non-zero
};

// Main data of all ones: table 1 code "1" is (0, 0) and count1 table B code "1111" is the zero
// quadruple, so everything decodes to zeros while running past any end.
TEST(LayerIIIHuffman, DecodeHuffmanStopsExactlyAtTheGranuleEnd) {
    const std::int32_t* bands = scaleFactorBands[3];
    const HuffmanCase cases[] = {
        {"normal", 10, 200, 100000, 200, 0},
        {"big_values above 288 are bounded", 511, 4095, 100000, 4095, 0},
        {"length past the data received is cut there", 20, 4095, 300, 300, 0},
        {"big values alone run past a short end", 100, 30, 100000, 30, 0},
        {"no data at all", 0, 0, 100000, 0, 0},
    };
    for (const HuffmanCase& c : cases) {
        BitReservoir r;
        for (int i = 0; i < 4096; ++i)
            r.putByte(0xFF);
        std::int32_t is[576];
        for (auto& v : is)
            v = 77;
        GranuleInfo g = longGranule(c.bigValues, c.length);
        g.count1table_select = 1;
        decodeHuffman(r, g, bands, 0, c.limit, is);
        EXPECT_EQ(r.totalBits, c.endBits) << c.what;
        int nonZero = 0;
        for (std::int32_t v : is)
            nonZero += v != 0;
        EXPECT_EQ(nonZero, c.nonZero) << c.what;
    }
}

// A count1 quadruple that ends beyond the granule is undone: the reader goes back to the end
// and its four values are dropped.
TEST(LayerIIIHuffman, Count1OverrunIsUndone) {
    BitWriter w;
    // big_values 0; count1 table A: "0110" is v w x y = 0 1 0 0, followed by w's sign.
    w.put("0110");
    w.put("0"); // sign of w
    w.put("0110");
    w.put("1"); // second quadruple, w = -1
    BitReservoir r;
    w.into(r);
    std::int32_t is[576];
    GranuleInfo g = longGranule(0, 0);
    for (std::uint32_t end : {10u, 9u}) {
        BitReservoir rr = r;
        g.part2_3_length = end;
        decodeHuffman(rr, g, scaleFactorBands[3], 0, 100000, is);
        EXPECT_EQ(rr.totalBits, static_cast<std::int32_t>(end));
        EXPECT_EQ(is[1], 1);
        EXPECT_EQ(is[5], end == 10 ? -1 : 0) << "end " << end;
    }
}

TEST(LayerIIIReservoir, WrapsWithoutMovingTheReader) {
    BitReservoir r;
    for (int i = 0; i < 4096 + 3; ++i)
        r.putByte(static_cast<std::uint32_t>(i & 0xFF));
    r.getBits(8 * 4095 + 4);
    EXPECT_EQ(r.peekBits(12), 0xF00u); // low nibble of 0xFF, then byte 0 of the second round
    const std::uint32_t before = r.peekBits(20);
    r.rewindBytes(4096);
    EXPECT_EQ(r.totalBits, 8 * 4095 + 4 - 8 * 4096);
    EXPECT_EQ(r.peekBits(20), before);
    r.rewindBits(4);
    EXPECT_EQ(r.getBits(8), 0xFFu);
    EXPECT_EQ(r.getBits(1), 0u);
}

TEST(LayerIIIRequantise, PowerLawAndScaleFactors) {
    std::int32_t is[576] = {};
    float xr[576];
    is[0] = 1;
    is[1] = -8;
    is[2] = 511;
    is[3] = 512;
    is[4] = 8206; // largest escape value
    is[45] = 1;   // long band 9 (44..51) at 44.1 kHz
    ScaleFactors sf;
    sf.l[9] = 3;
    GranuleInfo g = longGranule(0, 0);
    requantise(is, xr, g, sf, scaleFactorBands[3]);
    EXPECT_EQ(xr[0], 1.0f); // global gain 210 scales by exactly 1
    EXPECT_FLOAT_EQ(xr[1], -16.0f);
    EXPECT_FLOAT_EQ(xr[2], static_cast<float>(std::pow(511.0, 4.0 / 3.0)));
    EXPECT_FLOAT_EQ(xr[3], static_cast<float>(std::pow(512.0, 4.0 / 3.0)));
    EXPECT_FLOAT_EQ(xr[4], static_cast<float>(std::pow(8206.0, 4.0 / 3.0)));
    EXPECT_FLOAT_EQ(xr[45], static_cast<float>(std::pow(2.0, -1.5)));
    g.scalefac_scale = 1;
    g.preflag = 1;
    sf.l[9] = 0;
    sf.l[17] = 1;
    is[200] = 1; // long band 17 (196..237): (1 + pretab 3) << 1 = 8
    requantise(is, xr, g, sf, scaleFactorBands[3]);
    EXPECT_FLOAT_EQ(xr[200], 1.0f / 16.0f);
}

// The scale of every global gain is the float of the power the formula gives.
TEST(LayerIIIRequantise, GlobalScaleOfEveryGain) {
    for (std::uint32_t g = 0; g < 256; ++g)
        ASSERT_EQ(globalScale(g),
                  static_cast<float>(std::pow(2.0, (static_cast<double>(g) - 210.0) / 4.0)))
            << "global gain " << g;
}

// Every line is (|is|^(4/3) x global scale, rounded) x the factor of its band and window,
// rounded, exactly: long granules with pre-emphasis, short and mixed ones, at the band layouts
// of 44.1, 22.05 and 8 kHz (where a mixed block's long part ends before short band 3 and the
// lines between keep factor 1), for spectra ending early or at the last line, at every level.
TEST(LayerIIIRequantise, EveryLineByItsBandFactor) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(-600, 600), field(0, 15), gain(0, 7);
    const float* pow43 = pow43Table();
    const float* gains = gainTable();
    for (const VectorLevel level : {VectorLevel::Sse2, supportedVectorLevel()})
        for (const int row : {3, 0, 8})
            for (const int kind : {0, 1, 2}) // long, short, mixed
                for (const int lines : {576, 301, 37}) {
                    SCOPED_TRACE("row " + std::to_string(row) + " kind " + std::to_string(kind) +
                                 " lines " + std::to_string(lines));
                    limitVectorLevel(level);
                    GranuleInfo g = longGranule(0, 0);
                    g.global_gain = 170 + gain(rng);
                    g.scalefac_scale = kind == 1 ? 1 : 0;
                    g.preflag = kind == 0 ? 1 : 0;
                    if (kind) {
                        g.window_switching_flag = 1;
                        g.block_type = 2;
                        g.mixed_block_flag = kind == 2;
                        for (auto& s : g.subblock_gain)
                            s = static_cast<std::uint32_t>(gain(rng));
                    }
                    ScaleFactors sf;
                    for (auto& l : sf.l)
                        l = field(rng);
                    for (auto& w : sf.s)
                        for (auto& b : w)
                            b = field(rng);
                    std::int32_t is[576] = {};
                    for (int i = 0; i < lines; ++i)
                        is[i] = i % 97 == 5 ? 8206 : value(rng);
                    const std::int32_t* bands = scaleFactorBands[row];
                    float factor[576];
                    for (float& f : factor)
                        f = 1.0f;
                    const auto at = [&](std::uint32_t index) {
                        return gains[index < 128 ? index : 127];
                    };
                    const int longEnd = kind == 0 ? 576 : kind == 2 ? 36 : 0;
                    for (int b = 0; b < 22; ++b)
                        for (int i = bands[b]; i < bands[b + 1] && i < longEnd; ++i)
                            factor[i] =
                                at(static_cast<std::uint32_t>(sf.l[b] + g.preflag * pretab[b])
                                   << g.scalefac_scale);
                    if (kind)
                        for (int b = kind == 2 ? 3 : 0; b < 13; ++b) {
                            const int width = bands[23 + b + 1] - bands[23 + b];
                            for (int w = 0; w < 3; ++w)
                                for (int j = 0; j < width; ++j)
                                    factor[3 * bands[23 + b] + w * width + j] =
                                        at(4 * g.subblock_gain[w] +
                                           (static_cast<std::uint32_t>(sf.s[w][b])
                                            << g.scalefac_scale));
                        }
                    const float scale = static_cast<float>(
                        std::pow(2.0, (static_cast<double>(g.global_gain) - 210.0) / 4.0));
                    float xr[576];
                    requantise(is, xr, g, sf, bands, lines);
                    for (int i = 0; i < 576; ++i) {
                        const int m = std::abs(is[i]);
                        const float p = m < 512
                                            ? pow43[m] * scale
                                            : static_cast<float>(std::pow(m, 4.0 / 3.0) * scale);
                        const float expect = (is[i] < 0 ? -p : p) * factor[i];
                        ASSERT_EQ(xr[i], expect) << "line " << i;
                    }
                }
    limitVectorLevel(supportedVectorLevel());
}

// The short lines of an intensity-coded LSF right channel can form gain indices up to 90;
// they follow the same formula instead of reading past the table.
TEST(LayerIIIRequantise, GainIndicesAbove63FollowTheFormula) {
    std::int32_t is[576] = {};
    float xr[576];
    GranuleInfo g = longGranule(0, 0);
    g.window_switching_flag = 1;
    g.block_type = 2;
    g.subblock_gain[0] = 7;
    g.scalefac_scale = 1;
    ScaleFactors sf;
    sf.s[0][0] = 31; // 4 * 7 + (31 << 1) = 90
    is[0] = 1;
    requantise(is, xr, g, sf, scaleFactorBands[0]);
    EXPECT_FLOAT_EQ(xr[0], static_cast<float>(std::pow(2.0, -45.0)));
    EXPECT_EQ(gainTable()[63], static_cast<float>(std::pow(2.0, -31.5)));
}

TEST(LayerIIIScaleFactors, LsfLayouts) {
    struct Case {
        std::uint32_t sfc;
        bool right;
        std::int32_t slen[4];
        std::int32_t block;
        std::uint32_t preflag;
    } cases[] = {
        {399, false, {4, 4, 3, 3}, 0, 0}, {499, false, {4, 4, 3, 0}, 1, 0},
        {500, false, {0, 0, 0, 0}, 2, 1}, {511, false, {3, 2, 0, 0}, 2, 1},
        {358, true, {4, 5, 5, 0}, 3, 0},  {487, true, {3, 3, 3, 0}, 4, 0},
        {509, true, {3, 1, 0, 0}, 5, 0},  {510, true, {3, 2, 0, 0}, 5, 0},
        {511, true, {3, 2, 0, 0}, 5, 0},
    };
    for (const Case& c : cases) {
        std::int32_t slen[4];
        std::int32_t block = -1;
        std::uint32_t preflag = 9;
        lsfScaleFactorLayout(c.sfc, c.right, slen, block, preflag);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(slen[p], c.slen[p]) << c.sfc << " partition " << p;
        EXPECT_EQ(block, c.block) << c.sfc;
        EXPECT_EQ(preflag, c.preflag) << c.sfc;
    }
}

// In granule 1 a group whose scfsi bit is set keeps granule 0's values and reads nothing.
TEST(LayerIIIScaleFactors, ScfsiKeepsGranuleZeroGroups) {
    GranuleInfo g = longGranule(0, 0);
    g.scalefac_compress = 15; // slen 4 and 3
    BitReservoir r;
    for (int i = 0; i < 64; ++i)
        r.putByte(0xFF);
    ScaleFactors sf;
    const std::uint32_t scfsi[4] = {1, 0, 1, 0};
    readScaleFactors(r, g, scfsi, 0, sf);
    EXPECT_EQ(r.totalBits, 11 * 4 + 10 * 3);
    for (int b = 0; b < 21; ++b)
        sf.l[b] = 1;
    r.totalBits = 0;
    readScaleFactors(r, g, scfsi, 1, sf);
    EXPECT_EQ(r.totalBits, 5 * 4 + 5 * 3);
    EXPECT_EQ(sf.l[0], 1);
    EXPECT_EQ(sf.l[6], 15);
    EXPECT_EQ(sf.l[11], 1);
    EXPECT_EQ(sf.l[16], 7);
}

StereoFrame frame(std::int32_t ext, bool mpeg1) {
    return StereoFrame{2, 1, ext, mpeg1, mpeg1 ? scaleFactorBands[3] : scaleFactorBands[0]};
}

TEST(LayerIIIStereo, MidSideAndIntensityPositions) {
    static float xr[2][576], lr[2][576];
    for (int i = 0; i < 576; ++i) {
        xr[0][i] = 1.0f + i;
        xr[1][i] = 0.5f;
    }
    GranuleInfo g;
    ScaleFactors sf;
    processStereo(frame(2, true), g, g, sf, xr, lr);
    EXPECT_EQ(lr[0][10], (11.0f + 0.5f) * 0.70710677f);
    EXPECT_EQ(lr[1][10], (11.0f - 0.5f) * 0.70710677f);

    // Intensity with a silent right channel: every band is coded, band 21 repeats band 20.
    for (int i = 0; i < 576; ++i)
        xr[1][i] = 0.0f;
    sf.l[0] = 0; // all to the right
    sf.l[1] = 3; // equal split
    sf.l[2] = 7; // not intensity-coded: plain (mode extension 1 has no mid/side)
    sf.l[3] = 9; // no finite split: silence
    sf.l[20] = 3;
    processStereo(frame(1, true), g, g, sf, xr, lr);
    EXPECT_EQ(lr[0][0], 0.0f);
    EXPECT_EQ(lr[1][0], 1.0f);
    EXPECT_EQ(lr[0][5], lr[1][5]);
    EXPECT_EQ(lr[1][5], 6.0f / 2.0f);
    EXPECT_EQ(lr[0][9], 10.0f);
    EXPECT_EQ(lr[1][9], 0.0f);
    EXPECT_EQ(lr[0][13], 0.0f);
    EXPECT_EQ(lr[1][13], 0.0f);
    EXPECT_EQ(lr[0][500], lr[1][500]);
    EXPECT_TRUE(std::isfinite(lr[0][13]));
}

TEST(LayerIIIStereo, LsfIntensityFactors) {
    static float xr[2][576], lr[2][576];
    for (int i = 0; i < 576; ++i)
        xr[0][i] = 1.0f;
    GranuleInfo g0, g1;
    g1.scalefac_compress = 0; // intensity scale 0
    ScaleFactors sf;
    for (int b = 0; b < 21; ++b)
        sf.maxL[b] = 7;
    sf.l[0] = 1;
    sf.l[1] = 2;
    sf.l[2] = 7; // the largest value of a 3-bit field: not intensity-coded
    processStereo(frame(1, false), g0, g1, sf, xr, lr);
    EXPECT_FLOAT_EQ(lr[0][0], 0.840896415256f);
    EXPECT_EQ(lr[1][0], 1.0f);
    EXPECT_EQ(lr[0][6], 1.0f);
    EXPECT_FLOAT_EQ(lr[1][6], 0.840896415256f);
    EXPECT_EQ(lr[0][12], 1.0f);
    EXPECT_EQ(lr[1][12], 0.0f);
}

TEST(LayerIIIStereo, DownmixCovers324Lines) {
    static float lr[2][576];
    for (int i = 0; i < 576; ++i) {
        lr[0][i] = 2.0f;
        lr[1][i] = 4.0f;
    }
    downmix(lr);
    EXPECT_EQ(lr[0][323], 3.0f);
    EXPECT_EQ(lr[0][324], 2.0f);
}

// The IMDCT meets its defining sums to float precision for all four block types.
TEST(LayerIIIImdct, MatchesTheDefiningSums) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const double pi = 3.14159265358979323846;
    for (int type = 0; type < 4; ++type) {
        float in[18], out[36];
        for (float& v : in)
            v = u(rng);
        double expect[36] = {};
        if (type == 2) {
            for (int w = 0; w < 3; ++w)
                for (int i = 0; i < 12; ++i) {
                    double s = 0;
                    for (int k = 0; k < 6; ++k)
                        s += in[3 * k + w] * std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1));
                    expect[6 + 6 * w + i] += std::sin(pi / 12 * (i + 0.5)) * s;
                }
        } else {
            for (int i = 0; i < 36; ++i) {
                double s = 0;
                for (int k = 0; k < 18; ++k)
                    s += in[k] * std::cos(pi / 72 * (2 * i + 19) * (2 * k + 1));
                double w = std::sin(pi / 36 * (i + 0.5));
                if (type == 1)
                    w = i < 18 ? w : i < 24 ? 1 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0;
                if (type == 3)
                    w = i < 6 ? 0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : w;
                expect[i] = w * s;
            }
        }
        imdct(in, out, type);
        for (int i = 0; i < 36; ++i)
            EXPECT_NEAR(out[i], expect[i], 2e-5) << "type " << type << " output " << i;
    }
}

// Short bands go back from window order to line order at every band layout (the 8 kHz one has
// bands two lines wide and a long part shorter than its first short band): each line lands where
// the interleave puts it, a mixed block keeps its first 36 lines as they are, and a spectrum
// that ends early gives the same result when reorder is told where it ends.
TEST(LayerIIIHybrid, ReorderAtEveryBandLayout) {
    for (int row = 0; row < 9; ++row)
        for (const std::uint32_t mixed : {0u, 1u})
            for (const int lines : {576, 301, 40, 0}) {
                SCOPED_TRACE("row " + std::to_string(row) + " mixed " + std::to_string(mixed) +
                             " lines " + std::to_string(lines));
                GranuleInfo g;
                g.window_switching_flag = 1;
                g.block_type = 2;
                g.mixed_block_flag = mixed;
                float lr[576] = {};
                for (int i = 0; i < lines; ++i)
                    lr[i] = static_cast<float>(i + 1);
                const std::int32_t* shortB = scaleFactorBands[row] + 23;
                float expect[576] = {};
                if (mixed) std::memcpy(expect, lr, sizeof(float) * 36);
                for (int b = mixed ? 3 : 0; b < 13; ++b) {
                    const int start = 3 * shortB[b];
                    const int width = shortB[b + 1] - shortB[b];
                    for (int w = 0; w < 3; ++w)
                        for (int j = 0; j < width; ++j)
                            expect[start + 3 * j + w] = lr[start + w * width + j];
                }
                float out[32][18], bounded[32][18];
                std::memset(out, 0x7F, sizeof out); // every line must be written
                std::memset(bounded, 0x7F, sizeof bounded);
                reorder(lr, out, g, scaleFactorBands[row]);
                reorder(lr, bounded, g, scaleFactorBands[row], lines);
                for (int i = 0; i < 576; ++i) {
                    ASSERT_EQ(out[i / 18][i % 18], expect[i]) << "line " << i;
                    ASSERT_EQ(bounded[i / 18][i % 18], expect[i]) << "line " << i;
                }
            }
}

// Pure short granules skip the butterflies, mixed ones apply only the first boundary.
TEST(LayerIIIHybrid, AntialiasBoundaries) {
    static float buf[32][18];
    for (auto& sb : buf)
        for (float& v : sb)
            v = 1.0f;
    GranuleInfo g;
    g.window_switching_flag = 1;
    g.block_type = 2;
    antialias(buf, g);
    EXPECT_EQ(buf[0][17], 1.0f);
    g.mixed_block_flag = 1;
    antialias(buf, g);
    EXPECT_NE(buf[0][17], 1.0f);
    EXPECT_NE(buf[1][0], 1.0f);
    EXPECT_EQ(buf[1][17], 1.0f);
    EXPECT_EQ(buf[2][0], 1.0f);
}

// With lr zero from line `lines` on, nonZeroSubbands bounds what reorder and antialias leave
// non-zero, and the IMDCT bounded by it (and by the rows of overlap known to be non-zero)
// gives exactly what the full one gives: for every kind of block, at the band layouts of
// 44.1 and 22.05 kHz, for spectra ending anywhere from the first line to the last.
TEST(LayerIIIHybrid, BoundedByTheLastNonZeroLine) {
    struct Kind {
        const char* name;
        std::uint32_t switching, blockType, mixed;
    };
    const Kind kinds[] = {{"long", 0, 0, 0},
                          {"start", 1, 1, 0},
                          {"short", 1, 2, 0},
                          {"mixed", 1, 2, 1},
                          {"stop", 1, 3, 0}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    constexpr int savedRows = 20; // overlap rows the previous granule left non-zero
    for (const int row : {3, 0})
        for (const Kind& kind : kinds)
            for (const int lines : {0, 1, 17, 18, 27, 35, 36, 37, 100, 201, 418, 575, 576}) {
                SCOPED_TRACE(std::string(kind.name) + " row " + std::to_string(row) + " lines " +
                             std::to_string(lines));
                GranuleInfo g;
                g.window_switching_flag = kind.switching;
                g.block_type = kind.blockType;
                g.mixed_block_flag = kind.mixed;
                float lr[576] = {};
                for (int i = 0; i < lines; ++i)
                    lr[i] = u(rng);
                float saved[32][18] = {};
                for (int sb = 0; sb < savedRows; ++sb)
                    for (float& v : saved[sb])
                        v = u(rng);
                const std::int32_t* bands = scaleFactorBands[row];

                float full[32][18], bounded[32][18], fullOverlap[32][18], boundedOverlap[32][18];
                std::memcpy(fullOverlap, saved, sizeof saved);
                std::memcpy(boundedOverlap, saved, sizeof saved);
                reorder(lr, full, g, bands);
                antialias(full, g);
                std::memcpy(bounded, full, sizeof full);

                const int active = nonZeroSubbands(lines, g, bands);
                for (int sb = active; sb < 32; ++sb)
                    for (int k = 0; k < 18; ++k)
                        ASSERT_EQ(bounded[sb][k], 0.0f) << "subband " << sb << " line " << k;
                hybridSynthesis(full, fullOverlap, g);
                const int used = hybridSynthesis(bounded, boundedOverlap, g, active, savedRows);
                for (int sb = 0; sb < 32; ++sb)
                    for (int k = 0; k < 18; ++k) {
                        ASSERT_EQ(bounded[sb][k], full[sb][k]) << "subband " << sb;
                        ASSERT_EQ(boundedOverlap[sb][k], fullOverlap[sb][k]) << "subband " << sb;
                        if (sb >= used) {
                            ASSERT_EQ(boundedOverlap[sb][k], 0.0f) << "subband " << sb;
                        }
                    }
            }
}

// Slot k of a long granule is the first half of this granule's IMDCT plus the second half of
// the previous one.
TEST(LayerIIIHybrid, OverlapAdd) {
    static float buf[32][18], overlap[32][18];
    GranuleInfo g;
    buf[4][2] = 1.0f;
    hybridSynthesis(buf, overlap, g);
    float in[18] = {}, out[36];
    in[2] = 1.0f;
    imdct(in, out, 0);
    for (int k = 0; k < 18; ++k) {
        EXPECT_EQ(buf[4][k], out[k]);
        EXPECT_EQ(overlap[4][k], out[k + 18]);
    }
    for (auto& sb : buf)
        for (float& v : sb)
            v = 0.0f;
    hybridSynthesis(buf, overlap, g);
    for (int k = 0; k < 18; ++k)
        EXPECT_EQ(buf[4][k], out[k + 18]);
}

struct ArrayReader {
    std::vector<int> bits;
    std::size_t pos = 0;
    std::uint32_t getBits(std::uint32_t n) {
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < n; ++i)
            v = (v << 1) | (pos < bits.size() ? bits[pos++] : 0);
        return v;
    }
};

TEST(LayerIIISideInfo, MonoPrivateBitsAndReservedBlockType) {
    // Mono MPEG-1: 9 bits main_data_begin, 5 private bits, 4 scfsi, then part2_3_length.
    ArrayReader r;
    BitWriter w;
    w.put(300, 9);
    w.put(0b10101, 5);
    w.put(0b1001, 4);
    w.put(1234, 12);
    r.bits = w.bits;
    SideInfo si;
    readSideInfo(r, si, true, 1);
    EXPECT_EQ(si.main_data_begin, 300u);
    EXPECT_EQ(si.private_bits, 0b10101u);
    EXPECT_EQ(si.scfsi[0][0], 1u);
    EXPECT_EQ(si.scfsi[0][3], 1u);
    EXPECT_EQ(si.granule[0][0].part2_3_length, 1234u);

    // Window switching with block type 0 is reserved: parsing reports it.
    BitWriter v;
    v.put(0, 8 + 1);          // LSF mono: main_data_begin, private bit
    v.put(0, 12 + 9 + 8 + 9); // lengths, gain, scalefac_compress
    v.put(1, 1);              // window switching
    v.put(0, 2);              // block type 0
    ArrayReader r2;
    r2.bits = v.bits;
    EXPECT_FALSE(readSideInfo(r2, si, false, 1));
}

} // namespace
