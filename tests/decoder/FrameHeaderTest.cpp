#include "PcmCompare.h"
#include "TestFiles.h"

#include "decoder/stream/FrameHeader.h"
#include "decoder/stream/MpegStream.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tarvik;

namespace {

std::uint32_t makeHeader(int version, int layer, int rateIndex, int freqIndex, int padding,
                         int mode, int modeExt = 0, int protection = 1) {
    return 0xFFF00000u | (std::uint32_t(version) << 19) | (std::uint32_t(4 - layer) << 17) |
           (std::uint32_t(protection) << 16) | (std::uint32_t(rateIndex) << 12) |
           (std::uint32_t(freqIndex) << 10) | (std::uint32_t(padding) << 9) |
           (std::uint32_t(mode) << 6) | (std::uint32_t(modeExt) << 4);
}

struct LimitCase {
    int version, rateIndex, freqIndex, mode, modeExt;
    std::uint32_t subbandLimit, jointStereoBound;
};

class LayerIISubbandLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LayerIISubbandLimit, FollowsTheAllocationTableChoice) {
    const LimitCase& c = GetParam();
    FrameHeader h;
    ASSERT_TRUE(h.decode(makeHeader(c.version, 2, c.rateIndex, c.freqIndex, 0, c.mode, c.modeExt)));
    EXPECT_EQ(h.subbandLimit, c.subbandLimit);
    EXPECT_EQ(h.jointStereoBound, c.jointStereoBound);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerIISubbandLimit,
    ::testing::Values(LimitCase{1, 4, 0, 0, 0, 8, 0},   // stereo 64 kbit/s, 44.1 kHz
                      LimitCase{1, 4, 1, 0, 0, 8, 0},   // 48 kHz
                      LimitCase{1, 4, 2, 0, 0, 12, 0},  // 32 kHz
                      LimitCase{1, 8, 0, 0, 0, 27, 0},  // stereo 128 kbit/s
                      LimitCase{1, 10, 0, 0, 0, 30, 0}, // stereo 192 kbit/s, 44.1 kHz
                      LimitCase{1, 10, 1, 0, 0, 27, 0}, // 48 kHz
                      LimitCase{1, 1, 0, 3, 0, 8, 0},   // mono 32 kbit/s
                      LimitCase{1, 1, 2, 3, 0, 12, 0},  // mono 32 kbit/s, 32 kHz
                      LimitCase{1, 4, 0, 1, 3, 8, 8},   // joint stereo bound clipped
                      LimitCase{1, 10, 0, 1, 1, 30, 8}, // joint stereo, extension 1
                      LimitCase{0, 4, 1, 0, 0, 30, 0},  // LSF: its own 30-subband table
                      LimitCase{0, 14, 0, 1, 2, 30, 12}));

TEST(FrameHeader, LengthsOfCommonFrames) {
    FrameHeader h;
    ASSERT_TRUE(h.decode(makeHeader(1, 3, 9, 0, 0, 0)));
    EXPECT_EQ(h.bodyLength, 413u);
    EXPECT_EQ(h.mainDataLength, 381);
    ASSERT_TRUE(h.decode(makeHeader(1, 3, 9, 0, 1, 3, 0, 0))); // padded, mono, CRC
    EXPECT_EQ(h.bodyLength, 414u);
    EXPECT_EQ(h.mainDataLength, 418 - 4 - 2 - 17);
    ASSERT_TRUE(h.decode(makeHeader(1, 1, 14, 1, 1, 0))); // Layer I 448 kbit/s 48 kHz padded
    EXPECT_EQ(h.bodyLength, 4u * (12 * 448000 / 48000 + 1) - 4);
    ASSERT_TRUE(h.decode(makeHeader(0, 3, 8, 1, 0, 0))); // LSF Layer III 64 kbit/s 24 kHz
    EXPECT_EQ(h.bodyLength, 144u * 64000 / 24000 / 2 - 4);
    EXPECT_EQ(h.mainDataLength, 192 - 4 - 17);
    ASSERT_TRUE(h.decode(makeHeader(1, 2, 14, 2, 1, 0))); // the largest legal frame
    EXPECT_LE(h.bodyLength, FRAME_BUFFER_BYTES);
    EXPECT_EQ(h.bodyLength, 1725u);
}

TEST(FrameHeader, RejectsHeadersWithoutAFrameLength) {
    FrameHeader h;
    EXPECT_FALSE(h.decode(makeHeader(1, 2, 0, 0, 0, 0)));               // free format
    EXPECT_FALSE(h.decode(makeHeader(1, 2, 15, 0, 0, 0)));              // forbidden rate
    EXPECT_FALSE(h.decode(makeHeader(1, 2, 8, 3, 0, 0)));               // reserved frequency
    EXPECT_FALSE(h.decode(makeHeader(1, 2, 8, 0, 0, 0) & ~(3u << 17))); // reserved layer
    // Version code 1 is reserved; MPEG-2.5 (code 0) has no Layers I and II.
    EXPECT_FALSE(h.decode(makeHeader(1, 3, 8, 0, 0, 0) & ~(1u << 20)));
    EXPECT_FALSE(h.decode(makeHeader(0, 1, 8, 0, 0, 0) & ~(1u << 20)));
    EXPECT_FALSE(h.decode(makeHeader(0, 2, 8, 0, 0, 0) & ~(1u << 20)));
}

