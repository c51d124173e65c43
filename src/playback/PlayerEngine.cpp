#include "playback/PlayerEngine.h"

#include "platform/ThreadPriority.h"
#include "playback/WaveDevices.h"
#include "settings/PlayerSettings.h"

namespace tarvik {

namespace {

// What the player tells of a file it cannot play, by how the open ended; the rest is told by
// the status texts ("Cannot start MPEG...").
const StreamMessage* messageFor(StreamDecoder::OpenResult result) {
    static const StreamMessage unsupportedFrequency{"Stream Error",
                                                    "Sample frequency not supported."};
    switch (result) {
    case StreamDecoder::OpenResult::UnsupportedFrequency:
        return &unsupportedFrequency;
    case StreamDecoder::OpenResult::Ok:
    case StreamDecoder::OpenResult::CannotOpen:
    case StreamDecoder::OpenResult::NoFrame:
        break;
    }
    return nullptr;
}

} // namespace

PlayerEngine::PlayerEngine(std::shared_ptr<WaveDevice> waveDevice)
    : device(std::move(waveDevice)) {}

PlayerEngine::~PlayerEngine() {
    close();
    endThread();
}

void PlayerEngine::setPreampSource(const std::atomic<std::int32_t>* source) {
    preampSource = source ? source : &controls->defaultPreamp;
}

void PlayerEngine::setBufferingSources(const std::atomic<bool>* advanced,
                                       const std::atomic<bool>* delay) {
    advancedBufferingSource = advanced ? advanced : &defaultOff;
    interBufferDelaySource = delay ? delay : &defaultOff;
}

bool PlayerEngine::openFile(const std::string& path) {
    if (loaded) close();
    filePath = path;
    return prepare();
}

bool PlayerEngine::prepare() {
    prepared = true;
    // Normally a thread still around here has finished (end of file, failed seek); one that
    // still plays is stopped, as its stream is about to be replaced.
    askThreadToStop();
    endThread();
    playing = paused = false;
    record = std::make_shared<DecodeShared>();
    record->decoder = std::make_unique<StreamDecoder>(filePath.c_str());
    record->waveDevice = device;
    record->outputMode = mode;
    record->surroundEnabled = surround;
    record->controls = controls;
    record->preampSource = preampSource;
    record->interBufferDelay = interBufferDelaySource->load();
    record->prompts = userPrompts;
    record->deviceFailure = deviceFailure;

    openResult = record->decoder->openResult();
    if (!record->decoder->ok()) {
        loaded = canPlayFlag = canPauseFlag = canStopFlag = playing = paused = false;
        return false;
    }
    StreamDecoder& decoder = *record->decoder;
    record->currentFrame = decoder.stream().frameIndex();
    frameCount = static_cast<std::int32_t>(decoder.stream().frameCount());
    loaded = true;
    canPlayFlag = true;
    canPauseFlag = canStopFlag = playing = paused = false;
    return true;
}

void PlayerEngine::startThread() {
    endThread();
    // A clean device before the thread opens it; resetting after the start could throw away
    // the first buffers a fast thread has already queued.
    device->reset();
    device->resume();
    std::promise<void> ended;
    threadEnded = ended.get_future();
    thread = std::thread(
        [shared = record](std::promise<void> done) {
            decodeThreadMain(shared);
            done.set_value();
        },
        std::move(ended));
}

// Joins a thread that has ended or is about to (it has been told to stop and released).
void PlayerEngine::endThread() {
    if (!thread.joinable()) return;
    if (threadEnded.valid() && threadEnded.wait_for(STOP_LIMIT) != std::future_status::ready) {
        // Never killed: it keeps its own reference to the shared record (stream, pipeline,
        // device, live controls), which is leaked with it, and from now on reads nothing of
        // the window's or the engine's. Later playbacks get a device of their own.
        if (record) record->cutOutsideTies();
        thread.detach();
        ++abandoned;
        std::string error;
        std::unique_ptr<WaveDevice> fresh = createWaveDevice(device->name(), error);
        if (fresh) device = std::move(fresh);
        return;
    }
    thread.join();
}

// The thread waits at its pause gate and the device holds its sound; both let go.
void PlayerEngine::flagStop() {
    if (!record) return;
    std::lock_guard lock(record->lock);
    record->stopRequested = true;
    record->attention = true;
}

void PlayerEngine::releaseHeldThread() {
    // A held thread is only ever let go to end it (stop, reload, close): the stop is flagged
    // before it runs again, so that it neither takes a pending seek (and its pause) nor
    // decodes on in the meantime.
    flagStop();
    device->reset();
    device->resume();
    if (record) record->pause.open();
}

void PlayerEngine::askThreadToStop() {
    if (!thread.joinable() || !record || record->finished) return;
    flagStop();
    record->pause.open();
    // Releases a writer blocked on a full ring or a draining output.
    device->reset();
    device->resume();
    std::this_thread::yield();
    // Each take waits while the thread is inside its request check.
    for (int i = 0; i < 2; ++i)
        std::lock_guard lock(record->lock);
}

void PlayerEngine::close() {
    if (!loaded) return;
    loaded = false;
    if (record && record->threadId)
        tarvik::setThreadPriority(record->threadId, THREAD_PRIORITY_HIGHEST);
    if (paused || (record && record->pause.isClosed())) {
        paused = false;
        releaseHeldThread();
    }
    askThreadToStop();
    endThread();
    record.reset();
    device->reset();
    device->close();
}

const char* PlayerEngine::play() {
    if (canPlayFlag) {
        if (!loaded) {
            canPlayFlag = true;
            return "Cannot start MPEG...";
        }
        if (!playing && prepared) {
            const bool resuming = paused && thread.joinable();
            if (resuming) {
                device->resume();
                record->pause.open();
            } else {
                device->reset();
                device->close();
                startThread();
            }
            playing = canPauseFlag = canStopFlag = true;
            canPlayFlag = false;
            if (paused) {
                paused = false;
                return "Resuming...";
            }
            return "Playing...";
        }
    }
    if (loaded && playing) return "Playing...";
    canPlayFlag = true;
    return "Cannot start MPEG...";
}

const char* PlayerEngine::pause() {
    if (!loaded) return "No MPEG Loaded...";
    if (canPauseFlag && playing) {
        paused = true;
        record->pause.close();
        device->pause();
        canPlayFlag = true;
        canPauseFlag = false;
        canStopFlag = true;
        playing = false;
        return "Paused...";
    }
    if (!playing) return "Already paused/stopped.";
    return "Can't pause.";
}

const char* PlayerEngine::stop() {
    if (!loaded || !canStopFlag) return "Can't stop, or no MPEG loaded.";
    // A paused thread is let go first, so that it can see the stop.
    if (paused) releaseHeldThread();
    paused = canPauseFlag = playing = false;
    flagStop();
    device->reset();
    close();
    loaded = canPlayFlag = prepare();
    return "Stopped.";
}

void PlayerEngine::reload() {
    if (!loaded) return;
    if (paused) releaseHeldThread();
    paused = canPauseFlag = playing = false;
    device->reset();
    close();
    loaded = canPlayFlag = prepare();
}

const char* PlayerEngine::seekTo(std::int32_t frame) {
    if (!loaded) return "No MPEG loaded...";
    {
        // Under the lock, so a target can never be changed while the thread takes it.
        std::lock_guard lock(record->lock);
        record->seekTarget = static_cast<std::uint32_t>(frame < 0 ? 0 : frame);
        if (record->seekRequested) return "Playing...";
        record->seekRequested = true;
        record->attention = true;
    }
    if (playing && !paused) return "Seeking...";
    return "Playing...";
}

const char* PlayerEngine::setOutputMode(int code) {
    // Code 2 passes as the decoders' mode 2 (second channel only), the one other mode they
    // know; any other unknown code would reach them as a meaningless mode.
    const int newMode = code == 2 ? 2 : engineOutputMode(code);
    if (newMode < 0) return "Mode not changed.";
    switch (newMode) {
    case 0:
        modeText = "Changed to STEREO Mode.";
        break;
    case 1:
        modeText = "Changed to MONO Mode.";
        break;
    case 3:
        modeText = "Changed to DOWNMIXED Mode.";
        break;
    default:
        break;
    }
    if (newMode == mode) return "Mode not changed.";
    if (playing || paused) return "Stream must be stopped to change mode.";
    mode = newMode;
    if (loaded) prepare();
    return modeText.c_str();
}

void PlayerEngine::setSurround(bool on) {
    surround = on;
    if (loaded && record) {
        std::lock_guard lock(record->lock);
        record->surroundEnabled = on;
        record->attention = true;
    }
}

std::int32_t PlayerEngine::status(bool positionWanted) const {
    if (!loaded) return -1;
    if (positionWanted) return record->currentFrame;
    if (record->stopRequested) return 2;
    return record->finished ? 1 : 0;
}

std::int32_t PlayerEngine::modeFlags() const {
    if (!loaded) return -1;
    std::int32_t flags = 0;
    if (!record->decoder->firstHeader().isMono()) flags += 1;
    if (mode == 0) flags += 2;
    if (mode == 3) flags += 4;
    if (surround) flags += 8;
    return flags;
}

float PlayerEngine::frameDurationMs() const {
    return loaded ? record->decoder->firstHeader().frameDurationMs() : 0.0f;
}

bool PlayerEngine::setThreadPriority(int position) {
    const int id = threadId();
    return id > 0 && tarvik::setThreadPriority(id, position);
}

int PlayerEngine::threadId() const {
    return thread.joinable() && record && !record->finished ? record->threadId.load() : 0;
}

const StreamMessage* PlayerEngine::openFailureMessage() const {
    return messageFor(openResult);
}

PlayerEngine::PlaybackCounters PlayerEngine::playbackCounters() const {
    PlaybackCounters c;
    if (!record) return c;
    c.framesDecoded = record->framesDecoded;
    c.seeksDone = record->seeksDone;
    c.layer3Rebuilds = record->layer3Rebuilds;
    c.preampChanges = record->preampChanges;
    c.formatChanges = record->formatChanges;
    c.exitCode = record->exitCode;
    // The decoder's own count is the thread's to change while it runs.
    if (record->finished && record->decoder) c.crcFailures = record->decoder->framesFailedCrc();
    return c;
}

} // namespace tarvik
