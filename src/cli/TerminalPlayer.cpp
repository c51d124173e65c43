/*
 * Plays one file through PlayerEngine under keyboard control in a terminal. The device comes from
 * the options or the environment; an ALSA device is probed with the file's own format, and
 * playback falls back to a WAV file when the probe fails. The main loop polls every 250 ms: it
 * rewrites the position line, reads a key and acts on it. RawTerminal switches the input to
 * key-at-a-time mode without echo and restores it however the program ends, while StatusPrinter
 * keeps status messages off the overwritten position line. The exit status is 0, 1 when the file
 * does not open or the device is lost, and 2 when no device could be created.
 */
#include "cli/TerminalPlayer.h"

#include "settings/PlayerSettings.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "cli/StreamInfo.h"
#include "platform/UserPrompts.h"
#include "playback/PlayerEngine.h"
#include "playback/WaveDevices.h"
#include "tags/MpegFileInfo.h"

namespace tarvik {

namespace {

constexpr int POLL_MS = 250; // as often as the window's timer looks
constexpr std::uint32_t SEEK_MS = 10000;

// Puts a terminal into key-at-a-time mode and always puts it back: on return, on exit() from
// the device-failure path, and on the usual terminating signals.
class RawTerminal {
  public:
    // Nothing changes when `fd` is not a terminal or cannot be set; isActive then stays false and
    // the player runs without keys. VMIN 1 and VTIME 0 make read return as soon as one byte
    // arrives.
    explicit RawTerminal(int fd) : fd(fd) {
        if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return;
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
        active = true;
        current = this;
        // Registered on each successful construction; the extra calls do nothing because restore
        // acts only while active.
        std::atexit(restoreCurrent);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(sig, onSignal);
    }
    ~RawTerminal() {
        restore();
        if (current == this) current = nullptr;
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    bool isActive() const { return active; }

  private:
    void restore() {
        // exchange makes the terminal be restored at most once, whether by the destructor, the
        // exit handler or a signal.
        if (active.exchange(false)) tcsetattr(fd, TCSANOW, &saved);
    }
    static void restoreCurrent() {
        if (current) current->restore();
    }
    // After restoring, the default action is put back and the signal raised again, so the process
    // ends as that signal would end it.
    static void onSignal(int sig) {
        restoreCurrent();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }

    int fd;
    termios saved{};
    std::atomic<bool> active{false};
    static inline RawTerminal* current = nullptr;
};

enum class Key { None, Space, Left, Right, Quit, Other };

// Reads what is waiting on the terminal and returns the first key it understands.
Key readKey(int fd) {
    unsigned char bytes[16];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    // A read of 0 is end of input and quits; an error returns None.
    if (n <= 0) return n == 0 ? Key::Quit : Key::None; // end of input: nothing more will come
    // Only the first key recognized in the bytes read counts; the rest is dropped.
    for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == ' ') return Key::Space;
        if (bytes[i] == 'q' || bytes[i] == 'Q') return Key::Quit;
        // Arrow keys arrive as ESC [ C/D or ESC O C/D and are recognized only when all three bytes
        // came in the same read; other escape sequences are skipped whole.
        if (bytes[i] == 0x1B && i + 2 < n && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            if (bytes[i + 2] == 'D') return Key::Left;
            if (bytes[i + 2] == 'C') return Key::Right;
            i += 2;
        }
    }
    return Key::Other;
}

class StatusPrinter {
  public:
    StatusPrinter(std::FILE* out, bool terminal) : out(out), terminal(terminal) {}
    // A status line first ends any position line, so each status starts on its own line.
    void status(const char* text) {
        endPositionLine();
        std::fprintf(out, "%s\n", text);
        std::fflush(out);
    }
    void position(const std::string& text) {
        // Nothing is written when output is not a terminal or the text is unchanged; '\r' rewrites
        // the same line.
        if (!terminal || text == lastPosition) return;
        std::fprintf(out, "\r%s", text.c_str());
        std::fflush(out);
        lastPosition = text;
        onPositionLine = true;
    }
    void endPositionLine() {
        if (onPositionLine) std::fputc('\n', out);
        onPositionLine = false;
        lastPosition.clear();
    }

