/*
 * Simulates a sound device that plays nothing but keeps time on a steady clock at `speed` times
 * real time, so queued buffers finish when they would have been heard. Every public call takes the
 * mutex and first runs advanceLocked, so elapsed time is counted under the pause state that held
 * before the call changes it. `played` is the fractional frame position within the current queue
 * run, and the TicketBook turns it into finished tickets. completeAll together with `played = 0`
 * ends a run, and waitDone sleeps on `changed` until the computed end of a ticket or a state
 * change.
 */
#include <algorithm>
#include <cstdio>

#include "playback/WaveDevices.h"

namespace tarvik {

bool NullWaveDevice::open(const WaveFormat& f) {
    std::lock_guard lock(mutex);
    format = f;
    // Only a positive rate with one or two channels opens the device, but the book is still
    // cleared either way.
    opened = f.sampleRate > 0 && (f.channels == 1 || f.channels == 2);
    book.completeAll();
    played = 0;
    // Restarts the clock so that time spent before the open is never counted.
    lastUpdate = Clock::now();
    return opened;
}

bool NullWaveDevice::isOpen() const {
    std::lock_guard lock(mutex);
    return opened;
}

void NullWaveDevice::advanceLocked(Clock::time_point now) {
    if (opened && !paused && !book.empty()) {
        const double seconds = std::chrono::duration<double>(now - lastUpdate).count();
        const double before = played;
        // For example, 0.5 s at 44100 Hz and speed 2 adds 44100 frames, capped at what is queued,
        // so time spent with an empty queue is not stored up.
        played = std::min(played + seconds * format.sampleRate * speed,
                          static_cast<double>(book.totalQueued()));
        // Both sides are truncated, so over many calls the total is exactly the whole frames
        // reached.
        heardTotal += static_cast<std::uint64_t>(played) - static_cast<std::uint64_t>(before);
        if (book.advance(static_cast<std::uint64_t>(played))) changed.notify_all();
    }
    // Updated even while paused or empty, so that span is never played later.
    lastUpdate = now;
}

WaveDevice::Ticket NullWaveDevice::queue(const std::uint8_t*, std::size_t bytes) {
    std::lock_guard lock(mutex);
    advanceLocked(Clock::now());
    if (!opened) {
        // On a closed device, a zero-frame ticket that completeAll marks done at once.
        const Ticket ticket = book.add(0);
        book.completeAll();
        played = 0;
        return ticket;
    }
    // A trailing partial frame is dropped; 4410 stereo bytes give 1102 frames.
    return book.add(bytes / format.bytesPerFrame());
}

bool NullWaveDevice::waitDone(Ticket ticket, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        const Clock::time_point now = Clock::now();
        advanceLocked(now);
        if (book.done(ticket) || !opened) return true;
        if (now >= deadline) return false;
        Clock::time_point wake = deadline;
        const std::uint64_t end = book.endOf(ticket);
        // The wait ends 100 µs past the ticket's expected end so the next advance reaches it;
        // while paused, only a notify or the deadline wakes it.
        if (!paused && end > played) {
            const double seconds = (end - played) / (format.sampleRate * speed);
            wake = std::min(wake, now +
                                      std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds)) +
                                      std::chrono::microseconds(100));
        }
        changed.wait_until(lock, wake);
    }
}

void NullWaveDevice::reset() {
    std::lock_guard lock(mutex);
    advanceLocked(Clock::now());
    book.completeAll();
    played = 0;
    ++resets;
    changed.notify_all();
}

void NullWaveDevice::pause() {
    std::lock_guard lock(mutex);
    advanceLocked(Clock::now());
    paused = true;
    changed.notify_all();
}

void NullWaveDevice::resume() {
    std::lock_guard lock(mutex);
    advanceLocked(Clock::now());
    paused = false;
    changed.notify_all();
}

bool NullWaveDevice::isPaused() const {
    std::lock_guard lock(mutex);
    return paused;
}

void NullWaveDevice::close() {
    std::lock_guard lock(mutex);
    advanceLocked(Clock::now());
    book.completeAll();
    played = 0;
    opened = false;
    paused = false;
    changed.notify_all();
}

std::string NullWaveDevice::name() const {
    if (speed == 1.0) return "null";
    char text[48];
    std::snprintf(text, sizeof text, "null:%g", speed);
    return text;
}

std::uint64_t NullWaveDevice::framesPlayed() const {
    std::lock_guard lock(mutex);
    return heardTotal;
}

int NullWaveDevice::resetCount() const {
    std::lock_guard lock(mutex);
    return resets;
}

} // namespace tarvik
