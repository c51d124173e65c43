#include "PcmCompare.h"
#include "TestFiles.h"
#include "common/ReservedFrequency.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <random>

using namespace tarvik;

namespace {

Bytes fileBytes(const char* name) {
    return readBytes<Bytes>(testDataPath(name));
}

TEST(StreamInput, MissingFileAndDirectoryAreReportedAsSuch) {
    StreamDecoder missing(scratchPath("does-not-exist.mp3").c_str());
    EXPECT_EQ(missing.openResult(), StreamDecoder::OpenResult::CannotOpen);
    EXPECT_EQ(missing.openErrno(), ENOENT);
    StreamDecoder dir(TARVIK_TEST_DATA);
    EXPECT_EQ(dir.openResult(), StreamDecoder::OpenResult::CannotOpen);
    EXPECT_EQ(dir.openErrno(), EISDIR);
}

// Inputs holding no usable frame: each must end in a clean "no frame", never a crash or a hang.
TEST(StreamInput, InputsWithoutFrames) {
    std::mt19937 rng(77);
    // Sync patterns whose headers give no frame length (the forbidden rate).
    std::vector<unsigned char> syncs;
    for (int i = 0; i < 5000; ++i) {
        syncs.push_back(0xFF);
        syncs.push_back(0xFB);
        syncs.push_back(static_cast<unsigned char>((rng() & 0x0F) | 0xF0));
        syncs.push_back(static_cast<unsigned char>(rng()));
    }
    // Free-format headers whose distances never repeat: no two frames confirm a length.
    std::vector<unsigned char> freeFormatJunk;
    for (int i = 0; i < 200; ++i) {
        freeFormatJunk.insert(freeFormatJunk.end(), {0xFF, 0xFB, 0x00, 0x00});
        freeFormatJunk.insert(freeFormatJunk.end(), 100 + 7 * i, 0x55);
    }
    // PCM silence with a one-step dither reads as the same free-format header every 4 bytes.
    std::vector<unsigned char> pcmPattern;
    for (int i = 0; i < 2000; ++i)
        pcmPattern.insert(pcmPattern.end(), {0xFF, 0xFF, 0x00, 0x00});
    std::vector<unsigned char> tagOnly = id3v2Tag(std::vector<unsigned char>(3000, 0xFF));
    // Headers usable but for the reserved frequency, too far apart to be frames of a stream.
    std::vector<unsigned char> loneReserved;
    for (int i = 0; i < 6; ++i) {
        loneReserved.insert(loneReserved.end(), {0xFF, 0xFD, 0x9C, 0x00});
        loneReserved.insert(loneReserved.end(), 9000, 0x55);
    }
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
        {"empty", {}},
        {"three-bytes", {0xFF, 0xFB, 0x90}},
        {"only-id3v2", tagOnly},
        {"unusable-headers-only", syncs},
        {"unconfirmed-free-format", freeFormatJunk},
        {"repeating-pcm-pattern", pcmPattern},
        {"lone-reserved-frequency-headers", loneReserved},
    };
    for (const auto& [name, bytes] : cases) {
        const std::string path = scratchPath(std::string("noframe-") + name);
        writeBytes(path, bytes);
        StreamDecoder dec(path.c_str());
        EXPECT_EQ(dec.openResult(), StreamDecoder::OpenResult::NoFrame) << name;
    }
}

// Random bytes hold many lone headers of every kind; they are no stream of unsupported frames.
// A chance pair of plausible headers may start decoding, which must then end cleanly.
TEST(StreamInput, RandomBytesAreNotReportedAsUnsupportedFrequency) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 4; ++round) {
        std::vector<unsigned char> random(1 << 20);
        for (unsigned char& b : random)
            b = static_cast<unsigned char>(rng());
        const std::string path = scratchPath("random.bin");
        writeBytes(path, random);
        StreamDecoder dec(path.c_str());
        EXPECT_NE(dec.openResult(), StreamDecoder::OpenResult::UnsupportedFrequency) << round;
        if (dec.ok()) {
            DiscardSink sink;
            dec.start(sink, {});
            while (dec.decodeFrame()) {
            }
        }
    }
}

// Frames that recur with the reserved frequency: the open says so (the player words it).
TEST(StreamInput, ReservedFrequencyIsTheOpenResult) {
    const std::string frames = reservedFrequencyFrames();
    const std::string path = scratchPath("reserved-frequency.mp2");
    writeBytes(path, std::vector<unsigned char>(frames.begin(), frames.end()));
    StreamDecoder dec(path.c_str());
    EXPECT_EQ(dec.openResult(), StreamDecoder::OpenResult::UnsupportedFrequency);
}

