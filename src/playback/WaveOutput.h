#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decoder/AudioOutput.h"
#include "playback/WaveDevice.h"

namespace tarvik {

// The playback ring: three buffers of exactly 32 decoded frames. Playback starts once two
// buffers are full, and writeFrame() blocks while the device is still playing the buffer that
// is to be refilled, so decoding never runs more than two buffers ahead of the sound.
class WaveOutput : public AudioOutput {
  public:
    static constexpr std::uint32_t FRAMES_PER_BUFFER = 32;
    static constexpr int RING_SIZE = 3;
    // Largest frame any layer decodes: 1152 samples per channel.
    static constexpr std::uint32_t MAX_SAMPLES_PER_FRAME = 1152;

    // samplesPerFrame from the stream's first frame (384, 1152 or 576) sizes the buffers.
    // Opens the device; check isOpen() afterwards.
    WaveOutput(WaveDevice& device, std::uint32_t channelCount, std::uint32_t sampleRate,
               std::uint32_t samplesPerFrame);
    // Plays out what is left (a partial buffer padded with silence), then closes the device.
    ~WaveOutput() override;
    WaveOutput(const WaveOutput&) = delete;
    WaveOutput& operator=(const WaveOutput&) = delete;

    bool isOpen() const { return opened; }

    void putSample(int channel, std::int16_t sample) override;
    void putSamples(int channel, const std::int16_t* samples, int count) override;
    void writeFrame() override;
    void reset() override;

    std::uint32_t bufferBytes() const { return bytesPerBuffer; }
    std::uint32_t channels() const { return channelCount; }
    std::uint32_t primedCount() const { return primed; }
    std::uint32_t framesInFillBuffer() const { return framesInBuffer; }

  private:
    struct Buffer {
        std::vector<std::uint8_t> data;
        std::uint32_t length = 0; // bytes handed to the device when queued
        WaveDevice::Ticket ticket = 0;
        bool queued = false;
    };

    void queueBuffer(Buffer& buffer, std::uint32_t length);
    void waitUntilPlayed(Buffer& buffer);
    void rotate();
    void completeFillBuffer();
    void restartPositions();
    std::uint32_t filledBytes() const;

    WaveDevice& device;
    std::uint32_t writePosition[2] = {0, 0};
    std::uint32_t channelCount;
    std::array<Buffer, RING_SIZE> storage;
    // ring[2] is always the buffer being filled.
    std::array<Buffer*, RING_SIZE> ring;
    std::uint32_t framesInBuffer = 0;
    std::uint32_t primed = 0;
    std::uint32_t bytesPerBuffer;
    std::uint32_t capacity;
    bool opened = false;
};

} // namespace tarvik
