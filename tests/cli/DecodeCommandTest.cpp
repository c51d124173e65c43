/*
 * Tests for the tarvik-decode command line and the texts its --info option prints. They cover
 * option parsing and its errors, and the stream and tag lines built from MpegFileInfo and
 * Id3v1Tag. They also cover decoding runs, whose messages are captured through a scratch file. The
 * run tests check the output byte for byte against decodeFile and check that a failure leaves no
 * output and a one-line message naming the file. They also check that a change of sampling
 * frequency ends WAV output but lets raw output continue.
 */
#include "decoder/PcmCompare.h"
#include "decoder/TestFiles.h"

#include "cli/DecodeCommand.h"
#include "cli/StreamInfo.h"
#include "decoder/stream/FrameHeader.h"
#include "decoder/stream/MpegStream.h"
#include "tags/Id3v1Tag.h"
#include "tags/MpegFileInfo.h"
#include "tags/TrackNames.h"

#include "common/JoinedStreams.h"
#include "common/TagBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace tarvik;

namespace {

bool parse(std::vector<const char*> args, DecodeCommand& c, std::string& error) {
    // argv[0] is prepended so parseDecodeCommand sees a whole command line; args is a copy, so the
    // caller's list is untouched.
    args.insert(args.begin(), "tarvik-decode");
    return parseDecodeCommand(static_cast<int>(args.size()), args.data(), c, error);
}

TEST(DecodeCommandLine, OptionsAndTheirErrors) {
    DecodeCommand c;
    std::string error;
    ASSERT_TRUE(parse({"--mode", "downmix", "--preamp", "1000", "--surround", "in.mp3", "out.wav"},
                      c, error));
    EXPECT_EQ(c.outputMode, 3);
    EXPECT_EQ(c.preamp, 1000);
    EXPECT_TRUE(c.surround);
    EXPECT_EQ(c.input, "in.mp3");
    EXPECT_EQ(c.output, "out.wav");
    DecodeCommand eq;
    // Sixteen levels: the second, index 1, reads back as 65536.0f, and the last, 8, is the highest
    // the final band takes.
    ASSERT_TRUE(parse({"--eq", "0,65536,1,2,3,4,5,6,7,8,9,10,11,12,13,8", "x.mp3"}, eq, error));
    EXPECT_TRUE(eq.equalizer);
    EXPECT_FLOAT_EQ(eq.equalizerLevels[1], 65536.0f);

    // Each case must fail with a message: no input, an unknown mode, a preamp out of range or with
    // trailing characters, too few levels or a level too high, an unknown option, a third file
    // name, and an option missing its value.
    const std::vector<std::vector<const char*>> bad = {
        {},
        {"--mode", "quad", "a.mp3"},
        {"--preamp", "70000", "a.mp3"},
        {"--preamp", "12x", "a.mp3"},
        {"--eq", "1,2,3", "a.mp3"},
        {"--eq", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,9", "a.mp3"}, // band 15 reaches only 8
        {"--bogus", "a.mp3"},
        {"a.mp3", "b.wav", "c.wav"},
        {"--mode"},
    };
    for (const auto& args : bad) {
        DecodeCommand d;
        std::string e;
        EXPECT_FALSE(parse(args, d, e));
        EXPECT_FALSE(e.empty());
    }
}

TEST(StreamInfoText, PlayTimeFramesAndSize) {
    // A 4,180,000-byte 128 kbit/s 44.1 kHz Layer III file with an unpadded first frame.
    std::vector<unsigned char> bytes(4180000, 0);
    const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0x00};
    // One header every 417 bytes gives 10023 headers with zeros between, yet 10000 frames are
    // expected. Play Time follows 10000 × 26 ms = 260 s = 4:20, and 4,180,000 / 1024 = 4082.03
    // gives 4082 Kb.
    for (std::size_t pos = 0; pos + 417 <= bytes.size(); pos += 417)
        std::copy(header, header + 4, bytes.begin() + pos);
    const std::string path = scratchPath("info-example.mp3");
    writeBytes(path, bytes);
    MpegFileInfo info;
    ASSERT_TRUE(info.open(path));
    const std::string text = streamInfoText(info);
    EXPECT_NE(text.find("Frames:     10000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Play Time:  004:20\n"), std::string::npos);
    EXPECT_NE(text.find("Filesize:   4082 Kb\n"), std::string::npos);
    EXPECT_NE(text.find("Type:       MPEG 1 - Layer III\n"), std::string::npos);
    EXPECT_NE(text.find("Checksums:  No\n"), std::string::npos);
    EXPECT_NE(text.find("Mode:       Stereo             \n"), std::string::npos);
}

// The length line says how exact it is: to the sample from a VBR header's count, or estimated
// from the first frame; "Frames:" and "Play Time:" follow the same count.
TEST(StreamInfoText, LengthAndItsSource) {
    const std::string vbr =
        makeLameStream("info-vbr", 44100, "-V 9 --resample 44.1", "9 sine 200-4000 gain -3");
    ASSERT_FALSE(vbr.empty());
    MpegFileInfo info;
    ASSERT_TRUE(info.open(vbr));
    MpegStream stream(vbr.c_str());
    FrameHeader h;
    Crc16* crc;
    ASSERT_EQ(stream.readFrame(h, crc), FrameResult::Ok);
    ASSERT_NE(stream.vbrHeader(), nullptr);
    const std::uint32_t frames = stream.vbrHeader()->frames;
    char length[64];
    // The exact length is frames × 1152 samples / 44100 Hz, 1152 being the samples in an MPEG-1
    // Layer III frame; Play Time counts 26 ms per frame.
    std::snprintf(length, sizeof length, "Length:     %.2f s (Xing header)\n",
                  frames * 1152 / 44100.0);
    const std::string text = streamInfoText(info);
    EXPECT_NE(text.find(length), std::string::npos) << text;
    EXPECT_NE(text.find("Frames:     " + std::to_string(frames) + "\n"), std::string::npos);
    EXPECT_NE(text.find("Play Time:  " + formatPlayTime(frames * 26) + "\n"), std::string::npos);
    EXPECT_NE(text.find("Encoder:    LAME"), std::string::npos);
    EXPECT_NE(text.find("delay 576 and padding"), std::string::npos);
    // Without a header: the estimate.
    MpegFileInfo plain;
    // This file has no VBR header, so the length is estimated and no encoder line appears.
    ASSERT_TRUE(plain.open(testDataPath("l2-fl12.bit")));
    const std::string plainText = streamInfoText(plain);
    EXPECT_NE(plainText.find("(estimated from the first frame)\n"), std::string::npos) << plainText;
    EXPECT_EQ(plainText.find("Encoder:"), std::string::npos);
}

class DecodeCommandRun : public ::testing::Test {
  protected:
    // Messages go to a scratch file opened for update and are read back after it is closed, so
    // none reach the test's own standard error.
    int runWith(DecodeCommand c, std::string& messages) {
        const std::string log = scratchPath("cli-messages.txt");
        std::FILE* err = std::fopen(log.c_str(), "w+");
        const int status = runDecodeCommand(c, err, false);
        std::fclose(err);
        const std::vector<unsigned char> b = readBytes<Bytes>(log);
        messages.assign(b.begin(), b.end());
        return status;
    }
};

TEST_F(DecodeCommandRun, WritesExactlyTheDecodedSamples) {
    const std::string wav = scratchPath("cli-out.wav");
    const std::string raw = scratchPath("cli-out.pcm");
    DecodeCommand c;
    c.input = testDataPath("l2-fl12.bit");
    c.output = wav;
    std::string messages;
    ASSERT_EQ(runWith(c, messages), 0) << messages;
    c.output = raw;
    // The same command runs again with a raw output, so both files come from one input.
    ASSERT_EQ(runWith(c, messages), 0) << messages;
    const DecodedFile expected = decodeFile(c.input);
    const std::vector<unsigned char> w = readBytes<Bytes>(wav);
    const std::vector<unsigned char> r = readBytes<Bytes>(raw);
    // Raw output is 2 bytes per sample, and the WAV file puts a 44-byte header before the same
    // bytes.
    ASSERT_EQ(r.size(), expected.pcm.size() * 2);
    ASSERT_EQ(w.size(), r.size() + 44);
    EXPECT_TRUE(std::equal(r.begin(), r.end(), w.begin() + 44));
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    EXPECT_EQ(w[22], 2);                                    // channels
    // Byte 22 is the channel count, and bytes 24–26 are the low three bytes of the little-endian
    // sample rate in the standard WAV header; 48000 fits in three.
    EXPECT_EQ(w[24] | (w[25] << 8) | (w[26] << 16), 48000); // l2-fl12 rate
    for (std::size_t i = 0; i < expected.pcm.size(); ++i)
        ASSERT_EQ(static_cast<std::int16_t>(r[2 * i] | (r[2 * i + 1] << 8)), expected.pcm[i]);
}

TEST_F(DecodeCommandRun, FailuresNameTheFileAndLeaveNoOutput) {
    const std::string out = scratchPath("cli-never.wav");
    // Removed first, so the final access check shows that the run created nothing.
    std::remove(out.c_str());
    const std::string empty = scratchPath("cli-empty.mp3");
    writeBytes(empty, Bytes{});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {scratchPath("cli-missing.mp3"), "No such file or directory"},
        {TARVIK_TEST_DATA, "Is a directory"},
        {empty, "no MPEG audio frame found"},
    };
    for (const auto& [input, reason] : cases) {
        DecodeCommand c;
        c.input = input;
        c.output = out;
        std::string messages;
        EXPECT_EQ(runWith(c, messages), 1);
        EXPECT_NE(messages.find(input), std::string::npos) << messages;
        EXPECT_NE(messages.find(reason), std::string::npos) << messages;
        // One newline: the whole failure is reported on one line.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        EXPECT_NE(::access(out.c_str(), F_OK), 0) << input;
    }
}

} // namespace

