#include <algorithm>
#include <alsa/asoundlib.h>
#include <cerrno>

#include "playback/AlsaLibrary.h"
#include "playback/WaveDevices.h"

namespace tarvik {

namespace {

// How long ALSA's own ring holds: short enough that a reset or a drop-pause loses little,
// long enough that a busy desktop does not starve the device.
constexpr unsigned LATENCY_US = 200000;
// How often the feeder looks at the play position while sound is in flight. Pause and reset
// requests wake it at once; this only bounds how late a finished buffer is noticed.
constexpr std::chrono::milliseconds POLL_INTERVAL(10);
// A request the feeder does not acknowledge in this time is given up rather than hanging the
// caller (the feeder only ever blocks for a single non-blocking ALSA call).
constexpr std::chrono::milliseconds REQUEST_LIMIT(2000);
// A recovery ALSA refuses is retried (each retry after POLL_INTERVAL); the device is given up
// only once it has been refused this many times in a row over at least this long. A sound
// server that is gone refuses every time and is let go well within a second; a server that was
// only slow, or a single refused recovery on a busy machine, does not end the playback.
constexpr int RECOVERY_ATTEMPTS = 10;
constexpr std::chrono::milliseconds RECOVERY_WINDOW(250);

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Reached only once a device was opened, so the library is loaded.
const AlsaLibrary& alsa() {
    return *alsaLibrary();
}

// ALSA prints its own diagnostics to standard error by default; we report failures ourselves.
void silenceAlsaOnce() {
    static const bool done = [] {
        alsa().lib_error_set_handler(quietAlsa);
        return true;
    }();
    (void)done;
}

snd_pcm_t* openPcm(const std::string& device, const WaveFormat& format, std::string* errorText) {
    std::string why;
    if (!alsaLibrary(&why)) {
        if (errorText) *errorText = "ALSA device \"" + device + "\": " + why;
        return nullptr;
    }
    silenceAlsaOnce();
    snd_pcm_t* pcm = nullptr;
    int err = alsa().pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err >= 0) {
        err = alsa().pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                    format.channels, format.sampleRate, 1, LATENCY_US);
        if (err < 0) {
            alsa().pcm_close(pcm);
            pcm = nullptr;
        }
    }
    if (!pcm && errorText) *errorText = "ALSA device \"" + device + "\": " + alsa().str_error(err);
    return pcm;
}

} // namespace

bool alsaDeviceAvailable(const std::string& device, const WaveFormat& format,
                         std::string* errorText) {
    snd_pcm_t* pcm = openPcm(device, format, errorText);
    if (!pcm) return false;
    alsa().pcm_close(pcm);
    return true;
}

AlsaWaveDevice::~AlsaWaveDevice() {
    close();
}

bool AlsaWaveDevice::open(const WaveFormat& f) {
    close();
    snd_pcm_t* p = openPcm(device, f, nullptr);
    if (!p) return false;
    snd_pcm_hw_params_t* hw = nullptr;
    bool pausable = false;
    if (alsa().pcm_hw_params_malloc(&hw) == 0) {
        pausable = alsa().pcm_hw_params_current(p, hw) >= 0 && alsa().pcm_hw_params_can_pause(hw);
        alsa().pcm_hw_params_free(hw);
    }

    std::lock_guard lock(mutex);
    pcm = p;
    format = f;
    canPause = pausable;
    stopping = false;
    pauseApplied = false;
    pausedInAlsa = false;
    resetRequests = resetsDone = 0;
    book.completeAll();
    buffers.clear();
    written = played = 0;
    recoveryCount = 0;
    errorsInRow = 0;
    failedRecoveries = 0;
    failureText.clear();
    feeder = std::thread(&AlsaWaveDevice::feed, this);
    return true;
}

bool AlsaWaveDevice::isOpen() const {
    std::lock_guard lock(mutex);
    return pcm != nullptr;
}

WaveDevice::Ticket AlsaWaveDevice::queue(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard lock(mutex);
    if (!pcm || !failureText.empty()) {
        const Ticket ticket = book.add(0);
        book.completeAll();
        return ticket;
    }
    const std::uint64_t frames = bytes / format.bytesPerFrame();
    buffers.push_back({data, book.totalQueued(), frames});
    const Ticket ticket = book.add(frames);
    changed.notify_all();
    return ticket;
}

