#include "decoder/layer3/HuffmanTables.h"

#include <vector>

namespace tarvik {

namespace {

struct LookupStore {
    std::vector<std::uint32_t> storage[34];
    std::vector<std::uint32_t> fastStorage[34];
    HuffmanLookup tables[34];

    void buildFast(int t, const HuffmanTableData& d, std::uint32_t maxLength);
    void buildFastQuad(int t, const HuffmanTableData& d, std::uint32_t maxLength);

    LookupStore() {
        for (int t = 0; t < 34; ++t) {
            const HuffmanTableData& d = huffmanTableData[t];
            HuffmanLookup& h = tables[t];
            h.xlen = d.xlen;
            h.ylen = d.ylen;
            h.linbits = d.linbits;
            if (d.count == 0) continue;
            std::uint32_t maxLength = 0;
            for (std::uint32_t i = 0; i < d.count; ++i)
                maxLength = d.codes[i].length > maxLength ? d.codes[i].length : maxLength;
            const std::uint32_t root = maxLength < 8 ? maxLength : 8;
            std::vector<std::uint32_t>& e = storage[t];
            e.assign(std::size_t(1) << root, 0);
            // Width of the second-level table behind each root prefix.
            std::vector<std::uint32_t> subBits(std::size_t(1) << root, 0);
            for (std::uint32_t i = 0; i < d.count; ++i) {
                const HuffmanCode& c = d.codes[i];
                if (c.length > root) {
                    const std::uint32_t prefix = c.bits >> (c.length - root);
                    if (c.length - root > subBits[prefix]) subBits[prefix] = c.length - root;
                }
            }
            for (std::uint32_t prefix = 0; prefix < subBits.size(); ++prefix) {
                if (subBits[prefix] == 0) continue;
                const std::uint32_t offset = static_cast<std::uint32_t>(e.size());
                e[prefix] = HUFFMAN_LINK | (subBits[prefix] << 24) | offset;
                e.resize(e.size() + (std::size_t(1) << subBits[prefix]), 0);
            }
            for (std::uint32_t i = 0; i < d.count; ++i) {
                const HuffmanCode& c = d.codes[i];
                const std::uint32_t leaf =
                    (std::uint32_t(c.length) << 16) | (std::uint32_t(c.x) << 8) | c.y;
                if (c.length <= root) {
                    const std::uint32_t first = c.bits << (root - c.length);
                    for (std::uint32_t k = 0; k < (1u << (root - c.length)); ++k)
                        e[first + k] = leaf;
                } else {
                    const std::uint32_t prefix = c.bits >> (c.length - root);
                    const std::uint32_t width = subBits[prefix];
                    const std::uint32_t offset = e[prefix] & 0xFFFFFF;
                    const std::uint32_t rest = c.length - root;
                    const std::uint32_t suffix = c.bits & ((1u << rest) - 1);
                    const std::uint32_t first = suffix << (width - rest);
                    for (std::uint32_t k = 0; k < (1u << (width - rest)); ++k)
                        e[offset + first + k] = leaf;
                }
            }
            h.entries = e.data();
            h.rootBits = root;
            if (t < 32)
                buildFast(t, d, maxLength);
            else
                buildFastQuad(t, d, maxLength);
        }
    }
};

} // namespace

void LookupStore::buildFast(int t, const HuffmanTableData& d, std::uint32_t maxLength) {
    const std::uint32_t bits = maxLength + 2 < 10 ? maxLength + 2 : 10;
    std::vector<std::uint32_t>& f = fastStorage[t];
    f.assign(std::size_t(1) << bits, 0);
    for (std::uint32_t i = 0; i < d.count; ++i) {
        const HuffmanCode& c = d.codes[i];
        const bool escape = d.linbits && (c.x == d.xlen - 1 || c.y == d.ylen - 1);
        const std::uint32_t signs = (c.x != 0) + (c.y != 0);
        const std::uint32_t total = c.length + signs;
        if (escape || total > bits) continue;
        for (std::uint32_t s = 0; s < (1u << signs); ++s) {
            // Sign bits follow the code in the order x, y; 1 is negative.
            std::uint32_t rest = s;
            int x = c.x, y = c.y;
            if (y) {
                if (rest & 1) y = -y;
                rest >>= 1;
            }
            if (x && (rest & 1)) x = -x;
            const std::uint32_t prefix = (c.bits << signs) | s;
            const std::uint32_t entry = total | (std::uint32_t(std::uint8_t(x)) << 8) |
                                        (std::uint32_t(std::uint8_t(y)) << 16);
            const std::uint32_t first = prefix << (bits - total);
            for (std::uint32_t k = 0; k < (1u << (bits - total)); ++k)
                f[first + k] = entry;
        }
    }
    tables[t].fast = f.data();
    tables[t].fastBits = bits;
}

void LookupStore::buildFastQuad(int t, const HuffmanTableData& d, std::uint32_t maxLength) {
    const std::uint32_t bits = maxLength + 4;
    std::vector<std::uint32_t>& f = fastStorage[t];
    f.assign(std::size_t(1) << bits, 0);
    for (std::uint32_t i = 0; i < d.count; ++i) {
        const HuffmanCode& c = d.codes[i];
        const std::uint32_t q = c.x; // v w x y, v the most significant bit
        const std::uint32_t signs = __builtin_popcount(q);
        const std::uint32_t total = c.length + signs;
        for (std::uint32_t s = 0; s < (1u << signs); ++s) {
            // Sign bits follow the code in the order v, w, x, y; 1 is negative.
            std::uint32_t entry = total;
            int next = static_cast<int>(signs) - 1;
            for (int k = 0; k < 4; ++k) {
                if (!((q >> (3 - k)) & 1)) continue;
                const bool negative = (s >> next--) & 1;
                entry |= (negative ? 3u : 1u) << (8 + 2 * k);
            }
            const std::uint32_t prefix = (c.bits << signs) | s;
            const std::uint32_t first = prefix << (bits - total);
            for (std::uint32_t k = 0; k < (1u << (bits - total)); ++k)
                f[first + k] = entry;
        }
    }
    tables[t].fast = f.data();
    tables[t].fastBits = bits;
}

const HuffmanLookup* huffmanLookups() {
    static const LookupStore store;
    return store.tables;
}

} // namespace tarvik