TEST(StreamInfoText, TagLinesOnlyWhenTheFileHasATag) {
    const std::string tagged = std::string(TARVIK_TEST_DATA) + "/l3-nonstandard-id3v1.bit";
    const std::string text = tagInfoText(Id3v1Tag(tagged));
    // rfind at position 0 checks that the text starts with the title line.
    EXPECT_EQ(text.rfind("Song Title: ", 0), 0u) << text;
    EXPECT_NE(text.find("\nGenre: "), std::string::npos) << text;
    // A file with no ID3v1 tag gives no tag lines at all.
    EXPECT_EQ(tagInfoText(Id3v1Tag(std::string(TARVIK_TEST_DATA) + "/l2-fl16.bit")), "");
}

// --info: without an ID3v1 title the title and artist come from the ID3v2 tag; the ID3v1
// tag's other lines stay, and an ID3v1 title still wins.
TEST(StreamInfoText, NamesFromId3v2WhenId3v1HasNoTitle) {
    using namespace tagbytes;
    const std::string stream = readBytes(std::string(TARVIK_TEST_DATA) + "/l3-si.bit");
    const std::string id3 =
        id3v2({{"TIT2", textPayload("V2 Title")}, {"TPE1", textPayload("V2 Artist")}});
    const std::string path = scratchPath("info-id3v2.mp3");
    const auto info = [&](const std::string& bytes) {
        writeBytes(path, bytes);
        return tagInfoText(Id3v1Tag(path), readTrackNames(path));
    };
    EXPECT_EQ(info(id3 + stream),
              "Song Title: V2 Title\nArtist: V2 Artist\nNames From: ID3v2 tag\n");
    // An empty ID3v1 title lets the ID3v2 names through, while the ID3v1 album, year, comment and
    // genre lines still follow, with code 17 shown as Rock.
    EXPECT_EQ(info(id3 + stream + id3v1("", "V1 Artist", 17)),
              "Song Title: V2 Title\nArtist: V2 Artist\nNames From: ID3v2 tag\nAlbum: \n"
              "Year: \nComment: \nGenre: Rock\n");
    // An ID3v1 title wins, and its empty artist is shown rather than the ID3v2 one.
    EXPECT_EQ(
        info(id3 + stream + id3v1("V1 Title", "")).rfind("Song Title: V1 Title\nArtist: \n", 0),
        0u);
    // With no tag of either kind there are no lines.
    EXPECT_EQ(info(stream), "");
}

