// The real sound path: the engine plays through the ALSA backend's "default" device into a
// private PulseAudio server whose null sink plays in real time, and what the sink heard is
// recorded and compared with the decoder's output. Without a server the tests are skipped
// and say why.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

#include "SoundServer.h"
#include "decoder/PcmSinks.h"
#include "decoder/StreamDecoder.h"
#include "playback/PlayerEngine.h"
#include "playback/WaveDevices.h"

using namespace tarvik;

using namespace std::chrono_literals;
using sound::Clock;

namespace {

constexpr unsigned RATE = 44100;
// Samples compared to find a place in a recording: far too many to match by chance.
constexpr std::size_t WINDOW = 256;
constexpr std::size_t NOT_FOUND = static_cast<std::size_t>(-1);

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

struct Stream {
    std::string path;
    unsigned channels = 2;
    std::vector<std::int16_t> pcm; // what the decoder makes of it, interleaved
    std::size_t firstSound = 0;    // index of the first frame with a sample not zero
    unsigned samplesPerFrame = 1152;
};

// A stream of two tones (one per channel) made at test time, and its decoded samples.
Stream makeStream(int layer, unsigned channels, double seconds) {
    const std::string base = std::string(TARVIK_BINARY_DIR) + "/sound-" + std::to_string(getpid()) +
                             "-l" + std::to_string(layer) + (channels == 1 ? "-mono" : "-stereo") +
                             "-" + std::to_string(static_cast<int>(seconds * 10));
    Stream s;
    s.channels = channels;
    s.path = base + (layer == 3 ? ".mp3" : ".mp2");
    const std::string wav = base + ".wav";
    run("sox -n -r " + std::to_string(RATE) + " -c " + std::to_string(channels) + " -b 16 '" + wav +
        "' synth " + std::to_string(seconds) +
        (channels == 1 ? " sine 440" : " sine 440 sine 660") + " gain -3 2>/dev/null");
    const std::string mode = channels == 1 ? " -m m" : "";
    run(layer == 3 ? "lame --quiet -b 128" + mode + " '" + wav + "' '" + s.path + "'"
                   : "twolame --quiet -b 192" + mode + " '" + wav + "' '" + s.path + "'");
    std::remove(wav.c_str());

    StreamDecoder decoder(s.path.c_str());
    if (!decoder.ok()) return s;
    DecodeOptions options;
    PcmBufferSink sink(decoder.outputChannels(options));
    decoder.start(sink, options);
    while (decoder.decodeFrame()) {
    }
    s.pcm = sink.samples();
    s.samplesPerFrame = decoder.firstHeader().samplesPerFrame();
    const auto loud = std::find_if(s.pcm.begin(), s.pcm.end(), [](std::int16_t v) { return v; });
    s.firstSound = static_cast<std::size_t>(loud - s.pcm.begin()) / channels * channels;
    return s;
}

// Where expected[from, from + WINDOW) is first heard at or after `start`.
std::size_t findInRecording(const std::vector<std::int16_t>& heard,
                            const std::vector<std::int16_t>& expected, std::size_t from,
                            std::size_t start) {
    if (from + WINDOW > expected.size() || start >= heard.size()) return NOT_FOUND;
    const auto needle = expected.begin() + static_cast<std::ptrdiff_t>(from);
    const auto at = std::search(heard.begin() + static_cast<std::ptrdiff_t>(start), heard.end(),
                                needle, needle + WINDOW);
    return at == heard.end() ? NOT_FOUND : static_cast<std::size_t>(at - heard.begin());
}

// Silence the server put between two samples of the stream: a pause, or a moment the
// player fell behind on a busy machine. `heardAt` is where it starts in the recording,
// `before` the index in the stream of the sample after it.
struct Gap {
    std::size_t heardAt, length, before;
};

// Follows the stream from expected[from] and heard[at] on, sample for sample, allowing only
// silence inserted between samples. `matched` counts the stream samples found in order; it
// falls short of the rest of the stream where a sample was changed, lost or repeated.
struct Comparison {
    std::size_t matched = 0;
    std::vector<Gap> gaps;
};

Comparison compareHeard(const std::vector<std::int16_t>& heard, std::size_t at,
                        const std::vector<std::int16_t>& expected, std::size_t from) {
    Comparison c;
    std::size_t h = at, e = from;
    while (e < expected.size() && h < heard.size()) {
        if (heard[h] == expected[e]) {
            ++h, ++e;
            continue;
        }
        if (heard[h] != 0) break;
        const std::size_t start = h;
        while (h < heard.size() && heard[h] == 0)
            ++h;
        // Only a gap after which the stream goes on where it stopped counts as one.
        if (h == heard.size() || heard[h] != expected[e]) {
            h = start;
            break;
        }
        c.gaps.push_back({start, h - start, e});
    }
    c.matched = e - from;
    return c;
}

std::size_t totalGap(const Comparison& c) {
    std::size_t n = 0;
    for (const Gap& g : c.gaps)
        n += g.length;
    return n;
}

bool silent(const std::vector<std::int16_t>& heard, std::size_t from, std::size_t to) {
    return std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(from),
                       heard.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::int16_t v) { return v == 0; });
}

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void report(const char* what, double value, const char* unit) {
    std::printf("[ measured ] %s: %.1f %s\n", what, value, unit);
    ::testing::Test::RecordProperty(what, std::to_string(value) + " " + unit);
}