// MPEG-2.5: LSF Layer III at half the LSF frequencies.
TEST(FrameHeader, Mpeg25) {
    FrameHeader h;
    const std::uint32_t word = makeHeader(0, 3, 3, 2, 0, 3) & ~(1u << 20); // 24 kbit/s, 8 kHz
    ASSERT_TRUE(h.decode(word));
    EXPECT_TRUE(h.mpeg25);
    EXPECT_EQ(h.sampleRate(), 8000u);
    EXPECT_EQ(h.samplesPerFrame(), 576u);
    EXPECT_FLOAT_EQ(h.frameDurationMs(), 72.0f);
    EXPECT_EQ(h.bodyLength, 72u * 24000 / 8000 - 4);
    EXPECT_EQ(h.mainDataLength, 216 - 4 - 9);
    EXPECT_STREQ(h.versionName(), "MPEG-2.5");
    EXPECT_STREQ(h.frequencyName(), "8 kHz");
    const char* const names[2] = {"11.025 kHz", "12 kHz"};
    for (int f = 0; f < 2; ++f) {
        ASSERT_TRUE(h.decode((makeHeader(0, 3, 3, f, 0, 3)) & ~(1u << 20)));
        EXPECT_STREQ(h.frequencyName(), names[f]);
        EXPECT_EQ(h.sampleRate(), f == 0 ? 11025u : 12000u);
    }
    // The MPEG-2 header with the same fields stays MPEG-2.
    ASSERT_TRUE(h.decode(makeHeader(0, 3, 3, 2, 0, 3)));
    EXPECT_FALSE(h.mpeg25);
    EXPECT_EQ(h.sampleRate(), 16000u);
}

// A free-format frame takes the length the stream measured, one slot longer when padded, and
// the bit rate that length gives; the bound is the padded frame of the highest tabled rate.
TEST(FrameHeader, FreeFormat) {
    struct Case {
        int version, layer, freqIndex;
        std::uint32_t length, bitRate, longest;
    };
    // The rate is the one of half a slot more than the unpadded length (padded frames fill the
    // fraction of a slot a rate leaves over).
    for (const Case c : {Case{1, 3, 0, 653, 200134, 1045},  // 200 kbit/s at 44.1 kHz
                         Case{1, 2, 2, 1296, 288111, 1729}, // 288 kbit/s at 32 kHz
                         Case{1, 1, 1, 300, 302000, 452},   // Layer I: 4-byte slots
                         Case{0, 3, 2, 540, 120111, 721}}) {
        FrameHeader h;
        const std::uint32_t word = makeHeader(c.version, c.layer, 0, c.freqIndex, 0, 0);
        EXPECT_FALSE(h.decode(word)) << "no length measured";
        ASSERT_TRUE(h.decode(word, c.length));
        EXPECT_TRUE(h.isFreeFormat());
        EXPECT_EQ(h.bodyLength + 4, c.length);
        EXPECT_EQ(h.bitRate(), c.bitRate);
        EXPECT_EQ(h.maxFreeFormatLength(), c.longest);
        EXPECT_LE(c.longest - 4, FRAME_BUFFER_BYTES);
        EXPECT_STREQ(h.bitRateName(), "free format");
        ASSERT_TRUE(h.decode(word | (1u << 9), c.length));
        EXPECT_EQ(h.bodyLength + 4, c.length + h.paddingSlot());
        EXPECT_EQ(h.unpaddedLength(), c.length);
        EXPECT_EQ(h.paddingSlot(), c.layer == 1 ? 4u : 1u);
    }
}

TEST(FrameHeader, DurationsAndTexts) {
    FrameHeader h;
    ASSERT_TRUE(h.decode(makeHeader(1, 1, 1, 0, 0, 0)));
    EXPECT_NEAR(h.frameDurationMs(), 8.707483f, 1e-5);
    ASSERT_TRUE(h.decode(makeHeader(1, 2, 10, 0, 0, 1)));
    EXPECT_NEAR(h.frameDurationMs(), 26.12245f, 1e-5);
    EXPECT_STREQ(h.versionName(), "MPEG-1");
    EXPECT_STREQ(h.layerName(), "II");
    EXPECT_STREQ(h.frequencyName(), "44.1 kHz");
    EXPECT_STREQ(h.modeName(), "Joint stereo       ");
    EXPECT_STREQ(h.bitRateName(), "192 kbit/s");
    ASSERT_TRUE(h.decode(makeHeader(0, 3, 1, 2, 0, 3)));
    EXPECT_FLOAT_EQ(h.frameDurationMs(), 36.0f);
    EXPECT_STREQ(h.versionName(), "MPEG-2 LSF");
    EXPECT_STREQ(h.frequencyName(), "16 kHz");
    EXPECT_STREQ(h.modeName(), "Single channel     ");
    EXPECT_STREQ(h.bitRateName(), "8 kbit/s");
}