bool AlsaWaveDevice::waitDone(Ticket ticket, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit,
                            [&] { return !pcm || !failureText.empty() || book.done(ticket); });
}

void AlsaWaveDevice::requestAndWait(std::unique_lock<std::mutex>& lock, std::uint64_t& counter) {
    const std::uint64_t wanted = ++counter;
    changed.notify_all();
    changed.wait_for(lock, REQUEST_LIMIT, [&] {
        return !pcm || stopping || !failureText.empty() || resetsDone >= wanted;
    });
}

void AlsaWaveDevice::reset() {
    std::unique_lock lock(mutex);
    if (!pcm) {
        book.completeAll();
        return;
    }
    requestAndWait(lock, resetRequests);
}

void AlsaWaveDevice::pause() {
    std::unique_lock lock(mutex);
    paused = true;
    changed.notify_all();
    changed.wait_for(lock, REQUEST_LIMIT,
                     [&] { return !pcm || stopping || !failureText.empty() || pauseApplied; });
}

void AlsaWaveDevice::resume() {
    std::unique_lock lock(mutex);
    paused = false;
    changed.notify_all();
    changed.wait_for(lock, REQUEST_LIMIT,
                     [&] { return !pcm || stopping || !failureText.empty() || !pauseApplied; });
}

bool AlsaWaveDevice::isPaused() const {
    std::lock_guard lock(mutex);
    return paused;
}

void AlsaWaveDevice::close() {
    {
        std::lock_guard lock(mutex);
        if (!pcm) return;
        stopping = true;
        changed.notify_all();
    }
    if (feeder.joinable()) feeder.join();
    alsa().pcm_drop(pcm);
    alsa().pcm_close(pcm);
    std::lock_guard lock(mutex);
    pcm = nullptr;
    book.completeAll();
    buffers.clear();
    paused = false;
    changed.notify_all();
}

std::string AlsaWaveDevice::name() const {
    return "alsa:" + device;
}

int AlsaWaveDevice::recoveries() const {
    std::lock_guard lock(mutex);
    return recoveryCount;
}

std::string AlsaWaveDevice::failure() const {
    std::lock_guard lock(mutex);
    return failureText;
}

void AlsaWaveDevice::failLocked(int error) {
    failureText = "ALSA device \"" + device + "\": " + alsa().str_error(error);
    buffers.clear();
    book.completeAll();
    changed.notify_all();
}

long AlsaWaveDevice::scripted(const char* call, long result) const {
    return resultScript ? resultScript(call, result) : result;
}

// Mends an underrun, a suspend or a passing error. False when it could not: the device has
// failed if the PCM is gone (unplugged, its sound server went away) or recovery keeps being
// refused; otherwise the caller waits and tries again. Errors that recovery mends never end the
// playback, however often they come: a busy desktop or a slow server causes nothing worse
// than a moment of silence.
bool AlsaWaveDevice::recoverLocked(int error) {
    ++errorsInRow;
    if (error == -ENODEV || alsa().pcm_state(pcm) == SND_PCM_STATE_DISCONNECTED) {
        failLocked(error);
        return false;
    }
    const int result = static_cast<int>(scripted("recover", alsa().pcm_recover(pcm, error, 1)));
    if (result < 0) {
        const auto now = std::chrono::steady_clock::now();
        if (failedRecoveries++ == 0) firstFailedRecovery = now;
        if (failedRecoveries >= RECOVERY_ATTEMPTS && now - firstFailedRecovery >= RECOVERY_WINDOW)
            failLocked(result);
        return false;
    }
    failedRecoveries = 0;
    ++recoveryCount;
    played = std::max(played, written);
    return true;
}

void AlsaWaveDevice::updatePlayedLocked() {
    if (written > played) {
        const snd_pcm_state_t state = alsa().pcm_state(pcm);
        if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SUSPENDED) {
            // An underrun means everything handed over was played; after a suspend whatever
            // ALSA held may be gone. Either way carry on from the next unwritten frame.
            if (!recoverLocked(state == SND_PCM_STATE_XRUN ? -EPIPE : -ESTRPIPE)) return;
        } else if (state == SND_PCM_STATE_DISCONNECTED) {
            failLocked(-ENODEV);
            return;
        } else {
            snd_pcm_sframes_t avail = 0, delay = 0;
            const int err = alsa().pcm_avail_delay(pcm, &avail, &delay);
            if (err < 0) {
                if (!recoverLocked(err)) return;
            } else {
                const std::uint64_t inFlight = written - played;
                const std::uint64_t held = std::min<std::uint64_t>(
                    delay > 0 ? static_cast<std::uint64_t>(delay) : 0, inFlight);
                const std::uint64_t now = std::max(played, written - held);
                if (now > played) errorsInRow = failedRecoveries = 0;
                played = now;
            }
        }
    }
    while (!buffers.empty() && buffers.front().startFrame + buffers.front().frames <= played)
        buffers.pop_front();
    if (book.advance(played)) changed.notify_all();
}

