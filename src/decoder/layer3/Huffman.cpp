#include "decoder/layer3/Huffman.h"

#include <emmintrin.h>

#include "decoder/synthesis/CpuFeatures.h"

namespace tarvik {

namespace {

// The four values of a count1 quadruple for each byte of its fast entry (bits 8..15: v, w, x, y
// as 2-bit two's complement numbers), so that a quadruple is one load and one store.
struct QuadValues {
    alignas(16) std::int32_t v[256][4];
};

constexpr QuadValues makeQuadValues() {
    QuadValues q{};
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k) {
            const int field = (i >> (2 * k)) & 3;
            q.v[i][k] = field >= 2 ? field - 4 : field;
        }
    return q;
}

constexpr QuadValues quadValues = makeQuadValues();

// The decoding loops, built twice: the variable shifts on the window sit on the chain from one
// code to the next, and BMI2 makes each of them a single quick instruction.
__attribute__((always_inline)) inline int
decodeLines(BitReservoir& br, const GranuleInfo& gi, const std::int32_t* bands,
            std::int32_t part2Start, std::int32_t limitBits, std::int32_t is[576]) {
    std::int32_t end = part2Start + static_cast<std::int32_t>(gi.part2_3_length);
    if (end > limitBits) end = limitBits > part2Start ? limitBits : part2Start;

    std::int32_t region1Start, region2Start;
    if (gi.shortBlocks()) {
        // Region 0 holds short bands 0..2 of the three windows: line 36 at every rate but
        // MPEG-2.5's 8 kHz, whose short bands are twice as wide.
        region1Start = 3 * bands[23 + 3];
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
    const HuffmanLookup* lookups = huffmanLookups();
    std::int32_t p = 0;
    // The table and the read position live in locals through the loops: the stores into `is`
    // could otherwise alias them and force a reload per value.
    BitReservoir::Cursor c = br.cursor();
    // The three regions in turn; a region2Start below region1Start leaves region 1 empty.
    const std::int32_t regionEnd[3] = {region1Start, region2Start, bigEnd};
    for (int region = 0; region < 3; ++region) {
        const std::int32_t stop = regionEnd[region] < bigEnd ? regionEnd[region] : bigEnd;
        if (p >= stop) continue;
        const HuffmanLookup h = lookups[gi.table_select[region]];
        if (!h.entries) {
            for (; p < stop; p += 2)
                is[p] = is[p + 1] = 0;
            continue;
        }
        // The next bits wait in a register: a short pair only shifts them along, and the
        // reservoir is read again only when fewer than a fast lookup's bits are left.
        const std::uint32_t fastShift = 64 - h.fastBits;
        std::uint64_t window = c.peekWord();
        std::uint32_t valid = 64 - (c.pos & 7);
        for (; p < stop; p += 2) {
            if (valid < 10) {
                window = c.peekWord();
                valid = 64 - (c.pos & 7);
            }
            const std::uint32_t e = h.fast[window >> fastShift];
            std::int32_t x, y;
            if (e & 0xFF) {
                const std::uint32_t used = e & 0xFF;
                c.pos += used;
                window <<= used;
                valid -= used;
                x = static_cast<std::int8_t>(e >> 8);
                y = static_cast<std::int8_t>(e >> 16);
            } else {
                // At least 57 bits from a fresh peek, enough for the longest pair; what is left
                // of them serves the next pairs.
                const std::uint64_t bits = c.peekWord();
                const std::uint32_t used = huffmanPairSlow(h, bits, e, x, y);
                valid = 64 - (c.pos & 7) - used;
                window = bits << used;
                c.pos += used;
            }
            is[p] = x;
            is[p + 1] = y;
        }
    }

    if (c.bits() < end) {
        const HuffmanLookup h = lookups[32 + gi.count1table_select];
        const std::uint32_t fastShift = 64 - h.fastBits;
        std::uint64_t window = c.peekWord();
        std::uint32_t valid = 64 - (c.pos & 7);
        while (p < 576) {
            if (valid < 10) {
                window = c.peekWord();
                valid = 64 - (c.pos & 7);
            }
            const std::uint32_t e = h.fast[window >> fastShift];
            const std::uint32_t used = e & 0xFF;
            c.pos += used;
            window <<= used;
            valid -= used;
            const __m128i values =
                _mm_load_si128(reinterpret_cast<const __m128i*>(quadValues.v[(e >> 8) & 0xFF]));
            if (p + 4 <= 576)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(is + p), values);
            else
                _mm_storel_epi64(reinterpret_cast<__m128i*>(is + p), values);
            p += 4;
            if (c.bits() >= end) break;
        }
    }
    br.moveTo(c);

    if (br.totalBits > end) {
        br.rewindBits(br.totalBits - end);
        p -= 4;
        if (p < 0) p = 0;
    } else if (br.totalBits < end) {
        br.skipBits(end - br.totalBits);
    }
    if (p > 576) p = 576;
    for (std::int32_t i = p; i < 576; ++i)
        is[i] = 0;
    return p;
}

__attribute__((target("bmi2"))) int decodeLinesBmi2(BitReservoir& br, const GranuleInfo& gi,
                                                    const std::int32_t* bands,
                                                    std::int32_t part2Start, std::int32_t limitBits,
                                                    std::int32_t is[576]) {
    return decodeLines(br, gi, bands, part2Start, limitBits, is);
}

int decodeLinesBase(BitReservoir& br, const GranuleInfo& gi, const std::int32_t* bands,
                    std::int32_t part2Start, std::int32_t limitBits, std::int32_t is[576]) {
    return decodeLines(br, gi, bands, part2Start, limitBits, is);
}

} // namespace

int decodeHuffman(BitReservoir& br, const GranuleInfo& gi, const std::int32_t* bands,
                  std::int32_t part2Start, std::int32_t limitBits, std::int32_t is[576]) {
    if (useBmi2()) return decodeLinesBmi2(br, gi, bands, part2Start, limitBits, is);
    return decodeLinesBase(br, gi, bands, part2Start, limitBits, is);
}

} // namespace tarvik