// Every bit rate text agrees with the standard's bit rate table.
TEST(FrameHeader, BitRateNamesMatchTheTableFile) {
    std::ifstream in(std::string(TARVIK_TABLES) + "/layer3_small.txt");
    ASSERT_TRUE(in) << "the table files kept in scripts/tables";
    std::string line;
    bool inSection = false;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.rfind("section", 0) == 0) {
            inSection = line.find("bitrate_kbps") != std::string::npos;
            continue;
        }
        if (!inSection || line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string version;
        int layer;
        ls >> version >> layer;
        for (int index = 0; index < 15; ++index) {
            int kbps;
            ls >> kbps;
            FrameHeader h;
            h.version = version == "mpeg1" ? 1 : 0;
            h.layer = static_cast<std::uint32_t>(layer);
            h.bitRateIndex = index;
            const std::string expected =
                index == 0 ? "free format" : std::to_string(kbps) + " kbit/s";
            EXPECT_EQ(h.bitRateName(), expected) << line;
            EXPECT_EQ(h.bitRate(), static_cast<std::uint32_t>(kbps) * 1000u);
            h.bitRateIndex = 15;
            EXPECT_STREQ(h.bitRateName(), "forbidden");
        }
        ++rows;
    }
    EXPECT_EQ(rows, 6);
}

// CRC-16 with generator 0x8005 from 0xFFFF, unreflected: the check value of "123456789".
TEST(Crc16, KnownCheckValue) {
    Crc16 crc = 0xFFFF;
    for (char c : std::string("123456789"))
        crc16Update(crc, static_cast<unsigned char>(c), 8);
    EXPECT_EQ(crc, 0xAEE7);
    Crc16 bitwise = 0xFFFF;
    for (char c : std::string("123456789"))
        for (int b = 7; b >= 0; --b)
            crc16Update(bitwise, (static_cast<unsigned char>(c) >> b) & 1, 1);
    EXPECT_EQ(bitwise, 0xAEE7);
}

TEST(FrameBits, GetBitsStraddlesWords) {
    FrameBits bits;
    bits.words[0] = 0x12345678;
    bits.words[1] = 0x9ABCDEF0;
    bits.bufferLength = 8;
    EXPECT_EQ(bits.getBits(0), 0u);
    EXPECT_EQ(bits.getBits(16), 0x1234u);
    EXPECT_EQ(bits.getBits(17), (0x5678u << 1) | 1u); // last 16 bits of word 0, first of word 1
    EXPECT_EQ(bits.getBits(15), 0x1ABCu);
    EXPECT_EQ(bits.getBits(16), 0xDEF0u);
    EXPECT_EQ(bits.bitsLeft(), 0u);
    // Past the body the reader yields zeros, never memory beyond the buffer.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(bits.getBits(17), 0u);
}

// A stream in memory reads the frames a file of the same bytes gives, bodies word for word
// (big-endian), CRC fields and all.
TEST(MpegStream, MemoryReadsAsTheFile) {
    const std::string path = testDataPath("l2-fl16.bit");
    const std::vector<unsigned char> bytes = readBytes<Bytes>(path);
    MpegStream file(path.c_str());
    MpegStream memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    FrameHeader a, b;
    Crc16* crcA = nullptr;
    Crc16* crcB = nullptr;
    int frames = 0;
    while (file.readFrame(a, crcA) == FrameResult::Ok) {
        ASSERT_EQ(memory.readFrame(b, crcB), FrameResult::Ok) << frames;
        ASSERT_EQ(memory.framePosition(), file.framePosition());
        ASSERT_EQ(b.headerWord, a.headerWord);
        ASSERT_EQ(b.storedCrc, a.storedCrc);
        ASSERT_EQ(*crcB, *crcA);
        const std::uint32_t at = file.framePosition() + 6; // after the header and its CRC
        const std::uint32_t word = (std::uint32_t(bytes[at - 2]) << 24) |
                                   (std::uint32_t(bytes[at - 1]) << 16) |
                                   (std::uint32_t(bytes[at]) << 8) | bytes[at + 1];
        ASSERT_EQ(memory.body().words[0], word);
        ASSERT_EQ(0, std::memcmp(memory.body().words, file.body().words, sizeof file.body().words));
        ++frames;
    }
    EXPECT_EQ(frames, 63);
    EXPECT_EQ(memory.readFrame(b, crcB), FrameResult::EndOfStream);
}

TEST(MpegStream, OpensReadOnlyWithoutTouchingPermissions) {
    const std::string path = scratchPath("readonly.bin");
    writeBytes(path, Bytes{0xFF, 0xFB, 0x90, 0x00});
    run("chmod 0444 '" + path + "'");
    {
        MpegStream s(path.c_str());
        EXPECT_TRUE(s.isOpen());
    }
    EXPECT_TRUE(run("test \"$(stat -c %a '" + path + "')\" = 444"));
    run("chmod 0644 '" + path + "'");
}

} // namespace
