#pragma once

#include <cstdint>

#include "decoder/layer3/BitReservoir.h"
#include "decoder/layer3/HuffmanTables.h"
#include "decoder/layer3/SideInfo.h"

namespace tarvik {

// Bit-level decoding of one code from a 64-bit window (the next bits at the top). The whole
// pair with its escapes and signs (at most 47 bits) fits the 57 bits a peek guarantees, so the
// reservoir is read once per pair. Each returns the number of bits the code took.

// Applies a sign bit taken at `used` (1 = negative) to a non-zero value.
inline std::int32_t huffmanSigned(std::uint64_t bits, std::uint32_t& used, std::int32_t v) {
    if (!v) return 0;
    const auto negative = static_cast<std::int32_t>((bits << used) >> 63);
    ++used;
    return (v ^ -negative) + negative;
}

inline std::uint32_t huffmanLeaf(const HuffmanLookup& h, std::uint64_t bits) {
    std::uint32_t e = h.entries[bits >> (64 - h.rootBits)];
    if (e & HUFFMAN_LINK) {
        const std::uint32_t width = (e >> 24) & 0x1F;
        e = h.entries[(e & 0xFFFFFF) + ((bits << h.rootBits) >> (64 - width))];
    }
    return e;
}

// Pair tables: x, escape of x, sign of x, y, escape of y, sign of y. `fast` is the fast entry
// of these bits when it does not hold the whole pair: the code word from it where it has one,
// else from the tree.
__attribute__((always_inline)) inline std::uint32_t
huffmanPairSlow(const HuffmanLookup& h, std::uint64_t bits, std::uint32_t fast, std::int32_t& x,
                std::int32_t& y) {
    std::uint32_t used;
    std::int32_t vx, vy;
    if (fast) {
        used = fast >> 24;
        vx = static_cast<std::int32_t>((fast >> 8) & 0xFF);
        vy = static_cast<std::int32_t>((fast >> 16) & 0xFF);
    } else {
        const std::uint32_t e = huffmanLeaf(h, bits);
        used = e >> 16;
        vx = static_cast<std::int32_t>((e >> 8) & 0xFF);
        vy = static_cast<std::int32_t>(e & 0xFF);
    }
    if (h.linbits) {
        if (static_cast<std::uint32_t>(vx) == h.xlen - 1) {
            vx += static_cast<std::int32_t>((bits << used) >> (64 - h.linbits));
            used += h.linbits;
        }
        vx = huffmanSigned(bits, used, vx);
        if (static_cast<std::uint32_t>(vy) == h.ylen - 1) {
            vy += static_cast<std::int32_t>((bits << used) >> (64 - h.linbits));
            used += h.linbits;
        }
        vy = huffmanSigned(bits, used, vy);
    } else {
        vx = huffmanSigned(bits, used, vx);
        vy = huffmanSigned(bits, used, vy);
    }
    x = vx;
    y = vy;
    return used;
}

// One pair by whichever path its bits take.
inline std::uint32_t huffmanPair(const HuffmanLookup& h, std::uint64_t bits, std::int32_t& x,
                                 std::int32_t& y) {
    const std::uint32_t e = h.fast[bits >> (64 - h.fastBits)];
    if (e & 0xFF) {
        x = static_cast<std::int8_t>(e >> 8);
        y = static_cast<std::int8_t>(e >> 16);
        return e & 0xFF;
    }
    return huffmanPairSlow(h, bits, e, x, y);
}

// Count1 tables: v, w, x, y, then a sign bit for each non-zero one in that order.
inline std::uint32_t huffmanQuad(const HuffmanLookup& h, std::uint64_t bits, std::int32_t out[4]) {
    const std::uint32_t e = huffmanLeaf(h, bits);
    std::uint32_t used = e >> 16;
    const std::uint32_t q = (e >> 8) & 0xF;
    for (int i = 0; i < 4; ++i)
        out[i] = huffmanSigned(bits, used, static_cast<std::int32_t>((q >> (3 - i)) & 1));
    return used;
}

// Fills is[0..575] from the granule's part 3 data and leaves the reader exactly at the end of
// the granule's data (part2Start + part2_3_length). `bands` is the ScaleFactorBands row.
// `limitBits` is the reservoir position just past the main data received so far: a granule
// whose length runs beyond it is cut there, so its decoding never reads stale bytes.
// Returns the number of lines from the start that may be non-zero; all later ones are 0.
int decodeHuffman(BitReservoir& br, const GranuleInfo& gi, const std::int32_t* bands,
                  std::int32_t part2Start, std::int32_t limitBits, std::int32_t is[576]);

} // namespace tarvik
