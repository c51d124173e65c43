#pragma once

#include "decoder/AudioOutput.h"
#include "decoder/FrameHeader.h"
#include "decoder/MpegStream.h"
#include "decoder/SynthesisFilter.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

// One coded subband of a Layer I or Layer II frame. The objects of a frame, called in subband
// order, together parse it: allocation, scale factor selection, scale factors, then samples.
//
// stereoMode: 0 both channels to their filters, 1 first channel only, 2 second channel only,
// 3 the average of both channels into filter 0.
class SubbandDecoder {
  public:
    explicit SubbandDecoder(std::uint32_t sb) : subband(sb) {}
    virtual ~SubbandDecoder() = default;

    virtual void readAllocation(MpegStream& stream, const FrameHeader& header, Crc16* crc) = 0;
    virtual void readScaleFactors(MpegStream& stream, const FrameHeader& header) = 0;
    virtual bool readSamples(MpegStream& stream) = 0;
    virtual bool writeSamples(int stereoMode, SynthesisFilter* filter0,
                              SynthesisFilter* filter1) = 0;
    virtual void readScfsi(MpegStream& /*stream*/, Crc16* /*crc*/) {}

  protected:
    std::uint32_t subband;
};

// Scale factors of ISO/IEC 11172-3 Table B.1: 2^(1 - i/3), entry 63 silent.
const float* scaleFactorTable();

// Routes the two channel values of a two-channel subband into the filters' inputs (in1 is null
// without a second filter) by stereoMode; an unallocated channel has value 0 and, outside the
// downmix, writes nothing.
inline void routeStereo(int stereoMode, std::uint32_t sb, bool has0, float v0, bool has1, float v1,
                        float* in0, float* in1) {
    switch (stereoMode) {
    case 0:
        if (has0) in0[sb] = v0;
        if (has1 && in1) in1[sb] = v1;
        break;
    case 1:
        if (has0) in0[sb] = v0;
        break;
    case 2:
        if (has1) in0[sb] = v1;
        break;
    default:
        if (has0 || has1) in0[sb] = 0.5f * ((has0 ? v0 : 0.0f) + (has1 ? v1 : 0.0f));
        break;
    }
}

// routeStereo as the frame loops use it, decided once per frame for a block of rows: the row a
// coded channel below the bound fills (a single-channel frame's channel counts as channel 0),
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

inline float* inputOf(SynthesisFilter* filter) {
    return filter ? filter->input : nullptr;
}

// The frame reader for the sample loop: every read takes the 64 bits at its position from two
// neighbouring words, with no branch, where MpegStream::getBits works on the position stored in
// the stream object (each read waiting for the store of the one before). It reads the same
// bits: the body's words in order and, past the buffer, zeros (MpegStream stops at the end of
// the buffer and reads the two words of room behind it, which are never written; so does this
// reader). finish puts the position back into the stream as MpegStream::getBits would have
// left it.
class SampleBits {
  public:
    explicit SampleBits(MpegStream& s)
        : stream(s), words(s.words), position(s.readWord * 32 + s.bitsUsed) {}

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

    void finish() {
        constexpr std::uint32_t END = FRAME_BUFFER_WORDS * 32;
        // MpegStream stops advancing at the end of the buffer and keeps counting within the
        // last word.
        stream.readWord = position < END ? position / 32 : FRAME_BUFFER_WORDS;
        stream.bitsUsed = position < END ? position % 32 : (position - END) % 32;
    }

  private:
    MpegStream& stream;
    const std::uint32_t* words;
    std::uint32_t position;
};

// The fields before the samples, one kind (allocation, scale factor selection or scale factors)
// for every subband in order, through the register-held reader and with direct calls: the
// classes are known (below the bound Pair, above it Joint, Single throughout a single-channel
// frame) and final. Classes without scale factor selection read nothing for it.
enum class SubbandFields { Allocation, Scfsi, ScaleFactors };

template <class Single, class Pair, class Joint, SubbandFields Fields>
void readSubbandFieldsOf(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                         bool singleChannel, MpegStream& stream, const FrameHeader& header,
                         Crc16* crc) {
    SampleBits bits(stream);
    const auto read = [&](auto* subband) {
        if constexpr (Fields == SubbandFields::Allocation) {
            subband->readAllocationFrom(bits, header, crc);
        } else if constexpr (Fields == SubbandFields::Scfsi) {
            if constexpr (requires { subband->readScfsiFrom(bits, crc); })
                subband->readScfsiFrom(bits, crc);
        } else {
            subband->readScaleFactorsFrom(bits, header);
        }
    };
    if (bound > count || singleChannel) bound = count;
    if (singleChannel) {
        for (std::uint32_t i = 0; i < count; ++i)
            read(static_cast<Single*>(subbands[i]));
    } else {
        for (std::uint32_t i = 0; i < bound; ++i)
            read(static_cast<Pair*>(subbands[i]));
        for (std::uint32_t i = bound; i < count; ++i)
            read(static_cast<Joint*>(subbands[i]));
    }
    bits.finish();
}

template <class Single, class Pair, class Joint>
void readSubbandFields(SubbandDecoder* const* subbands, std::uint32_t count, std::uint32_t bound,
                       bool singleChannel, SubbandFields fields, MpegStream& stream,
                       const FrameHeader& header, Crc16* crc) {
    switch (fields) {
    case SubbandFields::Allocation:
        readSubbandFieldsOf<Single, Pair, Joint, SubbandFields::Allocation>(
            subbands, count, bound, singleChannel, stream, header, crc);
        break;
    case SubbandFields::Scfsi:
        readSubbandFieldsOf<Single, Pair, Joint, SubbandFields::Scfsi>(
            subbands, count, bound, singleChannel, stream, header, crc);
        break;
    case SubbandFields::ScaleFactors:
        readSubbandFieldsOf<Single, Pair, Joint, SubbandFields::ScaleFactors>(
            subbands, count, bound, singleChannel, stream, header, crc);
        break;
    }
}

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
    // The downmix average, then each filter runs its block.
    void deliver(SynthesisFilter* left, SynthesisFilter* right, AudioOutput& output) {
        if (downmix) {
            // As in every other path: 0.5 * (left + right), a channel without samples
            // counting as zero.
            float* a = rows;
            const float* b = rows + 32 * Slots;
            for (int i = 0; i < 32 * Slots; ++i)
                a[i] = 0.5f * (a[i] + b[i]);
        }
        left->runSlots(rows, Slots, Slots, output);
        if (right) right->runSlots(rows + 32 * Slots, Slots, Slots, output);
    }

  private:
    // Straight vector stores: a loop here is turned into memset's string store, whose start
    // costs more than such a row.
    static void clearRow(float* r) {
        [r]<std::size_t... I>(std::index_sequence<I...>) {
            (_mm_store_ps(r + 4 * I, _mm_setzero_ps()), ...);
        }(std::make_index_sequence<Slots / 4>{});
    }

    // One flat array, so that rows of both blocks are indexed alike.
    alignas(32) float rows[2 * 32 * Slots];
    std::uint64_t written = 0;
    bool downmix;
    int blocks;
};