// One WAV file holds one rate: the output ends before the first frame at another rate, with a
// message naming that frame, and the status says so. Raw output goes on at the new rate after
// one warning line.
TEST_F(DecodeCommandRun, AChangeOfSamplingFrequency) {
    if (!haveStreamTools()) GTEST_SKIP() << "sox, lame or twolame missing";
    const std::string joined = joinedStream({"stereo", "48k", "32k"});
    const DecodedFile first = decodeFile(streamPart("stereo"));
    const DecodedFile second = decodeFile(streamPart("48k"));
    const DecodedFile third = decodeFile(streamPart("32k"));
    // The first 48 kHz frame is the one after the stereo part's frames, at a byte offset equal to
    // that part's file size.
    const std::string firstFrameAt48k = "frame " + std::to_string(first.frames + 1) + " (byte " +
                                        std::to_string(readBytes(streamPart("stereo")).size()) +
                                        ")";

    DecodeCommand c;
    c.input = joined;
    c.output = scratchPath("cli-rates.wav");
    std::string messages;
    // WAV output stops at the rate change, so the status is EXIT_RATE_CHANGE and the file holds
    // only the first part's samples.
    EXPECT_EQ(runWith(c, messages), EXIT_RATE_CHANGE);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    for (const std::string& part :
         {joined, firstFrameAt48k, std::string("44100 Hz to 48000 Hz"), c.output})
        EXPECT_NE(messages.find(part), std::string::npos) << part << " in " << messages;
    const std::vector<unsigned char> w = readBytes<Bytes>(c.output);
    ASSERT_EQ(w.size(), 44 + first.pcm.size() * 2);
    // Bytes 40–42 are the low three bytes of the data chunk size, which must match the bytes
    // written.
    EXPECT_EQ(w[40] | (w[41] << 8) | (w[42] << 16), first.pcm.size() * 2); // data size
    EXPECT_EQ(std::memcmp(w.data() + 44, first.pcm.data(), first.pcm.size() * 2), 0);

    c.output = scratchPath("cli-rates.pcm");
    EXPECT_EQ(runWith(c, messages), 0);
    // Raw output carries on with two lines: one for the first change and one counting the later
    // change to 32 kHz. The samples of all three parts follow in order.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2) << messages;
    EXPECT_NE(messages.find(firstFrameAt48k), std::string::npos) << messages;
    EXPECT_NE(messages.find("changes 1 more time"), std::string::npos) << messages;
    std::vector<std::int16_t> expected = first.pcm;
    expected.insert(expected.end(), second.pcm.begin(), second.pcm.end());
    expected.insert(expected.end(), third.pcm.begin(), third.pcm.end());
    const std::vector<unsigned char> r = readBytes<Bytes>(c.output);
    ASSERT_EQ(r.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(r.data(), expected.data(), r.size()), 0);
}
