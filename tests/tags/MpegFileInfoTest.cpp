/*
 * Checks MpegFileInfo, which opens a file, reads its first MPEG audio frame header and derives the
 * frame count, play time and display texts from that header and the file size. It also checks the
 * play-time and number formatters. Synthetic streams are built in memory from fixed four-byte
 * headers, written to a TempFolder and then opened. close() and failed opens must leave every text
 * empty. A real Layer II stream from TARVIK_TEST_DATA covers the LSF texts and firstFrameResult(),
 * which keeps how the latest open's first read ended.
 */
#include "tags/MpegFileInfo.h"

#include "common/ReservedFrequency.h"
#include "common/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace tarvik;

namespace {

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no CRC, unpadded, joint stereo: 417-byte frames.
const unsigned char HEADER128[4] = {0xFF, 0xFB, 0x90, 0x44};

// Writes headers only at offsets 0, 417 and 834 and zeros everywhere else, so the expected 10,000
// frames show the count is taken from the first header and the file size rather than from walking
// every frame. The at + 4 check keeps a size below 4 from writing past the end.
std::string framesThenZeros(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at + 4 <= size && at < 417 * 3; at += 417)
        bytes.replace(at, 4, reinterpret_cast<const char*>(HEADER128), 4);
    return bytes;
}

} // namespace

TEST(MpegFileInfo, CountsFramesAndPlayTimeFromTheFirstFrame) {
    TempFolder folder;
    const std::string path = folder.file("long.mp3");
    writeBytes(path, framesThenZeros(4'180'000));

    MpegFileInfo info;
    ASSERT_TRUE(info.open(path));
    EXPECT_EQ(info.framesText(), "10000"); // 4,180,000 / (417 + 1)
    EXPECT_EQ(info.frameCount(), 10000u);
    EXPECT_EQ(info.playTimeMs(), 260000u); // whole milliseconds per frame: 26 x 10000
    // 260,000 ms is 260 s, or 4 min 20 s, shown with minutes zero-padded to three digits.
    EXPECT_EQ(formatPlayTime(info.playTimeMs()), "004:20");
    // 4,180,000 / 1024 = 4082.03, shown as 4082 Kb.
    EXPECT_EQ(info.fileSizeText(), "4082 Kb");
    EXPECT_EQ(info.typeText(), "MPEG 1 - Layer III");
    EXPECT_EQ(info.modeText(), "Joint stereo       ");
    EXPECT_EQ(info.frequencyText(), "44.1 kHz");
    EXPECT_EQ(info.bitRateText(), "128 kbit/s");
    EXPECT_EQ(info.checksumsText(), "No");
    EXPECT_EQ(info.originalText(), "Yes");
    EXPECT_EQ(info.copyrightText(), "No");

    // After close() the parsed header is gone: valid() is false, texts are empty and the play time
    // is zero.
    info.close();
    EXPECT_FALSE(info.valid());
    EXPECT_EQ(info.typeText(), "");
    EXPECT_EQ(info.playTimeMs(), 0u);
}

TEST(MpegFileInfo, FileWithoutFramesGivesEmptyTexts) {
    TempFolder folder;
    const std::string path = folder.file("noise.mp3");
    writeBytes(path, std::string(5000, 'x'));

    MpegFileInfo info;
    // Five thousand 'x' bytes hold no frame sync, so open fails. A missing path and the folder
    // itself fail as well, and afterwards every text is still empty.
    EXPECT_FALSE(info.open(path));
    EXPECT_FALSE(info.open(folder.file("missing.mp3")));
    EXPECT_FALSE(info.open(folder.path())); // a folder
    for (const std::string& text : {info.typeText(), info.fileSizeText(), info.framesText(),
                                    info.modeText(), info.bitRateText(), info.checksumsText()})
        EXPECT_EQ(text, "");
    EXPECT_EQ(info.frameCount(), 0u);
}

