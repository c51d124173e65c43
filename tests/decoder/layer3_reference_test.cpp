/*
 * Decodes each listed Layer III bitstream with decodeFile and checks it against a stored reference
 * PCM file with the same stem. Channel and frame counts must match exactly. At least nine tenths
 * of the reference samples must be compared. No sample may differ by more than one step, and the
 * PSNR must reach 92 dB.
 */
#include "PcmCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// One stream under test: the file stem shared by its .bit and .pcm files, and the channel and
// frame counts the decoder must report.
struct LayerIIIReference {
    const char* name;
    int channels;
    std::uint32_t frames;
};

class LayerIIIReferenceStreams : public ::testing::TestWithParam<LayerIIIReference> {};

// Truncation toward zero against a rounding reference costs about 93 dB; a field read wrong
// anywhere (a stereo rule, a band table, the reservoir) lands far below 92 dB.
TEST_P(LayerIIIReferenceStreams, MatchReferenceDecoder) {
    const LayerIIIReference& c = GetParam();
    const DecodedFile d = decodeFile(testDataPath(std::string(c.name) + ".bit"));
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.frames, c.frames);
    const std::vector<std::int16_t> ref = readPcmFile(testDataPath(std::string(c.name) + ".pcm"));
    ASSERT_FALSE(ref.empty());
    const PcmComparison cmp = comparePcm(ref, d.pcm);
    // Integer arithmetic: a reference of 1,000 samples needs at least 900 compared samples, so up
    // to a tenth may go uncompared.
    EXPECT_GE(cmp.compared, ref.size() * 9 / 10);
    EXPECT_LE(cmp.maxDiff, 1) << c.name;
    EXPECT_GE(cmp.psnr, 92.0) << c.name;
    std::printf("%s: %zu samples, max diff %d, PSNR %.2f dB\n", c.name, cmp.compared, cmp.maxDiff,
                cmp.psnr);
}

INSTANTIATE_TEST_SUITE_P(
    Mpeg1AndLsf, LayerIIIReferenceStreams,
    ::testing::Values(
        LayerIIIReference{"l3-compl", 1, 216}, LayerIIIReference{"l3-he_32khz", 1, 150},
        LayerIIIReference{"l3-he_44khz", 1, 410}, LayerIIIReference{"l3-he_48khz", 1, 150},
        LayerIIIReference{"l3-hecommon", 2, 30}, LayerIIIReference{"l3-si", 1, 118},
        LayerIIIReference{"l3-si_huff", 1, 75}, LayerIIIReference{"l3-sin1k0db", 2, 317},
        LayerIIIReference{"l3-nonstandard-id3v1", 1, 1},
        LayerIIIReference{"l3-nonstandard-id3v2", 1, 1}, LayerIIIReference{"l3-test45", 2, 822},
        LayerIIIReference{"M2L3_compl24", 1, 212}, LayerIIIReference{"M2L3_bitrate_16_all", 1, 476},
        LayerIIIReference{"M2L3_bitrate_22_all", 1, 476}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "l3-compl" becomes
        // "l3_compl".
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

} // namespace
