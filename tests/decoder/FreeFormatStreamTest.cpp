#include "PcmCompare.h"
#include "TestFiles.h"

#include "decoder/StreamDecoder.h"
#include "decoder/stream/FrameHeader.h"
#include "decoder/stream/MpegStream.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace tarvik;

namespace {

// The same frames with bit-rate index 0 in every header: a free-format stream whose frames
// keep the lengths (and padding) of the tabled stream, so it must decode, seek and count
// exactly like it.
Bytes freeFormatCopy(Bytes bytes) {
    std::uint32_t pos = 0;
    FrameHeader h;
    while (pos + 4 <= bytes.size()) {
        const std::uint32_t word = (std::uint32_t(bytes[pos]) << 24) |
                                   (std::uint32_t(bytes[pos + 1]) << 16) |
                                   (std::uint32_t(bytes[pos + 2]) << 8) | bytes[pos + 3];
        if (!h.decode(word)) break;
        bytes[pos + 2] &= 0x0F;
        pos += h.bodyLength + 4;
    }
    return bytes;
}

bool haveTool(const char* name) {
    return run(std::string("command -v ") + name + " >/dev/null 2>&1");
}

// Decodes `frames` frames from frame n on.
std::vector<std::int16_t> decodeFrom(StreamDecoder& dec, std::int32_t n, int frames) {
    PcmBufferSink sink(dec.outputChannels({}));
    dec.start(sink, {});
    EXPECT_TRUE(dec.seekToFrame(n)) << n;
    for (int i = 0; i < frames && dec.decodeFrame(); ++i) {
    }
    return sink.samples();
}

struct FreeCase {
    const char* name;
    const char* tool; // needed to make the stream, or nullptr
    std::function<std::string()> make;
};

class FreeFormatStream : public ::testing::TestWithParam<FreeCase> {};

TEST_P(FreeFormatStream, DecodesSeeksAndCountsLikeTheTabledStream) {
    const FreeCase& c = GetParam();
    if (c.tool && (!haveTool(c.tool) || !haveTool("sox")))
        GTEST_SKIP() << c.tool << " or sox missing";
    const std::string tabled = c.make();
    const std::string free = scratchPath(std::string("free-") + c.name + ".bin");
    const Bytes original = readBytes<Bytes>(tabled);
    ASSERT_GT(original.size(), 10000u);
    const Bytes copy = freeFormatCopy(original);
    ASSERT_NE(copy, original);
    writeBytes(free, copy);

    const DecodedFile a = decodeFile(tabled);
    const DecodedFile b = decodeFile(free);
    ASSERT_TRUE(a.opened && b.opened);
    EXPECT_EQ(b.frames, a.frames);
    EXPECT_EQ(b.crcFailures, 0u);
    EXPECT_TRUE(b.pcm == a.pcm) << "free-format output differs";

    // Seeking forward, back and forward again lands on the same frames.
    StreamDecoder da(tabled.c_str()), db(free.c_str());
    ASSERT_TRUE(da.ok() && db.ok());
    EXPECT_TRUE(db.header().isFreeFormat());
    const auto frames = static_cast<std::int32_t>(a.frames);
    for (std::int32_t n : {frames * 2 / 3, 7, 0, frames - 2, frames / 3})
        EXPECT_TRUE(decodeFrom(db, n, 3) == decodeFrom(da, n, 3)) << "after a seek to " << n;

    // The same frame count estimate, and a derived rate that rounds to the tabled one.
    EXPECT_EQ(db.header().estimatedFrameCount(db.stream().audioBytes()),
              da.header().estimatedFrameCount(da.stream().audioBytes()));
    EXPECT_EQ((db.header().bitRate() + 500) / 1000, da.header().bitRate() / 1000);
}

// A copy of the header inside the first frame's data, half a frame in: the next frame
// after it is a real one, but the one after that is not, so the length is the real one.
TEST(FreeFormat, ChanceHeaderInsideTheFirstFrame) {
    const unsigned char header[4] = {0xFF, 0xFB, 0x00, 0x44}; // MPEG-1 Layer III, 44.1 kHz
    Bytes bytes(600 * 40, 0);
    for (std::size_t at = 0; at < bytes.size(); at += 600)
        std::copy(header, header + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(header, header + 4, bytes.begin() + 300);
    MpegStream s(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    FrameHeader h;
    Crc16* crc = nullptr;
    int frames = 0;
    while (s.readFrame(h, crc) == FrameResult::Ok) {
        EXPECT_EQ(h.bodyLength + 4, 600u);
        EXPECT_EQ(s.framePosition(), 600u * static_cast<std::uint32_t>(frames));
        ++frames;
    }
    EXPECT_EQ(frames, 40);
}

std::string lameStream(const std::string& name, int rate, const std::string& options) {
    const std::string wav = scratchPath(name + ".wav"), mp3 = scratchPath(name + ".mp3");
    run("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 '" + wav +
        "' synth 4 sine 300-3000 pinknoise gain -8 2>/dev/null");
    run("lame --quiet " + options + " '" + wav + "' '" + mp3 + "'");
    return mp3;
}

// Layer I at 44.1 kHz pads by a 4-byte slot; Layer II at 48 kHz keeps the allocation table of
// the tabled rate; Layer III at 44.1 kHz mixes padded frames; LSF Layer III at 22.05 kHz.
// The derived rates equal the tabled ones to the nearest kbit/s, which the texts show.
INSTANTIATE_TEST_SUITE_P(
    Streams, FreeFormatStream,
    ::testing::Values(
        FreeCase{"layer1", nullptr, [] { return testDataPath("l1-fl8.bit"); }},
        FreeCase{"layer2", "twolame", [] { return makeLayerIIStream("free-l2", 48000, 192); }},
        FreeCase{"layer2_mono", "twolame",
                 [] { return makeLayerIIStream("free-l2m", 48000, 96, "", 3.0, "-m m"); }},
        FreeCase{"layer3", "lame", [] { return lameStream("free-l3", 44100, "-b 128"); }},
        FreeCase{"lsf", "lame", [] { return lameStream("free-lsf", 22050, "-b 64"); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
