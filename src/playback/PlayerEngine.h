#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "playback/DecodeThread.h"
#include "playback/WaveDevice.h"

namespace tarvik {

class UserPrompts;

// A message box the window shows: its caption and text.
struct StreamMessage {
    const char* caption;
    const char* text;
};

// The one object through which the window plays a file: prepares it, starts and ends the
// decode thread, pauses, seeks, switches the output mode, and answers the window's polling.
// Every command answers with the status text the window shows. All calls come from one
// thread (the window's).
class PlayerEngine {
  public:
    static constexpr int EQUALIZER_BANDS = PlaybackControls::EQUALIZER_BANDS;
    static constexpr std::chrono::milliseconds STOP_LIMIT{5000};

    // Plays through `device` (see createWaveDevice); a null device pointer is not allowed.
    explicit PlayerEngine(std::shared_ptr<WaveDevice> device);
    ~PlayerEngine();
    PlayerEngine(const PlayerEngine&) = delete;
    PlayerEngine& operator=(const PlayerEngine&) = delete;

    bool openFile(const std::string& path);
    bool prepare();
    void close();
    const char* play();
    const char* pause();
    const char* stop();
    void reload();
    const char* seekTo(std::int32_t frame);
    const char* setOutputMode(int code);
    void setSurround(bool on);
    // -1 without a file; the current frame when positionWanted; otherwise 2 when a stop has
    // been requested, 1 when the thread has finished, else 0.
    std::int32_t status(bool positionWanted) const;
    std::int32_t modeFlags() const;
    float frameDurationMs() const;

    // The window's live values, wired once. Without them the engine uses its own defaults
    // (pre-amplification 32768, both buffering switches off).
    void setPreampSource(const std::atomic<std::int32_t>* source);
    void setBufferingSources(const std::atomic<bool>* advanced, const std::atomic<bool>* delay);
    // Where device-open failure is told; the default handler shows it and exits with -1.
    void setUserPrompts(UserPrompts* prompts) { userPrompts = prompts; }
    void setDeviceFailureHandler(std::function<void()> handler) { deviceFailure = handler; }

  private:
    // Declared before the gains that point into it.
    std::shared_ptr<PlaybackControls> controls = std::make_shared<PlaybackControls>();

  public:
    // The live band gains the Layer III decoder reads (1.0 is flat), EQUALIZER_BANDS of them.
    std::atomic<float>* const equalizerGains = controls->equalizerGains;

    // Changes the running decode thread's priority (positions -15..15); false when there is
    // no thread or the system refused, which leaves the priority as it was.
    bool setThreadPriority(int position);
    int threadId() const;

    bool isLoaded() const { return loaded; }
    bool isPlaying() const { return playing; }
    bool isPaused() const { return paused; }
    bool canPlay() const { return canPlayFlag; }
    bool canPause() const { return canPauseFlag; }
    bool canStop() const { return canStopFlag; }
    bool surroundEnabled() const { return surround; }
    int outputMode() const { return mode; }
    std::int32_t totalFrames() const { return frameCount; }
    const std::string& path() const { return filePath; }
    bool hasThread() const { return thread.joinable(); }
    WaveDevice& waveDevice() { return *device; }
    // What the decode thread of the current preparation has done, for diagnostics and tests: a
    // snapshot, all zero without a file. The exit code is -1 until the thread has ended, and
    // CRC failures are counted once it has.
    struct PlaybackCounters {
        std::uint32_t framesDecoded = 0;
        int seeksDone = 0;
        int layer3Rebuilds = 0;
        int preampChanges = 0;
        int formatChanges = 0;
        std::uint32_t crcFailures = 0;
        int exitCode = -1;
    };
    PlaybackCounters playbackCounters() const;
    // The record of the current preparation, for tests and the window's inspection.
    const std::shared_ptr<DecodeShared>& shared() const { return record; }
    // How the last file open ended (for the caller's message).
    StreamDecoder::OpenResult lastOpenResult() const { return openResult; }
    // The message box the player shows for the last failed open ("Sample frequency not
    // supported."), or null when it shows none: the decoder reports, the window shows.
    const StreamMessage* openFailureMessage() const;
    // Threads that had to be abandoned after STOP_LIMIT (leaked, never killed).
    int abandonedThreads() const { return abandoned; }

  private:
    void startThread();
    void endThread();
    void askThreadToStop();
    void releaseHeldThread();
    void flagStop();

    std::shared_ptr<WaveDevice> device;
    std::shared_ptr<DecodeShared> record;
    std::thread thread;
    std::future<void> threadEnded;

    std::atomic<bool> defaultOff{false};
    const std::atomic<std::int32_t>* preampSource = &controls->defaultPreamp;
    const std::atomic<bool>* advancedBufferingSource = &defaultOff;
    const std::atomic<bool>* interBufferDelaySource = &defaultOff;
    UserPrompts* userPrompts = nullptr;
    std::function<void()> deviceFailure;

    std::string filePath;
    std::string modeText;
    StreamDecoder::OpenResult openResult = StreamDecoder::OpenResult::CannotOpen;
    std::int32_t frameCount = 0;
    int mode = 0;
    int abandoned = 0;
    bool loaded = false;
    bool surround = true;
    bool canPlayFlag = false;
    bool canPauseFlag = false;
    bool canStopFlag = false;
    bool prepared = false;
    bool paused = false;
    bool playing = false;
};

} // namespace tarvik
