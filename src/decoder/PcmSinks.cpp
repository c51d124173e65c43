/*
 * Collects decoded 16-bit samples per channel and emits them frame by frame, either into a growing
 * in-memory vector or into a file as little-endian interleaved PCM, with an optional 44-byte WAVE
 * header. Both sinks keep a write count per channel that putSample and putSamples advance and
 * writeFrame resets, padding the shorter channel with zeros so each frame holds whole pairs. The
 * file sink writes a header with size 0 when constructed and rewrites it with the real size in
 * finish, which is meant to be the last call.
 */
#include "decoder/PcmSinks.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvik {

namespace {

// Left and right into little-endian pairs. On a little-endian machine the samples already
// have the file's byte order, so the work is a plain interleave, eight pairs at a time where
// the machine has 128-bit vectors (every x86-64 does).
void interleaveLittleEndian(const std::int16_t* left, const std::int16_t* right, int n,
                            std::int16_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        int i = 0;
#if defined(__SSE2__)
        // Each step loads eight samples per channel; unpacklo pairs the first four of each and
        // unpackhi the last four, giving l0 r0 l1 r1 … l7 r7.
        for (; i + 8 <= n; i += 8) {
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(l, r));
        }
#endif
        // Tail of fewer than eight pairs, or every pair without SSE2.
        for (; i < n; ++i) {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
    } else {
        // Big-endian machine: each sample is written low byte then high byte, left before right.
        auto* p = reinterpret_cast<unsigned char*>(out);
        for (int i = 0; i < n; ++i) {
            for (const std::int16_t* ch : {left, right}) {
                const auto v = static_cast<std::uint16_t>(ch[i]);
                *p++ = static_cast<unsigned char>(v);
                *p++ = static_cast<unsigned char>(v >> 8);
            }
        }
    }
}

void toLittleEndian(const std::int16_t* samples, int n, std::int16_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples, sizeof(std::int16_t) * static_cast<std::size_t>(n));
    } else {
        auto* p = reinterpret_cast<unsigned char*>(out);
        for (int i = 0; i < n; ++i) {
            const auto v = static_cast<std::uint16_t>(samples[i]);
            *p++ = static_cast<unsigned char>(v);
            *p++ = static_cast<unsigned char>(v >> 8);
        }
    }
}

} // namespace

PcmBufferSink::PcmBufferSink(int channels) : channelCount(channels == 2 ? 2 : 1) {}

void PcmBufferSink::putSample(int channel, std::int16_t sample) {
    // Mono masks every channel to 0; stereo keeps only the low bit.
    const int ch = channel & (channelCount - 1);
    // A channel's samples take every other slot from frameStart: with stereo, frameStart 2304 and
    // three right samples written, the next right sample goes to 2304 + 3 * 2 + 1 = 2311.
    const std::size_t index = frameStart + written[ch] * channelCount + ch;
    // Grows on demand, zero-filling any gap the other channel has not reached yet.
    if (index >= pcm.size()) pcm.resize(index + 1, 0);
    pcm[index] = sample;
    ++written[ch];
}

void PcmBufferSink::putSamples(int channel, const std::int16_t* samples, int count) {
    for (int i = 0; i < count; ++i)
        putSample(channel, samples[i]);
}

void PcmBufferSink::writeFrame() {
    const std::size_t n = std::max(written[0], channelCount == 2 ? written[1] : 0);
    // The frame's length is the longer channel's count; the resize only extends, so the shorter
    // channel's missing slots are zeros.
    frameStart += n * channelCount;
    pcm.resize(frameStart, 0);
    written[0] = written[1] = 0;
    ++frames;
}

void PcmBufferSink::reset() {
    // Drops the samples of the unfinished frame; completed frames stay.
    pcm.resize(frameStart);
    written[0] = written[1] = 0;
}

PcmFileSink::PcmFileSink(std::FILE* file, int channels, std::uint32_t sampleRate, bool asWav)
    : out(file), channelCount(channels == 2 ? 2 : 1), rate(sampleRate), wav(asWav) {
    if (wav) {
        // A header with data size 0 goes first so that samples start at offset 44; finish rewrites
        // it.
        error = !writeHeader(0);
    }
}

bool PcmFileSink::writeHeader(std::uint32_t dataBytes) {
    unsigned char h[44];
    auto put32 = [&h](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto put16 = [&h](int at, std::uint32_t v) {
        h[at] = static_cast<unsigned char>(v);
        h[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    // RIFF size counts the 36 header bytes after this field plus the data.
    put32(4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // A 16-byte fmt chunk with format 1, integer PCM.
    put32(16, 16);
    put16(20, 1);
    put16(22, static_cast<std::uint32_t>(channelCount));
    put32(24, rate);
    // Byte rate and block align for 16-bit samples: 44100 Hz stereo gives 176400 and 4.
    put32(28, rate * 2 * static_cast<std::uint32_t>(channelCount));
    put16(32, 2 * static_cast<std::uint32_t>(channelCount));
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, dataBytes);
    return std::fwrite(h, 1, sizeof h, out) == sizeof h;
}

void PcmFileSink::putSample(int channel, std::int16_t sample) {
    const int ch = channel & (channelCount - 1);
    // Samples past MAX_FRAME_SAMPLES per channel in one frame are dropped.
    if (written[ch] < MAX_FRAME_SAMPLES) frame[ch][written[ch]++] = sample;
}

void PcmFileSink::putSamples(int channel, const std::int16_t* samples, int count) {
    const int ch = channel & (channelCount - 1);
    // Clamped, as in putSample, to the room left in the channel's buffer.
    const int n = std::min(count, MAX_FRAME_SAMPLES - written[ch]);
    std::memcpy(&frame[ch][written[ch]], samples, sizeof(std::int16_t) * n);
    written[ch] += n;
}

void PcmFileSink::writeFrame() {
    const int n = std::max(written[0], channelCount == 2 ? written[1] : 0);
    if (channelCount == 2) {
        // A channel that delivered less (never in a well-formed frame) is padded with silence.
        for (int ch = 0; ch < 2; ++ch)
            std::fill(&frame[ch][written[ch]], &frame[ch][n], std::int16_t(0));
    }
    if (channelCount == 2)
        interleaveLittleEndian(frame[0], frame[1], n, interleaved);
    else
        toLittleEndian(frame[0], n, interleaved);
    const std::size_t count = static_cast<std::size_t>(n) * channelCount;
    // A short write sets error, which stays set; an empty frame writes nothing.
    if (count && std::fwrite(interleaved, sizeof(std::int16_t), count, out) != count) error = true;
    // Counts sample frames, one per channel pair, for the WAVE size.
    totalFrames += static_cast<std::uint64_t>(n);
    written[0] = written[1] = 0;
}

void PcmFileSink::reset() {
    written[0] = written[1] = 0;
}

bool PcmFileSink::finish() {
    // A partial frame still held is written first.
    if (written[0] || written[1]) writeFrame();
    if (wav) {
        const std::uint64_t dataBytes = totalFrames * channelCount * 2;
        const auto size =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes, 0xFFFFFFD3u));
        if (std::fseek(out, 0, SEEK_SET) != 0 || !writeHeader(size)) error = true;
        // Back to the end, so the file position follows the data again.
        std::fseek(out, 0, SEEK_END);
    }
    if (std::fflush(out) != 0) error = true;
    return !error;
}

} // namespace tarvik
