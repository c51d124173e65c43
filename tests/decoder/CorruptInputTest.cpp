#include "PcmCompare.h"
#include "TestFiles.h"

#include "decoder/synthesis/CpuFeatures.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarvik;

// Corrupt input of every layer must give silence or skipped frames, never a crash, a hang or a
// read outside a buffer; the sanitizer build runs these.

namespace {

DecodedFile decodeBytes(const std::vector<unsigned char>& bytes, const std::string& name) {
    const std::string path = scratchPath(name);
    writeBytes(path, bytes);
    return decodeFile(path);
}

// Every sample is a 16-bit value by construction; what matters is that decoding finished and
// produced no more frames than the stream holds.
void expectSane(const DecodedFile& d, std::size_t maxSamples) {
    EXPECT_TRUE(d.opened);
    EXPECT_LE(d.pcm.size(), maxSamples);
}

// One in about 200 bytes with a bit flipped, the first header left alone so the stream is
// still recognised.
Bytes flipBits(Bytes bytes, std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> pos(4, bytes.size() - 1);
    for (std::size_t k = 0; k < bytes.size() / 200; ++k)
        bytes[pos(rng)] ^= static_cast<unsigned char>(1u << (rng() % 8));
    return bytes;
}

// One byte in 50 replaced, the first header included.
Bytes addNoise(Bytes bytes, std::mt19937& rng) {
    for (std::size_t i = 0; i < bytes.size() / 50; ++i)
        bytes[rng() % bytes.size()] = static_cast<unsigned char>(rng());
    return bytes;
}

// Where the frames that a stream reads begin, and their formats (version, layer, sampling
// frequency, single channel or not).
struct FrameStart {
    std::uint32_t at;
    std::uint32_t format;
};

std::vector<FrameStart> frameStarts(const Bytes& bytes) {
    MpegStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    FrameHeader header;
    Crc16* crc = nullptr;
    std::vector<FrameStart> starts;
    while (stream.readFrame(header, crc) == FrameResult::Ok)
        starts.push_back({stream.framePosition(), header.version << 8 | header.layer << 4 |
                                                      std::uint32_t(header.frequencyIndex) << 1 |
                                                      (header.mode == 3 ? 1u : 0u)});
    return starts;
}

class CorruptInput : public ::testing::TestWithParam<const char*> {
  protected:
    std::string path() const { return testDataPath(GetParam()); }
    std::string scratch(const char* what) const { return std::string(what) + "-" + GetParam(); }
};

// A flip every ~200 bytes hits headers, side information, allocations and samples alike. The
// first header is left alone so the stream is still recognised.
TEST_P(CorruptInput, BitFlips) {
    std::mt19937 rng(12345);
    const std::vector<unsigned char> clean = readBytes<Bytes>(path());
    ASSERT_FALSE(clean.empty());
    const DecodedFile reference = decodeFile(path());
    for (int round = 0; round < 6; ++round) {
        const Bytes bytes = flipBits(clean, rng);
        // A flipped header bit can make a long frame out of two short ones or the reverse;
        // the frame count stays in the same range.
        expectSane(decodeBytes(bytes, scratch("flipped")), reference.pcm.size() * 2);
    }
}

// Dense noise (one byte in 50 replaced, the first header included): decoding goes on to the end.
TEST_P(CorruptInput, ByteNoise) {
    std::mt19937 rng(5);
    const Bytes bytes = addNoise(readBytes<Bytes>(path()), rng);
    EXPECT_TRUE(decodeBytes(bytes, scratch("noise")).opened);
}

// Damage must not make a change of format out of frame data: every frame of another format
// than the clean stream's begins where a frame of the clean stream begins (a damaged header
// may change its own frame's format, but a chance sync inside frame data is not taken as one).
TEST_P(CorruptInput, NoChangeOfFormatIsMadeOfFrameData) {
    const Bytes clean = readBytes<Bytes>(path());
    std::vector<std::uint32_t> starts;
    for (const FrameStart& f : frameStarts(clean))
        starts.push_back(f.at);
    const std::uint32_t format = frameStarts(clean).front().format;
    std::mt19937 rng(77);
    for (int round = 0; round < 12; ++round) {
        const Bytes damaged = round % 2 ? flipBits(clean, rng) : addNoise(clean, rng);
        for (const FrameStart& f : frameStarts(damaged)) {
            if (f.format == format) continue;
            ASSERT_TRUE(std::binary_search(starts.begin(), starts.end(), f.at))
                << "round " << round << ": a frame at byte " << f.at;
        }
    }
}

TEST_P(CorruptInput, Truncation) {
    const std::vector<unsigned char> clean = readBytes<Bytes>(path());
    const DecodedFile full = decodeFile(path());
    for (std::size_t cut :
         {std::size_t(5), std::size_t(40), std::size_t(200), clean.size() / 3, clean.size() - 7}) {
        const std::vector<unsigned char> bytes(clean.begin(), clean.begin() + cut);
        // The shortest cuts hold no whole frame and do not open at all.
        const DecodedFile d = decodeBytes(bytes, scratch("truncated"));
        EXPECT_LE(d.pcm.size(), full.pcm.size()) << cut;
        if (cut > clean.size() / 2) {
            EXPECT_FALSE(d.pcm.empty()) << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLayers, CorruptInput,
                         ::testing::Values("l1-fl8.bit", "l2-fl16.bit", "l2-test32.bit",
                                           "l2-fl13.bit", "l3-si_huff.bit", "l3-test45.bit",
                                           "M2L3_compl24.bit"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             n = n.substr(0, n.find('.'));
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

// Layer II frames whose bodies are random bytes: allocations of every class, grouped codes
// past their tables, joint stereo bounds of every width and samples read past the end of the
// frame buffer. Every vector level must give the same samples as the baseline one, in each
// output mode (the downmix and stereo ones route a joint subband into two rows).
TEST(CorruptLayerII, RandomBodiesGiveTheSameSamplesAtEveryVectorLevel) {
    std::mt19937 rng(17);
    for (const char* name : {"l2-fl16.bit", "l2-test32.bit", "l2-fl13.bit"}) {
        Bytes bytes = readBytes<Bytes>(testDataPath(name));
        ASSERT_FALSE(bytes.empty()) << name;
        const std::vector<FrameStart> starts = frameStarts(bytes);
        ASSERT_GT(starts.size(), 4u) << name;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::uint32_t at = starts[k].at;
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1].at : bytes.size();
            bytes[at + 1] |= 0x01; // no CRC: the random bytes after the header are all decoded
            // A two-channel frame becomes joint stereo with a random bound.
            if ((bytes[at + 3] & 0xC0) != 0xC0)
                bytes[at + 3] =
                    static_cast<unsigned char>((bytes[at + 3] & 0x0F) | 0x40 | (rng() % 4) << 4);
            for (std::size_t i = at + 4; i < end; ++i)
                bytes[i] = static_cast<unsigned char>(rng());
        }
        const std::string path = scratchPath(std::string("random-bodies-") + name);
        writeBytes(path, bytes);
        for (int mode = 0; mode < 4; ++mode) {
            DecodeOptions options;
            options.outputMode = mode;
            limitVectorLevel(VectorLevel::Sse2);
            const DecodedFile baseline = decodeFile(path, options);
            ASSERT_FALSE(baseline.pcm.empty()) << name;
            for (VectorLevel level : {VectorLevel::Avx2, VectorLevel::Avx512}) {
                if (level > supportedVectorLevel()) continue;
                limitVectorLevel(level);
                EXPECT_TRUE(decodeFile(path, options).pcm == baseline.pcm)
                    << name << " mode " << mode << " level " << static_cast<int>(level);
            }
            limitVectorLevel(supportedVectorLevel());
        }
    }
}

// A stream of frames whose side information has every field at its maximum: big_values 511,
// part2_3_length 4095, main_data_begin 511, all table selects 31, block type 3 with the mixed
// flag, and so on; and the same with window switching and block type 0 (reserved). Main data
// is all ones, which runs every Huffman table into its longest escape codes.
std::vector<unsigned char> maximalStream(bool lsf, bool mono, bool reservedBlockType) {
    std::vector<unsigned char> out;
    for (int frame = 0; frame < 40; ++frame) {
        // MPEG-1: 128 kbit/s 44.1 kHz (417 bytes); LSF: 64 kbit/s 22.05 kHz (208 bytes).
        const unsigned char b1 = lsf ? 0xF3 : 0xFB;  // sync, version, layer III, no CRC
        const unsigned char b2 = lsf ? 0x80 : 0x90;  // bit rate index 8 / 9, 44.1/22.05 kHz
        const unsigned char b3 = mono ? 0xC0 : 0x70; // single channel, or joint stereo MS+IS
        const std::size_t length = lsf ? 208 : 417;
        std::vector<unsigned char> f(length, 0xFF);
        f[0] = 0xFF;
        f[1] = b1;
        f[2] = b2;
        f[3] = b3;
        if (reservedBlockType) {
            // window_switching_flag 1 and block_type 0 in every granule: a pattern of all ones
            // with the two block-type bits cleared is hard to place by hand, so clear a whole
            // byte range in the side information instead and let the fields fall as they may.
            for (std::size_t i = 8; i < 4 + (lsf ? 17u : 32u); i += 3)
                f[i] = 0xC3;
        }
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

TEST(CorruptLayerIII, SideInformationAtItsMaximum) {
    for (bool lsf : {false, true})
        for (bool mono : {false, true})
            for (bool reserved : {false, true}) {
                const DecodedFile d =
                    decodeBytes(maximalStream(lsf, mono, reserved), "maximal.bit");
                expectSane(d, 40u * 1152u * 2u);
                // The frames are decoded (as whatever the fields say, or as silence), not lost.
                EXPECT_FALSE(d.pcm.empty()) << lsf << mono << reserved;
            }
}

} // namespace
