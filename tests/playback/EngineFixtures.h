#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/TempFolder.h"
#include "playback/WaveDevices.h"

using tarvik::NullWaveDevice;
using tarvik::WaveDevice;
using tarvik::WaveFormat;

// Generous: a loaded CI machine must not turn a slow pass into a failure.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::string testStream(const char* name) {
    return std::string(TARVIK_TEST_DATA) + "/" + name;
}

// A longer stream: MPEG frames simply follow each other, so copies of a file play in a row.
inline std::string repeatedStream(const char* name, int copies) {
    // Each test process writes its own copy, once: CTest runs tests in parallel processes.
    const std::string path = std::string(TARVIK_BINARY_DIR) + "/repeated-" +
                             std::to_string(copies) + "-" + std::to_string(getpid()) + "-" + name;
    static std::mutex written;
    // Removes the copies when the test process ends.
    static struct Copies {
        std::vector<std::string> paths;
        ~Copies() {
            for (const std::string& p : paths)
                std::remove(p.c_str());
        }
    } copiesMade;
    std::lock_guard lock(written);
    if (std::find(copiesMade.paths.begin(), copiesMade.paths.end(), path) != copiesMade.paths.end())
        return path;
    copiesMade.paths.push_back(path);
    const std::string bytes = readBytes(testStream(name));
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < copies; ++i)
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::rename(part.c_str(), path.c_str());
    return path;
}

// A null device that also keeps what it was given: how many buffers were still playing each
// time one was queued, the formats opened, and (when asked) the bytes.
class RecordingDevice : public WaveDevice {
  public:
    explicit RecordingDevice(double speed, bool keepBytes = false)
        : inner(speed), keepBytes(keepBytes) {}

    bool failOpen = false;

    bool open(const WaveFormat& f) override {
        std::lock_guard lock(mutex);
        formats.push_back(f);
        return !failOpen && inner.open(f);
    }
    bool isOpen() const override { return inner.isOpen(); }
    Ticket queue(const std::uint8_t* data, std::size_t bytes) override {
        std::lock_guard lock(mutex);
        std::size_t playing = 0;
        for (Ticket t : outstanding)
            playing += inner.isDone(t) ? 0 : 1;
        maxPlayingAtQueue = std::max(maxPlayingAtQueue, playing);
        const Ticket ticket = inner.queue(data, bytes);
        outstanding.push_back(ticket);
        if (outstanding.size() > 8) outstanding.erase(outstanding.begin());
        if (keepBytes) buffers.emplace_back(data, data + bytes);
        ++queuedCount;
        return ticket;
    }
    bool waitDone(Ticket t, std::chrono::milliseconds limit) override {
        return inner.waitDone(t, limit);
    }
    void reset() override { inner.reset(); }
    void pause() override { inner.pause(); }
    void resume() override { inner.resume(); }
    bool isPaused() const override { return inner.isPaused(); }
    void close() override { inner.close(); }
    std::string name() const override { return inner.name(); }

    std::size_t queued() const {
        std::lock_guard lock(mutex);
        return queuedCount;
    }
    std::vector<std::uint8_t> buffer(std::size_t i) const {
        std::lock_guard lock(mutex);
        return buffers.at(i);
    }
    std::vector<WaveFormat> openedFormats() const {
        std::lock_guard lock(mutex);
        return formats;
    }

    NullWaveDevice inner;
    std::size_t maxPlayingAtQueue = 0;

  private:
    const bool keepBytes;
    mutable std::mutex mutex;
    std::vector<Ticket> outstanding;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<WaveFormat> formats;
    std::size_t queuedCount = 0;
};
