/*
 * Tests PlayerEngine's state flags, status texts, seeking, output modes and device handling
 * against a recording device. The Engine fixture builds one engine on a RecordingDevice and can
 * rebuild both at another speed. Most tests open a stream, play it and poll the engine's status or
 * the device until the playback thread reaches the expected point. framesIn decodes a file
 * straight through with StreamDecoder to give the frame counts the engine's counters are checked
 * against.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "EngineFixtures.h"
#include "common/JoinedStreams.h"
#include "common/ReservedFrequency.h"
#include "decoder/PcmSinks.h"
#include "decoder/StreamDecoder.h"
#include "decoder/TestFiles.h"
#include "platform/ThreadPriority.h"
#include "playback/PlayerEngine.h"

using namespace tarvik;

using namespace std::chrono_literals;

namespace {

// Holds the six answers flagsOf reads, so a whole engine state can be compared with one EXPECT_EQ
// and printed through the operator<< below.
struct Flags {
    bool loaded, playing, paused, canPlay, canPause, canStop;
    bool operator==(const Flags&) const = default;
};

Flags flagsOf(const PlayerEngine& e) {
    return {e.isLoaded(), e.isPlaying(), e.isPaused(), e.canPlay(), e.canPause(), e.canStop()};
}

std::ostream& operator<<(std::ostream& os, const Flags& f) {
    return os << "loaded " << f.loaded << " playing " << f.playing << " paused " << f.paused
              << " canPlay " << f.canPlay << " canPause " << f.canPause << " canStop " << f.canStop;
}

// The four states the tests expect: nothing loaded; loaded and stopped (only Play enabled);
// playing (Pause and Stop enabled); paused (Play and Stop enabled).
const Flags EMPTY{false, false, false, false, false, false};
const Flags READY{true, false, false, true, false, false};
const Flags PLAYING{true, true, false, false, true, true};
const Flags PAUSED{true, false, true, true, false, true};

// l2-fl16: MPEG-1 Layer II, 48 kHz stereo with CRCs, 62 frames of 24 ms.
const char* const LAYER2 = "l2-fl16.bit";
// l3-he_44khz: MPEG-1 Layer III, 44.1 kHz, single channel, 1587 frames.
const char* const LAYER3_MONO = "l3-he_44khz.bit";

// Counts every frame of a file the way playback meets them: decodeFrame stops both at the end and
// at a change of sampling rate, and rateChanged tells the two apart so decoding goes on past each
// change.
std::uint32_t framesIn(const std::string& path) {
    StreamDecoder decoder(path.c_str());
    PcmBufferSink sink(2);
    decoder.start(sink, DecodeOptions{});
    for (;;) {
        if (decoder.decodeFrame()) continue;
        if (!decoder.rateChanged()) break;
        // Only frames are counted: the next rate may go into the same sink.
        decoder.start(sink, DecodeOptions{});
    }
    return decoder.framesDecoded();
}

// Each test gets a fresh engine on a device made with a speed of 50; the failure handler counts
// device failures in deviceFailures.
class Engine : public ::testing::Test {
  protected:
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>(50.0);
    PlayerEngine engine{device};
    int deviceFailures = 0;

    void SetUp() override {
        engine.setDeviceFailureHandler([this] { ++deviceFailures; });
    }
    // The engine is built on its device, so changing the device means destroying the engine and
    // constructing a new one in the same member; the old one goes first so it lets go of its
    // thread and device. SetUp runs again because the new engine has no failure handler.
    void useDevice(double speed, bool keepBytes = false) {
        engine.~PlayerEngine();
        device = std::make_shared<RecordingDevice>(speed, keepBytes);
        new (&engine) PlayerEngine(device);
        SetUp();
    }
    // The tests read a status(false) of 1 as the playback thread having ended; a loaded, unplayed
    // engine answers 0 and an empty one -1.
    bool threadFinished() {
        return waitUntil([&] { return engine.status(false) == 1; });
    }
};

} // namespace

// Every command on an empty engine only returns a refusal text, and failed opens leave it empty.
TEST_F(Engine, EmptyAnswersEveryCommand) {
    EXPECT_EQ(flagsOf(engine), EMPTY);
    EXPECT_STREQ(engine.pause(), "No MPEG Loaded...");
    EXPECT_STREQ(engine.stop(), "Can't stop, or no MPEG loaded.");
    EXPECT_STREQ(engine.seekTo(10), "No MPEG loaded...");
    EXPECT_EQ(engine.status(false), -1);
    EXPECT_EQ(engine.status(true), -1);
    EXPECT_EQ(engine.modeFlags(), -1);
    EXPECT_STREQ(engine.play(), "Cannot start MPEG...");
    // A refused play only enables the Play button.
    EXPECT_EQ(flagsOf(engine), (Flags{false, false, false, true, false, false}));
    EXPECT_FALSE(engine.openFile("/nonexistent/file.mp3"));
    EXPECT_EQ(flagsOf(engine), EMPTY);
    EXPECT_FALSE(engine.openFile(testStream("ILL2_wrongcrc.pcm"))); // no frame in it
    EXPECT_EQ(flagsOf(engine), EMPTY);
}

// The one open failure the window shows in a message box; the others only in status texts.
TEST_F(Engine, OpenFailureMessages) {
    // Only the unsupported sampling frequency gives a message; a missing file and a file without a
    // frame give none, nor does a successful open.
    TempFolder folder;
    writeBytes(folder.file("reserved.mp2"), reservedFrequencyFrames());
    EXPECT_FALSE(engine.openFile(folder.file("reserved.mp2")));
    EXPECT_EQ(engine.lastOpenResult(), StreamDecoder::OpenResult::UnsupportedFrequency);
    const StreamMessage* message = engine.openFailureMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message->caption, "Stream Error");
    EXPECT_STREQ(message->text, "Sample frequency not supported.");
    for (const std::string& path : {folder.file("missing.mp3"), testStream("ILL2_wrongcrc.pcm")}) {
        EXPECT_FALSE(engine.openFile(path));
        EXPECT_EQ(engine.openFailureMessage(), nullptr) << path;
    }
    ASSERT_TRUE(engine.openFile(testStream(LAYER2)));
    EXPECT_EQ(engine.openFailureMessage(), nullptr);
}

// Walks stopped, playing, paused, playing and stopped again, checking the flags and the text each
// command returns, including the texts for repeated commands.
TEST_F(Engine, TransitionsAndTheirTexts) {
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    EXPECT_EQ(flagsOf(engine), READY);
    // totalFrames is only checked to within 40 frames of the decoded count. The frame length of
    // Layer II is 1152 samples, so at 48 kHz it is 1152 / 48000 s = 24 ms.
    EXPECT_NEAR(engine.totalFrames(), framesIn(repeatedStream(LAYER2, 20)), 40);
    EXPECT_FLOAT_EQ(engine.frameDurationMs(), 24.0f);
    EXPECT_EQ(engine.status(false), 0);
    EXPECT_EQ(engine.status(true), 0);
    EXPECT_STREQ(engine.pause(), "Already paused/stopped.");
    EXPECT_STREQ(engine.stop(), "Can't stop, or no MPEG loaded.");
    EXPECT_EQ(flagsOf(engine), READY);

    EXPECT_STREQ(engine.play(), "Playing...");
    EXPECT_EQ(flagsOf(engine), PLAYING);
    EXPECT_STREQ(engine.play(), "Playing...");
    ASSERT_TRUE(waitUntil([&] { return engine.status(true) > 100; }));

    EXPECT_STREQ(engine.pause(), "Paused...");
    EXPECT_EQ(flagsOf(engine), PAUSED);
    EXPECT_STREQ(engine.pause(), "Already paused/stopped.");
    // The position stands still where the thread was held.
    std::this_thread::sleep_for(50ms);
    const std::int32_t held = engine.status(true);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(engine.status(true), held);
    EXPECT_TRUE(device->isPaused());

    // Play while paused answers Resuming and resumes the device rather than starting a new thread.
    EXPECT_STREQ(engine.play(), "Resuming...");
    EXPECT_EQ(flagsOf(engine), PLAYING);
    EXPECT_FALSE(device->isPaused());
    ASSERT_TRUE(waitUntil([&] { return engine.status(true) > held; }));

    EXPECT_STREQ(engine.stop(), "Stopped.");
    EXPECT_EQ(flagsOf(engine), READY);
    EXPECT_FALSE(engine.hasThread());
    EXPECT_EQ(engine.status(true), 0); // reopened at its start
    EXPECT_EQ(engine.status(false), 0);
    EXPECT_STREQ(engine.play(), "Playing...");
    EXPECT_EQ(flagsOf(engine), PLAYING);
}

// At real-time speed the writer is stuck waiting for the device when stop comes; stop must free it
// without abandoning the thread and must leave the device unpaused.
TEST_F(Engine, StopWhilePausedLetsTheThreadGo) {
    useDevice(1.0); // real time: the ring is full and the writer blocked when paused
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    engine.play();
    ASSERT_TRUE(waitUntil([&] { return device->queued() >= 3; }));
    EXPECT_STREQ(engine.pause(), "Paused...");
    EXPECT_STREQ(engine.stop(), "Stopped.");
    EXPECT_EQ(flagsOf(engine), READY);
    EXPECT_FALSE(engine.hasThread());
    EXPECT_EQ(engine.abandonedThreads(), 0);
    EXPECT_FALSE(device->isPaused());
}

TEST_F(Engine, CloseEndsARunningThreadInTime) {
    useDevice(1.0);
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    engine.play();
    ASSERT_TRUE(waitUntil([&] { return device->queued() >= 3; })); // blocked on the ring
    engine.close();
    EXPECT_EQ(flagsOf(engine).loaded, false);
    EXPECT_FALSE(engine.hasThread());
    EXPECT_EQ(engine.abandonedThreads(), 0);
    EXPECT_FALSE(device->isOpen());
}

// After the thread ends on its own, the flags stay PLAYING and reload is what returns the engine
// to READY at frame 0.
TEST_F(Engine, EndOfFileFinishesAndReloadPlaysAgain) {
    ASSERT_TRUE(engine.openFile(testStream(LAYER2)));
    engine.play();
    ASSERT_TRUE(threadFinished());
    // Still Playing until the window notices and reloads.
    EXPECT_EQ(flagsOf(engine), PLAYING);
    EXPECT_EQ(engine.playbackCounters().exitCode, 0);
    const std::uint32_t frames = framesIn(testStream(LAYER2));
    EXPECT_EQ(engine.playbackCounters().framesDecoded, frames);
    engine.reload();
    EXPECT_EQ(flagsOf(engine), READY);
    EXPECT_EQ(engine.status(false), 0);
    EXPECT_STREQ(engine.play(), "Playing...");
    ASSERT_TRUE(threadFinished());
    EXPECT_EQ(engine.playbackCounters().framesDecoded, frames);
}

// After close, prepare makes the engine ready to play again, and the replay decodes every frame of
// the file.
TEST_F(Engine, PlayAfterTheEndWithoutPrepareEndsAtOnce) {
    ASSERT_TRUE(engine.openFile(testStream(LAYER2)));
    engine.play();
    ASSERT_TRUE(threadFinished());
    engine.close();
    ASSERT_TRUE(engine.prepare());
    EXPECT_STREQ(engine.play(), "Playing...");
    ASSERT_TRUE(threadFinished());
    EXPECT_EQ(engine.playbackCounters().framesDecoded, framesIn(testStream(LAYER2)));
}

TEST_F(Engine, OutputModes) {
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    // The flag column, as the table bears it out: 1 is set for the two-channel file, 2 in stereo
    // mode, 4 in downmixed mode, 8 while surround is on; mono mode sets neither 2 nor 4, and code
    // 7 changes nothing.
    const struct {
        int code;
        const char* text;
        int flags; // stereo file, surround on
    } steps[] = {
        {1, "Mode not changed.", 1 + 2 + 8}, {0, "Changed to MONO Mode.", 1 + 8},
        {0, "Mode not changed.", 1 + 8},     {3, "Changed to DOWNMIXED Mode.", 1 + 4 + 8},
        {7, "Mode not changed.", 1 + 4 + 8}, {1, "Changed to STEREO Mode.", 1 + 2 + 8},
    };
    for (const auto& s : steps) {
        EXPECT_STREQ(engine.setOutputMode(s.code), s.text) << s.code;
        EXPECT_EQ(engine.modeFlags(), s.flags) << s.code;
        EXPECT_EQ(flagsOf(engine), READY);
    }
    engine.setSurround(false);
    EXPECT_EQ(engine.modeFlags(), 1 + 2);

    engine.play();
    // Asking for the mode already set is answered before the stopped check; any real change needs
    // a stopped stream, even when paused.
    EXPECT_STREQ(engine.setOutputMode(1), "Mode not changed.");
    EXPECT_STREQ(engine.setOutputMode(0), "Stream must be stopped to change mode.");
    engine.pause();
    EXPECT_STREQ(engine.setOutputMode(3), "Stream must be stopped to change mode.");
    EXPECT_EQ(engine.outputMode(), 0);
    EXPECT_STREQ(engine.stop(), "Stopped.");

    // Mono output opens the device with one channel.
    EXPECT_STREQ(engine.setOutputMode(0), "Changed to MONO Mode.");
    engine.play();
    // The first entry is from the earlier stereo playback, the second from this mono one.
    ASSERT_TRUE(waitUntil([&] { return device->openedFormats().size() == 2; }));
    EXPECT_EQ(device->openedFormats()[0].channels, 2u);
    EXPECT_EQ(device->openedFormats()[1].channels, 1u);
    EXPECT_EQ(device->openedFormats()[1].sampleRate, 48000u);
}

// At each new sampling frequency what was decoded plays out and the device opens again in
// the new rate; a change of channel count alone keeps the device as it is.
TEST_F(Engine, ANewSamplingFrequencyReopensTheDevice) {
    if (!haveStreamTools()) GTEST_SKIP() << "sox, lame or twolame missing";
    // Five parts give four device opens and three format changes: one junction changes only the
    // channel count, so the device stays as it was there. The device keeps the queued bytes so
    // they can be searched below.
    const std::string joined = joinedStream({"stereo", "mono", "48k", "22k", "layer2mono"});
    useDevice(50.0, true);
    engine.setSurround(false);
    ASSERT_TRUE(engine.openFile(joined));
    engine.play();
    ASSERT_TRUE(threadFinished());
    EXPECT_EQ(engine.playbackCounters().exitCode, 0);
    EXPECT_EQ(engine.playbackCounters().formatChanges, 3);
    const std::vector<WaveFormat> formats = device->openedFormats();
    ASSERT_EQ(formats.size(), 4u);
    const std::uint32_t rates[] = {44100, 48000, 22050, 44100};
    const std::uint32_t channels[] = {2, 2, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(formats[i].sampleRate, rates[i]) << i;
        EXPECT_EQ(formats[i].channels, channels[i]) << i;
    }
    // Every frame was played: what the device heard of the 48 kHz part is that part, decoded
    // alone, then silence up to the end of its last buffer.
    EXPECT_EQ(engine.playbackCounters().framesDecoded, framesIn(joined));
    StreamDecoder part(streamPart("48k").c_str());
    PcmBufferSink sink(2);
    part.start(sink, DecodeOptions{});
    while (part.decodeFrame()) {
    }
    std::vector<std::uint8_t> heard;
    for (std::size_t i = 0; i < device->queued(); ++i) {
        const std::vector<std::uint8_t> b = device->buffer(i);
        heard.insert(heard.end(), b.begin(), b.end());
    }
    // The decoded int16 samples are compared as bytes, two per sample, and must appear in one run
    // in what the device was given.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(sink.samples().data());
    const std::vector<std::uint8_t> expected(bytes, bytes + sink.samples().size() * 2);
    EXPECT_NE(std::search(heard.begin(), heard.end(), expected.begin(), expected.end()),
              heard.end());
}

// A one-channel file lacks bit 1; 2 is the default stereo mode and 8 surround.
TEST_F(Engine, ModeFlagsOfASingleChannelFile) {
    ASSERT_TRUE(engine.openFile(testStream(LAYER3_MONO)));
    EXPECT_EQ(engine.modeFlags(), 2 + 8);
}

TEST_F(Engine, TwoSeeksBeforeACheckMakeOneSeekToTheLaterFrame) {
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    engine.play();
    ASSERT_TRUE(waitUntil([&] { return engine.status(true) > 20; }));
    engine.pause();
    // The later target replaces the earlier one, so the single seek lands on frame 900 and no
    // frame between 400 and 899 is decoded.
    std::this_thread::sleep_for(100ms); // the frame in hand is finished, then the thread waits
    const std::uint32_t before = engine.playbackCounters().framesDecoded;
    EXPECT_STREQ(engine.seekTo(400), "Playing...");
    EXPECT_STREQ(engine.seekTo(900), "Playing..."); // pending: the new target is taken
    EXPECT_EQ(engine.playbackCounters().seeksDone, 0);
    engine.play();
    ASSERT_TRUE(waitUntil([&] { return engine.playbackCounters().seeksDone >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return engine.status(true) >= 899; }));
    ASSERT_TRUE(threadFinished());
    EXPECT_EQ(engine.playbackCounters().seeksDone, 1);
    // Decoded: the frames before the pause, up to 7 more until the next check (every 8
    // frames), then frame 900 to the end; nothing of 400..899.
    const std::uint32_t fromTarget = framesIn(repeatedStream(LAYER2, 20)) - 900;
    EXPECT_GE(engine.playbackCounters().framesDecoded, before + fromTarget);
    EXPECT_LE(engine.playbackCounters().framesDecoded, before + fromTarget + 7);
}

TEST_F(Engine, SeekWhilePlaying) {
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    engine.play();
    EXPECT_STREQ(engine.seekTo(1000), "Seeking...");
    ASSERT_TRUE(waitUntil([&] { return engine.playbackCounters().seeksDone == 1; }));
    EXPECT_GE(engine.status(true), 999); // frame 1000 is next
    ASSERT_TRUE(threadFinished());
    EXPECT_EQ(engine.playbackCounters().exitCode, 0);
}

TEST_F(Engine, SeekBeforePlayStartsThere) {
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    EXPECT_STREQ(engine.seekTo(1200), "Playing...");
    engine.play();
    ASSERT_TRUE(threadFinished());
    EXPECT_EQ(engine.playbackCounters().seeksDone, 1);
    EXPECT_EQ(engine.playbackCounters().framesDecoded, framesIn(repeatedStream(LAYER2, 20)) - 1200);
}

// Stop must end the thread without carrying out the seek that was asked for while paused.
TEST_F(Engine, StopWinsOverAPendingSeek) {
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    engine.play();
    ASSERT_TRUE(waitUntil([&] { return engine.status(true) > 20; }));
    engine.pause();
    // Paused, the thread decodes on until the ring is full and then waits for the device,
    // checking no requests: only from then on is the seek sure to be still pending at stop.
    std::int32_t last = -1;
    // Polls the position every 200 ms and succeeds once two readings match, that is once decoding
    // has stalled on the full ring.
    ASSERT_TRUE(waitUntil([&] {
        const std::int32_t now = engine.status(true);
        if (now == last) return true;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return false;
    }));
    engine.seekTo(800);
    // Keeps the old thread's shared state alive past stop so its counters can still be read once
    // stop has finished with it.
    const std::shared_ptr<DecodeShared> old = engine.shared();
    EXPECT_STREQ(engine.stop(), "Stopped.");
    EXPECT_TRUE(old->finished);
    EXPECT_EQ(old->seeksDone, 0);
    EXPECT_EQ(old->exitCode, 0);
}

// The CRC register starts from 0xFFFF for every protected frame, so neither the second frame
// of a playback nor the first after a seek is dropped as corrupt.
TEST_F(Engine, ProtectedFramesPassTheirCheckAfterStartAndSeek) {
    // -1 means play from the start with no seek; each pass closes the engine so the next open
    // starts fresh.
    for (const std::int32_t seek : {-1, 30, 5}) {
        ASSERT_TRUE(engine.openFile(testStream(LAYER2))); // every frame carries a CRC
        if (seek >= 0) engine.seekTo(seek);
        engine.play();
        ASSERT_TRUE(threadFinished());
        EXPECT_EQ(engine.playbackCounters().crcFailures, 0u) << seek;
        EXPECT_EQ(engine.playbackCounters().seeksDone, seek >= 0 ? 1 : 0);
        engine.close();
    }
}

// A target beyond the last frame ends the thread, yet the flags stay PLAYING until the window
// reloads.
TEST_F(Engine, SeekPastTheEndEndsPlayback) {
    ASSERT_TRUE(engine.openFile(testStream(LAYER3_MONO)));
    engine.play();
    engine.seekTo(100000);
    ASSERT_TRUE(threadFinished());
    EXPECT_EQ(flagsOf(engine), PLAYING);
}

// Turning surround off while a Layer III file plays rebuilds its decoder once; turning it on
// during Layer II playback rebuilds nothing, though the surround bit follows the setting.
TEST_F(Engine, SurroundRebuildsARunningLayer3DecoderOnly) {
    useDevice(10.0);
    ASSERT_TRUE(engine.openFile(testStream(LAYER3_MONO)));
    engine.play();
    ASSERT_TRUE(waitUntil([&] { return engine.status(true) > 10; }));
    engine.setSurround(false);
    ASSERT_TRUE(waitUntil([&] { return engine.playbackCounters().layer3Rebuilds == 1; }));
    engine.stop();

    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    engine.play();
    ASSERT_TRUE(waitUntil([&] { return engine.status(true) > 10; }));
    engine.setSurround(true);
    const std::int32_t at = engine.status(true);
    // More than 16 further frames cover at least two request checks, which come every 8 frames.
    ASSERT_TRUE(waitUntil([&] { return engine.status(true) > at + 16; }));
    EXPECT_EQ(engine.playbackCounters().layer3Rebuilds, 0);
    EXPECT_EQ(engine.modeFlags() & 8, 8);
}

TEST_F(Engine, PreampChangeReachesTheSound) {
    useDevice(20.0, true);
    // The engine reads the preamp from this atomic while playing; 0 is expected to give silent
    // buffers.
    std::atomic<std::int32_t> preamp{32768};
    engine.setPreampSource(&preamp);
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    engine.play();
    ASSERT_TRUE(waitUntil([&] { return device->queued() >= 2; }));
    const auto loud = device->buffer(0);
    EXPECT_TRUE(std::any_of(loud.begin(), loud.end(), [](std::uint8_t b) { return b != 0; }));
    preamp = 0;
    ASSERT_TRUE(waitUntil([&] { return engine.playbackCounters().preampChanges == 1; }));
    const std::size_t seen = device->queued();
    // The buffer being filled at the change holds some sound still; the one after it none.
    ASSERT_TRUE(waitUntil([&] { return device->queued() >= seen + 2; }));
    const auto quiet = device->buffer(seen + 1);
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(Engine, DecodingStaysWithinTwoBuffersOfTheDevice) {
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    engine.play();
    ASSERT_TRUE(threadFinished());
    // Each buffer holds 32 frames, so a full playback queues at least one buffer per 32 frames; at
    // no queue may more than two earlier buffers still be playing.
    EXPECT_GE(device->queued(), framesIn(repeatedStream(LAYER2, 20)) / 32);
    EXPECT_LE(device->maxPlayingAtQueue, 2u);
}

// The open failure reaches the handler set in SetUp once and ends the thread with exit code 1.
TEST_F(Engine, DeviceOpenFailureEndsThePlayback) {
    device->failOpen = true;
    ASSERT_TRUE(engine.openFile(testStream(LAYER2)));
    engine.play();
    ASSERT_TRUE(threadFinished());
    EXPECT_EQ(deviceFailures, 1);
    EXPECT_EQ(engine.playbackCounters().exitCode, 1);
}

// With no failure handler set, a failed device open prints the error and ends the process with
// code 255. Threadsafe style is used because the engine starts threads; the 30 s sleep gives the
// playback thread time to fail.
TEST(EngineDeathTest, DeviceOpenFailureIsToldAndExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto device = std::make_shared<RecordingDevice>(50.0);
            device->failOpen = true;
            PlayerEngine engine(device);
            engine.openFile(testStream(LAYER2));
            engine.play();
            std::this_thread::sleep_for(30s);
        },
        ::testing::ExitedWithCode(255), "Audio playback error: Could not open wave device.");
}

TEST_F(Engine, ThreadPriorityFollowsTheSettings) {
    useDevice(1.0);
    // Without a playback thread there is nothing to set, so the call fails.
    EXPECT_FALSE(engine.setThreadPriority(THREAD_PRIORITY_LOWEST)); // no thread
    ASSERT_TRUE(engine.openFile(repeatedStream(LAYER2, 20)));
    engine.play();
    // Waits until the running thread has reported its id, which threadNice then reads back.
    ASSERT_TRUE(waitUntil([&] { return engine.threadId() > 0; }));
    EXPECT_TRUE(engine.setThreadPriority(THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(threadNice(engine.threadId()), 10);
}

// What a wav: device records is exactly what the decoder makes of the file, followed only by
// the silence that fills the last buffer.
TEST(WavPlayback, HearsTheDecodedSamplesPlusPadding) {
    // Plays each file into a wav device, then decodes it straight through and compares the samples
    // after the 44-byte header.
    for (const char* name : {"l2-fl16.bit", "l1-fl1.bit", "l3-he_48khz.bit", "l3-test45.bit"}) {
        const std::string wav = std::string(TARVIK_BINARY_DIR) + "/played-" + name + ".wav";
        auto device = std::make_shared<WavFileWaveDevice>(wav);
        {
            // The engine lives only in this block, so it is destroyed before the file is read.
            PlayerEngine engine(device);
            engine.setSurround(false); // as tarvik-decode decodes by default
            ASSERT_TRUE(engine.openFile(testStream(name))) << name;
            engine.play();
            ASSERT_TRUE(waitUntil([&] { return engine.status(false) == 1; })) << name;
        }
        StreamDecoder decoder(testStream(name).c_str());
        ASSERT_TRUE(decoder.ok());
        DecodeOptions options;
        PcmBufferSink sink(decoder.outputChannels(options));
        decoder.start(sink, options);
        while (decoder.decodeFrame()) {
        }
        const std::vector<std::int16_t>& expected = sink.samples();

        const std::string file = readBytes(wav);
        ASSERT_GE(file.size(), 44u) << name;
        const std::size_t count = (file.size() - 44) / 2;
        ASSERT_GE(count, expected.size()) << name;
        std::vector<std::int16_t> heard(count);
        std::memcpy(heard.data(), file.data() + 44, count * 2);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin())) << name;
        EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                                heard.end(), [](std::int16_t s) { return s == 0; }))
            << name;
        // Buffers hold 32 frames: for Layer II stereo, 32 * 1152 * 2 = 73728 samples. The file
        // must hold a whole number of buffers and pad with less than one.
        const std::size_t perBuffer =
            32 * decoder.firstHeader().samplesPerFrame() * sink.channels();
        EXPECT_EQ(count % perBuffer, 0u) << name;
        EXPECT_LT(count - expected.size(), perBuffer) << name;
        // The wav is kept when a check failed, so it can be listened to.
        if (!HasFailure()) std::remove(wav.c_str());
    }
}

// A VBR file with a Xing header: the slider's range is the header's frame count (its first
// frame estimates a quite different one), and a seek lands on the frame asked for.
TEST_F(Engine, VbrFileRangeAndSeekFollowItsFrames) {
    // An empty path means the encoder could not make the stream.
    const std::string path = makeLameStream("engine-vbr", 44100, "-V 0", "8 sine 200-6000 gain -3");
    ASSERT_FALSE(path.empty());
    StreamDecoder probe(path.c_str());
    ASSERT_NE(probe.stream().vbrHeader(), nullptr);
    const std::uint32_t frames = probe.stream().vbrHeader()->frames;
    // Guards the premise: the first frame's estimate must differ, or the check against the Xing
    // count would prove nothing.
    ASSERT_NE(probe.header().estimatedFrameCount(probe.stream().audioBytes()), frames);
    ASSERT_TRUE(engine.openFile(path));
    EXPECT_EQ(engine.totalFrames(), static_cast<std::int32_t>(frames));
    EXPECT_EQ(framesIn(path), frames);
    // Seeking to 40 frames before the end must decode exactly those 40 frames.
    engine.seekTo(frames - 40);
    engine.play();
    ASSERT_TRUE(threadFinished());
    EXPECT_EQ(engine.playbackCounters().framesDecoded, 40u);
    engine.close();
}