// An ID3v2 tag whose picture holds bytes that look like frame headers: the tag is skipped by
// its size, so the audio decodes exactly as without the tag.
TEST(StreamInput, Id3v2WithFalseSyncBytesIsSkipped) {
    std::vector<unsigned char> art;
    for (int i = 0; i < 4000; ++i) {
        const unsigned char fake[] = {0xFF, 0xFD, 0x94, 0x00, 0x12, 0xFF, 0xF3};
        art.insert(art.end(), fake, fake + sizeof fake);
    }
    std::vector<unsigned char> bytes = id3v2Tag(art);
    const std::vector<unsigned char> stream = fileBytes("l2-fl12.bit");
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    const std::string path = scratchPath("tagged.mp2");
    writeBytes(path, bytes);

    const DecodedFile tagged = decodeFile(path);
    const DecodedFile plain = decodeFile(testDataPath("l2-fl12.bit"));
    ASSERT_TRUE(tagged.opened);
    EXPECT_EQ(tagged.pcm, plain.pcm);

    // Frame counts and seek positions start at the first frame, not at the file's start.
    StreamDecoder withTag(path.c_str());
    StreamDecoder without(testDataPath("l2-fl12.bit").c_str());
    EXPECT_EQ(withTag.stream().audioStart(), bytes.size() - stream.size());
    EXPECT_EQ(withTag.stream().frameCount(), without.stream().frameCount());
}

// Junk in front of a stream holding lone sync patterns: a candidate counts only when the next
// header sits one frame length further.
TEST(StreamInput, JunkWithFalseSyncBeforeTheFirstFrame) {
    std::vector<unsigned char> bytes = {0x00, 0xFF, 0xFB, 0x90, 0x00, 0x11, 0xFF, 0xF0, 0x42};
    bytes.insert(bytes.end(), 500, 0x00);
    const std::vector<unsigned char> stream = fileBytes("l2-fl12.bit");
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    const std::string path = scratchPath("junk-front.mp2");
    writeBytes(path, bytes);
    const DecodedFile junk = decodeFile(path);
    const DecodedFile plain = decodeFile(testDataPath("l2-fl12.bit"));
    EXPECT_EQ(junk.pcm, plain.pcm);
}

TEST(StreamInput, TruncatedStreamDecodesItsWholeFrames) {
    std::vector<unsigned char> bytes = fileBytes("l2-fl10.bit");
    const DecodedFile full = decodeFile(testDataPath("l2-fl10.bit"));
    ASSERT_GT(full.frames, 10u);
    const std::size_t frameBytes = bytes.size() / full.frames;
    bytes.resize(frameBytes * 10 + frameBytes / 2);
    const std::string path = scratchPath("truncated.mp2");
    writeBytes(path, bytes);
    const DecodedFile cut = decodeFile(path);
    EXPECT_EQ(cut.frames, 10u);
    ASSERT_EQ(cut.pcm.size(), 10u * 1152 * 2);
    EXPECT_TRUE(std::equal(cut.pcm.begin(), cut.pcm.end(), full.pcm.begin()));
}

// A checksum that does not match silences exactly that frame, and the register starts afresh
// for every frame, so all the good frames around it play.
TEST(StreamInput, WrongChecksumSilencesOnlyItsFrame) {
    std::vector<unsigned char> bytes = fileBytes("l2-fl16.bit");
    const DecodedFile good = decodeFile(testDataPath("l2-fl16.bit"));
    ASSERT_EQ(good.crcFailures, 0u);
    StreamDecoder probe(testDataPath("l2-fl16.bit").c_str());
    ASSERT_EQ(probe.header().protectionBit, 0u);
    const std::size_t frameBytes = probe.header().bodyLength + 4;
    bytes[frameBytes * 5 + 4] ^= 0x01; // the stored checksum of frame 5
    const std::string path = scratchPath("badcrc.mp2");
    writeBytes(path, bytes);
    const DecodedFile bad = decodeFile(path);
    EXPECT_EQ(bad.crcFailures, 1u);
    EXPECT_EQ(bad.frames, good.frames);
    EXPECT_EQ(bad.pcm.size() + 1152 * 2, good.pcm.size());
    // Frames before the damaged one are untouched.
    EXPECT_TRUE(std::equal(bad.pcm.begin(), bad.pcm.begin() + 5 * 1152 * 2, good.pcm.begin()));
}

