#include "decoder/PcmSinks.h"
#include "decoder/synthesis/CpuFeatures.h"
#include "decoder/synthesis/SynthesisFilter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace tarvik;

// The synthesis filter run on a block of slots (several slots sharing each transform) must give
// exactly the samples of one run per slot, in the same order, at every vector level, whatever
// the number of slots in a block.

namespace {

struct Block {
    int slots;
    std::vector<float> samples; // [subband][slot]
};

std::vector<Block> randomBlocks(int count) {
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0.0f, 0.4f);
    std::uniform_int_distribution<int> slots(1, 18);
    std::vector<Block> blocks;
    for (int b = 0; b < count; ++b) {
        Block block{slots(rng), {}};
        block.samples.resize(32 * block.slots);
        for (int sb = 0; sb < 32; ++sb)
            for (int t = 0; t < block.slots; ++t)
                // Some silent subbands and an occasional value far beyond full scale (clipping).
                block.samples[sb * block.slots + t] = sb > 26              ? 0.0f
                                                      : (t + sb) % 23 == 0 ? 40.0f * n(rng)
                                                                           : n(rng);
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<std::int16_t> oneByOne(const std::vector<Block>& blocks) {
    SynthesisFilter filter(0, 32768.0f);
    PcmBufferSink sink(1);
    for (const Block& b : blocks)
        for (int t = 0; t < b.slots; ++t) {
            float slot[32];
            for (int sb = 0; sb < 32; ++sb)
                slot[sb] = b.samples[sb * b.slots + t];
            filter.runSlots(slot, 1, 1, sink);
        }
    sink.writeFrame();
    return sink.samples();
}

std::vector<std::int16_t> inBlocks(const std::vector<Block>& blocks) {
    SynthesisFilter filter(0, 32768.0f);
    PcmBufferSink sink(1);
    for (const Block& b : blocks)
        filter.runSlots(b.samples.data(), b.slots, b.slots, sink);
    sink.writeFrame();
    return sink.samples();
}

class BatchedSynthesis : public ::testing::TestWithParam<VectorLevel> {
  protected:
    void TearDown() override { limitVectorLevel(supportedVectorLevel()); }
};

TEST_P(BatchedSynthesis, SameSamplesAsOneRunPerSlot) {
    if (GetParam() > supportedVectorLevel()) GTEST_SKIP() << "the processor lacks this level";
    limitVectorLevel(GetParam());
    const std::vector<Block> blocks = randomBlocks(40);
    const std::vector<std::int16_t> expected = oneByOne(blocks);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(inBlocks(blocks), expected);
}

// Two filters run as a pair must give the samples each gives when run alone, both when they
// are in step and when one has run a slot more than the other (the pair then cannot share the
// window loads).
TEST_P(BatchedSynthesis, PairGivesTheSamplesOfEachFilterAlone) {
    if (GetParam() > supportedVectorLevel()) GTEST_SKIP() << "the processor lacks this level";
    limitVectorLevel(GetParam());
    const std::vector<Block> left = randomBlocks(40);
    // A different signal of the same shape: reversed, scaled and shifted across subbands.
    std::vector<Block> right = left;
    for (Block& b : right)
        for (std::size_t i = 0; i < b.samples.size(); ++i)
            b.samples[i] = -0.7f * b.samples[b.samples.size() - 1 - (i + 5) % b.samples.size()];
    const float lead[32] = {0.3f, -0.2f, 0.1f};
    for (const bool outOfStep : {false, true}) {
        SCOPED_TRACE(outOfStep ? "out of step" : "in step");
        const auto decode = [&](bool paired) {
            SynthesisFilter l(0, 32768.0f), r(1, 32768.0f);
            PcmBufferSink sink(2);
            if (outOfStep) r.runSlots(lead, 1, 1, sink);
            for (std::size_t i = 0; i < left.size(); ++i) {
                const Block& a = left[i];
                const Block& b = right[i];
                if (paired) {
                    SynthesisFilter::runSlotsPair(l, r, a.samples.data(), b.samples.data(), a.slots,
                                                  a.slots, sink);
                } else {
                    l.runSlots(a.samples.data(), a.slots, a.slots, sink);
                    r.runSlots(b.samples.data(), b.slots, b.slots, sink);
                }
            }
            sink.writeFrame();
            return sink.samples();
        };
        const std::vector<std::int16_t> alone = decode(false);
        ASSERT_FALSE(alone.empty());
        EXPECT_EQ(decode(true), alone);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BatchedSynthesis,
                         ::testing::Values(VectorLevel::Sse2, VectorLevel::Avx2,
                                           VectorLevel::Avx512));

} // namespace
