#include "playback/WaveOutput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace tarvik {

namespace {
constexpr std::chrono::milliseconds POLL(20);
}

WaveOutput::WaveOutput(WaveDevice& device, std::uint32_t channelCount, std::uint32_t sampleRate,
                       std::uint32_t samplesPerFrame)
    : device(device), channelCount(channelCount == 1 ? 1 : 2),
      bytesPerBuffer(FRAMES_PER_BUFFER * samplesPerFrame * 2 * (channelCount == 1 ? 1 : 2)) {
    // Room for one more frame of the largest kind: a stream that switches to a layer with
    // more samples per frame overruns the nominal size by less than that frame, and such a
    // buffer is queued as soon as it is full (see writeFrame).
    capacity = bytesPerBuffer + MAX_SAMPLES_PER_FRAME * 2 * this->channelCount;
    for (int i = 0; i < RING_SIZE; ++i) {
        storage[i].data.assign(capacity, 0);
        ring[i] = &storage[i];
    }
    restartPositions();
    opened = device.open(WaveFormat{sampleRate, this->channelCount});
}

WaveOutput::~WaveOutput() {
    if (!opened) return;
    if (primed == 1) queueBuffer(*ring[0], ring[0]->length);
    if (framesInBuffer != 0) {
        Buffer& fill = *ring[2];
        const std::uint32_t used = filledBytes();
        const std::uint32_t length = std::max(used, bytesPerBuffer);
        std::memset(fill.data.data() + used, 0, length - used);
        queueBuffer(fill, length);
        rotate();
    }
    for (int i = RING_SIZE - 1; i >= 0; --i)
        waitUntilPlayed(*ring[i]);
    device.close();
    std::this_thread::sleep_for(POLL);
}

void WaveOutput::restartPositions() {
    writePosition[0] = 0;
    writePosition[1] = channelCount == 2 ? 2 : 0;
}

std::uint32_t WaveOutput::filledBytes() const {
    return std::min(std::max(writePosition[0], writePosition[1] - (channelCount == 2 ? 2 : 0)),
                    capacity);
}

void WaveOutput::putSample(int channel, std::int16_t sample) {
    std::uint32_t& pos = writePosition[channel == 1 ? 1 : 0];
    // Never past the buffer, whatever a decoder does; a lost sample is only a click.
    if (pos + 2 > capacity) return;
    std::uint8_t* out = ring[2]->data.data() + pos;
    const auto value = static_cast<std::uint16_t>(sample);
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    pos += 2 * channelCount;
}

void WaveOutput::putSamples(int channel, const std::int16_t* samples, int count) {
    for (int i = 0; i < count; ++i)
        putSample(channel, samples[i]);
}

void WaveOutput::queueBuffer(Buffer& buffer, std::uint32_t length) {
    buffer.length = length;
    buffer.ticket = device.queue(buffer.data.data(), length);
    buffer.queued = true;
}

void WaveOutput::waitUntilPlayed(Buffer& buffer) {
    if (!buffer.queued) return;
    // Only a played buffer or a device reset (stop, seek) ends this wait.
    while (!device.waitDone(buffer.ticket, POLL)) {
    }
    buffer.queued = false;
}

void WaveOutput::rotate() {
    Buffer* const justQueued = ring[2];
    ring[2] = ring[1];
    ring[1] = ring[0];
    ring[0] = justQueued;
}

void WaveOutput::writeFrame() {
    ++framesInBuffer;
    // A layer change to more samples per frame fills the buffer in fewer frames.
    if (framesInBuffer < FRAMES_PER_BUFFER && filledBytes() < bytesPerBuffer) return;
    completeFillBuffer();
}

void WaveOutput::completeFillBuffer() {
    const std::uint32_t length = filledBytes();
    framesInBuffer = 0;
    ring[2]->length = length;
    if (primed == 2) {
        queueBuffer(*ring[2], length);
        rotate();
        waitUntilPlayed(*ring[2]);
    } else if (++primed == 1) {
        rotate();
    } else {
        queueBuffer(*ring[0], ring[0]->length);
        rotate();
        queueBuffer(*ring[0], ring[0]->length);
    }
    restartPositions();
}

void WaveOutput::reset() {
    device.reset();
    for (Buffer& buffer : storage) {
        if (buffer.queued) waitUntilPlayed(buffer);
        buffer.queued = false;
        buffer.length = 0;
        std::fill(buffer.data.begin(), buffer.data.end(), 0);
    }
    restartPositions();
    framesInBuffer = 0;
    primed = 0;
}

} // namespace tarvik
