#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/Files.h"
#include "playback/WaveDevice.h"
#include "playback/WaveDevices.h"

using namespace tarvik;

using namespace std::chrono_literals;

TEST(WaveDeviceChoice, FormsOfTarvikAudio) {
    const struct {
        const char* choice;
        const char* name; // nullptr: refused
    } cases[] = {
        {"", "alsa:default"},
        {"alsa", "alsa:default"},
        {"alsa:hw:1,0", "alsa:hw:1,0"},
        {"wav:/tmp/out.wav", "wav:/tmp/out.wav"},
        {"null", "null"},
        {"null:4", "null:4"},
        {"null:0.5", "null:0.5"},
        {"pulse", nullptr},
        {"null:0", nullptr},
        {"null:-2", nullptr},
        {"null:fast", nullptr},
        {"null:", nullptr},
        {"wav:", nullptr},
        {"alsa:", nullptr},
        {"ALSA", nullptr},
        {"nullx", nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        auto device = createWaveDevice(c.choice, error);
        if (c.name) {
            ASSERT_TRUE(device) << c.choice << ": " << error;
            EXPECT_EQ(device->name(), c.name);
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_FALSE(device) << c.choice;
            EXPECT_NE(error.find("alsa[:DEVICE], wav:PATH or null[:SPEED]"), std::string::npos)
                << error;
            EXPECT_NE(error.find(c.choice), std::string::npos) << error;
        }
    }
}

TEST(WaveDeviceChoice, EnvironmentDefaultsToAlsa) {
    const char* old = std::getenv("TARVIK_AUDIO");
    const std::string saved = old ? old : "";
    unsetenv("TARVIK_AUDIO");
    EXPECT_EQ(waveDeviceSpecFromEnvironment(), "alsa:default");
    setenv("TARVIK_AUDIO", "null:3", 1);
    EXPECT_EQ(waveDeviceSpecFromEnvironment(), "null:3");
    if (old)
        setenv("TARVIK_AUDIO", saved.c_str(), 1);
    else
        unsetenv("TARVIK_AUDIO");
}

// One second of stereo 44.1 kHz: 20 ms on a null device at 50 times speed.
static const std::vector<std::uint8_t> oneSecond(44100 * 4, 0);

TEST(NullWaveDevice, BuffersFinishOnItsClock) {
    NullWaveDevice device(50);
    ASSERT_TRUE(device.open({44100, 2}));
    const auto first = device.queue(oneSecond.data(), oneSecond.size());
    const auto second = device.queue(oneSecond.data(), oneSecond.size());
    EXPECT_FALSE(device.isDone(first));
    EXPECT_TRUE(device.waitDone(second, 10s));
    EXPECT_TRUE(device.isDone(first));
    EXPECT_EQ(device.framesPlayed(), 2u * 44100);
}

TEST(NullWaveDevice, PauseHoldsAndResumeContinues) {
    NullWaveDevice device(50);
    ASSERT_TRUE(device.open({44100, 2}));
    device.pause();
    const auto ticket = device.queue(oneSecond.data(), oneSecond.size());
    // Ten times the buffer's length at this speed, and still not heard.
    EXPECT_FALSE(device.waitDone(ticket, 200ms));
    EXPECT_EQ(device.framesPlayed(), 0u);
    device.resume();
    EXPECT_TRUE(device.waitDone(ticket, 10s));
}

TEST(NullWaveDevice, ResetReleasesAWaiterAtOnce) {
    NullWaveDevice device(1);
    ASSERT_TRUE(device.open({44100, 2}));
    std::vector<std::uint8_t> longBuffer(44100 * 4 * 60, 0);
    const auto ticket = device.queue(longBuffer.data(), longBuffer.size());
    std::thread resetter([&] {
        std::this_thread::sleep_for(50ms);
        device.reset();
    });
    EXPECT_TRUE(device.waitDone(ticket, 30s));
    resetter.join();
    EXPECT_LT(device.framesPlayed(), 44100u * 30);
    EXPECT_EQ(device.resetCount(), 1);
}

TEST(NullWaveDevice, PauseSurvivesOpenAndCloseClearsIt) {
    NullWaveDevice device(50);
    device.pause();
    ASSERT_TRUE(device.open({44100, 2}));
    EXPECT_TRUE(device.isPaused());
    const auto ticket = device.queue(oneSecond.data(), oneSecond.size());
    EXPECT_FALSE(device.waitDone(ticket, 100ms));
    device.close();
    EXPECT_FALSE(device.isPaused());
    EXPECT_TRUE(device.isDone(ticket));
    // Buffers queued on a closed device are done at once.
    EXPECT_TRUE(device.isDone(device.queue(oneSecond.data(), oneSecond.size())));
}

static std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(WavFileWaveDevice, WritesWhatIsQueued) {
    const std::string path = std::string(TARVIK_BINARY_DIR) + "/wave-device-test.wav";
    WavFileWaveDevice device(path);
    ASSERT_TRUE(device.open({22050, 1}));
    const std::vector<std::uint8_t> a = {1, 2, 3, 4}, b = {5, 6};
    EXPECT_TRUE(device.isDone(device.queue(a.data(), a.size())));
    device.reset(); // written already: nothing to discard
    device.queue(b.data(), b.size());
    device.close();
    const auto file = readBytes<std::vector<std::uint8_t>>(path);
    ASSERT_EQ(file.size(), 50u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(le32(file, 4), 42u);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(file[22], 1);                // channels
    EXPECT_EQ(le32(file, 24), 22050u);     // rate
    EXPECT_EQ(le32(file, 28), 22050u * 2); // bytes per second
    EXPECT_EQ(file[32], 2);                // block align
    EXPECT_EQ(file[34], 16);               // bits
    EXPECT_EQ(le32(file, 40), 6u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 44, file.end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    std::remove(path.c_str());
}

TEST(WavFileWaveDevice, UnwritablePathFailsToOpen) {
    WavFileWaveDevice device("/nonexistent-folder/x.wav");
    EXPECT_FALSE(device.open({44100, 2}));
    EXPECT_FALSE(device.isOpen());
}

// ALSA's own "null" PCM swallows everything without pacing, so this only shows that the
// backend opens, feeds, pauses both ways, resets and closes without hanging.
TEST(AlsaWaveDevice, RunsAgainstAlsaNullPcm) {
    std::string why;
    if (!alsaDeviceAvailable("null", {44100, 2}, &why))
        GTEST_SKIP() << "no ALSA null PCM here: " << why;
    for (const bool byDrop : {false, true}) {
        AlsaWaveDevice device("null");
        device.setPauseByDrop(byDrop);
        ASSERT_TRUE(device.open({44100, 2}));
        std::vector<std::uint8_t> buffer(32 * 1152 * 4, 0);
        auto t1 = device.queue(buffer.data(), buffer.size());
        auto t2 = device.queue(buffer.data(), buffer.size());
        EXPECT_TRUE(device.waitDone(t2, 10s));
        EXPECT_TRUE(device.isDone(t1));
        device.pause();
        EXPECT_TRUE(device.isPaused());
        auto t3 = device.queue(buffer.data(), buffer.size());
        device.resume();
        EXPECT_TRUE(device.waitDone(t3, 10s));
        auto t4 = device.queue(buffer.data(), buffer.size());
        device.reset();
        EXPECT_TRUE(device.isDone(t4));
        device.close();
        EXPECT_FALSE(device.isOpen());
    }
}

// ALSA errors scripted over the null PCM: errors that recovery mends, however many in a row,
// and recoveries refused a few times, only cost silence; a PCM that is gone, or whose recovery
// is refused again and again (a sound server that went away), fails the device, which lets
// go of the writer, retries only after a wait, and plays again once opened anew.
TEST(AlsaWaveDevice, OnlyErrorsThatRecoveryCannotMendEndThePlayback) {
    std::string why;
    if (!alsaDeviceAvailable("null", {44100, 2}, &why))
        GTEST_SKIP() << "no ALSA null PCM here: " << why;
    constexpr int ALWAYS = 1 << 30;
    struct Case {
        const char* name;
        long availError;       // what "avail" reports instead of the room in the ring
        int availErrors;       // for this many calls
        int refusedRecoveries; // "recover" says -EIO this many times
        bool fails;
        int recoveries; // when it does not fail
    };
    const Case cases[] = {
        {"sixty underruns in a row", -EPIPE, 60, 0, false, 60},
        {"a slow server: recovery refused three times", -EPIPE, 5, 3, false, 2},
        {"passing errors ALSA cannot mend itself", -EIO, 3, 0, false, 0},
        {"a server that is gone", -EPIPE, ALWAYS, ALWAYS, true, 0},
        {"an unplugged device", -ENODEV, ALWAYS, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlsaWaveDevice device("null");
        int availCalls = 0, recoverCalls = 0;
        device.setResultScript([&](const std::string& call, long result) {
            if (call == "avail" && availCalls++ < c.availErrors) return c.availError;
            if (call == "recover" && recoverCalls++ < c.refusedRecoveries) return long{-EIO};
            return result;
        });
        ASSERT_TRUE(device.open({44100, 2}));
        std::vector<std::uint8_t> buffer(32 * 1152 * 4, 0);
        device.queue(buffer.data(), buffer.size());
        const auto last = device.queue(buffer.data(), buffer.size());
        EXPECT_TRUE(device.waitDone(last, 20s)) << "the writer was not let go";
        device.close();
        if (!c.fails) {
            EXPECT_EQ(device.failure(), "");
            EXPECT_EQ(device.recoveries(), c.recoveries);
            continue;
        }
        EXPECT_NE(device.failure().find("ALSA device \"null\""), std::string::npos);
        // Every retry waited: a busy loop would have asked ALSA thousands of times.
        EXPECT_LT(availCalls, 200);

        device.setResultScript(nullptr);
        ASSERT_TRUE(device.open({44100, 2}));
        EXPECT_EQ(device.failure(), "");
        EXPECT_TRUE(device.waitDone(device.queue(buffer.data(), buffer.size()), 10s));
        EXPECT_EQ(device.failure(), "");
        device.close();
    }
}

TEST(AlsaWaveDevice, UnknownDeviceFailsToOpen) {
    AlsaWaveDevice device("no-such-tarvik-pcm");
    EXPECT_FALSE(device.open({44100, 2}));
    std::string why;
    EXPECT_FALSE(alsaDeviceAvailable("no-such-tarvik-pcm", {44100, 2}, &why));
    EXPECT_NE(why.find("no-such-tarvik-pcm"), std::string::npos);
}
