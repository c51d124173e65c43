#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "playback/WaveDevice.h"

struct _snd_pcm;

namespace tarvik {

// The device that TARVIK_AUDIO names: "alsa[:DEVICE]" (default "alsa:default"), "wav:PATH"
// or "null[:SPEED]". Nothing, with `error` saying which forms are accepted, for other values.
std::unique_ptr<WaveDevice> createWaveDevice(const std::string& choice, std::string& error);

// TARVIK_AUDIO, or "alsa:default" when it is unset or empty.
std::string waveDeviceSpecFromEnvironment();

// Whether an ALSA PCM of that name can be opened for the format right now (used to fall back
// to a file when a machine has no sound device).
bool alsaDeviceAvailable(const std::string& device, const WaveFormat& format,
                         std::string* errorText = nullptr);

// Bookkeeping shared by the backends: tickets in queue order with the running frame count at
// which each buffer ends. A buffer is done once the played frame count has passed its end.
class TicketBook {
  public:
    WaveDevice::Ticket add(std::uint64_t frames) {
        queuedFrames += frames;
        const WaveDevice::Ticket ticket = nextTicket++;
        pending.push_back({ticket, queuedFrames});
        return ticket;
    }
    // Marks done every buffer that ends at or before `played`.
    bool advance(std::uint64_t played) {
        bool any = false;
        while (!pending.empty() && pending.front().endFrame <= played) {
            completed = pending.front().ticket;
            pending.pop_front();
            any = true;
        }
        return any;
    }
    void completeAll() {
        completed = nextTicket - 1;
        pending.clear();
        queuedFrames = 0;
    }
    bool done(WaveDevice::Ticket ticket) const { return ticket <= completed; }
    bool empty() const { return pending.empty(); }
    std::uint64_t totalQueued() const { return queuedFrames; }
    // Frame count at which `ticket` ends; only for pending tickets.
    std::uint64_t endOf(WaveDevice::Ticket ticket) const {
        for (const auto& p : pending)
            if (p.ticket == ticket) return p.endFrame;
        return 0;
    }

  private:
    struct Entry {
        WaveDevice::Ticket ticket;
        std::uint64_t endFrame;
    };
    std::deque<Entry> pending;
    std::uint64_t queuedFrames = 0;
    WaveDevice::Ticket nextTicket = 1;
    WaveDevice::Ticket completed = 0;
};

// Discards the sound but plays it on a real-time clock running `speed` times fast, so buffers
// complete when they would have been heard. For tests and machines without sound.
class NullWaveDevice : public WaveDevice {
  public:
    explicit NullWaveDevice(double speed = 1.0) : speed(speed) {}

    bool open(const WaveFormat& format) override;
    bool isOpen() const override;
    Ticket queue(const std::uint8_t* data, std::size_t bytes) override;
    bool waitDone(Ticket ticket, std::chrono::milliseconds limit) override;
    void reset() override;
    void pause() override;
    void resume() override;
    bool isPaused() const override;
    void close() override;
    std::string name() const override;

    // Frames heard since the device was created (all opens), and resets seen.
    std::uint64_t framesPlayed() const;
    int resetCount() const;

  private:
    using Clock = std::chrono::steady_clock;
    void advanceLocked(Clock::time_point now);

    const double speed;
    mutable std::mutex mutex;
    std::condition_variable changed;
    WaveFormat format;
    bool opened = false;
    bool paused = false;
    TicketBook book;
    double played = 0; // frames of the current queue run heard so far
    Clock::time_point lastUpdate{};
    std::uint64_t heardTotal = 0;
    int resets = 0;
};

// Writes what would be heard into a WAV file; queued buffers are done at once.
class WavFileWaveDevice : public WaveDevice {
  public:
    explicit WavFileWaveDevice(std::string path) : path(std::move(path)) {}
    ~WavFileWaveDevice() override;

    bool open(const WaveFormat& format) override;
    bool isOpen() const override;
    Ticket queue(const std::uint8_t* data, std::size_t bytes) override;
    bool waitDone(Ticket ticket, std::chrono::milliseconds limit) override;
    void reset() override;
    void pause() override;
    void resume() override;
    bool isPaused() const override;
    void close() override;
    std::string name() const override;
    std::string failure() const override;

  private:
    void closeLocked();
    void failLocked();

    const std::string path;
    mutable std::mutex mutex;
    std::FILE* file = nullptr;
    std::string failureText;
    WaveFormat format;
    std::uint64_t dataBytes = 0;
    bool paused = false;
    Ticket lastTicket = 0;
};

// ALSA playback. One feeder thread owns the PCM: it copies queued buffers into ALSA's ring as
// room appears, follows the play position to complete tickets, and carries out pause, resume
// and reset for the other threads, so no two threads ever call into one PCM at once.
class AlsaWaveDevice : public WaveDevice {
  public:
    explicit AlsaWaveDevice(std::string device) : device(std::move(device)) {}
    ~AlsaWaveDevice() override;

    bool open(const WaveFormat& format) override;
    bool isOpen() const override;
    Ticket queue(const std::uint8_t* data, std::size_t bytes) override;
    bool waitDone(Ticket ticket, std::chrono::milliseconds limit) override;
    void reset() override;
    void pause() override;
    void resume() override;
    bool isPaused() const override;
    void close() override;
    std::string name() const override;
    std::string failure() const override;

    // For PCMs that cannot pause in hardware, and to test that path on ones that can: pause
    // then drops what ALSA holds and plays it again on resume.
    void setPauseByDrop(bool on) { forceDrop = on; }
    // Underruns and suspends recovered from since open.
    int recoveries() const;
    // Lets a test stand between the feeder and ALSA: given a call ("avail", "write" or
    // "recover") and what ALSA returned, it returns what the feeder is to see. Set it while
    // the device is closed.
    using ResultScript = std::function<long(const char* call, long result)>;
    void setResultScript(ResultScript script) { resultScript = std::move(script); }

  private:
    struct Buffer {
        const std::uint8_t* data;
        std::uint64_t startFrame;
        std::uint64_t frames;
    };
    void feed();
    void applyPauseLocked(std::unique_lock<std::mutex>& lock);
    void updatePlayedLocked();
    void requestAndWait(std::unique_lock<std::mutex>& lock, std::uint64_t& counter);
    bool recoverLocked(int error);
    void failLocked(int error);
    long scripted(const char* call, long result) const;

    const std::string device;
    bool forceDrop = false;
    ResultScript resultScript;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::thread feeder;
    _snd_pcm* pcm = nullptr;
    WaveFormat format;
    bool canPause = false;
    bool stopping = false;
    bool paused = false;       // what the callers asked for
    bool pauseApplied = false; // what the feeder has done to the PCM
    bool pausedInAlsa = false;
    std::uint64_t resetRequests = 0, resetsDone = 0;
    TicketBook book;
    std::deque<Buffer> buffers;
    std::uint64_t written = 0; // frames handed to ALSA
    std::uint64_t played = 0;  // frames ALSA has played
    int recoveryCount = 0;
    int errorsInRow = 0;      // ALSA errors without a frame written or played in between
    int failedRecoveries = 0; // recoveries refused since a frame was last written or played
    std::chrono::steady_clock::time_point firstFailedRecovery;
    std::string failureText;
};

} // namespace tarvik
