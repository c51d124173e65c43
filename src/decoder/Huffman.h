#pragma once

#include <cstdint>

#include "decoder/BitReservoir.h"
#include "decoder/HuffmanTables.h"
#include "decoder/SideInfo.h"

// Decodes one code of table `table` (0..33). Pair tables give x, y in out[0], out[1], escape
// bits and signs included; the count1 tables 32 and 33 give v, w, x, y in out[0..3]. The
// empty tables 0, 4 and 14 give zeros and read nothing.
inline void huffmanDecode(std::uint32_t table, BitReservoir& br, std::int32_t out[4]) {
    const HuffmanLookup& h = huffmanLookups()[table];
    if (!h.entries) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const std::uint32_t bits = br.peekBits(32);
    std::uint32_t e = h.entries[bits >> (32 - h.rootBits)];
    if (e & HUFFMAN_LINK) {
        const std::uint32_t width = (e >> 24) & 0x1F;
        e = h.entries[(e & 0xFFFFFF) + ((bits << h.rootBits) >> (32 - width))];
    }
    br.skipBits(static_cast<std::int32_t>(e >> 16));
    if (table >= 32) {
        const std::uint32_t q = (e >> 8) & 0xF;
        for (int i = 0; i < 4; ++i) {
            std::int32_t v = (q >> (3 - i)) & 1;
            if (v && br.get1Bit()) v = -v;
            out[i] = v;
        }
        return;
    }
    std::int32_t x = static_cast<std::int32_t>((e >> 8) & 0xFF);
    std::int32_t y = static_cast<std::int32_t>(e & 0xFF);
    if (h.linbits && static_cast<std::uint32_t>(x) == h.xlen - 1)
        x += static_cast<std::int32_t>(br.getBits(static_cast<std::int32_t>(h.linbits)));
    if (x && br.get1Bit()) x = -x;
    if (h.linbits && static_cast<std::uint32_t>(y) == h.ylen - 1)
        y += static_cast<std::int32_t>(br.getBits(static_cast<std::int32_t>(h.linbits)));
    if (y && br.get1Bit()) y = -y;
    out[0] = x;
    out[1] = y;
}

// Fills is[0..575] from the granule's part 3 data and leaves the reader exactly at the end of
// the granule's data (part2Start + part2_3_length). `bands` is the ScaleFactorBands row.
// `limitBits` is the reservoir position just past the main data received so far: a granule
// whose length runs beyond it is cut there, so its decoding never reads stale bytes.
void decodeHuffman(BitReservoir& br, const GranuleInfo& gi, const std::int32_t* bands,
                   std::int32_t part2Start, std::int32_t limitBits, std::int32_t is[576]);
