#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

// 16-bit signed little-endian PCM, channels interleaved.
struct WaveFormat {
    std::uint32_t sampleRate = 44100;
    std::uint32_t channels = 2;
    std::uint32_t bytesPerFrame() const { return channels * 2; }
};

// The sound output as the playback ring needs it: open a PCM stream, queue buffers, learn when
// a queued buffer has been heard, discard everything at once, pause and resume, close.
//
// Queued memory stays the caller's; the device reads it until the buffer's ticket is done or
// until reset() or close() returns. Every call is safe from any thread and on a closed device
// (the engine resets and pauses the device while the decode thread owns the open stream), and
// pause is a property of the device that survives an open, so a pause that lands just before
// the decode thread opens the stream is not lost.
class WaveDevice {
  public:
    using Ticket = std::uint64_t;

    virtual ~WaveDevice() = default;

    virtual bool open(const WaveFormat& format) = 0;
    virtual bool isOpen() const = 0;
    // Returns the buffer's ticket. Queuing on a closed device gives a ticket that is done.
    virtual Ticket queue(const std::uint8_t* data, std::size_t bytes) = 0;
    // True once the buffer has been played out (or discarded); waits at most `limit` for it.
    virtual bool waitDone(Ticket ticket, std::chrono::milliseconds limit) = 0;
    bool isDone(Ticket ticket) { return waitDone(ticket, std::chrono::milliseconds(0)); }
    // Stops at once; every queued buffer is done when this returns.
    virtual void reset() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool isPaused() const = 0;
    // Discards what is still queued and releases the stream.
    virtual void close() = 0;
    // The form TARVIK_AUDIO uses for this device, e.g. "alsa:default".
    virtual std::string name() const = 0;
    // Why the device stopped working since it was opened (a write that failed, a sound server
    // that went away); empty while it works. A failed device gives up what is queued, so a
    // writer waiting for room is let go, and plays nothing more until it is opened again.
    virtual std::string failure() const { return {}; }
};

} // namespace tarvik
