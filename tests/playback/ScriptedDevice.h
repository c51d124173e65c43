/*
 * A WaveDevice that records every queued buffer with its ticket and finishes buffers only when
 * completeOne, reset or close moves the completed ticket, or at once when autoComplete is set or
 * the device is not open. Tickets finish in order: a ticket is done once it is at or below
 * completed. Every method shares one mutex and condition variable, so waitDone blocks a writer
 * until a completion and waitForWaiter lets a test wait until a writer is blocked.
 */
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "playback/WaveDevice.h"

using tarvik::WaveDevice;
using tarvik::WaveFormat;

// A device whose buffers finish only when the test says so (or at once when autoComplete),
// keeping a copy of everything queued and the number of buffers still playing at each queue.
class ScriptedDevice : public WaveDevice {
  public:
    struct Queued {
        std::vector<std::uint8_t> bytes;
        Ticket ticket;
    };

    bool failOpen = false;
    bool autoComplete = false;

    bool open(const WaveFormat& f) override {
        std::lock_guard lock(mutex);
        format = f;
        opened = !failOpen;
        ++opens;
        return opened;
    }
    bool isOpen() const override {
        std::lock_guard lock(mutex);
        return opened;
    }
    Ticket queue(const std::uint8_t* data, std::size_t bytes) override {
        std::lock_guard lock(mutex);
        const Ticket ticket = ++lastTicket;
        // Counts the earlier buffers still playing: queuing ticket 4 with completed at 1 gives 4 -
        // 1 - 1 = 2.
        maxPlayingAtQueue = std::max<std::uint64_t>(maxPlayingAtQueue, lastTicket - 1 - completed);
        queued.push_back({std::vector<std::uint8_t>(data, data + bytes), ticket});
        if (autoComplete || !opened) completed = ticket;
        changed.notify_all();
        return ticket;
    }
    bool waitDone(Ticket ticket, std::chrono::milliseconds limit) override {
        std::unique_lock lock(mutex);
        // Counts the wait and wakes waitForWaiter before blocking.
        ++waits;
        changed.notify_all();
        return changed.wait_for(lock, limit, [&] { return ticket <= completed; });
    }
    void reset() override {
        std::lock_guard lock(mutex);
        // Marks every queued buffer done at once, releasing any waiter.
        completed = lastTicket;
        ++resets;
        changed.notify_all();
    }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    bool isPaused() const override { return paused; }
    void close() override {
        std::lock_guard lock(mutex);
        opened = false;
        completed = lastTicket;
        ++closes;
        changed.notify_all();
    }
    std::string name() const override { return "scripted"; }

    // Lets the oldest playing buffer finish.
    void completeOne() {
        std::lock_guard lock(mutex);
        if (completed < lastTicket) ++completed;
        changed.notify_all();
    }
    std::size_t queuedCount() const {
        std::lock_guard lock(mutex);
        return queued.size();
    }
    // Waits until some thread is blocked waiting for a buffer.
    bool waitForWaiter(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        const int before = waits;
        // Only waits that begin after this call count.
        return changed.wait_for(lock, limit, [&] { return waits > before; });
    }

    mutable std::mutex mutex;
    std::condition_variable changed;
    WaveFormat format;
    bool opened = false;
    bool paused = false;
    Ticket lastTicket = 0;
    Ticket completed = 0;
    std::uint64_t maxPlayingAtQueue = 0;
    std::vector<Queued> queued;
    int opens = 0, closes = 0, resets = 0, waits = 0;
};
