#include "playback/DecodeThread.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/ThreadPriority.h"
#include "platform/UserPrompts.h"
#include "playback/WaveOutput.h"

namespace tarvik {

namespace {

constexpr std::uint32_t CHECK_INTERVAL = 8;
constexpr std::chrono::milliseconds AFTER_SEEK(250);
constexpr std::chrono::milliseconds INTER_BUFFER_PAUSE(4);

} // namespace

namespace {

void showPlaybackError(UserPrompts* prompts, const std::string& text) {
    if (prompts) {
        prompts->showMessage("Audio playback error", text, PromptIcon::Error);
    } else {
        TerminalPrompts terminal;
        terminal.showMessage("Audio playback error", text, PromptIcon::Error);
    }
}

} // namespace

void DecodeShared::cutOutsideTies() {
    std::lock_guard guard(outsideLock);
    if (preampSource) preampKept = preampSource->load();
    preampSource = &preampKept;
    prompts = nullptr;
    deviceFailure = nullptr;
}

void reportDeviceFailureAndExit(UserPrompts* prompts) {
    showPlaybackError(prompts, "Could not open wave device.");
    std::exit(-1);
}

void reportDeviceLost(UserPrompts* prompts, const std::string& failure) {
    showPlaybackError(prompts, "Playback stopped: " + failure);
}

int decodeThreadMain(const std::shared_ptr<DecodeShared>& sharedRecord) {
    DecodeShared& shared = *sharedRecord;
    shared.threadId = currentThreadId();
    // A refusal (no privilege to raise priority) leaves the thread at normal priority.
    setThreadPriority(shared.threadId, THREAD_PRIORITY_ABOVE_NORMAL);

    const auto finish = [&](int code) {
        shared.exitCode = code;
        shared.finished = true;
        return code;
    };

    StreamDecoder& decoder = *shared.decoder;
    if (!decoder.ok() || !shared.waveDevice) {
        std::lock_guard lock(shared.lock);
        return finish(1);
    }

    const auto currentPreamp = [&shared](std::int32_t fallback) {
        std::lock_guard guard(shared.outsideLock);
        return shared.preampSource ? shared.preampSource->load() : fallback;
    };
    // Copied under the lock, called outside it: a handler may take its time.
    const auto tellDeviceFailure = [&shared](const std::string& failure) {
        std::function<void()> handler;
        UserPrompts* prompts;
        {
            std::lock_guard guard(shared.outsideLock);
            handler = shared.deviceFailure;
            prompts = shared.prompts;
        }
        if (handler)
            handler();
        else if (failure.empty())
            reportDeviceFailureAndExit(prompts);
        else
            reportDeviceLost(prompts, failure);
    };

    DecodeOptions options;
    options.outputMode = shared.outputMode;
    std::int32_t lastPreamp = currentPreamp(32768);
    options.preamp = lastPreamp;
    bool lastSurround = shared.surroundEnabled;
    options.surround = lastSurround;
    options.equalizerGains = shared.controls ? shared.controls->equalizerGains : nullptr;

    // The device is opened in the format of the first frame, and again in the format of the
    // first frame at each new sampling frequency.
    std::unique_ptr<WaveOutput> output;
    const auto openOutput = [&](const DecodeOptions& o) {
        const FrameHeader& format = decoder.outputHeader();
        output = std::make_unique<WaveOutput>(*shared.waveDevice,
                                              static_cast<std::uint32_t>(decoder.outputChannels(o)),
                                              format.sampleRate(), format.samplesPerFrame());
        if (!output->isOpen()) {
            output.reset();
            tellDeviceFailure({});
            return false;
        }
        decoder.start(*output, o);
        return true;
    };
    if (!openOutput(options)) {
        std::lock_guard lock(shared.lock);
        return finish(1);
    }
    MpegStream& stream = decoder.stream();
    const auto releasePipeline = [&] {
        // The decoder keeps pointers to the output only while a playback uses it; the
        // output's destructor plays out what is left (nothing after a reset).
        output.reset();
    };

    // A device that fails in play has let go of the writer; the playback ends through the
    // same handler as a device that cannot be opened.
    const auto deviceLost = [&] {
        const std::string failure = shared.waveDevice->failure();
        if (failure.empty()) return false;
        tellDeviceFailure(failure);
        return true;
    };

    std::uint32_t frameCounter = 0;
    for (;;) {
        shared.pause.pass(shared.stopRequested);

        const std::int32_t preamp = currentPreamp(lastPreamp);
        if (preamp != lastPreamp) {
            decoder.setPreamp(preamp);
            lastPreamp = preamp;
            ++shared.preampChanges;
        }

        if (frameCounter % CHECK_INTERVAL == 0 && shared.attention) {
            std::unique_lock lock(shared.lock);
            shared.attention = false;
            const bool surround = shared.surroundEnabled;
            if (surround != lastSurround) {
                // Takes effect now for a running Layer III decoder, otherwise when the next
                // one is built.
                if (decoder.header().layer == 3) {
                    ++shared.layer3Rebuilds;
                    lastSurround = surround;
                }
                decoder.setSurround(surround);
            }
            if (shared.stopRequested) {
                output->reset();
                releasePipeline();
                return finish(0);
            }
            if (shared.seekRequested) {
                // seekToFrame resets the output (nothing queued is heard any more) and the
                // Layer III history.
                if (!decoder.seekToFrame(static_cast<std::int32_t>(shared.seekTarget.load()))) {
                    releasePipeline();
                    return finish(1);
                }
                shared.seekRequested = false;
                shared.currentFrame = stream.frameIndex();
                ++shared.seeksDone;
                std::this_thread::sleep_for(AFTER_SEEK);
            }
        }
        ++frameCounter;

        if (shared.interBufferDelay && stream.frameIndex() % 16 == 0 && !shared.stopRequested)
            std::this_thread::sleep_for(INTER_BUFFER_PAUSE);

        if (!decoder.decodeFrame()) {
            if (!decoder.rateChanged()) break;
            // Another sampling frequency: what was decoded plays out in the old format, then
            // the device starts again in the new one.
            output.reset();
            if (shared.stopRequested) {
                std::lock_guard lock(shared.lock);
                return finish(0);
            }
            if (deviceLost() || !openOutput(decoder.decodeOptions())) {
                std::lock_guard lock(shared.lock);
                return finish(1);
            }
            ++shared.formatChanges;
            continue;
        }
        if (deviceLost()) {
            output->reset();
            releasePipeline();
            std::lock_guard lock(shared.lock);
            return finish(1);
        }
        shared.currentFrame = stream.frameIndex();
        ++shared.framesDecoded;
        if (shared.interBufferDelay && decoder.header().layer == 3) std::this_thread::yield();
    }

    // Playing out the last buffers takes up to two buffers' time; the engine lock is not held
    // meanwhile, so the window can still seek or stop (a stop resets the device, which ends
    // the drain at once).
    releasePipeline();
    const bool lost = deviceLost();
    std::lock_guard lock(shared.lock);
    return finish(lost ? 1 : 0);
}

} // namespace tarvik
