#pragma once

#include <cstdint>

namespace tarvik {

// Granule side information; field names follow the standard's.
struct GranuleInfo {
    std::uint32_t part2_3_length = 0;
    std::uint32_t big_values = 0;
    std::uint32_t global_gain = 0;
    std::uint32_t scalefac_compress = 0;
    std::uint32_t window_switching_flag = 0;
    std::uint32_t block_type = 0;
    std::uint32_t mixed_block_flag = 0;
    std::uint32_t table_select[3] = {};
    std::uint32_t subblock_gain[3] = {};
    std::uint32_t region0_count = 0;
    std::uint32_t region1_count = 0;
    std::uint32_t preflag = 0;
    std::uint32_t scalefac_scale = 0;
    std::uint32_t count1table_select = 0;

    bool shortBlocks() const { return window_switching_flag && block_type == 2; }
    bool mixedBlocks() const { return shortBlocks() && mixed_block_flag; }
    bool pureShortBlocks() const { return shortBlocks() && !mixed_block_flag; }
};

struct SideInfo {
    std::uint32_t main_data_begin = 0;
    std::uint32_t private_bits = 0;
    std::uint32_t scfsi[2][4] = {};
    GranuleInfo granule[2][2]; // [granule][channel]
};

struct ScaleFactors {
    std::int32_t l[23] = {};
    std::int32_t s[3][13] = {};
    // LSF intensity stereo: the largest value a band's field can hold (2^slen - 1) marks that
    // band of the right channel as not intensity-coded. Filled by the LSF reader.
    std::int32_t maxL[23] = {};
    std::int32_t maxS[3][13] = {};
};

// Side-information length in bytes, as the frame header counts it.
constexpr std::uint32_t sideInfoBytes(bool mpeg1, std::uint32_t channels) {
    return mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
}

// Reads the side information from any reader with getBits(n), n <= 12. Returns false at a
// granule with window switching and block type 0 (a reserved combination); the fields from
// there on keep their previous values.
template <class Reader>
bool readSideInfo(Reader& r, SideInfo& si, bool mpeg1, std::uint32_t channels) {
    si.main_data_begin = r.getBits(mpeg1 ? 9 : 8);
    si.private_bits = r.getBits(mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (mpeg1)
        for (std::uint32_t ch = 0; ch < channels; ++ch)
            for (std::uint32_t b = 0; b < 4; ++b)
                si.scfsi[ch][b] = r.getBits(1);
    const std::uint32_t granules = mpeg1 ? 2 : 1;
    for (std::uint32_t gr = 0; gr < granules; ++gr) {
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            GranuleInfo& g = si.granule[gr][ch];
            g.part2_3_length = r.getBits(12);
            g.big_values = r.getBits(9);
            g.global_gain = r.getBits(8);
            g.scalefac_compress = r.getBits(mpeg1 ? 4 : 9);
            g.window_switching_flag = r.getBits(1);
            if (g.window_switching_flag) {
                g.block_type = r.getBits(2);
                g.mixed_block_flag = r.getBits(1);
                g.table_select[0] = r.getBits(5);
                g.table_select[1] = r.getBits(5);
                for (std::uint32_t w = 0; w < 3; ++w)
                    g.subblock_gain[w] = r.getBits(3);
                if (g.block_type == 0) return false;
                if (g.block_type == 2 && g.mixed_block_flag == 0) {
                    g.region0_count = 8;
                    if (mpeg1) g.region1_count = 12;
                } else {
                    g.region0_count = 7;
                    g.region1_count = 13;
                }
            } else {
                for (std::uint32_t i = 0; i < 3; ++i)
                    g.table_select[i] = r.getBits(5);
                g.region0_count = r.getBits(4);
                g.region1_count = r.getBits(3);
                g.block_type = 0;
            }
            if (mpeg1) g.preflag = r.getBits(1);
            g.scalefac_scale = r.getBits(1);
            g.count1table_select = r.getBits(1);
        }
    }
    return true;
}

} // namespace tarvik
