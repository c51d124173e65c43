#pragma once

#include <cstdint>

namespace tarvik {

// The 16-bit CRC register of protected frames (generator x^16 + x^15 + x^2 + 1).
using Crc16 = std::uint16_t;

// Feeds the low n bits of value, most significant first, into the register.
inline void crc16Update(Crc16& crc, std::uint32_t value, std::uint32_t n) {
    std::uint32_t reg = crc;
    for (std::uint32_t i = n; i-- > 0;) {
        const std::uint32_t t = ((value >> i) ^ (reg >> 15)) & 1;
        reg = (reg << 1) & 0xFFFF;
        if (t) reg ^= 0x8005;
    }
    crc = static_cast<Crc16>(reg);
}

} // namespace tarvik
