/*
 * Builds, at compile time, the decoding lookups for the 34 Huffman tables from the code words in
 * huffmanTableData. OFFSETS gives each table its slice of two shared arrays. ENTRIES fills each
 * slice with a two-level tree, with a root of up to 8 bits and a second-level table behind each
 * long prefix. FAST fills it with wider tables whose entries include the sign bits after the code.
 * LOOKUPS joins each table's slices, widths and sizes, so OFFSETS must exist before ENTRIES and
 * FAST, and they before LOOKUPS.
 */
#include "decoder/layer3/HuffmanTables.h"

#include <array>

namespace tarvik {

namespace {

// The lookups are built by the compiler from the code words: nothing is left to do at run time.

constexpr std::uint32_t longestCode(const HuffmanTableData& d) {
    std::uint32_t longest = 0;
    for (std::uint32_t i = 0; i < d.count; ++i)
        longest = d.codes[i].length > longest ? d.codes[i].length : longest;
    return longest;
}

constexpr std::uint32_t rootBitsOf(const HuffmanTableData& d) {
    const std::uint32_t longest = longestCode(d);
    // The root is capped at 8 bits so every prefix indexes the 256-entry sub array. For example, a
    // table whose longest code is 19 bits gets an 8-bit root.
    return longest < 8 ? longest : 8;
}

// Width of the second-level table behind each root prefix (0: none).
constexpr std::array<std::uint32_t, 256> subBitsOf(const HuffmanTableData& d) {
    std::array<std::uint32_t, 256> sub{};
    const std::uint32_t root = rootBitsOf(d);
    for (std::uint32_t i = 0; i < d.count; ++i) {
        const HuffmanCode& c = d.codes[i];
        if (c.length > root) {
            // The prefix is the code's top root bits, and sub keeps the longest remainder among
            // codes that share it. With a root of 8, an 11-bit code needs a 3-bit, 8-entry second
            // level.
            const std::uint32_t prefix = c.bits >> (c.length - root);
            if (c.length - root > sub[prefix]) sub[prefix] = c.length - root;
        }
    }
    return sub;
}

constexpr std::uint32_t entryCount(const HuffmanTableData& d) {
    // An empty table takes no space in ENTRIES.
    if (d.count == 0) return 0;
    const std::uint32_t root = rootBitsOf(d);
    const std::array<std::uint32_t, 256> sub = subBitsOf(d);
    // The count is the root level plus one 2^width block per linked prefix, laid out the same way
    // buildEntries lays them.
    std::uint32_t n = 1u << root;
    for (std::uint32_t prefix = 0; prefix < (1u << root); ++prefix)
        if (sub[prefix]) n += 1u << sub[prefix];
    return n;
}

// Pair tables: up to 10 bits, the code and both signs of every short code without escape.
// Count1 tables: the longest code and four signs.
constexpr std::uint32_t fastBitsOf(int t) {
    const HuffmanTableData& d = huffmanTableData[t];
    if (d.count == 0) return 0;
    const std::uint32_t longest = longestCode(d);
    // A count1 table gets its longest code plus up to four sign bits. A pair table gets its
    // longest code plus two sign bits, capped at 10 bits (1024 entries). For example, a longest
    // code of 6 gives 8 bits.
    if (t >= 32) return longest + 4;
    return longest + 2 < 10 ? longest + 2 : 10;
}

struct Offsets {
    std::uint32_t entries[35];
    std::uint32_t fast[35];
};

constexpr Offsets offsets() {
    Offsets o{};
    for (int t = 0; t < 34; ++t) {
        // These are prefix sums: table t starts at entries[t], and entries[34] is the total size,
        // hence 35 slots. A table whose fastBits is 0 adds nothing to fast.
        o.entries[t + 1] = o.entries[t] + entryCount(huffmanTableData[t]);
        const std::uint32_t f = fastBitsOf(t);
        o.fast[t + 1] = o.fast[t] + (f ? 1u << f : 0u);
    }
    return o;
}

constexpr Offsets OFFSETS = offsets();

// First level on rootBits bits, then the second-level tables in the order of their prefixes.
template <std::size_t N> constexpr void buildEntries(int t, std::array<std::uint32_t, N>& all) {
    const HuffmanTableData& d = huffmanTableData[t];
    if (d.count == 0) return;
    std::uint32_t* e = all.data() + OFFSETS.entries[t];
    const std::uint32_t root = rootBitsOf(d);
    const std::array<std::uint32_t, 256> sub = subBitsOf(d);
    std::uint32_t next = 1u << root;
    for (std::uint32_t prefix = 0; prefix < (1u << root); ++prefix) {
        if (sub[prefix] == 0) continue;
        // A link offset is relative to this table's own start, which is what huffmanLeaf adds to
        // h.entries. Next starts past the root level, so second-level blocks follow in prefix
        // order.
        e[prefix] = HUFFMAN_LINK | (sub[prefix] << 24) | next;
        next += 1u << sub[prefix];
    }
    for (std::uint32_t i = 0; i < d.count; ++i) {
        const HuffmanCode& c = d.codes[i];
        const std::uint32_t leaf =
            (std::uint32_t(c.length) << 16) | (std::uint32_t(c.x) << 8) | c.y;
        if (c.length <= root) {
            // A short code fills each root index that begins with it, 2^(root - length) copies in
            // all. With root 8 and a length of 5, that is 8 slots starting at bits << 3.
            const std::uint32_t first = c.bits << (root - c.length);
            for (std::uint32_t k = 0; k < (1u << (root - c.length)); ++k)
                e[first + k] = leaf;
        } else {
            const std::uint32_t prefix = c.bits >> (c.length - root);
            const std::uint32_t width = sub[prefix];
            const std::uint32_t offset = e[prefix] & 0xFFFFFF;
            const std::uint32_t rest = c.length - root;
            const std::uint32_t suffix = c.bits & ((1u << rest) - 1);
            // The code's remaining bits are left-aligned within the block's width, and every index
            // that begins with them gets the leaf.
            const std::uint32_t first = suffix << (width - rest);
            for (std::uint32_t k = 0; k < (1u << (width - rest)); ++k)
                e[offset + first + k] = leaf;
        }
    }
}

// Every index of a `width`-bit lookup that starts with the `length`-bit code `code` answers
// `entry`.
constexpr void fillCode(std::uint32_t* table, std::uint32_t code, std::uint32_t length,
                        std::uint32_t width, std::uint32_t entry) {
    const std::uint32_t first = code << (width - length);
    for (std::uint32_t k = 0; k < (1u << (width - length)); ++k)
        table[first + k] = entry;
}

template <std::size_t N> constexpr void buildFastPair(int t, std::array<std::uint32_t, N>& all) {
    const HuffmanTableData& d = huffmanTableData[t];
    std::uint32_t* f = all.data() + OFFSETS.fast[t];
    const std::uint32_t bits = fastBitsOf(t);
    for (std::uint32_t i = 0; i < d.count; ++i) {
        const HuffmanCode& c = d.codes[i];
        // A value at xlen - 1 or ylen - 1 is followed by linbits extra bits when linbits is set,
        // so its final value cannot sit in a fast entry.
        const bool escape = d.linbits && (c.x == d.xlen - 1 || c.y == d.ylen - 1);
        const std::uint32_t signs = (c.x != 0) + (c.y != 0);
        const std::uint32_t total = c.length + signs;
        if (escape || total > bits) {
            // The code word alone, for the slow path to go on from without the tree.
            if (c.length > bits) continue;
            // The low byte stays 0 here, which marks an entry holding only the code word with
            // unsigned values.
            const std::uint32_t entry = (std::uint32_t(c.length) << 24) |
                                        (std::uint32_t(c.y) << 16) | (std::uint32_t(c.x) << 8);
            fillCode(f, c.bits, c.length, bits, entry);
            continue;
        }
        for (std::uint32_t s = 0; s < (1u << signs); ++s) {
            // Sign bits follow the code in the order x, y; 1 is negative.
            std::uint32_t rest = s;
            int x = c.x, y = c.y;
            if (y) {
                if (rest & 1) y = -y;
                rest >>= 1;
            }
            if (x && (rest & 1)) x = -x;
            // The index is the code followed by its sign bits, and s runs through every sign
            // combination. The lowest bit of s is the last sign read, which is y's when y is
            // non-zero.
            const std::uint32_t prefix = (c.bits << signs) | s;
            // The low byte is total, which is never 0 because every code is at least one bit long.
            // This is what tells a complete entry from a code-only one.
            const std::uint32_t entry = total | (std::uint32_t(std::uint8_t(x)) << 8) |
                                        (std::uint32_t(std::uint8_t(y)) << 16);
            fillCode(f, prefix, total, bits, entry);
        }
    }
}

template <std::size_t N> constexpr void buildFastQuad(int t, std::array<std::uint32_t, N>& all) {
    const HuffmanTableData& d = huffmanTableData[t];
    std::uint32_t* f = all.data() + OFFSETS.fast[t];
    const std::uint32_t bits = fastBitsOf(t);
    for (std::uint32_t i = 0; i < d.count; ++i) {
        const HuffmanCode& c = d.codes[i];
        // In count1 tables, c.x packs the four magnitudes v, w, x and y as single bits.
        const std::uint32_t q = c.x; // v w x y, v the most significant bit
        const std::uint32_t signs = ((q >> 3) & 1) + ((q >> 2) & 1) + ((q >> 1) & 1) + (q & 1);
        const std::uint32_t total = c.length + signs;
        for (std::uint32_t s = 0; s < (1u << signs); ++s) {
            // Sign bits follow the code in the order v, w, x, y; 1 is negative.
            std::uint32_t entry = total;
            int next = static_cast<int>(signs) - 1;
            for (int k = 0; k < 4; ++k) {
                if (!((q >> (3 - k)) & 1)) continue;
                // Next counts down from signs - 1, so the first non-zero value takes the highest
                // bit of s, which is the earliest sign read. The 2-bit fields hold 01 for +1 and
                // 11 for -1, the encoding quadValues expands.
                const bool negative = (s >> next--) & 1;
                entry |= (negative ? 3u : 1u) << (8 + 2 * k);
            }
            const std::uint32_t prefix = (c.bits << signs) | s;
            fillCode(f, prefix, total, bits, entry);
        }
    }
}

constexpr auto ENTRIES = [] {
    std::array<std::uint32_t, OFFSETS.entries[34]> all{};
    for (int t = 0; t < 34; ++t)
        buildEntries(t, all);
    return all;
}();

constexpr auto FAST = [] {
    std::array<std::uint32_t, OFFSETS.fast[34]> all{};
    for (int t = 0; t < 34; ++t) {
        // An empty table has fastBits 0 and so no fast region to fill.
        if (huffmanTableData[t].count == 0) continue;
        if (t < 32)
            buildFastPair(t, all);
        else
            buildFastQuad(t, all);
    }
    return all;
}();

constexpr std::array<HuffmanLookup, 34> LOOKUPS = [] {
    std::array<HuffmanLookup, 34> tables{};
    for (int t = 0; t < 34; ++t) {
        const HuffmanTableData& d = huffmanTableData[t];
        HuffmanLookup& h = tables[t];
        h.xlen = d.xlen;
        h.ylen = d.ylen;
        h.linbits = d.linbits;
        // An empty table keeps null entries and fast, which the decoder treats as all-zero lines.
        // Its xlen, ylen and linbits are still copied.
        if (d.count == 0) continue;
        h.entries = ENTRIES.data() + OFFSETS.entries[t];
        h.rootBits = rootBitsOf(d);
        h.fast = FAST.data() + OFFSETS.fast[t];
        h.fastBits = fastBitsOf(t);
    }
    return tables;
}();

} // namespace

// Returns the table of 34 lookups indexed by Huffman table number, with 32 and 33 as the count1
// tables.
const HuffmanLookup* huffmanLookups() {
    return LOOKUPS.data();
}

} // namespace tarvik
