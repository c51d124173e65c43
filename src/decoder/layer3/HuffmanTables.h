#pragma once

#include <cstdint>

#include "decoder/layer3/HuffmanTablesData.h"

namespace tarvik {

// A decoding table derived from the code words of one Huffman table: a first-level lookup on
// the next rootBits bits, with second-level tables for longer codes. Built by the compiler.
struct HuffmanLookup {
    const std::uint32_t* entries = nullptr; // null for the empty tables 0, 4 and 14
    std::uint32_t rootBits = 0;
    std::uint32_t xlen = 0;
    std::uint32_t ylen = 0;
    std::uint32_t linbits = 0;
    // Pair tables: a lookup on the next fastBits bits that takes a whole pair at once, signs
    // included, when its code and sign bits fit and it has no escape. Such an entry holds the
    // bits taken | x << 8 | y << 16, x and y as signed bytes. Where only the code word fits
    // (escapes, or too many sign bits), the low byte is 0 and the entry holds the code's
    // length << 24 | y << 16 | x << 8, x and y unsigned; an entry of 0 is not covered at all
    // (use the tree above).
    // Count1 tables: every quadruple with its signs (at most 10 bits): the bits taken | the
    // values v, w, x, y as 2-bit two's complement numbers from bit 8 up.
    const std::uint32_t* fast = nullptr;
    std::uint32_t fastBits = 0;
};

// Lookup entry: a leaf holds (length << 16) | (x << 8) | y; a link has bit 31 set, the width
// of its second-level table in bits 24..28 and its offset in bits 0..23.
inline constexpr std::uint32_t HUFFMAN_LINK = 0x80000000u;

// Tables 0..33 (32 and 33 are the count1 tables).
const HuffmanLookup* huffmanLookups();

} // namespace tarvik
