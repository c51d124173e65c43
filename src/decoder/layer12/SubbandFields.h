#pragma once

#include "decoder/AudioOutput.h"
#include "decoder/stream/Crc16.h"
#include "decoder/stream/FrameBits.h"
#include "decoder/stream/FrameHeader.h"
#include "decoder/synthesis/SynthesisFilter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tarvik {

// What Layers I and II share: the fields of a frame ahead of its samples, the frame reader of
// their loops, the routing of channels to filters and the blocks the filters run.
//
// stereoMode: 0 both channels to their filters, 1 first channel only, 2 second channel only,
// 3 the average of both channels into filter 0.

// The fields of one frame before its samples, one flat array per field, indexed
// [channel][subband]. Below `bound` every channel has an allocation of its own; from `bound`
// on (joint stereo) one allocation, stored for both channels, serves both, while each channel
// keeps its own scale factor selection and scale factors. A single-channel frame uses channel
// 0 only. Only the entries of allocated channels are read back, so nothing is cleared per frame.
struct SubbandFields {
    std::uint32_t count = 0; // coded subbands
    std::uint32_t bound = 0; // first joint subband; count without joint stereo
    int channels = 2;
    int allocationTable = 0; // Layer II: the ALLOC_* table of the frame
    std::uint32_t allocation[2][32];
    std::uint32_t scfsi[2][32];
    float scaleFactor[2][32][3]; // Layer I uses the first of the three

    // Sizes the arrays' use for the frame of `header`.
    void start(const FrameHeader& header) {
        channels = header.mode == 3 ? 1 : 2;
        count = header.layer == 1 ? 32 : std::min<std::uint32_t>(header.subbandLimit, 32);
        bound = header.mode == 1 ? std::min(header.jointStereoBound, count) : count;
    }
    // Channels coded with their own allocation in subband sb.
    int allocatedChannels(std::uint32_t sb) const { return sb < bound ? channels : 1; }
};

// Scale factors of ISO/IEC 11172-3 Table B.1: 2^(1 - i/3), entry 63 silent.
const float* scaleFactorTable();

// Routing by stereoMode, decided once per frame for a block of rows: the row a coded channel
// below the bound fills (a single-channel frame's channel counts as channel 0),
// null when the output leaves it out.
inline float* channelRow(int stereoMode, int channel, float* row0, float* row1) {
    if (channel == 0) return stereoMode != 2 ? row0 : nullptr;
    return stereoMode == 2 ? row0 : stereoMode == 1 ? nullptr : row1;
}

// The same for a joint subband's one set of samples: into `row` with the factors of `channel`
// and, where both channels are wanted (stereo with a second filter, downmix), into `secondRow`
// with channel 1's.
struct JointRoute {
    float* row;
    int channel;
    float* secondRow;
};

inline JointRoute jointRoute(int stereoMode, float* row0, float* row1) {
    if (stereoMode == 2) return {row0, 1, nullptr};
    if (stereoMode == 1) return {row0, 0, nullptr};
    return {row0, 0, row1};
}

// Walks the coded channels of a frame in stream order and hands each to `add` with the rows
// its samples go to: add(channel, sb, row, factorChannel, secondRow), the samples scaled by the
// scale factors of factorChannel into `row` (null when the output leaves them out) and, for a
// joint subband heard in both channels, by channel 1's into `secondRow`. A channel is coded in
// subband sb when coded(channel, sb) says so.
template <class Blocks, class Coded, class Add>
void routeChannels(const SubbandFields& f, int stereoMode, Blocks& frame, Coded coded, Add add) {
    for (std::uint32_t sb = 0; sb < f.count; ++sb) {
        float* const row0 = frame.row(0, sb);
        float* const row1 = frame.row(1, sb);
        if (sb < f.bound) {
            for (int ch = 0; ch < f.channels; ++ch)
                if (coded(ch, sb)) add(ch, sb, channelRow(stereoMode, ch, row0, row1), ch, nullptr);
        } else if (coded(0, sb)) {
            const JointRoute j = jointRoute(stereoMode, row0, row1);
            add(0, sb, j.row, j.channel, j.secondRow);
        }
    }
}

// The frame reader of the field and sample loops: every read takes the 64 bits at its position
// from two neighbouring words, with no branch, where FrameBits::getBits works on the position
// stored in the body (each read waiting for the store of the one before). It reads the same
// bits: the body's words in order and, past the buffer, zeros (FrameBits stops at the end of the
// buffer and reads the two words of room behind it, which are never written; so does this
// reader). finish puts the position back into the body as FrameBits::getBits would have left
// it.
class SampleBits {
  public:
    explicit SampleBits(FrameBits& b)
        : body(b), words(b.words), position(b.readWord * 32 + b.bitsUsed) {}

    // n from 0 to 32.
    std::uint32_t getBits(std::uint32_t n) { return n == 0 ? 0 : getBitsNonZero(n); }