  private:
    std::FILE* out;
    bool terminal;
    bool onPositionLine = false;
    std::string lastPosition;
};

std::unique_ptr<WaveDevice> chooseDevice(const std::string& path, const PlayOptions& options,
                                         int& exitStatus) {
    const std::string choice =
        options.device.empty() ? waveDeviceSpecFromEnvironment() : options.device;
    std::string error;
    std::unique_ptr<WaveDevice> device = createWaveDevice(choice, error);
    if (!device) {
        std::fprintf(options.err, "tarvik-decode: %s\n", error.c_str());
        exitStatus = 2;
        return nullptr;
    }
    const std::string name = device->name();
    // Only devices whose name starts with "alsa:" are probed; the others are used as they are.
    if (name.rfind("alsa:", 0) != 0) return device;
    // Probe with the file's own format; a file that does not open is reported by the engine.
    StreamDecoder probe(path.c_str());
    WaveFormat format;
    if (probe.ok()) {
        format.sampleRate = probe.firstHeader().sampleRate();
        // One channel when the stream is mono or the output mode is not stereo; when the probe
        // fails the format keeps its defaults.
        format.channels =
            probe.firstHeader().isMono() || engineOutputMode(options.outputModeCode) != 0 ? 1 : 2;
    }
    std::string why;
    // substr(5) drops the "alsa:" prefix.
    if (alsaDeviceAvailable(name.substr(5), format, &why)) return device;
    std::fprintf(options.err, "tarvik-decode: no sound device (%s); playing into wav:%s instead\n",
                 why.c_str(), options.fallbackWav.c_str());
    return std::make_unique<WavFileWaveDevice>(options.fallbackWav);
}

} // namespace

int runTerminalPlayer(const std::string& path, const PlayOptions& options) {
    int exitStatus = 0;
    std::shared_ptr<WaveDevice> device = chooseDevice(path, options, exitStatus);
    if (!device) return exitStatus;

    TerminalPrompts prompts;
    PlayerEngine engine(device);
    engine.setUserPrompts(&prompts);
    // A device that cannot be opened ends the program as designed; one that fails in play
    // (a full disk, a sound server gone) ends the playback, which is then reported.
    std::atomic<bool> deviceLost{false};
    engine.setDeviceFailureHandler([&] {
        // A failure with no text ends the program through reportDeviceFailureAndExit; one with
        // text sets deviceLost, which the code after the loop reports.
        if (device->failure().empty()) reportDeviceFailureAndExit(&prompts);
        deviceLost = true;
    });
    std::atomic<std::int32_t> preamp{options.preamp};
    engine.setPreampSource(&preamp);
    if (options.equalizerSet)
        for (int i = 0; i < PlayerEngine::EQUALIZER_BANDS; ++i)
            engine.equalizerGains[i] = options.equalizerGains[static_cast<std::size_t>(i)];
    engine.setSurround(options.surround);
    engine.setOutputMode(options.outputModeCode);

    if (!engine.openFile(path)) {
        std::fprintf(options.err, "tarvik-decode: %s: %s\n", path.c_str(),
                     openFailureText(engine.lastOpenResult(), 0).c_str());
        return 1;
    }

    RawTerminal terminal(options.inputFd);
    const bool keys = terminal.isActive();
    StatusPrinter printer(options.out, isatty(fileno(options.out)) != 0);
    const float frameMs = engine.frameDurationMs();
    // Converts milliseconds to whole frames, rounded down: with 26 ms frames, 10000 ms gives 384
    // frames.
    const auto framesFor = [&](std::uint32_t ms) {
        return static_cast<std::int32_t>(static_cast<float>(ms) / frameMs);
    };
    const std::string total = formatPlayTime(
        static_cast<std::uint32_t>(static_cast<float>(engine.totalFrames()) * frameMs));
    if (keys) printer.status("space: pause/resume   left/right: seek 10 s   q: stop and quit");
    printer.status(engine.play());

    for (;;) {
        // Once status(false) returns 1 the loop ends; deviceLost then picks the message.
        if (engine.status(false) == 1) break;
        // A negative position is shown and used as frame 0.
        const std::int32_t frame = std::max(engine.status(true), 0);
        printer.position(
            formatPlayTime(static_cast<std::uint32_t>(static_cast<float>(frame) * frameMs)) +
            " / " + total);

        pollfd input{options.inputFd, POLLIN, 0};
        // Without keys the loop sleeps instead of polling and `ready` stays 0, so it only updates
        // the position.
        const int ready = keys ? poll(&input, 1, POLL_MS) : 0;
        if (!keys) usleep(POLL_MS * 1000);
        if (ready <= 0) continue;
        switch (readKey(options.inputFd)) {
        case Key::Space:
            printer.status(engine.isPlaying() ? engine.pause() : engine.play());
            break;
        case Key::Left:
            // A seek back stops at frame 0; a seek forward is passed on unclamped.
            printer.status(engine.seekTo(std::max(frame - framesFor(SEEK_MS), 0)));
            break;
        case Key::Right:
            printer.status(engine.seekTo(frame + framesFor(SEEK_MS)));
            break;
        case Key::Quit:
            printer.status(engine.stop());
            engine.close();
            // Quitting returns here, so "Done." is printed only when playback reaches its end.
            return 0;
        default:
            break;
        }
    }
    if (deviceLost) {
        printer.endPositionLine();
        std::fprintf(options.err, "tarvik-decode: playback stopped: %s\n",
                     device->failure().c_str());
        engine.close();
        return 1;
    }
    // The end of the file, worded as the player's status line words it.
    printer.status("Done.");
    engine.close();
    return 0;
}

} // namespace tarvik