void AlsaWaveDevice::applyPauseLocked(std::unique_lock<std::mutex>&) {
    if (paused) {
        const snd_pcm_state_t state = alsa().pcm_state(pcm);
        if (state == SND_PCM_STATE_RUNNING) {
            if (canPause && !forceDrop && alsa().pcm_pause(pcm, 1) == 0) {
                pausedInAlsa = true;
            } else {
                // Without hardware pause: drop what ALSA holds and hand it over again on resume.
                updatePlayedLocked();
                alsa().pcm_drop(pcm);
                alsa().pcm_prepare(pcm);
                written = played;
            }
        }
        pauseApplied = true;
    } else {
        if (pausedInAlsa && alsa().pcm_pause(pcm, 0) < 0) {
            alsa().pcm_drop(pcm);
            alsa().pcm_prepare(pcm);
            written = played;
        }
        pausedInAlsa = false;
        pauseApplied = false;
    }
}

void AlsaWaveDevice::feed() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (!failureText.empty()) {
            // Nothing more is played until the device is opened again; requests are answered
            // at once.
            resetsDone = resetRequests;
            pauseApplied = paused;
            changed.notify_all();
            changed.wait(lock);
            continue;
        }
        if (resetsDone != resetRequests) {
            alsa().pcm_drop(pcm);
            alsa().pcm_prepare(pcm);
            buffers.clear();
            book.completeAll();
            written = played = 0;
            // A reset of a paused device keeps it paused; there is just nothing left to play.
            pausedInAlsa = false;
            pauseApplied = paused;
            resetsDone = resetRequests;
            changed.notify_all();
            continue;
        }
        if (paused != pauseApplied) {
            applyPauseLocked(lock);
            changed.notify_all();
            continue;
        }
        updatePlayedLocked();
        if (!failureText.empty()) continue;
        if (paused) {
            changed.wait(lock);
            continue;
        }
        if (written < book.totalQueued()) {
            const snd_pcm_sframes_t avail = scripted("avail", alsa().pcm_avail_update(pcm));
            // Every retry after an error waits, so an error that keeps coming never spins.
            if (avail < 0) {
                if (recoverLocked(static_cast<int>(avail)) && errorsInRow <= 1) continue;
                changed.wait_for(lock, POLL_INTERVAL);
                continue;
            }
            auto it = std::find_if(buffers.begin(), buffers.end(), [&](const Buffer& b) {
                return written >= b.startFrame && written < b.startFrame + b.frames;
            });
            if (avail > 0 && it != buffers.end()) {
                const std::uint64_t count = std::min<std::uint64_t>(
                    it->startFrame + it->frames - written, static_cast<std::uint64_t>(avail));
                const std::uint8_t* from =
                    it->data + (written - it->startFrame) * format.bytesPerFrame();
                // The buffer stays valid while unlocked: reset and close wait for this thread.
                lock.unlock();
                const snd_pcm_sframes_t r = scripted("write", alsa().pcm_writei(pcm, from, count));
                lock.lock();
                if (r > 0) {
                    written += static_cast<std::uint64_t>(r);
                    errorsInRow = failedRecoveries = 0;
                    continue;
                }
                if (r < 0 && r != -EAGAIN) {
                    if (recoverLocked(static_cast<int>(r)) && errorsInRow <= 1) continue;
                    changed.wait_for(lock, POLL_INTERVAL);
                    continue;
                }
            }
        } else if (written > played && alsa().pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
            // The last buffers may not fill ALSA's ring up to its start threshold.
            alsa().pcm_start(pcm);
        }
        if (written > played || written < book.totalQueued())
            changed.wait_for(lock, POLL_INTERVAL);
        else
            changed.wait(lock);
    }
}

} // namespace tarvik