TEST(StreamInput, TrailingId3v1IsNotAudio) {
    std::vector<unsigned char> bytes = fileBytes("l2-fl12.bit");
    const std::size_t audio = bytes.size();
    std::vector<unsigned char> tag(128, 0xFF); // a tag full of sync-looking bytes
    tag[0] = 'T';
    tag[1] = 'A';
    tag[2] = 'G';
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    const std::string path = scratchPath("id3v1.mp2");
    writeBytes(path, bytes);
    StreamDecoder dec(path.c_str());
    ASSERT_TRUE(dec.ok());
    EXPECT_EQ(dec.stream().audioEnd(), audio);
    EXPECT_EQ(decodeFile(path).pcm, decodeFile(testDataPath("l2-fl12.bit")).pcm);
}

// Tag blocks at the end of a file, in the orders taggers leave them. Each one that is taken holds
// a copy of a real frame, which would play as an extra frame if the block were read as audio.
// Blocks whose sizes do not agree with their own markers are left alone.
TEST(StreamInput, TrailingTagBlocksAreNotAudio) {
    const Bytes stream = fileBytes("l2-fl12.bit");
    StreamDecoder probe(testDataPath("l2-fl12.bit").c_str());
    const Bytes frame(stream.begin(), stream.begin() + probe.header().bodyLength + 4);
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const auto le32 = [](std::uint32_t v) {
        return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                     static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    };
    // APEv2: optional header, items, footer; the size counts the items and the footer.
    const auto ape = [&](const Bytes& items, bool withHeader, std::uint32_t sizeField = 0) {
        const std::uint32_t size = sizeField ? sizeField : std::uint32_t(items.size()) + 32;
        const auto block = [&](bool isHeader) {
            return join({text("APETAGEX"), le32(2000), le32(size), le32(1),
                         le32((withHeader ? 0x80000000u : 0) | (isHeader ? 0x20000000u : 0)),
                         Bytes(8, 0)});
        };
        return withHeader ? join({block(true), items, block(false)}) : join({items, block(false)});
    };
    const Bytes apeItems =
        join({le32(std::uint32_t(frame.size())), le32(2), text("Cover Art"), Bytes{0}, frame});
    const auto lyrics3v2 = [&](const Bytes& body, const char* sizeText = nullptr) {
        const Bytes inner = join({text("LYRICSBEGIN"), body});
        char digits[8];
        std::snprintf(digits, sizeof digits, "%06zu", inner.size());
        return join({inner, text(sizeText ? sizeText : digits), text("LYRICS200")});
    };
    Bytes id3v1(128, 0xFF);
    id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G';
    Bytes picture = text("APIC");
    const Bytes art = join({text(std::string("\0image/jpeg\0\3\0", 14)), frame, frame});
    picture = join({picture,
                    Bytes{0, 0, static_cast<unsigned char>(art.size() >> 8),
                          static_cast<unsigned char>(art.size())},
                    Bytes{0, 0}, art});
    const Bytes id3v2 = id3v2Tag(picture);

    struct Case {
        const char* name;
        Bytes front, back;
        std::size_t notAudio; // bytes of `back` that are not audio
    };
    const Bytes apeFull = ape(apeItems, true);
    const Bytes lyricsBlock = lyrics3v2(join({text("IND0000210"), frame}));
    const Bytes lyricsV1 = join({text("LYRICSBEGIN"), frame, text("LYRICSEND")});
    const Bytes hugeApe = ape(text("x"), false, 0x7FFFFF00);
    const Bytes wrongLyrics = lyrics3v2(text("EAL00003abc"), "999999");
    const std::vector<Case> cases = {
        {"two-id3v2-ape-id3v1", join({id3v2, id3v2}), join({apeFull, id3v1}), apeFull.size() + 128},
        {"lyrics3v2-id3v1", {}, join({lyricsBlock, id3v1}), lyricsBlock.size() + 128},
        {"id3v1-then-ape", {}, join({id3v1, ape(apeItems, false)}), 128 + apeItems.size() + 32},
        {"ape-lyrics3v2-id3v1",
         {},
         join({apeFull, lyricsBlock, id3v1}),
         apeFull.size() + lyricsBlock.size() + 128},
        {"lyrics3v1-id3v1", {}, join({lyricsV1, id3v1}), lyricsV1.size() + 128},
        {"ape-size-beyond-the-start", {}, hugeApe, 0},
        {"lyrics3v2-size-beyond-its-block", {}, join({wrongLyrics, id3v1}), 128},
    };
    const DecodedFile plain = decodeFile(testDataPath("l2-fl12.bit"));
    for (const Case& c : cases) {
        const Bytes bytes = join({c.front, stream, c.back});
        const std::string path = scratchPath(std::string("tags-") + c.name + ".mp2");
        writeBytes(path, bytes);
        StreamDecoder dec(path.c_str());
        ASSERT_TRUE(dec.ok()) << c.name;
        EXPECT_EQ(dec.stream().audioStart(), c.front.size()) << c.name;
        EXPECT_EQ(dec.stream().audioEnd(), bytes.size() - c.notAudio) << c.name;
        EXPECT_EQ(decodeFile(path).pcm, plain.pcm) << c.name;
    }
}

