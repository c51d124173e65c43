#include "PcmCompare.h"

#include <gtest/gtest.h>

using namespace tarvik;

namespace {

struct ReferenceCase {
    const char* name;
    int layer;
    int channels;
    std::uint32_t frames;
};

class ReferenceStream : public ::testing::TestWithParam<ReferenceCase> {};

// Truncation toward zero costs about 93 dB against a rounding reference; anything that parses a
// field wrong (an allocation, a stereo rule, a band table, the reservoir) lands far below 92 dB
// or differs by more than one step.
TEST_P(ReferenceStream, MatchesReferenceDecoder) {
    const ReferenceCase& c = GetParam();
    const DecodedFile d = decodeFile(testDataPath(std::string(c.name) + ".bit"));
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.frames, c.frames);
    EXPECT_EQ(d.crcFailures, 0u);
    const std::vector<std::int16_t> ref = readPcmFile(testDataPath(std::string(c.name) + ".pcm"));
    ASSERT_FALSE(ref.empty());
    const PcmComparison cmp = comparePcm(ref, d.pcm);
    if (c.layer == 3) {
        // A frame whose main data reaches back before the stream's start is dropped.
        EXPECT_GE(cmp.compared, ref.size() * 9 / 10);
    } else {
        // The references are padded past the stream's end (and carry the filter's tail there),
        // so the length is checked against the frame count: every frame decoded, no more.
        const std::size_t perFrame = c.layer == 1 ? 384 : 1152;
        EXPECT_EQ(d.pcm.size(), c.frames * perFrame * c.channels);
    }
    EXPECT_LE(cmp.maxDiff, 1) << c.name;
    EXPECT_GE(cmp.psnr, 92.0) << c.name;
    std::printf("%s: %zu samples, max diff %d, PSNR %.2f dB\n", c.name, cmp.compared, cmp.maxDiff,
                cmp.psnr);
}

const ReferenceCase CASES[] = {
    {"l1-fl1", 1, 2, 49},
    {"l1-fl2", 1, 2, 49},
    {"l1-fl3", 1, 2, 49},
    {"l1-fl4", 1, 1, 49},
    {"l1-fl5", 1, 2, 49},
    {"l1-fl7", 1, 2, 63},
    {"l1-fl8", 1, 2, 49},
    {"l2-fl10", 2, 2, 49},
    {"l2-fl11", 2, 2, 49},
    {"l2-fl12", 2, 2, 49},
    {"l2-fl13", 2, 1, 49},
    {"l2-fl15", 2, 2, 16},
    {"l2-fl16", 2, 2, 63},
    {"l2-test32", 2, 2, 63},
    {"ILL2_wrongcrc", 2, 2, 1},
    {"ILL4_sync", 2, 2, 1},
    {"l3-compl", 3, 1, 216},
    {"l3-he_32khz", 3, 1, 150},
    {"l3-he_44khz", 3, 1, 410},
    {"l3-he_48khz", 3, 1, 150},
    {"l3-hecommon", 3, 2, 30},
    {"l3-si", 3, 1, 118},
    {"l3-si_huff", 3, 1, 75},
    {"l3-sin1k0db", 3, 2, 317},
    {"l3-nonstandard-id3v1", 3, 1, 1},
    {"l3-nonstandard-id3v2", 3, 1, 1},
    {"l3-test45", 3, 2, 822},
    {"M2L3_compl24", 3, 1, 212},
    {"M2L3_bitrate_16_all", 3, 1, 476},
    {"M2L3_bitrate_22_all", 3, 1, 476},
};

INSTANTIATE_TEST_SUITE_P(AllLayers, ReferenceStream, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

} // namespace
