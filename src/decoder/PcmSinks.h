#pragma once

#include "decoder/AudioOutput.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace tarvik {

// Sinks that keep or write exactly the decoded samples: no padding, no device pacing.
// Channels are interleaved per frame: the synthesis filters may deliver a whole granule of one
// channel before the other, so each channel keeps its own write position until writeFrame.

class PcmBufferSink : public AudioOutput {
  public:
    explicit PcmBufferSink(int channelCount);
    void putSample(int channel, std::int16_t sample) override;
    void putSamples(int channel, const std::int16_t* samples, int count) override;
    void writeFrame() override;
    void reset() override;

    int channels() const { return channelCount; }
    const std::vector<std::int16_t>& samples() const { return pcm; }
    std::uint32_t framesWritten() const { return frames; }

  private:
    int channelCount;
    std::vector<std::int16_t> pcm;
    std::size_t frameStart = 0; // index of the current frame's first sample
    std::size_t written[2] = {};
    std::uint32_t frames = 0;
};

// Writes interleaved signed 16-bit little-endian PCM to a file, as a RIFF WAVE file or raw.
class PcmFileSink : public AudioOutput {
  public:
    // The sink writes to `file` but does not own it.
    PcmFileSink(std::FILE* file, int channelCount, std::uint32_t sampleRate, bool wav);
    void putSample(int channel, std::int16_t sample) override;
    void putSamples(int channel, const std::int16_t* samples, int count) override;
    void writeFrame() override;
    void reset() override;

    // Flushes the last frame and, for WAV, writes the final sizes into the header.
    bool finish();
    bool failed() const { return error; }
    std::uint64_t sampleFrames() const { return totalFrames; }

  private:
    bool writeHeader(std::uint32_t dataBytes);

    static constexpr int MAX_FRAME_SAMPLES = 4608; // per channel, above any frame's 1152
    std::FILE* out;
    int channelCount;
    std::uint32_t rate;
    bool wav;
    bool error = false;
    std::int16_t frame[2][MAX_FRAME_SAMPLES];
    int written[2] = {};
    std::int16_t interleaved[2 * MAX_FRAME_SAMPLES]; // the frame as written: little-endian
    std::uint64_t totalFrames = 0;
};

// Decodes for nothing: for timing and for counting.
class DiscardSink : public AudioOutput {
  public:
    void putSample(int, std::int16_t) override { ++count; }
    void putSamples(int, const std::int16_t*, int n) override { count += n; }
    void writeFrame() override {}
    void reset() override {}
    std::uint64_t count = 0;
};

} // namespace tarvik
