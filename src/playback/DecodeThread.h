#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "decoder/StreamDecoder.h"
#include "playback/WaveDevice.h"

namespace tarvik {

class UserPrompts;

// Holds the decode thread at the top of its frame loop while playback is paused. Threads are
// never suspended from outside: the loop waits here, and the device pause silences what is
// already queued.
class PauseGate {
  public:
    void close() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void open() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    bool isClosed() const {
        std::lock_guard lock(mutex);
        return held;
    }
    // Waits while the gate is closed, unless `leave` becomes true (checked when woken).
    void pass(const std::atomic<bool>& leave) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !held || leave.load(); });
    }
    void wake() { changed.notify_all(); }

  private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
};

// The live values the window changes during playback and the decode thread reads on every
// frame. The engine and each of its decode threads hold this record together, so a thread
// the engine had to abandon still reads memory that is alive.
struct PlaybackControls {
    static constexpr int EQUALIZER_BANDS = 16;
    PlaybackControls() {
        for (auto& gain : equalizerGains)
            gain.store(1.0f, std::memory_order_relaxed);
    }
    std::atomic<float> equalizerGains[EQUALIZER_BANDS]; // 1.0 is flat
    // Used while the window has wired no pre-amplification value of its own.
    std::atomic<std::int32_t> defaultPreamp{32768};
};

// The record the engine and one decode thread share. The engine creates a fresh one for
// every preparation of a file; the thread keeps it alive for as long as it runs, so a thread
// that had to be abandoned never touches freed memory.
//
// Request fields are written under `lock` by the engine and read under it by the thread;
// they are atomics as well because some are glanced at without the lock (attention between
// checks, stopRequested before the inter-buffer pause, the engine's status polling).
struct DecodeShared {
    std::mutex lock;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};
    std::atomic<std::uint32_t> seekTarget{0};
    std::atomic<bool> seekRequested{false};
    std::atomic<bool> attention{false};

    // The open file: its stream and header, and the decoding pipeline built on them.
    std::unique_ptr<StreamDecoder> decoder;
    int outputMode = 0;
    std::atomic<bool> surroundEnabled{true};
    std::shared_ptr<WaveDevice> waveDevice;
    std::shared_ptr<PlaybackControls> controls;
    bool interBufferDelay = false;

    // What lies outside the record: the window's pre-amplification value (else the controls'
    // default), and who is told of a device failure. Read under `outsideLock`; an engine that
    // abandons the thread cuts these ties under it before the things they point to can go.
    std::mutex outsideLock;
    const std::atomic<std::int32_t>* preampSource = nullptr;
    // Told when the device cannot be opened or fails while playing (its failure() then says
    // why). Without a handler, an open failure shows "Could not open wave device." through
    // `prompts` and ends the process with status -1, and a failure in play is shown through
    // `prompts` and ends the playback only. Either way the thread ends with code 1.
    UserPrompts* prompts = nullptr;
    std::function<void()> deviceFailure;
    // After the cut: the last pre-amplification value, kept here.
    std::atomic<std::int32_t> preampKept{32768};
    void cutOutsideTies();

    PauseGate pause;

    // What the engine reads while the thread runs.
    std::atomic<std::int32_t> currentFrame{-1};
    std::atomic<int> threadId{0};
    std::atomic<int> exitCode{-1};
    // Counts for tests and diagnostics.
    std::atomic<int> seeksDone{0};
    std::atomic<int> layer3Rebuilds{0};
    std::atomic<int> preampChanges{0};
    std::atomic<int> formatChanges{0}; // the device reopened for another sampling frequency
    std::atomic<std::uint32_t> framesDecoded{0};
};

// Entry of the decode thread: builds the pipeline, runs the frame loop until the end of the
// stream, a stop or a failed seek, releases everything and sets `finished`. Returns 0 at the
// end of the stream or on stop, 1 when the device could not be opened or a seek failed.
int decodeThreadMain(const std::shared_ptr<DecodeShared>& shared);

// The default reaction to a device that cannot be opened.
void reportDeviceFailureAndExit(UserPrompts* prompts);
// The default reaction to a device that failed while playing.
void reportDeviceLost(UserPrompts* prompts, const std::string& failure);

} // namespace tarvik