    // n from 1 to 32.
    std::uint32_t getBitsNonZero(std::uint32_t n) {
        std::uint32_t i = position / 32;
        i = i < FRAME_BUFFER_WORDS ? i : FRAME_BUFFER_WORDS;
        // Both words in one load; on a little-endian machine the first is the low half, and a
        // rotation puts it in front.
        std::uint64_t pair;
        std::memcpy(&pair, words + i, sizeof pair);
        if constexpr (std::endian::native == std::endian::little) pair = pair << 32 | pair >> 32;
        const auto result = static_cast<std::uint32_t>((pair << (position % 32)) >> (64 - n));
        position += n;
        return result;
    }

    // The 64 bits from stream position `at` on, first bit in front, without moving the
    // reader: the same bits getBits would give there, zeros past the buffer included. Codes
    // whose position is known ahead can so be read in any order, several from one call.
    std::uint64_t peek(std::uint32_t at) const {
        std::uint32_t i = at / 32;
        i = i < FRAME_BUFFER_WORDS ? i : FRAME_BUFFER_WORDS;
        const std::uint32_t third = i + 2 < FRAME_BUFFER_WORDS + 2 ? i + 2 : FRAME_BUFFER_WORDS + 1;
        std::uint64_t pair;
        std::memcpy(&pair, words + i, sizeof pair);
        if constexpr (std::endian::native == std::endian::little) pair = pair << 32 | pair >> 32;
        const std::uint32_t s = at % 32;
        // The s bits the shift leaves empty come from the front of the third word.
        return pair << s | (std::uint64_t{words[third]} << s) >> 32;
    }
    std::uint32_t tell() const { return position; }
    void skip(std::uint32_t n) { position += n; }

    void finish() {
        constexpr std::uint32_t END = FRAME_BUFFER_WORDS * 32;
        // FrameBits stops advancing at the end of the buffer and keeps counting within the
        // last word.
        body.readWord = position < END ? position / 32 : FRAME_BUFFER_WORDS;
        body.bitsUsed = position < END ? position % 32 : (position - END) % 32;
    }

  private:
    FrameBits& body;
    const std::uint32_t* words;
    std::uint32_t position;
};

// The subband samples of one Layer I or II frame on their way to the filters, subband-major:
// row sb of a block holds the frame's Slots samples of subband sb. Block 0 feeds the left
// filter, block 1 the right one; in the downmix block 1 holds the second channel until both
// are averaged into block 0. The decoder writes every row it routes samples to whole, and
// marks it; the other rows are cleared to silence.
template <int Slots> class FrameBlocks {
    static_assert(Slots % 4 == 0, "rows are cleared four values at a time");

  public:
    FrameBlocks(bool downmix, bool hasRight)
        : downmix(downmix), blocks(hasRight || downmix ? 2 : 1) {}
    FrameBlocks(const FrameBlocks&) = delete;
    FrameBlocks& operator=(const FrameBlocks&) = delete;

    // Row sb of block b, or null when the output has no such block.
    float* row(int b, std::uint32_t sb) {
        return b < blocks ? rows + (32 * b + static_cast<int>(sb)) * Slots : nullptr;
    }
    // Notes that `r` (a row of this object, or null) will be written whole.
    void markWritten(const float* r) {
        if (r) written |= std::uint64_t{1} << ((r - rows) / Slots);
    }
    void clearUnwritten() {
        for (int r = 0; r < 32 * blocks; ++r)
            if (!(written >> r & 1)) clearRow(rows + r * Slots);
    }
    // The downmix average, then each filter runs its block; with `mirror` (a single-channel
    // frame heard in both output channels) the right filter runs block 0 as well.
    void deliver(SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output, bool mirror) {
        if (downmix) {
            // As in every other path: 0.5 * (left + right), a channel without samples
            // counting as zero.
            float* a = rows;
            const float* b = rows + 32 * Slots;
            for (int i = 0; i < 32 * Slots; ++i)
                a[i] = 0.5f * (a[i] + b[i]);
        }
        if (right)
            SynthesisFilter::runSlotsPair(*left, *right, rows, mirror ? rows : rows + 32 * Slots,
                                          Slots, Slots, output);
        else
            left->runSlots(rows, Slots, Slots, output);
    }

  private:
    // Straight vector stores: a loop here is turned into memset's string store, whose start
    // costs more than such a row.
    static void clearRow(float* r) {
        [r]<std::size_t... I>(std::index_sequence<I...>) {
            (_mm_store_ps(r + 4 * I, _mm_setzero_ps()), ...);
        }
        (std::make_index_sequence<Slots / 4>{});
    }

    // One flat array, so that rows of both blocks are indexed alike.
    alignas(32) float rows[2 * 32 * Slots];
    std::uint64_t written = 0;
    bool downmix;
    int blocks;
};

} // namespace tarvik