class SoundPath : public ::testing::Test {
  protected:
    // Starts a server and its recorder (skipping the test when it cannot), and the engine on
    // ALSA's default device when there is none yet.
    void start(unsigned channels) {
        server = std::make_unique<sound::SoundServer>(RATE, channels);
        if (!server->running()) GTEST_SKIP() << "no sound server: " << server->problem();
        std::string why;
        if (!alsaDeviceAvailable("default", WaveFormat{RATE, channels}, &why))
            GTEST_SKIP() << "ALSA's default device does not reach the sound server: " << why;
        recorder = std::make_unique<sound::Recorder>(*server, RATE, channels);
        ASSERT_TRUE(recorder->recording());
        ASSERT_TRUE(recorder->waitUntilListening(RATE / 5 * channels * 2))
            << "the recorder hears nothing: "
            << sound::fileText(server->runtimeFolder() + "/parec.log");
        if (engine) return;
        device = std::make_shared<AlsaWaveDevice>("default");
        engine = std::make_unique<PlayerEngine>(device);
        engine->setSurround(false); // as the reference decoding
        engine->setDeviceFailureHandler([this] {
            failedAt = Clock::now();
            ++failures;
        });
    }
    // Starts a server (see start) and plays the stream through it.
    void startPlaying(const Stream& stream) {
        ASSERT_FALSE(stream.pcm.empty()) << "the test stream could not be made";
        start(stream.channels);
        if (IsSkipped()) return;
        ASSERT_TRUE(engine->openFile(stream.path));
        engine->play();
    }
    bool finished(std::chrono::milliseconds limit = 30s) {
        return waitFor([&] { return engine->status(false) == 1; }, limit);
    }
    // Stops the recording a moment after the end, so the last sound is in it.
    std::vector<std::int16_t> recording() {
        std::this_thread::sleep_for(300ms);
        recorder->stop();
        return recorder->samples();
    }

    std::unique_ptr<sound::SoundServer> server;
    std::unique_ptr<sound::Recorder> recorder;
    std::shared_ptr<AlsaWaveDevice> device;
    std::unique_ptr<PlayerEngine> engine;
    std::atomic<int> failures{0};
    Clock::time_point failedAt;
};

} // namespace

