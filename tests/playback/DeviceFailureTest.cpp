// A device that fails while playing, and a decode thread that has to be abandoned.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "EngineFixtures.h"
#include "playback/PlayerEngine.h"

using namespace tarvik;

using namespace std::chrono_literals;

namespace {

// A real-time null device that can be made to fail as a vanished sound server does: from then
// on every buffer is done at once (a waiting writer is let go) and failure() says why, until
// the device is opened again.
class FailingDevice : public NullWaveDevice {
  public:
    FailingDevice() : NullWaveDevice(1.0) {}
    void fail() {
        std::lock_guard lock(mutex);
        failureText = "the sound server went away";
    }
    bool open(const WaveFormat& format) override {
        {
            std::lock_guard lock(mutex);
            failureText.clear();
        }
        ++opens;
        return NullWaveDevice::open(format);
    }
    bool waitDone(Ticket ticket, std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (!failure().empty()) return true;
            if (NullWaveDevice::waitDone(ticket, 5ms)) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
    }
    std::string failure() const override {
        std::lock_guard lock(mutex);
        return failureText;
    }
    std::atomic<int> opens{0};

  private:
    mutable std::mutex mutex;
    std::string failureText;
};

// A device whose wait for a played buffer does not return, whatever reset or close is done,
// until the test lets it: the decode thread hangs in it past the engine's stop limit.
class HangingDevice : public WaveDevice {
  public:
    bool open(const WaveFormat&) override { return opened = true; }
    bool isOpen() const override { return opened; }
    Ticket queue(const std::uint8_t*, std::size_t) override { return ++tickets; }
    bool waitDone(Ticket, std::chrono::milliseconds) override {
        std::unique_lock lock(mutex);
        ++waiters;
        released.wait(lock, [&] { return letGo; });
        return true;
    }
    void reset() override {}
    void pause() override {}
    void resume() override {}
    bool isPaused() const override { return false; }
    void close() override { opened = false; }
    std::string name() const override { return "null"; }

    bool someoneWaits() {
        std::lock_guard lock(mutex);
        return waiters > 0;
    }
    void letGoOfTheWaiter() {
        {
            std::lock_guard lock(mutex);
            letGo = true;
        }
        released.notify_all();
    }

  private:
    std::atomic<bool> opened{false};
    std::atomic<Ticket> tickets{0};
    std::mutex mutex;
    std::condition_variable released;
    int waiters = 0;
    bool letGo = false;
};

} // namespace

// The engine's device-failure path ends a playback whose device failed while a writer waited
// for room, and the next play opens the device afresh.
TEST(DeviceFailure, EndsThePlaybackAndTheEnginePlaysAgain) {
    auto device = std::make_shared<FailingDevice>();
    PlayerEngine engine(device);
    std::atomic<int> failures{0};
    engine.setDeviceFailureHandler([&] { ++failures; });
    ASSERT_TRUE(engine.openFile(repeatedStream("l2-fl16.bit", 20)));
    engine.play();
    // Two buffers are queued at the start; the thread then waits for the first to play.
    ASSERT_TRUE(waitUntil([&] { return engine.playbackCounters().framesDecoded >= 80; }));
    device->fail();
    ASSERT_TRUE(waitUntil([&] { return engine.status(false) == 1; }, 2s));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(engine.playbackCounters().exitCode, 1);

    const std::uint32_t before = engine.playbackCounters().framesDecoded;
    // As the window does once the thread has finished: the file afresh, then play.
    engine.reload();
    EXPECT_STREQ(engine.play(), "Playing...");
    ASSERT_TRUE(waitUntil([&] { return device->opens == 2 && engine.status(true) > 40; }));
    EXPECT_TRUE(device->failure().empty());
    EXPECT_EQ(failures, 1);
    EXPECT_LT(before, 20u * 62);
    engine.close();
}

// What the wav: device could not write (here /dev/full) ended with "Done." and status 0.
TEST(DeviceFailure, AWavFileThatCannotBeWrittenEndsThePlayback) {
    auto device = std::make_shared<WavFileWaveDevice>("/dev/full");
    PlayerEngine engine(device);
    std::atomic<int> failures{0};
    engine.setDeviceFailureHandler([&] { ++failures; });
    ASSERT_TRUE(engine.openFile(repeatedStream("l2-fl16.bit", 20)));
    engine.play();
    ASSERT_TRUE(waitUntil([&] { return engine.status(false) == 1; }));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(engine.playbackCounters().exitCode, 1);
    EXPECT_EQ(device->failure(), "/dev/full: No space left on device");
    // Far from the whole file was decoded into the void.
    EXPECT_LT(engine.playbackCounters().framesDecoded, 20u * 62 / 2);
}

// A thread that did not end within the stop limit is abandoned; it went on reading the
// equalizer gains and the default pre-amplification through pointers into the engine, freed
// by then (AddressSanitizer reports the use after free). Everything it reads now lives in
// the record it keeps alive.
TEST(AbandonedThread, ReadsOnlyWhatItKeepsAlive) {
    auto device = std::make_shared<HangingDevice>();
    auto engine = std::make_unique<PlayerEngine>(device);
    engine->equalizerGains[3] = 0.5f;
    ASSERT_TRUE(engine->openFile(repeatedStream("l3-he_44khz.bit", 2)));
    engine->play();
    ASSERT_TRUE(waitUntil([&] { return device->someoneWaits(); }));
    const std::shared_ptr<DecodeShared> record = engine->shared();

    engine->close(); // waits the stop limit, then gives the thread up
    EXPECT_EQ(engine->abandonedThreads(), 1);
    EXPECT_FALSE(record->finished);
    engine.reset();

    // The thread runs again with the engine gone: it decodes on until it sees the stop.
    const std::uint32_t decoded = record->framesDecoded;
    device->letGoOfTheWaiter();
    ASSERT_TRUE(waitUntil([&] { return record->finished.load(); }));
    EXPECT_GT(record->framesDecoded, decoded);
    EXPECT_EQ(record->exitCode, 0);
    EXPECT_EQ(record->controls->equalizerGains[3], 0.5f);
}
