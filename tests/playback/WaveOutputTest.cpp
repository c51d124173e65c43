/*
 * Drives a WaveOutput against a ScriptedDevice to check how decoded samples become device buffers.
 * feedFrames pushes samples in the block order the synthesis filters use; the tests then read the
 * queued byte buffers back and compare each 16-bit sample with the marker that put it there. A
 * buffer holds 32 frames of the frame size given at construction, playback starts only once two
 * buffers are full, and the destructor queues any part-filled buffer padded with zeros. Tests that
 * let the output be destroyed after queueing either set autoComplete or reset the device, so the
 * destructor's drain can end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ScriptedDevice.h"
#include "playback/WaveOutput.h"

using namespace tarvik;

namespace {

using namespace std::chrono_literals;

// Feeds `frames` frames of `samplesPerFrame` samples per channel; channel c of sample i of
// frame f carries a value that identifies it, so order and placement can be checked.
std::int16_t marker(int channel, std::uint32_t index) {
    // Values run from 1 to 30000 and are never 0, so zero padding can't be mistaken for a sample.
    // The two channels of one index differ by one: index 5 gives 11 on channel 0 and 12 on channel
    // 1. The pattern repeats every 15000 samples per channel.
    return static_cast<std::int16_t>((index * 2 + channel) % 30000 + 1);
}

// next is the running per-channel sample index and is shared across calls, so a later feed
// continues the marker sequence. samplesPerFrame is taken in whole blocks of 32, so it has to be a
// multiple of 32, as 384 and 1152 are. Each frame ends with writeFrame, after which the tests look
// for buffers handed to the device.
void feedFrames(WaveOutput& out, std::uint32_t channels, std::uint32_t samplesPerFrame,
                std::uint32_t frames, std::uint32_t& next) {
    for (std::uint32_t f = 0; f < frames; ++f) {
        // The synthesis filters deliver 32 samples of one channel, then 32 of the other.
        for (std::uint32_t s = 0; s < samplesPerFrame; s += 32) {
            for (std::uint32_t c = 0; c < channels; ++c)
                for (std::uint32_t i = 0; i < 32; ++i)
                    out.putSample(static_cast<int>(c), marker(static_cast<int>(c), next + s + i));
        }
        next += samplesPerFrame;
        out.writeFrame();
    }
}

std::int16_t sampleAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    // Sample position index covers bytes 2*index (low) and 2*index+1 (high). In interleaved
    // stereo, channel c of per-channel index i sits at position 2*i+c.
    return static_cast<std::int16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

// from is a byte offset, not a sample index: n stereo samples per channel end at byte 4*n, and n
// mono samples end at byte 2*n.
bool allZero(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

} // namespace

// Expected size = 32 frames × samples per frame × channels × 2 bytes. For example, 32 × 1152 × 2 ×
// 2 = 147456, and 384 samples in stereo give 49152.
TEST(WaveOutput, BufferHoldsExactly32FramesOfTheFirstFrame) {
    const struct {
        std::uint32_t channels, samplesPerFrame, bytes;
    } cases[] = {{2, 1152, 147456}, {2, 384, 49152}, {2, 576, 73728}, {1, 1152, 73728}};
    for (const auto& c : cases) {
        ScriptedDevice device;
        WaveOutput out(device, c.channels, 44100, c.samplesPerFrame);
        EXPECT_EQ(out.bufferBytes(), c.bytes);
        EXPECT_EQ(device.format.channels, c.channels);
        EXPECT_EQ(device.format.sampleRate, 44100u);
    }
}

TEST(WaveOutput, FailedOpenIsReported) {
    ScriptedDevice device;
    device.failOpen = true;
    WaveOutput out(device, 2, 48000, 1152);
    EXPECT_FALSE(out.isOpen());
}

// Five 384-sample frames (1920 samples per channel, 7680 bytes) are far short of one 49152-byte
// buffer, so nothing is queued while the output lives. The destructor queues that one buffer, zero
// from byte 7680 on, and closes the device once.
TEST(WaveOutput, ShortStreamIsPaddedAndPlayedOnDestruction) {
    ScriptedDevice device;
    device.autoComplete = true;
    std::uint32_t next = 0;
    {
        WaveOutput out(device, 2, 44100, 384);
        feedFrames(out, 2, 384, 5, next);
        EXPECT_EQ(device.queuedCount(), 0u);
    }
    ASSERT_EQ(device.queued.size(), 1u);
    const auto& bytes = device.queued[0].bytes;
    ASSERT_EQ(bytes.size(), 49152u);
    // Interleaved, channel 0 first, each channel in order.
    for (std::uint32_t i = 0; i < next; ++i) {
        ASSERT_EQ(sampleAt(bytes, 2 * i), marker(0, i)) << i;
        ASSERT_EQ(sampleAt(bytes, 2 * i + 1), marker(1, i)) << i;
    }
    EXPECT_TRUE(allZero(bytes, next * 4));
    EXPECT_EQ(device.closes, 1);
}

// Forty 1152-sample mono frames: the first 32 fill buffer one, which stays primed but unqueued
// because playback waits for a second buffer. The last 8 land in buffer two, and the destructor
// pads it and queues both.
TEST(WaveOutput, FirstFullBufferThenPaddedPartOnDestruction) {
    ScriptedDevice device;
    device.autoComplete = true;
    std::uint32_t next = 0;
    {
        WaveOutput out(device, 1, 32000, 1152);
        feedFrames(out, 1, 1152, 40, next);
        EXPECT_EQ(device.queuedCount(), 0u); // one full buffer waits for the second
        EXPECT_EQ(out.primedCount(), 1u);
    }
    ASSERT_EQ(device.queued.size(), 2u);
    const std::size_t perBuffer = 32 * 1152;
    EXPECT_EQ(device.queued[0].bytes.size(), perBuffer * 2);
    EXPECT_EQ(device.queued[1].bytes.size(), perBuffer * 2);
    EXPECT_EQ(sampleAt(device.queued[0].bytes, 0), marker(0, 0));
    // Buffer two starts with per-channel sample 36864, the first sample of frame 33.
    EXPECT_EQ(sampleAt(device.queued[1].bytes, 0), marker(0, perBuffer));
    // Position 9215 (8 × 1152 − 1) of buffer two holds the last sample fed, index 46079, and every
    // byte from 18432 on is padding.
    EXPECT_EQ(sampleAt(device.queued[1].bytes, 8 * 1152 - 1), marker(0, 40 * 1152 - 1));
    EXPECT_TRUE(allZero(device.queued[1].bytes, 8 * 1152 * 2));
}

TEST(WaveOutput, PlaybackStartsWithTwoBuffersAndStaysTwoAhead) {
    ScriptedDevice device;
    WaveOutput out(device, 2, 44100, 384);
    std::uint32_t next = 0;
    // Stereo 384-sample frames make 32-frame buffers. After 63 frames the second buffer is one
    // frame short; the 64th completes it and both are queued at once.
    feedFrames(out, 2, 384, 63, next);
    EXPECT_EQ(device.queuedCount(), 0u);
    feedFrames(out, 2, 384, 1, next);
    ASSERT_EQ(device.queuedCount(), 2u);
    EXPECT_EQ(sampleAt(device.queued[0].bytes, 0), marker(0, 0));
    EXPECT_EQ(sampleAt(device.queued[1].bytes, 0), marker(0, 32 * 384));
    EXPECT_EQ(out.primedCount(), 2u);

    // The third buffer is queued, then the writer waits for the first to finish playing.
    std::atomic<bool> returned{false};
    // The writer needs its own thread because its feeding must block. It counts with a copy of
    // next, so the main thread never shares the counter with it.
    auto writer = std::async(std::launch::async, [&] {
        std::uint32_t n = next;
        feedFrames(out, 2, 384, 32, n);
        returned = true;
    });
    // waitForWaiter returns once the writer is waiting on the device. The extra sleep gives a
    // wrongly released writer time to set returned before the check.
    ASSERT_TRUE(device.waitForWaiter(5s));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned);
    EXPECT_EQ(device.queuedCount(), 3u);
    // Finishing one buffer lets the blocked writer go on and finish its 32 frames.
    device.completeOne();
    writer.get();
    EXPECT_TRUE(returned);
    // maxPlayingAtQueue is the most buffers still playing at any queue call; the output must never
    // have more than two ahead.
    EXPECT_LE(device.maxPlayingAtQueue, 2u);
    device.reset(); // lets the destructor's drain end
}

TEST(WaveOutput, ResetZeroesTheRingAndNeedsTwoNewBuffers) {
    ScriptedDevice device;
    device.autoComplete = true;
    WaveOutput out(device, 2, 44100, 384);
    std::uint32_t next = 0;
    // Seventy frames queue two buffers and leave 6 frames in the fill buffer; reset has to discard
    // those 6 along with the primed count.
    feedFrames(out, 2, 384, 70, next);
    ASSERT_EQ(device.queuedCount(), 2u);
    out.reset();
    EXPECT_EQ(device.resets, 1);
    EXPECT_EQ(out.primedCount(), 0u);
    EXPECT_EQ(out.framesInFillBuffer(), 0u);
    // After the reset, playback again waits for two full buffers: 63 frames queue nothing new, and
    // the 64th queues two more.
    feedFrames(out, 2, 384, 63, next);
    EXPECT_EQ(device.queuedCount(), 2u);
    feedFrames(out, 2, 384, 1, next);
    ASSERT_EQ(device.queuedCount(), 4u);
    // Nothing of before the reset leaks into the new buffers.
    EXPECT_EQ(sampleAt(device.queued[2].bytes, 0), marker(0, 70 * 384));
}

TEST(WaveOutput, ResetBeforeDestructionLeavesNothingToPlay) {
    ScriptedDevice device;
    std::uint32_t next = 0;
    {
        // The 10 frames sit in the fill buffer when reset runs, so the destructor finds nothing to
        // pad or queue. No autoComplete is set because nothing should reach the device.
        WaveOutput out(device, 2, 44100, 1152);
        feedFrames(out, 2, 1152, 10, next);
        out.reset();
    }
    EXPECT_EQ(device.queued.size(), 0u);
}

TEST(WaveOutput, MonoUsesOnlyChannelZeroPositions) {
    ScriptedDevice device;
    device.autoComplete = true;
    std::uint32_t next = 0;
    {
        WaveOutput out(device, 1, 44100, 384);
        feedFrames(out, 1, 384, 2, next);
    }
    ASSERT_EQ(device.queued.size(), 1u);
    // Mono samples are packed one after another, so per-channel index i is sample position i, and
    // padding starts at byte 2 × 768 = 1536.
    for (std::uint32_t i = 0; i < next; ++i)
        ASSERT_EQ(sampleAt(device.queued[0].bytes, i), marker(0, i)) << i;
    EXPECT_TRUE(allZero(device.queued[0].bytes, next * 2));
}

// A stream that starts with Layer I (384 samples) and goes on with 1152-sample frames fills
// its buffers early; no sample may be lost or written outside a buffer.
TEST(WaveOutput, LayerChangeToLongerFramesLosesNothing) {
    ScriptedDevice device;
    device.autoComplete = true;
    std::uint32_t next = 0;
    {
        WaveOutput out(device, 2, 44100, 384);
        // The buffers are sized for 384-sample frames (12288 samples per channel). After these
        // 3840 samples, 8448 remain in the first buffer, which is 7⅓ long frames, so a long frame
        // has to cross a buffer boundary.
        feedFrames(out, 2, 384, 10, next);
        feedFrames(out, 2, 1152, 50, next);
    }
    // All queued buffers are joined in queue order. Only the last may hold padding, so after the 2
    // × next interleaved samples nothing but zeros may follow.
    std::vector<std::int16_t> heard;
    for (const auto& q : device.queued)
        for (std::size_t i = 0; i < q.bytes.size() / 2; ++i)
            heard.push_back(sampleAt(q.bytes, i));
    ASSERT_GE(heard.size(), 2u * next);
    for (std::uint32_t i = 0; i < next; ++i) {
        ASSERT_EQ(heard[2 * i], marker(0, i)) << i;
        ASSERT_EQ(heard[2 * i + 1], marker(1, i)) << i;
    }
    for (std::size_t i = 2u * next; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], 0) << i;
}
