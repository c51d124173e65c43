#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tarvik {

// Circular store of Layer III main data: frames append their main-data bytes, granules read
// bits from wherever main_data_begin points. The read position is totalBits modulo the ring,
// so rewinding by whole rings (after a wrap) only shrinks the counter.
class BitReservoir {
  public:
    static constexpr std::int32_t SIZE = 4096;

    void putByte(std::uint32_t value) {
        slots[writeIndex] = static_cast<std::uint8_t>(value);
        // The first bytes are mirrored past the end so that a peek never needs to wrap.
        if (writeIndex < MIRROR) slots[SIZE + writeIndex] = static_cast<std::uint8_t>(value);
        writeIndex = (writeIndex + 1) & (SIZE - 1);
    }

    // putByte for n bytes at once.
    void putBytes(const std::uint8_t* bytes, std::int32_t n) {
        while (n > 0) {
            const std::int32_t run = n < SIZE - writeIndex ? n : SIZE - writeIndex;
            std::memcpy(slots + writeIndex, bytes, static_cast<std::size_t>(run));
            if (writeIndex < MIRROR) {
                const std::int32_t m = run < MIRROR - writeIndex ? run : MIRROR - writeIndex;
                std::memcpy(slots + SIZE + writeIndex, bytes, static_cast<std::size_t>(m));
            }
            writeIndex = (writeIndex + run) & (SIZE - 1);
            bytes += run;
            n -= run;
        }
    }

    // The next n bits (n <= 32) without moving the reader.
    std::uint32_t peekBits(std::uint32_t n) const {
        if (n == 0) return 0;
        const std::uint32_t pos = static_cast<std::uint32_t>(totalBits) & (SIZE * 8 - 1);
        const std::uint8_t* p = slots + (pos >> 3);
        std::uint64_t v = (std::uint64_t(p[0]) << 32) | (std::uint64_t(p[1]) << 24) |
                          (std::uint64_t(p[2]) << 16) | (std::uint64_t(p[3]) << 8) | p[4];
        v = (v << (pos & 7)) & 0xFFFFFFFFFFull;
        return static_cast<std::uint32_t>(v >> (40 - n));
    }

    // The next 57 bits (at least) at the top of a 64-bit word, without moving the reader: enough
    // for a whole Layer III value pair with its escape and sign bits.
    std::uint64_t peekWord() const { return cursor().peekWord(); }

    // The read position in a value of its own, for the Huffman loops: a local the compiler can
    // keep in a register while values are stored all around it.
    struct Cursor {
        const std::uint8_t* slots;
        std::uint32_t pos;
        std::uint64_t peekWord() const {
            const std::uint8_t* p = slots + ((pos & (SIZE * 8 - 1)) >> 3);
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
            return v << (pos & 7);
        }
        std::int32_t bits() const { return static_cast<std::int32_t>(pos); }
    };
    Cursor cursor() const { return {slots, static_cast<std::uint32_t>(totalBits)}; }
    void moveTo(const Cursor& c) { totalBits = c.bits(); }

    void skipBits(std::int32_t n) { totalBits += n; }

    // n may exceed 32 when used to skip; then only the position matters and 0 is returned.
    std::uint32_t getBits(std::int32_t n) {
        const std::uint32_t v = (n > 0 && n <= 32) ? peekBits(static_cast<std::uint32_t>(n)) : 0;
        totalBits += n;
        return v;
    }

    void rewindBits(std::int32_t n) { totalBits -= n; }
    void rewindBytes(std::int32_t n) { totalBits -= 8 * n; }

    std::int32_t totalBits = 0;
    std::int32_t writeIndex = 0;

  private:
    static constexpr std::int32_t MIRROR = 8;
    // Slot contents of a fresh reservoir do not matter: main_data_begin checks keep the
    // reader on bytes that were written. Zeroed anyway so corrupt streams stay deterministic.
    std::uint8_t slots[SIZE + MIRROR] = {};
};

} // namespace tarvik