// Output modes of two-channel streams: mono is the first channel and mode 2 the second, sample
// for sample (Layer III used to play the first channel in mode 2). The Layer I/II downmix
// averages the channels (it used to let one overwrite the other); Layer III's averages only the
// lines below subband 18, so it is only closer to (L + R) / 2 than either channel.
TEST(OutputModes, MonoSecondChannelAndDownmix) {
    struct Case {
        const char* stream;
        bool mixIsAverage;
    };
    for (const Case& c : {Case{"l1-fl8.bit", true}, Case{"l2-fl10.bit", true},
                          Case{"l2-fl12.bit", true}, Case{"l3-test45.bit", false}}) {
        const std::string name = c.stream;
        const DecodedFile stereo = decodeFile(testDataPath(name));
        ASSERT_EQ(stereo.channels, 2);
        DecodeOptions o;
        o.outputMode = 1;
        const DecodedFile left = decodeFile(testDataPath(name), o);
        o.outputMode = 2;
        const DecodedFile right = decodeFile(testDataPath(name), o);
        o.outputMode = 3;
        const DecodedFile mix = decodeFile(testDataPath(name), o);
        ASSERT_EQ(left.channels, 1);
        ASSERT_EQ(right.channels, 1);
        ASSERT_EQ(left.pcm.size() * 2, stereo.pcm.size());
        ASSERT_EQ(right.pcm.size(), left.pcm.size());
        ASSERT_EQ(mix.pcm.size(), left.pcm.size());
        int maxMixError = 0;
        bool channelsDiffer = false;
        std::vector<std::int16_t> average(left.pcm.size());
        for (std::size_t i = 0; i < left.pcm.size(); ++i) {
            ASSERT_EQ(left.pcm[i], stereo.pcm[2 * i]) << name << " " << i;
            ASSERT_EQ(right.pcm[i], stereo.pcm[2 * i + 1]) << name << " " << i;
            const double mean = (stereo.pcm[2 * i] + stereo.pcm[2 * i + 1]) / 2.0;
            average[i] = static_cast<std::int16_t>(mean);
            maxMixError = std::max(maxMixError, int(std::ceil(std::abs(mix.pcm[i] - mean))));
            channelsDiffer |= stereo.pcm[2 * i] != stereo.pcm[2 * i + 1];
        }
        EXPECT_TRUE(channelsDiffer) << name;
        if (c.mixIsAverage) {
            EXPECT_LE(maxMixError, 1) << name;
        } else {
            EXPECT_GT(comparePcm(average, mix.pcm).psnr, comparePcm(average, left.pcm).psnr);
            EXPECT_GT(comparePcm(average, mix.pcm).psnr, comparePcm(average, right.pcm).psnr);
        }
    }
}

TEST(OutputModes, PreampScalesAndClips) {
    DecodeOptions quiet;
    quiet.preamp = 16384;
    const DecodedFile half = decodeFile(testDataPath("l2-fl10.bit"), quiet);
    const DecodedFile full = decodeFile(testDataPath("l2-fl10.bit"));
    ASSERT_EQ(half.pcm.size(), full.pcm.size());
    int maxDiff = 0;
    for (std::size_t i = 0; i < full.pcm.size(); ++i)
        maxDiff = std::max(maxDiff, std::abs(full.pcm[i] / 2 - half.pcm[i]));
    EXPECT_LE(maxDiff, 1);
    DecodeOptions loud;
    loud.preamp = 1 << 20; // used as 65536
    DecodeOptions max;
    max.preamp = 65536;
    EXPECT_EQ(decodeFile(testDataPath("l2-fl10.bit"), loud).pcm,
              decodeFile(testDataPath("l2-fl10.bit"), max).pcm);
}

} // namespace