// How the first read ended, for the player's "Stream Error" message.
TEST(MpegFileInfo, TellsAReservedFrequencyFromNoFrame) {
    TempFolder folder;
    writeBytes(folder.file("reserved.mp2"), reservedFrequencyFrames());
    writeBytes(folder.file("noise.mp2"), std::string(5000, 'x'));
    MpegFileInfo info;
    EXPECT_FALSE(info.open(folder.file("reserved.mp2")));
    EXPECT_EQ(info.firstFrameResult(), FrameResult::UnsupportedFrequency);
    EXPECT_FALSE(info.open(folder.file("noise.mp2")));
    EXPECT_EQ(info.firstFrameResult(), FrameResult::EndOfStream);
    // firstFrameResult() follows the latest open(), so it returns to Ok after the two failures.
    ASSERT_TRUE(info.open(std::string(TARVIK_TEST_DATA) + "/l2-test32.bit"));
    EXPECT_EQ(info.firstFrameResult(), FrameResult::Ok);
}

TEST(MpegFileInfo, LsfTypeText) {
    MpegFileInfo info;
    ASSERT_TRUE(info.open(std::string(TARVIK_TEST_DATA) + "/l2-test32.bit"));
    // This MPEG-2 stream at 24 kHz is named LSF in the type text, not by its layer.
    EXPECT_EQ(info.typeText(), "MPEG 2 - LSF");
    EXPECT_EQ(info.frequencyText(), "24 kHz");
}

// The texts of the two header forms beyond MPEG-1 and MPEG-2: a free-format stream names its
// derived rate, MPEG-2.5 its version and frequency.
TEST(MpegFileInfo, FreeFormatAndMpeg25Texts) {
    struct Case {
        unsigned char header[4];
        std::size_t frameLength;
        const char *type, *frequency, *bitRate, *frames;
    };
    const Case cases[] = {
        // MPEG-1 Layer III, 44.1 kHz, free format: 600-byte frames.
        {{0xFF, 0xFB, 0x00, 0x44},
         600,
         "MPEG 1 - Layer III",
         "44.1 kHz",
         "free format, 184 kbit/s",
         "166"},
        // MPEG-2.5 Layer III, 24 kbit/s, 8 kHz, single channel: 216-byte frames.
        {{0xFF, 0xE3, 0x38, 0xC0}, 216, "MPEG 2.5 - LSF", "8 kHz", "24 kbit/s", "460"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        std::string bytes(100'000, '\0');
        // Unlike framesThenZeros, headers fill the whole buffer at every frame length while a full
        // frame still fits. For example, 600-byte frames put 166 headers into 100,000 bytes, the
        // last at offset 99,000.
        for (std::size_t at = 0; at + c.frameLength <= bytes.size(); at += c.frameLength)
            bytes.replace(at, 4, reinterpret_cast<const char*>(c.header), 4);
        const std::string path = folder.file("stream.mp3");
        writeBytes(path, bytes);
        MpegFileInfo info;
        ASSERT_TRUE(info.open(path)) << c.type;
        EXPECT_EQ(info.typeText(), c.type);
        EXPECT_EQ(info.frequencyText(), c.frequency);
        // The free-format rate comes from the frame length: a 600-byte Layer III frame at 44.1 kHz
        // carries about 600 × 44,100 / 144 = 183,750 bit/s, close to the 184 kbit/s expected.
        EXPECT_EQ(info.bitRateText(), c.bitRate);
        EXPECT_EQ(info.framesText(), c.frames); // 100,000 / (frame length + 1)
    }
}

TEST(TextHelpers, FormatPlayTimeAndNumber) {
    const struct {
        std::uint32_t ms;
        const char* text;
    } times[] = {{0, "000:00"},          {999, "000:00"},         {185000, "003:05"},
                 {59999, "000:59"},      {60000, "001:00"},       {3599000, "059:59"},
                 {59'999'999, "999:59"}, {60'000'000, "1000:00"}, {4'294'967'295u, "71582:47"}};
    // Seconds truncate, so 999 ms is "000:00". Minutes grow past three digits, so 60,000,000 ms is
    // "1000:00". The largest 32-bit value, 4,294,967,295 ms, is 4,294,967 s, or 71,582 min 47 s.
    for (const auto& t : times)
        EXPECT_EQ(formatPlayTime(t.ms), t.text) << t.ms;

    EXPECT_EQ(formatNumber(0), "0");
    EXPECT_EQ(formatNumber(10000), "10000");
    EXPECT_EQ(formatNumber(4294967295u), "4294967295");
    // The optional second argument is the base, and base 16 gives lowercase digits.
    EXPECT_EQ(formatNumber(255, 16), "ff");
}