// What the server heard is the decoder's output sample for sample, in real time.
TEST_F(SoundPath, TheServerHearsTheDecodedSamples) {
    for (const auto& [layer, channels] : {std::pair{2, 2u}, {2, 1u}, {3, 2u}, {3, 1u}}) {
        SCOPED_TRACE("Layer " + std::to_string(layer) + ", " + std::to_string(channels) +
                     " channel(s)");
        const Stream stream = makeStream(layer, channels, 3.0);
        startPlaying(stream);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(finished());
        const std::vector<std::int16_t> heard = recording();
        EXPECT_EQ(failures, 0);

        const std::size_t at = findInRecording(heard, stream.pcm, stream.firstSound, 0);
        ASSERT_NE(at, NOT_FOUND) << "the sound is not in the recording";
        const std::size_t length = stream.pcm.size() - stream.firstSound;
        const Comparison c = compareHeard(heard, at, stream.pcm, stream.firstSound);
        EXPECT_EQ(c.matched, length);
        report("moments of silence the player let in", static_cast<double>(c.gaps.size()), "");
        const std::size_t end = at + length + totalGap(c);
        EXPECT_TRUE(silent(heard, 0, at));
        EXPECT_TRUE(silent(heard, std::min(end, heard.size()), heard.size()));

        // The pace: the time between the first and the last sample reaching the recorder,
        // against what was heard in between. Silence the server put in while a busy machine
        // held the player back is heard time too (it is counted and reported above, not hidden).
        const double seconds =
            msBetween(recorder->arrivalOf(at), recorder->arrivalOf(end - 1)) / 1000;
        const double audio = static_cast<double>((length + totalGap(c)) / channels) / RATE;
        report("pace off real time", (seconds / audio - 1) * 100, "%");
        EXPECT_NEAR(seconds / audio, 1.0, 0.03);
        engine.reset();
        recorder.reset();
        server.reset();
    }
}

// A pause is heard within 100 ms; the resume goes on with the next sample, without a gap or a
// repeated block.
TEST_F(SoundPath, PauseAndResumeAreHeardWhereTheyHappen) {
    const Stream stream = makeStream(2, 2, 4.0);
    startPlaying(stream);
    if (IsSkipped() || HasFatalFailure()) return;
    std::this_thread::sleep_for(1500ms);
    const auto pausedAt = Clock::now();
    EXPECT_STREQ(engine->pause(), "Paused...");
    std::this_thread::sleep_for(1000ms);
    const auto resumedAt = Clock::now();
    EXPECT_STREQ(engine->play(), "Resuming...");
    ASSERT_TRUE(finished());
    const std::vector<std::int16_t> heard = recording();

    const std::size_t at = findInRecording(heard, stream.pcm, stream.firstSound, 0);
    ASSERT_NE(at, NOT_FOUND);
    const Comparison c = compareHeard(heard, at, stream.pcm, stream.firstSound);
    // Every sample once and in order: nothing lost or repeated around the pause.
    EXPECT_EQ(c.matched, stream.pcm.size() - stream.firstSound);
    const auto pause =
        std::max_element(c.gaps.begin(), c.gaps.end(),
                         [](const Gap& a, const Gap& b) { return a.length < b.length; });
    ASSERT_NE(pause, c.gaps.end()) << "no pause was heard";
    EXPECT_GT(pause->length, RATE * 2 / 2) << "the pause lasted under half a second";

    const double pauseMs = msBetween(pausedAt, recorder->arrivalOf(pause->heardAt));
    const double resumeMs =
        msBetween(resumedAt, recorder->arrivalOf(pause->heardAt + pause->length));
    report("pause heard after", pauseMs, "ms");
    report("resume heard after", resumeMs, "ms");
    EXPECT_LT(pauseMs, 100);
    EXPECT_LT(resumeMs, 500);
}

// After a seek the new position is heard, and from there on the file to its end.
TEST_F(SoundPath, ASeekIsHeardAtTheNewPosition) {
    const Stream stream = makeStream(2, 2, 6.0);
    startPlaying(stream);
    if (IsSkipped() || HasFatalFailure()) return;
    std::this_thread::sleep_for(1000ms);
    constexpr std::int32_t TARGET = 150; // 3.9 s
    const auto seekedAt = Clock::now();
    engine->seekTo(TARGET);
    ASSERT_TRUE(finished());
    const std::vector<std::int16_t> heard = recording();

    // The synthesis filter's memory of the frames before the seek colours the first frame
    // after it: the comparison starts two frames later.
    const std::size_t frame = stream.samplesPerFrame * stream.channels;
    const std::size_t from = (TARGET + 2) * frame;
    const std::size_t at = findInRecording(heard, stream.pcm, from, 0);
    ASSERT_NE(at, NOT_FOUND) << "the new position is not in the recording";
    EXPECT_EQ(compareHeard(heard, at, stream.pcm, from).matched, stream.pcm.size() - from);
    const double seekMs = msBetween(seekedAt, recorder->arrivalOf(at - 2 * frame));
    report("seek heard after", seekMs, "ms");
    // A writer waiting for a buffer to play (up to one buffer, some 0.8 s) sees the seek only
    // afterwards, and the thread rests 250 ms after it.
    EXPECT_LT(seekMs, 1500);
}

