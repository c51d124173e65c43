#include "PcmCompare.h"
#include "TestFiles.h"

#include "decoder/stream/FrameHeader.h"
#include "decoder/stream/MpegStream.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace tarvik;

namespace {

struct FrameMap {
    std::vector<std::uint32_t> offset;
    std::vector<std::uint32_t> padding;
    std::vector<std::int32_t> bitRate;
};

FrameMap mapFrames(const std::string& path) {
    FrameMap m;
    MpegStream s(path.c_str());
    FrameHeader h;
    Crc16* crc;
    while (s.readFrame(h, crc) == FrameResult::Ok) {
        m.offset.push_back(s.framePosition());
        m.padding.push_back(h.padding);
        m.bitRate.push_back(h.bitRateIndex);
    }
    return m;
}

// 44.1 kHz at 128 kbit/s mixes padded and unpadded frames, so only an index of frame positions
// can find frame n: a constant frame length drifts by a byte every few frames.
TEST(Seeking, FrameExactAt44kWithMixedPadding) {
    const std::string wav = scratchPath("seek44.wav");
    const std::string path = scratchPath("seek44.mp3");
    ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 6 sine 440 sine 660 gain -3"));
    ASSERT_TRUE(run("lame --quiet -b 128 '" + wav + "' '" + path + "'"));
    const FrameMap map = mapFrames(path);
    ASSERT_GT(map.offset.size(), 200u);
    std::uint32_t paddedCount = 0;
    for (std::uint32_t p : map.padding)
        paddedCount += p;
    ASSERT_GT(paddedCount, 10u);
    ASSERT_LT(paddedCount, map.offset.size() - 5);

    MpegStream s(path.c_str());
    FrameHeader h;
    Crc16* crc;
    ASSERT_EQ(s.readFrame(h, crc), FrameResult::Ok);
    // Forward: every frame not yet read is read on the way.
    ASSERT_TRUE(s.seekToFrame(180, h));
    EXPECT_EQ(s.frameIndex(), 180);
    EXPECT_EQ(s.maxFrameIndex(), 180);
    EXPECT_EQ(s.framePosition(), map.offset[180]);
    // Back: straight onto the header of the frame asked for.
    for (std::int32_t n : {3, 0, 97, 179, 180, 41}) {
        ASSERT_TRUE(s.seekToFrame(n, h)) << n;
        EXPECT_EQ(s.frameIndex(), n);
        EXPECT_EQ(s.framePosition(), map.offset[n]) << n;
        EXPECT_EQ(s.maxFrameIndex(), 180);
    }
    // And on from there, frame by frame.
    for (std::int32_t n = 42; n < 60; ++n) {
        ASSERT_EQ(s.readFrame(h, crc), FrameResult::Ok);
        EXPECT_EQ(s.framePosition(), map.offset[n]);
    }
    EXPECT_FALSE(s.seekToFrame(static_cast<std::int32_t>(map.offset.size()) + 5, h));
}

// At 48 kHz the seek multiplies the current frame length; after a change of bit rate that
// lands inside a frame and the sync search has to find the next real one.
TEST(Seeking, RecoversAt48kAfterABitRateChange) {
    const std::string a = makeLayerIIStream("rate48a", 48000, 128, "", 2.0);
    const std::string b = makeLayerIIStream("rate48b", 48000, 256, "", 2.0);
    std::vector<unsigned char> bytes = readBytes<Bytes>(a);
    const std::vector<unsigned char> tail = readBytes<Bytes>(b);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const std::string path = scratchPath("rate48.mp2");
    writeBytes(path, bytes);
    const FrameMap map = mapFrames(path);
    ASSERT_GT(map.offset.size(), 100u);
    ASSERT_NE(map.bitRate.front(), map.bitRate.back());

    StreamDecoder dec(path.c_str());
    ASSERT_TRUE(dec.ok());
    PcmBufferSink sink(2);
    dec.start(sink, {});
    const std::int32_t target = static_cast<std::int32_t>(map.offset.size()) - 30;
    ASSERT_TRUE(dec.seekToFrame(target));
    // Wherever the arithmetic landed, the frame read next is a real frame of the second part.
    ASSERT_TRUE(dec.decodeFrame());
    const std::uint32_t pos = dec.stream().framePosition();
    EXPECT_NE(std::find(map.offset.begin(), map.offset.end(), pos), map.offset.end());
    EXPECT_GT(pos, map.offset[83]);
    EXPECT_EQ(dec.header().bitRateIndex, map.bitRate.back());
    std::uint32_t frames = 1;
    while (dec.decodeFrame())
        ++frames;
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, 84u);
    EXPECT_EQ(sink.samples().size(), frames * 1152u * 2);
}

} // namespace
