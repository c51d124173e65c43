#pragma once

#include <cstdint>

namespace tarvik {

// The PCM sink the synthesis filters write into. The decoder knows nothing about devices or
// files: a playback ring, a WAV writer or a test buffer all sit behind this interface.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;

    // channel 0 or 1; samples of the two channels are interleaved by the sink.
    virtual void putSample(int channel, std::int16_t sample) = 0;

    // One synthesis run's worth of samples of one channel. Sinks that can copy a block at once
    // override this; the default keeps putSample as the single point of truth.
    virtual void putSamples(int channel, const std::int16_t* samples, int count) {
        for (int i = 0; i < count; ++i)
            putSample(channel, samples[i]);
    }

    // Called once after every decoded frame.
    virtual void writeFrame() = 0;

    // Discard everything not yet delivered and start over (stop, seek).
    virtual void reset() = 0;
};

} // namespace tarvik
