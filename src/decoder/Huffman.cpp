/*
 * Decodes one granule's 576 spectral lines: big_values pairs with each region's table, then count1
 * quadruples while bits remain, then sets the reader to the granule's end and zeroes the lines not
 * reached.
 */
#include "decoder/Huffman.h"

void decodeHuffman(BitReservoir& br, const GranuleInfo& gi, const std::int32_t* bands,
                   std::int32_t part2Start, std::int32_t limitBits, std::int32_t is[576]) {
    std::int32_t end = part2Start + static_cast<std::int32_t>(gi.part2_3_length);
    // A length past the received data is cut at limitBits, but never below part2Start: part2Start
    // 100 with limitBits 50 gives end 100.
    if (end > limitBits) end = limitBits > part2Start ? limitBits : part2Start;

    std::int32_t region1Start, region2Start;
    if (gi.shortBlocks()) {
        region1Start = 36;
        region2Start = 576;
    } else {
        // Up to index 24 of the 37-entry row; beyond 22 the short boundaries follow, as the
        // original table layout has it.
        region1Start = bands[gi.region0_count + 1];
        region2Start = bands[gi.region0_count + gi.region1_count + 2];
    }

    // big_values above 288 would run past the 576 lines; the standard allows at most 288.
    const std::int32_t bigEnd =
        2 * static_cast<std::int32_t>(gi.big_values > 288 ? 288 : gi.big_values);
    std::int32_t v[4];
    std::int32_t p = 0;
    for (; p < bigEnd; p += 2) {
        const std::uint32_t table = p < region1Start   ? gi.table_select[0]
                                    : p < region2Start ? gi.table_select[1]
                                                       : gi.table_select[2];
        huffmanDecode(table, br, v);
        is[p] = v[0];
        is[p + 1] = v[1];
    }

    if (br.totalBits < end) {
        const std::uint32_t table = 32 + gi.count1table_select;
        while (p < 576) {
            huffmanDecode(table, br, v);
            is[p] = v[0];
            is[p + 1] = v[1];
            // The count1 run can start at 574, where only two lines remain.
            if (p + 2 < 576) {
                is[p + 2] = v[2];
                is[p + 3] = v[3];
            }
            p += 4;
            if (br.totalBits >= end) break;
        }
    }

    // The last quadruple read past the end: its bits are given back and p steps back so the fill
    // below zeroes its lines.
    if (br.totalBits > end) {
        br.rewindBits(br.totalBits - end);
        p -= 4;
        if (p < 0) p = 0;
    } else if (br.totalBits < end) {
        br.skipBits(end - br.totalBits);
    }
    // p can reach 578 after the quadruple at 574.
    for (std::int32_t i = p < 576 ? p : 576; i < 576; ++i)
        is[i] = 0;
}
