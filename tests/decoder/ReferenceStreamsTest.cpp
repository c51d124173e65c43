#include "PcmCompare.h"

#include <gtest/gtest.h>

namespace {

struct ReferenceCase {
    const char* name;
    int channels;
    std::size_t samples; // frames x samples per frame x channels
};

class LayerIAndIIReference : public ::testing::TestWithParam<ReferenceCase> {};

// Truncation toward zero costs about 93 dB against a rounding reference; anything that
// parses a field wrong lands far below 92 dB or differs by more than one step.
TEST_P(LayerIAndIIReference, MatchesReferenceDecoder) {
    const ReferenceCase& c = GetParam();
    const DecodedFile d = decodeFile(testDataPath(std::string(c.name) + ".bit"));
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.crcFailures, 0u);
    const std::vector<std::int16_t> ref = readPcmFile(testDataPath(std::string(c.name) + ".pcm"));
    ASSERT_FALSE(ref.empty());
    // The references are padded past the stream's end (and carry the filter's tail there), so
    // the length is checked against the frame count instead: every frame decoded, no more.
    EXPECT_EQ(d.pcm.size(), c.samples);
    const PcmComparison cmp = comparePcm(ref, d.pcm);
    EXPECT_GT(cmp.compared, 0u);
    EXPECT_LE(cmp.maxDiff, 1) << c.name;
    EXPECT_GE(cmp.psnr, 92.0) << c.name;
    std::printf("%s: %zu samples, max diff %d, PSNR %.2f dB\n", c.name, cmp.compared, cmp.maxDiff,
                cmp.psnr);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LayerIAndIIReference,
    ::testing::Values(ReferenceCase{"l1-fl1", 2, 37632}, ReferenceCase{"l1-fl2", 2, 37632},
                      ReferenceCase{"l1-fl3", 2, 37632}, ReferenceCase{"l1-fl4", 1, 18816},
                      ReferenceCase{"l1-fl5", 2, 37632}, ReferenceCase{"l1-fl7", 2, 48384},
                      ReferenceCase{"l1-fl8", 2, 37632}, ReferenceCase{"l2-fl10", 2, 112896},
                      ReferenceCase{"l2-fl11", 2, 112896}, ReferenceCase{"l2-fl12", 2, 112896},
                      ReferenceCase{"l2-fl13", 1, 56448}, ReferenceCase{"l2-fl15", 2, 36864},
                      ReferenceCase{"l2-fl16", 2, 145152}, ReferenceCase{"l2-test32", 2, 145152},
                      ReferenceCase{"ILL2_wrongcrc", 2, 2304}, ReferenceCase{"ILL4_sync", 2, 2304}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

} // namespace