// The server goes away in mid-play: the playback ends through the device-failure path within
// a second, nothing spins afterwards, and the engine plays again once a server is back.
TEST_F(SoundPath, AServerThatGoesAwayEndsThePlaybackAndPlayingResumesWithANewOne) {
    const Stream stream = makeStream(2, 2, 4.0);
    startPlaying(stream);
    if (IsSkipped() || HasFatalFailure()) return;
    std::this_thread::sleep_for(1000ms);
    const auto killedAt = Clock::now();
    server->kill();
    ASSERT_TRUE(finished(1000ms)) << "the player did not stop within a second";
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(engine->shared()->exitCode, 1);
    report("server loss reported after", msBetween(killedAt, failedAt), "ms");
    EXPECT_FALSE(device->failure().empty());

    const double cpuBefore = cpuSeconds();
    std::this_thread::sleep_for(1000ms);
    const double cpuUsed = cpuSeconds() - cpuBefore;
    report("CPU time in the second after the loss", cpuUsed * 1000, "ms");
    EXPECT_LT(cpuUsed, 0.05);

    // The same engine and device, a new server.
    recorder.reset();
    server.reset();
    start(2);
    if (IsSkipped()) return;
    engine->reload();
    EXPECT_STREQ(engine->play(), "Playing...");
    ASSERT_TRUE(finished());
    const std::vector<std::int16_t> heard = recording();
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(device->failure().empty());
    const std::size_t at = findInRecording(heard, stream.pcm, stream.firstSound, 0);
    ASSERT_NE(at, NOT_FOUND);
    EXPECT_EQ(compareHeard(heard, at, stream.pcm, stream.firstSound).matched,
              stream.pcm.size() - stream.firstSound);
}

// The terminal player through the same loss: a clear line and a non-zero exit, promptly.
TEST(SoundPathTerminal, TheTerminalPlayerReportsALostServerAndExits) {
    const Stream stream = makeStream(2, 2, 4.0);
    ASSERT_FALSE(stream.pcm.empty());
    sound::SoundServer server(RATE, 2);
    if (!server.running()) GTEST_SKIP() << "no sound server: " << server.problem();
    std::string why;
    if (!alsaDeviceAvailable("default", WaveFormat{RATE, 2}, &why))
        GTEST_SKIP() << "ALSA's default device does not reach the sound server: " << why;

    auto variables = server.variables();
    variables.emplace_back("TARVIK_AUDIO", "alsa:default");
    sound::Environment environment(variables);
    const std::string errors = server.runtimeFolder() + "/player.err";
    const pid_t player = sound::spawn(
        {std::string(TARVIK_BINARY_DIR) + "/src/cli/tarvik-decode", "--play", stream.path},
        environment, -1, errors);
    ASSERT_GT(player, 0);
    std::this_thread::sleep_for(1000ms);
    int status = 0;
    ASSERT_EQ(waitpid(player, &status, WNOHANG), 0)
        << "the player ended early: " << sound::fileText(errors);
    const auto killedAt = Clock::now();
    server.kill();
    const bool ended = waitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 1000ms);
    if (!ended) {
        kill(player, SIGKILL);
        waitpid(player, &status, 0);
    }
    ASSERT_TRUE(ended) << "the player did not end within a second";
    report("terminal player ended after", msBetween(killedAt, Clock::now()), "ms");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(sound::fileText(errors).find("tarvik-decode: playback stopped: ALSA device"),
              std::string::npos)
        << sound::fileText(errors);
}
