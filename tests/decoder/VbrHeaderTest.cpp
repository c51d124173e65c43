#include "PcmCompare.h"
#include "TestFiles.h"

#include "decoder/stream/MpegStream.h"

#include <gtest/gtest.h>

using namespace tarvik;

// Files whose first frame is a Xing, Info or VBRI header frame: that frame is neither played nor
// counted, the header's frame count is the length, and seeking finds frames by reading their
// lengths, exactly. mpg123 --no-gapless is the reference for what is played (it skips Xing/Info
// frames and keeps the encoder delay and padding, as we do).

namespace {

// Header positions of every frame the stream yields, in order.
std::vector<std::uint32_t> framePositions(const std::string& path) {
    std::vector<std::uint32_t> positions;
    MpegStream s(path.c_str());
    FrameHeader h;
    Crc16* crc;
    while (s.readFrame(h, crc) == FrameResult::Ok)
        positions.push_back(s.framePosition());
    return positions;
}

void putBigEndian(Bytes& b, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[at + i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

// A VBRI header frame written from its published layout, in front of a 44.1 kHz Layer III
// stream without a header of its own: version, delay, quality, bytes, frames, then a table of
// per-entry byte counts (entry count, scale, entry size, frames per entry).
std::string withVbriHeader(const std::string& plain, const std::string& name) {
    const Bytes stream = readBytes<Bytes>(plain);
    const std::vector<std::uint32_t> pos = framePositions(plain);
    constexpr std::uint32_t FRAME = 417; // 128 kbit/s, unpadded
    constexpr std::uint32_t PER_ENTRY = 25;
    const std::uint32_t frames = static_cast<std::uint32_t>(pos.size());
    const std::uint32_t entries = (frames + PER_ENTRY - 1) / PER_ENTRY;
    Bytes b(FRAME, 0);
    putBigEndian(b, 0, 0xFFFB9064, 4);
    std::size_t at = 36;
    for (char c : std::string("VBRI"))
        b[at++] = static_cast<unsigned char>(c);
    putBigEndian(b, 40, 1, 2);
    putBigEndian(b, 42, 1105, 2);
    putBigEndian(b, 44, 75, 2);
    putBigEndian(b, 46, static_cast<std::uint32_t>(stream.size()) + FRAME, 4);
    putBigEndian(b, 50, frames, 4);
    putBigEndian(b, 54, entries, 2);
    putBigEndian(b, 56, 1, 2);
    putBigEndian(b, 58, 2, 2);
    putBigEndian(b, 60, PER_ENTRY, 2);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::uint32_t from = pos[e * PER_ENTRY];
        const std::uint32_t to =
            (e + 1) * PER_ENTRY < frames ? pos[(e + 1) * PER_ENTRY] : std::uint32_t(stream.size());
        putBigEndian(b, 62 + 2 * e, to - from, 2);
    }
    b.insert(b.end(), stream.begin(), stream.end());
    const std::string path = scratchPath(name + ".mp3");
    writeBytes(path, b);
    return path;
}

struct VbrCase {
    const char* name;
    int rate;
    const char* lame;   // options; empty: the VBRI file below
    const char* header; // name of the header the length comes from
    bool lameExtension;
};

class VbrFiles : public ::testing::TestWithParam<VbrCase> {};

TEST_P(VbrFiles, HeaderFrameIsSkippedCountedLengthAndExactSeeks) {
    const VbrCase& c = GetParam();
    const std::string name = std::string("vbr-") + c.name;
    // mpg123 does not read VBRI headers (it would play the frame), so its reference is then the
    // stream without the header frame.
    const std::string reference = makeLameStream(name, c.rate, *c.lame ? c.lame : "-t -V 2",
                                                 "12 sine 300-3000 sine 440 tremolo 3 80 gain -3");
    ASSERT_FALSE(reference.empty());
    const std::string path = *c.lame ? reference : withVbriHeader(reference, name + "-vbri");
    const std::string refPcm = scratchPath(name + ".pcm");
    ASSERT_TRUE(run("mpg123 -q --no-gapless -s '" + reference + "' > '" + refPcm + "'"));
    const std::vector<std::int16_t> expected = readPcmFile(refPcm);

    StreamDecoder dec(path.c_str());
    ASSERT_TRUE(dec.ok());
    const VbrHeader* vbr = dec.stream().vbrHeader();
    ASSERT_NE(vbr, nullptr);
    EXPECT_STREQ(vbr->name(), c.header);
    EXPECT_EQ(vbr->hasEncoderInfo, c.lameExtension);
    if (c.lameExtension) {
        EXPECT_EQ(std::string(vbr->encoder).substr(0, 4), "LAME");
        EXPECT_EQ(vbr->encoderDelay, 576u); // LAME's own delay, 528 + 48
    }
    ASSERT_TRUE(dec.stream().frameCountFromHeader());

    // Played: exactly mpg123's samples, and the count is the header's.
    const DecodedFile all = decodeFile(path);
    const std::uint32_t spf = dec.header().samplesPerFrame();
    EXPECT_EQ(all.frames, dec.stream().frameCount());
    ASSERT_EQ(all.pcm.size(), expected.size());
    const PcmComparison cmp = comparePcm(expected, all.pcm);
    EXPECT_LE(cmp.maxDiff, 1) << c.name;
    EXPECT_GE(cmp.psnr, 92.0) << c.name;
    EXPECT_EQ(std::uint64_t(dec.stream().frameCount()) * spf * 2, expected.size());

    // Seeks: forward past what was read, back, and on again, always onto the frame asked for.
    const std::vector<std::uint32_t> positions = framePositions(path);
    ASSERT_EQ(positions.size(), all.frames);
    const std::int32_t last = static_cast<std::int32_t>(positions.size()) - 1;
    PcmBufferSink sink(2);
    dec.start(sink, {});
    for (std::int32_t n : {last / 2, 3, last - 1, 0, last / 3 + 1, 64, 63, last}) {
        ASSERT_TRUE(dec.seekToFrame(n)) << n;
        ASSERT_TRUE(dec.decodeFrame()) << n;
        EXPECT_EQ(dec.stream().frameIndex(), n);
        EXPECT_EQ(dec.stream().framePosition(), positions[static_cast<std::size_t>(n)]) << n;
    }
    EXPECT_FALSE(dec.seekToFrame(last + 2));

    // What follows a seek is the same audio as in a whole decode once the frames before it
    // are no longer missed (main data reaching up to 511 bytes back, a dozen frames at the
    // lowest rates; overlap; filter history): the last two of forty frames. A frame whose main
    // data began before the seek plays nothing, so the output is matched from its end.
    StreamDecoder seeker(path.c_str());
    PcmBufferSink after(2);
    seeker.start(after, {});
    const std::int32_t target = last / 2 + 7;
    ASSERT_TRUE(seeker.seekToFrame(target));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(seeker.decodeFrame());
    const std::size_t frameSamples = std::size_t(spf) * 2;
    ASSERT_GE(after.samples().size(), 2 * frameSamples);
    const auto got = after.samples().end() - 2 * frameSamples;
    const auto want = all.pcm.begin() + (target + 38) * frameSamples;
    EXPECT_TRUE(std::equal(got, got + 2 * frameSamples, want));
}

INSTANTIATE_TEST_SUITE_P(Headers, VbrFiles,
                         ::testing::Values(VbrCase{"v2", 44100, "-V 2", "Xing header", true},
                                           VbrCase{"v9lsf", 44100, "-V 9", "Xing header", true},
                                           VbrCase{"v2at48k", 48000, "-V 2", "Xing header", true},
                                           VbrCase{"cbr", 44100, "--cbr -b 128", "Info header",
                                                   true},
                                           VbrCase{"vbri", 44100, "", "VBRI header", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A header that cannot be believed: a frame count the file could not hold falls back to the
// estimate, and LAME's extension with a wrong check sum is ignored. The header frame is still
// not audio.
TEST(VbrHeaders, CorruptFieldsAreNotBelieved) {
    const std::string good =
        makeLameStream("vbr-corrupt", 44100, "-V 2", "4 sine 300-3000 gain -3");
    ASSERT_FALSE(good.empty());
    Bytes bytes = readBytes<Bytes>(good);
    ASSERT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "Xing");
    putBigEndian(bytes, 44, 0x7FFFFFF0, 4); // frames
    bytes[156 + 9] ^= 0x01;                 // inside LAME's extension, under its check sum
    const std::string bad = scratchPath("vbr-corrupt-bad.mp3");
    writeBytes(bad, bytes);

    StreamDecoder dec(bad.c_str());
    ASSERT_TRUE(dec.ok());
    ASSERT_NE(dec.stream().vbrHeader(), nullptr);
    EXPECT_FALSE(dec.stream().vbrHeader()->hasEncoderInfo);
    EXPECT_FALSE(dec.stream().frameCountFromHeader());
    EXPECT_EQ(dec.stream().frameCount(),
              dec.header().estimatedFrameCount(dec.stream().audioBytes()));
    EXPECT_EQ(decodeFile(bad).pcm, decodeFile(good).pcm);
}

} // namespace
