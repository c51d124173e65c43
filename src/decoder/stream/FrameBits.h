#pragma once

#include <cstdint>

namespace tarvik {

// Largest legal frame body is 1725 bytes (Layer II, 384 kbit/s, 32 kHz, padded).
inline constexpr std::uint32_t FRAME_BUFFER_BYTES = 1732;
inline constexpr std::uint32_t FRAME_BUFFER_WORDS = FRAME_BUFFER_BYTES / 4;

// The body of the current frame and the bit reader over it: a position and a limit. MpegStream
// fills it; the layer decoders only read it. Reads past the end of the body yield zero bits
// instead of memory outside the buffer, so a corrupt frame can only produce wrong samples.
struct FrameBits {
    // Words read big-endian from the body; two words of room behind the buffer stay zero, so
    // a reader at the limit may load a pair without a branch.
    alignas(16) std::uint32_t words[FRAME_BUFFER_WORDS + 2] = {};
    std::uint32_t bufferLength = 0; // bytes of the body
    std::uint32_t readWord = 0;     // index into words
    std::uint32_t bitsUsed = 0;

    // n from 0 to 17.
    std::uint32_t getBits(std::uint32_t n) {
        static constexpr std::uint32_t mask[18] = {0x0,   0x1,    0x3,    0x7,    0xF,    0x1F,
                                                   0x3F,  0x7F,   0xFF,   0x1FF,  0x3FF,  0x7FF,
                                                   0xFFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF, 0x1FFFF};
        if (n == 0) return 0;
        const std::uint32_t s = bitsUsed + n;
        std::uint32_t result;
        if (s < 32) {
            result = (words[readWord] >> (32 - s)) & mask[n];
            bitsUsed = s;
        } else if (s == 32) {
            result = words[readWord] & mask[n];
            advanceWord();
            bitsUsed = 0;
        } else {
            const std::uint32_t v = (words[readWord] << 16) | (words[readWord + 1] >> 16);
            result = (v >> (48 - s)) & mask[n];
            advanceWord();
            bitsUsed = s - 32;
        }
        return result;
    }

    // Bits of the body not yet read (0 once the reader has run past the end).
    std::uint32_t bitsLeft() const {
        const std::uint32_t used = readWord * 32 + bitsUsed;
        return used < bufferLength * 8 ? bufferLength * 8 - used : 0;
    }

    // Back to the start of an empty body.
    void clear() {
        readWord = 0;
        bitsUsed = 0;
        bufferLength = 0;
    }

  private:
    void advanceWord() {
        if (readWord < FRAME_BUFFER_WORDS) ++readWord;
    }
};

} // namespace tarvik
