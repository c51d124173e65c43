/*
 * Runs runTerminalPlayer end to end and checks its exit status and printed text. Each test fills
 * PlayOptions with a device string, an input descriptor and two temporary files for standard
 * output and errors, runs the player on a test stream, then reads the files back. When input is
 * not a terminal, it comes from a pipe. In the key test, the player runs on another thread while
 * key sequences are written into a pseudo-terminal. Status 0 means a finished or quit playback, 1
 * a file or device that failed, and 2 an unusable device string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <future>
#include <unistd.h>

#include "cli/TerminalPlayer.h"
#include "playback/EngineFixtures.h"

using namespace tarvik;

using namespace std::chrono_literals;

namespace {

// Returns everything written to `file` so far. The flush pushes text still buffered in the FILE
// into the file before the rewind; without it, the read could miss the last lines.
std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    return text;
}

// Both files are anonymous temporary files, which the standard library deletes when they are
// closed.
struct Captured {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ~Captured() {
        std::fclose(out);
        std::fclose(err);
    }
};

// Standard input that is not a terminal.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
};

// Playing through `device` without a terminal, what is printed captured.
PlayOptions withoutTerminal(const std::string& device, const Captured& io, const Pipe& input) {
    PlayOptions options;
    options.device = device;
    // Only the read end goes to the player; the write end stays open for the test's lifetime and
    // nothing is written to it.
    options.inputFd = input.fds[0];
    options.out = io.out;
    options.err = io.err;
    return options;
}

} // namespace

TEST(TerminalPlayer, PlaysToTheEndWithoutATerminal) {
    Captured io;
    Pipe input;
    const PlayOptions options = withoutTerminal("null:50", io, input);
    EXPECT_EQ(runTerminalPlayer(testStream("l2-fl16.bit"), options), 0);
    EXPECT_EQ(contents(io.out), "Playing...\nDone.\n");
    EXPECT_EQ(contents(io.err), "");
}

TEST(TerminalPlayer, RefusesWhatItCannotPlay) {
    Captured io;
    PlayOptions options;
    options.out = io.out;
    options.err = io.err;
    options.device = "pulse";
    // "pulse" matches none of the accepted device forms, so the player stops before playing with
    // status 2 and prints the forms it accepts.
    EXPECT_EQ(runTerminalPlayer(testStream("l2-fl16.bit"), options), 2);
    EXPECT_NE(contents(io.err).find("alsa[:DEVICE], wav:PATH or null[:SPEED]"), std::string::npos);

    Captured io2;
    options.out = io2.out;
    options.err = io2.err;
    options.device = "null:50";
    // The device is valid here, so status 1 comes from the file that cannot be opened.
    EXPECT_EQ(runTerminalPlayer("/nonexistent/x.mp3", options), 1);
    EXPECT_NE(contents(io2.err).find("/nonexistent/x.mp3: cannot open the file"),
              std::string::npos);
}

TEST(TerminalPlayer, WithoutASoundDeviceItPlaysIntoAFile) {
    Captured io;
    Pipe input;
    PlayOptions options = withoutTerminal("alsa:no-such-tarvik-pcm", io, input);
    options.fallbackWav = std::string(TARVIK_BINARY_DIR) + "/terminal-player-fallback.wav";
    EXPECT_EQ(runTerminalPlayer(testStream("l2-fl16.bit"), options), 0);
    const std::string err = contents(io.err);
    EXPECT_NE(err.find("no sound device"), std::string::npos) << err;
    EXPECT_NE(err.find("playing into wav:" + options.fallbackWav), std::string::npos) << err;
    // A 44-byte WAV header plus at least 63 frames of 1152 stereo 16-bit samples (4 bytes each):
    // 44 + 63 × 1152 × 4 = 290348 bytes.
    EXPECT_GT(readBytes(options.fallbackWav).size(), 44u + 63 * 1152 * 4);
    std::remove(options.fallbackWav.c_str());
}

// A sound device that fails in play (here a WAV file on /dev/full) used to end in "Done." and
// status 0.
TEST(TerminalPlayer, ADeviceThatFailsInPlayEndsWithAnError) {
    Captured io;
    Pipe input;
    const PlayOptions options = withoutTerminal("wav:/dev/full", io, input);
    EXPECT_EQ(runTerminalPlayer(testStream("l2-fl16.bit"), options), 1);
    // Writing to /dev/full fails with "No space left on device", so "Done." never follows
    // "Playing...".
    EXPECT_EQ(contents(io.out), "Playing...\n");
    EXPECT_EQ(contents(io.err),
              "tarvik-decode: playback stopped: /dev/full: No space left on device\n");
}

TEST(TerminalPlayer, KeysOnATerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // O_NOCTTY on both ends keeps the pseudo-terminal from becoming the test process's controlling
    // terminal.
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);

    Captured io;
    PlayOptions options;
    options.device = "null:2";
    options.inputFd = terminal;
    options.out = io.out;
    options.err = io.err;
    // The test relies on the stream repeated 20 times, played at device speed 2, still playing
    // when the last key arrives about 2.4 s after start.
    const std::string stream = repeatedStream("l2-fl16.bit", 20);
    auto player =
        std::async(std::launch::async, [&] { return runTerminalPlayer(stream, options); });
    // Keys in order: space twice (pause, resume), right arrow, left arrow, the unbound "x" (which
    // prints nothing), then "q". The 400 ms pause lets each key be read on its own.
    for (const char* key : {" ", " ", "\x1b[C", "\x1b[D", "x", "q"}) {
        std::this_thread::sleep_for(400ms);
        ASSERT_EQ(write(master, key, std::strlen(key)), static_cast<ssize_t>(std::strlen(key)));
    }
    // A bounded wait turns a player that never returns into a failure rather than a stuck test.
    ASSERT_EQ(player.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(player.get(), 0);
    // The second seek finds the first still pending (served at the thread's next check) or
    // already done; both answers are right.
    const std::string out = contents(io.out);
    const std::string head = "space: pause/resume   left/right: seek 10 s   q: stop and quit\n"
                             "Playing...\nPaused...\nResuming...\nSeeking...\n";
    EXPECT_TRUE(out == head + "Seeking...\nStopped.\n" || out == head + "Playing...\nStopped.\n")
        << out;
    close(terminal);
    close(master);
}
