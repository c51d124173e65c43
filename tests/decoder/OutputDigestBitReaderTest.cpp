
#include "decoder/layer12/SubbandFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace tarvik;

// The Layer I/II loops read the frame through their own register-held reader; it must give
// exactly the bits of FrameBits::getBits and leave the body where getBits would, also when a
// corrupt frame makes it read past the end of the frame buffer.

namespace {

TEST(SampleBits, ReadsWhatTheStreamReads) {
    FrameBits a, b;
    std::mt19937 rng(11);
    for (std::uint32_t i = 0; i < FRAME_BUFFER_WORDS; ++i)
        a.words[i] = b.words[i] = static_cast<std::uint32_t>(rng());
    std::uniform_int_distribution<std::uint32_t> width(0, 17);
    // Starting points spread over the buffer, the last ones close to its end, so that the
    // reads run past it.
    for (std::uint32_t start : {0u, 5u, 200u, 431u, FRAME_BUFFER_WORDS - 1, FRAME_BUFFER_WORDS}) {
        for (std::uint32_t offset : {0u, 7u, 31u}) {
            a.readWord = b.readWord = start;
            a.bitsUsed = b.bitsUsed = offset;
            SampleBits bits(b);
            for (int k = 0; k < 300; ++k) {
                const std::uint32_t n = width(rng);
                ASSERT_EQ(bits.getBits(n), a.getBits(n))
                    << "start " << start << " offset " << offset << " read " << k;
            }
            bits.finish();
            EXPECT_EQ(b.readWord, a.readWord) << "start " << start << " offset " << offset;
            EXPECT_EQ(b.bitsUsed, a.bitsUsed) << "start " << start << " offset " << offset;
        }
    }
}

// peek gives the 64 bits getBits would read from any position on, without moving the reader:
// within a word, across two word boundaries and past the end of the buffer.
TEST(SampleBits, PeekSeesWhatTheStreamReads) {
    FrameBits a, b;
    std::mt19937 rng(12);
    for (std::uint32_t i = 0; i < FRAME_BUFFER_WORDS; ++i)
        a.words[i] = b.words[i] = static_cast<std::uint32_t>(rng());
    constexpr std::uint32_t END = FRAME_BUFFER_WORDS * 32;
    for (std::uint32_t at : {0u, 1u, 31u, 32u, 33u, 1000u, END - 70u, END - 64u, END - 40u,
                             END - 33u, END - 32u, END - 1u, END, END + 5u, END + 40u}) {
        SampleBits bits(b);
        const std::uint32_t before = bits.tell();
        a.readWord = std::min(at / 32, FRAME_BUFFER_WORDS);
        a.bitsUsed = at % 32;
        std::uint64_t expected = 0;
        for (int k = 0; k < 4; ++k)
            expected = expected << 16 | a.getBits(16);
        EXPECT_EQ(bits.peek(at), expected) << "position " << at;
        EXPECT_EQ(bits.tell(), before);
    }
}

} // namespace
